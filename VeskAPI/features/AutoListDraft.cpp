#include "VeskAPI/features/AutoListDraft.h"

#include "VeskAPI/models/ModelJson.h"
#include "VeskAPI/models/RawValue.h"

#include <array>

namespace vesk {

namespace {
constexpr std::array<QStringView, 3> kStatuses{u"pending", u"accepted", u"dismissed"};
} // namespace

QString rawValue(AutoListDraftStatus value) {
    return models::rawFromTable(kStatuses, value);
}
template <> std::optional<AutoListDraftStatus> fromRawValue<AutoListDraftStatus>(const QString& raw) {
    return models::enumFromTable<AutoListDraftStatus>(kStatuses, raw);
}

AutoListDraftRemmet AutoListDraftRemmet::decode(const JsonObjectReader& r) {
    AutoListDraftRemmet v;
    v.id = r.required<QString>("id");
    v.title = r.required<QString>("title");
    v.contentKind = r.required<QString>("contentKind");
    v.primaryImageURL = r.optional<QString>("primary_image_url");
    return v;
}

} // namespace vesk
