#include "platform/convex/ConvexClient.h"
#include "tests/support/ControllableClock.h"
#include "tests/support/FakeDeployment.h"
#include "tests/support/RunTask.h"
#include "tests/support/convex/FakeAuthProvider.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using namespace vesk;
using vesk::test::FakeAuthProvider;
using vesk::test::FakeDeployment;
using vesk::test::makeJwt;
using vesk::test::runTask;

namespace {

// A network the test switches by hand.
class FakeNetworkMonitor final : public ConvexNetworkMonitor {
public:
    bool isOnline() const override { return m_online; }
    void setOnline(bool online) {
        if (online != std::exchange(m_online, online)) {
            Q_EMIT onlineChanged(online);
        }
    }

private:
    bool m_online = true;
};

// Now, in seconds, by the clock the fake deployment reads.
double realNow() {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

using test::spinUntil;

QString userToken(const QString& subject, QJsonObject extra = {}) {
    extra.insert(QStringLiteral("sub"), subject);
    return makeJwt(extra);
}

class ConvexClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.registerPeerFunctions();
        auth = std::make_shared<FakeAuthProvider>();
    }

    std::unique_ptr<ConvexClient> makeClient(ConvexClientOptions options = quickOptions()) {
        return std::make_unique<ConvexClient>(fake.url(), auth, std::move(options));
    }

    static ConvexClientOptions quickOptions() {
        ConvexClientOptions options;
        options.backoffScale = 0.01; // 1 s becomes 10 ms
        options.random = [] { return 0.5; };
        options.followNetworkReachability = false;
        return options;
    }

    // The latest value of a callback subscription, and how many values and errors came.
    struct Watch {
        std::optional<ConvexValue> last;
        int values = 0;
        std::optional<ConvexClientError> error;
        QList<ConvexValue> all;
    };
    std::shared_ptr<Watch> watch(ConvexClient& client, const QString& path,
                                 ConvexValue args = ConvexValue::Object{}) {
        auto w = std::make_shared<Watch>();
        client.subscribeValues(
            path, std::move(args),
            [w](const ConvexValue& v) {
                w->last = v;
                w->all.append(v);
                ++w->values;
            },
            [w](const ConvexClientError& e) { w->error = e; });
        return w;
    }

    static qint64 countOf(const Watch& w) {
        return w.last->get<ConvexValue::Object>().at(QStringLiteral("n")).get<qint64>();
    }

    FakeDeployment fake;
    std::shared_ptr<FakeAuthProvider> auth;
};

bool sentRemove(const FakeDeployment& fake) {
    for (const auto& m : fake.receivedOfType(QStringLiteral("ModifyQuerySet"))) {
        for (const auto& mod : m.value(u"modifications"_qs).toArray()) {
            if (mod.toObject().value(u"type"_qs).toString() == u"Remove") {
                return true;
            }
        }
    }
    return false;
}

ConvexValue body(const QString& text) {
    return ConvexValue::Object{{QStringLiteral("body"), text}};
}

} // namespace

TEST_F(ConvexClientTest, SpeaksTheProtocolFromTheFirstMessage) {
    auto client = makeClient();
    ASSERT_TRUE(spinUntil([&] { return client->connectionState() == ConnectionState::connected; }));
    const QString id =
        runTask(client->mutation(QStringLiteral("peer/items:add"),
                                 ConvexArguments{{QStringLiteral("body"), QJsonValue(u"hi"_qs)}}))
            .toJsonValue()
            .toString();
    EXPECT_EQ(id, QStringLiteral("item-1"));
    EXPECT_EQ(fake.lastPath(), QStringLiteral("/api/sync"));
    EXPECT_EQ(fake.lastClientHeader(), QStringLiteral("vesk-cpp-1.0.0"));
    const auto& received = fake.received();
    ASSERT_GE(received.size(), 3);
    const QJsonObject connect = received[0];
    EXPECT_EQ(connect.value(u"type"_qs).toString(), QStringLiteral("Connect"));
    EXPECT_EQ(connect.value(u"sessionId"_qs).toString(), client->sessionId());
    EXPECT_EQ(connect.value(u"connectionCount"_qs).toInt(), 0);
    EXPECT_EQ(connect.value(u"lastCloseReason"_qs).toString(), QStringLiteral("InitialConnect"));
    EXPECT_FALSE(connect.contains(u"maxObservedTimestamp"_qs));
    EXPECT_EQ(received[1].value(u"type"_qs).toString(), QStringLiteral("ModifyQuerySet"));
    const QJsonObject mutation = fake.receivedOfType(QStringLiteral("Mutation")).first();
    EXPECT_EQ(mutation.value(u"requestId"_qs).toInt(), 0);
    EXPECT_EQ(mutation.value(u"udfPath"_qs).toString(), QStringLiteral("peer/items:add"));
    EXPECT_EQ(mutation.value(u"args"_qs).toArray(), (QJsonArray{QJsonObject{{u"body"_qs, u"hi"_qs}}}));
}

