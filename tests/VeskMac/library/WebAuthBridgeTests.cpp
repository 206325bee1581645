#include "VeskMac/library/WebAuthBridge.h"

#include "tests/support/RunTask.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

const Url trusted = *Url::parse(QStringLiteral("https://vesk.example"));

ScriptMessage message(bool mainFrame, const char* scheme, const char* host, int port, QJsonValue body) {
    return ScriptMessage{mainFrame, QString::fromUtf8(scheme), QString::fromUtf8(host), port,
                         std::move(body)};
}

// A body as the page's side hands it over, as JSON text.
QJsonValue body(const char* json) {
    return scriptMessageBody(QString::fromUtf8(json));
}

QJsonObject tokenBody() {
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("accessToken")}};
}

AuthSession session() {
    AuthSession s;
    s.accessToken = QStringLiteral("SECRET-ACCESS");
    s.refreshToken = QStringLiteral("SECRET-REFRESH");
    s.expiresAt = Instant(1000.5);
    s.userId = QStringLiteral("user-1");
    s.userEmail = QStringLiteral("a@b.example");
    s.userFirstName = QStringLiteral("Ada");
    s.isAdmin = true;
    return s;
}

// Runs one message through the bridge and waits for its one reply.
std::optional<BridgeReply> ask(WebAuthBridge& bridge, const ScriptMessage& m, int* replies = nullptr) {
    auto got = std::make_shared<std::optional<BridgeReply>>();
    auto count = std::make_shared<int>(0);
    bridge.didReceive(m, [got, count](const BridgeReply& reply) {
        ++*count;
        *got = reply;
    });
    vesk::test::spinUntil([&] { return got->has_value(); });
    if (replies)
        *replies = *count;
    return *got;
}

} // namespace

TEST(WebAuthBridgeTest, AllowsOnlyTheTrustedMainFrameAskingForTheToken) {
    struct Case {
        ScriptMessage message;
        bool allowed;
    };
    const Case cases[] = {
        {message(true, "https", "vesk.example", 0, tokenBody()), true},
        {message(true, "HTTPS", "VESK.example", 443, tokenBody()), true},
        {message(false, "https", "vesk.example", 0, tokenBody()), false},
        {message(true, "https", "evil.example", 0, tokenBody()), false},
        {message(true, "http", "vesk.example", 0, tokenBody()), false},
        {message(true, "https", "vesk.example", 8443, tokenBody()), false},
        {message(true, "https", "vesk.example", 0,
                 QJsonObject{{QStringLiteral("type"), QStringLiteral("AccessToken")}}),
         false},
        {message(true, "https", "vesk.example", 0,
                 QJsonObject{{QStringLiteral("kind"), QStringLiteral("accessToken")}}),
         false},
        {message(true, "https", "vesk.example", 0, QJsonValue(QStringLiteral("accessToken"))), false},
        {message(true, "https", "vesk.example", 0, QJsonObject{{QStringLiteral("type"), 1}}), false},
        {message(true, "", "", 0, tokenBody()), false},
        // Shapes of the body: other keys are the page's own; anything but a string "type" at
        // the top of an object is no request.
        {message(true, "https", "vesk.example", 0, body(R"({"type":"accessToken","extra":{"a":[1]}})")),
         true},
        {message(true, "https", "vesk.example", 0, body(R"({"type":null})")), false},
        {message(true, "https", "vesk.example", 0, body(R"({"type":true})")), false},
        {message(true, "https", "vesk.example", 0, body(R"({"type":["accessToken"]})")), false},
        {message(true, "https", "vesk.example", 0, body(R"({"type":{"type":"accessToken"}})")), false},
        {message(true, "https", "vesk.example", 0, body(R"({"body":{"type":"accessToken"}})")), false},
        {message(true, "https", "vesk.example", 0, body(R"([{"type":"accessToken"}])")), false},
        {message(true, "https", "vesk.example", 0, body(R"({"type":"accessToken"},1)")), false},
        {message(true, "https", "vesk.example", 0, body(R"({"type":"accessToken"})")), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BridgeRequest::from(c.message).isAllowed(trusted), c.allowed)
            << c.message.scheme.toStdString() << "://" << c.message.host.toStdString() << ":"
            << c.message.port;
    }
    // Plain http carries the token only to this machine.
    const Url local = *Url::parse(QStringLiteral("http://localhost:3000"));
    const Url lan = *Url::parse(QStringLiteral("http://dev.example:3000"));
    EXPECT_TRUE(BridgeRequest::from(message(true, "http", "localhost", 3000, tokenBody())).isAllowed(local));
    EXPECT_FALSE(BridgeRequest::from(message(true, "http", "dev.example", 3000, tokenBody())).isAllowed(lan));
}

