#include "VeskMac/library/UpdateReadyCard.h"

#include "VeskMac/shell/VeskPalette.h"
#include "VeskMac/shell/VeskStyles.h"
#include "platform/foundation/Localization.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vesk {

namespace {

QString text(const char* key) {
    return localized(localization::VeskMac, key);
}

QFont systemFont(int pixelSize, QFont::Weight weight) {
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QLabel* label(const QString& content, const QFont& font, const DynamicColor& color, QWidget* parent) {
    auto* result = new QLabel(content, parent);
    result->setFont(font);
    setTextColor(result, color);
    return result;
}

// The red dot before the header; decoration only.
class Dot final : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(7, 7); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xFF3B30));
        painter.drawEllipse(rect());
    }
};

} // namespace

UpdateReadyCard::UpdateReadyCard(bool isRestarting, std::function<void()> onRestart, QWidget* parent)
    : QWidget(parent), m_isRestarting(isRestarting), m_onRestart(std::move(onRestart)) {
    setObjectName(QStringLiteral("library.updateReady"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addWidget(new Dot(this));
    header->addWidget(
        label(text("Update ready"), systemFont(13, QFont::Bold), VeskPalette::textPrimary(), this));
    header->addStretch();
    column->addLayout(header);

    m_note = label(text("It installs the next time you quit and reopen Vesk."), systemFont(11, QFont::Normal),
                   VeskPalette::textTertiary(), this);
    m_note->setWordWrap(true);
    column->addWidget(m_note);

    m_button = new VeskSecondaryButton(QString(), true, this);
    m_button->setObjectName(QStringLiteral("library.restartToUpdate"));
    connect(m_button, &QAbstractButton::clicked, this, [this] { m_onRestart(); });
    column->addWidget(m_button);
    setRestarting(isRestarting);
    m_button->setText(isRestarting ? text("Restarting…") : text("Restart Now"));
}

void UpdateReadyCard::setRestarting(bool restarting) {
    m_isRestarting = restarting;
    m_button->setText(restarting ? text("Restarting…") : text("Restart Now"));
    m_button->setEnabled(!restarting);
}

void UpdateReadyCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppearanceMatch appearance = appearanceOf(palette());
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(VeskPalette::border().resolved(appearance), 1.0));
    painter.setBrush(VeskPalette::surface().resolved(appearance));
    painter.drawRoundedRect(box, 12, 12);
}

} // namespace vesk
