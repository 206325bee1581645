/*
 * Drives LiveConvexRequestClient against a fake realtime client to show how one-shot queries are
 * built on subscriptions. A query takes the first value, then cancels its subscription; an early
 * end, an error or a cancellation surfaces as an exception instead. The remaining tests cover auth
 * state, cached login and streams. Events are scripted per path before the call, and the fake's
 * subscription records are inspected afterwards.
 */
#include "VeskAPI/core/LiveConvexRequestClient.h"
#include "tests/support/FakeRealtimeClient.h"
#include "tests/support/RunTask.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

using Event = FakeRealtimeClient::Event;
const QString path = QStringLiteral("queries/q:q");

class LiveClientTest : public ::testing::Test {
protected:
    // Declared before the client because members are initialised in declaration order and the
    // client is built from this pointer.
    std::shared_ptr<FakeRealtimeClient> realtime = std::make_shared<FakeRealtimeClient>();
    LiveConvexRequestClient client{std::static_pointer_cast<RealtimeClient>(realtime)};
};

TEST_F(LiveClientTest, QueryTakesTheFirstValueAndCancelsTheSubscription) {
    // The second value must be ignored: the result is 1.0, not 2.0.
    realtime->scriptSubscription(path, {Event::valueOf(QJsonValue(1.0)), Event::valueOf(QJsonValue(2.0))});
    EXPECT_EQ(runTask(client.query(path, std::nullopt, {})), QJsonValue(1.0));
    EXPECT_TRUE(realtime->subscriptions().at(0)->cancelled);
}

TEST_F(LiveClientTest, QueryEndingWithoutAValueFailsInsteadOfHanging) {
    realtime->scriptSubscription(path, {Event::finished()});
    try {
        runTask(client.query(path, std::nullopt, {}));
        ADD_FAILURE() << "no error";
    } catch (const ConvexClientError& error) {
        EXPECT_EQ(error.kind(), ConvexClientError::Kind::internalError);
        EXPECT_EQ(error.text(), LiveConvexRequestClient::endedWithoutValueMessage());
    }
}

TEST_F(LiveClientTest, QueryCancellation) {
    CancellationSource before;
    before.cancel();
    EXPECT_THROW(runTask(client.query(path, std::nullopt, before.token())), CancellationError);
    // A token cancelled before the call prevents the subscription from being opened at all.
    EXPECT_TRUE(realtime->subscriptions().isEmpty());

    CancellationSource during;
    // Nothing is scripted for the path, so the query stays pending with its subscription open. The
    // subscription already exists before the task is awaited, which lets the test cancel in
    // mid-flight.
    auto task = client.query(path, std::nullopt, during.token());
    ASSERT_EQ(realtime->subscriptions().size(), 1);
    during.cancel();
    EXPECT_THROW(runTask(std::move(task)), CancellationError);
    EXPECT_TRUE(realtime->subscriptions().at(0)->cancelled);
    // A value arriving afterwards goes nowhere.
    EXPECT_FALSE(realtime->subscriptions().at(0)->yield(QJsonValue(3.0)));
}

TEST_F(LiveClientTest, QueryFailureIsThrownUnchanged) {
    realtime->scriptSubscription(path, {Event::errorOf(ConvexClientError::server(QStringLiteral("down")))});
    try {
        runTask(client.query(path, std::nullopt, {}));
        ADD_FAILURE() << "no error";
    } catch (const ConvexClientError& error) {
        EXPECT_EQ(error.kind(), ConvexClientError::Kind::serverError);
        EXPECT_EQ(error.text(), QStringLiteral("down"));
    }
}

TEST_F(LiveClientTest, IsAuthenticatedWaitsThroughLoading) {
    realtime->setAuthState(AuthState::loading());
    auto task = client.isAuthenticated();
    // Lets the pending task run while the state is still loading; an implementation that treated
    // loading as an answer would settle here with the wrong result.
    QCoreApplication::processEvents();
    realtime->setAuthState(AuthState::authenticated(std::make_shared<int>(1)));
    EXPECT_TRUE(runTask(std::move(task)));
    // A settled state is answered directly, without a further change of state.
    realtime->setAuthState(AuthState::unauthenticated());
    EXPECT_FALSE(runTask(client.isAuthenticated()));
}

TEST_F(LiveClientTest, CachedLoginReportsItsErrorAsAResult) {
    // The scripted error serves one call, so the first login reports failure through its result
    // without throwing and the second succeeds.
    realtime->scriptLoginFromCacheError(ConvexClientError::internal(QStringLiteral("none")));
    EXPECT_FALSE(runTask(client.loginFromCache()).succeeded());
    EXPECT_TRUE(runTask(client.loginFromCache()).succeeded());
}

TEST_F(LiveClientTest, StreamOpensAtOnceAndStoppingCancels) {
    auto stream = client.stream(path, ConvexArguments{});
    // The subscription exists although nobody has read from the stream yet.
    ASSERT_EQ(realtime->subscriptions().size(), 1);
    stream.cancel();
    EXPECT_TRUE(realtime->subscriptions().at(0)->cancelled);
}

} // namespace
} // namespace vesk::test
