/*
 * Keeps the signed-in user's lists in a cache and in step with the backend. Readers get cached
 * lists while they are fresh enough, or else share one running fetch per environment, user and
 * auto-list flag. Edits go to the backend first and are then applied to the cached copies. Each
 * edit or invalidation raises a generation number, by which a refresh notices that its fetch began
 * too early and must not be stored. The coroutines share one state object and work out the current
 * user anew on each call.
 */
#include "VeskAPI/catalogue/MyListsRepository.h"

#include "VeskConstants/ConvexEnvironment.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/async/SharedTask.h"

#include <QHash>

#include <functional>

namespace vesk {

using Lists = QList<VeskListSummary>;

// Held by shared_ptr, and each coroutine takes its own copy of the pointer, so work in progress
// may outlive the repository object.
struct MyListsRepository::State {
    State(ConvexRemmetClient client, std::shared_ptr<AuthSessionStoring> sessionStore,
          const FileManager& fileManager, std::optional<QString> cacheDirectory)
        : client(std::move(client)), sessionStore(std::move(sessionStore)),
          cache(fileManager, std::move(cacheDirectory)) {}

    ConvexRemmetClient client;
    std::shared_ptr<AuthSessionStoring> sessionStore;
    MyListsDiskCache cache;
    // Keyed by cacheKey, at most one fetch per key. An entry goes when a waiting caller takes the
    // outcome or when an edit or invalidation makes the fetch stale.
    QHash<QString, SharedTask<Lists>> inFlightRefreshes;
    // Raised by every invalidation and local edit; a missing entry counts as 0.
    QHash<QString, qint64> generations;
    // The generation current when the last stored refresh completed.
    QHash<QString, qint64> completedRefreshGenerations;

    Instant now() const { return client.clock()->now(); }
    qint64 generation(const QString& key) const { return generations.value(key, 0); }

    // Fresh means that a refresh was stored in this process, that nothing was edited or
    // invalidated since, and that the copy is younger than maxAge. Without a maxAge nothing is
    // fresh. The refresh generations live in memory only, so lists left on disk by an earlier run
    // are not fresh until a refresh has completed.
    bool isCacheFresh(const MyListsCacheScope& scope, std::optional<double> maxAge) const {
        if (!maxAge) {
            return false;
        }
        const QString key = cacheKey(scope);
        const auto completed = completedRefreshGenerations.constFind(key);
        // The age alone would not do: a local edit is stored with the current time, so an edited
        // copy would look newly fetched.
        if (completed == completedRefreshGenerations.constEnd() || *completed != generation(key)) {
            return false;
        }
        const MyListsCache* loaded = cache.loadedCache(key);
        if (!loaded || !loaded->lastSyncAt) {
            return false;
        }
        // Strictly younger: with a maxAge of 60 an age of 59.5 is fresh and 60 is not.
        return now() - *loaded->lastSyncAt < *maxAge;
    }

    // The running fetch of the scope, or a new one (a task of its own that no caller owns).
    SharedTask<Lists> refreshTask(const MyListsCacheScope& scope, qint64 pageSize) {
        const QString key = cacheKey(scope);
        if (const auto it = inFlightRefreshes.constFind(key); it != inFlightRefreshes.constEnd()) {
            return *it;
        }
        // Captures a copy of the client and not the state. Those who join a running fetch get the
        // page size of the caller who started it, which affects the number of requests but not
        // which lists are asked for.
        auto task = SharedTask<Lists>::start([client = client, pageSize, flag = scope.includeAutoLists] {
            return client.fetchAllMyLists(pageSize, flag);
        });
        inFlightRefreshes.insert(key, task);
        return task;
    }

    void store(const Lists& lists, const MyListsCacheScope& scope) {
        cache.saveCache(MyListsCache{MyListsCache::currentVersion, now(), lists}, scope);
    }

