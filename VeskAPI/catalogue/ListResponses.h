#pragma once
// Replies of the list functions: the user's lists and the items of a list, creating,
// accepting, toggling and deleting, the membership edits (which may carry the backend's error
// instead of their results), import jobs, and the wrappers whose list record is the whole
// reply. snake_case keys apart from the page keys and "job".

#include "VeskAPI/catalogue/CatalogueSupport.h"
#include "VeskAPI/features/OnboardingListSuggestion.h"
#include "VeskAPI/lists/ImportJob.h"
#include "VeskAPI/lists/ListRecords.h"
#include "VeskAPI/lists/ListShareRecords.h"
#include "VeskAPI/models/RemmetItem.h"
#include "platform/foundation/Instant.h"
#include "platform/foundation/RawValue.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

class JsonObjectReader;

enum class ListMembershipEditAction { add, remove };
QString rawValue(ListMembershipEditAction value);
// Exact and case-sensitive: "ADD", "REMOVE".
template <>
std::optional<ListMembershipEditAction> fromRawValue<ListMembershipEditAction>(const QString& raw);

struct ListRemmetsInListItem {
    RemmetItem remmet;
    bool isComplete = false;
    // "added_at" is always seconds since 1970 (no millisecond guess).
    Instant addedAt;

    ListRemmetItem toListRemmetItem() const { return ListRemmetItem{remmet, isComplete, addedAt}; }
    static ListRemmetsInListItem decode(const JsonObjectReader& r);
};

using ListRemmetsInListResponse = ListResponse<ListRemmetsInListItem>;
ListRemmetsInListResponse decodeListRemmetsInListResponse(const JsonObjectReader& r);

struct CreateListResponse {
    QString listId;
    static CreateListResponse decode(const JsonObjectReader& r);
};
struct AcceptDraftListResponse {
    QString listId;
    static AcceptDraftListResponse decode(const JsonObjectReader& r);
};
struct ToggleListRemmetIsCompleteResponse {
    bool isComplete = false;
    static ToggleListRemmetIsCompleteResponse decode(const JsonObjectReader& r);
};

struct DeleteListResponse {
    QString deletedListID;
    QStringList deletedRemmetIDs;
    QStringList skippedNonOwnerRemmetIDs;
    static DeleteListResponse decode(const JsonObjectReader& r);
};

struct AddRemmetsToListsResult {
    QString listID;
    QStringList addedRemmetIDs;
    QStringList skippedRemmetIDs;
    static AddRemmetsToListsResult decode(const JsonObjectReader& r);
};

// An embedded "error" fails with RemmetClientError.httpError before "list_results" is read.
struct AddRemmetsToListsResponse {
    QList<AddRemmetsToListsResult> listResults;
    static AddRemmetsToListsResponse decode(const JsonObjectReader& r);
};

struct EditRemmetsInListsResult {
    ListMembershipEditAction action = ListMembershipEditAction::add;
    QString listID;
    QString remmetID;
    bool changed = false;
    static EditRemmetsInListsResult decode(const JsonObjectReader& r);
};

// As AddRemmetsToListsResponse, with "edit_results".
struct EditRemmetsInListsResponse {
    QList<EditRemmetsInListsResult> editResults;
    static EditRemmetsInListsResponse decode(const JsonObjectReader& r);
};

using ListMyListsResponse = ListResponse<VeskListSummary>;
ListMyListsResponse decodeListMyListsResponse(const JsonObjectReader& r);

struct GetImportJobResponse {
    ImportJob job;
    static GetImportJobResponse decode(const JsonObjectReader& r);
};

// The list record is read from the whole reply object; there is no member of that name.
struct CreateListJoinLinkResponse {
    VeskListShareLink link;
    static CreateListJoinLinkResponse decode(const JsonObjectReader& r);
};
struct JoinListWithLinkResponse {
    VeskListJoinResult result;
    static JoinListWithLinkResponse decode(const JsonObjectReader& r);
};
// The reply of both the list detail and the join detail.
struct ListDetailResponse {
    VeskListDetail detail;
    static ListDetailResponse decode(const JsonObjectReader& r);
};

// The lists proposed during onboarding, in the backend's order.
struct OnboardingListSuggestionsResponse {
    QList<OnboardingListSuggestion> suggestions;
    static OnboardingListSuggestionsResponse decode(const JsonObjectReader& r);
};

// The join-link query answers a link or null (the list has no such link); {} is no link.
std::optional<VeskListShareLink> decodeOptionalListShareLink(const JsonValueReader& value);

} // namespace vesk
