#pragma once
// The signed-in user's lists, served from a loaded copy and a cache file per scope and
// refreshed with at most one backend fetch in flight per scope, however many callers ask.
// Creating, renaming, deleting and leaving lists go to the backend and then edit the cached
// copies of both auto-list variants, so the next read shows the change.
//
// Main-thread confined: state changes only between suspension points (the
// session load, the backend calls, the wait for a fetch), so a refresh reads the scope, its
// fetch entry and the generation again after each of them. The work lives in a shared state
// that running tasks keep, so a task may outlive the repository.

#include "VeskAPI/auth/AuthSessionStoring.h"
#include "VeskAPI/core/ConvexRemmetClient.h"
#include "VeskAPI/lists/ListRecords.h"
#include "VeskAPI/lists/MyListsCache.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/async/AsyncStream.h"
#include "platform/foundation/async/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace vesk {

class MyListsRepository {
public:
    // fileManager must outlive the repository. Without cacheDirectoryURL the files live in
    // the app-group container. Now comes from the client's clock.
    MyListsRepository(ConvexRemmetClient client, std::shared_ptr<AuthSessionStoring> sessionStore,
                      const FileManager& fileManager, std::optional<QString> cacheDirectoryURL);

    // The cached lists (when there are any), then, unless the cache is fresher than maxAge
    // seconds, the refreshed lists; then the end. Ends at once without a session. Dropping
    // the stream cancels its task.
    AsyncStream<QList<VeskListSummary>> myListsStream(qint64 pageSize, bool includeAutoLists,
                                                      std::optional<double> maxAge);
    // The stored lists when fresh for maxAge, else a refresh; empty without a session.
    QCoro::Task<QList<VeskListSummary>> refreshMyLists(qint64 pageSize, bool includeAutoLists,
                                                       std::optional<double> maxAge,
                                                       CancellationToken token = {});
    // The new list's id.
    QCoro::Task<QString> createList(QString title, std::optional<QString> descriptionMarkdown,
                                    VeskListType listType, std::optional<QString> startDateISO,
                                    std::optional<QString> endDateISO);
    QCoro::Task<void> updateList(QString listId, QString title, std::optional<QString> descriptionMarkdown,
                                 VeskListType listType);
    QCoro::Task<void> deleteList(QString listId, bool deleteRemmets);
    QCoro::Task<void> leaveList(QString listId);
    // The next stream or refresh of either variant fetches again. Never throws.
    QCoro::Task<void> invalidateMyLists();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace vesk