TEST(WebAuthBridgeTest, RepliesExactlyOnceWithTokenSignedOutOrForbidden) {
    int lookups = 0;
    std::optional<AuthSession> stored = session();
    WebAuthBridge bridge(
        trusted,
        [&]() -> QCoro::Task<std::optional<AuthSession>> {
            ++lookups;
            std::optional<AuthSession> copy = stored;
            co_return copy;
        },
        [] { return Instant(1000.0); });

    int replies = 0;
    const auto granted = ask(bridge, message(true, "https", "vesk.example", 0, tokenBody()), &replies);
    ASSERT_TRUE(granted && granted->result);
    EXPECT_EQ(replies, 1);
    EXPECT_FALSE(granted->errorMessage);
    EXPECT_EQ(granted->result->value(QStringLiteral("accessToken")).toString(),
              QStringLiteral("SECRET-ACCESS"));
    EXPECT_DOUBLE_EQ(granted->result->value(QStringLiteral("expiresIn")).toDouble(), 0.5);
    EXPECT_FALSE(QJsonDocument(*granted->result).toJson().contains("SECRET-REFRESH"));

    const auto refused = ask(bridge, message(false, "https", "vesk.example", 0, tokenBody()), &replies);
    EXPECT_EQ(refused, BridgeReply::error(QStringLiteral("forbidden")));
    EXPECT_EQ(lookups, 1) << "a refused request never looks the session up";

    stored.reset();
    EXPECT_EQ(ask(bridge, message(true, "https", "vesk.example", 0, tokenBody())),
              BridgeReply::error(QStringLiteral("signed_out")));
}

TEST(WebAuthBridgeTest, ReplyObjectFields) {
    AuthSession s = session();
    const QJsonObject reply = accessTokenReply(s, Instant(900.25));
    EXPECT_DOUBLE_EQ(reply.value(QStringLiteral("expiresIn")).toDouble(), 100.25);
    const QJsonObject user = reply.value(QStringLiteral("user")).toObject();
    EXPECT_EQ(user.value(QStringLiteral("id")).toString(), QStringLiteral("user-1"));
    EXPECT_EQ(user.value(QStringLiteral("email")).toString(), QStringLiteral("a@b.example"));
    EXPECT_EQ(user.value(QStringLiteral("isAdmin")).toBool(), true);
    EXPECT_EQ(user.value(QStringLiteral("firstName")).toString(), QStringLiteral("Ada"));
    EXPECT_TRUE(user.contains(QStringLiteral("lastName")));
    EXPECT_TRUE(user.value(QStringLiteral("lastName")).isNull());
    EXPECT_EQ(reply.keys(), (QStringList{QStringLiteral("accessToken"), QStringLiteral("expiresIn"),
                                         QStringLiteral("user")}));

    s.userEmail.reset();
    s.userFirstName.reset();
    const QJsonObject bare = accessTokenReply(s, Instant(5000));
    EXPECT_EQ(bare.value(QStringLiteral("expiresIn")).toDouble(), 0.0) << "never negative";
    EXPECT_EQ(bare.value(QStringLiteral("user")).toObject().value(QStringLiteral("email")).toString(),
              QString());
    EXPECT_TRUE(bare.value(QStringLiteral("user")).toObject().value(QStringLiteral("firstName")).isNull());
}

