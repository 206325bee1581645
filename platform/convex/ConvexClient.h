#pragma once
// Our client of the backend's sync protocol over one QWebSocket, on the main thread.
//
// It keeps the whole session state (query set, requests in flight, auth token, remote
// version) and rebuilds the server's view of it on every new socket: Connect, Authenticate,
// the whole query set, then every mutation still in flight with its request id. Actions in
// flight fail instead, since the backend does not de-duplicate them. Any fault in what the
// server sends (bad JSON, unknown message, a Transition that does not chain, a broken chunk
// sequence, an oversized message, silence) resets the socket and nothing of it is applied.
//
// One class, one source per job: ConvexClient.cpp (construction, closing, state streams),
// ConvexClientSocket.cpp, ConvexClientSync.cpp (transitions and the query set),
// ConvexClientRequests.cpp (mutations and actions), ConvexClientAuth.cpp.

#include "platform/convex/AuthProvider.h"
#include "platform/convex/ConvexArguments.h"
#include "platform/convex/ConvexClientError.h"
#include "platform/convex/ConvexNetworkMonitor.h"
#include "platform/convex/ConvexProtocol.h"
#include "platform/convex/RealtimeClient.h"
#include "platform/foundation/Clock.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

class QWebSocket;

namespace vesk {

struct ConvexClientOptions {
    // Sent as "Convex-Client" (name-semver).
    QString clientName = QStringLiteral("vesk-cpp-1.0.0");
    // No message for this long resets the socket ("InactiveServer").
    std::chrono::milliseconds inactivityTimeout{60000};
    // A socket not open this long after it was started (a server that takes the connection and
    // never answers the handshake) is reset the same way; QWebSocket has no time-out of its own.
    std::chrono::milliseconds openTimeout{15000};
    // Multiplies every reconnect delay (tests shrink it; 1 in the program).
    double backoffScale = 1.0;
    // A source of numbers in [0, 1) for the jitter; QRandomGenerator when empty.
    std::function<double()> random;
    // A larger message (or joined chunk sequence, counted in UTF-8 bytes) resets the socket.
    qint64 maxMessageBytes = 64 * 1024 * 1024;
    // Reconnect at once when the network comes back (instead of waiting out the backoff).
    bool followNetworkReachability = true;
    // Where that comes from; the system's QNetworkInformation when empty.
    std::shared_ptr<ConvexNetworkMonitor> networkMonitor;
    // Fresh tokens that may be refused in a row before the client signs out.
    int maxTokenRefusals = 2;
    // Refresh this long before a token expires.
    std::chrono::milliseconds refreshLeeway{10000};
    // Wall time for Connect's clientTs and token expiry; Clock::shared() when empty.
    std::shared_ptr<Clock> clock;
};

// Why a socket ended, as the next Connect reports it and the backoff reads it.
enum class ConvexCloseCause { server, clientRestart, authRestart };

// The delay before reconnect attempt `retries` (0-based) after a close with `reason`,
// before scaling: initial(reason) × 2^retries, capped at 16 s, then ±50 % jitter.
std::chrono::milliseconds convexReconnectDelay(const QString& reason, bool clientRestart, int retries,
                                               double random);

// When to fetch the next token after `token` (a JWT; only iat and exp are read, unverified)
// was confirmed, at `serverNow` (seconds since 1970 by the server's clock):
// min(lifetime − leeway, exp − serverNow − leeway), at least 0 and at most 20 days. The
// second term matters for a token that the provider kept and handed back, issued long ago.
// Nothing (no refresh) without iat and exp, for a lifetime of 2 s or less, or when the leeway
// is the whole lifetime (every fresh token would be refreshed at once, round and round).
std::optional<std::chrono::milliseconds>
convexTokenRefreshDelay(const QString& token, std::chrono::milliseconds leeway, double serverNow);

// The socket URL for a deployment URL (http→ws, https→wss, path /api/sync); throws
// ConvexClientError (internal) for a URL the client refuses.
QUrl convexSyncUrl(const QString& deploymentUrl);

class ConvexClient final : public QObject, public RealtimeClient {
    Q_OBJECT

public:
    ConvexClient(const QString& deploymentUrl, std::shared_ptr<AuthProvider> authProvider,
                 ConvexClientOptions options = {}, QObject* parent = nullptr);
    ~ConvexClient() override;

    // RealtimeClient
    AsyncStream<SharedJson> subscribe(const QString& path,
                                      const std::optional<ConvexArguments>& args) override;
    QCoro::Task<SharedJson> mutation(const QString& path,
                                     const std::optional<ConvexArguments>& args) override;
    QCoro::Task<SharedJson> action(const QString& path, const std::optional<ConvexArguments>& args) override;
    QCoro::Task<AuthLoginResult> login() override;
    QCoro::Task<AuthLoginResult> loginFromCache() override;
    QCoro::Task<void> logout() override;
    AuthState authState() const override { return m_authState; }
    AsyncStream<AuthState> authStates() override;
    ConnectionState connectionState() const override { return m_connectionState; }
    AsyncStream<ConnectionState> connectionStates() override;

    // The same operations on Convex values, for callers that need int64 or bytes.
    using ValueHandler = std::function<void(const ConvexValue&)>;
    using ErrorHandler = std::function<void(const ConvexClientError&)>;
    using SubscriptionId = quint64;
    // Calls onValue for every result (the current one at once, from the event loop, when the
    // same query is already live) until the first error, which ends the subscription.
    SubscriptionId subscribeValues(const QString& path, ConvexValue args, ValueHandler onValue,
                                   ErrorHandler onError);
    void unsubscribe(SubscriptionId id);
    QCoro::Task<ConvexValue> mutationValue(const QString& path, ConvexValue args);
    QCoro::Task<ConvexValue> actionValue(const QString& path, ConvexValue args);

