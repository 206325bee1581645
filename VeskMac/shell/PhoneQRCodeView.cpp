#include "VeskMac/shell/PhoneQRCodeView.h"

#include "VeskConstants/VeskConstants.h"
#include "VeskMac/shell/VeskPalette.h"
#include "VeskMac/shell/VeskStyles.h"
#include "platform/foundation/Localization.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <qrencode.h>

#include <memory>

namespace vesk {

namespace {

QString localizedText(const char* text) {
    return localized(localization::VeskMac, text);
}

constexpr int quietZone = 4;

} // namespace

QList<PhoneInstruction> PhoneInstruction::all() {
    return {{1, localizedText("Point your iPhone camera at the code.")},
            {2, localizedText("Install Vesk from the App Store.")},
            {3, localizedText("Sign in with the same Apple or Google account you used here.")}};
}

QImage qrCodeImage(const QByteArray& text) {
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(text.size()),
                          reinterpret_cast<const unsigned char*>(text.constData()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code) {
        return {};
    }
    const int width = code->width;
    QImage image(width + 2 * quietZone, width + 2 * quietZone, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x) {
            // The lowest bit of each module is whether it is dark.
            if ((code->data[y * width + x] & 1) != 0) {
                image.setPixel(x + quietZone, y + quietZone, qRgb(0, 0, 0));
            }
        }
    }
    return image;
}

QString appStorePageLink() {
    const auto review = VeskConstants::appStoreWriteReviewURL();
    if (!review) {
        return {};
    }
    QUrl page(review->toString());
    page.setQuery(QString());
    return page.toString();
}

AppStoreQRCode::AppStoreQRCode(int size, QWidget* parent) : QLabel(parent), m_link(appStorePageLink()) {
    setFixedSize(size, size);
    const QImage code = qrCodeImage(m_link.toUtf8());
    if (!code.isNull()) {
        const qreal ratio = devicePixelRatioF();
        const int pixels = qRound(size * ratio);
        QPixmap pixmap =
            QPixmap::fromImage(code.scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::FastTransformation));
        pixmap.setDevicePixelRatio(ratio);
        setPixmap(pixmap);
    }
    setAccessibleName(localizedText("QR code for Vesk in the App Store"));
}

PhoneQRCodeView::PhoneQRCodeView(std::function<void()> onDone, QWidget* parent)
    : QWidget(parent), m_onDone(std::move(onDone)) {
    setObjectName(QStringLiteral("phoneQRCode"));
    setFixedSize(contentSize);
    setAutoFillBackground(true);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(28, 28, 28, 28);
    stack->setSpacing(18);
    stack->addStretch();

    auto* title = new QLabel(localizedText("Get Vesk on your iPhone"), this);
    title->setObjectName(QStringLiteral("phoneQRCode.title"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    title->setFont(titleFont);
    stack->addWidget(title, 0, Qt::AlignHCenter);

    auto* code = new AppStoreQRCode(160, this);
    code->setObjectName(QStringLiteral("phoneQRCode.code"));
    stack->addWidget(code, 0, Qt::AlignHCenter);

    auto* instructions = new QWidget(this);
    instructions->setObjectName(QStringLiteral("phoneQRCode.instructions"));
    auto* instructionStack = new QVBoxLayout(instructions);
    instructionStack->setContentsMargins(0, 0, 0, 0);
    instructionStack->setSpacing(10);
    for (const PhoneInstruction& instruction : PhoneInstruction::all()) {
        auto* row = new QHBoxLayout();
        row->setSpacing(10);
        auto* number = new QLabel(QString::number(instruction.number), instructions);
        number->setFixedSize(22, 22);
        number->setAlignment(Qt::AlignCenter);
        QFont numberFont = number->font();
        numberFont.setPixelSize(12);
        numberFont.setBold(true);
        number->setFont(numberFont);
        m_numbers.append(number);
        auto* text = new QLabel(instruction.text, instructions);
        text->setWordWrap(true);
        QFont textFont = text->font();
        textFont.setPixelSize(13);
        text->setFont(textFont);
        row->addWidget(number, 0, Qt::AlignTop);
        row->addWidget(text, 1);
        instructionStack->addLayout(row);
    }
    stack->addWidget(instructions, 0, Qt::AlignHCenter);

    auto* done = new VeskPrimaryButton(localizedText("Done"), false, this);
    done->setObjectName(QStringLiteral("phoneQRCode.done"));
    connect(done, &QAbstractButton::clicked, this, [this] { m_onDone(); });
    stack->addWidget(done, 0, Qt::AlignHCenter);
    stack->addStretch();

    applyColors();
}

void PhoneQRCodeView::applyColors() {
    const AppearanceMatch match = currentAppearance();
    if (m_applied == match) {
        return;
    }
    m_applied = match;
    QPalette colors = palette();
    colors.setColor(QPalette::Window, VeskPalette::background().resolved(match));
    colors.setColor(QPalette::WindowText, VeskPalette::textPrimary().resolved(match));
    setPalette(colors);
    for (QLabel* number : m_numbers) {
        number->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 11px; }")
                                  .arg(VeskPalette::accentSoft().resolved(match).name(),
                                       VeskPalette::accentText().resolved(match).name()));
    }
}

void PhoneQRCodeView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        m_onDone();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool PhoneQRCodeView::event(QEvent* event) {
    // The view's own palette masks the application's, so the application's change is the
    // prompt to look at the appearance again.
    if (event->type() == QEvent::ApplicationPaletteChange) {
        applyColors();
    }
    return QWidget::event(event);
}

} // namespace vesk
