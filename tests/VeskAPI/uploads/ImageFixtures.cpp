#include "ImageFixtures.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>

#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace vesk::test::fixtures {
namespace {

Exiv2::TypeId typeId(const QString& name) {
    const Exiv2::TypeId id = Exiv2::TypeInfo::typeId(name.toStdString());
    if (id == Exiv2::invalidTypeId)
        throw std::runtime_error("unknown exiv2 type " + name.toStdString());
    return id;
}

QByteArray write(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        throw std::runtime_error("fixture could not be encoded");
    return bytes;
}

Exiv2::ExifData exifData(const QList<ExifTag>& tags) {
    Exiv2::ExifData exif;
    for (const ExifTag& tag : tags) {
        auto value = Exiv2::Value::create(typeId(tag.type));
        if (value->read(tag.value.toStdString()) != 0)
            throw std::runtime_error("bad exif value " + tag.value.toStdString());
        const Exiv2::ExifKey key(tag.key.toStdString());
        auto existing = exif.findKey(key);
        if (existing != exif.end())
            exif.erase(existing);
        exif.add(key, value.get());
    }
    return exif;
}

void check(heif_error error, const char* what) {
    if (error.code != heif_error_Ok)
        throw std::runtime_error(std::string(what) + ": " + error.message);
}

heif_error writeToBuffer(heif_context*, const void* data, size_t size, void* userdata) {
    static_cast<QByteArray*>(userdata)->append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

void appendBigEndian(QByteArray& out, quint32 value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((value >> shift) & 0xff));
}

quint32 crc32(const QByteArray& bytes) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xffffffffu;
    for (char byte : bytes)
        c = table[(c ^ static_cast<quint8>(byte)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

void appendChunk(QByteArray& out, const char* type, const QByteArray& data) {
    appendBigEndian(out, static_cast<quint32>(data.size()));
    const QByteArray typed = QByteArray(type) + data;
    out += typed;
    appendBigEndian(out, crc32(typed));
}

void appendLittle16(QByteArray& out, int value) {
    out.append(static_cast<char>(value & 0xff));
    out.append(static_cast<char>((value >> 8) & 0xff));
}

// LZW image data of one colour index, written so the code width never grows: a clear code
// before every pair of pixels.
QByteArray lzwSolid(int pixels, int index) {
    QByteArray bits;
    quint32 accumulator = 0;
    int count = 0;
    auto emit = [&](int code) {
        accumulator |= static_cast<quint32>(code) << count;
        count += 3;
        while (count >= 8) {
            bits.append(static_cast<char>(accumulator & 0xff));
            accumulator >>= 8;
            count -= 8;
        }
    };
    for (int i = 0; i < pixels; i += 2) {
        emit(4);
        emit(index);
        if (i + 1 < pixels)
            emit(index);
    }
    emit(5);
    if (count > 0)
        bits.append(static_cast<char>(accumulator & 0xff));
    QByteArray blocks;
    for (qsizetype at = 0; at < bits.size(); at += 255) {
        const QByteArray part = bits.mid(at, 255);
        blocks.append(static_cast<char>(part.size()));
        blocks += part;
    }
    blocks.append('\0');
    return blocks;
}

} // namespace

QImage quadrants(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    const int w = size.width() / 2;
    const int h = size.height() / 2;
    painter.fillRect(0, 0, w, h, Qt::red);
    painter.fillRect(w, 0, size.width() - w, h, Qt::green);
    painter.fillRect(0, h, w, size.height() - h, Qt::blue);
    painter.fillRect(w, h, size.width() - w, size.height() - h, Qt::white);
    return image;
}

QByteArray jpeg(const QImage& image, int quality) {
    return write(image, "jpeg", quality);
}

QByteArray png(const QImage& image) {
    return write(image, "png", -1);
}

QByteArray tiff(const QImage& image) {
    return write(image, "tiff", -1);
}

QByteArray webp(const QImage& image, int quality) {
    return write(image, "webp", quality);
}

QByteArray heif(const QImage& image, HeifCodec codec, int orientation, const QList<ExifTag>& tags) {
    const std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(),
                                                                         heif_context_free);
    heif_encoder* rawEncoder = nullptr;
    check(heif_context_get_encoder_for_format(
              context.get(), codec == HeifCodec::hevc ? heif_compression_HEVC : heif_compression_AV1,
              &rawEncoder),
          "no HEIF encoder");
    const std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoder(rawEncoder, heif_encoder_release);
    check(heif_encoder_set_lossy_quality(encoder.get(), 90), "quality");
    if (codec == HeifCodec::av1)
        heif_encoder_set_parameter(encoder.get(), "speed", "8"); // small fixtures, quickly

    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    heif_image* rawImage = nullptr;
    check(heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                            &rawImage),
          "image");
    const std::unique_ptr<heif_image, void (*)(const heif_image*)> picture(rawImage, heif_image_release);
    check(heif_image_add_plane(picture.get(), heif_channel_interleaved, rgb.width(), rgb.height(), 8),
          "plane");
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(picture.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + static_cast<qsizetype>(y) * stride, rgb.constScanLine(y),
                    static_cast<size_t>(rgb.width()) * 3);

