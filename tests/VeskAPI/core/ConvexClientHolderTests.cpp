/*
 * Drives a connection holder through replacements and checks which connection receives a call, who
 * has to wait, and when the old connection is let go. The holder gets two callbacks from the
 * fixture: one builds the connection for a generation number, the other reports whether a saved
 * session exists. A test typically scripts or holds a step, starts a replacement, issues calls,
 * and then reads the fakes by generation to see where they arrived. Tasks run at once up to their
 * first real wait, so much happens before the event loop turns; runTask and spinUntil drive the
 * rest. Fakes must be scripted before the replacement that will use them.
 */
#include "VeskAPI/core/ConvexClientHolder.h"

#include "VeskAPI/core/LiveConvexRequestClient.h"
#include "platform/convex/ConvexClientError.h"
#include "tests/support/FakeRealtimeClient.h"
#include "tests/support/RecordingErrorReporter.h"
#include "tests/support/RecordingLogBackend.h"
#include "tests/support/RunTask.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <map>

namespace vesk::test {
namespace {

using Kind = FakeRealtimeClient::CallKind;
using Event = FakeRealtimeClient::Event;

// Forwards to the live client of a fake and counts the queries that reach it.
class CountingRequestClient final : public ConvexRequestClient {
public:
    // The calls go through a real live client on top of the fake, so the holder is tested with the
    // same adapter around the realtime client.
    explicit CountingRequestClient(std::shared_ptr<RealtimeClient> base) : m_live(std::move(base)) {}
    int queries = 0;

    QCoro::Task<bool> isAuthenticated() override { return m_live.isAuthenticated(); }
    QCoro::Task<CachedLoginResult> loginFromCache() override { return m_live.loginFromCache(); }
    QCoro::Task<void> logout() override { return m_live.logout(); }
    QCoro::Task<SharedJson> query(QString function, std::optional<ConvexArguments> args,
                                  CancellationToken token) override {
        // Counted before the token is passed on, so a query that ends in cancellation still shows
        // which generation it was sent to.
        ++queries;
        return m_live.query(std::move(function), std::move(args), std::move(token));
    }
    QCoro::Task<SharedJson> mutation(QString function, std::optional<ConvexArguments> args) override {
        return m_live.mutation(std::move(function), std::move(args));
    }
    QCoro::Task<SharedJson> action(QString function, std::optional<ConvexArguments> args) override {
        return m_live.action(std::move(function), std::move(args));
    }
    AsyncStream<SharedJson> stream(QString function, std::optional<ConvexArguments> args) override {
        return m_live.stream(std::move(function), std::move(args));
    }

private:
    LiveConvexRequestClient m_live;
};

// Used where a test expects nothing to happen and so has no condition to wait for. Twenty passes
// give work already queued a chance to run before the test looks.
void spinBriefly() {
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
}

// The generation goes into the host name, so a snapshot comparison also shows which connection is
// installed. The parsed value is taken without a check, so the text must stay a valid URL.
Url deploymentUrl(qint64 generation) {
    return *Url::parse(QStringLiteral("https://gen%1.example.convex.cloud").arg(generation));
}

class ConvexClientHolderTest : public ::testing::Test {
protected:
    // The fake of a generation, made on first use so a test can script it in advance.
    std::shared_ptr<FakeRealtimeClient> fake(qint64 generation) {
        // The reference points into the map, so filling the slot also stores the fake. Later
        // requests for the same generation, from the test or from makeConnection, then get the
        // same object.
        auto& slot = fakes[generation];
        if (!slot) {
            slot = std::make_shared<FakeRealtimeClient>();
        }
        return slot;
    }
    // Asking for a generation that has not been built throws, where indexing would quietly insert
    // a null pointer.
    CountingRequestClient& counting(qint64 generation) { return *requestClients.at(generation); }

