/*
 * Decodes drafted lists in two sizes, a summary with preview items and a detail with the full
 * items and suggestions. Both read status and timestamps through the same helpers, so the two
 * forms interpret them alike. Each decoder fills a local record and returns it whole, so an
 * exception on the way leaves the caller no half-filled draft.
 */
#include "VeskAPI/features/AutoListDraft.h"

#include "VeskAPI/models/ModelJson.h"
#include "platform/foundation/RawValue.h"

#include <array>

namespace vesk {

namespace {
// Matched to the enumerators by position; keep both in the same order.
constexpr std::array<QStringView, 3> kStatuses{u"pending", u"accepted", u"dismissed"};

// The return type is deduced, so this has to be defined above the decoders that call it.
auto statusReader() {
    return models::strictEnum<AutoListDraftStatus>(QLatin1StringView("AutoListDraftStatus"));
}
} // namespace

QString rawValue(AutoListDraftStatus value) {
    return rawFromTable(kStatuses, value);
}
template <> std::optional<AutoListDraftStatus> fromRawValue<AutoListDraftStatus>(const QString& raw) {
    return enumFromTable<AutoListDraftStatus>(kStatuses, raw);
}

AutoListDraftRemmet AutoListDraftRemmet::decode(const JsonObjectReader& r) {
    AutoListDraftRemmet v;
    v.id = r.required<QString>("id");
    v.title = r.required<QString>("title");
    v.contentKind = r.required<QString>("contentKind");
    // A snake_case key next to the camelCase contentKind; both are wire names and have to stay as
    // they are.
    v.primaryImageURL = r.optional<QString>("primary_image_url");
    return v;
}

AutoListDraftSummary AutoListDraftSummary::decode(const JsonObjectReader& r) {
    AutoListDraftSummary v;
    v.id = r.required<QString>("id");
    v.title = r.required<QString>("title");
    v.description = r.optional<QString>("description");
    v.status = r.required("status", statusReader());
    v.confidenceScore = r.required<double>("confidenceScore");
    // Comes from the JSON and not from the size of previewRemmets: it can be 12 while the previews
    // are absent and the list empty.
    v.remmetCount = r.required<qint64>("remmetCount");
    v.previewRemmets = r.defaulted("previewRemmets", json::listOf(&VeskListPreviewRemmet::decode),
                                   QList<VeskListPreviewRemmet>{});
    v.pendingSuggestionCount = r.required<qint64>("pendingSuggestionCount");
    // The size of the number selects its unit: 1700000000 is below 1e11 and counts as seconds,
    // 1700000000000 is above it and counts as milliseconds, and both give the same instant.
    v.createdAt = r.required("createdAt", &models::readLegacyTimestamp);
    v.updatedAt = r.required("updatedAt", &models::readLegacyTimestamp);
    return v;
}

AutoListDraftDetail AutoListDraftDetail::decode(const JsonObjectReader& r) {
    AutoListDraftDetail v;
    v.id = r.required<QString>("id");
    v.title = r.required<QString>("title");
    v.description = r.optional<QString>("description");
    v.status = r.required("status", statusReader());
    v.confidenceScore = r.required<double>("confidenceScore");
    // Kept as one string and not parsed here; the summary does not carry it.
    v.signals = r.required<QString>("signals");
    v.remmets =
        r.defaulted("remmets", json::listOf(&AutoListDraftRemmet::decode), QList<AutoListDraftRemmet>{});
    v.pendingSuggestions = r.defaulted("pendingSuggestions", json::listOf(&VeskSuggestedAddition::decode),
                                       QList<VeskSuggestedAddition>{});
    v.createdAt = r.required("createdAt", &models::readLegacyTimestamp);
    v.updatedAt = r.required("updatedAt", &models::readLegacyTimestamp);
    return v;
}

} // namespace vesk
