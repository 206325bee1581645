/*
 * Drives SessionModel through restore, sign-in, sign-out and the current-user stream while the
 * test controls the store, the auth server and the realtime client. A typical test seeds the
 * store, builds a model, runs restore() to its end, then feeds userStream() and checks the state,
 * the callback counters and the recorded events. Coroutines that have to stay suspended for a
 * while go through the start helpers, which leave their outcome in shared pointers that spinUntil
 * polls; runTask serves those that can finish without further help. The last test replaces the
 * hand-fed stream with a real backend subscription.
 */
#include "VeskMac/signin/SessionModel.h"

#include "VeskAPI/core/ConvexRemmetClient.h"
#include "VeskAPI/telemetry/AnalyticsEvents.h"
#include "tests/VeskMac/signin/SignInTestSupport.h"
#include "tests/support/RunTask.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::FakeRealtimeClient;
using test::makeSession;
using test::makeUser;
using test::runTask;
using test::spinUntil;

class SessionModelTest : public test::SessionFixture {};

// A coroutine started now, its outcome kept for the test to read later.
template <typename T> struct Started {
    // Both members are shared pointers because the coroutine and the test hold separate copies of
    // this struct. What the coroutine writes into its copy therefore shows up in the test's copy.
    std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();
    std::shared_ptr<bool> done = std::make_shared<bool>(false);
};

// With T itself an optional there are two layers: the outer one is empty until the coroutine
// finishes, the inner one is empty when waitForUser() gave no user. That is why tests write
// **waiter.value to reach the inner one.
Started<std::optional<AuthUser>> startWaitForUser(SessionModel& model) {
    Started<std::optional<AuthUser>> started;
    // The lambda captures nothing and takes everything as parameters, because parameters are kept
    // in the coroutine frame while captures would die with the temporary lambda. The model goes in
    // by reference, so it has to outlive the wait.
    [](SessionModel& m, Started<std::optional<AuthUser>> s) -> QCoro::Task<void> {
        auto user = co_await m.waitForUser();
        // The value is stored before the flag is raised, so a test that has seen done may
        // dereference the value.
        s.value->emplace(std::move(user));
        *s.done = true;
    }(model, started);
    return started;
}

// A counter instead of a flag, so that checking for exactly 1 would also catch a waiter resumed
// twice.
std::shared_ptr<int> startWaitUntilRestored(SessionModel& model) {
    auto count = std::make_shared<int>(0);
    [](SessionModel& m, std::shared_ptr<int> c) -> QCoro::Task<void> {
        co_await m.waitUntilRestored();
        ++*c;
    }(model, count);
    return count;
}

// Starts the model's restore; the flag is set once it has finished.
std::shared_ptr<bool> startRestore(SessionModel& model) {
    auto done = std::make_shared<bool>(false);
    [](SessionModel& m, std::shared_ptr<bool> d) -> QCoro::Task<void> {
        co_await m.restore();
        *d = true;
    }(model, done);
    return done;
}

TEST_F(SessionModelTest, LaunchWithoutStoredSessionEndsSignedOutWithoutCallback) {
    auto model = makeModel();
    EXPECT_EQ(model->state(), SessionState::restoring());
    // Two waiters are parked before the restore, so the test shows that finishing it releases both
    // and not just the first.
    auto first = startWaitUntilRestored(*model);
    auto second = startWaitUntilRestored(*model);
    EXPECT_EQ(*first, 0);

    runTask(model->restore());

    EXPECT_EQ(model->state(), SessionState::signedOut());
    ASSERT_TRUE(spinUntil([&] { return *first == 1 && *second == 1; }));
    // Going from restoring to signed out because nothing was stored is not a sign-out, so neither
    // callback runs.
    EXPECT_EQ(signedOutCount, 0);
    EXPECT_EQ(signedInCount, 0);
    // runTask can only return if the wait ends by itself: a signed-out model has no user to wait
    // for and answers none at once.
    EXPECT_EQ(runTask(model->waitForUser()), std::nullopt);
    EXPECT_EQ(realtime->callCount(FakeRealtimeClient::CallKind::loginFromCache), 0);
}

