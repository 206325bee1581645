#include "VeskMac/capture/PDFPageRenderer.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPdfDocument>

#include <algorithm>
#include <cmath>

namespace vesk {

QString PDFRenderError::description() const {
    switch (m_case) {
    case Case::unreadable:
        return QStringLiteral("unreadable");
    case Case::locked:
        return QStringLiteral("locked");
    case Case::empty:
        return QStringLiteral("empty");
    case Case::tooLarge:
        return QStringLiteral("tooLarge");
    }
    Q_UNREACHABLE();
}

RenderedPDF PDFPageRenderer::render(const QString& path, const CancellationToken& token) const {
    token.throwIfCancelled();
    // The apparent size: a sparse file costs the engine as much as a full one.
    if (QFileInfo(path).size() > m_maximumFileBytes)
        throw PDFRenderError(PDFRenderError::Case::tooLarge);
    // Made, used and destroyed on the calling thread only.
    QPdfDocument document;
    const QPdfDocument::Error error = document.load(path);
    if (error == QPdfDocument::Error::IncorrectPassword)
        throw PDFRenderError(PDFRenderError::Case::locked);
    if (error != QPdfDocument::Error::None)
        throw PDFRenderError(PDFRenderError::Case::unreadable);
    const int pageCount = document.pageCount();
    if (pageCount < 1)
        throw PDFRenderError(PDFRenderError::Case::empty);
    RenderedPDF result;
    result.pageCount = pageCount;
    if (const QString title = document.metaData(QPdfDocument::MetaDataField::Title).toString().trimmed();
        !title.isEmpty())
        result.title = title;
    const int n = std::min(m_maximumPages, pageCount);
    for (int index = 0; index < n; ++index) {
        token.throwIfCancelled();
        result.pages.append(renderPage(document, index));
    }
    return result;
}

QByteArray PDFPageRenderer::renderPage(QPdfDocument& document, int index) const {
    if (index < 0 || index >= document.pageCount())
        throw PDFRenderError(PDFRenderError::Case::unreadable);
    const std::optional<QSize> pixels = pixelSize(document.pagePointSize(index));
    if (!pixels)
        throw PDFRenderError(PDFRenderError::Case::unreadable);
    const QSize size = *pixels;
    const QImage page = document.render(index, size);
    if (page.isNull())
        throw PDFRenderError(PDFRenderError::Case::unreadable);
    // Transparent parts of the page come out white; there is no alpha in the result.
    QImage canvas(size, QImage::Format_RGB32);
    if (canvas.isNull())
        throw PDFRenderError(PDFRenderError::Case::unreadable);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        painter.drawImage(QRect(QPoint(0, 0), size), page);
    }
    return encodeJPEG(canvas);
}

std::optional<QSize> PDFPageRenderer::pixelSize(QSizeF points) const {
    const double width = points.width();
    const double height = points.height();
    // Checked before dividing: a zero, negative, infinite or NaN side gives no scale.
    if (!std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0)
        return std::nullopt;
    const double longer = std::max(width, height);
    if (!(longer > 0))
        return std::nullopt;
    const double scale = m_maximumPixelSize / longer;
    const auto side = [scale](double points) {
        return static_cast<int>(std::max(1.0, std::round(points * scale)));
    };
    return QSize(side(width), side(height));
}

QByteArray PDFPageRenderer::encodeJPEG(const QImage& image) const {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        throw PDFRenderError(PDFRenderError::Case::unreadable);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(static_cast<int>(std::lround(m_compressionQuality * 100)));
    if (!writer.write(image))
        throw PDFRenderError(PDFRenderError::Case::unreadable);
    return bytes;
}

} // namespace vesk
