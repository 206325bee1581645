#pragma once
// What the public-share route returns for a share token.

#include "VeskAPI/models/RemmetDetailsV2.h"
#include "platform/foundation/Url.h"

#include <QString>

#include <optional>

namespace vesk {

struct PublicShareV2Response {
    RemmetDetailsV2 item;
    std::optional<QString> shareUrlString;
    std::optional<QString> savedId;

    // The share link in this build's universal-link form, worked out on every read; none
    // when absent or not a URL.
    std::optional<Url> shareUrl() const;
    static PublicShareV2Response decode(const JsonObjectReader& reader);
};

} // namespace vesk
