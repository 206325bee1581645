/*
 * Independent value structs: none of them holds another, and RemmetSharedUser and
 * RemmetSharedOrigin merely share the free function personDisplayName. Each decode fills all
 * members of its struct, so defaults such as false or 0 matter just for values built by hand. The
 * member order is part of the contract with decode, which builds by position.
 * RemmetImageSearchResult is read and never written; the others work in both directions.
 */
#pragma once
// The small records nested in a legacy saved item: media, list memberships, sharing data and
// the private note, plus one hit of the item image search.

#include "VeskAPI/models/ListEnums.h"
#include "VeskAPI/models/ModelSupport.h"
#include "platform/foundation/Instant.h"
#include "platform/foundation/Json.h"

#include <QString>

#include <optional>
#include <tuple>

namespace vesk {

struct RemmetMediaItem {
    // Free text and not an enumeration, so a media kind unknown to this code still decodes and is
    // written back unchanged.
    QString type;
    std::optional<QString> mediaId;
    QString url; // plain text, not parsed
    std::optional<QString> thumbnailUrl;
    bool isSource = false;
    bool isPrimary = false;

    static RemmetMediaItem decode(const JsonObjectReader& r);
    void encode(JsonObjectWriter& w) const;
    auto fields() const { return std::tie(type, mediaId, url, thumbnailUrl, isSource, isPrimary); }
    VESK_MEMBERWISE_EQUALITY(RemmetMediaItem)
    VESK_MEMBERWISE_HASH(RemmetMediaItem)
};

struct RemmetListMembership {
    QString id;
    // The enumerations have defaults because an enum member without one would be indeterminate in
    // a default-initialized value. Their JSON texts are kept in ListEnums.cpp.
    VeskListType listType = VeskListType::standard;
    QString title;
    VeskListGenerationSource generatedBy = VeskListGenerationSource::user;
    VeskListRole role = VeskListRole::owner;
    bool isComplete = false;

    static RemmetListMembership decode(const JsonObjectReader& r);
    void encode(JsonObjectWriter& w) const;
    auto fields() const { return std::tie(id, listType, title, generatedBy, role, isComplete); }
    VESK_MEMBERWISE_EQUALITY(RemmetListMembership)
    VESK_MEMBERWISE_HASH(RemmetListMembership)
};

struct RemmetSharedUser {
    QString userID;
    std::optional<QString> firstName;
    std::optional<QString> lastName;

    // Trimmed first and last name joined by one blank; none when nothing is left.
    std::optional<QString> displayName() const;

    static RemmetSharedUser decode(const JsonObjectReader& r);
    void encode(JsonObjectWriter& w) const;
    auto fields() const { return std::tie(userID, firstName, lastName); }
    VESK_MEMBERWISE_EQUALITY(RemmetSharedUser)
    VESK_MEMBERWISE_HASH(RemmetSharedUser)
};

// Both source ids are required but the owner's names and the link id are optional, so a record
// that lacks a name can still be read and shown by other means.
struct RemmetSharedOrigin {
    QString sourceVeskID;
    QString sourceOwnerUserID;
    std::optional<QString> sourceOwnerFirstName;
    std::optional<QString> sourceOwnerLastName;
    std::optional<QString> shareLinkID;
    // Held as an Instant, unlike VeskNoteItem::updatedAt, which stays a raw number. Reading and
    // writing it therefore take a converter.
    Instant savedFromShareAt;

    // Same rule as RemmetSharedUser::displayName: with just the last name "Lee" the result is
    // "Lee", and with two blank names it is none.
    std::optional<QString> ownerDisplayName() const;

    static RemmetSharedOrigin decode(const JsonObjectReader& r);
    void encode(JsonObjectWriter& w) const;
    auto fields() const {
        return std::tie(sourceVeskID, sourceOwnerUserID, sourceOwnerFirstName, sourceOwnerLastName,
                        shareLinkID, savedFromShareAt);
    }
    VESK_MEMBERWISE_EQUALITY(RemmetSharedOrigin)
    VESK_MEMBERWISE_HASH(RemmetSharedOrigin)
};

struct RemmetShareStats {
    qint64 saveCount = 0;

    static RemmetShareStats decode(const JsonObjectReader& r);
    void encode(JsonObjectWriter& w) const;
    // A tuple of one element, so that the same macros work here as on the larger records.
    auto fields() const { return std::tie(saveCount); }
    VESK_MEMBERWISE_EQUALITY(RemmetShareStats)
    VESK_MEMBERWISE_HASH(RemmetShareStats)
};

struct VeskNoteItem {
    QString body;
    double updatedAt = 0; // epoch milliseconds, as sent

    // Always milliseconds: no seconds-or-milliseconds guess here.
    Instant updatedAtDate() const;

    static VeskNoteItem decode(const JsonObjectReader& r);
    void encode(JsonObjectWriter& w) const;
    auto fields() const { return std::tie(body, updatedAt); }
    VESK_MEMBERWISE_EQUALITY(VeskNoteItem)
    VESK_MEMBERWISE_HASH(VeskNoteItem)
};

struct RemmetImageSearchResult {
    QString url;
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> source;

    // Two hits with the same url have the same id, whatever their titles. The reference is valid
    // as long as the hit is.
    const QString& id() const { return url; }

    static RemmetImageSearchResult decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(url, title, description, source); }
    VESK_MEMBERWISE_EQUALITY(RemmetImageSearchResult)
    VESK_MEMBERWISE_HASH(RemmetImageSearchResult)
};

// Display name over a first and last name (shared by the user and origin records).
std::optional<QString> personDisplayName(const std::optional<QString>& first,
                                         const std::optional<QString>& last);

} // namespace vesk