TEST_F(ConvexClientTest, AMutationResolvesOnlyOnceSubscriptionsReflectIt) {
    auto client = makeClient();
    auto count = watch(*client, QStringLiteral("peer/items:count"));
    ASSERT_TRUE(spinUntil([&] { return count->last.has_value(); }));
    EXPECT_EQ(countOf(*count), 0);
    for (int i = 1; i <= 3; ++i) {
        runTask(client->mutationValue(QStringLiteral("peer/items:add"), body(QStringLiteral("x"))));
        EXPECT_EQ(countOf(*count), i); // already there when the mutation returns
    }
    // Mutations and actions share one request-id counter.
    runTask(client->actionValue(QStringLiteral("peer/items:shout"),
                                ConvexValue::Object{{QStringLiteral("text"), QStringLiteral("a")}}));
    EXPECT_EQ(fake.receivedOfType(QStringLiteral("Action")).first().value(u"requestId"_qs).toInt(), 3);
}

TEST_F(ConvexClientTest, FailuresKeepApplicationDataApartFromMessages) {
    fake.addMutation(QStringLiteral("t:nullData"), [](const ConvexValue&, const auto&) -> ConvexValue {
        throw FakeDeployment::FunctionError{QStringLiteral("Uncaught ConvexError: null"), ConvexValue()};
    });
    auto client = makeClient();
    const struct {
        QString path;
        bool action;
        ConvexClientError::Kind kind;
        QString text;
    } cases[] = {
        {QStringLiteral("peer/items:fail"), false, ConvexClientError::Kind::convexError,
         QStringLiteral(R"({"code":"E_PEER","n":{"$integer":"BwAAAAAAAAA="}})")},
        {QStringLiteral("t:nullData"), false, ConvexClientError::Kind::convexError, QStringLiteral("null")},
        {QStringLiteral("peer/items:failAction"), true, ConvexClientError::Kind::serverError,
         QStringLiteral("Uncaught Error: boom")},
        {QStringLiteral("nope:missing"), false, ConvexClientError::Kind::serverError,
         QStringLiteral("Could not find public function for 'nope:missing'")},
    };
    for (const auto& c : cases) {
        try {
            if (c.action) {
                runTask(client->action(c.path, std::nullopt));
            } else {
                runTask(client->mutation(c.path, ConvexArguments{}));
            }
            ADD_FAILURE() << c.path.toStdString() << " did not fail";
        } catch (const ConvexClientError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.path.toStdString();
            EXPECT_EQ(e.text(), c.text) << c.path.toStdString();
        }
    }
}

TEST_F(ConvexClientTest, AStreamDeliversEveryResultAndStoppingItRemovesTheQuery) {
    auto client = makeClient();
    auto stream = client->subscribe(QStringLiteral("peer/items:list"), std::nullopt);
    const auto first = runTask(stream.next());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, QJsonValue(QJsonArray{}));
    runTask(client->mutation(QStringLiteral("peer/items:add"),
                             ConvexArguments{{QStringLiteral("body"), QJsonValue(u"a"_qs)}}));
    const auto second = runTask(stream.next());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->toJsonValue().toArray().size(), 1);
    // Handed on as read from the frame, for records to decode in place.
    const json::detail::PathNode root;
    EXPECT_NE(second->reader(&root).tape(), nullptr);
    stream.cancel();
    EXPECT_TRUE(spinUntil([&] { return sentRemove(fake); }));
}

TEST_F(ConvexClientTest, AFailedQueryEndsItsStreamWithTheErrorAndRemovesIt) {
    auto client = makeClient();
    auto stream = client->subscribe(QStringLiteral("peer/items:broken"), ConvexArguments{});
    try {
        runTask(stream.next());
        ADD_FAILURE() << "the stream did not fail";
    } catch (const ConvexClientError& e) {
        EXPECT_EQ(e.kind(), ConvexClientError::Kind::convexError);
        EXPECT_EQ(e.text(), QStringLiteral(R"({"code":"E_BROKEN"})"));
    }
    EXPECT_TRUE(spinUntil([&] { return sentRemove(fake); }));
}

TEST_F(ConvexClientTest, MutationsInFlightWhenTheSocketDropsCompleteExactlyOnce) {
    for (bool committedBeforeDrop : {true, false}) {
        FakeDeployment server;
        server.registerPeerFunctions();
        ConvexClient client(server.url(), auth, quickOptions());
        ASSERT_TRUE(spinUntil([&] { return client.connectionState() == ConnectionState::connected; }));
        server.closeOnNextMutations(2, committedBeforeDrop);
        QList<QString> ids;
        int completions = 0;
        auto run = [&]() -> QCoro::Task<void> {
            auto a = client.mutationValue(QStringLiteral("peer/items:add"), body(QStringLiteral("a")));
            auto b = client.mutationValue(QStringLiteral("peer/items:add"), body(QStringLiteral("b")));
            auto c = client.mutationValue(QStringLiteral("peer/items:add"), body(QStringLiteral("c")));
            for (auto* task : {&a, &b, &c}) {
                ids.append((co_await *task).get<QString>());
                ++completions;
            }
        };
        runTask(run);
        EXPECT_EQ(completions, 3);
        ids.sort();
        EXPECT_EQ(ids, (QList<QString>{QStringLiteral("item-1"), QStringLiteral("item-2"),
                                       QStringLiteral("item-3")}))
            << committedBeforeDrop;
        // Each ran once on the server, whichever side of the drop it was committed on.
        EXPECT_EQ(server.mutationRuns(QStringLiteral("peer/items:add")), 3) << committedBeforeDrop;
        EXPECT_GE(server.connectionsAccepted(), 2);
        // The re-sent mutations kept their request ids.
        QSet<int> requestIds;
        for (const auto& m : server.receivedOfType(QStringLiteral("Mutation"))) {
            requestIds.insert(m.value(u"requestId"_qs).toInt());
        }
        EXPECT_EQ(requestIds, (QSet<int>{0, 1, 2}));
    }
}