    // Both variants of the scope, whatever its own flag.
    void mutateCachedLists(const MyListsCacheScope& scope, bool createIfMissing,
                           const std::function<void(Lists&)>& edit) {
        for (const bool includeAutoLists : {false, true}) {
            const MyListsCacheScope variant{scope.environmentID, scope.userID, includeAutoLists};
            const QString key = cacheKey(variant);
            // Raised before the cache is looked at, so that a running fetch becomes stale even
            // when there is no cached copy to edit.
            generations.insert(key, generation(key) + 1);
            // The fetch keeps running; its callers see the new generation and fetch again.
            inFlightRefreshes.remove(key);
            auto lists = cache.cachedLists(variant);
            if (!lists) {
                // Only creating a list asks for a new cache. It then holds that single list, which
                // cannot pass for the full set as fresh, because the generation has just moved on.
                if (!createIfMissing) {
                    continue;
                }
                lists.emplace();
            }
            edit(*lists);
            store(*lists, variant);
        }
    }
};

namespace {

using State = MyListsRepository::State;

// Answers nullopt when no session is stored, which callers treat as signed out.
QCoro::Task<std::optional<MyListsCacheScope>> currentScope(std::shared_ptr<State> state,
                                                           bool includeAutoLists) {
    const std::optional<AuthSession> session = co_await state->sessionStore->load();
    if (!session) {
        co_return std::nullopt;
    }
    co_return MyListsCacheScope{VeskConstants::currentEnvironment().id, session->userId, includeAutoLists};
}

// Waits for the shared fetch and decides whether its outcome still counts. The loop repeats while
// edits or invalidations overtake the fetch, and ends with lists, an error or a cancellation.
QCoro::Task<Lists> performRefresh(std::shared_ptr<State> state, MyListsCacheScope scope, qint64 pageSize,
                                  CancellationToken token) {
    token.throwIfCancelled();
    const QString key = cacheKey(scope);
    qint64 startingGeneration = state->generation(key);
    for (;;) {
        const SharedTask<Lists> fetch = state->refreshTask(scope, pageSize);
        std::optional<Lists> lists;
        std::exception_ptr error;
        try {
            // Not this caller's token: stopping the caller stops neither the fetch nor this wait.
            lists = co_await fetch.value();
        } catch (...) {
            error = std::current_exception();
        }
        // Read again after the wait, as the user may have signed out or changed meanwhile.
        const std::optional<MyListsCacheScope> current = co_await currentScope(state, scope.includeAutoLists);
        bool ownsOutcome = false;
        // Several callers can wait for one fetch; the first to get here removes the entry and
        // becomes the one who stores. Comparing the task matters: after an edit the key may
        // already belong to a newer fetch, which must stay registered.
        if (const auto it = state->inFlightRefreshes.constFind(key);
            it != state->inFlightRefreshes.constEnd() && *it == fetch) {
            state->inFlightRefreshes.remove(key);
            ownsOutcome = true;
        }
        if (!current || *current != scope) {
            // Another user or environment: these lists belong to nobody now.
            throw CancellationError();
        }
        const qint64 generation = state->generation(key);
        if (generation != startingGeneration) {
            // Invalidated or edited during the fetch: its outcome is stale.
            token.throwIfCancelled();
            // Say the refresh began at generation 3 and an edit raised it to 4. The loop now aims
            // at 4: if another caller has already stored a refresh for 4, that copy is returned,
            // otherwise a new fetch is awaited. An error of the overtaken fetch is dropped along
            // with its lists.
            startingGeneration = generation;
            const auto completed = state->completedRefreshGenerations.constFind(key);
            const MyListsCache* loaded = state->cache.loadedCache(key);
            if (completed != state->completedRefreshGenerations.constEnd() &&
                *completed == startingGeneration && loaded) {
                Lists stored = loaded->items;
                co_return stored;
            }
            continue;
        }
        // Comes before the cancellation check, so a fetch that succeeded is kept for others even
        // if this caller has given up. There is no co_await between reading the generation and
        // storing, so the two belong together.
        if (lists && ownsOutcome) {
            state->store(*lists, scope);
            state->completedRefreshGenerations.insert(key, generation);
        }
        token.throwIfCancelled();
        if (error) {
            std::rethrow_exception(error);
        }
        co_return *std::move(lists);
    }
}

QCoro::Task<void> produceStream(std::shared_ptr<State> state, AsyncStream<Lists>::Continuation out,
                                qint64 pageSize, bool includeAutoLists, std::optional<double> maxAge,
                                CancellationToken token) {
    // The caller gets its stream back before anything happens.
    co_await convexdetail::ResumeLater{};
    const std::optional<MyListsCacheScope> scope = co_await currentScope(state, includeAutoLists);
    if (!scope) {
        out.finish();
        co_return;
    }
    if (token.isCancelled()) {
        out.finish(CancellationError());
        co_return;
    }
    // A stale copy is still sent, so the reader has something to show during the refresh. A stream
    // thus gives up to two values: the cached lists and then the fetched ones.
    if (const auto cached = state->cache.cachedLists(*scope)) {
        out.yield(*cached);
        if (state->isCacheFresh(*scope, maxAge)) {
            out.finish();
            co_return;
        }
    }
    std::optional<Lists> refreshed;
    std::exception_ptr error;
    try {
        refreshed = co_await performRefresh(state, *scope, pageSize, token);
    } catch (...) {
        error = std::current_exception();
    }
    // The error ends the stream but does not take back a cached value already sent.
    if (error) {
        out.finish(error);
        co_return;
    }
    out.yield(*std::move(refreshed));
    out.finish();
}

QCoro::Task<Lists> refreshIn(std::shared_ptr<State> state, qint64 pageSize, bool includeAutoLists,
                             std::optional<double> maxAge, CancellationToken token) {
    const std::optional<MyListsCacheScope> scope = co_await currentScope(state, includeAutoLists);
    // Signed out counts as having no lists, not as a failure; the stream likewise ends without a
    // value or an error.
    if (!scope) {
        co_return Lists{};
    }
    if (state->isCacheFresh(*scope, maxAge)) {
        if (const MyListsCache* loaded = state->cache.loadedCache(cacheKey(*scope))) {
            Lists stored = loaded->items;
            co_return stored;
        }
    }
    Lists lists = co_await performRefresh(state, *scope, pageSize, std::move(token));
    co_return lists;
}

QCoro::Task<QString> createIn(std::shared_ptr<State> state, QString title,
                              std::optional<QString> descriptionMarkdown, VeskListType listType,
                              std::optional<QString> startDateISO, std::optional<QString> endDateISO) {
    // Determined before the request, so the new list goes into the cache of the user who asked,
    // even if the session changes meanwhile. The flag passed is of no matter, as both variants are
    // edited. Without a session the request is still sent and only the cache step is skipped.
    const std::optional<MyListsCacheScope> scope = co_await currentScope(state, false);
    QString id =
        co_await state->client.createList(title, descriptionMarkdown, listType, startDateISO, endDateISO);
    if (scope) {
        const double now = state->now().secondsSince1970();
        // The reply holds only the id, so the entry is put together from the values sent and the
        // local clock. It stands in until the next refresh replaces it. The values are given by
        // position and must follow the field order of the struct.
        const VeskListSummary created{id,
                                      listType,
                                      title,
                                      descriptionMarkdown,
                                      VeskListGenerationSource::user,
                                      startDateISO,
                                      endDateISO,
                                      scope->userID,
                                      VeskListRole::owner,
                                      VeskListShareAccessLevel::edit,
                                      1,
                                      0,
                                      {},
                                      now,
                                      now};
        state->mutateCachedLists(*scope, true, [&](Lists& lists) {
            // Removed first, so that the list does not appear twice if the cache already has it.
            lists.removeIf([&](const VeskListSummary& list) { return list.id == id; });
            lists.prepend(created);
        });
    }
    co_return id;
}

QCoro::Task<void> updateIn(std::shared_ptr<State> state, QString listId, QString title,
                           std::optional<QString> descriptionMarkdown, VeskListType listType) {
    const std::optional<MyListsCacheScope> scope = co_await currentScope(state, false);
    // If the request fails, its exception leaves here and the cached copies stay as they were.
    co_await state->client.updateList(listId, title, descriptionMarkdown, listType);
    if (!scope) {
        co_return;
    }
    const double now = state->now().secondsSince1970();
    state->mutateCachedLists(*scope, false, [&](Lists& lists) {
        for (VeskListSummary& list : lists) {
            if (list.id == listId) {
                list.listType = listType;
                list.title = title;
                list.descriptionMarkdown = descriptionMarkdown;
                list.updatedAt = now;
                break;
            }
        }
    });
}

void removeFromCaches(State& state, const std::optional<MyListsCacheScope>& scope, const QString& listId) {
    if (!scope) {
        return;
    }
    // An id that is not cached removes nothing, but the generation still rises, so the next
    // refresh asks the backend.
    state.mutateCachedLists(*scope, false, [&](Lists& lists) {
        lists.removeIf([&](const VeskListSummary& list) { return list.id == listId; });
    });
}

QCoro::Task<void> deleteIn(std::shared_ptr<State> state, QString listId, bool deleteRemmets) {
    const std::optional<MyListsCacheScope> scope = co_await currentScope(state, false);
    co_await state->client.deleteList(listId, deleteRemmets);
    removeFromCaches(*state, scope, listId);
}

QCoro::Task<void> leaveIn(std::shared_ptr<State> state, QString listId) {
    const std::optional<MyListsCacheScope> scope = co_await currentScope(state, false);
    co_await state->client.leaveList(listId);
    removeFromCaches(*state, scope, listId);
}

QCoro::Task<void> invalidateIn(std::shared_ptr<State> state) {
    const std::optional<MyListsCacheScope> scope = co_await currentScope(state, false);
    if (!scope) {
        co_return;
    }
    // The cached lists stay in place; they only stop counting as fresh. A stream may still send
    // them first, and then it fetches.
    for (const bool includeAutoLists : {false, true}) {
        const QString key = cacheKey({scope->environmentID, scope->userID, includeAutoLists});
        state->generations.insert(key, state->generation(key) + 1);
        state->inFlightRefreshes.remove(key);
    }
}

} // namespace

MyListsRepository::MyListsRepository(ConvexRemmetClient client,
                                     std::shared_ptr<AuthSessionStoring> sessionStore,
                                     const FileManager& fileManager, std::optional<QString> cacheDirectoryURL)
    : m_state(std::make_shared<State>(std::move(client), std::move(sessionStore), fileManager,
                                      std::move(cacheDirectoryURL))) {}

AsyncStream<Lists> MyListsRepository::myListsStream(qint64 pageSize, bool includeAutoLists,
                                                    std::optional<double> maxAge) {
    auto [continuation, stream] = AsyncStream<Lists>::make();
    // The producer captures the shared state and not this object, so the stream keeps working
    // after the repository is gone.
    const SharedTask<void> producer =
        SharedTask<void>::start([state = m_state, continuation = continuation, pageSize, includeAutoLists,
                                 maxAge](CancellationToken token) {
            return produceStream(state, continuation, pageSize, includeAutoLists, maxAge, std::move(token));
        });
    // When the reader drops the stream, the producer is cancelled. The shared fetch does not get
    // that token and runs on for other callers.
    continuation.onTermination([producer] { producer.cancel(); });
    return std::move(stream);
}

QCoro::Task<Lists> MyListsRepository::refreshMyLists(qint64 pageSize, bool includeAutoLists,
                                                     std::optional<double> maxAge, CancellationToken token) {
    return refreshIn(m_state, pageSize, includeAutoLists, maxAge, std::move(token));
}

QCoro::Task<QString> MyListsRepository::createList(QString title, std::optional<QString> descriptionMarkdown,
                                                   VeskListType listType, std::optional<QString> startDateISO,
                                                   std::optional<QString> endDateISO) {
    return createIn(m_state, std::move(title), std::move(descriptionMarkdown), listType,
                    std::move(startDateISO), std::move(endDateISO));
}

QCoro::Task<void> MyListsRepository::updateList(QString listId, QString title,
                                                std::optional<QString> descriptionMarkdown,
                                                VeskListType listType) {
    return updateIn(m_state, std::move(listId), std::move(title), std::move(descriptionMarkdown), listType);
}

QCoro::Task<void> MyListsRepository::deleteList(QString listId, bool deleteRemmets) {
    return deleteIn(m_state, std::move(listId), deleteRemmets);
}

QCoro::Task<void> MyListsRepository::leaveList(QString listId) {
    return leaveIn(m_state, std::move(listId));
}

QCoro::Task<void> MyListsRepository::invalidateMyLists() {
    return invalidateIn(m_state);
}

} // namespace vesk
