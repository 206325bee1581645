#include "tests/VeskAPI/lists/MyListsTestSupport.h"

#include "VeskAPI/catalogue/MyListsRepository.h"
#include "VeskConstants/ConvexEnvironment.h"
#include "tests/support/ControllableClock.h"
#include "tests/support/FakeConvexRequestClient.h"
#include "tests/support/FakeSessionStore.h"
#include "tests/support/RecordingLogBackend.h"
#include "tests/support/RunTask.h"

#include <QFile>

#include <gtest/gtest.h>

#include <exception>
#include <vector>

namespace vesk::test {
namespace {

using Lists = QList<VeskListSummary>;

const QString listsPath = QStringLiteral("queries/listMyLists:listMyLists");
const QString createPath = QStringLiteral("mutations/createList:createList");
const QString updatePath = QStringLiteral("mutations/updateList:updateList");
const QString deletePath = QStringLiteral("mutations/deleteList:deleteList");
const QString leavePath = QStringLiteral("mutations/leaveList:leaveList");

AuthSession sessionOf(const QString& userId) {
    AuthSession session;
    session.accessToken = QStringLiteral("access");
    session.refreshToken = QStringLiteral("refresh");
    session.userId = userId;
    session.expiresAt = Instant(4'000'000'000.0);
    session.refreshExpiresAt = Instant(4'000'000'000.0);
    return session;
}

struct Collected {
    std::vector<Lists> values;
    std::exception_ptr error;
};

Collected collect(AsyncStream<Lists> stream) {
    return runTask([&]() -> QCoro::Task<Collected> {
        Collected result;
        try {
            for (;;) {
                std::optional<Lists> value = co_await stream.next();
                if (!value) {
                    break;
                }
                result.values.push_back(*std::move(value));
            }
        } catch (...) {
            result.error = std::current_exception();
        }
        co_return result;
    });
}

bool isCancellation(const std::exception_ptr& error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (...) {
    }
    return false;
}

// A refresh started now and left running; its outcome is read later.
struct Pending {
    std::optional<Lists> lists;
    std::exception_ptr error;
    bool done = false;
};

QCoro::Task<void> track(QCoro::Task<Lists> task, std::shared_ptr<Pending> pending) {
    try {
        pending->lists = co_await task;
    } catch (...) {
        pending->error = std::current_exception();
    }
    pending->done = true;
}

class MyListsRepositoryTest : public ::testing::Test {
protected:
    MyListsRepositoryTest() { files.container = containerDir.path(); }

    QString environment() const { return VeskConstants::currentEnvironment().id; }
    MyListsCacheScope scopeOf(bool includeAutoLists, const QString& user = QStringLiteral("user-1")) const {
        return {environment(), user, includeAutoLists};
    }
    QString filePath(bool includeAutoLists, const QString& user = QStringLiteral("user-1")) const {
        return cacheFolder(containerDir.path()) + u'/' + cacheKey(scopeOf(includeAutoLists, user)) + u".json";
    }
    // A cache file written by an earlier process.
    void seedFile(bool includeAutoLists, QList<QString> listIds) {
        MyListsDiskCache other(files, std::nullopt);
        Lists lists;
        for (const QString& id : listIds)
            lists.append(summary(id));
        other.saveCache(MyListsCache{3, clock->now(), lists}, scopeOf(includeAutoLists));
        files.writes.clear();
    }
    std::optional<MyListsCache> fileCache(bool includeAutoLists) {
        MyListsDiskCache reader(files, std::nullopt);
        if (!QFile::exists(filePath(includeAutoLists)))
            return std::nullopt;
        return reader.readCacheFile(filePath(includeAutoLists));
    }
    std::shared_ptr<Pending> startRefresh(std::optional<double> maxAge = std::nullopt,
                                          bool includeAutoLists = false) {
        auto pending = std::make_shared<Pending>();
        track(repository.refreshMyLists(25, includeAutoLists, maxAge), pending);
        return pending;
    }

    TemporaryXdgHome home;
    ScopedRecordingLog log;
    QTemporaryDir containerDir;
    CountingFileManager files;
    std::shared_ptr<ControllableClock> clock = std::make_shared<ControllableClock>();
    std::shared_ptr<FakeConvexRequestClient> backend = std::make_shared<FakeConvexRequestClient>();
    std::shared_ptr<FakeSessionStore> store =
        std::make_shared<FakeSessionStore>(sessionOf(QStringLiteral("user-1")));
    // The repository keeps its own copy of the client, so the clock is set before it is made.
    ConvexRemmetClient client = [this] {
        ConvexRemmetClient made{std::static_pointer_cast<ConvexRequestClient>(backend),
                                std::static_pointer_cast<AuthSessionStoring>(store)};
        made.setClock(clock);
        return made;
    }();
    MyListsRepository repository{client, store, files, std::nullopt};
};

TEST_F(MyListsRepositoryTest, WithoutASessionTheStreamEndsAndARefreshIsEmpty) {
    store->setSession(std::nullopt);
    const Collected collected = collect(repository.myListsStream(25, false, 3600));
    EXPECT_TRUE(collected.values.empty());
    EXPECT_FALSE(collected.error);
    EXPECT_TRUE(runTask(repository.refreshMyLists(25, false, std::nullopt)).isEmpty());
    runTask(repository.invalidateMyLists());
    EXPECT_TRUE(backend->calls().isEmpty());
}

TEST_F(MyListsRepositoryTest, StreamGivesTheFileThenTheFetchThenServesFreshCopies) {
    seedFile(false, {QStringLiteral("old")});
    backend->setReply(listsPath, listsPage({QStringLiteral("a"), QStringLiteral("b")}));

    const Collected first = collect(repository.myListsStream(25, false, 3600));
    ASSERT_EQ(first.values.size(), 2u);
    EXPECT_EQ(ids(first.values[0]), QList<QString>{QStringLiteral("old")});
    EXPECT_EQ(ids(first.values[1]), (QList<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(backend->callCount(listsPath), 1);
    EXPECT_EQ(backend->calls(listsPath).at(0).args,
              (ConvexArguments{{QStringLiteral("includeAutoLists"), QJsonValue(false)},
                               {QStringLiteral("paginationOpts"),
                                QJsonValue(QJsonObject{{QStringLiteral("numItems"), 25.0}})}}));
    EXPECT_EQ(ids(fileCache(false)->items), (QList<QString>{QStringLiteral("a"), QStringLiteral("b")}));

    clock->advanceSeconds(3599);
    const Collected again = collect(repository.myListsStream(25, false, 3600));
    ASSERT_EQ(again.values.size(), 1u);
    EXPECT_EQ(ids(again.values[0]), (QList<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(ids(runTask(repository.refreshMyLists(25, false, 3600))),
              (QList<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(backend->callCount(listsPath), 1);

    clock->advanceSeconds(1); // exactly maxAge old: no longer fresh
    EXPECT_EQ(collect(repository.myListsStream(25, false, 3600)).values.size(), 2u);
    EXPECT_EQ(backend->callCount(listsPath), 2);
}

TEST_F(MyListsRepositoryTest, WithoutMaxAgeEveryCallFetches) {
    backend->setReply(listsPath, listsPage({QStringLiteral("a")}));
    runTask(repository.refreshMyLists(25, false, std::nullopt));
    runTask(repository.refreshMyLists(25, false, std::nullopt));
    EXPECT_EQ(collect(repository.myListsStream(25, false, std::nullopt)).values.size(), 2u);
    EXPECT_EQ(backend->callCount(listsPath), 3);
}

TEST_F(MyListsRepositoryTest, PagesAreFollowedUntilTheLastOrAMissingCursor) {
    backend->enqueueReply(listsPath, listsPage({QStringLiteral("a")}, false, QStringLiteral("c1")));
    backend->enqueueReply(listsPath, listsPage({QStringLiteral("b")}, false));
    EXPECT_EQ(ids(runTask(repository.refreshMyLists(10, true, std::nullopt))),
              (QList<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    const auto calls = backend->calls(listsPath);
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls.at(1).args->at(QStringLiteral("paginationOpts")),
              QJsonValue(QJsonObject{{QStringLiteral("numItems"), 10.0},
                                     {QStringLiteral("cursor"), QStringLiteral("c1")}}));
    EXPECT_EQ(calls.at(1).args->at(QStringLiteral("includeAutoLists")), QJsonValue(true));
}

TEST_F(MyListsRepositoryTest, TenConcurrentRefreshesShareOneFetchAndOneWrite) {
    backend->hold(listsPath);
    backend->enqueueReply(listsPath, listsPage({QStringLiteral("a")}, false, QStringLiteral("c1")));
    backend->enqueueReply(listsPath, listsPage({QStringLiteral("b")}));
    std::vector<std::shared_ptr<Pending>> refreshes;
    for (int i = 0; i < 10; ++i)
        refreshes.push_back(startRefresh());
    ASSERT_TRUE(spinUntil([&] { return backend->heldCount(listsPath) == 1; }));
    backend->stopHolding(listsPath);
    EXPECT_TRUE(backend->releaseNext(listsPath));
    ASSERT_TRUE(spinUntil([&] {
        return std::all_of(refreshes.begin(), refreshes.end(), [](const auto& p) { return p->done; });
    }));
    for (const auto& refresh : refreshes) {
        ASSERT_TRUE(refresh->lists.has_value());
        EXPECT_EQ(ids(*refresh->lists), (QList<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    }
    EXPECT_EQ(backend->callCount(listsPath), 2); // one fetch of two pages
    EXPECT_EQ(files.writeCount(), 1);
    // The stored refresh now serves a fresh read.
    EXPECT_EQ(collect(repository.myListsStream(25, false, 60)).values.size(), 1u);
}

TEST_F(MyListsRepositoryTest, AnInvalidationDuringAFetchMakesItsWaitersFetchAgain) {
    backend->hold(listsPath);
    backend->enqueueReply(listsPath, listsPage({QStringLiteral("stale")}));
    backend->enqueueReply(listsPath, listsPage({QStringLiteral("new")}));
    const auto first = startRefresh();
    const auto second = startRefresh();
    ASSERT_TRUE(spinUntil([&] { return backend->heldCount(listsPath) == 1; }));
    runTask(repository.invalidateMyLists());
    backend->stopHolding(listsPath);
    EXPECT_TRUE(backend->releaseNext(listsPath));
    ASSERT_TRUE(spinUntil([&] { return first->done && second->done; }));
    for (const auto& refresh : {first, second}) {
        ASSERT_TRUE(refresh->lists.has_value());
        EXPECT_EQ(ids(*refresh->lists), QList<QString>{QStringLiteral("new")});
    }
    EXPECT_EQ(backend->callCount(listsPath), 2);
    EXPECT_EQ(files.writeCount(), 1);
    EXPECT_EQ(ids(fileCache(false)->items), QList<QString>{QStringLiteral("new")});
}

TEST_F(MyListsRepositoryTest, AFailedRefreshLeavesTheCacheAndFetchesAgainNextTime) {
    seedFile(false, {QStringLiteral("old")});
    backend->enqueueError(listsPath, std::runtime_error("backend down"));
    const Collected collected = collect(repository.myListsStream(25, false, 3600));
    ASSERT_EQ(collected.values.size(), 1u);
    EXPECT_EQ(ids(collected.values[0]), QList<QString>{QStringLiteral("old")});
    EXPECT_TRUE(collected.error);
    EXPECT_EQ(ids(fileCache(false)->items), QList<QString>{QStringLiteral("old")});
    EXPECT_EQ(files.writeCount(), 0);

    backend->setReply(listsPath, listsPage({QStringLiteral("a")}));
    EXPECT_EQ(ids(runTask(repository.refreshMyLists(25, false, 3600))), QList<QString>{QStringLiteral("a")});
    EXPECT_EQ(backend->callCount(listsPath), 2);
}

TEST_F(MyListsRepositoryTest, AnotherUserSigningInDuringAFetchCancelsIt) {
    backend->hold(listsPath);
    backend->setReply(listsPath, listsPage({QStringLiteral("a")}));
    const auto refresh = startRefresh();
    ASSERT_TRUE(spinUntil([&] { return backend->heldCount(listsPath) == 1; }));
    store->setSession(sessionOf(QStringLiteral("user-2")));
    backend->releaseAll();
    ASSERT_TRUE(spinUntil([&] { return refresh->done; }));
    EXPECT_TRUE(isCancellation(refresh->error));
    EXPECT_EQ(files.writeCount(), 0);
    EXPECT_FALSE(QFile::exists(filePath(false)));
    EXPECT_FALSE(QFile::exists(filePath(false, QStringLiteral("user-2"))));
}

TEST_F(MyListsRepositoryTest, DroppingTheStreamLetsTheFetchFinishAndStore) {
    backend->hold(listsPath);
    backend->setReply(listsPath, listsPage({QStringLiteral("a")}));
    {
        AsyncStream<Lists> stream = repository.myListsStream(25, false, std::nullopt);
        ASSERT_TRUE(spinUntil([&] { return backend->heldCount(listsPath) == 1; }));
    }
    backend->releaseAll();
    ASSERT_TRUE(spinUntil([&] { return files.writeCount() == 1; }));
    EXPECT_EQ(ids(fileCache(false)->items), QList<QString>{QStringLiteral("a")});
}

TEST_F(MyListsRepositoryTest, CreateListFillsBothVariantsAndMakesThemStale) {
    clock->setNow(Instant(1'800'000'000.5));
    backend->setReply(createPath, QJsonObject{{QStringLiteral("list_id"), QStringLiteral("new")}});
    EXPECT_EQ(runTask(repository.createList(QStringLiteral("Trips"), QString(), VeskListType::todo,
                                            std::nullopt, QStringLiteral("2025-01-02"))),
              QStringLiteral("new"));
    const auto call = backend->calls(createPath).at(0);
    EXPECT_EQ(call.args,
              (ConvexArguments{{QStringLiteral("title"), QJsonValue(QStringLiteral("Trips"))},
                               {QStringLiteral("listType"), QJsonValue(QStringLiteral("TODO"))},
                               {QStringLiteral("startDateIso"), std::nullopt},
                               {QStringLiteral("endDateIso"), QJsonValue(QStringLiteral("2025-01-02"))}}));
    for (bool variant : {false, true}) {
        const auto cache = fileCache(variant);
        ASSERT_TRUE(cache.has_value()) << variant;
        ASSERT_EQ(cache->items.size(), 1);
        const VeskListSummary& created = cache->items.at(0);
        EXPECT_EQ(created.id, QStringLiteral("new"));
        EXPECT_EQ(created.ownerUserID, QStringLiteral("user-1"));
        EXPECT_EQ(created.role, VeskListRole::owner);
        EXPECT_EQ(created.accessLevel, VeskListShareAccessLevel::edit);
        EXPECT_EQ(created.contributorCount, 1);
        EXPECT_EQ(created.descriptionMarkdown, QString());
        EXPECT_EQ(created.createdAt, 1'800'000'000.5);
        EXPECT_EQ(cache->lastSyncAt, Instant(1'800'000'000.5));
    }
    backend->setReply(listsPath, listsPage({QStringLiteral("new"), QStringLiteral("x")}));
    const Collected collected = collect(repository.myListsStream(25, true, 3600));
    ASSERT_EQ(collected.values.size(), 2u);
    EXPECT_EQ(ids(collected.values[0]), QList<QString>{QStringLiteral("new")});
    EXPECT_EQ(collected.values[1].size(), 2);
}

TEST_F(MyListsRepositoryTest, CreateListReplacesACachedEntryOfTheSameId) {
    seedFile(false, {QStringLiteral("a"), QStringLiteral("new"), QStringLiteral("b")});
    backend->setReply(createPath, QJsonObject{{QStringLiteral("list_id"), QStringLiteral("new")}});
    runTask(repository.createList(QStringLiteral("T"), QStringLiteral("d"), VeskListType::standard,
                                  std::nullopt, std::nullopt));
    EXPECT_EQ(ids(fileCache(false)->items),
              (QList<QString>{QStringLiteral("new"), QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(fileCache(false)->items.at(0).title, QStringLiteral("T"));
    EXPECT_EQ(backend->calls(createPath).at(0).args->at(QStringLiteral("descriptionMarkdown")),
              QJsonValue(QStringLiteral("d")));
}

TEST_F(MyListsRepositoryTest, UpdateListEditsTheFirstMatchAndRewritesOnlyExistingCaches) {
    seedFile(false, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")});
    backend->setReply(updatePath, QJsonValue(QJsonValue::Null));
    backend->setReply(listsPath, listsPage({QStringLiteral("a")}));
    clock->advanceSeconds(10);
    runTask(repository.updateList(QStringLiteral("a"), QStringLiteral("Renamed"), std::nullopt,
                                  VeskListType::todo));
    const Lists edited = fileCache(false)->items;
    ASSERT_EQ(edited.size(), 3);
    EXPECT_EQ(edited.at(0).title, QStringLiteral("Renamed"));
    EXPECT_EQ(edited.at(2).title, QStringLiteral("List"));
    EXPECT_EQ(edited.at(0).listType, VeskListType::todo);
    EXPECT_FALSE(edited.at(0).descriptionMarkdown.has_value());
    EXPECT_EQ(edited.at(0).ownerUserID, QStringLiteral("owner"));
    EXPECT_EQ(edited.at(0).updatedAt, clock->now().secondsSince1970());
    EXPECT_FALSE(fileCache(true).has_value()); // that variant had no cache and gets none
    EXPECT_FALSE(backend->calls(updatePath).at(0).args->contains(QStringLiteral("descriptionMarkdown")));

    // An id that is not cached still rewrites the cache with a new sync time, and makes it stale.
    clock->advanceSeconds(10);
    runTask(
        repository.updateList(QStringLiteral("zzz"), QStringLiteral("X"), QString(), VeskListType::standard));
    EXPECT_EQ(fileCache(false)->lastSyncAt, clock->now());
    EXPECT_EQ(backend->calls(updatePath).at(1).args->at(QStringLiteral("descriptionMarkdown")),
              QJsonValue(QString()));
    EXPECT_EQ(collect(repository.myListsStream(25, false, 3600)).values.size(), 2u);
}

TEST_F(MyListsRepositoryTest, DeleteAndLeaveRemoveEveryEntryOfTheIdFromBothVariants) {
    seedFile(false, {QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("b"), QStringLiteral("x")});
    seedFile(true, {QStringLiteral("x"), QStringLiteral("c")});
    backend->setReply(deletePath, QJsonDocument::fromJson(R"({"deleted_list_id":"x","deleted_remmet_ids":[],
        "skipped_non_owner_remmet_ids":[]})")
                                      .object());
    runTask(repository.deleteList(QStringLiteral("x"), true));
    EXPECT_EQ(ids(fileCache(false)->items), (QList<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(ids(fileCache(true)->items), QList<QString>{QStringLiteral("c")});
    EXPECT_EQ(backend->calls(deletePath).at(0).args->at(QStringLiteral("deleteRemmets")), QJsonValue(true));

    backend->setReply(leavePath, QJsonValue(QJsonValue::Null));
    runTask(repository.leaveList(QStringLiteral("c")));
    EXPECT_TRUE(fileCache(true)->items.isEmpty());
}

TEST_F(MyListsRepositoryTest, AFailedEditTouchesNothing) {
    seedFile(false, {QStringLiteral("a")});
    backend->setError(deletePath, std::runtime_error("nope"));
    EXPECT_THROW(runTask(repository.deleteList(QStringLiteral("a"), false)), std::runtime_error);
    // A reply that does not decode fails the call too.
    backend->setReply(leavePath, QJsonObject{});
    EXPECT_THROW(runTask(repository.leaveList(QStringLiteral("a"))), DecodingError);
    EXPECT_EQ(ids(fileCache(false)->items), QList<QString>{QStringLiteral("a")});
    EXPECT_EQ(files.writeCount(), 0);
}

TEST_F(MyListsRepositoryTest, EditsWithoutASessionCallTheBackendOnly) {
    store->setSession(std::nullopt);
    backend->setReply(createPath, QJsonObject{{QStringLiteral("list_id"), QStringLiteral("n")}});
    EXPECT_EQ(runTask(repository.createList(QStringLiteral("T"), std::nullopt, VeskListType::standard,
                                            std::nullopt, std::nullopt)),
              QStringLiteral("n"));
    EXPECT_EQ(backend->callCount(createPath), 1);
    EXPECT_EQ(files.writeCount(), 0);
}

} // namespace
} // namespace vesk::test
