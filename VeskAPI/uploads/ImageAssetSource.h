#pragma once
// An image to upload: bytes in memory, a file the caller owns, or a temporary file that
// cleanupIfNeeded() removes. Copies share the bytes; nothing here mutates a source.

#include "VeskAPI/uploads/ImageIO.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesk {

class ImageAssetSource {
public:
    enum class Kind { data, file, temporaryFile };

    static ImageAssetSource data(QByteArray bytes) {
        return ImageAssetSource(Kind::data, std::move(bytes), {});
    }
    static ImageAssetSource file(QString path) { return ImageAssetSource(Kind::file, {}, std::move(path)); }
    static ImageAssetSource temporaryFile(QString path) {
        return ImageAssetSource(Kind::temporaryFile, {}, std::move(path));
    }

    Kind kind() const { return m_kind; }

    // The bytes; the two file forms read the whole file. Throws FileError.
    QByteArray loadData() const;
    std::optional<ImageSource> makeImageSource() const;
    // The path of the two file forms.
    std::optional<QString> fileURL() const;
    // The bytes' count, or the file's size; none when the file cannot be looked at.
    std::optional<qint64> byteCount() const;
    // Removes a temporary file when it is there; failures are ignored. Nothing for the others.
    void cleanupIfNeeded() const;

private:
    ImageAssetSource(Kind kind, QByteArray bytes, QString path)
        : m_kind(kind), m_bytes(std::move(bytes)), m_path(std::move(path)) {}

    Kind m_kind;
    QByteArray m_bytes;
    QString m_path;
};

// The property dictionary of image 0 of a source, or of bytes; none when unreadable.
std::optional<ImageProperties> readImageProperties(const ImageAssetSource& source);
std::optional<ImageProperties> readImageProperties(const QByteArray& bytes);

struct DownscaledImagePayload {
    QByteArray data;
    UTType contentType;
};

namespace ImageDownscaler {
// An upright copy of image 0, its longer side at most max(maxPixelSize, 64), encoded as output.
// Throws ProcessingError invalidImageData (no image, no thumbnail) or imageEncodingFailed.
DownscaledImagePayload downscale(const ImageAssetSource& source, int maxPixelSize, const UTType& output,
                                 double compressionQuality);
// The 64-pixel floor.
int clampedPixelSize(int maxPixelSize);
} // namespace ImageDownscaler

} // namespace vesk