TEST_F(ConvexClientTest, ReconnectRebuildsTheSessionInOrder) {
    auth->loginToken = userToken(QStringLiteral("user-1"));
    auto client = makeClient();
    auto who = watch(*client, QStringLiteral("peer/auth:whoami"));
    runTask(client->login());
    fake.setHoldActions(true);
    fake.closeOnNextMutations(1, false);
    auto pending = client->mutationValue(QStringLiteral("peer/items:add"), body(QStringLiteral("x")));
    ASSERT_TRUE(spinUntil(
        [&] { return fake.connectionsAccepted() == 2 && fake.receivedOfType(u"Mutation"_qs).size() == 2; }));
    runTask(std::move(pending));
    QList<QJsonObject> second;
    int connects = 0;
    for (const auto& m : fake.received()) {
        if (m.value(u"type"_qs).toString() == u"Connect") {
            ++connects;
        }
        if (connects == 2) {
            second.append(m);
        }
    }
    ASSERT_GE(second.size(), 4);
    EXPECT_EQ(second[0].value(u"sessionId"_qs).toString(), client->sessionId());
    EXPECT_EQ(second[0].value(u"connectionCount"_qs).toInt(), 1);
    EXPECT_EQ(second[0].value(u"lastCloseReason"_qs).toString(), QStringLiteral("InternalServerError"));
    EXPECT_TRUE(second[0].value(u"maxObservedTimestamp"_qs).isString());
    EXPECT_EQ(second[1].value(u"type"_qs).toString(), QStringLiteral("Authenticate"));
    EXPECT_EQ(second[1].value(u"baseVersion"_qs).toInt(), 0);
    EXPECT_EQ(second[2].value(u"type"_qs).toString(), QStringLiteral("ModifyQuerySet"));
    EXPECT_EQ(second[2].value(u"baseVersion"_qs).toInt(), 0);
    EXPECT_EQ(second[2].value(u"modifications"_qs).toArray().size(), 1);
    EXPECT_TRUE(second[2].value(u"modifications"_qs).toArray()[0].toObject().contains(u"journal"_qs));
    EXPECT_EQ(second[3].value(u"type"_qs).toString(), QStringLiteral("Mutation"));
    EXPECT_EQ(second[3].value(u"requestId"_qs).toInt(), 0);
    EXPECT_EQ(client->authState().kind, AuthState::Kind::authenticated);
}

TEST_F(ConvexClientTest, AnActionInFlightFailsWhenTheConnectionDropsAndIsNotResent) {
    auto client = makeClient();
    fake.setHoldActions(true);
    auto run = [&]() -> QCoro::Task<QString> {
        try {
            co_await client->action(QStringLiteral("peer/items:shout"), std::nullopt);
        } catch (const ConvexClientError& e) {
            co_return e.text();
        }
        co_return QString();
    };
    auto task = run();
    ASSERT_TRUE(spinUntil([&] { return fake.actionRuns(QStringLiteral("peer/items:shout")) == 1; }));
    fake.closeAll();
    EXPECT_EQ(runTask(std::move(task)), QStringLiteral("Connection lost while action was in flight"));
    ASSERT_TRUE(spinUntil([&] { return fake.connectionsAccepted() == 2; }));
    fake.setHoldActions(false);
    runTask(client->action(QStringLiteral("peer/items:shout"), std::nullopt));
    EXPECT_EQ(fake.actionRuns(QStringLiteral("peer/items:shout")), 2);
}

TEST_F(ConvexClientTest, LoginIsConfirmedByTheServerAndLogoutSignsOutThere) {
    auth->loginToken = userToken(QStringLiteral("user-1"));
    auto client = makeClient();
    auto states = client->authStates();
    auto who = watch(*client, QStringLiteral("peer/auth:whoami"));
    ASSERT_TRUE(spinUntil([&] { return who->values == 1; }));
    EXPECT_TRUE(who->last->isNull());
    const AuthLoginResult result = runTask(client->login());
    EXPECT_EQ(*std::static_pointer_cast<QString>(result), auth->loginToken);
    EXPECT_EQ(client->authState().kind, AuthState::Kind::authenticated);
    EXPECT_TRUE(spinUntil([&] { return who->last && !who->last->isNull(); }));
    EXPECT_EQ(who->last->get<ConvexValue::Object>().at(u"subject"_qs).get<QString>(),
              QStringLiteral("user-1"));

    runTask(client->logout());
    EXPECT_EQ(auth->logouts, 1);
    EXPECT_EQ(client->authState().kind, AuthState::Kind::unauthenticated);
    EXPECT_TRUE(spinUntil([&] { return who->last->isNull(); }));
    const auto authenticates = fake.receivedOfType(QStringLiteral("Authenticate"));
    ASSERT_EQ(authenticates.size(), 2);
    EXPECT_EQ(authenticates[1].value(u"tokenType"_qs).toString(), QStringLiteral("None"));
    EXPECT_EQ(authenticates[1].value(u"baseVersion"_qs).toInt(), 1);

    QList<AuthState::Kind> seen;
    for (int i = 0; i < 4; ++i) {
        seen.append(runTask(states.next())->kind);
    }
    EXPECT_EQ(seen,
              (QList<AuthState::Kind>{AuthState::Kind::unauthenticated, AuthState::Kind::loading,
                                      AuthState::Kind::authenticated, AuthState::Kind::unauthenticated}));
}

