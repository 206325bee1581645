/*
 * Wraps the backend's list operations as coroutines: one query that gathers the user's lists page
 * by page, and mutations that create, update, delete or leave a list. Each builds named arguments,
 * awaits the client and passes a decoder for the answer. Parameters are taken by value because the
 * coroutine may outlive the caller's variables while it is suspended. Nothing is caught here, so
 * an exception from a request reaches whoever awaits the task.
 */
#include "VeskAPI/lists/MyListsRequests.h"

#include "VeskAPI/core/ConvexRequestSupport.h"
#include "VeskAPI/core/NullResponse.h"

namespace vesk::MyListsRequests {

namespace {

// One answer of the paged query. The cursor is optional, and the loop in fetchAllMyLists treats
// its absence as the end.
struct MyListsPage {
    QList<VeskListSummary> items;
    bool isDone = false;
    std::optional<QString> continueCursor;

    static MyListsPage decode(const JsonObjectReader& r) {
        return MyListsPage{r.list("items", &VeskListSummary::decode), r.required<bool>("isDone"),
                           r.optional<QString>("continueCursor")};
    }
};

QString createdListId(const JsonObjectReader& r) {
    return r.required<QString>("list_id");
}

// Read in full (every key is required) and then dropped.
bool deletedList(const JsonObjectReader& r) {
    // The results are unused; the reads matter because a response of the wrong shape then fails
    // instead of passing as a deletion.
    r.required<QString>("deleted_list_id");
    r.list<QString>("deleted_remmet_ids");
    r.list<QString>("skipped_non_owner_remmet_ids");
    return true;
}

QJsonValue objectValue(const ConvexArguments& arguments) {
    QJsonObject object;
    for (const auto& [name, value] : arguments) {
        // An argument without a value becomes an explicit JSON null, so its key is still sent.
        object.insert(name, value.value_or(QJsonValue(QJsonValue::Null)));
    }
    return object;
}

} // namespace

QCoro::Task<QList<VeskListSummary>> fetchAllMyLists(ConvexRemmetClient client, qint64 pageSize,
                                                    bool includeAutoLists, CancellationToken token) {
    QList<VeskListSummary> lists;
    // Empty for the first request, which asks for the start of the list.
    std::optional<QString> cursor;
    for (;;) {
        // Rebuilt on each pass because the cursor changes. With full pages of 100, a user with 250
        // lists takes three requests, returning 100, 100 and 50.
        const ConvexArguments arguments{
            {QStringLiteral("paginationOpts"), objectValue(paginationArguments(pageSize, cursor))},
            {QStringLiteral("includeAutoLists"), QJsonValue(includeAutoLists)}};
        QString path = QStringLiteral("queries/listMyLists:listMyLists");
        MyListsPage page = co_await client.performRequest(ConvexRequestKind::query, std::move(path),
                                                          arguments, &MyListsPage::decode, false, token);
        lists.append(std::move(page.items));
        // Stopping on a missing cursor matters even when isDone is false: an empty cursor would
        // ask for the first page again and the loop could repeat forever.
        if (page.isDone || !page.continueCursor) {
            co_return lists;
        }
        cursor = std::move(page.continueCursor);
    }
}

QCoro::Task<QString> createList(ConvexRemmetClient client, QString title,
                                std::optional<QString> descriptionMarkdown, VeskListType listType,
                                std::optional<QString> startDateISO, std::optional<QString> endDateISO) {
    ConvexArguments arguments{
        {QStringLiteral("title"), QJsonValue(title)},
        {QStringLiteral("listType"), QJsonValue(rawValue(listType))},
        // Absent dates travel as null.
        {QStringLiteral("startDateIso"),
         startDateISO ? std::optional(QJsonValue(*startDateISO)) : std::nullopt},
        {QStringLiteral("endDateIso"), endDateISO ? std::optional(QJsonValue(*endDateISO)) : std::nullopt},
    };
    // An empty description is left out just like an absent one, so a new list is created without
    // the key.
    if (descriptionMarkdown && !descriptionMarkdown->isEmpty()) {
        arguments.emplace(QStringLiteral("descriptionMarkdown"), QJsonValue(*descriptionMarkdown));
    }
    QString path = QStringLiteral("mutations/createList:createList");
    QString id = co_await client.performRequest(ConvexRequestKind::mutation, std::move(path),
                                                std::move(arguments), &createdListId);
    co_return id;
}

QCoro::Task<void> updateList(ConvexRemmetClient client, QString listId, QString title,
                             std::optional<QString> descriptionMarkdown, VeskListType listType) {
    ConvexArguments arguments{{QStringLiteral("listId"), QJsonValue(listId)},
                              {QStringLiteral("title"), QJsonValue(title)},
                              {QStringLiteral("listType"), QJsonValue(rawValue(listType))}};
    // Unlike createList, an empty text is sent, which lets a caller tell "set to empty" from "not
    // given"; only an absent description omits the key.
    if (descriptionMarkdown) {
        arguments.emplace(QStringLiteral("descriptionMarkdown"), QJsonValue(*descriptionMarkdown));
    }
    QString path = QStringLiteral("mutations/updateList:updateList");
    co_await client.performRequest(ConvexRequestKind::mutation, std::move(path), std::move(arguments),
                                   &NullResponse::decode);
}

QCoro::Task<void> deleteList(ConvexRemmetClient client, QString listId, bool deleteRemmets) {
    // The flag travels with the list id in one mutation, so the items are not deleted by separate
    // calls from here.
    ConvexArguments arguments{{QStringLiteral("listId"), QJsonValue(listId)},
                              {QStringLiteral("deleteRemmets"), QJsonValue(deleteRemmets)}};
    QString path = QStringLiteral("mutations/deleteList:deleteList");
    co_await client.performRequest(ConvexRequestKind::mutation, std::move(path), std::move(arguments),
                                   &deletedList);
}

QCoro::Task<void> leaveList(ConvexRemmetClient client, QString listId) {
    // Sends only the list id; who is leaving is not among the arguments.
    ConvexArguments arguments{{QStringLiteral("listId"), QJsonValue(listId)}};
    QString path = QStringLiteral("mutations/leaveList:leaveList");
    co_await client.performRequest(ConvexRequestKind::mutation, std::move(path), std::move(arguments),
                                   &NullResponse::decode);
}

} // namespace vesk::MyListsRequests
