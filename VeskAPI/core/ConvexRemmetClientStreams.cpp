// The catalogue's watched queries: function paths, argument maps, and the element taken
// from each result. Records that are not modelled yet (list summaries, import jobs, the
// wrapped summary, the token state, chat messages, article records) come as their JSON objects.

#include "VeskAPI/core/ConvexRemmetClient.h"

#include "VeskAPI/features/UserProfile.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "VeskAPI/models/RemmetDetailsV2.h"

#include "platform/foundation/Localization.h"

#include <QCoreApplication>

namespace vesk {

namespace {

QJsonValue objectValue(const JsonObjectReader& reader) {
    return reader.object();
}

// A page of items (the first page only is watched: cursor and done flag are not read).
QList<QJsonValue> pageItems(const JsonObjectReader& reader) {
    const QList<QJsonValue> items = reader.list<QJsonValue>("items");
    reader.required<bool>("isDone");
    reader.optional<QString>("continueCursor");
    return items;
}

std::optional<QJsonValue> optionalObject(const JsonValueReader& value) {
    if (value.raw().isNull()) {
        return std::nullopt;
    }
    return QJsonValue(value.object().object());
}

ImportJob importJob(const JsonObjectReader& reader) {
    return reader.required("job", &ImportJob::decode);
}

// The first page of the user's lists; its cursor and done flag are not read.
QList<VeskListSummary> myListsPage(const JsonObjectReader& reader) {
    return reader.list("items", &VeskListSummary::decode);
}

template <class T> auto identity() {
    return [](T value) { return value; };
}

} // namespace

AsyncStream<QList<VeskListSummary>> ConvexRemmetClient::streamMyLists(qint64 pageSize,
                                                                      bool includeAutoLists) const {
    QJsonObject paginationOpts{{QStringLiteral("numItems"), double(pageSize)}};
    return performStream<QList<VeskListSummary>>(
        QStringLiteral("queries/listMyLists:listMyLists"),
        ConvexArguments{{QStringLiteral("paginationOpts"), QJsonValue(paginationOpts)},
                        {QStringLiteral("includeAutoLists"), QJsonValue(includeAutoLists)}},
        &myListsPage, identity<QList<VeskListSummary>>());
}

AsyncStream<QJsonValue> ConvexRemmetClient::streamWrappedSummary(qint64 year) const {
    return performStream<QJsonValue>(QStringLiteral("queries/getWrappedSummary:getWrappedSummary"),
                                     ConvexArguments{{QStringLiteral("year"), QJsonValue(double(year))}},
                                     &objectValue, identity<QJsonValue>());
}

AsyncStream<ImportJob> ConvexRemmetClient::streamImportJob(const QString& importJobId) const {
    return performStream<ImportJob>(QStringLiteral("queries/getImportJob:getImportJob"),
                                    ConvexArguments{{QStringLiteral("importJobId"), QJsonValue(importJobId)}},
                                    &importJob, identity<ImportJob>());
}

AsyncStream<UserProfile> ConvexRemmetClient::streamUserProfile() const {
    return performStream<UserProfile>(QStringLiteral("queries/getUserProfile:getUserProfile"), std::nullopt,
                                      &UserProfile::decode, identity<UserProfile>());
}

AsyncStream<AuthUser> ConvexRemmetClient::streamCurrentUser() const {
    return performStream<AuthUser>(QStringLiteral("queries/getMe:getMe"), ConvexArguments{},
                                   &AuthUser::decode, identity<AuthUser>());
}

AsyncStream<QJsonValue>
ConvexRemmetClient::streamInstagramAppConnectTokenState(const QString& tokenId) const {
    return performStream<QJsonValue>(QStringLiteral("instagramDm/linking:getAppConnectTokenState"),
                                     ConvexArguments{{QStringLiteral("tokenId"), QJsonValue(tokenId)}},
                                     &objectValue, identity<QJsonValue>());
}

// A missing item is a malformed answer; a null one means the item is gone (the response
// record says so).
AsyncStream<RemmetDetailsV2> ConvexRemmetClient::streamRemmetDetailV2(const QString& id) const {
    return performStream<RemmetDetailsV2>(
        QStringLiteral("v2/remmets/getRemmet:getVisibleRemmet"),
        ConvexArguments{{QStringLiteral("id"), QJsonValue(id)}}, &GetRemmetResponseV2::decode,
        [](GetRemmetResponseV2 response) { return std::move(response.item); });
}

AsyncStream<QList<QJsonValue>> ConvexRemmetClient::streamVeskChatMessages(const QString& threadId) const {
    return performStream<QList<QJsonValue>>(
        QStringLiteral("queries/listVeskChatMessages:listVeskChatMessages"),
        ConvexArguments{{QStringLiteral("threadId"), QJsonValue(threadId)}}, &pageItems,
        identity<QList<QJsonValue>>());
}

AsyncStream<std::optional<QJsonValue>> ConvexRemmetClient::streamArticleBody(const QString& remmetId) const {
    return performStream<std::optional<QJsonValue>>(
        QStringLiteral("articleReader/getArticleBody:getArticleBody"),
        ConvexArguments{{QStringLiteral("remmetId"), QJsonValue(remmetId)}}, &optionalObject,
        identity<std::optional<QJsonValue>>());
}

AsyncStream<std::optional<QJsonValue>>
ConvexRemmetClient::streamArticleReadingState(const QString& remmetId) const {
    return performStream<std::optional<QJsonValue>>(
        QStringLiteral("articleReader/getArticleReadingState:getArticleReadingState"),
        ConvexArguments{{QStringLiteral("remmetId"), QJsonValue(remmetId)}}, &optionalObject,
        identity<std::optional<QJsonValue>>());
}

} // namespace vesk
