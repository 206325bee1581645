#pragma once
// How a saved item was captured.

#include "platform/foundation/RawValue.h"

#include <QString>

#include <optional>

namespace vesk {

enum class RemmetSourceType {
    shareSheetUrl,
    shareSheetImage,
    screenshotUpload,
    shortcut,
    siri,
    appBrowserUrl,
    appPhotoLibrary,
    appPhotoCamera,
    googleMapsImport,
    mcpImport,
    promptGenerate,
};

QString rawValue(RemmetSourceType value);
template <> std::optional<RemmetSourceType> fromRawValue<RemmetSourceType>(const QString& raw);

// Trimmed and lower-cased; three legacy spellings map to their current cases; else exact match.
std::optional<RemmetSourceType> normalizeRemmetSourceType(const std::optional<QString>& text);

} // namespace vesk
