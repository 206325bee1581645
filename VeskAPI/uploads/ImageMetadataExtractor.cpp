#include "VeskAPI/uploads/ImageMetadataExtractor.h"

#include "VeskAPI/uploads/ScreenshotDetection.h"
#include "platform/foundation/Text.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTime>

#include <charconv>
#include <cmath>

namespace vesk::ImageMetadataExtractor {
namespace {

bool isNumber(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

bool isText(const QVariant& value) {
    return value.typeId() == QMetaType::QString;
}

std::optional<QVariantMap> block(const std::optional<ImageProperties>& properties, const QString& key) {
    if (!properties)
        return std::nullopt;
    const QVariant value = properties->value(key);
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return value.toMap();
}

QVariant valueIn(const std::optional<QVariantMap>& map, const QString& key) {
    return map ? map->value(key) : QVariant();
}

// Whole-text parse of a base-10 integer with an optional sign, no white space.
std::optional<qint64> parseInteger(const QString& text) {
    const QByteArray latin = text.toLatin1();
    if (latin.isEmpty() || latin != text.toUtf8())
        return std::nullopt;
    const char* begin = latin.constData();
    const char* end = begin + latin.size();
    if (*begin == '+')
        ++begin;
    if (begin == end || *begin == '+')
        return std::nullopt;
    qint64 value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// Whole-text parse of a floating-point number, as the platform's Double(text) reads one:
// an optional sign, decimal or hexadecimal ("0x1p3"), "inf", "infinity" and "nan".
std::optional<double> parseDouble(const QString& text) {
    const QByteArray latin = text.toLatin1();
    if (latin.isEmpty() || latin != text.toUtf8())
        return std::nullopt;
    const char* begin = latin.constData();
    const char* end = begin + latin.size();
    bool negative = false;
    if (*begin == '+' || *begin == '-') {
        negative = *begin == '-';
        ++begin;
    }
    if (begin == end || *begin == '+' || *begin == '-')
        return std::nullopt;
    auto format = std::chars_format::general;
    if (end - begin > 2 && begin[0] == '0' && (begin[1] == 'x' || begin[1] == 'X')) {
        begin += 2;
        format = std::chars_format::hex;
    }
    double value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value, format);
    if (ptr != end || (ec != std::errc() && ec != std::errc::result_out_of_range))
        return std::nullopt;
    return negative ? -value : value;
}

std::optional<double> gpsDegrees(const QVariant& value) {
    if (auto number = metadataDouble(value))
        return number;
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    const QVariantList list = value.toList();
    if (list.size() < 2)
        return std::nullopt;
    const double d = metadataDouble(list.at(0)).value_or(0);
    const double m = metadataDouble(list.at(1)).value_or(0);
    const double s = list.size() > 2 ? metadataDouble(list.at(2)).value_or(0) : 0;
    return d + m / 60.0 + s / 3600.0;
}

std::optional<double> gpsCoordinate(const QVariant& value, const QVariant& ref) {
    auto degrees = gpsDegrees(value);
    if (!degrees)
        return std::nullopt;
    auto reference = metadataString(ref);
    if (!reference)
        return degrees;
    const QString upper = reference->toUpper();
    if (upper == u"S" || upper == u"W")
        return -std::fabs(*degrees);
    return std::fabs(*degrees);
}

// Converts the dictionary into JSON values; false when something has no JSON form.
bool sanitize(const QVariant& value, QJsonValue& out) {
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            QJsonValue element;
            if (!sanitize(it.value(), element))
                return false;
            object.insert(it.key(), element);
        }
        out = object;
        return true;
    }
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant& element : value.toList()) {
            QJsonValue converted;
            if (!sanitize(element, converted))
                return false;
            array.append(converted);
        }
        out = array;
        return true;
    }
    case QMetaType::Bool:
        out = value.toBool();
        return true;
    case QMetaType::QString:
        out = value.toString();
        return true;
    case QMetaType::QDateTime:
        out = value.toDateTime().toUTC().toString(Qt::ISODate);
        return true;
    case QMetaType::QByteArray:
        out = QString::fromLatin1(value.toByteArray().toBase64());
        return true;
    default:
        if (isNumber(value)) {
            const double number = value.toDouble();
            if (!std::isfinite(number))
                return false;
            out = number;
            return true;
        }
        out = value.toString();
        return true;
    }
}

