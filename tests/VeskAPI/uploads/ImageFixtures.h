#pragma once
// Images made at test time: photos with EXIF and GPS written by exiv2, rotated ones, a
// screenshot-shaped PNG, an animated GIF, TIFF, WebP and HEIF files, and files that only look
// like images.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

namespace vesk::test::fixtures {

// One EXIF entry: an exiv2 key ("Exif.Image.Make"), its type name as exiv2 reads it
// ("Ascii", "Short", "Rational", "Byte", "SRational") and its value text ("40/1 30/1 36/1").
struct ExifTag {
    QString key;
    QString type;
    QString value;
};

// Quadrants, stored orientation: top left red, top right green, bottom left blue, bottom right white.
QImage quadrants(QSize size);
QByteArray jpeg(const QImage& image, int quality = 90);
QByteArray png(const QImage& image);
// Through Qt's image plugins; throws when the plugin is not installed.
QByteArray tiff(const QImage& image);
QByteArray webp(const QImage& image, int quality = 90);
// The bytes with these EXIF entries added (JPEG or PNG).
QByteArray withExif(const QByteArray& bytes, const QList<ExifTag>& tags);
QByteArray withOrientation(const QByteArray& bytes, int orientation);

enum class HeifCodec { hevc, av1 };
// A HEIF file through libheif's encoders: HEVC makes a HEIC, as phones write; AV1 an AVIF-coded
// HEIF. The container turns the image by orientation (counted as EXIF counts); the EXIF
// entries, when there are any, go into an EXIF item with "Exif\0\0" before the TIFF header, as
// phones write it.
QByteArray heif(const QImage& image, HeifCodec codec, int orientation = 1, const QList<ExifTag>& tags = {});

// A camera photo: make, model, lens, exposure, ISO, capture time with offset, and GPS.
QByteArray cameraPhotoJpeg(QSize size = {400, 300});
// A phone screenshot's shape: 1170 x 2532 PNG without camera tags.
QByteArray screenshotPng();
// A two-frame GIF: the first frame red, the second blue.
QByteArray animatedGif(QSize size = {8, 6});
// A PNG signature followed by bytes no decoder reads.
QByteArray corruptPng();
// A well-formed PNG header announcing 100,000 x 100,000 pixels, and (almost) no pixel data.
QByteArray hugeHeaderPng();
// A 4000 x 3000 (12-megapixel) JPEG with detail in it, with camera EXIF.
QByteArray twelveMegapixelJpeg();

} // namespace vesk::test::fixtures
