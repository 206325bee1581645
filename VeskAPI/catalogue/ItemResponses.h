#pragma once
// Replies of the item functions: the index delta with its tombstones, the mutation
// acknowledgements, event and reminder results, chat threads and search.
//
// Times: the index delta's tombstones are milliseconds since 1970; the entity-detach
// "updatedAt" is plain seconds, unscaled.

#include "VeskAPI/catalogue/CatalogueSupport.h"
#include "VeskAPI/features/VeskChatMessage.h"
#include "VeskAPI/models/ItemRecords.h"
#include "VeskAPI/models/ModelSupport.h"
#include "VeskAPI/models/RemmetItem.h"
#include "platform/convex/ConvexArguments.h"
#include "platform/foundation/Instant.h"
#include "platform/foundation/Url.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>

namespace vesk {

class JsonObjectReader;

// ---- Index delta (camelCase keys)

struct IndexDeltaResponse {
    struct Tombstone {
        QString id;
        double deletedAt = 0;            // milliseconds
        std::optional<double> updatedAt; // milliseconds
        static Tombstone decode(const JsonObjectReader& r);
    };

    QList<RemmetItem> items;
    QList<Tombstone> deleted;
    bool isDone = false;
    std::optional<QString> continueCursor;

    static IndexDeltaResponse decode(const JsonObjectReader& r);
};

// One item deleted since the asked time. A missing update time is the deletion time.
struct RemmetIndexTombstone {
    RemmetIndexTombstone(QString id, Instant deletedAt, std::optional<Instant> updatedAt = std::nullopt)
        : id(std::move(id)), deletedAt(deletedAt), updatedAt(updatedAt.value_or(deletedAt)) {}
    // Both wire times divided by 1000.
    static RemmetIndexTombstone fromWire(const IndexDeltaResponse::Tombstone& wire);

    QString id;
    Instant deletedAt;
    Instant updatedAt;

    auto fields() const { return std::tie(id, deletedAt, updatedAt); }
    VESK_MEMBERWISE_EQUALITY(RemmetIndexTombstone)
};

struct RemmetIndexDeltaPage {
    QList<RemmetItem> items;
    QList<RemmetIndexTombstone> deleted;
    std::optional<QString> cursor;
    bool isDone = false;

    static RemmetIndexDeltaPage fromResponse(const IndexDeltaResponse& response);
};

// ---- Acknowledgements

// {"ok": boolean}; "ok" may be missing. The methods that decode it discard the flag.
struct OkResponse {
    std::optional<bool> ok;
    static OkResponse decode(const JsonObjectReader& r);
};

struct RemmetFlagResponse {
    QString id;
    static RemmetFlagResponse decode(const JsonObjectReader& r);
};
struct AppFeedbackResponse {
    QString id;
    static AppFeedbackResponse decode(const JsonObjectReader& r);
};

// Absent or null "note": the note is gone.
struct VeskNoteResponse {
    std::optional<VeskNoteItem> note;
    static VeskNoteResponse decode(const JsonObjectReader& r);
};

// snake_case keys, all three required.
struct BulkDeleteRemmetsResponse {
    QStringList deletedIDs;
    QStringList alreadyDeletedIDs;
    QStringList notFoundOrForbiddenIDs;
    static BulkDeleteRemmetsResponse decode(const JsonObjectReader& r);
};

struct BulkDeleteRemmetsResult {
    QStringList deletedIDs;
    QStringList alreadyDeletedIDs;
    QStringList notFoundOrForbiddenIDs;

    // The ids that are gone now: deleted, then already deleted.
    QStringList removedIDs() const { return deletedIDs + alreadyDeletedIDs; }
    friend bool operator==(const BulkDeleteRemmetsResult&, const BulkDeleteRemmetsResult&) = default;
};

struct ShareLinkResponse {
    std::optional<QString> token;
    QString url;
    static ShareLinkResponse decode(const JsonObjectReader& r);
};

struct PatchRemmetMutationResponse {
    bool ok = false;
    RemmetItem item;
    QString shareState;
    std::optional<QString> shareUrl;
    static PatchRemmetMutationResponse decode(const JsonObjectReader& r);
};

// A media entry of a patch.
struct RemmetPatchMediaInput {
    QString type;
    std::optional<QString> url;
    std::optional<QString> mediaId;
    std::optional<QString> storageId;
    bool isSource = false;
    bool isPrimary = false;

