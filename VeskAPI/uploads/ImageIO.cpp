#include "VeskAPI/uploads/ImageIO.h"

#include "VeskAPI/uploads/HeifImage.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTransform>

#include <exiv2/exiv2.hpp>

#include <cmath>
#include <memory>
#include <mutex>

namespace vesk {
namespace {

// exiv2 is not safe to use from several threads at once (its XMP toolkit and log state are
// process-wide), and images are prepared on worker threads: every use goes through this lock.
std::mutex& exiv2Lock() {
    static std::mutex lock;
    return lock;
}

// exiv2 writes its warnings to stderr unless told not to.
void prepareExiv2() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
    });
}

double rationalValue(const Exiv2::Exifdatum& datum, long index) {
    const Exiv2::Rational r = datum.toRational(index);
    if (r.second == 0)
        return 0.0;
    if (datum.typeId() == Exiv2::unsignedRational) {
        return static_cast<double>(static_cast<quint32>(r.first)) /
               static_cast<double>(static_cast<quint32>(r.second));
    }
    return static_cast<double>(r.first) / static_cast<double>(r.second);
}

QVariant scalar(const Exiv2::Exifdatum& datum, long index) {
    switch (datum.typeId()) {
    case Exiv2::unsignedRational:
    case Exiv2::signedRational:
        return rationalValue(datum, index);
    case Exiv2::tiffFloat:
    case Exiv2::tiffDouble:
        return static_cast<double>(datum.toFloat(index));
    default:
        return static_cast<qint64>(datum.toLong(index));
    }
}

// One EXIF value as the dictionary holds it: text, a number, or a list of numbers.
std::optional<QVariant> convert(const Exiv2::Exifdatum& datum, bool alwaysList) {
    switch (datum.typeId()) {
    case Exiv2::asciiString:
    case Exiv2::string: {
        QString text = QString::fromStdString(datum.toString());
        while (text.endsWith(QChar(0)))
            text.chop(1);
        return text;
    }
    case Exiv2::comment:
        return QString::fromStdString(datum.toString());
    case Exiv2::undefined:
    case Exiv2::unsignedByte:
    case Exiv2::signedByte:
        // Small byte fields (versions, scene types) as lists; maker notes and other blobs stay out.
        if (datum.count() > 16)
            return std::nullopt;
        break;
    default:
        break;
    }
    const long count = datum.count();
    if (count <= 0)
        return std::nullopt;
    if (count == 1 && !alwaysList)
        return scalar(datum, 0);
    QVariantList list;
    for (long i = 0; i < count; ++i)
        list.append(scalar(datum, i));
    return list;
}

double degrees(const Exiv2::Exifdatum& datum) {
    double total = 0.0;
    const double divisors[3] = {1.0, 60.0, 3600.0};
    for (long i = 0; i < std::min<long>(datum.count(), 3); ++i)
        total += rationalValue(datum, i) / divisors[i];
    return total;
}

QString gpsTime(const Exiv2::Exifdatum& datum) {
    QStringList parts;
    for (long i = 0; i < std::min<long>(datum.count(), 3); ++i) {
        const double value = rationalValue(datum, i);
        parts.append(i < 2 ? QStringLiteral("%1").arg(static_cast<int>(value), 2, 10, QLatin1Char('0'))
                           : QStringLiteral("%1").arg(value, 5, 'f', 2, QLatin1Char('0')));
    }
    return parts.join(QLatin1Char(':'));
}

void addExif(ImageProperties& properties, const Exiv2::ExifData& exif) {
    QVariantMap tiff;
    QVariantMap photo;
    QVariantMap gps;
    for (const Exiv2::Exifdatum& datum : exif) {
        const std::string group = datum.groupName();
        const QString tag = QString::fromStdString(datum.tagName());
        if (group == "Image") {
            if (auto value = convert(datum, false))
                tiff.insert(tag, *value);
        } else if (group == "Photo") {
            if (auto value = convert(datum, tag == u"ISOSpeedRatings"))
                photo.insert(tag, *value);
        } else if (group == "GPSInfo") {
            QString name = tag.startsWith(u"GPS") ? tag.mid(3) : tag;
            if ((name == u"Latitude" || name == u"Longitude" || name == u"DestLatitude" ||
                 name == u"DestLongitude") &&
                (datum.typeId() == Exiv2::unsignedRational || datum.typeId() == Exiv2::signedRational)) {
                gps.insert(name, degrees(datum));
            } else if (name == u"TimeStamp" && datum.typeId() == Exiv2::unsignedRational) {
                gps.insert(name, gpsTime(datum));
            } else if (auto value = convert(datum, false)) {
                gps.insert(name, *value);
            }
        }
    }
    if (!tiff.isEmpty()) {
        if (auto orientation = tiff.value(QStringLiteral("Orientation")); orientation.isValid())
            properties.insert(QStringLiteral("Orientation"), orientation);
        if (auto x = tiff.value(QStringLiteral("XResolution")); x.isValid())
            properties.insert(QStringLiteral("DPIWidth"), x.toDouble());
        if (auto y = tiff.value(QStringLiteral("YResolution")); y.isValid())
            properties.insert(QStringLiteral("DPIHeight"), y.toDouble());
        properties.insert(ImagePropertyKey::tiff, tiff);
    }
    if (!photo.isEmpty())
        properties.insert(ImagePropertyKey::exif, photo);
    if (!gps.isEmpty())
        properties.insert(ImagePropertyKey::gps, gps);
}