// A cached login needs the provider's token only: it completes while the server answers
// nothing, the state stays loading, and the server confirms the token once it answers again.
TEST_F(ConvexClientTest, ACachedLoginCompletesWithoutTheServerWhichConfirmsItLater) {
    auth->cachedTokens = {userToken(QStringLiteral("user-1"))};
    fake.setSilent(true);
    ConvexClientOptions options = quickOptions();
    options.inactivityTimeout = std::chrono::milliseconds(200);
    auto client = makeClient(options);
    const AuthLoginResult result = runTask(client->loginFromCache());
    EXPECT_EQ(*std::static_pointer_cast<QString>(result), auth->cachedTokens.first());
    // The token reaches the server, which says nothing.
    ASSERT_TRUE(spinUntil([&] { return !fake.receivedOfType(QStringLiteral("Authenticate")).isEmpty(); }));
    EXPECT_EQ(client->authState().kind, AuthState::Kind::loading);

    fake.setSilent(false);
    EXPECT_TRUE(spinUntil([&] { return client->authState().kind == AuthState::Kind::authenticated; }));
    auto who = watch(*client, QStringLiteral("peer/auth:whoami"));
    ASSERT_TRUE(spinUntil([&] { return who->last && !who->last->isNull(); }));
    EXPECT_EQ(who->last->get<ConvexValue::Object>().at(u"subject"_qs).get<QString>(),
              QStringLiteral("user-1"));
    EXPECT_EQ(auth->cacheLogins, 1);
}

TEST_F(ConvexClientTest, ARefusedTokenIsReplacedByAFreshOne) {
    auth->loginToken = userToken(QStringLiteral("user-2"), {{u"reject"_qs, true}});
    auth->cachedTokens = {userToken(QStringLiteral("user-2"), {{u"n"_qs, 2}})};
    auto client = makeClient();
    auto who = watch(*client, QStringLiteral("peer/auth:whoami"));
    runTask(client->login());
    EXPECT_EQ(auth->cacheLogins, 1);
    EXPECT_EQ(client->authState().kind, AuthState::Kind::authenticated);
    EXPECT_TRUE(spinUntil([&] { return who->last && !who->last->isNull(); }));
    EXPECT_EQ(fake.connectionsAccepted(), 2);
    // And the session works.
    runTask(client->mutation(QStringLiteral("peer/items:clear"), std::nullopt));
}

TEST_F(ConvexClientTest, TokensRefusedPastTheLimitSignOut) {
    const QString secret = userToken(QStringLiteral("SECRET-user"), {{u"reject"_qs, true}});
    auth->loginToken = secret;
    auth->cachedTokens = {userToken(QStringLiteral("a"), {{u"reject"_qs, true}}),
                          userToken(QStringLiteral("b"), {{u"reject"_qs, true}}),
                          userToken(QStringLiteral("c"), {{u"reject"_qs, true}})};
    auto client = makeClient();
    try {
        runTask(client->login());
        ADD_FAILURE() << "login succeeded";
    } catch (const ConvexClientError& e) {
        EXPECT_EQ(e.kind(), ConvexClientError::Kind::serverError);
        EXPECT_FALSE(e.description().contains(secret));
    }
    EXPECT_EQ(auth->cacheLogins, 2); // two fresh tokens, both refused
    EXPECT_EQ(fake.receivedOfType(QStringLiteral("Authenticate")).size(), 3);
    EXPECT_EQ(client->authState().kind, AuthState::Kind::unauthenticated);
    // Signed out, but the connection goes on.
    runTask(client->mutation(QStringLiteral("peer/items:clear"), std::nullopt));
    EXPECT_EQ(fake.receivedOfType(QStringLiteral("Authenticate")).size(), 3);
}

