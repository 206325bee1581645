/*
 * Drives the session store over an in-memory keychain whose failures can be scripted, and compares
 * the stored bytes, the log lines and the events on update streams with what each operation should
 * leave behind. Stores built in one test share the service and the fixture's environment string,
 * so a second store object finds what the first one saved. Saves wait on one process-wide lock,
 * and keychain work runs on a queue off the main thread; some tests hold the lock or the queue to
 * fix the order of steps. Absent events are proved by a later clear arriving first on the stream.
 */
#include "VeskAPI/auth/KeychainSessionStore.h"

#include "VeskAPI/auth/KeychainStore.h"
#include "platform/foundation/DecodingError.h"
#include "platform/keychain/KeychainBackend.h"
#include "tests/VeskAPI/auth/AuthTestSupport.h"
#include "tests/support/RunTask.h"

#include <future>

namespace vesk {
namespace {

using keychain::InMemoryKeychain;
using keychain::ItemKey;
using test::makeTestSession;
namespace Status = keychain::Status;

const QString kService = QStringLiteral("example.vesk.session");

class KeychainSessionStoreTest : public test::KeychainFixture {
protected:
    // The lambda reads the fixture's environment when the store asks for it, not when the store is
    // built, so a test can switch environments under a live store. It captures the fixture, which
    // must outlive the store.
    KeychainSessionStore makeStore(const QString& prefix = QStringLiteral("session.")) {
        return KeychainSessionStore(kService, prefix, [this] { return environment; });
    }
    // Looks into the fake keychain directly, past the store and its lock. None means no item at
    // all; an item with no bytes comes back as an empty array, and some tests depend on that
    // difference.
    std::optional<QByteArray> item(const QString& account = QStringLiteral("session.prod")) const {
        return keychain->stored(ItemKey{kService, account, {}});
    }
    QString environment = QStringLiteral("prod");
};

// Collects up to count events and stops early if the stream ends, so callers check the size or
// compare whole lists. While the stream is open it waits for the next event, so ask for no more
// than will be published. The stream is held by reference and must outlive the task.
QCoro::Task<QList<SessionUpdateEvent>> take(AsyncStream<SessionUpdateEvent>& stream, int count) {
    QList<SessionUpdateEvent> events;
    for (int i = 0; i < count; ++i) {
        auto event = co_await stream.next();
        if (!event) {
            break;
        }
        events.append(*event);
    }
    co_return events;
}

TEST_F(KeychainSessionStoreTest, SaveLoadAndClearAcrossStoreObjects) {
    const AuthSession session = makeTestSession();
    {
        auto writer = makeStore();
        test::runTask(writer.save(session));
    }
    // A new object holds nothing from the writer, so the session can only have come from the
    // keychain.
    auto reader = makeStore();
    EXPECT_EQ(test::runTask(reader.load()), session);
    EXPECT_TRUE(log->backend()
                    .messages(LogLevel::info)
                    .contains(QStringLiteral("Loaded session from keychain (env=prod).")));

    auto clearer = makeStore();
    test::runTask(clearer.clear());
    EXPECT_FALSE(test::runTask(makeStore().load()).has_value());
    EXPECT_FALSE(item().has_value());
}

TEST_F(KeychainSessionStoreTest, SaveLogLineShowsLengthsAndShortIdOnly) {
    auto store = makeStore();
    test::runTask(store.save(makeTestSession()));
    const QStringList lines = log->backend().messages();
    // Exactly one line, so the save logs nothing else that could give away more. The id is cut to
    // its first 8 characters: user-123456789 becomes user-123.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines.first(), QStringLiteral("Saved session; env=prod expiresAt=2023-11-14 23:13:20 +0000 "
                                            "userId=user-123 accessTokenLength=15 refreshTokenLength=16"));
    EXPECT_FALSE(allLogText().contains(QStringLiteral("SECRET")));
}