    ConvexClientConnection makeConnection(qint64 generation) {
        // The hook runs before anything is registered for this generation. A test can start a
        // second replacement from here, while the first is still in the middle of building.
        if (onMake) {
            onMake(generation);
        }
        auto client = std::make_shared<CountingRequestClient>(fake(generation));
        requestClients[generation] = client;
        auto base = fake(generation);
        // The closure owns the fake itself and does not go through the fixture's map. A connection
        // therefore keeps its fake alive after the map entry is erased, which the release tests
        // rely on.
        return ConvexClientConnection{client, [base] { return base->connectionStates(); },
                                      deploymentUrl(generation)};
    }

    QCoro::Task<bool> probe() {
        ++probeCount;
        // Taking the hold out of the member makes it apply to one probe; later probes answer at
        // once. The local copy keeps the step alive while this coroutine is suspended.
        auto hold = std::exchange(probeHold, nullptr);
        if (hold) {
            co_await hold->pass();
        }
        // Read after the wait, so the answer reflects the session flag at the time of release, not
        // at the time of the call.
        const bool answer = savedSession;
        co_return answer;
    }

    std::shared_ptr<ConvexClientHolder> makeHolder() {
        // Both callbacks reach the fixture through a plain pointer, so the holder must not build
        // or probe once the fixture is gone.
        return ConvexClientHolder::create([this](qint64 g) { return makeConnection(g); },
                                          [this] { return probe(); });
    }

    QStringList connectionLines(std::optional<LogLevel> level = std::nullopt) {
        return log->messages(u"ConvexConnection", level);
    }

