#include "VeskAPI/uploads/ImageAssetSource.h"

#include "VeskAPI/errors/ProcessingError.h"
#include "platform/foundation/Files.h"

#include <QFile>
#include <QFileInfo>

namespace vesk {

QByteArray ImageAssetSource::loadData() const {
    if (m_kind == Kind::data)
        return m_bytes;
    return files::readAll(m_path);
}

std::optional<ImageSource> ImageAssetSource::makeImageSource() const {
    if (m_kind == Kind::data)
        return ImageSource::fromData(m_bytes);
    return ImageSource::fromFile(m_path);
}

std::optional<QString> ImageAssetSource::fileURL() const {
    if (m_kind == Kind::data)
        return std::nullopt;
    return m_path;
}

std::optional<qint64> ImageAssetSource::byteCount() const {
    if (m_kind == Kind::data)
        return m_bytes.size();
    const QFileInfo info(m_path);
    if (!info.exists() || !info.isFile())
        return std::nullopt;
    return info.size();
}

void ImageAssetSource::cleanupIfNeeded() const {
    if (m_kind != Kind::temporaryFile)
        return;
    try {
        files::remove(m_path);
    } catch (const std::exception&) {
        // The caller only asked for a best effort.
    }
}

std::optional<ImageProperties> readImageProperties(const ImageAssetSource& source) {
    auto image = source.makeImageSource();
    if (!image)
        return std::nullopt;
    return image->properties();
}

std::optional<ImageProperties> readImageProperties(const QByteArray& bytes) {
    return readImageProperties(ImageAssetSource::data(bytes));
}

namespace ImageDownscaler {

int clampedPixelSize(int maxPixelSize) {
    return maxPixelSize > 64 ? maxPixelSize : 64;
}

DownscaledImagePayload downscale(const ImageAssetSource& source, int maxPixelSize, const UTType& output,
                                 double compressionQuality) {
    auto image = source.makeImageSource();
    if (!image)
        throw ProcessingError(ProcessingError::Case::invalidImageData);
    auto thumbnail = image->thumbnail(clampedPixelSize(maxPixelSize));
    if (!thumbnail)
        throw ProcessingError(ProcessingError::Case::invalidImageData);
    auto bytes = encodeImage(*thumbnail, output, compressionQuality);
    if (!bytes)
        throw ProcessingError(ProcessingError::Case::imageEncodingFailed);
    return {std::move(*bytes), output};
}

} // namespace ImageDownscaler

} // namespace vesk
