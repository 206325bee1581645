#include "VeskMac/signin/Symbols.h"

#include "VeskAPI/features/ContentKindStyle.h"

#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <memory>

namespace vesk::Symbols {

namespace {

// Each file is parsed once, on first use; an unknown name is remembered as none.
std::shared_ptr<QSvgRenderer> rendererFor(const QString& name) {
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    if (const auto found = renderers.constFind(name); found != renderers.constEnd())
        return *found;
    std::shared_ptr<QSvgRenderer> renderer;
    if (const auto path = resourcePath(name)) {
        renderer = std::make_shared<QSvgRenderer>(*path);
        if (!renderer->isValid())
            renderer.reset();
    }
    renderers.insert(name, renderer);
    return renderer;
}

QRectF centredSquare(const QRectF& box) {
    const qreal side = std::min(box.width(), box.height());
    QRectF square(0, 0, side, side);
    square.moveCenter(box.center());
    return square;
}

qreal pixelRatioOf(const QPainter& painter) {
    const QPaintDevice* device = painter.device();
    return device ? device->devicePixelRatioF() : 1.0;
}

} // namespace

std::optional<QString> resourcePath(const QString& name) {
    return ContentKindStyle::iconResourcePath(name);
}

QImage image(const QString& name, int side, const QColor& color, qreal devicePixelRatio) {
    if (side < 1)
        return {};
    const auto renderer = rendererFor(name);
    if (!renderer)
        return {};
    const int pixels = qRound(side * devicePixelRatio);
    QImage out(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer->render(&painter, QRectF(0, 0, pixels, pixels));
    // Keeps the drawing's coverage and replaces its colours with the tint.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), color);
    painter.end();
    out.setDevicePixelRatio(devicePixelRatio);
    return out;
}

bool paint(QPainter& painter, const QString& name, const QRectF& box, const QColor& color) {
    const QRectF square = centredSquare(box);
    const qreal ratio = pixelRatioOf(painter);
    // Whole device pixels, so the drawing is not resampled a second time.
    const QImage picture = image(name, std::max(1, qRound(square.width())), color, ratio);
    if (picture.isNull())
        return false;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(square, picture);
    painter.restore();
    return true;
}

void paintOrDot(QPainter& painter, const QString& name, const QRectF& box, const QColor& color) {
    if (paint(painter, name, box, color))
        return;
    const QRectF square = centredSquare(box);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(square.center(), square.width() * 0.2, square.width() * 0.2);
    painter.restore();
}

QIcon icon(const QString& name, const QColor& color) {
    if (!rendererFor(name))
        return {};
    QIcon icon;
    for (const int side : {16, 24, 32, 34, 48, 68})
        icon.addPixmap(QPixmap::fromImage(image(name, side, color)));
    return icon;
}

} // namespace vesk::Symbols
