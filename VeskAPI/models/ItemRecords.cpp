/*
 * Maps small saved-item records between JSON and structs, and derives names and times from them.
 * Enumerations and the share timestamp pass through shared helpers of the models namespace, while
 * the other members are read as plain texts, numbers and flags. Both name methods end in
 * personDisplayName, so a user and the owner of a shared item are named by one rule. Key spelling
 * differs by record: media and note records use camel case, membership and sharing records use
 * underscores, and encode must repeat what decode reads.
 */
#include "VeskAPI/models/ItemRecords.h"

#include "platform/foundation/Text.h"

#include <QStringList>

namespace vesk {

// Trimming comes before the empty test, so a name made of blanks counts as missing: "Ann" with " "
// gives "Ann", without a trailing blank. If both parts are missing the result is none and not an
// empty text, so a caller can tell that it needs a fallback.
std::optional<QString> personDisplayName(const std::optional<QString>& first,
                                         const std::optional<QString>& last) {
    QStringList parts;
    // The braces make a temporary list of copies that lives for the whole loop. Its order is the
    // order of the names in the result.
    for (const auto& name : {first, last}) {
        if (!name)
            continue;
        QString trimmed = text::trimmed(*name);
        if (!trimmed.isEmpty())
            parts.append(trimmed);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(u' ');
}

std::optional<QString> RemmetSharedUser::displayName() const {
    return personDisplayName(firstName, lastName);
}

std::optional<QString> RemmetSharedOrigin::ownerDisplayName() const {
    return personDisplayName(sourceOwnerFirstName, sourceOwnerLastName);
}

Instant VeskNoteItem::updatedAtDate() const {
    // Converted on each call, while updatedAt itself stays the sent number for encode. A note left
    // at its default of 0 gives the epoch.
    return Instant::fromMilliseconds(updatedAt);
}

} // namespace vesk

#include "VeskAPI/models/ModelJson.h"

namespace vesk {

RemmetMediaItem RemmetMediaItem::decode(const JsonObjectReader& r) {
    // isSource and isPrimary are neighbours of the same type, so exchanging their reads would
    // compile and mix up the flags.
    return RemmetMediaItem{r.required<QString>("type"),  r.optional<QString>("mediaId"),
                           r.required<QString>("url"),   r.optional<QString>("thumbnailUrl"),
                           r.required<bool>("isSource"), r.required<bool>("isPrimary")};
}

void RemmetMediaItem::encode(JsonObjectWriter& w) const {
    w.field("type", type)
        .field("mediaId", mediaId)
        .field("url", url)
        .field("thumbnailUrl", thumbnailUrl)
        .field("isSource", isSource)
        .field("isPrimary", isPrimary);
}

RemmetListMembership RemmetListMembership::decode(const JsonObjectReader& r) {
    using namespace Qt::StringLiterals;
    // The three enumerations go through strictEnum, each with its type name as text. Renaming one
    // of them means changing the template argument and that text together.
    return RemmetListMembership{r.required<QString>("id"),
                                r.required("list_type", models::strictEnum<VeskListType>("VeskListType"_L1)),
                                r.required<QString>("title"),
                                r.required("generated_by", models::strictEnum<VeskListGenerationSource>(
                                                               "VeskListGenerationSource"_L1)),
                                r.required("role", models::strictEnum<VeskListRole>("VeskListRole"_L1)),
                                r.required<bool>("is_complete")};
}

void RemmetListMembership::encode(JsonObjectWriter& w) const {
    w.field("id", id)
        .field("list_type", listType)
        .field("title", title)
        .field("generated_by", generatedBy)
        .field("role", role)
        .field("is_complete", isComplete);
}

RemmetSharedUser RemmetSharedUser::decode(const JsonObjectReader& r) {
    return RemmetSharedUser{r.required<QString>("user_id"), r.optional<QString>("first_name"),
                            r.optional<QString>("last_name")};
}

void RemmetSharedUser::encode(JsonObjectWriter& w) const {
    w.field("user_id", userID).field("first_name", firstName).field("last_name", lastName);
}

RemmetSharedOrigin RemmetSharedOrigin::decode(const JsonObjectReader& r) {
    // saved_from_share_at needs a reader of its own because the member is an Instant and not the
    // sent value. encodedInstant is its counterpart in encode, so a change of format concerns
    // both.
    return RemmetSharedOrigin{r.required<QString>("source_vesk_id"),
                              r.required<QString>("source_owner_user_id"),
                              r.optional<QString>("source_owner_first_name"),
                              r.optional<QString>("source_owner_last_name"),
                              r.optional<QString>("share_link_id"),
                              r.required("saved_from_share_at", &models::readLegacyTimestamp)};
}

void RemmetSharedOrigin::encode(JsonObjectWriter& w) const {
    w.field("source_vesk_id", sourceVeskID)
        .field("source_owner_user_id", sourceOwnerUserID)
        .field("source_owner_first_name", sourceOwnerFirstName)
        .field("source_owner_last_name", sourceOwnerLastName)
        .field("share_link_id", shareLinkID)
        .field("saved_from_share_at", savedFromShareAt, &models::encodedInstant);
}

RemmetShareStats RemmetShareStats::decode(const JsonObjectReader& r) {
    // Asks for the member's own type: a double would be a narrowing conversion inside the braces
    // and would not compile.
    return RemmetShareStats{r.required<qint64>("save_count")};
}

void RemmetShareStats::encode(JsonObjectWriter& w) const {
    w.field("save_count", saveCount);
}

VeskNoteItem VeskNoteItem::decode(const JsonObjectReader& r) {
    return VeskNoteItem{r.required<QString>("body"), r.required<double>("updatedAt")};
}

void VeskNoteItem::encode(JsonObjectWriter& w) const {
    w.field("body", body).field("updatedAt", updatedAt);
}

RemmetImageSearchResult RemmetImageSearchResult::decode(const JsonObjectReader& r) {
    // The url is the one required text, as id() relies on it. A hit has no encode, so it cannot be
    // written back the way the other records can.
    return RemmetImageSearchResult{r.required<QString>("url"), r.optional<QString>("title"),
                                   r.optional<QString>("description"), r.optional<QString>("source")};
}

} // namespace vesk