    ScopedRecordingLog log;
    RecordingErrorReporter reporter;
    // Both maps hold owning references. A test that watches a connection being released has to
    // erase its entries from both first.
    std::map<qint64, std::shared_ptr<FakeRealtimeClient>> fakes;
    std::map<qint64, std::shared_ptr<CountingRequestClient>> requestClients;
    std::function<void(qint64)> onMake;
    std::shared_ptr<HeldStep> probeHold;
    bool savedSession = false;
    int probeCount = 0;
};

TEST(ConvexClientReplacementReasonTest, RawValuesReadBackExactly) {
    EXPECT_EQ(rawValue(ConvexClientReplacementReason::networkChange), QStringLiteral("network_change"));
    EXPECT_EQ(rawValue(ConvexClientReplacementReason::retry), QStringLiteral("retry"));
    EXPECT_EQ(fromRawValue<ConvexClientReplacementReason>(QStringLiteral("network_change")),
              ConvexClientReplacementReason::networkChange);
    EXPECT_EQ(fromRawValue<ConvexClientReplacementReason>(QStringLiteral("retry")),
              ConvexClientReplacementReason::retry);
    // Matching is exact: other letter case, the enumerator's own spelling and a leading space are
    // all refused.
    for (const char* other : {"Retry", "NETWORK_CHANGE", "networkChange", "", " retry"}) {
        EXPECT_FALSE(fromRawValue<ConvexClientReplacementReason>(QString::fromLatin1(other))) << other;
    }
}

TEST_F(ConvexClientHolderTest, NewHolderIsReadyWithoutSigningIn) {
    auto holder = makeHolder();
    // The snapshot holds the generation, whether it has connected, the last replacement reason and
    // the deployment URL. Generation 0 is built by the holder's creation and has no reason yet.
    EXPECT_EQ(holder->snapshot(), (ConvexClientHolderSnapshot{0, false, std::nullopt, deploymentUrl(0)}));

    fake(0)->scriptMutation(QStringLiteral("m:m"), QJsonValue(7));
    const QJsonValue answer = runTask(holder->mutation(QStringLiteral("m:m"), std::nullopt));
    EXPECT_EQ(answer, QJsonValue(7));
    // The session probe and the cached sign-in belong to replacements. The first connection is
    // usable straight away, so this call had nothing to wait for.
    EXPECT_EQ(probeCount, 0);
    EXPECT_EQ(fake(0)->callCount(Kind::loginFromCache), 0);
    EXPECT_TRUE(connectionLines().isEmpty());
}

TEST_F(ConvexClientHolderTest, ConnectedStateCountsOnlyForTheCurrentGeneration) {
    auto holder = makeHolder();
    fake(0)->setConnectionState(ConnectionState::connected);
    ASSERT_TRUE(spinUntil([&] { return holder->snapshot().hasConnected; }));
    // The flag records that the generation has connected at some time. Dropping back to connecting
    // must not clear it; only a replacement starts it again at false.
    fake(0)->setConnectionState(ConnectionState::connecting);
    spinBriefly();
    EXPECT_TRUE(holder->snapshot().hasConnected);

    runTask(holder->replaceClient(ConvexClientReplacementReason::networkChange));
    EXPECT_EQ(holder->snapshot(),
              (ConvexClientHolderSnapshot{1, false, ConvexClientReplacementReason::networkChange,
                                          deploymentUrl(1)}));
    // The replaced connection's events change nothing.
    fake(0)->setConnectionState(ConnectionState::connected);
    spinBriefly();
    EXPECT_FALSE(holder->snapshot().hasConnected);

    fake(1)->setConnectionState(ConnectionState::connected);
    EXPECT_TRUE(spinUntil([&] { return holder->snapshot().hasConnected; }));
}

TEST_F(ConvexClientHolderTest, ReplacementLogsLeavesABreadcrumbAndSkipsSignInWithoutSession) {
    auto holder = makeHolder();
    runTask(holder->replaceClient(ConvexClientReplacementReason::retry));

    // Comparing the complete list also proves that a replacement writes a single info line.
    EXPECT_EQ(connectionLines(LogLevel::info),
              QStringList{QStringLiteral("Replaced the Convex client generation=1 reason=retry.")});
    EXPECT_TRUE(connectionLines(LogLevel::error).isEmpty());
    const auto crumbs = reporter.breadcrumbs(QStringLiteral("convex.connection"));
    ASSERT_EQ(crumbs.size(), 1);
    EXPECT_EQ(crumbs[0].message, QStringLiteral("client_replaced"));
    EXPECT_EQ(crumbs[0].level, SentryLevel::info);
    ASSERT_TRUE(crumbs[0].data);
    EXPECT_EQ(crumbs[0].data->value(QStringLiteral("generation")), QVariant(qint64(1)));
    EXPECT_EQ(crumbs[0].data->value(QStringLiteral("reason")), QVariant(QStringLiteral("retry")));
    // The fixture has no saved session by default. The probe is asked once, and its false answer
    // is what keeps the cached sign-in from being tried.
    EXPECT_EQ(probeCount, 1);
    EXPECT_EQ(fake(1)->callCount(Kind::loginFromCache), 0);
}

TEST_F(ConvexClientHolderTest, CallsDuringAReplacementWaitForTheSignInOfTheNewConnection) {
    auto holder = makeHolder();
    savedSession = true;
    // The sign-in is held before the replacement starts; otherwise it could finish before the call
    // below had a chance to wait.
    auto login = fake(1)->holdNextLoginFromCache();
    fake(1)->scriptMutation(QStringLiteral("m:m"), QJsonValue(1));

    auto replacement = holder->replaceClient(ConvexClientReplacementReason::retry);
    // By now the replacement has run up to the held sign-in, so generation 1 is installed but not
    // ready. The mutation is parked as a waiter and picks its connection when it resumes.
    auto call = holder->mutation(QStringLiteral("m:m"), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return login->reached(); }));
    EXPECT_EQ(holder->readinessWaiterCount(), 1);
    EXPECT_EQ(fake(1)->callCount(Kind::mutation), 0);

    // Neither waits: they go to the connection installed now.
    runTask(holder->logout());
    EXPECT_EQ(fake(1)->callCount(Kind::logout), 1);
    EXPECT_EQ(fake(0)->callCount(Kind::logout), 0);

    login->release();
    // The waiting call is finished first, then the replacement. It lands on generation 1, although
    // generation 0 was still around when the replacement began.
    EXPECT_EQ(runTask(std::move(call)), QJsonValue(1));
    runTask(std::move(replacement));
    EXPECT_EQ(fake(0)->callCount(Kind::mutation), 0);
    EXPECT_EQ(holder->readinessWaiterCount(), 0);
}

