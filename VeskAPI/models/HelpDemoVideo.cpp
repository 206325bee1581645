#include "VeskAPI/models/HelpDemoVideo.h"

namespace vesk {
namespace {
constexpr std::array<QStringView, 4> seedKinds{u"help_share_sheet_setup", u"help_share_from_instagram",
                                               u"help_share_from_facebook", u"help_share_from_tiktok"};
} // namespace

QString rawValue(VeskSeedKind value) {
    return models::rawFromTable(seedKinds, value);
}

template <> std::optional<VeskSeedKind> fromRawValue<VeskSeedKind>(const QString& raw) {
    return models::enumFromTable<VeskSeedKind>(seedKinds, raw);
}

} // namespace vesk

#include "VeskAPI/models/ModelJson.h"

namespace vesk {

HelpDemoVideo HelpDemoVideo::decode(const JsonObjectReader& r) {
    return HelpDemoVideo{r.required<QString>("title"), r.required("video_url", &models::readUrl),
                         r.optional("poster_url", &models::readUrl),
                         r.optional("captions_url", &models::readUrl),
                         r.required<double>("duration_seconds")};
}

void HelpDemoVideo::encode(JsonObjectWriter& w) const {
    w.field("title", title)
        .field("video_url", videoUrl, &models::encodedUrl)
        .field("poster_url", posterUrl, &models::encodedUrl)
        .field("captions_url", captionsUrl, &models::encodedUrl)
        .field("duration_seconds", durationSeconds);
}

} // namespace vesk
