/*
 * Works out when and where the client connects, and controls the start and end of its life. The
 * free functions derive a delay or a socket address from their arguments alone and touch no client
 * state. The constructor wires four single-shot timers and opens the first socket; from then on
 * those timers and the network signal can drive reconnects, time-outs and token refreshes. close()
 * and the destructor both end in failEverything, which fails what is pending and finishes the
 * state streams.
 */
#include "platform/convex/ConvexClient.h"

#include "platform/foundation/Url.h"
#include "platform/foundation/async/Detached.h"
#include "platform/foundation/async/OneShot.h"

#include <QJsonDocument>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QUuid>
#include <QWebSocket>

#include <algorithm>
#include <cmath>

namespace vesk {

namespace {

constexpr qint64 kMaxBackoffMs = 16000;
// Stays under the roughly 24.8 days that an int of milliseconds can hold.
constexpr std::chrono::milliseconds kMaxRefreshDelay = std::chrono::hours(20 * 24);

// Matches prefixes, so a reason that carries further detail after its code still counts.
bool startsWithAny(const QString& reason, std::initializer_list<const char16_t*> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const char16_t* p) { return reason.startsWith(QStringView(p)); });
}

// The claims of a JWT, unverified (only iat/exp are read, to time the refresh).
QJsonObject jwtClaims(const QString& token) {
    const QStringList parts = token.split(u'.');
    if (parts.size() < 2) {
        return {};
    }
    const auto decoded = QByteArray::fromBase64Encoding(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    if (!decoded) {
        return {};
    }
    // Text that is not a JSON object gives an empty object here, which the caller sees as missing
    // claims.
    return QJsonDocument::fromJson(*decoded).object();
}

} // namespace

std::chrono::milliseconds convexReconnectDelay(const QString& reason, bool clientRestart, int retries,
                                               double random) {
    // The starting delay depends on the cause: 100 ms when the client itself restarts, whatever
    // the reason says, 3000 ms when the server reports overload or a limit, otherwise 1000 ms.
    qint64 initial = 1000;
    if (clientRestart) {
        initial = 100;
    } else if (startsWithAny(reason,
                             {u"SubscriptionsWorkerFullError", u"TooManyConcurrentRequests",
                              u"CommitterFullError", u"AwsTooManyRequestsException", u"ExecuteFullError",
                              u"SystemTimeoutError", u"ExpiredInQueue", u"VectorIndexTooLarge",
                              u"SearchIndexTooLarge", u"TooManyWritesInTimePeriod"})) {
        initial = 3000;
    }
    // The exponent is clamped so that a long outage cannot overflow the power. With 3000 ms and 3
    // retries, 24000 is cut to 16000.
    const double base =
        std::min<double>(double(initial) * std::pow(2.0, std::clamp(retries, 0, 30)), kMaxBackoffMs);
    // Jitter comes after the cap, so the result can exceed it: a base of 16000 gives 8000 to 24000
    // ms. A random value of 0.25 turns 1000 into 750.
    const double jittered = base + base * (std::clamp(random, 0.0, 1.0) - 0.5);
    return std::chrono::milliseconds(qint64(std::llround(jittered)));
}

std::optional<std::chrono::milliseconds>
convexTokenRefreshDelay(const QString& token, std::chrono::milliseconds leeway, double serverNow) {
    const QJsonObject claims = jwtClaims(token);
    const QJsonValue iat = claims.value(QStringLiteral("iat"));
    const QJsonValue exp = claims.value(QStringLiteral("exp"));
    if (!iat.isDouble() || !exp.isDouble()) {
        return std::nullopt;
    }
    const double leewayMs = double(leeway.count());
    const double lifetimeMs = (exp.toDouble() - iat.toDouble()) * 1000.0;
    if (lifetimeMs <= 2000.0 || lifetimeMs <= leewayMs) {
        return std::nullopt;
    }
    // For iat 1000, exp 4600, a leeway of 10 s and serverNow 4000, the lifetime is 3600 s but only
    // 600 s remain, so the delay is 590 s. An expired token gives a negative value, which the
    // clamp raises to 0.
    const double untilExpiryMs = (exp.toDouble() - serverNow) * 1000.0;
    const double delayMs =
        std::clamp(std::min(lifetimeMs, untilExpiryMs) - leewayMs, 0.0, double(kMaxRefreshDelay.count()));
    return std::chrono::milliseconds(qint64(delayMs));
}

// Copies only host and port into the result, so any path, query or user info in the deployment
// address is dropped.
QUrl convexSyncUrl(const QString& deploymentUrl) {
    const QUrl url(deploymentUrl, QUrl::StrictMode);
    const QString scheme = url.scheme();
    const QString host = url.host();
    if (!url.isValid() || host.isEmpty()) {
        throw ConvexClientError::internal(QStringLiteral("Invalid deployment address"));
    }
    if (host.endsWith(u".convex.site")) {
        throw ConvexClientError::internal(QStringLiteral(
            "The deployment address ends with .convex.site, which serves HTTP actions; use .convex.cloud"));
    }
    QUrl out;
    if (scheme == u"https") {
        // Plain http is accepted for loopback hosts only, since the auth token travels over this
        // socket.
        out.setScheme(QStringLiteral("wss"));
    } else if (scheme == u"http" && url::isLoopbackHost(host)) {
        out.setScheme(QStringLiteral("ws"));
    } else {
        throw ConvexClientError::internal(QStringLiteral("The deployment address must use https"));
    }
    out.setHost(host);
    // QUrl reports -1 when the address names no port; the scheme's default then applies.
    if (url.port() != -1) {
        out.setPort(url.port());
    }
    out.setPath(QStringLiteral("/api/sync"));
    return out;
}

