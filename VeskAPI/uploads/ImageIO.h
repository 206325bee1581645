#pragma once
// The image service uploads use: a source over bytes or a file, the property dictionary of
// its first image, an upright bounded thumbnail of that image, and encoding to a type.
// Decoding is QImageReader's (libheif's for HEIF, which no Qt plugin here reads), metadata is
// exiv2's, encoding is QImageWriter's.
//
// The property dictionary has the shape readers of image metadata expect: top-level
// "PixelWidth", "PixelHeight", "Orientation", "ColorModel", "Depth", "HasAlpha", "DPIWidth",
// "DPIHeight", and the blocks "{TIFF}", "{Exif}" and "{GPS}" as nested maps. Values are
// numbers (qint64 or double), bools, text, bytes, lists and maps; GPS coordinates are
// unsigned decimal degrees beside their reference letters. Nothing is cached.

#include "VeskAPI/uploads/UTType.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace vesk {

using ImageProperties = QVariantMap;

namespace ImagePropertyKey {
inline const QString tiff = QStringLiteral("{TIFF}");
inline const QString exif = QStringLiteral("{Exif}");
inline const QString gps = QStringLiteral("{GPS}");
} // namespace ImagePropertyKey

class ImageSource {
public:
    // None when there are no bytes or no decoder recognises them.
    static std::optional<ImageSource> fromData(QByteArray bytes);
    // None when the file cannot be opened or no decoder recognises it.
    static std::optional<ImageSource> fromFile(QString path);

    // The properties of image 0; no pixels are decoded. None when the header cannot be read.
    std::optional<ImageProperties> properties() const;
    // Image 0 with its stored orientation applied, bounded by maxPixelSize on its longer
    // side, never enlarged. None when it cannot be decoded (also when it is too large to
    // decode at all).
    std::optional<QImage> thumbnail(int maxPixelSize) const;

private:
    ImageSource() = default;
    std::optional<ImageProperties> heifProperties() const;

    bool m_isFile = false;
    bool m_isHeif = false;
    QByteArray m_bytes;
    QString m_path;
};

// The bytes of image encoded as type at quality (0..1, ignored by lossless types); none when
// the type cannot be written.
std::optional<QByteArray> encodeImage(const QImage& image, const UTType& type, double compressionQuality);

// The size a thumbnail bounded by maxPixelSize has for an image of that size.
QSize boundedSize(QSize size, int maxPixelSize);

} // namespace vesk
