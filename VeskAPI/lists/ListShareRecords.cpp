/*
 * Decodes a list's share link and the answer to joining through one. The link's address takes an
 * extra step: it is parsed, then rewritten for the running build, and a failure in either half is
 * reported as corrupt data at that value.
 */
#include "VeskAPI/lists/ListShareRecords.h"

#include "VeskAPI/lists/ListJson.h"
#include "VeskAPI/models/ModelJson.h"
#include "VeskConstants/VeskConstants.h"

namespace vesk {

using namespace Qt::StringLiterals;

namespace {

// Parsed, then moved under this build's universal-link prefix when it is a product-site link.
Url readShareUrl(const JsonValueReader& v) {
    const auto parsed = Url::parse(v.toString());
    // dataCorrupted must not return: the code below dereferences the optional without another
    // check.
    if (!parsed) {
        v.dataCorrupted(QStringLiteral("Invalid list share URL."));
    }
    auto rewritten = VeskConstants::universalLinkURLForCurrentBuild(*parsed);
    if (!rewritten) {
        v.dataCorrupted(QStringLiteral("Could not apply the current build's universal-link namespace."));
    }
    // Moves the address out of the local optional instead of copying it.
    return *std::move(rewritten);
}

} // namespace

VeskListShareLink VeskListShareLink::decode(const JsonObjectReader& r) {
    // Without access_level the link grants edit, and without allows_full_web_access it gives no
    // full web access.
    return VeskListShareLink{
        r.required<QString>("token"),
        r.optional<QString>("link_id"),
        r.required("url", &readShareUrl),
        r.optional("expires_at", &lists::readEpochMilliseconds),
        r.defaulted("access_level",
                    models::strictEnum<VeskListShareAccessLevel>("VeskListShareAccessLevel"_L1),
                    VeskListShareAccessLevel::edit),
        r.defaulted<bool>("allows_full_web_access", false),
    };
}

VeskListJoinResult VeskListJoinResult::decode(const JsonObjectReader& r) {
    return VeskListJoinResult{r.required<QString>("list_id"),
                              r.required("role", models::strictEnum<VeskListRole>("VeskListRole"_L1)),
                              r.required<bool>("already_joined")};
}

} // namespace vesk
