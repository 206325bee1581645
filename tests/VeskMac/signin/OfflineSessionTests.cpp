// The session model over the whole sign-in chain, with the servers away or refusing: the
// session store on an in-memory keyring, the program's auth provider, the realtime client on a
// sync server of the test's own, and the catalogue client over it.

#include "VeskAPI/auth/AuthAPI.h"
#include "VeskAPI/auth/AuthAPIError.h"
#include "VeskAPI/auth/AuthSessionStoreService.h"
#include "VeskAPI/auth/KeychainSessionStore.h"
#include "VeskAPI/core/ConvexRemmetClient.h"
#include "VeskMac/signin/MacConvexAuthProvider.h"
#include "VeskMac/signin/SessionModel.h"
#include "platform/convex/ConvexClient.h"
#include "platform/foundation/Error.h"
#include "platform/keychain/InMemoryKeychain.h"
#include "tests/VeskMac/signin/SignInTestSupport.h"
#include "tests/support/FakeDeployment.h"
#include "tests/support/RunTask.h"
#include "tests/support/convex/FakeAuthProvider.h"

#include <QWebSocket>
#include <QWebSocketServer>

#include <gtest/gtest.h>

#include <cmath>

namespace vesk {
namespace {

using test::FakeDeployment;
using test::runTask;
using test::spinUntil;

// An unsigned token for user-1 that the sync server takes until it expires.
QString userToken(double expiresAt) {
    return test::makeJwt({{QStringLiteral("sub"), QStringLiteral("user-1")},
                          {QStringLiteral("iat"), std::floor(expiresAt) - 3600},
                          {QStringLiteral("exp"), std::floor(expiresAt)}});
}

enum class Server { there, away, refusing };

// The auth server as the session store reaches it. Away, a refresh gets no answer until the
// server is back, and then the time-out the transport would have given; refusing, it answers
// 401. Only refresh is asked for here.
class AuthServerStandIn final : public AuthAPIClient {
public:
    Server state = Server::there;
    int refreshes = 0;

    void comeBack() {
        state = Server::there;
        for (const auto& waiter : std::exchange(m_unanswered, {})) {
            waiter.resume();
        }
    }

    QCoro::Task<AuthResponse> signInWithApple(QString, std::optional<QString>, QString,
                                              std::optional<QString>, std::optional<QString>) override {
        co_return notAsked();
    }
    QCoro::Task<AuthResponse> signInWithGoogle(QString, std::optional<QString>,
                                               std::optional<QString>) override {
        co_return notAsked();
    }
    QCoro::Task<AuthResponse> refresh(QString) override {
        ++refreshes;
        if (state == Server::away) {
            const OneShot<void> answer;
            m_unanswered.append(answer);
            co_await answer;
            throw UrlError(UrlError::TimedOut);
        }
        if (state == Server::refusing) {
            throw AuthAPIError::requestFailed(401, QStringLiteral("Refresh token expired"));
        }
        AuthResponse response;
        response.accessToken = userToken(Instant::now().secondsSince1970() + 3600);
        response.refreshToken = QStringLiteral("SECRET-refresh-") + QString::number(refreshes);
        response.expiresIn = 3600;
        response.user = test::makeUser();
        co_return response;
    }
    QCoro::Task<void> logout(QString) override { co_return; }

private:
    static AuthResponse notAsked() { throw AuthAPIError::invalidResponse(); }

    QList<OneShot<void>> m_unanswered;
};

// The sync server at an address of its own, there, refusing every token, or away (nothing
// listens there) until it comes back. Signed in, the current user is user-1; a mutation answers
// only the signed-in.
class SyncServer {
public:
    explicit SyncServer(Server state) : m_deployment(nullptr, false) {
        m_listener.listen(QHostAddress::LocalHost, 0);
        m_port = m_listener.serverPort();
        if (state == Server::away) {
            m_listener.close();
        } else if (state == Server::refusing) {
            m_deployment.setTokenPolicy([](const QString&) { return false; });
        }
        QObject::connect(&m_listener, &QWebSocketServer::newConnection, &m_deployment, [this] {
            while (QWebSocket* socket = m_listener.nextPendingConnection()) {
                m_deployment.acceptConnection(socket);
            }
        });
        const auto signedIn = [](const std::optional<QJsonObject>& identity) {
            if (!identity) {
                throw FakeDeployment::FunctionError{
                    QStringLiteral("Unauthenticated"),
                    ConvexValue::fromJson(QJsonObject{
                        {QStringLiteral("statusCode"), 401},
                        {QStringLiteral("internalMessage"), QStringLiteral("Unauthenticated")},
                        {QStringLiteral("userDisplayMessage"), QStringLiteral("Please sign in again.")}})};
            }
        };
        m_deployment.addQuery(QStringLiteral("queries/getMe:getMe"),
                              [signedIn](const ConvexValue&, const std::optional<QJsonObject>& identity) {
                                  signedIn(identity);
                                  return ConvexValue::fromJson(QJsonObject{
                                      {QStringLiteral("id"), identity->value(QStringLiteral("sub"))}});
                              });
        m_deployment.addMutation(QStringLiteral("mutations/touch:touch"),
                                 [signedIn](const ConvexValue&, const std::optional<QJsonObject>& identity) {
                                     signedIn(identity);
                                     return ConvexValue::fromJson(QJsonObject{{QStringLiteral("ok"), true}});
                                 });
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    bool comeBack() { return m_listener.isListening() || m_listener.listen(QHostAddress::LocalHost, m_port); }

private:
    QWebSocketServer m_listener{QStringLiteral("SyncServer"), QWebSocketServer::NonSecureMode};
    FakeDeployment m_deployment;
    quint16 m_port = 0;
};

// The chain the program builds, over servers of its own in the given states.
struct SignInChain {
    SignInChain(Server sync, Server auth, Preferences preferences, AnalyticsService& analytics, int& signedIn,
                int& signedOut)
        : syncServer(sync) {
        authServer->state = auth;
        persistence = std::make_shared<KeychainSessionStore>(QStringLiteral("example.vesk.offline"),
                                                             QStringLiteral("session."),
                                                             [] { return QStringLiteral("local"); });
        sessionStore = std::make_shared<AuthSessionStoreService>(authServer, persistence,
                                                                 [] { return QStringLiteral("local"); });
        ConvexClientOptions options;
        options.backoffScale = 0.01; // 1 s becomes 10 ms
        options.random = [] { return 0.5; };
        options.followNetworkReachability = false;
        client = std::make_shared<ConvexClient>(
            syncServer.url(), std::make_shared<MacConvexAuthProvider>(sessionStore, authServer), options);
        remmets = std::make_shared<ConvexRemmetClient>(client, sessionStore);
        SessionDependencies dependencies;
        dependencies.sessionStore = sessionStore;
        dependencies.authAPI = authServer;
        dependencies.convexClient = client;
        dependencies.streamCurrentUser = SessionDependencies::currentUserOf(remmets);
        model = std::make_unique<SessionModel>(std::move(dependencies), std::move(preferences), analytics);
        model->onSignedIn = [&signedIn](const Account&) { ++signedIn; };
        model->onSignedOut = [&signedOut] { ++signedOut; };
    }
    ~SignInChain() {
        model.reset();
        remmets.reset();
        client.reset();
        runTask(persistence->clear());
    }