TEST_F(ConvexClientHolderTest, FailedSignInIsLoggedAndTheConnectionBecomesReady) {
    auto holder = makeHolder();
    savedSession = true;
    const auto failure = ConvexClientError::internal(QStringLiteral("cached token refused"));
    // The refused sign-in must stay inside the replacement: runTask would rethrow it below and
    // fail the test if it reached the caller.
    fake(1)->scriptLoginFromCacheError(failure);

    auto replacement = holder->replaceClient(ConvexClientReplacementReason::networkChange);
    auto call = holder->action(QStringLiteral("a:a"), std::nullopt);
    runTask(std::move(replacement));
    runTask(std::move(call));

    EXPECT_EQ(
        connectionLines(LogLevel::error),
        QStringList{QStringLiteral("Signing in the replacement Convex client failed generation=1 error=") +
                    failure.localizedDescription()});
    // The waiting action is sent on all the same. If a failed sign-in left the connection unready,
    // its waiters would have nothing to wake them.
    EXPECT_EQ(fake(1)->callCount(Kind::action), 1);
}

TEST_F(ConvexClientHolderTest, OverlappingReplacementsLetTheOvertakenConnectionGoUnused) {
    auto holder = makeHolder();
    auto laterProbe = std::make_shared<HeldStep>();
    std::optional<QCoro::Task<SharedJson>> waitingCall;
    std::optional<QCoro::Task<void>> later;
    // The second replacement starts while the first is still building its connection.
    onMake = [&](qint64 generation) {
        // The nested replacement builds generation 2 through this same hook. Without the check it
        // would start another one, and so on without end.
        if (generation == 1) {
            // Readiness is withdrawn before the new connection is built, so this call already
            // waits instead of going to generation 0.
            waitingCall.emplace(holder->mutation(QStringLiteral("m:m"), std::nullopt));
            // The hold is picked up by the probe of generation 2, since the overtaken replacement
            // does not get as far as probing. The single probe counted below confirms it.
            probeHold = laterProbe;
            later.emplace(holder->replaceClient(ConvexClientReplacementReason::retry));
        }
    };
    fake(2)->scriptMutation(QStringLiteral("m:m"), QJsonValue(2));

    // The outer replacement returns while the later one is still held at its probe. Being
    // overtaken, it has nothing left to sign in or announce, and it must not wake the waiter,
    // which is still counted below.
    runTask(holder->replaceClient(ConvexClientReplacementReason::networkChange));
    EXPECT_EQ(holder->snapshot().generation, 2);
    EXPECT_EQ(holder->snapshot().lastReplacementReason, ConvexClientReplacementReason::retry);
    EXPECT_EQ(holder->readinessWaiterCount(), 1);

    laterProbe->release();
    EXPECT_EQ(runTask(std::move(*waitingCall)), QJsonValue(2));
    runTask(std::move(*later));

    EXPECT_EQ(connectionLines(LogLevel::info),
              QStringList{QStringLiteral("Replaced the Convex client generation=2 reason=retry.")});
    EXPECT_EQ(reporter.breadcrumbs(QStringLiteral("convex.connection")).size(), 1);
    // Generation 1 was built but received no calls, not even a sign-in, and left neither a log
    // line nor a breadcrumb.
    EXPECT_TRUE(fake(1)->calls().isEmpty());
    EXPECT_EQ(fake(0)->callCount(Kind::mutation), 0);
    EXPECT_EQ(holder->readinessWaiterCount(), 0);
    EXPECT_EQ(probeCount, 1);

    // The overtaken connection is let go through the release queue.
    std::weak_ptr<FakeRealtimeClient> overtaken = fakes[1];
    // These entries are the fixture's own references. Once they are gone, the connection expires
    // as soon as the holder's side drops it.
    fakes.erase(1);
    requestClients.erase(1);
    EXPECT_TRUE(spinUntil([&] { return overtaken.expired(); }));
}