TEST_F(ConvexClientTest, ABadServerMessageResetsTheSocketAndNothingOfItIsApplied) {
    const struct {
        const char* name;
        std::function<void(FakeDeployment&)> fault;
    } cases[] = {
        {"malformed JSON", [](FakeDeployment& f) { f.sendRawToAll("{\"type\":\"Transition\","); }},
        {"unknown type", [](FakeDeployment& f) { f.sendRawToAll(R"({"type":"Surprise"})"); }},
        {"not an object", [](FakeDeployment& f) { f.sendRawToAll("[1,2]"); }},
        {"bad value",
         [](FakeDeployment& f) {
             f.sendRawToAll(
                 R"({"type":"MutationResponse","requestId":99,"success":true,"result":{"$float":"AAAAAAAA+D8="},"ts":"AAAAAAAAAAA=","logLines":[]})");
         }},
        {"huge message",
         [](FakeDeployment& f) {
             f.sendRawToAll(R"({"type":"Ping","pad":")" + QByteArray(200000, 'x') + "\"}");
         }},
        {"out-of-order transition", [](FakeDeployment& f) { f.sendOutOfOrderTransition(); }},
        {"chunk out of order",
         [](FakeDeployment& f) {
             f.sendRawToAll(
                 R"({"type":"TransitionChunk","chunk":"{","partNumber":1,"totalParts":2,"transitionId":"x"})");
         }},
        {"gap in the middle of a chunk sequence",
         [](FakeDeployment& f) {
             f.sendRawToAll(
                 R"({"type":"TransitionChunk","chunk":"{","partNumber":0,"totalParts":3,"transitionId":"x"})");
             f.sendRawToAll(
                 R"({"type":"TransitionChunk","chunk":"}","partNumber":2,"totalParts":3,"transitionId":"x"})");
         }},
    };
    for (const auto& c : cases) {
        FakeDeployment server;
        server.registerPeerFunctions();
        auto options = quickOptions();
        options.maxMessageBytes = 100000;
        ConvexClient client(server.url(), auth, options);
        auto list = watch(client, QStringLiteral("peer/items:list"));
        ASSERT_TRUE(spinUntil([&] { return list->values == 1; })) << c.name;
        c.fault(server);
        ASSERT_TRUE(spinUntil([&] { return server.connectionsAccepted() == 2 && list->values >= 2; }))
            << c.name;
        for (const auto& v : list->all) {
            EXPECT_TRUE(v.is<ConvexValue::Array>()) << c.name; // the wrong result was never applied
        }
        EXPECT_FALSE(list->error.has_value()) << c.name;
        runTask(client.mutationValue(QStringLiteral("peer/items:add"), body(QStringLiteral("after"))));
        EXPECT_EQ(list->last->get<ConvexValue::Array>().size(), 1u) << c.name;
    }
}

TEST_F(ConvexClientTest, ASilentServerIsLeftAndTheClientRecovers) {
    auto options = quickOptions();
    options.inactivityTimeout = std::chrono::milliseconds(150);
    auto client = makeClient(options);
    auto list = watch(*client, QStringLiteral("peer/items:list"));
    ASSERT_TRUE(spinUntil([&] { return list->values == 1; }));
    fake.setSilent(true);
    ASSERT_TRUE(spinUntil([&] { return fake.receivedOfType(QStringLiteral("Connect")).size() >= 2; }));
    fake.setSilent(false);
    runTask(client->mutationValue(QStringLiteral("peer/items:add"), body(QStringLiteral("x"))));
    const auto connects = fake.receivedOfType(QStringLiteral("Connect"));
    EXPECT_EQ(connects[1].value(u"lastCloseReason"_qs).toString(), QStringLiteral("InactiveServer"));
}

// A server that takes the connection and never answers the handshake: each socket is dropped
// after the open time-out and the next one tried; once a server answers, the Connect says why
// the last socket ended and what was pending goes through.
TEST_F(ConvexClientTest, AServerSilentFromTheConnectIsLeftAndRetried) {
    const quint16 deploymentPort = quint16(QUrl(fake.url()).port());
    QTcpServer raw;
    ASSERT_TRUE(raw.listen(QHostAddress::LocalHost, 0));
    constexpr int silentConnections = 2;
    int accepted = 0;
    int droppedByClient = 0;
    QObject::connect(&raw, &QTcpServer::newConnection, &raw, [&] {
        while (QTcpSocket* in = raw.nextPendingConnection()) {
            if (++accepted <= silentConnections) {
                // Reads nothing, answers nothing.
                QObject::connect(in, &QTcpSocket::disconnected, in,
                                 [&droppedByClient] { ++droppedByClient; });
                continue;
            }
            // Then it relays to a deployment that answers.
            auto* out = new QTcpSocket(in);
            QObject::connect(in, &QTcpSocket::readyRead, out, [in, out] { out->write(in->readAll()); });
            QObject::connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
            QObject::connect(out, &QTcpSocket::disconnected, in, &QTcpSocket::disconnectFromHost);
            out->connectToHost(QHostAddress::LocalHost, deploymentPort);
        }
    });
    auto options = quickOptions();
    options.openTimeout = std::chrono::milliseconds(100);
    ConvexClient client(QStringLiteral("http://127.0.0.1:%1").arg(raw.serverPort()), auth, options);
    EXPECT_EQ(client.connectionState(), ConnectionState::connecting);
    const ConvexValue id =
        runTask(client.mutationValue(QStringLiteral("peer/items:add"), body(QStringLiteral("pending"))));
    EXPECT_EQ(id, ConvexValue(QStringLiteral("item-1")));
    EXPECT_EQ(accepted, silentConnections + 1);
    EXPECT_EQ(droppedByClient, silentConnections);
    const auto connects = fake.receivedOfType(QStringLiteral("Connect"));
    ASSERT_EQ(connects.size(), 1);
    EXPECT_EQ(connects[0].value(u"connectionCount"_qs).toInt(), 0);
    EXPECT_EQ(connects[0].value(u"lastCloseReason"_qs).toString(), QStringLiteral("InactiveServer"));
}