TEST_F(SessionModelTest, LaunchWithStoredSessionActivatesAndDeliversTheUserToAnEarlyWaiter) {
    store->setSession(makeSession());
    store->holdLoads();
    auto model = makeModel();
    auto restored = startWaitUntilRestored(*model);
    auto restoredToo = startWaitUntilRestored(*model);
    // With loads held, restore() cannot complete, so it is started in the background; runTask here
    // would wait for a release that comes later in this same test.
    const auto restoreDone = startRestore(*model);
    ASSERT_TRUE(spinUntil([&] { return store->heldLoadCount() == 1; }));
    EXPECT_EQ(model->state(), SessionState::restoring());
    EXPECT_EQ(*restored, 0);
    // The realtime client's login is not waited for: the stored session signs in.
    auto hold = realtime->holdNextLoginFromCache();
    // The login hold is already in place when the load goes on. Restore finishing while that login
    // is still held proves that sign-in does not depend on it.
    store->releaseLoads();
    ASSERT_TRUE(spinUntil([&] { return *restoreDone; }));
    EXPECT_TRUE(hold->reached());
    hold->release();

    const Account expected{QStringLiteral("user-1"), QStringLiteral("user-1@example.com"),
                           QStringLiteral("Ada Lovelace"), false};
    EXPECT_EQ(model->state(), SessionState::signedIn(expected));
    ASSERT_EQ(signedInAccounts.size(), 1);
    EXPECT_EQ(signedInAccounts.at(0), expected);
    ASSERT_TRUE(spinUntil([&] { return *restored == 1 && *restoredToo == 1; }));
    // Once restored, a caller goes on at once.
    runTask(model->waitUntilRestored());

    auto waiter = startWaitForUser(*model);
    ASSERT_EQ(userStreams.size(), 1);
    // Gives a waiter that resumes too early the chance to do so before the check that it is still
    // parked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(*waiter.done);
    userStream().yield(makeUser());
    ASSERT_TRUE(spinUntil([&] { return *waiter.done; }));
    EXPECT_EQ(**waiter.value, makeUser());
    EXPECT_EQ(model->user(), makeUser());
    // Once the record is known, a later call returns it without another yield on the stream.
    EXPECT_EQ(runTask(model->waitForUser()), makeUser());
}

// An error from the realtime client's cached login does not undo the restore: the stored session
// alone decides, and the callback still runs once.
TEST_F(SessionModelTest, FailedCachedLoginStillSignsIn) {
    store->setSession(makeSession());
    realtime->scriptLoginFromCacheError(ConvexClientError::internal(QStringLiteral("offline")));
    auto model = makeModel();
    runTask(model->restore());
    EXPECT_TRUE(model->isSignedIn());
    EXPECT_EQ(signedInCount, 1);
}

TEST_F(SessionModelTest, SignOutWhileSignedInConvergesOnOneTransition) {
    store->setSession(makeSession());
    auto model = makeModel();
    runTask(model->restore());
    // No user record has been yielded, so this waiter is parked when sign-out starts and has to be
    // released by it with none.
    auto waiter = startWaitForUser(*model);
    // Drops the events recorded up to here, so the exact list compared below holds only what
    // signOut() adds.
    analytics.clear();

    runTask(model->signOut());

    EXPECT_EQ(analytics.eventNames(), QStringList{QStringLiteral("auth signed_out")});
    EXPECT_FALSE(store->session().has_value());
    EXPECT_EQ(model->user(), std::nullopt);
    EXPECT_EQ(model->state(), SessionState::signedOut());
    ASSERT_TRUE(spinUntil([&] { return *waiter.done; }));
    EXPECT_FALSE((**waiter.value).has_value());
    // The store's "cleared" arrives too; the callback still fires once.
    QCoreApplication::processEvents();
    EXPECT_EQ(signedOutCount, 1);
    EXPECT_EQ(realtime->callCount(FakeRealtimeClient::CallKind::logout), 1);
    // The server logout gets the refresh token as stored.
    ASSERT_TRUE(spinUntil([&] { return authAPI->logouts.size() == 1; }));
    // The expected token keeps its leading and trailing space, which would expose any trimming on
    // the way to the server.
    EXPECT_EQ(authAPI->logouts.at(0), QStringLiteral(" SECRET-refresh-user-1 "));
    EXPECT_GE(analytics.resetCount(), 1);
}

// A failing server logout neither blocks the local sign-out nor suppresses its callback.
TEST_F(SessionModelTest, SignOutCompletesWhenTheServerLogoutFails) {
    store->setSession(makeSession());
    authAPI->failLogout = true;
    auto model = makeModel();
    runTask(model->restore());
    runTask(model->signOut());
    EXPECT_EQ(model->state(), SessionState::signedOut());
    EXPECT_EQ(signedOutCount, 1);
}

// With nobody signed in there is no event, no callback and no server logout, yet the store clear
// and the realtime logout still run once each.
TEST_F(SessionModelTest, SignOutWhileSignedOutSendsNothingButClearsAgain) {
    auto model = makeModel();
    runTask(model->restore());
    runTask(model->signOut());
    EXPECT_TRUE(analytics.events(QStringLiteral("auth signed_out")).isEmpty());
    EXPECT_EQ(signedOutCount, 0);
    EXPECT_EQ(store->clearCount(), 1);
    EXPECT_EQ(realtime->callCount(FakeRealtimeClient::CallKind::logout), 1);
    EXPECT_TRUE(authAPI->logouts.isEmpty());
}

