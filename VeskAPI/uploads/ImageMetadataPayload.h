#pragma once
// The JSON description (version 1) sent beside every uploaded image: the raw property
// dictionary as text, the normalized fields, and where the screenshot decision, the capture
// time and the location came from. Absent fields are left out, never written as null.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

class JsonObjectReader;

struct MetadataConfidence {
    std::optional<QString> source;
    std::optional<double> confidence;
    std::optional<QStringList> rationale;

    static MetadataConfidence decode(const JsonObjectReader& r);
    friend bool operator==(const MetadataConfidence&, const MetadataConfidence&) = default;
};

struct MetadataProvenance {
    std::optional<MetadataConfidence> isScreenshot;
    std::optional<MetadataConfidence> captureTime;
    std::optional<MetadataConfidence> location;

    static MetadataProvenance decode(const JsonObjectReader& r);
    friend bool operator==(const MetadataProvenance&, const MetadataProvenance&) = default;
};

struct NormalizedImageMetadata {
    std::optional<QString> originalFilename;
    std::optional<QString> sourceType;
    std::optional<QString> sourceUrl;
    std::optional<QString> contentType;
    std::optional<qint64> fileSizeBytes;
    std::optional<qint64> pixelWidth;
    std::optional<qint64> pixelHeight;
    std::optional<qint64> orientation;
    std::optional<QString> colorModel;
    std::optional<qint64> depth;
    std::optional<bool> hasAlpha;
    std::optional<double> dpiWidth;
    std::optional<double> dpiHeight;
    std::optional<QString> cameraMake;
    std::optional<QString> cameraModel;
    std::optional<QString> lensModel;
    std::optional<QString> software;
    std::optional<double> exposureTime;
    std::optional<double> fNumber;
    std::optional<double> iso;
    std::optional<double> focalLength;
    std::optional<double> captureTimeMs;
    std::optional<qint64> captureTimeOffsetMinutes;
    std::optional<QString> captureTimeOriginal;
    std::optional<QString> captureTimeDigitized;
    std::optional<QString> captureTimeTiff;
    std::optional<double> gpsLatitude;
    std::optional<double> gpsLongitude;
    std::optional<double> gpsAltitude;
    std::optional<double> gpsSpeed;
    std::optional<double> gpsImgDirection;
    std::optional<QString> gpsTimestamp;
    std::optional<QString> gpsDateStamp;
    std::optional<bool> isScreenshot;
    std::optional<double> screenshotConfidence;

    static NormalizedImageMetadata decode(const JsonObjectReader& r);
    friend bool operator==(const NormalizedImageMetadata&, const NormalizedImageMetadata&) = default;
};

struct ImageMetadataPayload {
    qint64 version = 1;
    bool provenanceEnabled = true;
    std::optional<QString> raw;
    NormalizedImageMetadata normalized;
    MetadataProvenance provenance;

    static ImageMetadataPayload decode(const JsonObjectReader& r);
    static ImageMetadataPayload fromJson(const QByteArray& bytes);
    friend bool operator==(const ImageMetadataPayload&, const ImageMetadataPayload&) = default;
};

// A place the caller knows better than the image does.
struct ImageMetadataLocationOverride {
    double latitude = 0;
    double longitude = 0;
    std::optional<double> altitude;
    QString source;
    double confidence = 0;
    QStringList rationale;

    static ImageMetadataLocationOverride decode(const JsonObjectReader& r);
    static ImageMetadataLocationOverride fromJson(const QByteArray& bytes);
    // Compact, keys in declaration order; none when a number is not finite.
    std::optional<QByteArray> toJson() const;
    friend bool operator==(const ImageMetadataLocationOverride&,
                           const ImageMetadataLocationOverride&) = default;
};

namespace ImageMetadataExtractor {
// Compact JSON with the keys of every object in ascending order, numbers in their shortest
// exact form; none when any number is not finite.
std::optional<QString> encodePayload(const ImageMetadataPayload& payload);
} // namespace ImageMetadataExtractor

} // namespace vesk