// The limit on a joined chunk sequence counts its bytes: "€" is three of them and one UTF-16
// unit, so both results here are far below the limit in units.
TEST_F(ConvexClientTest, AChunkSequenceOverTheLimitInBytesIsRefused) {
    constexpr qint64 limit = 64 * 1024;
    const struct {
        qsizetype euros;
        bool applied;
    } cases[] = {{21000, true}, {22000, false}};
    for (const auto& c : cases) {
        FakeDeployment server;
        server.setChunkSize(8000);
        server.addQuery(QStringLiteral("big:text"), [&c](const ConvexValue&, const auto&) {
            return ConvexValue(QString(c.euros, QChar(0x20AC)));
        });
        auto options = quickOptions();
        options.maxMessageBytes = limit;
        ConvexClient client(server.url(), auth, options);
        auto text = watch(client, QStringLiteral("big:text"));
        if (c.applied) {
            ASSERT_TRUE(spinUntil([&] { return text->values == 1; })) << c.euros;
            EXPECT_EQ(text->last->get<QString>().size(), c.euros);
            EXPECT_EQ(server.connectionsAccepted(), 1);
        } else {
            ASSERT_TRUE(spinUntil([&] {
                return server.receivedOfType(QStringLiteral("Connect")).size() >= 2;
            })) << c.euros;
            EXPECT_EQ(
                server.receivedOfType(QStringLiteral("Connect"))[1].value(u"lastCloseReason"_qs).toString(),
                QStringLiteral("TransitionTooLarge"));
            EXPECT_EQ(text->values, 0);
            EXPECT_FALSE(text->error.has_value());
        }
    }
}

TEST_F(ConvexClientTest, LargeTransitionsArriveInChunks) {
    fake.setChunkSize(40);
    auto client = makeClient();
    auto list = watch(*client, QStringLiteral("peer/items:list"));
    for (int i = 0; i < 5; ++i) {
        runTask(client->mutationValue(QStringLiteral("peer/items:add"),
                                      body(QStringLiteral("item body %1").arg(i))));
    }
    EXPECT_EQ(list->last->get<ConvexValue::Array>().size(), 5u);
    EXPECT_EQ(fake.connectionsAccepted(), 1);
}

TEST_F(ConvexClientTest, AFatalErrorEndsTheSessionForGood) {
    auto client = makeClient();
    auto list = watch(*client, QStringLiteral("peer/items:list"));
    ASSERT_TRUE(spinUntil([&] { return list->values == 1; }));
    fake.sendRawToAll(R"({"type":"FatalError","error":"Deterministic"})");
    ASSERT_TRUE(spinUntil([&] { return list->error.has_value(); }));
    EXPECT_EQ(list->error->text(), QStringLiteral("Deterministic"));
    EXPECT_THROW(runTask(client->mutation(QStringLiteral("peer/items:clear"), std::nullopt)),
                 ConvexClientError);
    QTest::qWait(50);
    EXPECT_EQ(fake.connectionsAccepted(), 1);
}

TEST(ConvexReconnectTests, DelaysFollowTheCloseReason) {
    const struct {
        const char* reason;
        bool clientRestart;
        int retries;
        double random;
        qint64 ms;
    } cases[] = {
        {"InternalServerError", false, 0, 0.5, 1000},
        {"InternalServerError", false, 1, 0.5, 2000},
        {"InternalServerError", false, 2, 0.0, 2000},   // 4000 − 50 %
        {"InternalServerError", false, 2, 1.0, 6000},   // 4000 + 50 %
        {"InternalServerError", false, 10, 0.5, 16000}, // capped
        {"SubscriptionsWorkerFullError: busy", false, 0, 0.5, 3000},
        {"TooManyConcurrentRequests", false, 1, 0.5, 6000},
        {"closed with code 1006", false, 0, 0.5, 1000},
        {"InactiveServer", true, 0, 0.5, 100},
        {"InactiveServer", true, 3, 0.5, 800},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            convexReconnectDelay(QString::fromUtf8(c.reason), c.clientRestart, c.retries, c.random).count(),
            c.ms)
            << c.reason << " " << c.retries;
    }
}

TEST(ConvexReconnectTests, SyncUrlFollowsTheDeploymentUrl) {
    EXPECT_EQ(convexSyncUrl(u"https://happy-otter-123.convex.cloud"_qs).toString(),
              QStringLiteral("wss://happy-otter-123.convex.cloud/api/sync"));
    EXPECT_EQ(convexSyncUrl(u"http://127.0.0.1:3210"_qs).toString(),
              QStringLiteral("ws://127.0.0.1:3210/api/sync"));
    // Plain ws follows the one loopback rule of the other clients.
    for (const char* loopback : {"http://127.0.0.2:3210", "http://[::1]:3210", "http://LocalHost:3210"}) {
        EXPECT_EQ(convexSyncUrl(QString::fromUtf8(loopback)).scheme(), QStringLiteral("ws")) << loopback;
    }
    for (const char* refused :
         {"https://happy-otter-123.convex.site", "http://example.com", "ftp://127.0.0.1", "not a url",
          "http://localhost.example", "http://128.0.0.1"}) {
        EXPECT_THROW(convexSyncUrl(QString::fromUtf8(refused)), ConvexClientError) << refused;
    }
}