TEST(WebAuthBridgeTest, ShellMessages) {
    struct Case {
        QJsonValue body;
        std::optional<QString> tab;
    };
    const Case cases[] = {
        {QJsonObject{{QStringLiteral("type"), QStringLiteral("showSettings")}}, QStringLiteral("general")},
        {QJsonObject{{QStringLiteral("type"), QStringLiteral("showSettings")},
                     {QStringLiteral("tab"), QStringLiteral("account")}},
         QStringLiteral("account")},
        {QJsonObject{{QStringLiteral("type"), QStringLiteral("showSettings")},
                     {QStringLiteral("tab"), QString()}},
         QString()},
        {QJsonObject{{QStringLiteral("type"), QStringLiteral("showSettings")}, {QStringLiteral("tab"), 3}},
         QStringLiteral("general")},
        {QJsonObject{{QStringLiteral("type"), QStringLiteral("ShowSettings")}}, std::nullopt},
        {QJsonObject{{QStringLiteral("tab"), QStringLiteral("account")}}, std::nullopt},
        {QJsonValue(QStringLiteral("showSettings")), std::nullopt},
        {QJsonValue(), std::nullopt},
        {body(R"({"type":"showSettings","tab":null})"), QStringLiteral("general")},
        {body(R"({"type":"showSettings","tab":{"name":"account"}})"), QStringLiteral("general")},
        {body(R"({"type":"showSettings","tab":["account"]})"), QStringLiteral("general")},
        {body(R"({"type":"showSettings","tab":"account","extra":1})"), QStringLiteral("account")},
        {body(R"({"type":null,"tab":"account"})"), std::nullopt},
        {body(R"({"type":1})"), std::nullopt},
        {body(R"({"type":{"type":"showSettings"}})"), std::nullopt},
        {body(R"({"message":{"type":"showSettings"}})"), std::nullopt},
        {body(R"([{"type":"showSettings"}])"), std::nullopt},
        {body(R"({"type":"showSettings"} {"type":"showSettings"})"), std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = ShellMessage::fromBody(c.body);
        EXPECT_EQ(parsed.has_value(), c.tab.has_value());
        if (parsed && c.tab) {
            EXPECT_EQ(parsed->tab(), *c.tab);
        }
    }

    ShellMessageHandler handler(trusted);
    QStringList opened;
    handler.onMessage = [&](const ShellMessage& m) { opened.append(m.tab()); };
    const QJsonObject body{{QStringLiteral("type"), QStringLiteral("showSettings")},
                           {QStringLiteral("tab"), QStringLiteral("account")}};
    handler.didReceive(message(false, "https", "vesk.example", 0, body));
    handler.didReceive(message(true, "https", "evil.example", 0, body));
    handler.didReceive(message(true, "http", "vesk.example", 0, body));
    handler.didReceive(message(true, "https", "vesk.example", 443, body));
    EXPECT_EQ(opened, QStringList{QStringLiteral("account")});
}

// The body text is the page's: one JSON value is taken as it is, anything else is no body.
TEST(WebAuthBridgeTest, MessageBodyText) {
    struct Case {
        const char* json;
        QJsonValue body;
    };
    const Case cases[] = {
        {R"({"type":"accessToken"})", tokenBody()},
        {R"( {"type":"accessToken"} )", tokenBody()},
        {R"("accessToken")", QJsonValue(QStringLiteral("accessToken"))},
        {"null", QJsonValue(QJsonValue::Null)},
        {"[1]", QJsonArray{1}},
        {"", QJsonValue(QJsonValue::Undefined)},
        {R"({"type":"accessToken"},1)", QJsonValue(QJsonValue::Undefined)},
        {"1,2", QJsonValue(QJsonValue::Undefined)},
        {R"({"type":)", QJsonValue(QJsonValue::Undefined)},
        {"undefined", QJsonValue(QJsonValue::Undefined)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(scriptMessageBody(QString::fromUtf8(c.json)), c.body) << c.json;
    }
}