// The EXIF block a HEIF file carries, from its TIFF header on.
void addHeifExif(ImageProperties& properties, const QByteArray& tiff) {
    std::lock_guard lock(exiv2Lock());
    prepareExiv2();
    try {
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(tiff.constData()),
                                  static_cast<uint32_t>(tiff.size()));
        addExif(properties, exif);
    } catch (const std::exception&) {
        // A damaged EXIF block leaves only what the container told.
    }
}

// Callers hold exiv2Lock() for as long as they use the image.
std::unique_ptr<Exiv2::Image> openMetadata(bool isFile, const QByteArray& bytes, const QString& path) {
    prepareExiv2();
    try {
        std::unique_ptr<Exiv2::Image> image;
        if (isFile) {
            image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        } else {
            image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.constData()),
                                              static_cast<long>(bytes.size()));
        }
        if (!image)
            return nullptr;
        image->readMetadata();
        return image;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// The stored EXIF orientation (1..8), 1 when none is stored or it is out of range.
int storedOrientation(bool isFile, const QByteArray& bytes, const QString& path) {
    std::lock_guard lock(exiv2Lock());
    auto image = openMetadata(isFile, bytes, path);
    if (!image)
        return 1;
    try {
        const Exiv2::ExifData& exif = image->exifData();
        auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        if (it == exif.end() || it->count() < 1)
            return 1;
        const long value = it->toLong(0);
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    } catch (const std::exception&) {
        return 1;
    }
}

int orientationOf(QImageIOHandler::Transformations transformation) {
    switch (static_cast<int>(transformation)) {
    case QImageIOHandler::TransformationMirror:
        return 2;
    case QImageIOHandler::TransformationRotate180:
        return 3;
    case QImageIOHandler::TransformationFlip:
        return 4;
    case QImageIOHandler::TransformationFlipAndRotate90:
        return 5;
    case QImageIOHandler::TransformationRotate90:
        return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90:
        return 7;
    case QImageIOHandler::TransformationRotate270:
        return 8;
    default:
        return 1;
    }
}

// Turns stored pixels upright: mirror or flip first, then the quarter turn.
QImage applyOrientation(QImage image, int orientation) {
    const bool mirror = orientation == 2 || orientation == 3 || orientation == 7;
    const bool flip = orientation == 3 || orientation == 4 || orientation == 5;
    if (orientation == 8)
        return image.transformed(QTransform().rotate(270));
    if (mirror || flip)
        image = image.mirrored(mirror, flip);
    if (orientation >= 5 && orientation <= 7)
        image = image.transformed(QTransform().rotate(90));
    return image;
}

struct Reader {
    QBuffer buffer;
    QFile file;
    QImageReader reader;
};

std::unique_ptr<Reader> makeReader(bool isFile, const QByteArray& bytes, const QString& path) {
    auto r = std::make_unique<Reader>();
    if (isFile) {
        r->file.setFileName(path);
        if (!r->file.open(QIODevice::ReadOnly))
            return nullptr;
        r->reader.setDevice(&r->file);
    } else {
        r->buffer.setData(bytes);
        r->buffer.open(QIODevice::ReadOnly);
        r->reader.setDevice(&r->buffer);
    }
    r->reader.setAutoTransform(false);
    r->reader.setDecideFormatFromContent(true);
    return r;
}

} // namespace

std::optional<ImageSource> ImageSource::fromData(QByteArray bytes) {
    if (bytes.isEmpty())
        return std::nullopt;
    ImageSource source;
    source.m_bytes = std::move(bytes);
    auto r = makeReader(false, source.m_bytes, {});
    if (r && r->reader.canRead())
        return source;
    if (!heif::recognises(source.m_bytes.first(std::min<qsizetype>(source.m_bytes.size(), 64))))
        return std::nullopt;
    source.m_isHeif = true;
    return source;
}

std::optional<ImageSource> ImageSource::fromFile(QString path) {
    ImageSource source;
    source.m_isFile = true;
    source.m_path = std::move(path);
    auto r = makeReader(true, {}, source.m_path);
    if (!r)
        return std::nullopt;
    if (r->reader.canRead())
        return source;
    if (!heif::recognises(heif::fileHead(source.m_path)))
        return std::nullopt;
    source.m_isHeif = true;
    return source;
}