QStringList captureTimeRationale(const std::optional<QString>& offset) {
    return {QStringLiteral("EXIF capture timestamp present"),
            offset && !offset->isEmpty() ? QStringLiteral("EXIF timezone offset present")
                                         : QStringLiteral("EXIF timezone offset missing")};
}

// "yyyy:MM:dd HH:mm:ss", strictly: two-digit fields, real calendar dates, nothing more.
std::optional<QDateTime> parseWallClock(QStringView text) {
    if (text.size() != 19)
        return std::nullopt;
    auto digits = [&](int from, int count) -> std::optional<int> {
        int value = 0;
        for (int i = from; i < from + count; ++i) {
            const QChar c = text[i];
            if (c < u'0' || c > u'9')
                return std::nullopt;
            value = value * 10 + (c.unicode() - u'0');
        }
        return value;
    };
    if (text[4] != u':' || text[7] != u':' || text[10] != u' ' || text[13] != u':' || text[16] != u':')
        return std::nullopt;
    const auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2), h = digits(11, 2), mi = digits(14, 2),
               s = digits(17, 2);
    if (!y || !mo || !d || !h || !mi || !s)
        return std::nullopt;
    const QDate date(*y, *mo, *d);
    const QTime time(*h, *mi, *s);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

// The zone designator of "XXXXX": "Z" or "±HH:MM"; seconds east of UTC.
std::optional<int> parseZone(QStringView text) {
    if (text == u"Z")
        return 0;
    if (text.size() != 6 || (text[0] != u'+' && text[0] != u'-') || text[3] != u':')
        return std::nullopt;
    auto two = [&](int from) -> std::optional<int> {
        const QChar a = text[from], b = text[from + 1];
        if (a < u'0' || a > u'9' || b < u'0' || b > u'9')
            return std::nullopt;
        return (a.unicode() - u'0') * 10 + (b.unicode() - u'0');
    };
    const auto hours = two(1), minutes = two(4);
    if (!hours || !minutes || *hours > 23 || *minutes > 59)
        return std::nullopt;
    const int seconds = (*hours * 60 + *minutes) * 60;
    return text[0] == u'-' ? -seconds : seconds;
}

std::optional<Instant> parseWithZone(const QString& text) {
    if (text.size() < 20)
        return std::nullopt;
    auto wall = parseWallClock(QStringView(text).first(19));
    auto zone = parseZone(QStringView(text).sliced(19));
    if (!wall || !zone)
        return std::nullopt;
    return Instant(static_cast<double>(wall->toSecsSinceEpoch() - *zone));
}

struct CaptureTimeResult {
    std::optional<Instant> date;
    std::optional<qint64> offsetMinutes;
    std::optional<MetadataConfidence> provenance;
};

CaptureTimeResult captureTime(const std::optional<QString>& original,
                              const std::optional<QString>& originalOffset,
                              const std::optional<QString>& digitized,
                              const std::optional<QString>& digitizedOffset,
                              const std::optional<QString>& tiff) {
    if (original) {
        const CaptureDate parsed = parseCaptureDate(*original, originalOffset);
        return {parsed.date, parsed.offsetMinutes,
                MetadataConfidence{QStringLiteral("exif:DateTimeOriginal"), parsed.offsetMinutes ? 0.9 : 0.7,
                                   captureTimeRationale(originalOffset)}};
    }
    if (digitized) {
        const CaptureDate parsed = parseCaptureDate(*digitized, digitizedOffset);
        return {parsed.date, parsed.offsetMinutes,
                MetadataConfidence{QStringLiteral("exif:DateTimeDigitized"), parsed.offsetMinutes ? 0.7 : 0.6,
                                   captureTimeRationale(digitizedOffset)}};
    }
    if (tiff) {
        const CaptureDate parsed = parseCaptureDate(*tiff, std::nullopt);
        return {parsed.date, std::nullopt,
                MetadataConfidence{QStringLiteral("tiff:DateTime"), 0.5,
                                   QStringList{QStringLiteral("TIFF DateTime present")}}};
    }
    return {};
}

} // namespace

std::optional<qint64> metadataInt(const QVariant& value) {
    if (isNumber(value)) {
        const double number = value.toDouble();
        if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
            return value.toLongLong();
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
            return std::nullopt;
        return static_cast<qint64>(std::trunc(number));
    }
    if (isText(value))
        return parseInteger(value.toString());
    return std::nullopt;
}