    std::optional<AuthSession> stored() { return runTask(persistence->load()); }

    std::shared_ptr<AuthServerStandIn> authServer = std::make_shared<AuthServerStandIn>();
    SyncServer syncServer;
    std::shared_ptr<KeychainSessionStore> persistence;
    std::shared_ptr<AuthSessionStoreService> sessionStore;
    std::shared_ptr<ConvexClient> client;
    std::shared_ptr<ConvexRemmetClient> remmets;
    std::unique_ptr<SessionModel> model;
};

class OfflineSessionTest : public test::SessionFixture {
protected:
    OfflineSessionTest()
        : m_previousKeychain(keychain::setBackend(std::make_shared<keychain::InMemoryKeychain>())) {}
    ~OfflineSessionTest() override { keychain::setBackend(m_previousKeychain); }

private:
    std::shared_ptr<keychain::KeychainBackend> m_previousKeychain;
};

struct OfflineCase {
    const char* name;
    Server sync;
    Server auth;
    bool tokenExpired;
    bool staysSignedIn;
};

// Launched with the session stored, the model is signed in once the session is read, whatever
// the servers do. The servers then come back (a refusing one goes on refusing): an unreachable
// server never signed anyone out, and the session works; a server that refuses it signs out.
TEST_F(OfflineSessionTest, AStoredSessionSignsInAtOnceAndOnlyARefusalSignsOut) {
    const OfflineCase cases[] = {
        {"backend away", Server::away, Server::away, false, true},
        {"auth server away, token expired", Server::there, Server::away, true, true},
        {"sync server refuses the token, auth server the refresh", Server::refusing, Server::refusing, false,
         false},
        {"token expired, auth server refuses the refresh", Server::there, Server::refusing, true, false},
    };
    for (const OfflineCase& c : cases) {
        SCOPED_TRACE(c.name);
        signedInCount = 0;
        signedOutCount = 0;
        SignInChain chain(c.sync, c.auth, preferences, analyticsService, signedInCount, signedOutCount);
        AuthSession session = test::makeSession();
        session.expiresAt = Instant::now() + (c.tokenExpired ? -60 : 3600);
        session.accessToken = userToken(session.expiresAt.secondsSince1970());
        runTask(chain.persistence->save(session));

        // Signed in without waiting for any server (a refusal may sign out again at once).
        runTask(chain.model->restore());
        EXPECT_EQ(signedInCount, 1);
        if (c.staysSignedIn) {
            EXPECT_TRUE(chain.model->isSignedIn());
            EXPECT_TRUE(chain.stored().has_value());
        }

        ASSERT_TRUE(chain.syncServer.comeBack());
        if (c.auth == Server::away) {
            if (c.tokenExpired) {
                // The refresh is still waiting for an answer when the server comes back.
                ASSERT_TRUE(spinUntil([&] { return chain.authServer->refreshes > 0; }));
            }
            chain.authServer->comeBack();
        }
        if (c.staysSignedIn) {
            // A backend call finds the session working, with the stored token or a refreshed one.
            bool answered = false;
            try {
                answered = runTask(chain.remmets->performRequest(
                    ConvexRequestKind::mutation, QStringLiteral("mutations/touch:touch"), ConvexArguments{},
                    [](const JsonObjectReader& reader) { return reader.required<bool>("ok"); }));
            } catch (...) {
                ADD_FAILURE() << "the call failed: " << describe(std::current_exception()).toStdString();
            }
            EXPECT_TRUE(answered);
            EXPECT_EQ(chain.client->authState().kind, AuthState::Kind::authenticated);
            EXPECT_TRUE(chain.model->isSignedIn());
            EXPECT_EQ(signedOutCount, 0);
            const std::optional<AuthSession> left = chain.stored();
            ASSERT_TRUE(left.has_value());
            EXPECT_EQ(left->accessToken != session.accessToken, c.tokenExpired);
        } else {
            ASSERT_TRUE(spinUntil([&] { return signedOutCount == 1; }));
            EXPECT_FALSE(chain.model->isSignedIn());
            EXPECT_FALSE(chain.stored().has_value());
        }
    }
}

} // namespace
} // namespace vesk