TEST_F(ConvexClientTest, ConnectionStateFollowsTheSocket) {
    // "connected" once the socket is open, "connecting" from a drop until the next one is.
    auto client = makeClient();
    auto states = client->connectionStates();
    EXPECT_EQ(runTask(states.next()), ConnectionState::connecting);
    EXPECT_EQ(runTask(states.next()), ConnectionState::connected);
    fake.closeAll();
    EXPECT_EQ(runTask(states.next()), ConnectionState::connecting);
    EXPECT_EQ(runTask(states.next()), ConnectionState::connected);
    EXPECT_EQ(fake.connectionsAccepted(), 2);
    client->close();
    EXPECT_FALSE(runTask(states.next()).has_value()); // a closed client ends the stream
}

TEST_F(ConvexClientTest, BackOnlineTheClientReconnectsAtOnceInsteadOfWaitingOutTheBackoff) {
    auto network = std::make_shared<FakeNetworkMonitor>();
    auto options = quickOptions();
    options.backoffScale = 10; // the first reconnect would come after 10 s
    options.followNetworkReachability = true;
    options.networkMonitor = network;
    auto client = makeClient(options);
    ASSERT_TRUE(spinUntil([&] { return client->connectionState() == ConnectionState::connected; }));

    // While connected the signal changes nothing.
    network->setOnline(false);
    network->setOnline(true);
    QTest::qWait(20);
    EXPECT_EQ(fake.connectionsAccepted(), 1);

    network->setOnline(false);
    fake.closeAll();
    ASSERT_TRUE(spinUntil([&] { return client->connectionState() == ConnectionState::connecting; }));
    network->setOnline(true);
    ASSERT_TRUE(spinUntil([&] { return fake.connectionsAccepted() == 2; }, std::chrono::seconds(2)));
    runTask(client->mutation(QStringLiteral("peer/items:clear"), std::nullopt));
    const auto events = fake.receivedOfType(QStringLiteral("Event"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].value(u"eventType"_qs).toString(), QStringLiteral("NetworkRecoveryReconnect"));
    EXPECT_GT(events[0].value(u"event"_qs).toObject().value(u"timeSavedMs"_qs).toDouble(), 5000);
}

TEST(ConvexNetworkMonitorTests, OnlyAReachableOrUnknownNetworkCountsAsOnline) {
    using R = QNetworkInformation::Reachability;
    const std::pair<R, bool> cases[] = {
        {R::Online, true}, {R::Unknown, true}, {R::Disconnected, false}, {R::Local, false}, {R::Site, false},
    };
    for (const auto& [reachability, online] : cases) {
        EXPECT_EQ(isOnlineReachability(reachability), online) << int(reachability);
    }
}

