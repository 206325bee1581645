/*
 * Turns the JSON replies of the item calls into plain structs, and some of those into the types
 * that callers receive. Decoding comes first and keeps times as raw numbers and the share state as
 * text; a second step, fromWire or fromResponse, gives the numbers their unit. That unit differs:
 * tombstones count milliseconds, the detach reply seconds. Fields read as required must be
 * present, while optional ones become nullopt. One function works in the other direction and
 * writes event dates into a call's arguments. Nothing here holds state between calls.
 */
#include "VeskAPI/catalogue/ItemResponses.h"

#include "platform/foundation/Json.h"

namespace vesk {

IndexDeltaResponse::Tombstone IndexDeltaResponse::Tombstone::decode(const JsonObjectReader& r) {
    Tombstone tombstone;
    tombstone.id = r.required<QString>("id");
    tombstone.deletedAt = r.required<double>("deletedAt");
    // A missing update time stays missing at this stage; the RemmetIndexTombstone constructor
    // later fills it with the deletion time.
    tombstone.updatedAt = r.optional<double>("updatedAt");
    return tombstone;
}

// Changed items and tombstones arrive in two separate lists, each with its own element decoder.
// The cursor is optional, but isDone is required, so the end of paging is not inferred from a
// missing cursor.
IndexDeltaResponse IndexDeltaResponse::decode(const JsonObjectReader& r) {
    IndexDeltaResponse response;
    response.items = r.list("items", &RemmetItem::decode);
    response.deleted = r.list("deleted", &Tombstone::decode);
    response.isDone = r.required<bool>("isDone");
    response.continueCursor = r.optional<QString>("continueCursor");
    return response;
}

// Both times are milliseconds. With deletedAt 5000 and no updatedAt, the deletion is 5 seconds
// after 1970, and nullopt makes the constructor use the same 5 seconds as the update time.
RemmetIndexTombstone RemmetIndexTombstone::fromWire(const IndexDeltaResponse::Tombstone& wire) {
    std::optional<Instant> updatedAt;
    if (wire.updatedAt) {
        updatedAt = Instant::fromMilliseconds(*wire.updatedAt);
    }
    return RemmetIndexTombstone(wire.id, Instant::fromMilliseconds(wire.deletedAt), updatedAt);
}

// Items, cursor and isDone are copied as they are; only the tombstones need converting, one by one
// and in order. The source is const, so nothing is moved out of it.
RemmetIndexDeltaPage RemmetIndexDeltaPage::fromResponse(const IndexDeltaResponse& response) {
    RemmetIndexDeltaPage page;
    page.items = response.items;
    for (const auto& tombstone : response.deleted) {
        page.deleted.append(RemmetIndexTombstone::fromWire(tombstone));
    }
    page.cursor = response.continueCursor;
    page.isDone = response.isDone;
    return page;
}

// A missing "ok" becomes nullopt, so it stays distinguishable from an explicit false.
OkResponse OkResponse::decode(const JsonObjectReader& r) {
    return {r.optional<bool>("ok")};
}

RemmetFlagResponse RemmetFlagResponse::decode(const JsonObjectReader& r) {
    return {r.required<QString>("id")};
}

AppFeedbackResponse AppFeedbackResponse::decode(const JsonObjectReader& r) {
    return {r.required<QString>("id")};
}

VeskNoteResponse VeskNoteResponse::decode(const JsonObjectReader& r) {
    return {r.optional("note", &VeskNoteItem::decode)};
}

// The three lists do not overlap by any check made here; ids are stored exactly as the reply
// groups them.
BulkDeleteRemmetsResponse BulkDeleteRemmetsResponse::decode(const JsonObjectReader& r) {
    BulkDeleteRemmetsResponse response;
    response.deletedIDs = r.list<QString>("deleted_ids");
    response.alreadyDeletedIDs = r.list<QString>("already_deleted_ids");
    response.notFoundOrForbiddenIDs = r.list<QString>("not_found_or_forbidden_ids");
    return response;
}

// The URL is required even when a token is present, although shareLinkOf tries the token first.
// This guarantees that the fallback has a text to parse.
ShareLinkResponse ShareLinkResponse::decode(const JsonObjectReader& r) {
    ShareLinkResponse response;
    response.token = r.optional<QString>("token");
    response.url = r.required<QString>("url");
    return response;
}

// The share state is kept as text so that an unexpected spelling does not fail the decode;
// patchResult interprets it later.
PatchRemmetMutationResponse PatchRemmetMutationResponse::decode(const JsonObjectReader& r) {
    PatchRemmetMutationResponse response;
    response.ok = r.required<bool>("ok");
    response.item = r.required("item", &RemmetItem::decode);
    response.shareState = r.required<QString>("shareState");
    response.shareUrl = r.optional<QString>("shareUrl");
    return response;
}

UnlinkVeskEntityMutationResponse UnlinkVeskEntityMutationResponse::decode(const JsonObjectReader& r) {
    UnlinkVeskEntityMutationResponse response;
    response.id = r.required<QString>("id");
    response.updatedAt = r.required<double>("updatedAt");
    return response;
}

UnlinkVeskEntityResult
UnlinkVeskEntityResult::fromResponse(const UnlinkVeskEntityMutationResponse& response) {
    // The number is already in seconds: 1700000000 falls in November 2023. Read as milliseconds it
    // would be about 20 days after the start of 1970.
    return {response.id, Instant::fromSecondsSince1970(response.updatedAt)};
}

AppsFlyerIdentitySyncResponse AppsFlyerIdentitySyncResponse::decode(const JsonObjectReader& r) {
    AppsFlyerIdentitySyncResponse response;
    response.ok = r.required<bool>("ok");
    response.updated = r.required<bool>("updated");
    response.retriedPendingDeliveries = r.required<qint64>("retriedPendingDeliveries");
    return response;
}

CreateEventReminderResponse CreateEventReminderResponse::decode(const JsonObjectReader& r) {
    return {r.required<QString>("reminderId")};
}

RemmetEventEditResponse RemmetEventEditResponse::decode(const JsonObjectReader& r) {
    RemmetEventEditResponse response;
    response.ok = r.required<bool>("ok");
    response.item = r.required("item", &RemmetItem::decode);
    return response;
}

// insert_or_assign overwrites a key that the map already holds, where emplace would keep the old
// value. An absent optional field does nothing, so a value already in the map under that key
// stays.
void appendEventDateArguments(const RemmetEventDateInput& event, ConvexArguments& arguments) {
    arguments.insert_or_assign(QStringLiteral("dateStartIso"), QJsonValue(event.dateStartIso));
    if (event.dateEndIso) {
        arguments.insert_or_assign(QStringLiteral("dateEndIso"), QJsonValue(*event.dateEndIso));
    }
    // Tests presence, not the value, so an explicit false is sent as false.
    if (event.dateAllDay) {
        arguments.insert_or_assign(QStringLiteral("dateAllDay"), QJsonValue(*event.dateAllDay));
    }
    if (event.dateTimezone) {
        arguments.insert_or_assign(QStringLiteral("dateTimezone"), QJsonValue(*event.dateTimezone));
    }
    if (event.dateLabel) {
        arguments.insert_or_assign(QStringLiteral("dateLabel"), QJsonValue(*event.dateLabel));
    }
    if (event.dateTitle) {
        arguments.insert_or_assign(QStringLiteral("dateTitle"), QJsonValue(*event.dateTitle));
    }
}

StartVeskChatThreadResponse StartVeskChatThreadResponse::decode(const JsonObjectReader& r) {
    return {r.required<QString>("threadId")};
}

LatestVeskChatThreadResponse LatestVeskChatThreadResponse::decode(const JsonObjectReader& r) {
    return {r.optional<QString>("threadId")};
}

SendVeskChatMessageResponse SendVeskChatMessageResponse::decode(const JsonObjectReader& r) {
    SendVeskChatMessageResponse response;
    response.threadId = r.required<QString>("threadId");
    response.promptMessageId = r.required<QString>("promptMessageId");
    return response;
}

// ListResponse is generic and has to be told how to read one element. This wrapper supplies the
// message decoder and so gives callers an ordinary one-argument decode function.
VeskChatMessagesResponse decodeVeskChatMessagesResponse(const JsonObjectReader& r) {
    return VeskChatMessagesResponse::decode(r, &VeskChatMessage::decode);
}

// A result may lack a title, but not its item id or score. One entry without either of those fails
// the decode.
HybridSearchResponseResult HybridSearchResponseResult::decode(const JsonObjectReader& r) {
    HybridSearchResponseResult result;
    result.remmetId = r.required<QString>("remmetId");
    result.title = r.optional<QString>("title");
    result.score = r.required<double>("score");
    return result;
}

HybridSearchResponse HybridSearchResponse::decode(const JsonObjectReader& r) {
    HybridSearchResponse response;
    response.query = r.required<QString>("query");
    response.results = r.list("results", &HybridSearchResponseResult::decode);
    return response;
}

RemmetImageSearchResponse RemmetImageSearchResponse::decode(const JsonObjectReader& r) {
    RemmetImageSearchResponse response;
    response.query = r.required<QString>("query");
    response.results = r.list("results", &RemmetImageSearchResult::decode);
    return response;
}

RemmetSearchHit RemmetSearchHit::fromHybridResult(const HybridSearchResponseResult& result) {
    // Filled by position: entryId, remmetId, title, score, snippet. A result for item "a" with
    // score 0.8 becomes {"a", "a", title, 0.8, ""}; the id appears twice because a hybrid result
    // has no entry id of its own.
    return {result.remmetId, result.remmetId, result.title, result.score, QString()};
}

// In this form remmetId may be missing, whereas fromHybridResult always sets it. Code that handles
// hits from both sources must not assume that it is there.
RemmetSearchHit RemmetSearchHit::decode(const JsonObjectReader& r) {
    RemmetSearchHit hit;
    hit.entryId = r.required<QString>("entryId");
    hit.remmetId = r.optional<QString>("remmetId");
    hit.title = r.optional<QString>("title");
    hit.score = r.required<double>("score");
    hit.snippet = r.required<QString>("snippet");
    return hit;
}

} // namespace vesk
