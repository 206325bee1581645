/*
 * Holds the two records of link sharing as plain values: the link itself and the outcome of
 * joining. Each is filled by its own decode, and the member defaults apply only to objects built
 * without it.
 */
#pragma once
// A list's join link and what joining by link answers.

#include "VeskAPI/models/ListEnums.h"
#include "VeskAPI/models/ModelSupport.h"
#include "platform/foundation/Instant.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Url.h"

#include <QString>

#include <optional>
#include <tuple>

namespace vesk {

struct VeskListShareLink {
    QString token;
    std::optional<QString> linkId;
    Url url = models::aboutBlankUrl(); // rewritten for this build's universal-link prefix
    // Empty when the response gives no expiry; otherwise converted from epoch milliseconds.
    std::optional<Instant> expiresAt;
    VeskListShareAccessLevel accessLevel = VeskListShareAccessLevel::edit;
    bool allowsFullWebAccess = false;

    static VeskListShareLink decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(token, linkId, url, expiresAt, accessLevel, allowsFullWebAccess); }
    VESK_MEMBERWISE_EQUALITY(VeskListShareLink)
};

struct VeskListJoinResult {
    QString listId;
    // Starts as contributor, while the list records start as owner; decode replaces it with the
    // role received.
    VeskListRole role = VeskListRole::contributor;
    bool alreadyJoined = false;

    static VeskListJoinResult decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(listId, role, alreadyJoined); }
    VESK_MEMBERWISE_EQUALITY(VeskListJoinResult)
};

} // namespace vesk
