#pragma once
// Whether an image looks like a screenshot: an additive score over the file name, the
// content type, the pixel size, the camera and software tags and the PNG format, with the
// reasons in the order they were found. Nothing is decoded.

#include "VeskAPI/uploads/ImageMetadataPayload.h"
#include "VeskAPI/uploads/UTType.h"

#include <QString>

#include <optional>

namespace vesk::ScreenshotDetection {

struct FilenameSignal {
    std::optional<QString> reason;
    bool matchedPattern = false;
    double score = 0;
};

struct Assessment {
    bool isScreenshot = false;
    double score = 0;
    MetadataConfidence provenance;
};

FilenameSignal filenameScreenshotSignal(const std::optional<QString>& filename);
bool matchesScaledScreenshotSize(qint64 width, qint64 height);
// The texts are already trimmed and non-empty, as metadata extraction reads them.
Assessment assessScreenshot(const UTType& contentType, const std::optional<QString>& filename,
                            std::optional<qint64> pixelWidth, std::optional<qint64> pixelHeight,
                            const std::optional<QString>& cameraMake,
                            const std::optional<QString>& cameraModel,
                            const std::optional<QString>& software);

} // namespace vesk::ScreenshotDetection