std::optional<ImageProperties> ImageSource::heifProperties() const {
    const auto info = heif::readInfo(m_isFile, m_bytes, m_path);
    if (!info)
        return std::nullopt;
    ImageProperties properties;
    properties.insert(QStringLiteral("PixelWidth"), static_cast<qint64>(info->storedSize.width()));
    properties.insert(QStringLiteral("PixelHeight"), static_cast<qint64>(info->storedSize.height()));
    properties.insert(QStringLiteral("ColorModel"), QStringLiteral("RGB"));
    properties.insert(QStringLiteral("Depth"), static_cast<qint64>(info->bitsPerComponent));
    properties.insert(QStringLiteral("HasAlpha"), info->hasAlpha);
    if (info->exif)
        addHeifExif(properties, *info->exif);
    return properties;
}

std::optional<ImageProperties> ImageSource::properties() const {
    if (m_isHeif)
        return heifProperties();
    auto r = makeReader(m_isFile, m_bytes, m_path);
    if (!r)
        return std::nullopt;
    const QSize size = r->reader.size();
    if (!size.isValid())
        return std::nullopt;
    ImageProperties properties;
    properties.insert(QStringLiteral("PixelWidth"), static_cast<qint64>(size.width()));
    properties.insert(QStringLiteral("PixelHeight"), static_cast<qint64>(size.height()));
    const QImage::Format format = r->reader.imageFormat();
    if (format != QImage::Format_Invalid) {
        const QPixelFormat pixel = QImage::toPixelFormat(format);
        const bool gray = pixel.colorModel() == QPixelFormat::Grayscale ||
                          pixel.colorModel() == QPixelFormat::Alpha || format == QImage::Format_Mono ||
                          format == QImage::Format_MonoLSB;
        properties.insert(QStringLiteral("ColorModel"),
                          gray ? QStringLiteral("Gray") : QStringLiteral("RGB"));
        const int channels = gray ? 1 : 3;
        const int bits =
            static_cast<int>(pixel.bitsPerPixel()) -
            (pixel.alphaUsage() == QPixelFormat::UsesAlpha ? static_cast<int>(pixel.alphaSize()) : 0);
        qint64 depth = format == QImage::Format_Indexed8 ? 8 : std::max(1, bits / channels);
        if (format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
            format == QImage::Format_ARGB32_Premultiplied)
            depth = 8;
        properties.insert(QStringLiteral("Depth"), depth);
        properties.insert(QStringLiteral("HasAlpha"), pixel.alphaUsage() == QPixelFormat::UsesAlpha);
    }
    std::lock_guard lock(exiv2Lock());
    if (auto image = openMetadata(m_isFile, m_bytes, m_path)) {
        try {
            addExif(properties, image->exifData());
        } catch (const std::exception&) {
            // A damaged EXIF block leaves only what the decoder told.
        }
    }
    return properties;
}

std::optional<QImage> ImageSource::thumbnail(int maxPixelSize) const {
    if (m_isHeif) {
        // libheif decodes at full size only; the container's transformations are already applied.
        auto image = heif::decode(m_isFile, m_bytes, m_path);
        if (!image)
            return std::nullopt;
        const QSize target = boundedSize(image->size(), maxPixelSize);
        if (target != image->size())
            return image->scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return image;
    }
    auto r = makeReader(m_isFile, m_bytes, m_path);
    if (!r)
        return std::nullopt;
    const QSize stored = r->reader.size();
    if (!stored.isValid() || stored.isEmpty())
        return std::nullopt;
    int orientation = orientationOf(r->reader.transformation());
    if (orientation == 1)
        orientation = storedOrientation(m_isFile, m_bytes, m_path);
    const QSize target = boundedSize(stored, maxPixelSize);
    if (target != stored)
        r->reader.setScaledSize(target);
    QImage image = r->reader.read();
    if (image.isNull())
        return std::nullopt;
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return applyOrientation(std::move(image), orientation);
}

QSize boundedSize(QSize size, int maxPixelSize) {
    const int longer = std::max(size.width(), size.height());
    if (longer <= maxPixelSize || longer <= 0)
        return size;
    const double scale = static_cast<double>(maxPixelSize) / longer;
    const int w = std::clamp(static_cast<int>(std::lround(size.width() * scale)), 1, maxPixelSize);
    const int h = std::clamp(static_cast<int>(std::lround(size.height() * scale)), 1, maxPixelSize);
    return {w, h};
}

std::optional<QByteArray> encodeImage(const QImage& image, const UTType& type, double compressionQuality) {
    QByteArray format;
    if (type == UTType::jpeg())
        format = "jpeg";
    else if (type == UTType::png())
        format = "png";
    else if (type == UTType::tiff())
        format = "tiff";
    else if (type == UTType::webp())
        format = "webp";
    if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format) || image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (format == "jpeg")
        writer.setQuality(std::clamp(static_cast<int>(std::lround(compressionQuality * 100.0)), 0, 100));
    const QImage opaque =
        format == "jpeg" && image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image;
    if (!writer.write(opaque))
        return std::nullopt;
    return bytes;
}

} // namespace vesk
