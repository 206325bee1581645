/*
 * Converts capture sources between enumerators and their wire texts through one shared table, with
 * a tolerant entry point that folds the text before the lookup.
 */
#include "VeskAPI/models/RemmetSourceType.h"

#include "platform/foundation/Text.h"

namespace vesk {
namespace {
// The texts stand in the order of the enumerators, so a new source goes at the same position in
// both.
constexpr std::array<QStringView, 11> sourceTypes{
    u"share_sheet_url", u"share_sheet_image", u"screenshot_upload", u"shortcut",           u"siri",
    u"app_browser_url", u"app_photo_library", u"app_photo_camera",  u"google_maps_import", u"mcp_import",
    u"prompt_generate",
};
} // namespace

QString rawValue(RemmetSourceType value) {
    return rawFromTable(sourceTypes, value);
}

template <> std::optional<RemmetSourceType> fromRawValue<RemmetSourceType>(const QString& raw) {
    return enumFromTable<RemmetSourceType>(sourceTypes, raw);
}

std::optional<RemmetSourceType> normalizeRemmetSourceType(const std::optional<QString>& text) {
    // Blank text also ends without a value, since the table has no empty entry.
    if (!text)
        return std::nullopt;
    const QString folded = text::lowercased(text::trimmed(*text));
    // Spellings older clients sent.
    if (folded == u"share_url")
        return RemmetSourceType::shareSheetUrl;
    if (folded == u"share_image")
        return RemmetSourceType::shareSheetImage;
    // The misspelling is the point: the correct spelling is already in the table.
    if (folded == u"app_photo_libary")
        return RemmetSourceType::appPhotoLibrary;
    return fromRawValue<RemmetSourceType>(folded);
}

} // namespace vesk