TEST_F(KeychainSessionStoreTest, CallsOutliveTheStore) {
    // The keychain work runs off the main thread; the store is gone before the calls resume.
    // The queue is held until then: a job finished before the call awaits it resumes the call
    // at once, while the store is still there.
    const auto holdQueue = [] {
        // The queued job keeps the shared future and blocks the queue's thread until the caller,
        // who gets the promise, sets its value. A test that never set it would leave later
        // keychain work stuck behind the job.
        auto release = std::make_shared<std::promise<void>>();
        (void)KeychainStore::queue().run([held = release->get_future().share()] { held.wait(); });
        return release;
    };
    auto held = holdQueue();
    auto store = std::make_unique<KeychainSessionStore>(kService, QStringLiteral("session."),
                                                        [this] { return environment; });
    // Subscribed while the store exists, so the last check on it can tell that the stream ended
    // together with the store.
    auto updates = store->sessionUpdates();
    auto saving = store->save(makeTestSession());
    // The save has started but its keychain work is stuck behind the held job, so from here the
    // task has to finish without the store object.
    store.reset();
    held->set_value();
    test::runTask(std::move(saving));
    EXPECT_TRUE(item().has_value());
    // The item was written, yet the stream gives no event: it ended with its store.
    EXPECT_FALSE(test::runTask(updates.next()).has_value());

    // The first promise is already fulfilled and the queue is running again, so it takes a new one
    // to block it for the second half.
    held = holdQueue();
    store = std::make_unique<KeychainSessionStore>(kService, QStringLiteral("session."),
                                                   [this] { return environment; });
    // Both arguments are parts of temporaries that die at the end of this statement, before the
    // held queue lets the call go on, so the task must carry its own copies.
    auto clearing =
        store->clearIfCurrentSessionMatches(makeTestSession().userId, makeTestSession().refreshToken);
    store.reset();
    held->set_value();
    EXPECT_TRUE(test::runTask(std::move(clearing)));
    EXPECT_FALSE(item().has_value());
}

TEST_F(KeychainSessionStoreTest, LoadWithNothingStored) {
    auto store = makeStore();
    EXPECT_FALSE(test::runTask(store.load()).has_value());
    EXPECT_EQ(log->backend().messages(), QStringList{QStringLiteral("No session in keychain (env=prod).")});
}

// Bytes that don't decode count as no session for a load, but they are left in place; a later save
// writes over them without first having to clear.
TEST_F(KeychainSessionStoreTest, InvalidJsonIsNoneKeptAndReplacedBySave) {
    keychain->write(ItemKey{kService, QStringLiteral("session.prod"), {}}, "{not json");
    auto store = makeStore();
    EXPECT_FALSE(test::runTask(store.load()).has_value());
    EXPECT_TRUE(log->backend()
                    .messages(LogLevel::error)
                    .first()
                    .startsWith(QStringLiteral("Failed to load session: ")));
    EXPECT_EQ(item(), QByteArray("{not json"));
    test::runTask(store.save(makeTestSession()));
    EXPECT_EQ(test::runTask(store.load()), makeTestSession());
}

TEST_F(KeychainSessionStoreTest, ReadFailureIsLoggedAndNone) {
    test::runTask(makeStore().save(makeTestSession()));
    // Armed after the save, so the failure hits the load's read. The stored session is intact, and
    // the caller still gets none rather than an exception.
    keychain->failNext(InMemoryKeychain::Operation::read, Status::authFailed);
    auto store = makeStore();
    EXPECT_FALSE(test::runTask(store.load()).has_value());
    EXPECT_TRUE(log->backend()
                    .messages(LogLevel::error)
                    .contains(QStringLiteral("Failed to load session: Keychain error: -25293")));
}

TEST_F(KeychainSessionStoreTest, FailedSaveThrowsPublishesNothingAndKeepsOld) {
    auto store = makeStore();
    test::runTask(store.save(makeTestSession()));
    // Subscribed after the good save, so that save's event can't be mistaken for one from the
    // failing save.
    auto updates = store.sessionUpdates();
    keychain->failNext(InMemoryKeychain::Operation::write, Status::notAvailable);
    EXPECT_THROW(test::runTask(store.save(makeTestSession(QStringLiteral("other")))),
                 KeychainStore::KeychainError);
    EXPECT_EQ(test::runTask(store.load())->userId, makeTestSession().userId);
    // Gives the stream something to deliver. Had the failed save published, its event would come
    // first and the kind below would not be cleared; without this clear, take would wait for an
    // event that never comes.
    test::runTask(store.clear());
    const auto events = test::runTask(take(updates, 1));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().kind, SessionUpdateEvent::Case::cleared);
}

// Clearing is published even when there was nothing to remove, so a listener can't conclude from
// the event that a session had been stored.
TEST_F(KeychainSessionStoreTest, ClearWithNothingStoredStillPublishes) {
    auto store = makeStore();
    auto updates = store.sessionUpdates();
    test::runTask(store.clear());
    EXPECT_EQ(test::runTask(take(updates, 1)), QList<SessionUpdateEvent>{SessionUpdateEvent::cleared()});
    EXPECT_EQ(log->backend().messages(), QStringList{QStringLiteral("Cleared session (env=prod).")});
}