// restore() is never run here, so the model leaves restoring directly. Unlike a sign-out from
// signedOut, this fires the callback, but no event is sent because no account was signed in.
TEST_F(SessionModelTest, SignOutBeforeRestorationFinishedFiresTheCallback) {
    auto model = makeModel();
    runTask(model->signOut());
    EXPECT_EQ(model->state(), SessionState::signedOut());
    EXPECT_EQ(signedOutCount, 1);
    EXPECT_TRUE(analytics.events(QStringLiteral("auth signed_out")).isEmpty());
}

TEST_F(SessionModelTest, SessionClearedElsewhereSignsOutOnItsOwn) {
    store->setSession(makeSession());
    auto model = makeModel();
    runTask(model->restore());
    userStream().yield(makeUser());
    ASSERT_TRUE(spinUntil([&] { return model->user().has_value(); }));
    // Earlier steps may have reset analytics already, so the later check compares with this
    // baseline instead of a fixed number.
    const int resetsBefore = analytics.resetCount();

    // The store is cleared directly and signOut() is not called, so the model can only learn of it
    // from the store.
    runTask(store->clear());

    ASSERT_TRUE(spinUntil([&] { return signedOutCount == 1; }));
    EXPECT_EQ(model->state(), SessionState::signedOut());
    EXPECT_EQ(model->user(), std::nullopt);
    EXPECT_GT(analytics.resetCount(), resetsBefore);
    // The subscription of the signed-out account is gone.
    userStream().yield(makeUser(QStringLiteral("late")));
    // Lets a record that was wrongly still subscribed arrive before the user is checked again.
    QCoreApplication::processEvents();
    EXPECT_EQ(model->user(), std::nullopt);
}

TEST_F(SessionModelTest, ClearedWhileRestoringOrSignedOutIsIgnored) {
    auto model = makeModel();
    store->setSession(makeSession());
    store->holdLoads();
    // Restore is now stuck inside the load, which puts the following clear in the middle of
    // restoring.
    const auto restoreDone = startRestore(*model);
    ASSERT_TRUE(spinUntil([&] { return store->heldLoadCount() == 1; }));
    runTask(store->clear());
    QCoreApplication::processEvents();
    EXPECT_EQ(signedOutCount, 0);
    EXPECT_EQ(model->state(), SessionState::restoring());
    // The load had read the session before the clear.
    store->releaseLoads();
    ASSERT_TRUE(spinUntil([&] { return *restoreDone; }));
    EXPECT_TRUE(model->isSignedIn());

    // The callback count goes from 0 to 1 on this sign-out and has to stay at 1 after the extra
    // clear, which finds the model already signed out.
    runTask(model->signOut());
    EXPECT_EQ(signedOutCount, 1);
    runTask(store->clear());
    QCoreApplication::processEvents();
    EXPECT_EQ(signedOutCount, 1);
}

// Losing the stream is no sign-out: the model logs one error line, keeps the user it last received
// and stays signed in.
TEST_F(SessionModelTest, FailingUserStreamLogsOnceAndKeepsTheLastUser) {
    store->setSession(makeSession());
    auto model = makeModel();
    runTask(model->restore());
    userStream().yield(makeUser());
    ASSERT_TRUE(spinUntil([&] { return model->user().has_value(); }));
    userStream().finish(ConvexClientError::internal(QStringLiteral("gone")));
    ASSERT_TRUE(spinUntil([&] { return !log->messages(u"MacSession").isEmpty(); }));
    const QStringList lines = log->messages(u"MacSession", LogLevel::error);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("Current user stream ended: ")))
        << lines.at(0).toStdString();
    EXPECT_EQ(model->user(), makeUser());
    EXPECT_TRUE(model->isSignedIn());
}

// A waiter parked for a record the subscription will never bring gets none instead of
// waiting for good, whether the stream fails or simply finishes.
TEST_F(SessionModelTest, ParkedUserWaiterResumesWithNoneWhenTheStreamEndsFirst) {
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "fails" : "finishes");
        store->setSession(makeSession());
        auto model = makeModel();
        runTask(model->restore());
        auto waiter = startWaitForUser(*model);
        // Confirms the waiter is really parked before the stream ends; otherwise the none seen
        // later could have come from an early return.
        QCoreApplication::processEvents();
        EXPECT_FALSE(*waiter.done);
        if (fails) {
            userStream().finish(ConvexClientError::internal(QStringLiteral("gone")));
        } else {
            userStream().finish();
        }
        ASSERT_TRUE(spinUntil([&] { return *waiter.done; }));
        EXPECT_FALSE((**waiter.value).has_value());
        EXPECT_TRUE(model->isSignedIn());
    }
}

