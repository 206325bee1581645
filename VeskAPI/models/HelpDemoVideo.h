#pragma once
// The help video and seed kind of the built-in help items.

#include "VeskAPI/models/ModelSupport.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RawValue.h"
#include "platform/foundation/Url.h"

#include <QString>

#include <optional>
#include <tuple>

namespace vesk {

enum class VeskSeedKind {
    helpShareSheetSetup,
    helpShareFromInstagram,
    helpShareFromFacebook,
    helpShareFromTikTok
};

QString rawValue(VeskSeedKind value);
template <> std::optional<VeskSeedKind> fromRawValue<VeskSeedKind>(const QString& raw);

// The topic's video title in the library's texts, looked up on every call.
QString helpVideoTitle(VeskSeedKind kind);
// The seed kind a detail record names: the text exactly as sent, else none.
std::optional<VeskSeedKind> normalizeSeedKind(const std::optional<QString>& text);

struct HelpDemoVideo {
    QString title;
    Url videoUrl = models::aboutBlankUrl();
    std::optional<Url> posterUrl;
    std::optional<Url> captionsUrl;
    double durationSeconds = 0;

    static HelpDemoVideo decode(const JsonObjectReader& r);
    void encode(JsonObjectWriter& w) const;
    // "m:ss" of the rounded duration; none below one second, for a duration that is not a
    // number and for one too large for a whole number of seconds.
    std::optional<QString> durationLabel() const;
    auto fields() const { return std::tie(title, videoUrl, posterUrl, captionsUrl, durationSeconds); }
    VESK_MEMBERWISE_EQUALITY(HelpDemoVideo)
    VESK_MEMBERWISE_HASH(HelpDemoVideo)
};

} // namespace vesk