TEST_F(KeychainSessionStoreTest, ClearThatCannotDeleteRetriesThenOverwrites) {
    auto store = makeStore();
    test::runTask(store.save(makeTestSession()));

    // One failure: the retry removes it.
    keychain->failNext(InMemoryKeychain::Operation::remove, Status::internalComponent);
    // The failure is used up by the first attempt and the second one succeeds. The error line
    // still appears once, for the attempt that failed.
    test::runTask(store.clear());
    EXPECT_FALSE(item().has_value());
    EXPECT_EQ(log->backend().messages(LogLevel::error),
              QStringList{QStringLiteral("Failed to clear session: Keychain error: -26276")});

    // Deletion keeps failing: the item is overwritten, and a cleared session never comes back.
    test::runTask(store.save(makeTestSession()));
    // Drops the error line from the first half, so the count of 2 below covers just the first
    // attempt and the retry of the next clear.
    log->backend().clear();
    keychain->failAlways(InMemoryKeychain::Operation::remove, Status::internalComponent);
    test::runTask(store.clear());
    // Compares equal only if the item exists and is empty; a missing item would be none and fail
    // here. The fallback thus leaves an item behind, with nothing of the session in it.
    EXPECT_EQ(item(), QByteArray());
    EXPECT_EQ(log->backend().messages(LogLevel::error).size(), 2);
    // A new store reads the empty item as no session and logs it in the same words as a missing
    // one, not as a decoding error.
    EXPECT_FALSE(test::runTask(makeStore().load()).has_value());
    EXPECT_TRUE(log->backend().messages().contains(QStringLiteral("No session in keychain (env=prod).")));
    keychain->failAlways(InMemoryKeychain::Operation::remove, Status::success);
}

TEST_F(KeychainSessionStoreTest, ConditionalClear) {
    auto store = makeStore();
    const AuthSession session = makeTestSession();
    test::runTask(store.save(session));
    auto updates = store.sessionUpdates();

    // Each half of the match is wrong in turn, first the refresh token and then the user id, so a
    // check of just one of them would fail here.
    EXPECT_FALSE(
        test::runTask(store.clearIfCurrentSessionMatches(session.userId, QStringLiteral("other-token"))));
    EXPECT_FALSE(
        test::runTask(store.clearIfCurrentSessionMatches(QStringLiteral("someone"), session.refreshToken)));
    EXPECT_TRUE(item().has_value());

    EXPECT_TRUE(test::runTask(store.clearIfCurrentSessionMatches(session.userId, session.refreshToken)));
    EXPECT_FALSE(item().has_value());
    // Only the matching clear published.
    EXPECT_EQ(test::runTask(take(updates, 1)), QList<SessionUpdateEvent>{SessionUpdateEvent::cleared()});
    // With nothing stored there is nothing to match, so repeating a successful clear answers
    // false.
    EXPECT_FALSE(test::runTask(store.clearIfCurrentSessionMatches(session.userId, session.refreshToken)));
}

TEST_F(KeychainSessionStoreTest, ConditionalUpdate) {
    auto store = makeStore();
    AuthSession session = makeTestSession();
    // A known first name makes the rename to Bea below a real change.
    session.userFirstName = QStringLiteral("Ann");
    test::runTask(store.save(session));
    auto updates = store.sessionUpdates();
    log->backend().clear();

    const auto rename = [](const AuthSession& s) {
        return s.updatingUser(std::nullopt, QStringLiteral("Bea"), std::nullopt, std::nullopt);
    };
    // For another user the change is not applied and the result is none. The log again cuts the id
    // to 8 characters: someone-else becomes someone-.
    EXPECT_FALSE(
        test::runTask(store.updateSessionIfCurrent(QStringLiteral("someone-else"), rename)).has_value());
    EXPECT_EQ(log->backend().messages(),
              QStringList{QStringLiteral(
                  "Skipped session update; stored session is not for userId=someone- (env=prod).")});

    // An update that changes nothing still returns the stored session, so the result alone doesn't
    // tell a caller whether anything was written or published.
    const auto same =
        test::runTask(store.updateSessionIfCurrent(session.userId, [](const AuthSession& s) { return s; }));
    EXPECT_EQ(same, session);

    const auto updated = test::runTask(store.updateSessionIfCurrent(session.userId, rename));
    ASSERT_TRUE(updated.has_value());
    EXPECT_EQ(updated->userFirstName, QStringLiteral("Bea"));
    EXPECT_EQ(test::runTask(store.load()), updated);
    // Only the real change was published.
    EXPECT_EQ(test::runTask(take(updates, 1)),
              QList<SessionUpdateEvent>{SessionUpdateEvent::saved(*updated)});
}