// A new activation replaces the stream; a waiter parked before stays for the new stream's record.
TEST_F(SessionModelTest, ReplacedUserStreamLeavesTheWaiterToTheNewOne) {
    store->setSession(makeSession());
    auto model = makeModel();
    runTask(model->restore());
    // This waiter is parked while the first stream is current, before the second sign-in opens
    // another.
    auto waiter = startWaitForUser(*model);
    runTask(model->signIn(SignInMethod::google, SignInFlow::web, std::nullopt, std::nullopt,
                          []() -> QCoro::Task<AuthResponse> { co_return test::makeResponse(); }));
    ASSERT_EQ(userStreams.size(), 2);
    QCoreApplication::processEvents();
    // Replacing a stream must not be treated like a stream that ended, which would have resumed
    // this waiter with none.
    EXPECT_FALSE(*waiter.done);
    userStreams.last().yield(makeUser());
    ASSERT_TRUE(spinUntil([&] { return *waiter.done; }));
    EXPECT_EQ(**waiter.value, makeUser());
}

TEST_F(SessionModelTest, ObservedPropertiesNotifyOnlyOnChange) {
    auto model = makeModel();
    QSignalSpy signingIn(model.get(), &SessionModel::isSigningInChanged);
    QSignalSpy error(model.get(), &SessionModel::signInErrorChanged);
    QSignalSpy state(model.get(), &SessionModel::stateChanged);
    QSignalSpy user(model.get(), &SessionModel::userChanged);

    // Of these three calls the second changes nothing, so two notifications are expected: false to
    // true, then true to false.
    model->setIsSigningIn(true);
    model->setIsSigningIn(true);
    model->setIsSigningIn(false);
    EXPECT_EQ(signingIn.count(), 2);

    // Again two changes out of four calls: none to the text, then the text back to none.
    model->setSignInError(QStringLiteral("Nope."));
    model->setSignInError(QStringLiteral("Nope."));
    model->setSignInError(std::nullopt);
    model->setSignInError(std::nullopt);
    EXPECT_EQ(error.count(), 2);

    store->setSession(makeSession());
    runTask(model->restore());
    // Restoring goes straight to signed in, with no state in between that would notify.
    EXPECT_EQ(state.count(), 1);
    userStream().yield(makeUser());
    userStream().yield(makeUser());
    ASSERT_TRUE(spinUntil([&] { return model->user().has_value(); }));
    // The wait above ends with the first record, so the second, equal one gets its chance to
    // notify before the count is taken.
    QCoreApplication::processEvents();
    EXPECT_EQ(user.count(), 1);

    // Signing in again as the same account sets an equal state: the callback runs, no notification.
    runTask(model->signIn(SignInMethod::apple, SignInFlow::native, std::nullopt, std::nullopt,
                          []() -> QCoro::Task<AuthResponse> {
                              auto response = test::makeResponse();
                              // The names make this account equal to the restored one, whose full
                              // name is Ada Lovelace. A different name would change the state and
                              // raise the count to 2.
                              response.user->firstName = QStringLiteral("Ada");
                              response.user->lastName = QStringLiteral("Lovelace");
                              co_return response;
                          }));
    // One call comes from the restore and one from this sign-in.
    EXPECT_EQ(signedInCount, 2);
    EXPECT_EQ(state.count(), 1);
}

} // namespace
} // namespace vesk

namespace vesk {
namespace {

// The model over the backend client's real current-user subscription.
TEST_F(SessionModelTest, FollowsTheBackendsCurrentUserQuery) {
    store->setSession(makeSession());
    // Scripted before restore(), because activation is what opens the subscription. The record is
    // already waiting there, so waitForUser() can finish without a yield.
    realtime->scriptSubscription(
        QStringLiteral("queries/getMe:getMe"),
        {FakeRealtimeClient::Event::valueOf(QJsonObject{{QStringLiteral("id"), QStringLiteral("user-1")}})});
    // The dependencies are put together by hand instead of through makeModel(), so that
    // streamCurrentUser can come from a ConvexRemmetClient over the same realtime client and
    // store.
    SessionDependencies dependencies;
    dependencies.sessionStore = store;
    dependencies.authAPI = authAPI;
    dependencies.convexClient = realtime;
    dependencies.streamCurrentUser =
        SessionDependencies::currentUserOf(std::make_shared<ConvexRemmetClient>(realtime, store));
    SessionModel model(std::move(dependencies), preferences, analyticsService);
    runTask(model.restore());
    const auto user = runTask(model.waitForUser());
    ASSERT_TRUE(user.has_value());
    EXPECT_EQ(user->id, QStringLiteral("user-1"));
}

} // namespace
} // namespace vesk