    const std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> options(
        heif_encoding_options_alloc(), heif_encoding_options_free);
    options->image_orientation = static_cast<heif_orientation>(orientation);
    heif_image_handle* rawHandle = nullptr;
    check(heif_context_encode_image(context.get(), picture.get(), encoder.get(), options.get(), &rawHandle),
          "encode");
    const std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(
        rawHandle, heif_image_handle_release);
    if (!tags.isEmpty()) {
        Exiv2::Blob tiffBytes;
        Exiv2::ExifParser::encode(tiffBytes, Exiv2::bigEndian, exifData(tags));
        QByteArray block("Exif\0\0", 6);
        block.append(reinterpret_cast<const char*>(tiffBytes.data()),
                     static_cast<qsizetype>(tiffBytes.size()));
        check(heif_context_add_exif_metadata(context.get(), handle.get(), block.constData(),
                                             static_cast<int>(block.size())),
              "exif");
    }
    QByteArray out;
    heif_writer writer{1, writeToBuffer};
    check(heif_context_write(context.get(), &writer, &out), "write");
    return out;
}

QByteArray withExif(const QByteArray& bytes, const QList<ExifTag>& tags) {
    auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()),
                                           static_cast<long>(bytes.size()));
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    for (const Exiv2::Exifdatum& datum : exifData(tags)) {
        auto existing = exif.findKey(Exiv2::ExifKey(datum.key()));
        if (existing != exif.end())
            exif.erase(existing);
        exif.add(datum);
    }
    image->setExifData(exif);
    image->writeMetadata();
    Exiv2::BasicIo& io = image->io();
    io.seek(0, Exiv2::BasicIo::beg);
    const Exiv2::DataBuf buffer = io.read(static_cast<long>(io.size()));
    return QByteArray(reinterpret_cast<const char*>(buffer.pData_), buffer.size_);
}

QByteArray withOrientation(const QByteArray& bytes, int orientation) {
    return withExif(bytes, {{QStringLiteral("Exif.Image.Orientation"), QStringLiteral("Short"),
                             QString::number(orientation)}});
}

