#include "VeskMac/library/WindowDropOverlay.h"

#include "VeskMac/library/LibrarySymbols.h"
#include "VeskMac/shell/VeskPalette.h"
#include "VeskMac/shell/VeskStyles.h"
#include "platform/foundation/Localization.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vesk {

namespace {

QLabel* text(const char* key, int pixelSize, QFont::Weight weight, const DynamicColor& color,
             QWidget* parent) {
    auto* label = new QLabel(localized(localization::VeskMac, key), parent);
    QFont font;
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    setTextColor(label, color);
    return label;
}

} // namespace

WindowDropOverlay::WindowDropOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("library.dropOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);
    column->addStretch();
    auto* symbol = new QLabel(this);
    symbol->setAlignment(Qt::AlignCenter);
    followPalette(symbol, [symbol] {
        const QIcon icon = librarySymbol(QStringLiteral("tray.and.arrow.down"),
                                         VeskPalette::accent().resolved(appearanceFor(symbol)));
        if (!icon.isNull())
            symbol->setPixmap(icon.pixmap(34, 34));
    });
    column->addWidget(symbol);
    auto* title = text("Drop to create a Vesk", 22, QFont::Bold, VeskPalette::textPrimary(), this);
    auto* subtitle = text("Anywhere in this window, or on a list in the sidebar", 13, QFont::Normal,
                          VeskPalette::textSecondary(), this);
    column->addWidget(title);
    column->addWidget(subtitle);
    column->addStretch();
    // One element for assistive technology: the symbol and both texts read together.
    setAccessibleName(title->text() + QStringLiteral(", ") + subtitle->text());
}

void WindowDropOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppearanceMatch appearance = appearanceOf(palette());
    constexpr qreal width = 2.0;
    const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(VeskPalette::accentSoft().resolved(appearance));
    painter.drawRoundedRect(QRectF(rect()), 16, 16);
    // Dashes are in units of the pen's width: 8 drawn, 5 left out.
    QPen pen(VeskPalette::accent().resolved(appearance), width, Qt::CustomDashLine, Qt::FlatCap,
             Qt::MiterJoin);
    pen.setMiterLimit(10);
    pen.setDashPattern({8.0 / width, 5.0 / width});
    pen.setDashOffset(0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, 16 - width / 2, 16 - width / 2);
}

} // namespace vesk