TEST(ConvexTokenRefreshTests, TheDelayFollowsTheTokensTimes) {
    using std::chrono::milliseconds;
    const double now = 1'800'000'000;
    const auto jwt = [](std::optional<double> iat, std::optional<double> exp) {
        QJsonObject claims{{QStringLiteral("sub"), QStringLiteral("u")}};
        if (iat) {
            claims.insert(QStringLiteral("iat"), *iat);
        }
        if (exp) {
            claims.insert(QStringLiteral("exp"), *exp);
        }
        return makeJwt(claims);
    };
    const struct {
        const char* name;
        QString token;
        milliseconds leeway;
        std::optional<qint64> ms;
    } cases[] = {
        {"fresh, one hour", jwt(now, now + 3600), milliseconds(10000), 3590000},
        {"kept, issued 50 min ago", jwt(now - 3000, now + 600), milliseconds(10000), 590000},
        {"expired already", jwt(now - 3600, now - 5), milliseconds(10000), 0},
        {"due within the leeway", jwt(now - 3595, now + 5), milliseconds(10000), 0},
        {"issued ahead of our clock", jwt(now + 60, now + 3660), milliseconds(10000), 3590000},
        {"thirty days, capped at twenty", jwt(now, now + 30.0 * 86400), milliseconds(10000), 20LL * 86400000},
        {"fractional claims", jwt(now, now + 2.5), milliseconds(500), 2000},
        {"lifetime of 2 s", jwt(now, now + 2), milliseconds(0), std::nullopt},
        {"leeway longer than the lifetime", jwt(now, now + 8), milliseconds(10000), std::nullopt},
        {"no iat", jwt(std::nullopt, now + 3600), milliseconds(10000), std::nullopt},
        {"no exp", jwt(now, std::nullopt), milliseconds(10000), std::nullopt},
        {"not a JWT", QStringLiteral("opaque-token"), milliseconds(10000), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto delay = convexTokenRefreshDelay(c.token, c.leeway, now);
        ASSERT_EQ(delay.has_value(), c.ms.has_value()) << c.name;
        if (delay) {
            EXPECT_EQ(delay->count(), *c.ms) << c.name;
        }
    }
}

TEST_F(ConvexClientTest, AConfirmedTokenIsRefreshedBeforeItExpires) {
    // Each case's login token is due for refresh about 50 ms after it is confirmed.
    const double now = realNow();
    const struct {
        const char* name;
        double iat;
        double exp;
        double clockOffset; // our clock against the server's
    } cases[] = {
        {"fresh token", now, now + 3.05, 0},
        // Issued long ago: only its expiry tells the time, read by the server's clock.
        {"kept token, our clock an hour behind", now - 1000, now + 3.05, -3600},
    };
    for (const auto& c : cases) {
        FakeDeployment server;
        server.registerPeerFunctions();
        auto provider = std::make_shared<FakeAuthProvider>();
        provider->loginToken = makeJwt({{u"sub"_qs, u"user-1"_qs}, {u"iat"_qs, c.iat}, {u"exp"_qs, c.exp}});
        const QString fresh =
            makeJwt({{u"sub"_qs, u"user-1"_qs}, {u"iat"_qs, now}, {u"exp"_qs, now + 3600}, {u"n"_qs, 2}});
        provider->cachedTokens = {fresh};
        auto options = quickOptions();
        options.refreshLeeway = std::chrono::milliseconds(3000);
        options.clock = std::make_shared<vesk::test::ControllableClock>(Instant(now + c.clockOffset));
        ConvexClient client(server.url(), provider, options);
        runTask(client.login());
        ASSERT_TRUE(spinUntil([&] {
            return server.receivedOfType(QStringLiteral("Authenticate")).size() == 2;
        })) << c.name;
        const auto second = server.receivedOfType(QStringLiteral("Authenticate"))[1];
        EXPECT_EQ(second.value(u"value"_qs).toString(), fresh) << c.name;
        EXPECT_EQ(second.value(u"baseVersion"_qs).toInt(), 1) << c.name;
        EXPECT_EQ(provider->cacheLogins, 1) << c.name;
        // The new token is confirmed on the same socket; the session goes on signed in.
        runTask(client.mutation(QStringLiteral("peer/items:clear"), std::nullopt));
        EXPECT_EQ(client.authState().kind, AuthState::Kind::authenticated) << c.name;
        EXPECT_EQ(server.connectionsAccepted(), 1) << c.name;
    }
}

TEST_F(ConvexClientTest, TheProvidersFreshTokensAreSentAndItsSignOutSignsOut) {
    auth->loginToken = userToken(QStringLiteral("user-1"));
    auto client = makeClient();
    auto who = watch(*client, QStringLiteral("peer/auth:whoami"));
    runTask(client->login());
    ASSERT_TRUE(auth->lastCallback);
    const auto subject = [&] {
        return who->last && !who->last->isNull()
                   ? who->last->get<ConvexValue::Object>().at(u"subject"_qs).get<QString>()
                   : QString();
    };
    ASSERT_TRUE(spinUntil([&] { return subject() == u"user-1"; }));

    const QString next = userToken(QStringLiteral("user-1b"));
    auth->lastCallback(next);
    ASSERT_TRUE(spinUntil([&] { return subject() == u"user-1b"; }));
    auth->lastCallback(next); // the same token again: nothing to send
    auto authenticates = fake.receivedOfType(QStringLiteral("Authenticate"));
    ASSERT_EQ(authenticates.size(), 2);
    EXPECT_EQ(authenticates[1].value(u"value"_qs).toString(), next);
    EXPECT_EQ(authenticates[1].value(u"baseVersion"_qs).toInt(), 1);
    EXPECT_EQ(client->authState().kind, AuthState::Kind::authenticated);

    auth->lastCallback(std::nullopt);
    EXPECT_EQ(client->authState().kind, AuthState::Kind::unauthenticated);
    ASSERT_TRUE(spinUntil([&] { return who->last->isNull(); }));
    authenticates = fake.receivedOfType(QStringLiteral("Authenticate"));
    ASSERT_EQ(authenticates.size(), 3);
    EXPECT_EQ(authenticates[2].value(u"tokenType"_qs).toString(), QStringLiteral("None"));

    // A provider that calls back after the client is gone reaches nothing.
    const auto callback = auth->lastCallback;
    client.reset();
    callback(userToken(QStringLiteral("late")));
}

TEST_F(ConvexClientTest, ADroppedMutationStillCompletesAndLeavesNothingBehind) {
    // No message takes a mutation back: dropping the task that awaits one only drops the
    // wait. It still runs once, and its coroutine is freed when it completes or fails.
    for (bool clientClosedFirst : {false, true}) {
        FakeDeployment server;
        server.registerPeerFunctions();
        auto client = std::make_unique<ConvexClient>(server.url(), auth, quickOptions());
        auto count = watch(*client, QStringLiteral("peer/items:count"));
        ASSERT_TRUE(spinUntil([&] { return count->last.has_value(); }));
        server.setSilent(clientClosedFirst);
        auto frameAlive = std::make_shared<int>(0);
        const std::weak_ptr<int> alive = frameAlive;
        {
            auto dropped = [](ConvexClient* c, std::shared_ptr<int> keep) -> QCoro::Task<void> {
                co_await c->mutationValue(QStringLiteral("peer/items:add"), body(QStringLiteral("x")));
                ++*keep;
            }(client.get(), std::move(frameAlive));
        }
        ASSERT_TRUE(spinUntil([&] { return server.mutationRuns(QStringLiteral("peer/items:add")) == 1; }))
            << clientClosedFirst;
        if (clientClosedFirst) {
            client.reset(); // fails the mutation; nobody is left to see it
        } else {
            ASSERT_TRUE(spinUntil([&] { return countOf(*count) == 1; }));
        }
        EXPECT_TRUE(spinUntil([&] { return alive.expired(); })) << clientClosedFirst;
    }
}