QByteArray cameraPhotoJpeg(QSize size) {
    return withExif(
        jpeg(quadrants(size)),
        {
            {QStringLiteral("Exif.Image.Make"), QStringLiteral("Ascii"), QStringLiteral("Canon")},
            {QStringLiteral("Exif.Image.Model"), QStringLiteral("Ascii"), QStringLiteral("EOS R6")},
            {QStringLiteral("Exif.Image.Software"), QStringLiteral("Ascii"), QStringLiteral("Firmware 1.2")},
            {QStringLiteral("Exif.Image.DateTime"), QStringLiteral("Ascii"),
             QStringLiteral("2024:01:06 08:00:00")},
            {QStringLiteral("Exif.Image.XResolution"), QStringLiteral("Rational"), QStringLiteral("300/1")},
            {QStringLiteral("Exif.Image.YResolution"), QStringLiteral("Rational"), QStringLiteral("300/1")},
            {QStringLiteral("Exif.Photo.LensModel"), QStringLiteral("Ascii"), QStringLiteral("RF 24-105mm")},
            {QStringLiteral("Exif.Photo.ExposureTime"), QStringLiteral("Rational"), QStringLiteral("1/250")},
            {QStringLiteral("Exif.Photo.FNumber"), QStringLiteral("Rational"), QStringLiteral("28/10")},
            {QStringLiteral("Exif.Photo.FocalLength"), QStringLiteral("Rational"), QStringLiteral("50/1")},
            {QStringLiteral("Exif.Photo.ISOSpeedRatings"), QStringLiteral("Short"), QStringLiteral("400")},
            {QStringLiteral("Exif.Photo.DateTimeOriginal"), QStringLiteral("Ascii"),
             QStringLiteral("2024:01:05 10:22:33")},
            {QStringLiteral("Exif.Photo.OffsetTimeOriginal"), QStringLiteral("Ascii"),
             QStringLiteral("+01:00")},
            {QStringLiteral("Exif.GPSInfo.GPSLatitudeRef"), QStringLiteral("Ascii"), QStringLiteral("S")},
            {QStringLiteral("Exif.GPSInfo.GPSLatitude"), QStringLiteral("Rational"),
             QStringLiteral("40/1 30/1 36/1")},
            {QStringLiteral("Exif.GPSInfo.GPSLongitudeRef"), QStringLiteral("Ascii"), QStringLiteral("W")},
            {QStringLiteral("Exif.GPSInfo.GPSLongitude"), QStringLiteral("Rational"),
             QStringLiteral("73/1 59/1 0/1")},
            {QStringLiteral("Exif.GPSInfo.GPSAltitudeRef"), QStringLiteral("Byte"), QStringLiteral("1")},
            {QStringLiteral("Exif.GPSInfo.GPSAltitude"), QStringLiteral("Rational"), QStringLiteral("12/1")},
        });
}

QByteArray screenshotPng() {
    QImage image(1170, 2532, QImage::Format_ARGB32);
    image.fill(QColor(240, 240, 245));
    QPainter painter(&image);
    painter.fillRect(0, 0, 1170, 140, QColor(20, 20, 20));
    return png(image);
}

QByteArray animatedGif(QSize size) {
    QByteArray out("GIF89a");
    appendLittle16(out, size.width());
    appendLittle16(out, size.height());
    out.append(static_cast<char>(0xf1)); // global table of 4 colours
    out.append('\0');
    out.append('\0');
    for (QColor c : {QColor(Qt::red), QColor(Qt::blue), QColor(Qt::green), QColor(Qt::white)}) {
        out.append(static_cast<char>(c.red()));
        out.append(static_cast<char>(c.green()));
        out.append(static_cast<char>(c.blue()));
    }
    out += QByteArray("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (int index : {0, 1}) {
        out += QByteArray("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8);
        out.append(static_cast<char>(0x2c));
        appendLittle16(out, 0);
        appendLittle16(out, 0);
        appendLittle16(out, size.width());
        appendLittle16(out, size.height());
        out.append('\0');
        out.append(static_cast<char>(2));
        out += lzwSolid(size.width() * size.height(), index);
    }
    out.append(static_cast<char>(0x3b));
    return out;
}

QByteArray corruptPng() {
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    out += QByteArray(512, '\x5a');
    return out;
}

QByteArray hugeHeaderPng() {
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBigEndian(header, 100000);
    appendBigEndian(header, 100000);
    header += QByteArray("\x08\x02\x00\x00\x00", 5); // 8-bit RGB
    appendChunk(out, "IHDR", header);
    appendChunk(out, "IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)); // an empty stream
    appendChunk(out, "IEND", {});
    return out;
}

QByteArray twelveMegapixelJpeg() {
    QImage image(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb((x * 7 + y) & 0xff, (x ^ y) & 0xff, (x * y / 97) & 0xff);
    }
    return withExif(jpeg(image, 90),
                    {{QStringLiteral("Exif.Image.Make"), QStringLiteral("Ascii"), QStringLiteral("Canon")},
                     {QStringLiteral("Exif.Photo.DateTimeOriginal"), QStringLiteral("Ascii"),
                      QStringLiteral("2024:01:05 10:22:33")}});
}

} // namespace vesk::test::fixtures
