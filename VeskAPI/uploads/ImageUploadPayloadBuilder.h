#pragma once
// Every uploaded image becomes an upright JPEG of bounded size, a file name ending in the
// JPEG extension, and the metadata JSON of the image as the caller had it.

#include "VeskAPI/uploads/ImageAssetSource.h"
#include "VeskAPI/uploads/ImageMetadataExtractor.h"
#include "VeskAPI/uploads/UTType.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesk {

struct ImageUploadPayload {
    QByteArray data;
    UTType contentType;
    QString filename;
    std::optional<QString> metadataJson;
};

namespace ImageUploadPayloadBuilder {

// Bounded by 2048. Throws ProcessingError invalidImageData or imageEncodingFailed.
ImageUploadPayload build(const QByteArray& data, const UTType& contentType,
                         const ImageMetadataExtractor::CallerFields& caller, const QString& fallbackBase);
// Bounded by max(maxPixelSize, 64). Throws as above; never removes a temporary source.
ImageUploadPayload build(const ImageAssetSource& source, const UTType& contentType,
                         const ImageMetadataExtractor::CallerFields& caller, const QString& fallbackBase,
                         int maxPixelSize);

QString makeUploadFilename(const std::optional<QString>& original, const UTType& contentType,
                           const QString& fallbackBase);

} // namespace ImageUploadPayloadBuilder

} // namespace vesk
