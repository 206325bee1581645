/*
 * Maps the help topics to wire texts and localized titles, and reads, writes and labels a demo
 * video. Decoding and encoding use the same five keys, so a change to one needs the same change in
 * the other. The duration stays a plain number of seconds until durationLabel() formats it.
 */
#include "VeskAPI/models/HelpDemoVideo.h"

#include "VeskAPI/resources/VeskAPILocalization.h"

#include <cmath>

namespace vesk {
namespace {
// Both conversions below share this table, which keeps reading and writing in agreement.
constexpr std::array<QStringView, 4> seedKinds{u"help_share_sheet_setup", u"help_share_from_instagram",
                                               u"help_share_from_facebook", u"help_share_from_tiktok"};
} // namespace

QString rawValue(VeskSeedKind value) {
    return rawFromTable(seedKinds, value);
}

template <> std::optional<VeskSeedKind> fromRawValue<VeskSeedKind>(const QString& raw) {
    return enumFromTable<VeskSeedKind>(seedKinds, raw);
}

QString helpVideoTitle(VeskSeedKind kind) {
    // With no default case, compilers can warn when a new topic has no title. The empty text after
    // the switch covers values outside the enumerators.
    switch (kind) {
    case VeskSeedKind::helpShareSheetSetup:
        return VeskAPILocalization::text(QT_TRANSLATE_NOOP("VeskAPI", "Set up Share to Vesk on iPhone"));
    case VeskSeedKind::helpShareFromInstagram:
        return VeskAPILocalization::text(
            QT_TRANSLATE_NOOP("VeskAPI", "Share an Instagram Reel or post to Vesk"));
    case VeskSeedKind::helpShareFromFacebook:
        return VeskAPILocalization::text(
            QT_TRANSLATE_NOOP("VeskAPI", "Share a Facebook Reel or post to Vesk"));
    case VeskSeedKind::helpShareFromTikTok:
        return VeskAPILocalization::text(QT_TRANSLATE_NOOP("VeskAPI", "Share a TikTok video to Vesk"));
    }
    return {};
}

std::optional<VeskSeedKind> normalizeSeedKind(const std::optional<QString>& text) {
    // Absent text gives no kind. Present text is looked up as it is, without trimming or changing
    // case here.
    if (!text)
        return std::nullopt;
    return fromRawValue<VeskSeedKind>(*text);
}

} // namespace vesk

#include "VeskAPI/models/ModelJson.h"

namespace vesk {

HelpDemoVideo HelpDemoVideo::decode(const JsonObjectReader& r) {
    // Filled by position. Poster and captions use the same optional reader, so swapping them would
    // compile unnoticed.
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

namespace vesk {

std::optional<QString> HelpDemoVideo::durationLabel() const {
    // Tested before rounding, so 0.9 gives no label although it would round to 1.
    const double d = durationSeconds;
    // "Not at least 1" also catches NaN.
    if (!(d >= 1.0))
        return std::nullopt;
    const double rounded = std::round(d); // halves away from zero
    // 2^63 is the first value a signed 64-bit integer cannot hold; infinity is above it too.
    if (!(rounded < 9223372036854775808.0))
        return std::nullopt;
    const auto s = static_cast<qint64>(rounded);
    // Minutes are not split into hours and seconds are padded to two digits: 59.5 rounds to 60 and
    // gives "1:00", 125.4 gives "2:05", 3725 gives "62:05".
    return QString::number(s / 60) + u':' + QStringLiteral("%1").arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace vesk
