#include "VeskMac/library/LibrarySymbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QtMath>

#include <functional>

namespace vesk {

namespace {

// Every picture is drawn on a 24 x 24 grid.
using Drawing = std::function<void(QPainter&)>;

void clock(QPainter& p) {
    p.drawEllipse(QPointF(12, 12), 9, 9);
    p.drawLine(QPointF(12, 12), QPointF(12, 6.5));
    p.drawLine(QPointF(12, 12), QPointF(16, 14));
}

void map(QPainter& p) {
    const QPolygonF outline{{3, 6}, {9, 4}, {15, 6}, {21, 4}, {21, 18}, {15, 20}, {9, 18}, {3, 20}};
    p.drawPolygon(outline);
    p.drawLine(QPointF(9, 4), QPointF(9, 18));
    p.drawLine(QPointF(15, 6), QPointF(15, 20));
}

void calendar(QPainter& p) {
    p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2.5, 2.5);
    p.drawLine(QPointF(3.5, 9.5), QPointF(20.5, 9.5));
    p.drawLine(QPointF(8, 3), QPointF(8, 6.5));
    p.drawLine(QPointF(16, 3), QPointF(16, 6.5));
}

void grid(QPainter& p) {
    for (const QPointF corner :
         {QPointF(3.5, 3.5), QPointF(13.5, 3.5), QPointF(3.5, 13.5), QPointF(13.5, 13.5)})
        p.drawRoundedRect(QRectF(corner, QSizeF(7, 7)), 1.5, 1.5);
}

void magnifier(QPainter& p) {
    p.drawEllipse(QPointF(10, 10), 6, 6);
    p.drawLine(QPointF(14.5, 14.5), QPointF(20.5, 20.5));
}

void gear(QPainter& p) {
    p.drawEllipse(QPointF(12, 12), 3, 3);
    QPainterPath teeth;
    for (int i = 0; i < 8; ++i) {
        const double angle = qDegreesToRadians(45.0 * i);
        const QPointF inner(12 + 6.5 * qCos(angle), 12 + 6.5 * qSin(angle));
        const QPointF outer(12 + 9 * qCos(angle), 12 + 9 * qSin(angle));
        teeth.moveTo(inner);
        teeth.lineTo(outer);
    }
    p.drawEllipse(QPointF(12, 12), 6.5, 6.5);
    p.drawPath(teeth);
}

void tray(QPainter& p) {
    QPainterPath box;
    box.moveTo(3, 14);
    box.lineTo(3, 20);
    box.lineTo(21, 20);
    box.lineTo(21, 14);
    box.moveTo(3, 14);
    box.lineTo(8, 14);
    box.lineTo(9.5, 16.5);
    box.lineTo(14.5, 16.5);
    box.lineTo(16, 14);
    box.lineTo(21, 14);
    p.drawPath(box);
    p.drawLine(QPointF(12, 3), QPointF(12, 12));
    p.drawLine(QPointF(8.5, 8.5), QPointF(12, 12));
    p.drawLine(QPointF(15.5, 8.5), QPointF(12, 12));
}

Drawing drawingFor(const QString& name) {
    if (name == QLatin1String("clock"))
        return clock;
    if (name == QLatin1String("map"))
        return map;
    if (name == QLatin1String("calendar"))
        return calendar;
    if (name == QLatin1String("square.grid.2x2"))
        return grid;
    if (name == QLatin1String("magnifyingglass"))
        return magnifier;
    if (name == QLatin1String("gearshape"))
        return gear;
    if (name == QLatin1String("tray.and.arrow.down"))
        return tray;
    return {};
}

} // namespace

QIcon librarySymbol(const QString& name, const QColor& color) {
    const Drawing drawing = drawingFor(name);
    if (!drawing)
        return {};
    QIcon icon;
    for (const int size : {16, 24, 32, 34, 48, 68}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 24.0, size / 24.0);
        QPen pen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        drawing(painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace vesk