// Unlike load, which turns undecodable bytes into none, a conditional update passes the decoding
// error on to its caller.
TEST_F(KeychainSessionStoreTest, ConditionalUpdateFailsOnUndecodableItem) {
    keychain->write(ItemKey{kService, QStringLiteral("session.prod"), {}}, "garbage");
    auto store = makeStore();
    EXPECT_THROW(test::runTask(store.updateSessionIfCurrent(QStringLiteral("u"),
                                                            [](const AuthSession& s) { return s; })),
                 DecodingError);
    // The lock is shared by the whole process, so one left locked by the exception would stall
    // later saves in every store.
    EXPECT_FALSE(KeychainSessionStore::processLock().isLocked());
}

TEST_F(KeychainSessionStoreTest, StreamsSeeOnlyLaterEventsAndEndedStreamsAreDropped) {
    auto store = makeStore();
    test::runTask(store.save(makeTestSession()));
    // Opened after the save, so it must not replay that event: the first one it sees is the clear.
    auto late = store.sessionUpdates();
    auto ended = store.sessionUpdates();
    // Cancelled before the clear, so publishing has to cope with a subscriber that has already
    // ended.
    ended.cancel();
    test::runTask(store.clear());
    EXPECT_EQ(test::runTask(take(late, 1)), QList<SessionUpdateEvent>{SessionUpdateEvent::cleared()});
    EXPECT_TRUE(ended.isTerminated());
}

TEST_F(KeychainSessionStoreTest, EnvironmentIsTakenAfreshForEveryOperation) {
    auto store = makeStore();
    test::runTask(store.save(makeTestSession()));
    // The account name is prefix plus environment, so the same store now works on
    // session.dev-shared and no longer sees the session under session.prod, which stays stored.
    environment = QStringLiteral("dev-shared");
    EXPECT_FALSE(test::runTask(store.load()).has_value());
    test::runTask(store.save(makeTestSession(QStringLiteral("dev-user"))));
    EXPECT_TRUE(item(QStringLiteral("session.dev-shared")).has_value());
    EXPECT_TRUE(item(QStringLiteral("session.prod")).has_value());
}

// Service and prefix both differ, so the two saves touch separate items and nothing but the common
// lock can make one wait for the other.
TEST_F(KeychainSessionStoreTest, StoresOfDifferentServicesShareOneLock) {
    auto first = KeychainSessionStore(kService, QStringLiteral("a."), [] { return QStringLiteral("prod"); });
    auto second = KeychainSessionStore(QStringLiteral("other.service"), QStringLiteral("b."),
                                       [] { return QStringLiteral("prod"); });
    QList<QString> finished;
    test::runTask([&]() -> QCoro::Task<void> {
        auto held = co_await KeychainSessionStore::processLock().lock();
        auto run = [&](KeychainSessionStore& store, QString name) -> QCoro::Task<void> {
            co_await store.save(makeTestSession());
            finished.append(name);
        };
        // QCoro tasks start running when called, so both saves are already waiting for the lock, a
        // before b. The lambda has to stay alive until both are awaited, because their frames use
        // its captures.
        auto a = run(first, QStringLiteral("a"));
        auto b = run(second, QStringLiteral("b"));
        // A round trip through the keychain queue gives a save that had slipped past the lock the
        // chance to finish and show up in the list.
        co_await KeychainStore::runOffMain([] {});
        // An ASSERT would not compile here: it contains a plain return, which a coroutine can't
        // have.
        EXPECT_TRUE(finished.isEmpty());
        held.unlock();
        co_await a;
        co_await b;
    });
    EXPECT_EQ(finished, (QList<QString>{QStringLiteral("a"), QStringLiteral("b")}));
}

TEST_F(KeychainSessionStoreTest, LockServesWaitersInArrivalOrder) {
    QList<int> order;
    test::runTask([&]() -> QCoro::Task<void> {
        auto held = co_await KeychainSessionStore::processLock().lock();
        auto waiter = [&](int n) -> QCoro::Task<void> {
            auto guard = co_await KeychainSessionStore::processLock().lock();
            order.append(n);
        };
        // Each call runs up to the lock and queues there, so the arrival order is 1, 2, 3 before
        // the lock is released. Each guard is released as its coroutine ends, which lets the next
        // waiter in.
        auto one = waiter(1);
        auto two = waiter(2);
        auto three = waiter(3);
        held.unlock();
        co_await one;
        co_await two;
        co_await three;
    });
    EXPECT_EQ(order, (QList<int>{1, 2, 3}));
}

} // namespace
} // namespace vesk