std::optional<double> metadataDouble(const QVariant& value) {
    if (isNumber(value))
        return value.toDouble();
    if (isText(value))
        return parseDouble(value.toString());
    return std::nullopt;
}

std::optional<QString> metadataString(const QVariant& value) {
    if (!isText(value))
        return std::nullopt;
    QString trimmed = text::trimmed(value.toString());
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<bool> metadataBool(const QVariant& value) {
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (isNumber(value)) {
        const double number = value.toDouble();
        if (number == 0)
            return false;
        if (number == 1)
            return true;
        return std::nullopt;
    }
    if (isText(value)) {
        const QString lowered = text::lowercased(value.toString());
        if (lowered == u"true" || lowered == u"yes" || lowered == u"1")
            return true;
        if (lowered == u"false" || lowered == u"no" || lowered == u"0")
            return false;
    }
    return std::nullopt;
}

std::optional<QString> normalizeOffset(const std::optional<QString>& offset) {
    if (!offset)
        return std::nullopt;
    const QString trimmed = text::trimmed(*offset);
    if (trimmed.isEmpty())
        return std::nullopt;
    QString bare = trimmed;
    bare.remove(QLatin1Char(':'));
    if (bare.size() == 5 && (bare[0] == u'+' || bare[0] == u'-'))
        return bare.first(3) + QLatin1Char(':') + bare.last(2);
    return trimmed;
}

std::optional<qint64> offsetMinutes(const QString& normalizedOffset) {
    QString bare = normalizedOffset;
    bare.remove(QLatin1Char(':'));
    if (bare.size() != 5)
        return std::nullopt;
    const qint64 sign = bare[0] == u'-' ? -1 : 1;
    const qint64 hours = parseInteger(bare.mid(1, 2)).value_or(0);
    const qint64 minutes = parseInteger(bare.last(2)).value_or(0);
    return sign * (hours * 60 + minutes);
}

CaptureDate parseCaptureDate(const QString& dateTime, const std::optional<QString>& offset) {
    const QString trimmed = text::trimmed(dateTime);
    if (trimmed.isEmpty())
        return {};
    if (auto normalized = normalizeOffset(offset)) {
        return {parseWithZone(trimmed + *normalized), offsetMinutes(*normalized)};
    }
    auto wall = parseWallClock(trimmed);
    if (!wall)
        return {};
    return {Instant(static_cast<double>(wall->toSecsSinceEpoch())), std::nullopt};
}

std::optional<QString> rawJson(const ImageProperties& properties) {
    QJsonValue value;
    if (!sanitize(properties, value) || !value.isObject())
        return std::nullopt;
    // QJsonObject keeps its keys sorted, so the text comes out with sorted keys.
    return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

ImageMetadataPayload extract(const std::optional<ImageProperties>& properties,
                             std::optional<qint64> byteCount, const UTType& contentType,
                             const CallerFields& caller) {
    ImageMetadataPayload payload;
    if (properties)
        payload.raw = rawJson(*properties);

    const auto top = [&](const char* key) {
        return properties ? properties->value(QLatin1StringView(key)) : QVariant();
    };
    const auto tiff = block(properties, ImagePropertyKey::tiff);
    const auto exif = block(properties, ImagePropertyKey::exif);
    const auto gps = block(properties, ImagePropertyKey::gps);

    NormalizedImageMetadata& n = payload.normalized;
    n.pixelWidth = metadataInt(top("PixelWidth"));
    n.pixelHeight = metadataInt(top("PixelHeight"));
    n.orientation = metadataInt(top("Orientation"));
    n.colorModel = metadataString(top("ColorModel"));
    n.depth = metadataInt(top("Depth"));
    n.hasAlpha = metadataBool(top("HasAlpha"));
    n.dpiWidth = metadataDouble(top("DPIWidth"));
    n.dpiHeight = metadataDouble(top("DPIHeight"));
    n.cameraMake = metadataString(valueIn(tiff, QStringLiteral("Make")));
    n.cameraModel = metadataString(valueIn(tiff, QStringLiteral("Model")));
    n.software = metadataString(valueIn(tiff, QStringLiteral("Software")));
    n.lensModel = metadataString(valueIn(exif, QStringLiteral("LensModel")));
    n.exposureTime = metadataDouble(valueIn(exif, QStringLiteral("ExposureTime")));
    n.fNumber = metadataDouble(valueIn(exif, QStringLiteral("FNumber")));
    n.focalLength = metadataDouble(valueIn(exif, QStringLiteral("FocalLength")));
    const QVariant iso = valueIn(exif, QStringLiteral("ISOSpeedRatings"));
    if (iso.typeId() == QMetaType::QVariantList) {
        const QVariantList list = iso.toList();
        n.iso = list.isEmpty() ? std::nullopt : metadataDouble(list.first());
    } else {
        n.iso = metadataDouble(iso);
    }
    n.captureTimeOriginal = metadataString(valueIn(exif, QStringLiteral("DateTimeOriginal")));
    n.captureTimeDigitized = metadataString(valueIn(exif, QStringLiteral("DateTimeDigitized")));
    n.captureTimeTiff = metadataString(valueIn(tiff, QStringLiteral("DateTime")));
    n.gpsSpeed = metadataDouble(valueIn(gps, QStringLiteral("Speed")));
    n.gpsImgDirection = metadataDouble(valueIn(gps, QStringLiteral("ImgDirection")));
    n.gpsTimestamp = metadataString(valueIn(gps, QStringLiteral("TimeStamp")));
    n.gpsDateStamp = metadataString(valueIn(gps, QStringLiteral("DateStamp")));

    const auto capture = captureTime(
        n.captureTimeOriginal, metadataString(valueIn(exif, QStringLiteral("OffsetTimeOriginal"))),
        n.captureTimeDigitized, metadataString(valueIn(exif, QStringLiteral("OffsetTimeDigitized"))),
        n.captureTimeTiff);
    if (capture.date)
        n.captureTimeMs = capture.date->secondsSince1970() * 1000.0;
    n.captureTimeOffsetMinutes = capture.offsetMinutes;
    payload.provenance.captureTime = capture.provenance;

    n.gpsLatitude =
        gpsCoordinate(valueIn(gps, QStringLiteral("Latitude")), valueIn(gps, QStringLiteral("LatitudeRef")));
    n.gpsLongitude = gpsCoordinate(valueIn(gps, QStringLiteral("Longitude")),
                                   valueIn(gps, QStringLiteral("LongitudeRef")));
    n.gpsAltitude = metadataDouble(valueIn(gps, QStringLiteral("Altitude")));
    if (n.gpsAltitude && metadataInt(valueIn(gps, QStringLiteral("AltitudeRef"))) == 1)
        n.gpsAltitude = -std::fabs(*n.gpsAltitude);
    if (const auto& place = caller.locationOverride) {
        n.gpsLatitude = place->latitude;
        n.gpsLongitude = place->longitude;
        if (place->altitude)
            n.gpsAltitude = place->altitude;
        payload.provenance.location = MetadataConfidence{place->source, place->confidence, place->rationale};
    } else if (n.gpsLatitude && n.gpsLongitude) {
        payload.provenance.location = MetadataConfidence{
            QStringLiteral("exif:gps"), 0.9, QStringList{QStringLiteral("GPS tags present in metadata")}};
    }

    const auto assessment = ScreenshotDetection::assessScreenshot(
        contentType, caller.filename, n.pixelWidth, n.pixelHeight, n.cameraMake, n.cameraModel, n.software);
    n.isScreenshot = assessment.isScreenshot;
    n.screenshotConfidence = assessment.score;
    payload.provenance.isScreenshot = assessment.provenance;

    if (caller.filename) {
        const QString trimmed = text::trimmed(*caller.filename);
        if (!trimmed.isEmpty())
            n.originalFilename = trimmed;
    }
    if (caller.sourceType) {
        const QString wire = text::trimmed(rawValue(*caller.sourceType));
        if (!wire.isEmpty())
            n.sourceType = wire;
    }
    n.sourceUrl = caller.sourceUrl;
    n.contentType = contentType.identifier();
    n.fileSizeBytes = byteCount;
    return payload;
}

ImageMetadataPayload extract(const QByteArray& data, const UTType& contentType, const CallerFields& caller) {
    return extract(readImageProperties(data), static_cast<qint64>(data.size()), contentType, caller);
}

ImageMetadataPayload extract(const ImageAssetSource& source, const UTType& contentType,
                             const CallerFields& caller) {
    return extract(readImageProperties(source), source.byteCount(), contentType, caller);
}

} // namespace vesk::ImageMetadataExtractor
