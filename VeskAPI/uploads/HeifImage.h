#pragma once
// HEIF images (HEIC from phones, HEIF, AVIF) through libheif, for the image service where no
// Qt image plugin reads them. Only the primary image is used. The container's own
// transformations (rotation, mirroring, crop) are applied on decoding; an EXIF orientation
// inside a HEIF file describes those same transformations and is never applied again.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace vesk::heif {

struct HeifInfo {
    // The primary image's size before the container's transformations, as its header says.
    QSize storedSize;
    bool hasAlpha = false;
    int bitsPerComponent = 8;
    // The EXIF block from its TIFF header on; none when the file has none.
    std::optional<QByteArray> exif;
};

// Whether the bytes start a HEIF file that libheif can decode (12 bytes are enough).
bool recognises(const QByteArray& head);
// The first bytes of a file, enough for recognises(); empty when it cannot be read.
QByteArray fileHead(const QString& path);

// From bytes, or from the file at path when isFile; none when it cannot be read.
std::optional<HeifInfo> readInfo(bool isFile, const QByteArray& bytes, const QString& path);
// The primary image, upright; none when it cannot be decoded or is larger than QImageReader
// would allocate.
std::optional<QImage> decode(bool isFile, const QByteArray& bytes, const QString& path);

} // namespace vesk::heif
