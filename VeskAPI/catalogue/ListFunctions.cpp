// The list functions: reading, editing and membership, sharing and joining, and the
// map-list import.

#include "VeskAPI/catalogue/CatalogueCalls.h"
#include "VeskAPI/catalogue/CatalogueResults.h"
#include "VeskAPI/catalogue/ListResponses.h"
#include "VeskAPI/core/ConvexRemmetClient.h"
#include "VeskAPI/errors/ErrorText.h"
#include "VeskAPI/lists/ImportJob.h"
#include "VeskAPI/lists/ListRecords.h"
#include "VeskAPI/lists/ListShareRecords.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "platform/foundation/Localization.h"

#include <QJsonDocument>
#include <QSet>

namespace vesk {

using catalogue::action;
using catalogue::discard;
using catalogue::flag;
using catalogue::mutation;
using catalogue::query;
using catalogue::str;
using catalogue::strings;
using catalogue::then;

namespace {

// Shared by the single-page fetch and the loop over all pages, so both ask the same backend
// function.
const QString myListsPath = QStringLiteral("queries/listMyLists:listMyLists");
// Serves the fetch by list id and the fetch by share token; the two differ only in the name of one
// argument.
const QString listRemmetsPath = QStringLiteral("queries/listRemmetsInList:listRemmetsInList");
// Named once because joinLink calls it twice, with different arguments.
const QString joinLinkPath = QStringLiteral("mutations/createListJoinLink:createListJoinLink");

// The auto-list flag is sent even when false. A cursor of nullopt asks for the first page, which
// is how allMyLists begins.
ConvexArguments myListsArguments(qint64 pageSize, const std::optional<QString>& cursor,
                                 bool includeAutoLists) {
    ConvexArguments arguments{{QStringLiteral("includeAutoLists"), flag(includeAutoLists)}};
    addPaginationArguments(arguments, pageSize, cursor);
    return arguments;
}

// The list is named by its id or by a share link's token, never both.
ConvexArguments listRemmetsArguments(const QString& key, const QString& value, qint64 pageSize,
                                     const std::optional<QString>& cursor, std::optional<bool> isComplete,
                                     ListRemmetsAddedAtSort addedAtSort) {
    // The key is the argument name chosen by the caller, "listId" or "shareToken". The sort order
    // is sent on each call, so there is no unsorted variant to rely on.
    ConvexArguments arguments{{key, str(value)}, {QStringLiteral("addedAtSort"), str(rawValue(addedAtSort))}};
    addPaginationArguments(arguments, pageSize, cursor);
    // Tests presence, not the value: nullopt leaves the filter out, while an optional holding
    // false enters the branch and sends false. Writing this as a test of *isComplete would lose
    // the request for open items only.
    if (isComplete) {
        arguments.emplace(QStringLiteral("isComplete"), flag(*isComplete));
    }
    return arguments;
}

// Turns the decoded reply into the page type callers see. It takes the reply by value so that it
// can be handed directly to then() and can move the cursor out; the items are converted one by one
// in the reply's order.
Page<ListRemmetItem> listRemmetsPage(ListRemmetsInListResponse response) {
    Page<ListRemmetItem> page;
    for (const auto& item : response.items) {
        page.items.append(item.toListRemmetItem());
    }
    page.cursor = std::move(response.continueCursor);
    page.isDone = response.isDone;
    return page;
}

// Asks for page after page and joins them in order. The requests cannot overlap, since each cursor
// comes from the reply before. The parameters are values because the coroutine may still be
// running when its caller has returned; the client copy serves the same end. If one page fails,
// the exception leaves the coroutine and the pages gathered so far are lost, so a caller gets the
// full set or an error.
QCoro::Task<QList<VeskListSummary>> allMyLists(ConvexRemmetClient client, qint64 pageSize,
                                               bool includeAutoLists, CancellationToken token) {
    QList<VeskListSummary> lists;
    std::optional<QString> cursor;
    for (;;) {
        auto call =
            client.performRequest(query, myListsPath, myListsArguments(pageSize, cursor, includeAutoLists),
                                  &decodeListMyListsResponse, false, token);
        ListMyListsResponse page = co_await std::move(call);
        // Appended before the end test, because the last page carries items too.
        lists.append(std::move(page.items));
        // A missing cursor ends the loop as well as isDone. Without that test a reply with neither
        // would set the cursor to nullopt, ask for the first page again and append the same lists
        // without end.
        if (page.isDone || !page.continueCursor) {
            co_return lists;
        }
        // If the backend fills its pages, 120 lists at a page size of 50 take three rounds: 50 and
        // 50 with a cursor, then 20 with isDone set.
        cursor = std::move(page.continueCursor);
    }
}

// Made as an HTTP 400 so that callers meet the same error type as for a request the backend
// refused, but with a text the user can act on.
RemmetClientError outdatedBackendError() {
    return RemmetClientError::httpError(
        400, localized(localization::VeskAPI, "This list link requires an updated backend environment."));
}

// An older backend that refuses the newer arguments: one that does not know the web-access
// approval cannot make any link; one that does not know levels can still make an edit link.
QCoro::Task<VeskListShareLink> joinLink(ConvexRemmetClient client, QString listId,
                                        VeskListShareAccessLevel accessLevel, bool approveFullWebAccess,
                                        CancellationToken token) {
    // Built from copies: listId must stay intact here, since the second attempt below reads it
    // again.
    const ConvexArguments arguments{{QStringLiteral("listId"), str(listId)},
                                    {QStringLiteral("accessLevel"), str(rawValue(accessLevel))},
                                    {QStringLiteral("approveFullWebAccess"), flag(approveFullWebAccess)}};
    // C++ forbids co_await inside a catch handler, so the exception is kept here and judged after
    // the handler has ended, where the second request can be awaited.
    std::exception_ptr failure;
    try {
        auto call = client.performRequest(mutation, joinLinkPath, arguments,
                                          &CreateListJoinLinkResponse::decode, false, token);
        CreateListJoinLinkResponse response = co_await std::move(call);
        co_return std::move(response.link);
    } catch (...) {
        failure = std::current_exception();
    }
    // Checked before the access level and without regard to it: a backend that refuses this
    // argument gives the outdated error even for an edit link, with no second attempt.
    if (isExtraFieldValidationError(failure, QStringLiteral("approveFullWebAccess"))) {
        throw outdatedBackendError();
    }
    // Other failures, such as a cancelled call or a lost connection, pass through unchanged. Only
    // a refusal of the accessLevel argument goes on to the second attempt.
    if (!isExtraFieldValidationError(failure, QStringLiteral("accessLevel"))) {
        std::rethrow_exception(failure);
    }
    // A backend without levels would answer with an edit link. A caller who asked for another
    // level must get an error here, or the link would grant more than was asked for.
    if (accessLevel != VeskListShareAccessLevel::edit) {
        throw outdatedBackendError();
    }
    // Sends the list id alone, the form an older backend accepts. This runs once and outside the
    // try block, so a failure here goes straight to the caller.
    auto retry = client.performRequest(mutation, joinLinkPath,
                                       ConvexArguments{{QStringLiteral("listId"), str(listId)}},
                                       &CreateListJoinLinkResponse::decode, false, token);
    CreateListJoinLinkResponse response = co_await std::move(retry);
    co_return std::move(response.link);
}

// Gives an error through a task instead of throwing from the call itself. The co_return is never
// reached, but its presence makes this function a coroutine; without it the throw would escape at
// the call, before the caller has a task to await. T needs a default constructor for the same
// line.
template <class T> QCoro::Task<T> failing(RemmetClientError error) {
    throw error;
    co_return T();
}

} // namespace

// ---- Addition limit and batch results

QString ListAdditionLimit::message() {
    // The text is looked up and filled in on the first call, then kept for the life of the
    // process, so a later change of language does not alter it.
    static const QString text =
        localizedFormat(localization::VeskAPI,
                        "You can add up to %lld Vesks at a time. Select fewer Vesks and try again.", maximum);
    return text;
}

// The maximum itself is still allowed; one more fails. This throws at once, whereas
// addRemmetsToLists and editRemmetsInLists put the same error into the task they return.
void ListAdditionLimit::validate(qint64 additionCount) {
    if (additionCount > maximum) {
        throw RemmetClientError::httpError(400, message());
    }
}

// Counts what the reply marks as changed, not what was asked for. An edit that found nothing to do
// stays in editResults but is not counted.
qint64 ListMembershipEditBatchResult::changedCount() const {
    return std::count_if(editResults.begin(), editResults.end(), [](const auto& r) { return r.changed; });
}

// With an add that changed something, an add that did not and a remove that did, changedCount is 2
// and addedCount and removedCount are 1 each. As there are only these two actions, the last two
// sum to the first.
qint64 ListMembershipEditBatchResult::addedCount() const {
    return std::count_if(editResults.begin(), editResults.end(), [](const auto& r) {
        return r.changed && r.action == ListMembershipEditAction::add;
    });
}

qint64 ListMembershipEditBatchResult::removedCount() const {
    return std::count_if(editResults.begin(), editResults.end(), [](const auto& r) {
        return r.changed && r.action == ListMembershipEditAction::remove;
    });
}

// ---- Reading lists

QCoro::Task<Page<VeskListSummary>> ConvexRemmetClient::fetchMyLists(qint64 pageSize,
                                                                    std::optional<QString> cursor,
                                                                    bool includeAutoLists,
                                                                    CancellationToken token) const {
    // Fetches one page only; the caller passes the page's cursor back in to get the next. This
    // function is no coroutine: it builds the arguments right away and returns the task that
    // then() makes.
    return then(performRequest(query, myListsPath, myListsArguments(pageSize, cursor, includeAutoLists),
                               &decodeListMyListsResponse, false, token),
                [](ListMyListsResponse response) { return std::move(response).page(); });
}

QCoro::Task<QList<VeskListSummary>>
ConvexRemmetClient::fetchAllMyLists(qint64 pageSize, bool includeAutoLists, CancellationToken token) const {
    // Passes a copy of this client, so the loop over the pages does not depend on this object
    // staying alive.
    return allMyLists(*this, pageSize, includeAutoLists, std::move(token));
}

QCoro::Task<Page<ListRemmetItem>> ConvexRemmetClient::fetchListRemmets(QString listId, qint64 pageSize,
                                                                       std::optional<QString> cursor,
                                                                       std::optional<bool> isComplete,
                                                                       ListRemmetsAddedAtSort addedAtSort,
                                                                       CancellationToken token) const {
    // Uses the same decoder and the same page conversion as the fetch by share token, so a change
    // to the item format reaches both.
    return then(performRequest(query, listRemmetsPath,
                               listRemmetsArguments(QStringLiteral("listId"), listId, pageSize, cursor,
                                                    isComplete, addedAtSort),
                               &decodeListRemmetsInListResponse, false, token),
                &listRemmetsPage);
}

QCoro::Task<Page<ListRemmetItem>> ConvexRemmetClient::fetchListRemmetsByShareToken(
    QString shareToken, qint64 pageSize, std::optional<QString> cursor, std::optional<bool> isComplete,
    ListRemmetsAddedAtSort addedAtSort, CancellationToken token) const {
    // The token takes the place of the list id in the arguments; the list id is not sent, and
    // callers need not know it.
    return then(performRequest(query, listRemmetsPath,
                               listRemmetsArguments(QStringLiteral("shareToken"), shareToken, pageSize,
                                                    cursor, isComplete, addedAtSort),
                               &decodeListRemmetsInListResponse, false, token),
                &listRemmetsPage);
}

// ---- Editing lists

QCoro::Task<bool> ConvexRemmetClient::toggleListRemmetIsComplete(QString listId, QString remmetId,
                                                                 CancellationToken token) const {
    // The request names no wanted state, only the list and the item. The state afterwards is the
    // one in the reply, so a caller should show the returned value and not its own guess.
    return then(
        performRequest(mutation,
                       QStringLiteral("mutations/toggleListRemmetIsComplete:toggleListRemmetIsComplete"),
                       ConvexArguments{{QStringLiteral("listId"), str(listId)},
                                       {QStringLiteral("remmetId"), str(remmetId)}},
                       &ToggleListRemmetIsCompleteResponse::decode, false, token),
        [](ToggleListRemmetIsCompleteResponse response) { return response.isComplete; });
}

QCoro::Task<void> ConvexRemmetClient::removeRemmetFromList(QString listId, QString remmetId,
                                                           CancellationToken token) const {
    return discard(performRequest(
        mutation, QStringLiteral("mutations/removeRemmetFromList:removeRemmetFromList"),
        ConvexArguments{{QStringLiteral("listId"), str(listId)}, {QStringLiteral("remmetId"), str(remmetId)}},
        &NullResponse::decode, false, token));
}

QCoro::Task<void> ConvexRemmetClient::deleteList(QString listId, bool deleteRemmets,
                                                 CancellationToken token) const {
    // The reply tells which items were deleted and which were skipped because the user does not
    // own them. Neither list is passed on: a caller learns only that the call succeeded.
    return discard(performRequest(mutation, QStringLiteral("mutations/deleteList:deleteList"),
                                  ConvexArguments{{QStringLiteral("listId"), str(listId)},
                                                  {QStringLiteral("deleteRemmets"), flag(deleteRemmets)}},
                                  &DeleteListResponse::decode, false, token));
}

QCoro::Task<void> ConvexRemmetClient::leaveList(QString listId, CancellationToken token) const {
    return discard(performRequest(mutation, QStringLiteral("mutations/leaveList:leaveList"),
                                  ConvexArguments{{QStringLiteral("listId"), str(listId)}},
                                  &NullResponse::decode, false, token));
}

// In the argument map a key holding nullopt is sent as null, which is not the same as a key left
// out. The dates use the first form, the description the second.
QCoro::Task<QString> ConvexRemmetClient::createList(QString title, std::optional<QString> descriptionMarkdown,
                                                    VeskListType listType,
                                                    std::optional<QString> startDateISO,
                                                    std::optional<QString> endDateISO,
                                                    CancellationToken token) const {
    // The dates go as null when absent; an empty description is left out.
    ConvexArguments arguments{
        {QStringLiteral("title"), str(title)},
        {QStringLiteral("listType"), str(rawValue(listType))},
        {QStringLiteral("startDateIso"), startDateISO ? std::optional(str(*startDateISO)) : std::nullopt},
        {QStringLiteral("endDateIso"), endDateISO ? std::optional(str(*endDateISO)) : std::nullopt},
    };
    // Presence is tested first, since the pointer access needs a value. A nullopt and an empty
    // string lead to the same request here, unlike in updateList.
    if (descriptionMarkdown && !descriptionMarkdown->isEmpty()) {
        arguments.emplace(QStringLiteral("descriptionMarkdown"), str(*descriptionMarkdown));
    }
    return then(performRequest(mutation, QStringLiteral("mutations/createList:createList"), arguments,
                               &CreateListResponse::decode, false, token),
                [](CreateListResponse response) { return std::move(response.listId); });
}

QCoro::Task<void> ConvexRemmetClient::updateList(QString listId, QString title,
                                                 std::optional<QString> descriptionMarkdown,
                                                 VeskListType listType, CancellationToken token) const {
    // An empty description is sent: it clears the one stored.
    ConvexArguments arguments{{QStringLiteral("listId"), str(listId)},
                              {QStringLiteral("title"), str(title)},
                              {QStringLiteral("listType"), str(rawValue(listType))}};
    // Tests presence only, so three cases stay apart: nullopt sends no description, an empty
    // string sends an empty one, and text sends the text.
    if (descriptionMarkdown) {
        arguments.emplace(QStringLiteral("descriptionMarkdown"), str(*descriptionMarkdown));
    }
    return discard(performRequest(mutation, QStringLiteral("mutations/updateList:updateList"), arguments,
                                  &NullResponse::decode, false, token));
}

QCoro::Task<ListAdditionCounts> ConvexRemmetClient::addRemmetsToLists(QStringList listIds,
                                                                      QStringList remmetIds,
                                                                      CancellationToken token) const {
    // Each distinct item goes into each distinct list, so the product is the number of additions.
    // Lists A, A, B with three different items count as 2 * 3 = 6, not 9. The factors are widened
    // to qint64 before they are multiplied. Only the count ignores duplicates; the arguments below
    // carry the lists as they were given.
    const qint64 additions = qint64(QSet<QString>(listIds.begin(), listIds.end()).size()) *
                             qint64(QSet<QString>(remmetIds.begin(), remmetIds.end()).size());
    // Nothing is sent when the limit is passed. The error is returned as a failed task so that
    // callers handle it where they await, as with a refused request. An empty list on either side
    // gives 0, passes and still sends the request.
    if (additions > ListAdditionLimit::maximum) {
        return failing<ListAdditionCounts>(RemmetClientError::httpError(400, ListAdditionLimit::message()));
    }
    return then(performRequest(mutation, QStringLiteral("mutations/addRemmetsToList:addRemmetsToList"),
                               ConvexArguments{{QStringLiteral("listIds"), strings(listIds)},
                                               {QStringLiteral("remmetIds"), strings(remmetIds)}},
                               &AddRemmetsToListsResponse::decode, false, token),
                [](AddRemmetsToListsResponse response) {
                    // The sums run over all lists, so an item added to two lists counts twice.
                    // Results of 3 added, 0 skipped and 1 added, 2 skipped give 4 and 2.
                    ListAdditionCounts counts;
                    for (const auto& result : response.listResults) {
                        counts.addedCount += result.addedRemmetIDs.size();
                        counts.skippedCount += result.skippedRemmetIDs.size();
                    }
                    return counts;
                });
}

QCoro::Task<ListMembershipEditBatchResult>
ConvexRemmetClient::editRemmetsInLists(QList<ListMembershipEdit> edits, CancellationToken token) const {
    // Only additions count towards the limit; a batch may hold more removals than the maximum.
    // Unlike in addRemmetsToLists, repeated edits are counted each time, because edits are sent
    // one by one.
    const qint64 additions = std::count_if(edits.begin(), edits.end(), [](const ListMembershipEdit& edit) {
        return edit.action == ListMembershipEditAction::add;
    });
    if (additions > ListAdditionLimit::maximum) {
        return failing<ListMembershipEditBatchResult>(
            RemmetClientError::httpError(400, ListAdditionLimit::message()));
    }
    // Keeps the order of the edits. The action goes out as the text from rawValue, "ADD" or
    // "REMOVE", the same spelling the reply is read with.
    QJsonArray editMaps;
    for (const ListMembershipEdit& edit : edits) {
        editMaps.append(QJsonObject{{QStringLiteral("action"), rawValue(edit.action)},
                                    {QStringLiteral("listId"), edit.listId},
                                    {QStringLiteral("remmetId"), edit.remmetId}});
    }
    return then(performRequest(mutation, QStringLiteral("mutations/editRemmetsInLists:editRemmetsInLists"),
                               ConvexArguments{{QStringLiteral("edits"), QJsonValue(editMaps)}},
                               &EditRemmetsInListsResponse::decode, false, token),
                [](EditRemmetsInListsResponse response) {
                    // Takes over the reply's entries in their order, including those that changed
                    // nothing, so that the counting methods of the batch result can tell the two
                    // apart.
                    ListMembershipEditBatchResult batch;
                    for (const auto& r : response.editResults) {
                        batch.editResults.append({r.action, r.listID, r.remmetID, r.changed});
                    }
                    return batch;
                });
}

// ---- Sharing and joining

QCoro::Task<VeskListShareLink> ConvexRemmetClient::createListJoinLink(QString listId,
                                                                      VeskListShareAccessLevel accessLevel,
                                                                      bool approveFullWebAccess,
                                                                      CancellationToken token) const {
    // Leaves the work to joinLink, a coroutine, because a refused first attempt must be examined
    // and perhaps repeated before the caller gets a result.
    return joinLink(*this, std::move(listId), accessLevel, approveFullWebAccess, std::move(token));
}

QCoro::Task<std::optional<VeskListShareLink>>
ConvexRemmetClient::fetchListShareLink(QString listId, VeskListShareAccessLevel accessLevel,
                                       CancellationToken token) const {
    // Needs no unwrapping step: the decoder itself answers nullopt when the list has no link of
    // this level, so a missing link is a normal result and not an error.
    return performRequest(query, QStringLiteral("queries/getListJoinLink:getListJoinLink"),
                          ConvexArguments{{QStringLiteral("listId"), str(listId)},
                                          {QStringLiteral("accessLevel"), str(rawValue(accessLevel))}},
                          &decodeOptionalListShareLink, false, token);
}

// Here token is the share link's token and the cancellation token has another name. In most
// functions of this class token means the cancellation, so take care when copying a call from one
// to the other.
QCoro::Task<void> ConvexRemmetClient::revokeListShareLink(QString listId, QString token,
                                                          CancellationToken cancellation) const {
    return discard(performRequest(
        mutation, QStringLiteral("mutations/revokeListJoinLink:revokeListJoinLink"),
        ConvexArguments{{QStringLiteral("listId"), str(listId)}, {QStringLiteral("token"), str(token)}},
        &NullResponse::decode, false, cancellation));
}

// Identified by the link's token alone, since someone joining may not know the list id.
QCoro::Task<VeskListJoinResult> ConvexRemmetClient::joinListWithLink(QString token,
                                                                     CancellationToken cancellation) const {
    return then(performRequest(mutation, QStringLiteral("mutations/joinListWithLink:joinListWithLink"),
                               ConvexArguments{{QStringLiteral("token"), str(token)}},
                               &JoinListWithLinkResponse::decode, false, cancellation),
                [](JoinListWithLinkResponse response) { return std::move(response.result); });
}

// A query, so it reads the list behind a link without joining it; joinListWithLink is the mutation
// that joins.
QCoro::Task<VeskListDetail> ConvexRemmetClient::fetchListJoinDetail(QString token,
                                                                    CancellationToken cancellation) const {
    return then(performRequest(query, QStringLiteral("queries/getListJoinDetail:getListJoinDetail"),
                               ConvexArguments{{QStringLiteral("token"), str(token)}},
                               &ListDetailResponse::decode, false, cancellation),
                [](ListDetailResponse response) { return std::move(response.detail); });
}

// The counterpart of fetchListJoinDetail for a known list id, with the same reply type, so both
// give the same detail record.
QCoro::Task<VeskListDetail> ConvexRemmetClient::fetchListDetail(QString listId,
                                                                CancellationToken token) const {
    return then(performRequest(query, QStringLiteral("queries/getListDetail:getListDetail"),
                               ConvexArguments{{QStringLiteral("listId"), str(listId)}},
                               &ListDetailResponse::decode, false, token),
                [](ListDetailResponse response) { return std::move(response.detail); });
}

// ---- Map-list import

QCoro::Task<ImportJobStartResult> ConvexRemmetClient::startGoogleMapsImport(Url sourceUrl, bool createList,
                                                                            qint64 photoLimit,
                                                                            CancellationToken token) const {
    // Compact JSON text with a whole-number photo limit (written 4, never 4.0).
    const QByteArray config =
        QJsonDocument(QJsonObject{{QStringLiteral("createList"), createList},
                                  {QStringLiteral("photoLimit"), QJsonValue(photoLimit)}})
            .toJson(QJsonDocument::Compact);
    // The options travel as JSON text inside a string argument, not as a nested object: createList
    // true and photoLimit 4 give {"createList":true,"photoLimit":4}. The task ends with the reply
    // to the start request, and the job is then read with fetchImportJob.
    return performRequest(
        action, QStringLiteral("action/imports/startImport:startImport"),
        ConvexArguments{{QStringLiteral("importType"), str(rawValue(ImportJobType::googleMapsImport))},
                        {QStringLiteral("sourceUrl"), str(sourceUrl.toString())},
                        {QStringLiteral("configPayload"), str(QString::fromUtf8(config))}},
        &ImportJobStartResult::decode, false, token);
}

QCoro::Task<ImportJob> ConvexRemmetClient::fetchImportJob(QString importJobId,
                                                          CancellationToken token) const {
    // Reads the job once. A caller who wants to follow an import has to call again, as nothing
    // here waits for the job to end.
    return then(performRequest(query, QStringLiteral("queries/getImportJob:getImportJob"),
                               ConvexArguments{{QStringLiteral("importJobId"), str(importJobId)}},
                               &GetImportJobResponse::decode, false, token),
                [](GetImportJobResponse response) { return std::move(response.job); });
}

} // namespace vesk