TEST_F(ConvexClientHolderTest, ReplacedConnectionIsReleasedLaterNotInTheCallersStack) {
    auto holder = makeHolder();
    std::weak_ptr<FakeRealtimeClient> first = fakes[0];
    // With the fixture's references gone, the connection held by the holder is what keeps the fake
    // alive, so its expiry marks the moment of release.
    fakes.erase(0);
    requestClients.erase(0);
    ASSERT_FALSE(first.expired());

    // The probe answers at once, so the replacement runs to its end right here.
    auto replacement = holder->replaceClient(ConvexClientReplacementReason::retry);
    // The replacement is complete, yet the old connection still exists. Its destruction needs a
    // turn of the event loop, which runTask and spinUntil supply below.
    EXPECT_FALSE(first.expired());
    runTask(std::move(replacement));
    EXPECT_TRUE(spinUntil([&] { return first.expired(); }));
}

TEST_F(ConvexClientHolderTest, CancelledWaiterProceedsOnTheCurrentConnection) {
    auto holder = makeHolder();
    // The probe takes the hold out of the fixture's member, so the test keeps its own reference to
    // release it later. Until then generation 1 is installed but not ready.
    const auto hold = std::make_shared<HeldStep>();
    probeHold = hold;
    auto replacement = holder->replaceClient(ConvexClientReplacementReason::retry);

    // Cancelled before waiting: no waiter is stored.
    CancellationSource early;
    early.cancel();
    EXPECT_THROW(runTask(holder->query(QStringLiteral("q:q"), std::nullopt, early.token())),
                 CancellationError);
    EXPECT_EQ(holder->readinessWaiterCount(), 0);
    // Cancellation ends the wait, not the routing: the query still reaches the current connection
    // with its token, and the error comes back from there.
    EXPECT_EQ(counting(1).queries, 1);

    // Cancelled while waiting: taken out of the waiters and sent on, though not ready.
    CancellationSource late;
    auto call = holder->query(QStringLiteral("q:q"), std::nullopt, late.token());
    ASSERT_TRUE(spinUntil([&] { return holder->readinessWaiterCount() == 1; }));
    late.cancel();
    EXPECT_THROW(runTask(std::move(call)), CancellationError);
    EXPECT_EQ(holder->readinessWaiterCount(), 0);
    // One query from the early token and one from the late one. Both went to generation 1, which
    // was installed but still waiting for its probe.
    EXPECT_EQ(counting(1).queries, 2);
    EXPECT_EQ(counting(0).queries, 0);

    // Finishing the replacement afterwards must cope with a waiter that has already been removed.
    hold->release();
    runTask(std::move(replacement));
    EXPECT_EQ(holder->readinessWaiterCount(), 0);
}

TEST_F(ConvexClientHolderTest, StreamContinuesAcrossReplacementsFromTheNewSubscription) {
    auto holder = makeHolder();
    // Neither script contains an end event, so a subscription stays open after its value, and the
    // move to generation 1 is caused by the replacement alone.
    fake(0)->scriptSubscription(QStringLiteral("s:s"), {Event::valueOf(QJsonValue(1))});
    fake(1)->scriptSubscription(QStringLiteral("s:s"), {Event::valueOf(QJsonValue(2))});

    auto stream = holder->stream(QStringLiteral("s:s"), std::nullopt);
    EXPECT_EQ(runTask(stream.next()), QJsonValue(1));
    EXPECT_EQ(holder->replacementObserverCount(), 1);

    runTask(holder->replaceClient(ConvexClientReplacementReason::networkChange));
    // The consumer keeps reading the same stream object. It sees 1 from the old subscription and
    // then 2 from the new one, with no end or error between them.
    EXPECT_EQ(runTask(stream.next()), QJsonValue(2));
    ASSERT_EQ(fake(0)->subscriptions().size(), 1);
    EXPECT_TRUE(fake(0)->subscriptions()[0]->cancelled);

    // Stopping the consumer cancels the current subscription and removes the observer.
    stream.cancel();
    EXPECT_TRUE(spinUntil([&] { return holder->replacementObserverCount() == 0; }));
    EXPECT_TRUE(spinUntil([&] { return fake(1)->subscriptions()[0]->cancelled; }));

    // Nothing holds the holder any more.
    std::weak_ptr<ConvexClientHolder> weak = holder;
    // With the stream stopped, the test's pointer was the last lasting owner. Failure to expire
    // would mean that a stream's driver keeps the holder alive.
    holder.reset();
    EXPECT_TRUE(spinUntil([&] { return weak.expired(); }));
}

