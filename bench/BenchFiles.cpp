/*
 * Makes the benchmark inputs by arithmetic alone: a JPEG computed pixel by pixel and a PDF painted
 * page by page. Each function opens the given path itself and hands it back on success, so a
 * caller tests the returned string for emptiness.
 */
#include "bench/BenchFiles.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QImageWriter>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>

#include <cmath>

namespace vesk::bench {

QString writePhoto(const QString& path, quint32 seed, double phase) {
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator noise(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        const double fy = double(y) / image.height();
        for (int x = 0; x < image.width(); ++x) {
            const double fx = double(x) / image.width();
            const double sky = 0.5 + 0.5 * std::sin(fx * 5.1 + fy * 2.3 + phase);
            const double hills = 0.5 + 0.5 * std::sin(fx * 23.0 + std::sin(fy * 9.0) * 3.0);
            // bounded(48) yields 0 to 47, so the grain runs from -24 to 23. One draw serves all
            // three channels of a pixel, which varies brightness rather than hue.
            const int grain = int(noise.bounded(48)) - 24;
            const auto channel = [grain](double value) { return qBound(0, int(value * 255.0) + grain, 255); };
            line[x] = qRgb(channel(0.25 + 0.5 * sky * (1 - fy)), channel(0.2 + 0.6 * hills * fy),
                           channel(0.3 + 0.4 * sky * hills));
        }
    }
    QImageWriter writer(path, "jpeg");
    writer.setQuality(92);
    return writer.write(image) ? path : QString();
}

QString writePdf(const QString& path, int hue) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::Letter));
    QPainter painter(&writer);
    for (int page = 0; page < 30; ++page) {
        // QPdfWriter starts on a first page already; calling newPage() for page 0 would leave a
        // blank sheet in front.
        if (page > 0)
            writer.newPage();
        painter.setFont(QFont(QStringLiteral("Sans"), 14));
        for (int line = 0; line < 40; ++line)
            painter.drawText(
                QPointF(400, 400 + line * 220),
                QStringLiteral("Page %1, line %2 of a long report on bread").arg(page + 1).arg(line + 1));
        // The last text line sits at 400 + 39 * 220 = 8980, so a box starting at 9500 stays below
        // the text.
        painter.fillRect(QRectF(800, 9500, 6000, 2000), QColor::fromHsv((hue + page * 12) % 360, 160, 220));
    }
    return painter.end() ? path : QString();
}

} // namespace vesk::bench
