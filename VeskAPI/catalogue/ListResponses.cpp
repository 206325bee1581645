/*
 * Turns the JSON replies of the list functions into typed records, and the membership edit action
 * into its text and back. Each decoder reads from a reader over the reply object and builds nested
 * records by passing their own decoders down. The client's request calls take these decoders as
 * function pointers, so their signatures must stay as they are. Replies to membership changes are
 * checked for an embedded error before their results are read.
 */
#include "VeskAPI/catalogue/ListResponses.h"

#include "VeskAPI/models/ModelJson.h"
#include "platform/foundation/Json.h"

#include <array>

namespace vesk {

namespace {
// Must keep the order of the enumerators, add then remove: both conversions below go through this
// one table, so swapping the entries would swap the actions in requests and replies alike.
constexpr std::array<QStringView, 2> editActions{u"ADD", u"REMOVE"};
}

QString rawValue(ListMembershipEditAction value) {
    return rawFromTable(editActions, value);
}

template <>
std::optional<ListMembershipEditAction> fromRawValue<ListMembershipEditAction>(const QString& raw) {
    return enumFromTable<ListMembershipEditAction>(editActions, raw);
}

ListRemmetsInListItem ListRemmetsInListItem::decode(const JsonObjectReader& r) {
    ListRemmetsInListItem item;
    item.remmet = r.required("remmet", &RemmetItem::decode);
    item.isComplete = r.required<bool>("is_complete");
    // Read as a double, so fractions of a second in the reply are accepted.
    item.addedAt = Instant::fromSecondsSince1970(r.required<double>("added_at"));
    return item;
}

// Binds the item decoder, leaving a function of one reader, the form that the request calls
// expect.
ListRemmetsInListResponse decodeListRemmetsInListResponse(const JsonObjectReader& r) {
    return ListRemmetsInListResponse::decode(r, &ListRemmetsInListItem::decode);
}

CreateListResponse CreateListResponse::decode(const JsonObjectReader& r) {
    return {r.required<QString>("list_id")};
}

AcceptDraftListResponse AcceptDraftListResponse::decode(const JsonObjectReader& r) {
    return {r.required<QString>("list_id")};
}

ToggleListRemmetIsCompleteResponse ToggleListRemmetIsCompleteResponse::decode(const JsonObjectReader& r) {
    return {r.required<bool>("is_complete")};
}

DeleteListResponse DeleteListResponse::decode(const JsonObjectReader& r) {
    // The two id lists are kept apart: items of other owners are not deleted with the list but
    // reported as skipped.
    DeleteListResponse response;
    response.deletedListID = r.required<QString>("deleted_list_id");
    response.deletedRemmetIDs = r.list<QString>("deleted_remmet_ids");
    response.skippedNonOwnerRemmetIDs = r.list<QString>("skipped_non_owner_remmet_ids");
    return response;
}

AddRemmetsToListsResult AddRemmetsToListsResult::decode(const JsonObjectReader& r) {
    AddRemmetsToListsResult result;
    result.listID = r.required<QString>("list_id");
    result.addedRemmetIDs = r.list<QString>("added_remmet_ids");
    result.skippedRemmetIDs = r.list<QString>("skipped_remmet_ids");
    return result;
}

AddRemmetsToListsResponse AddRemmetsToListsResponse::decode(const JsonObjectReader& r) {
    throwEmbeddedError(r);
    return {r.list("list_results", &AddRemmetsToListsResult::decode)};
}

EditRemmetsInListsResult EditRemmetsInListsResult::decode(const JsonObjectReader& r) {
    EditRemmetsInListsResult result;
    // The strict form is chosen because the counts of the batch result depend on the action, and
    // an unknown one fits neither of them.
    result.action = r.required("action", models::strictEnum<ListMembershipEditAction>(
                                             QLatin1StringView("ListMembershipEditAction")));
    result.listID = r.required<QString>("list_id");
    result.remmetID = r.required<QString>("remmet_id");
    result.changed = r.required<bool>("changed");
    return result;
}

EditRemmetsInListsResponse EditRemmetsInListsResponse::decode(const JsonObjectReader& r) {
    // Has to come first, since a reply that carries an error may have no results to read.
    throwEmbeddedError(r);
    return {r.list("edit_results", &EditRemmetsInListsResult::decode)};
}

ListMyListsResponse decodeListMyListsResponse(const JsonObjectReader& r) {
    return ListMyListsResponse::decode(r, &VeskListSummary::decode);
}

GetImportJobResponse GetImportJobResponse::decode(const JsonObjectReader& r) {
    return {r.required("job", &ImportJob::decode)};
}

CreateListJoinLinkResponse CreateListJoinLinkResponse::decode(const JsonObjectReader& r) {
    // Hands on the same reader instead of a member's, because the link's fields lie at the top
    // level of the reply.
    return {VeskListShareLink::decode(r)};
}

JoinListWithLinkResponse JoinListWithLinkResponse::decode(const JsonObjectReader& r) {
    return {VeskListJoinResult::decode(r)};
}

ListDetailResponse ListDetailResponse::decode(const JsonObjectReader& r) {
    return {VeskListDetail::decode(r)};
}

OnboardingListSuggestionsResponse OnboardingListSuggestionsResponse::decode(const JsonObjectReader& r) {
    return {r.list("suggestions", &OnboardingListSuggestion::decode)};
}

// Takes a value reader where the other decoders take an object reader, because null is a valid
// answer here and is no object. The null test must precede object(). An empty object is not
// treated as null: it goes to the link decoder like any other object.
std::optional<VeskListShareLink> decodeOptionalListShareLink(const JsonValueReader& value) {
    if (value.type() == QJsonValue::Null) {
        return std::nullopt;
    }
    return VeskListShareLink::decode(value.object());
}

} // namespace vesk
