// The same scenarios against our fake deployment and, when VESK_CONVEX_REFERENCE_URL names
// one, against the reference sync server that the official client accepts.
#include "platform/convex/ConvexClient.h"
#include "tests/support/FakeDeployment.h"
#include "tests/support/RunTask.h"
#include "tests/support/convex/FakeAuthProvider.h"

#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace vesk;
using vesk::test::FakeAuthProvider;
using vesk::test::makeJwt;
using vesk::test::runTask;

namespace {

class ConvexPeerServerTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (QString::fromUtf8(GetParam()) == u"reference") {
            url = qEnvironmentVariable("VESK_CONVEX_REFERENCE_URL");
            if (url.isEmpty()) {
                GTEST_SKIP() << "VESK_CONVEX_REFERENCE_URL is not set (tools/ci/convex-peers.sh sets it)";
            }
        } else {
            fake = std::make_unique<vesk::test::FakeDeployment>();
            fake->registerPeerFunctions();
            url = fake->url();
        }
        auth = std::make_shared<FakeAuthProvider>();
        ConvexClientOptions options;
        options.backoffScale = 0.01;
        options.followNetworkReachability = false;
        client = std::make_unique<ConvexClient>(url, auth, options);
        runTask(client->mutationValue(QStringLiteral("peer/items:clear"), ConvexValue::Object{}));
    }

    std::unique_ptr<vesk::test::FakeDeployment> fake;
    QString url;
    std::shared_ptr<FakeAuthProvider> auth;
    std::unique_ptr<ConvexClient> client;
};

QString jwt(const QString& subject, bool reject = false) {
    QJsonObject claims{{QStringLiteral("sub"), subject}};
    if (reject) {
        claims.insert(QStringLiteral("reject"), true);
    }
    return makeJwt(claims);
}

} // namespace

TEST_P(ConvexPeerServerTest, ValuesRoundTripThroughAnAction) {
    const ConvexValue special = ConvexValue::Object{
        {QStringLiteral("big"), qint64((1LL << 40) + 5)},
        {QStringLiteral("neg"), qint64(-1)},
        {QStringLiteral("bytes"), ConvexValue::Bytes{QByteArray("\x00\x01\x02\xff", 4)}},
        {QStringLiteral("nan"), std::nan("")},
        {QStringLiteral("inf"), HUGE_VAL},
        {QStringLiteral("negzero"), -0.0},
        {QStringLiteral("plain"), 1.5},
        {QStringLiteral("nested"),
         ConvexValue::Array{1.0, QStringLiteral("a"), ConvexValue(), true,
                            ConvexValue::Object{{QStringLiteral("z"), 1.0}, {QStringLiteral("a"), 2.0}}}},
    };
    EXPECT_TRUE(runTask(client->actionValue(QStringLiteral("peer/echo:echo"), special)) == special);
}

TEST_P(ConvexPeerServerTest, MutationsShowInSubscriptionsWhenTheyReturn) {
    auto stream = client->subscribe(QStringLiteral("peer/items:count"), std::nullopt);
    EXPECT_EQ(runTask(stream.next())->toJsonValue().toObject().value(u"n"_qs).toInteger(), 0);
    const QJsonValue id = runTask(client->mutation(
        QStringLiteral("peer/items:add"), ConvexArguments{{QStringLiteral("body"), QJsonValue(u"x"_qs)}}));
    EXPECT_TRUE(id.isString());
    EXPECT_EQ(runTask(stream.next())->toJsonValue().toObject().value(u"n"_qs).toInteger(), 1);
}

TEST_P(ConvexPeerServerTest, ErrorsCarryDataOrMessage) {
    try {
        runTask(client->mutation(QStringLiteral("peer/items:fail"), std::nullopt));
        ADD_FAILURE();
    } catch (const ConvexClientError& e) {
        EXPECT_EQ(e.kind(), ConvexClientError::Kind::convexError);
        EXPECT_EQ(e.text(), QStringLiteral(R"({"code":"E_PEER","n":{"$integer":"BwAAAAAAAAA="}})"));
    }
    try {
        runTask(client->action(QStringLiteral("peer/items:failAction"), std::nullopt));
        ADD_FAILURE();
    } catch (const ConvexClientError& e) {
        EXPECT_EQ(e.kind(), ConvexClientError::Kind::serverError);
        EXPECT_TRUE(e.text().contains(u"boom"));
    }
    auto broken = client->subscribe(QStringLiteral("peer/items:broken"), std::nullopt);
    EXPECT_THROW(runTask(broken.next()), ConvexClientError);
}

TEST_P(ConvexPeerServerTest, SignInSurvivesARefusedTokenAndSignsOut) {
    auth->loginToken = jwt(QStringLiteral("user-2"), true);
    auth->cachedTokens = {jwt(QStringLiteral("user-2"))};
    auto who = client->subscribe(QStringLiteral("peer/auth:whoami"), std::nullopt);
    EXPECT_TRUE(runTask(who.next())->toJsonValue().isNull());
    runTask(client->login());
    EXPECT_EQ(client->authState().kind, AuthState::Kind::authenticated);
    std::optional<QJsonValue> value;
    do {
        value = runTask(who.next());
    } while (value && value->isNull());
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->toObject().value(u"subject"_qs).toString(), QStringLiteral("user-2"));
    runTask(client->logout());
    EXPECT_TRUE(runTask(who.next())->toJsonValue().isNull());
}

INSTANTIATE_TEST_SUITE_P(Servers, ConvexPeerServerTest, ::testing::Values("fake", "reference"));
