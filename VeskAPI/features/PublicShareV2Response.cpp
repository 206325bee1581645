/*
 * Decodes a public-share answer and turns its link text into a URL on request.
 */
#include "VeskAPI/features/PublicShareV2Response.h"

#include "VeskConstants/VeskConstants.h"
#include "platform/foundation/Json.h"

namespace vesk {

std::optional<Url> PublicShareV2Response::shareUrl() const {
    if (!shareUrlString)
        return std::nullopt;
    const auto url = Url::parse(*shareUrlString);
    if (!url)
        return std::nullopt;
    return VeskConstants::universalLinkURLForCurrentBuild(*url);
}

PublicShareV2Response PublicShareV2Response::decode(const JsonObjectReader& r) {
    // Filled by position, so the reads must follow the member order; the two optional strings
    // could be swapped without a compile error.
    return PublicShareV2Response{r.required("item", &RemmetDetailsV2::decode),
                                 r.optional<QString>("shareUrl"), r.optional<QString>("savedId")};
}

} // namespace vesk