    const QString& sessionId() const { return m_sessionId; }
    // Closes the socket for good; pending calls fail, subscriptions end.
    void close();

Q_SIGNALS:
    void authStateChanged(const vesk::AuthState& state);
    void connectionStateChanged(vesk::ConnectionState state);

private:
    enum class RequestKind { mutation, action };
    struct Request {
        RequestKind kind;
        QString path;
        ConvexValue args;
        std::function<void(std::optional<ConvexValue>, std::exception_ptr)> done;
        bool sent = false;
        std::optional<quint64> committedTs; // answered, waiting for a Transition to reach it
        std::optional<ConvexValue> result;
    };
    struct Subscriber {
        ValueHandler onValue;
        ErrorHandler onError;
    };
    struct Query {
        QString token;
        QString path;
        ConvexValue args;
        std::optional<QString> journal;
        std::set<SubscriptionId> subscribers;
        std::optional<ConvexValue> value;
    };

    void connectSocket();
    void onConnected();
    void onSocketEnded(QWebSocket* socket);
    void onTextMessage(const QString& text);
    void handle(const convex::ServerMessage& message);
    void applyTransition(const convex::Transition& transition);
    void handleMutationResponse(const convex::MutationResponse& response);
    void handleActionResponse(const convex::ActionResponse& response);
    void handleAuthError(const convex::AuthError& error);
    void handleFatalError(const convex::FatalError& error);
    void resolveCommittedMutations();
    void checkSyncedPastReconnect();

    // Drops the socket; the next one comes after the backoff (or at once for an auth restart).
    void resetConnection(const QString& reason, ConvexCloseCause cause);
    void socketEnded(const QString& reason, ConvexCloseCause cause);
    void failInFlightActions(const QString& message);
    // Closes the socket, stops every timer and fails what is pending; nothing reconnects.
    void stopForGood(const ConvexClientError& error);
    void failEverything(const ConvexClientError& error);
    void send(const convex::ClientMessage& message);
    bool isOpen() const;
    void setConnectionState(ConnectionState state);
    void setAuthState(AuthState state);

    quint64 startRequest(RequestKind kind, const QString& path, ConvexValue args,
                         std::function<void(std::optional<ConvexValue>, std::exception_ptr)> done);
    void sendModifyQuerySet(std::vector<convex::QuerySetModification> modifications);

    // Auth
    QCoro::Task<AuthLoginResult> runLogin(bool fromCache);
    void setToken(const QString& token);
    void signOutOnServer();
    void confirmAuth();
    void failAuthWaiters(const ConvexClientError& error);
    void clearAuth(const QString& why);
    // After a token was confirmed (or kept on a refresh): arms the refresh timer, or stops it.
    enum class TokenOrigin { confirmed, keptOnRefresh };
    void scheduleTokenRefresh(TokenOrigin origin);
    void onNetworkOnline();
    double serverNow() const;
    QCoro::Task<void> fetchFreshTokenAfterRefusal(QString refusedToken, QString serverError);
    QCoro::Task<void> refreshToken();
    IdTokenCallback tokenCallback();

    QUrl m_url;
    std::shared_ptr<AuthProvider> m_provider;
    ConvexClientOptions m_options;
    const QString m_sessionId;

    QWebSocket* m_socket = nullptr;
    bool m_open = false;
    bool m_closedForGood = false;
    quint32 m_connectionCount = 0;
    std::optional<QString> m_lastCloseReason = QStringLiteral("InitialConnect");
    ConvexCloseCause m_nextCloseCause = ConvexCloseCause::server;
    QString m_nextCloseReason;
    std::optional<quint64> m_maxObservedTs;
    int m_retries = 0;
    bool m_awaitingSyncAfterReconnect = false;
    std::optional<qint64> m_networkRecoveryMs; // backoff time the network signal saved
    std::shared_ptr<ConvexNetworkMonitor> m_network;
    std::shared_ptr<Clock> m_clock;
    std::optional<double> m_clockSkewMs; // ours minus the server's, from the last Transition
    bool m_fetchingFreshToken = false;
    std::set<quint32> m_resentMutations;
    QTimer m_reconnectTimer;
    QTimer m_inactivityTimer;
    QTimer m_openTimer;
    QTimer m_refreshTimer;

    // Chunks of one large Transition, joined in order.
    QString m_chunkId;
    quint32 m_chunkTotal = 0;
    quint32 m_chunkNext = 0;
    QByteArray m_chunkBytes; // UTF-8, as received

    StateVersion m_remote;
    quint32 m_querySetVersion = 0;
    quint32 m_nextQueryId = 0;
    std::map<quint32, Query> m_queries;
    std::map<QString, quint32> m_queryByToken;
    std::map<SubscriptionId, std::pair<quint32, Subscriber>> m_subscribers;
    SubscriptionId m_nextSubscriptionId = 1;

    quint32 m_nextRequestId = 0;
    std::map<quint32, Request> m_requests;

    std::optional<QString> m_token; // never logged
    AuthLoginResult m_loginResult;
    std::optional<quint32> m_authPendingBase; // Authenticate sent, not yet confirmed
    int m_tokenRefusals = 0;
    quint64 m_authEpoch = 0; // bumps on every change of sign-in
    std::vector<std::function<void(std::exception_ptr)>> m_authWaiters;
    bool m_authConfirmed = false;

    AuthState m_authState;
    ConnectionState m_connectionState = ConnectionState::connecting;
    std::vector<AsyncStream<AuthState>::Continuation> m_authStreams;
    std::vector<AsyncStream<ConnectionState>::Continuation> m_connectionStreams;
};

} // namespace vesk
