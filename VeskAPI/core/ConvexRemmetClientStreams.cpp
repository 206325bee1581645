// The catalogue's watched queries: function paths, argument maps, and the record taken
// from each result.

#include "VeskAPI/core/ConvexRemmetClient.h"

#include "VeskAPI/features/UserProfile.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "VeskAPI/models/RemmetDetailsV2.h"

#include "platform/foundation/Localization.h"

#include <QCoreApplication>

namespace vesk {

namespace {

// A null answer is none; anything else must be the record.
template <class T> std::optional<T> optionalRecord(const JsonValueReader& value) {
    if (value.raw().isNull()) {
        // Returned as an ordinary value, not an error, so the stream goes on and can deliver a
        // record later on the same subscription.
        return std::nullopt;
    }
    return T::decode(value.object());
}

// A page of chat messages (the first page only is watched).
QList<VeskChatMessage> chatMessages(const JsonObjectReader& reader) {
    QList<VeskChatMessage> items = reader.list("items", &VeskChatMessage::decode);
    // The value is dropped; the call is made for its check, so a page without a boolean isDone
    // fails to decode instead of passing as a list.
    reader.required<bool>("isDone");
    reader.optional<QString>("continueCursor");
    return items;
}

// The answer wraps the record under a "job" key. Unwrapping it in the decoder means
// streamImportJob needs no mapping of its own.
ImportJob importJob(const JsonObjectReader& reader) {
    return reader.required("job", &ImportJob::decode);
}

// The first page of the user's lists; its cursor and done flag are not read.
QList<VeskListSummary> myListsPage(const JsonObjectReader& reader) {
    // Unlike chatMessages, this accepts a page that lacks those two fields.
    return reader.list("items", &VeskListSummary::decode);
}

// performStream takes a decoder and then a mapping from the decoded value to the streamed one.
// This fills the second place when both are the same type.
template <class T> auto identity() {
    return [](T value) { return value; };
}

} // namespace

AsyncStream<QList<VeskListSummary>> ConvexRemmetClient::streamMyLists(qint64 pageSize,
                                                                      bool includeAutoLists) const {
    // The size goes in as a double, which holds whole numbers exactly up to 2^53. No cursor is
    // set, so a larger pageSize is the way to watch more lists; the value is passed on without a
    // range check.
    QJsonObject paginationOpts{{QStringLiteral("numItems"), double(pageSize)}};
    // Function paths are the module path, a colon and the exported function's name. They are plain
    // strings, so a misspelt one still compiles and shows up only when the query runs.
    return performStream<QList<VeskListSummary>>(
        QStringLiteral("queries/listMyLists:listMyLists"),
        ConvexArguments{{QStringLiteral("paginationOpts"), QJsonValue(paginationOpts)},
                        {QStringLiteral("includeAutoLists"), QJsonValue(includeAutoLists)}},
        &myListsPage, identity<QList<VeskListSummary>>());
}

AsyncStream<WrappedSummaryResponse> ConvexRemmetClient::streamWrappedSummary(qint64 year) const {
    return performStream<WrappedSummaryResponse>(
        QStringLiteral("queries/getWrappedSummary:getWrappedSummary"),
        ConvexArguments{{QStringLiteral("year"), QJsonValue(double(year))}}, &WrappedSummaryResponse::decode,
        identity<WrappedSummaryResponse>());
}

AsyncStream<ImportJob> ConvexRemmetClient::streamImportJob(const QString& importJobId) const {
    return performStream<ImportJob>(QStringLiteral("queries/getImportJob:getImportJob"),
                                    ConvexArguments{{QStringLiteral("importJobId"), QJsonValue(importJobId)}},
                                    &importJob, identity<ImportJob>());
}

// Passes nullopt, meaning no argument map, where streamCurrentUser passes an empty one. The
// request layer takes an optional, so the two stay distinct and are not interchangeable by type
// alone.
AsyncStream<UserProfile> ConvexRemmetClient::streamUserProfile() const {
    return performStream<UserProfile>(QStringLiteral("queries/getUserProfile:getUserProfile"), std::nullopt,
                                      &UserProfile::decode, identity<UserProfile>());
}

AsyncStream<AuthUser> ConvexRemmetClient::streamCurrentUser() const {
    return performStream<AuthUser>(QStringLiteral("queries/getMe:getMe"), ConvexArguments{},
                                   &AuthUser::decode, identity<AuthUser>());
}

AsyncStream<InstagramAppConnectTokenState>
ConvexRemmetClient::streamInstagramAppConnectTokenState(const QString& tokenId) const {
    return performStream<InstagramAppConnectTokenState>(
        QStringLiteral("instagramDm/linking:getAppConnectTokenState"),
        ConvexArguments{{QStringLiteral("tokenId"), QJsonValue(tokenId)}},
        &InstagramAppConnectTokenState::decode, identity<InstagramAppConnectTokenState>());
}

// A missing item is a malformed answer; a null one means the item is gone (the response
// record says so).
AsyncStream<RemmetDetailsV2> ConvexRemmetClient::streamRemmetDetailV2(const QString& id) const {
    // The one stream here whose decoded type differs from its streamed type: the whole response is
    // decoded, then the lambda takes out the item. The lambda owns its parameter and returns by
    // value, so the move leaves no reference to the dying response.
    return performStream<RemmetDetailsV2>(
        QStringLiteral("v2/remmets/getRemmet:getVisibleRemmet"),
        ConvexArguments{{QStringLiteral("id"), QJsonValue(id)}}, &GetRemmetResponseV2::decode,
        [](GetRemmetResponseV2 response) { return std::move(response.item); });
}

AsyncStream<QList<VeskChatMessage>>
ConvexRemmetClient::streamVeskChatMessages(const QString& threadId) const {
    // Each emission is the whole decoded page, not a change to the last one, so a consumer
    // replaces its list rather than appending.
    return performStream<QList<VeskChatMessage>>(
        QStringLiteral("queries/listVeskChatMessages:listVeskChatMessages"),
        ConvexArguments{{QStringLiteral("threadId"), QJsonValue(threadId)}}, &chatMessages,
        identity<QList<VeskChatMessage>>());
}

AsyncStream<std::optional<ArticleBodyState>>
ConvexRemmetClient::streamArticleBody(const QString& remmetId) const {
    // The streamed type is itself optional: an emitted nullopt means the backend answered null,
    // which is different from the stream ending.
    return performStream<std::optional<ArticleBodyState>>(
        QStringLiteral("articleReader/getArticleBody:getArticleBody"),
        ConvexArguments{{QStringLiteral("remmetId"), QJsonValue(remmetId)}},
        &optionalRecord<ArticleBodyState>, identity<std::optional<ArticleBodyState>>());
}

AsyncStream<std::optional<ArticleReadingState>>
ConvexRemmetClient::streamArticleReadingState(const QString& remmetId) const {
    // A separate query from streamArticleBody, with its own subscription, so a watcher that needs
    // both must combine them and cannot assume they arrive together.
    return performStream<std::optional<ArticleReadingState>>(
        QStringLiteral("articleReader/getArticleReadingState:getArticleReadingState"),
        ConvexArguments{{QStringLiteral("remmetId"), QJsonValue(remmetId)}},
        &optionalRecord<ArticleReadingState>, identity<std::optional<ArticleReadingState>>());
}

} // namespace vesk