TEST_F(ConvexClientHolderTest, BurstOfReplacementsCostsAStreamOneFurtherRestart) {
    auto holder = makeHolder();
    auto stream = holder->stream(QStringLiteral("s:s"), std::nullopt);
    // The first subscription is made inside the call to stream, before the event loop runs and
    // before the consumer asks for a value.
    EXPECT_EQ(fake(0)->callCount(Kind::subscribe), 1);

    // Three replacements before the driver has read the first signal; each runs to its end
    // at once, since the probe answers at once.
    for (int i = 0; i < 3; ++i) {
        auto replacement = holder->replaceClient(ConvexClientReplacementReason::retry);
        Q_UNUSED(replacement);
    }
    ASSERT_EQ(holder->snapshot().generation, 3);
    spinBriefly();

    // The first signal restarts; the two later ones merged into one more restart.
    EXPECT_EQ(fake(1)->callCount(Kind::subscribe), 0);
    EXPECT_EQ(fake(2)->callCount(Kind::subscribe), 0);
    // A restart subscribes on the connection current at that moment, not on the one that raised
    // the signal. By the time the driver runs, generation 3 is installed, so both restarts land
    // there and generations 1 and 2 are skipped.
    ASSERT_EQ(fake(3)->callCount(Kind::subscribe), 2);
    EXPECT_TRUE(fake(3)->subscriptions()[0]->cancelled);
    EXPECT_FALSE(fake(3)->subscriptions()[1]->cancelled);

    // The surviving subscription must be the one wired to the consumer, so a value sent through it
    // has to come out of the stream.
    fake(3)->subscriptions()[1]->yield(QJsonValue(9));
    EXPECT_EQ(runTask(stream.next()), QJsonValue(9));
}

TEST_F(ConvexClientHolderTest, FailingSubscriptionEndsTheStreamAndIsNotRestarted) {
    auto holder = makeHolder();
    fake(0)->scriptSubscription(
        QStringLiteral("s:s"),
        {Event::valueOf(QJsonValue(1)), Event::errorOf(ConvexClientError::server(QStringLiteral("boom")))});
    auto stream = holder->stream(QStringLiteral("s:s"), std::nullopt);
    EXPECT_EQ(runTask(stream.next()), QJsonValue(1));
    EXPECT_THROW(runTask(stream.next()), ConvexClientError);
    // Waiting for the observer to go makes the next step meaningful: the replacement then finds no
    // stream to signal.
    EXPECT_TRUE(spinUntil([&] { return holder->replacementObserverCount() == 0; }));

    runTask(holder->replaceClient(ConvexClientReplacementReason::retry));
    spinBriefly();
    EXPECT_EQ(fake(1)->callCount(Kind::subscribe), 0);
}

TEST_F(ConvexClientHolderTest, EndOfTheCurrentSubscriptionFinishesTheStream) {
    auto holder = makeHolder();
    fake(0)->scriptSubscription(QStringLiteral("s:s"), {Event::finished()});
    auto stream = holder->stream(QStringLiteral("s:s"), std::nullopt);
    // A normal end arrives as an empty optional, not as an exception. It differs from a
    // replacement, where the old subscription is cancelled but the stream carries on.
    EXPECT_EQ(runTask(stream.next()), std::nullopt);
}

TEST(ConvexClientConnectionTest, LiveConnectionReadsTheClientsStatesWithoutConnecting) {
    auto fake = std::make_shared<FakeRealtimeClient>();
    const auto connection = ConvexClientConnection::make(fake, deploymentUrl(0));
    EXPECT_EQ(connection.deploymentURL, deploymentUrl(0));
    // Building the connection must not start any work on the client; reading its states is left to
    // whoever calls the state function.
    EXPECT_TRUE(fake->calls().isEmpty());
    auto states = connection.webSocketStates();
    // The stream begins with the client's present state, so a reader gets a value without waiting
    // for a change. For a fake that has not been touched, that is connecting.
    EXPECT_EQ(runTask(states.next()), ConnectionState::connecting);
}

} // namespace
} // namespace vesk::test
