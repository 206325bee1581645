#pragma once
// The help video and seed kind of the built-in help items.

#include "VeskAPI/models/ModelSupport.h"
#include "VeskAPI/models/RawValue.h"
#include "platform/foundation/Json.h"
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

struct HelpDemoVideo {
    QString title;
    Url videoUrl = models::aboutBlankUrl();
    std::optional<Url> posterUrl;
    std::optional<Url> captionsUrl;
    double durationSeconds = 0;

    static HelpDemoVideo decode(const JsonObjectReader& r);
    void encode(JsonObjectWriter& w) const;
    auto fields() const { return std::tie(title, videoUrl, posterUrl, captionsUrl, durationSeconds); }
    VESK_MEMBERWISE_EQUALITY(HelpDemoVideo)
    VESK_MEMBERWISE_HASH(HelpDemoVideo)
};

} // namespace vesk