// The clock is read from m_options because the options parameter has been moved from by then. A
// refused address throws before any timer or socket is set up.
ConvexClient::ConvexClient(const QString& deploymentUrl, std::shared_ptr<AuthProvider> authProvider,
                           ConvexClientOptions options, QObject* parent)
    : QObject(parent), m_url(convexSyncUrl(deploymentUrl)), m_provider(std::move(authProvider)),
      m_options(std::move(options)), m_sessionId(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_clock(m_options.clock ? m_options.clock : Clock::shared()) {
    m_reconnectTimer.setSingleShot(true);
    m_inactivityTimer.setSingleShot(true);
    m_openTimer.setSingleShot(true);
    m_refreshTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &ConvexClient::connectSocket);
    connect(&m_inactivityTimer, &QTimer::timeout, this,
            [this] { resetConnection(QStringLiteral("InactiveServer"), ConvexCloseCause::clientRestart); });
    connect(&m_openTimer, &QTimer::timeout, this,
            [this] { resetConnection(QStringLiteral("InactiveServer"), ConvexCloseCause::clientRestart); });
    connect(&m_refreshTimer, &QTimer::timeout, this,
            [this] { detached(QStringLiteral("ConvexClient.refreshToken"), refreshToken()); });
    if (m_options.followNetworkReachability) {
        m_network = m_options.networkMonitor ? m_options.networkMonitor : systemNetworkMonitor();
        connect(m_network.get(), &ConvexNetworkMonitor::onlineChanged, this, [this](bool online) {
            if (online) {
                onNetworkOnline();
            }
        });
    }
    // Comes last, once the timers it may rely on are connected.
    connectSocket();
}

void ConvexClient::onNetworkOnline() {
    // Back online while waiting out a backoff: no reason to keep waiting.
    if (m_closedForGood || !m_reconnectTimer.isActive()) {
        return;
    }
    // Records the wait that was cut short, for example 5000 when 5 s were left; an overdue timer
    // counts as 0.
    m_networkRecoveryMs = std::max(0, m_reconnectTimer.remainingTime());
    connectSocket();
}

ConvexClient::~ConvexClient() {
    m_closedForGood = true;
    if (m_socket) {
        // Disconnecting first keeps the signals of abort() from reaching an object that is being
        // destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
        delete m_socket;
        m_socket = nullptr;
    }
    failEverything(ConvexClientError::internal(QStringLiteral("The client was closed")));
}

void ConvexClient::close() {
    if (m_closedForGood) {
        return;
    }
    stopForGood(ConvexClientError::internal(QStringLiteral("The client was closed")));
}

// The flag is set before anything else, so callbacks run by failEverything already find the client
// closed.
void ConvexClient::stopForGood(const ConvexClientError& error) {
    m_closedForGood = true;
    m_reconnectTimer.stop();
    m_inactivityTimer.stop();
    m_openTimer.stop();
    m_refreshTimer.stop();
    // m_socket is null before the socket closes, and deleteLater lets this run from inside one of
    // the socket's own signals.
    if (auto* socket = std::exchange(m_socket, nullptr)) {
        socket->disconnect(this);
        socket->close();
        socket->deleteLater();
    }
    m_open = false;
    failEverything(error);
}

// Each collection is moved out before its callbacks run, so a callback that calls back into the
// client cannot invalidate the loop, and nothing is reported twice when the destructor follows
// close().
void ConvexClient::failEverything(const ConvexClientError& error) {
    auto requests = std::exchange(m_requests, {});
    for (auto& [id, request] : requests) {
        request.done(std::nullopt, std::make_exception_ptr(error));
    }
    auto subscribers = std::exchange(m_subscribers, {});
    // Queries go before the subscribers hear the error, so no handler finds a live query without
    // its subscribers.
    m_queries.clear();
    m_queryByToken.clear();
    for (auto& [id, entry] : subscribers) {
        entry.second.onError(error);
    }
    failAuthWaiters(error);
    for (auto& c : std::exchange(m_authStreams, {})) {
        c.finish();
    }
    for (auto& c : std::exchange(m_connectionStreams, {})) {
        c.finish();
    }
}

namespace {
// A stream that starts with the current state and, while the client lives, carries each change.
template <typename State>
AsyncStream<State> replayingStream(const State& current, bool closed,
                                   std::vector<typename AsyncStream<State>::Continuation>& observers) {
    auto [continuation, stream] = makeStream<State>();
    // Yielded before the continuation is stored, so the current state precedes any change.
    continuation.yield(current);
    if (!closed) {
        observers.push_back(continuation);
    }
    // A structured binding is not moved implicitly on return, so std::move avoids asking for a
    // copy.
    return std::move(stream);
}
} // namespace

AsyncStream<AuthState> ConvexClient::authStates() {
    return replayingStream(m_authState, m_closedForGood, m_authStreams);
}

AsyncStream<ConnectionState> ConvexClient::connectionStates() {
    return replayingStream(m_connectionState, m_closedForGood, m_connectionStreams);
}

} // namespace vesk
