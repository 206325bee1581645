/*
 * Draws the two toolbar-extension icons in the palette's button text colour and leaves the other
 * standard icons to the base style.
 */
#include "VeskMac/app/AppStyle.h"

#include <QApplication>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPolygonF>
#include <QStyleOption>

namespace vesk {
namespace {

// Two chevrons pointing the way the hidden items are, at one and two device pixels per pixel.
QIcon extensionIcon(bool horizontal, const QColor& color) {
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        // At ratio 2 the pixmap has 32 by 32 device pixels, yet painting still uses 16 by 16
        // coordinates.
        QPixmap pixmap(QSize(16, 16) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (!horizontal) {
            // Together these map (x, y) to (16 - y, x): the first tip moves from (7.5, 8) to (8,
            // 7.5), so the chevrons point down.
            painter.translate(16, 0);
            painter.rotate(90);
        }
        for (const qreal x : {4.0, 8.5})
            painter.drawPolyline(QPolygonF{{x, 4.5}, {x + 3.5, 8.0}, {x, 11.5}});
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

QIcon AppStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                             const QWidget* widget) const {
    if (standardIcon != SP_ToolBarHorizontalExtensionButton &&
        standardIcon != SP_ToolBarVerticalExtensionButton)
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    // The option's palette wins, then the widget's, then the application's, as either pointer may
    // be null.
    const QPalette palette = option ? option->palette : widget ? widget->palette() : QApplication::palette();
    return extensionIcon(standardIcon == SP_ToolBarHorizontalExtensionButton,
                         palette.color(QPalette::ButtonText));
}

} // namespace vesk
