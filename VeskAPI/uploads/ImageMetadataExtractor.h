#pragma once
// Turns what an image file says about itself into the metadata payload sent with its
// upload. Extraction never fails: a value that is missing or unreadable leaves its field out.

#include "VeskAPI/models/RemmetSourceType.h"
#include "VeskAPI/uploads/ImageAssetSource.h"
#include "VeskAPI/uploads/ImageIO.h"
#include "VeskAPI/uploads/ImageMetadataPayload.h"
#include "VeskAPI/uploads/UTType.h"
#include "platform/foundation/Instant.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

namespace vesk::ImageMetadataExtractor {

// The optional fields every extraction takes besides the image.
struct CallerFields {
    std::optional<QString> filename;
    std::optional<QString> sourceUrl; // absolute text
    std::optional<RemmetSourceType> sourceType;
    std::optional<ImageMetadataLocationOverride> locationOverride;
};

ImageMetadataPayload extract(const QByteArray& data, const UTType& contentType,
                             const CallerFields& caller = {});
ImageMetadataPayload extract(const ImageAssetSource& source, const UTType& contentType,
                             const CallerFields& caller = {});
ImageMetadataPayload extract(const std::optional<ImageProperties>& properties,
                             std::optional<qint64> byteCount, const UTType& contentType,
                             const CallerFields& caller = {});

// The four value readers.
std::optional<qint64> metadataInt(const QVariant& value);
std::optional<double> metadataDouble(const QVariant& value);
std::optional<QString> metadataString(const QVariant& value);
std::optional<bool> metadataBool(const QVariant& value);

struct CaptureDate {
    std::optional<Instant> date;
    std::optional<qint64> offsetMinutes;
};
CaptureDate parseCaptureDate(const QString& dateTime, const std::optional<QString>& offset);
std::optional<QString> normalizeOffset(const std::optional<QString>& offset);
std::optional<qint64> offsetMinutes(const QString& normalizedOffset);

// The properties as JSON text with sorted keys; none when they cannot be serialized.
std::optional<QString> rawJson(const ImageProperties& properties);

} // namespace vesk::ImageMetadataExtractor