    auto fields() const { return std::tie(type, url, mediaId, storageId, isSource, isPrimary); }
    VESK_MEMBERWISE_EQUALITY(RemmetPatchMediaInput)
    VESK_MEMBERWISE_HASH(RemmetPatchMediaInput)
};

struct UnlinkVeskEntityMutationResponse {
    QString id;
    double updatedAt = 0; // seconds since 1970
    static UnlinkVeskEntityMutationResponse decode(const JsonObjectReader& r);
};

struct UnlinkVeskEntityResult {
    QString id;
    Instant updatedAt;

    // The number taken as seconds since 1970, unscaled.
    static UnlinkVeskEntityResult fromResponse(const UnlinkVeskEntityMutationResponse& response);
    auto fields() const { return std::tie(id, updatedAt); }
    VESK_MEMBERWISE_EQUALITY(UnlinkVeskEntityResult)
};

struct AppsFlyerIdentitySyncResponse {
    bool ok = false;
    bool updated = false;
    // A whole number; a fraction fails.
    qint64 retriedPendingDeliveries = 0;
    static AppsFlyerIdentitySyncResponse decode(const JsonObjectReader& r);
    friend bool operator==(const AppsFlyerIdentitySyncResponse&,
                           const AppsFlyerIdentitySyncResponse&) = default;
};

// ---- Reminders and events

// The reply of both reminder-creating mutations.
struct CreateEventReminderResponse {
    QString reminderId;
    static CreateEventReminderResponse decode(const JsonObjectReader& r);
};

// The reply of the four item-event mutations; the methods return the item whatever "ok" says.
struct RemmetEventEditResponse {
    bool ok = false;
    RemmetItem item;
    static RemmetEventEditResponse decode(const JsonObjectReader& r);
};

// Adds the event's date keys at the top level of the map, beside the call's own keys:
// "dateStartIso" always, the optional ones only when present (never as null). The texts go
// as given, unchecked.
void appendEventDateArguments(const RemmetEventDateInput& event, ConvexArguments& arguments);

// ---- Chat (camelCase keys)

struct StartVeskChatThreadResponse {
    QString threadId;
    static StartVeskChatThreadResponse decode(const JsonObjectReader& r);
};
// The answer must be an object; an absent or null "threadId" means the item has no thread.
struct LatestVeskChatThreadResponse {
    std::optional<QString> threadId;
    static LatestVeskChatThreadResponse decode(const JsonObjectReader& r);
};
struct SendVeskChatMessageResponse {
    QString threadId;
    QString promptMessageId;
    static SendVeskChatMessageResponse decode(const JsonObjectReader& r);
};

// A thread's messages in the common page form.
using VeskChatMessagesResponse = ListResponse<VeskChatMessage>;
VeskChatMessagesResponse decodeVeskChatMessagesResponse(const JsonObjectReader& r);

// ---- Search (camelCase keys)

struct HybridSearchResponseResult {
    QString remmetId;
    std::optional<QString> title;
    double score = 0;
    static HybridSearchResponseResult decode(const JsonObjectReader& r);
};

struct HybridSearchResponse {
    QString query;
    QList<HybridSearchResponseResult> results;
    static HybridSearchResponse decode(const JsonObjectReader& r);
};

struct RemmetImageSearchResponse {
    QString query;
    QList<RemmetImageSearchResult> results;
    static RemmetImageSearchResponse decode(const JsonObjectReader& r);
};

struct RemmetSearchHit {
    QString entryId;
    std::optional<QString> remmetId;
    std::optional<QString> title;
    double score = 0;
    QString snippet;

    // entryId and remmetId both the result's item id, an empty snippet.
    static RemmetSearchHit fromHybridResult(const HybridSearchResponseResult& result);
    // Its own JSON form: "snippet" is required there.
    static RemmetSearchHit decode(const JsonObjectReader& r);

    auto fields() const { return std::tie(entryId, remmetId, title, score, snippet); }
    VESK_MEMBERWISE_EQUALITY(RemmetSearchHit)
};

} // namespace vesk
