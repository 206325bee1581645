#include "VeskAPI/auth/AuthAPI.h"

#include "VeskAPI/auth/AuthAPIError.h"
#include "VeskAPI/auth/ShareDeepLinkStore.h"
#include "VeskConstants/VeskConstants.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/Json.h"
#include "tests/VeskAPI/auth/AuthTestSupport.h"
#include "tests/support/FakeAuthServer.h"
#include "tests/support/RunTask.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vesk {
namespace {

using test::FakeAuthServer;
using test::FakeHttpReply;
using E = FakeAuthServer::Endpoint;

QJsonObject bodyOf(const test::FakeHttpRequest& request) {
    return QJsonDocument::fromJson(request.body).object();
}

QStringList keysOf(const QJsonObject& object) {
    return object.keys();
}

class AuthAPITest : public test::KeychainFixture {
protected:
    void setBuild(const QString& version) {
        bundles->set(QStringLiteral("Main"), QJsonObject{{QStringLiteral("CFBundleVersion"), version}});
    }
    template <typename T> T run(QCoro::Task<T> task) { return test::runTask(std::move(task)); }

    FakeAuthServer server;
};

TEST_F(AuthAPITest, AppleSignInBodyAndHeaders) {
    setBuild(QStringLiteral("123"));
    const AuthResponse response =
        run(AuthAPI::signInWithApple(QStringLiteral("SECRET-id"), std::nullopt, QString(),
                                     QStringLiteral("Ann"), std::nullopt, server.endpoint()));
    EXPECT_EQ(response.accessToken, QStringLiteral("access-1"));
    ASSERT_EQ(server.requestCount(E::login), 1);
    const auto request = server.requests(E::login).first();
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(request.header("Accept"), QByteArray("application/json"));
    const QJsonObject body = bodyOf(request);
    EXPECT_EQ(keysOf(body), (QStringList{QStringLiteral("app_build"), QStringLiteral("first_name"),
                                         QStringLiteral("identity_token"), QStringLiteral("nonce")}));
    EXPECT_EQ(body.value(QLatin1String("nonce")), QString());
    EXPECT_EQ(body.value(QLatin1String("app_build")).toInteger(), 123);
}

TEST_F(AuthAPITest, GoogleSignInCarriesProviderAndAttribution) {
    setBuild(QStringLiteral("1.2.3"));
    VeskConstants::appGroupDefaults().setString(QStringLiteral("firstPartyAttributionFirstOpenId.prod"),
                                                QStringLiteral("open-1"));
    test::runTask(ShareDeepLinkStore::save(DeepLinkTarget::share(QStringLiteral("share-tok"))));
    run(AuthAPI::signInWithGoogle(QStringLiteral("id"), std::nullopt, std::nullopt, server.endpoint()));
    const QJsonObject body = bodyOf(server.requests(E::login).first());
    EXPECT_EQ(body.value(QLatin1String("provider")), QStringLiteral("google"));
    EXPECT_FALSE(body.contains(QLatin1String("app_build")));
    EXPECT_FALSE(body.contains(QLatin1String("nonce")));
    EXPECT_FALSE(body.contains(QLatin1String("authorization_code")));
    EXPECT_EQ(body.value(QLatin1String("attribution_first_open_id")), QStringLiteral("open-1"));
    EXPECT_EQ(body.value(QLatin1String("attribution_share_token")), QStringLiteral("share-tok"));
    // The pending share stays pending.
    EXPECT_EQ(test::runTask(ShareDeepLinkStore::pendingShareToken()), QStringLiteral("share-tok"));
}

TEST_F(AuthAPITest, BlankFirstOpenIdAndJoinListSendNoAttribution) {
    VeskConstants::appGroupDefaults().setString(QStringLiteral("firstPartyAttributionFirstOpenId.prod"),
                                                QStringLiteral("  "));
    test::runTask(ShareDeepLinkStore::save(DeepLinkTarget::joinList(QStringLiteral("join"))));
    run(AuthAPI::signInWithGoogle(QStringLiteral("id"), std::nullopt, std::nullopt, server.endpoint()));
    const QJsonObject body = bodyOf(server.requests(E::login).first());
    EXPECT_FALSE(body.contains(QLatin1String("attribution_first_open_id")));
    EXPECT_FALSE(body.contains(QLatin1String("attribution_share_token")));
}

TEST_F(AuthAPITest, RedeemRefreshAndLogoutBodies) {
    run(AuthAPI::redeemMacSignIn(QStringLiteral("c"), QStringLiteral("v"), server.endpoint()));
    EXPECT_EQ(keysOf(bodyOf(server.requests(E::macRedeem).first())),
              (QStringList{QStringLiteral("code"), QStringLiteral("code_verifier")}));
    const AuthResponse refreshed = run(AuthAPI::refresh(QStringLiteral("r"), server.endpoint()));
    EXPECT_EQ(refreshed.refreshToken, QStringLiteral("refresh-2"));
    EXPECT_EQ(bodyOf(server.requests(E::refresh).first()),
              (QJsonObject{{QStringLiteral("refresh_token"), QStringLiteral("r")}}));
    run(AuthAPI::logout(QStringLiteral("r"), server.endpoint()));
    EXPECT_EQ(keysOf(bodyOf(server.requests(E::logout).first())),
              QStringList{QStringLiteral("refresh_token")});
}

TEST_F(AuthAPITest, StatusBoundaries) {
    struct Case {
        int status;
        bool ok;
    };
    for (const Case c : {Case{199, false}, Case{200, true}, Case{299, true}, Case{300, false}}) {
        server.enqueue(E::refresh,
                       FakeHttpReply::with(
                           c.status, FakeAuthServer::tokenReply(QStringLiteral("a"), QStringLiteral("b"))));
        bool ok = true;
        try {
            run(AuthAPI::refresh(QStringLiteral("r"), server.endpoint()));
        } catch (const AuthAPIError& e) {
            ok = false;
            EXPECT_EQ(e.statusCode(), c.status);
        }
        EXPECT_EQ(ok, c.ok) << c.status;
    }
}

TEST_F(AuthAPITest, FailureTexts) {
    struct Case {
        int status;
        QByteArray body;
        QString message;
    };
    const Case cases[] = {
        {401, FakeAuthServer::errorBody(QStringLiteral("  Session expired. \n"), 401),
         QStringLiteral("Session expired.")},
        {502, QByteArrayLiteral("<html>Bad gateway</html>"), QStringLiteral("Invalid server response.")},
        {400, FakeAuthServer::errorBody(QStringLiteral("   ")), QStringLiteral("Invalid server response.")},
        {400, QByteArrayLiteral("{\"statusCode\":40,\"internalMessage\":\"i\",\"userDisplayMessage\":\"m\"}"),
         QStringLiteral("Invalid server response.")},
    };
    for (const auto& c : cases) {
        server.enqueue(E::macRedeem, FakeHttpReply::with(c.status, c.body));
        try {
            run(AuthAPI::redeemMacSignIn(QStringLiteral("c"), QStringLiteral("v"), server.endpoint()));
            ADD_FAILURE() << "expected a failure for " << c.status;
        } catch (const AuthAPIError& e) {
            EXPECT_EQ(e.kind(), AuthAPIError::Case::requestFailed);
            EXPECT_EQ(e.statusCode(), c.status);
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.localizedDescription(),
                      QStringLiteral("Auth failed (%1): %2").arg(c.status).arg(c.message));
        }
    }
}

