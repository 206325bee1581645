#pragma once
// Turns a custom-scheme link or a product web link into the destination it names. Pure and
// total: any link that fits no rule (foreign, malformed, hostile) gives nothing.

#include "VeskConstants/DeepLinkTarget.h"

#include "platform/foundation/Url.h"

#include <QString>

#include <optional>

namespace vesk {

class RemmetDeepLink {
public:
    RemmetDeepLink() = delete;

    // What the parser reads of the build; current() takes it from VeskConstants.
    struct Grammar {
        QString scheme;     // compared exactly, with case
        QString site;       // the lower-case product host
        QString pathPrefix; // the web-link prefix, empty for none

        static Grammar current();
    };

    static std::optional<DeepLinkTarget> target(const Url& url);
    static std::optional<DeepLinkTarget> target(const Url& url, const Grammar& grammar);
    // The id of a saved-item target, whichever rule produced it.
    static std::optional<QString> screenshotId(const Url& url);
};

} // namespace vesk