TEST_F(AuthAPITest, LogoutNeedsAJsonBodyAndSignInWithoutTokensIsReturned) {
    server.enqueue(E::logout, FakeHttpReply::with(204));
    EXPECT_THROW(run(AuthAPI::logout(QStringLiteral("r"), server.endpoint())), DecodingError);
    server.enqueue(E::login, FakeHttpReply::with(200, QByteArrayLiteral("{\"refreshToken\":\"x\"}")));
    const AuthResponse response =
        run(AuthAPI::signInWithGoogle(QStringLiteral("id"), std::nullopt, std::nullopt, server.endpoint()));
    EXPECT_FALSE(response.accessToken.has_value());
    server.enqueue(E::refresh, FakeHttpReply::with(200, QByteArrayLiteral("{\"user\":{}}")));
    EXPECT_THROW(run(AuthAPI::refresh(QStringLiteral("r"), server.endpoint())), DecodingError);
}

TEST_F(AuthAPITest, TransportErrorsPassUnchanged) {
    FakeAuthServer gone;
    const AuthServerEndpoint endpoint = gone.endpoint();
    gone.http().stop();
    EXPECT_THROW(run(AuthAPI::refresh(QStringLiteral("r"), endpoint)), UrlError);
}

TEST_F(AuthAPITest, BaseURLIsReadForEveryRequest) {
    FakeAuthServer other;
    Url current = server.baseURL();
    AuthServerEndpoint endpoint{[&current] { return current; }};
    run(AuthAPI::refresh(QStringLiteral("r"), endpoint));
    current = other.baseURL();
    run(AuthAPI::refresh(QStringLiteral("r"), endpoint));
    EXPECT_EQ(server.requestCount(E::refresh), 1);
    EXPECT_EQ(other.requestCount(E::refresh), 1);
}

} // namespace
} // namespace vesk
