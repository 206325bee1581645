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
constexpr std::chrono::milliseconds kMaxRefreshDelay = std::chrono::hours(20 * 24);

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
    return QJsonDocument::fromJson(*decoded).object();
}

ConvexClientError errorFrom(const QString& message, const std::optional<ConvexValue>& data) {
    if (data) {
        return ConvexClientError::application(data->toWireText());
    }
    return ConvexClientError::server(message);
}

} // namespace

std::chrono::milliseconds convexReconnectDelay(const QString& reason, bool clientRestart, int retries,
                                               double random) {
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
    const double base =
        std::min<double>(double(initial) * std::pow(2.0, std::clamp(retries, 0, 30)), kMaxBackoffMs);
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
    const double untilExpiryMs = (exp.toDouble() - serverNow) * 1000.0;
    const double delayMs =
        std::clamp(std::min(lifetimeMs, untilExpiryMs) - leewayMs, 0.0, double(kMaxRefreshDelay.count()));
    return std::chrono::milliseconds(qint64(delayMs));
}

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
        out.setScheme(QStringLiteral("wss"));
    } else if (scheme == u"http" && url::isLoopbackHost(host)) {
        out.setScheme(QStringLiteral("ws"));
    } else {
        throw ConvexClientError::internal(QStringLiteral("The deployment address must use https"));
    }
    out.setHost(host);
    if (url.port() != -1) {
        out.setPort(url.port());
    }
    out.setPath(QStringLiteral("/api/sync"));
    return out;
}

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
    connectSocket();
}

void ConvexClient::onNetworkOnline() {
    // Back online while waiting out a backoff: no reason to keep waiting.
    if (m_closedForGood || !m_reconnectTimer.isActive()) {
        return;
    }
    m_networkRecoveryMs = std::max(0, m_reconnectTimer.remainingTime());
    connectSocket();
}

ConvexClient::~ConvexClient() {
    m_closedForGood = true;
    if (m_socket) {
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

void ConvexClient::stopForGood(const ConvexClientError& error) {
    m_closedForGood = true;
    m_reconnectTimer.stop();
    m_inactivityTimer.stop();
    m_openTimer.stop();
    m_refreshTimer.stop();
    if (auto* socket = std::exchange(m_socket, nullptr)) {
        socket->disconnect(this);
        socket->close();
        socket->deleteLater();
    }
    m_open = false;
    failEverything(error);
}

void ConvexClient::failEverything(const ConvexClientError& error) {
    auto requests = std::exchange(m_requests, {});
    for (auto& [id, request] : requests) {
        request.done(std::nullopt, std::make_exception_ptr(error));
    }
    auto subscribers = std::exchange(m_subscribers, {});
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

// ---------------------------------------------------------------- socket

bool ConvexClient::isOpen() const {
    return m_socket && m_open;
}

void ConvexClient::connectSocket() {
    if (m_closedForGood || m_fetchingFreshToken) {
        return;
    }
    m_reconnectTimer.stop();
    if (m_socket) {
        return;
    }
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket->setMaxAllowedIncomingMessageSize(quint64(m_options.maxMessageBytes));
    m_socket->setMaxAllowedIncomingFrameSize(quint64(m_options.maxMessageBytes));
    QWebSocket* socket = m_socket;
    connect(socket, &QWebSocket::connected, this, &ConvexClient::onConnected);
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { onSocketEnded(socket); });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this,
            [this, socket](QAbstractSocket::SocketError) {
                if (socket->state() == QAbstractSocket::UnconnectedState) {
                    onSocketEnded(socket);
                }
            });
    connect(socket, &QWebSocket::textMessageReceived, this, &ConvexClient::onTextMessage);
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this](const QByteArray&) {
        resetConnection(QStringLiteral("UnexpectedBinaryMessage"), ConvexCloseCause::clientRestart);
    });
    QNetworkRequest request(m_url);
    request.setRawHeader("Convex-Client", m_options.clientName.toUtf8());
    setConnectionState(ConnectionState::connecting);
    if (m_options.openTimeout.count() > 0) {
        m_openTimer.start(m_options.openTimeout);
    }
    socket->open(request);
}

void ConvexClient::onConnected() {
    m_openTimer.stop();
    m_open = true;
    convex::Connect connect;
    connect.sessionId = m_sessionId;
    connect.connectionCount = m_connectionCount;
    connect.lastCloseReason = m_lastCloseReason;
    connect.clientTs = std::floor(m_clock->now().milliseconds());
    connect.maxObservedTimestamp = m_maxObservedTs;
    const bool reconnect = m_connectionCount > 0;
    ++m_connectionCount;
    m_remote = {};
    m_querySetVersion = 0;
    m_authPendingBase.reset();
    m_authConfirmed = false;
    send(connect);
    if (const auto saved = std::exchange(m_networkRecoveryMs, std::nullopt)) {
        send(convex::Event{QStringLiteral("NetworkRecoveryReconnect"),
                           QJsonObject{{QStringLiteral("timeSavedMs"), double(*saved)}}});
    }
    // Auth first, so the query set runs under the right identity.
    if (m_token) {
        send(convex::Authenticate{0, convex::Authenticate::TokenType::User, *m_token});
        m_authPendingBase = 0;
    }
    convex::ModifyQuerySet set{0, 1, {}};
    for (const auto& [id, query] : m_queries) {
        convex::QueryAdd add{id, query.path, query.args, std::nullopt};
        if (reconnect) {
            add.journal = query.journal;
        }
        set.modifications.emplace_back(std::move(add));
    }
    send(set);
    m_querySetVersion = 1;
    m_resentMutations.clear();
    for (auto& [id, request] : m_requests) {
        if (request.committedTs) {
            continue; // answered; waits only for a Transition to reach its ts
        }
        if (request.kind == RequestKind::mutation) {
            if (request.sent) {
                m_resentMutations.insert(id);
            }
            send(convex::Mutation{id, request.path, request.args});
        } else {
            send(convex::Action{id, request.path, request.args});
        }
        request.sent = true;
    }
    m_awaitingSyncAfterReconnect = true;
    if (m_options.inactivityTimeout.count() > 0) {
        m_inactivityTimer.start(m_options.inactivityTimeout);
    }
    setConnectionState(ConnectionState::connected);
}

void ConvexClient::onSocketEnded(QWebSocket* socket) {
    if (socket != m_socket) {
        return;
    }
    m_socket = nullptr;
    socket->disconnect(this);
    socket->deleteLater();
    QString reason = socket->closeReason();
    if (reason.isEmpty()) {
        reason = QStringLiteral("closed with code %1").arg(int(socket->closeCode()));
    }
    socketEnded(reason, ConvexCloseCause::server);
}

void ConvexClient::resetConnection(const QString& reason, ConvexCloseCause cause) {
    if (auto* socket = std::exchange(m_socket, nullptr)) {
        socket->disconnect(this);
        if (m_open) {
            socket->close(QWebSocketProtocol::CloseCodeNormal, reason);
        } else {
            socket->abort(); // the handshake never finished: nothing to close politely
        }
        socket->deleteLater();
    }
    socketEnded(reason, cause);
}

void ConvexClient::socketEnded(const QString& reason, ConvexCloseCause cause) {
    m_open = false;
    m_inactivityTimer.stop();
    m_openTimer.stop();
    m_lastCloseReason = reason;
    m_remote = {};
    m_authPendingBase.reset();
    m_chunkNext = 0;
    m_chunkBytes.clear();
    failInFlightActions(cause == ConvexCloseCause::authRestart
                            ? ConvexClientError::authenticationChanged()
                            : ConvexClientError::connectionLostDuringAction());
    if (m_closedForGood) {
        return;
    }
    setConnectionState(ConnectionState::connecting);
    if (cause == ConvexCloseCause::authRestart) {
        // Straight back with the new token (or none); a token fetch in progress reconnects itself.
        QTimer::singleShot(0, this, &ConvexClient::connectSocket);
        return;
    }
    const double random =
        m_options.random ? m_options.random() : QRandomGenerator::global()->generateDouble();
    const auto delay =
        convexReconnectDelay(reason, cause == ConvexCloseCause::clientRestart, m_retries, random);
    ++m_retries;
    m_reconnectTimer.start(std::chrono::milliseconds(qint64(double(delay.count()) * m_options.backoffScale)));
}

void ConvexClient::failInFlightActions(const QString& message) {
    std::vector<Request> failed;
    for (auto it = m_requests.begin(); it != m_requests.end();) {
        if (it->second.kind == RequestKind::action && it->second.sent) {
            failed.push_back(std::move(it->second));
            it = m_requests.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& request : failed) {
        request.done(std::nullopt, std::make_exception_ptr(ConvexClientError::server(message)));
    }
}

void ConvexClient::send(const convex::ClientMessage& message) {
    if (!isOpen()) {
        return; // the whole state goes out again on the next open
    }
    QByteArray text;
    try {
        text = convex::toText(convex::toJson(message));
    } catch (const Error&) {
        return; // arguments were checked when the call was made
    }
    if (m_socket->sendTextMessage(QString::fromUtf8(text)) < 0) {
        resetConnection(QStringLiteral("FailedToSend"), ConvexCloseCause::clientRestart);
    }
}

void ConvexClient::setConnectionState(ConnectionState state) {
    if (m_connectionState == state) {
        return;
    }
    m_connectionState = state;
    std::erase_if(m_connectionStreams, [&](const auto& c) { return !c.yield(state); });
    Q_EMIT connectionStateChanged(state);
}

void ConvexClient::setAuthState(AuthState state) {
    if (m_authState == state) {
        return;
    }
    m_authState = state;
    std::erase_if(m_authStreams, [&](const auto& c) { return !c.yield(state); });
    Q_EMIT authStateChanged(state);
}

// ---------------------------------------------------------------- incoming

void ConvexClient::onTextMessage(const QString& text) {
    if (m_options.inactivityTimeout.count() > 0) {
        m_inactivityTimer.start(m_options.inactivityTimeout);
    }
    convex::ServerMessage message;
    try {
        message = convex::parseServerMessage(convex::parseFrame(text.toUtf8()));
    } catch (const ConvexProtocolError&) {
        resetConnection(QStringLiteral("InvalidServerMessage"), ConvexCloseCause::clientRestart);
        return;
    }
    handle(message);
}

void ConvexClient::handle(const convex::ServerMessage& message) {
    if (const auto* chunk = std::get_if<convex::TransitionChunk>(&message)) {
        const bool first = m_chunkNext == 0;
        if ((first && chunk->partNumber != 0) ||
            (!first && (chunk->transitionId != m_chunkId || chunk->totalParts != m_chunkTotal ||
                        chunk->partNumber != m_chunkNext))) {
            resetConnection(QStringLiteral("InvalidTransitionChunk"), ConvexCloseCause::clientRestart);
            return;
        }
        if (first) {
            m_chunkId = chunk->transitionId;
            m_chunkTotal = chunk->totalParts;
            m_chunkBytes.clear();
        }
        // The limit is on bytes as they came, not UTF-16 units (a "€" is 3 bytes, 1 unit).
        const QByteArray part = chunk->chunk.toUtf8();
        if (m_chunkBytes.size() + part.size() > m_options.maxMessageBytes) {
            resetConnection(QStringLiteral("TransitionTooLarge"), ConvexCloseCause::clientRestart);
            return;
        }
        m_chunkBytes += part;
        ++m_chunkNext;
        if (m_chunkNext < m_chunkTotal) {
            return;
        }
        const QByteArray joined = std::exchange(m_chunkBytes, {});
        m_chunkNext = 0;
        convex::ServerMessage whole;
        try {
            whole = convex::parseServerMessage(convex::parseFrame(joined));
        } catch (const ConvexProtocolError&) {
            resetConnection(QStringLiteral("InvalidTransitionChunk"), ConvexCloseCause::clientRestart);
            return;
        }
        if (!std::holds_alternative<convex::Transition>(whole)) {
            resetConnection(QStringLiteral("InvalidTransitionChunk"), ConvexCloseCause::clientRestart);
            return;
        }
        applyTransition(std::get<convex::Transition>(whole));
        return;
    }
    if (m_chunkNext != 0) {
        resetConnection(QStringLiteral("InvalidTransitionChunk"), ConvexCloseCause::clientRestart);
        return;
    }
    std::visit(
        [this](const auto& m) {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, convex::Transition>) {
                applyTransition(m);
            } else if constexpr (std::is_same_v<M, convex::MutationResponse>) {
                handleMutationResponse(m);
            } else if constexpr (std::is_same_v<M, convex::ActionResponse>) {
                handleActionResponse(m);
            } else if constexpr (std::is_same_v<M, convex::AuthError>) {
                handleAuthError(m);
            } else if constexpr (std::is_same_v<M, convex::FatalError>) {
                handleFatalError(m);
            }
        },
        message);
}

void ConvexClient::applyTransition(const convex::Transition& t) {
    const StateVersion& s = t.startVersion;
    const StateVersion& e = t.endVersion;
    // Never apply what does not chain from our version or runs backwards: reset instead.
    if (s != m_remote || e.querySet < s.querySet || e.querySet > m_querySetVersion ||
        e.identity < s.identity || e.ts < s.ts) {
        resetConnection(QStringLiteral("InvalidStartVersion"), ConvexCloseCause::clientRestart);
        return;
    }
    struct Delivery {
        SubscriptionId id;
        std::optional<ConvexValue> value;
        std::optional<ConvexClientError> error;
    };
    std::vector<Delivery> deliveries;
    std::vector<quint32> failedQueries;
    for (const auto& mod : t.modifications) {
        if (const auto* updated = std::get_if<convex::QueryUpdated>(&mod)) {
            auto it = m_queries.find(updated->queryId);
            if (it == m_queries.end()) {
                continue; // removed meanwhile
            }
            it->second.value = updated->value;
            it->second.journal = updated->journal;
            for (SubscriptionId id : it->second.subscribers) {
                deliveries.push_back({id, updated->value, std::nullopt});
            }
        } else if (const auto* failed = std::get_if<convex::QueryFailed>(&mod)) {
            auto it = m_queries.find(failed->queryId);
            if (it == m_queries.end()) {
                continue;
            }
            const ConvexClientError error = errorFrom(failed->errorMessage, failed->errorData);
            for (SubscriptionId id : it->second.subscribers) {
                deliveries.push_back({id, std::nullopt, error});
            }
            failedQueries.push_back(failed->queryId);
        }
    }
    m_remote = e;
    if (t.clientClockSkew) {
        m_clockSkewMs = *t.clientClockSkew;
    }
    m_maxObservedTs = std::max(m_maxObservedTs.value_or(0), e.ts);
    if (m_authPendingBase && e.identity > *m_authPendingBase) {
        confirmAuth();
    }
    resolveCommittedMutations();
    checkSyncedPastReconnect();
    // A failed query ends its subscriptions; with none left the server copy goes too.
    std::vector<convex::QuerySetModification> removals;
    std::vector<std::pair<ErrorHandler, ConvexClientError>> failures;
    for (quint32 queryId : failedQueries) {
        auto it = m_queries.find(queryId);
        if (it == m_queries.end()) {
            continue;
        }
        for (const auto& d : deliveries) {
            auto sub = m_subscribers.find(d.id);
            if (d.error && sub != m_subscribers.end() && sub->second.first == queryId) {
                failures.emplace_back(std::move(sub->second.second.onError), *d.error);
                m_subscribers.erase(sub);
            }
        }
        m_queryByToken.erase(it->second.token);
        m_queries.erase(it);
        removals.emplace_back(convex::QueryRemove{queryId});
    }
    if (!removals.empty()) {
        sendModifyQuerySet(std::move(removals));
    }
    for (auto& d : deliveries) {
        if (!d.value) {
            continue;
        }
        auto it = m_subscribers.find(d.id);
        if (it != m_subscribers.end()) {
            auto handler = it->second.second.onValue;
            handler(*d.value);
        }
    }
    for (auto& [handler, error] : failures) {
        handler(error);
    }
}

void ConvexClient::resolveCommittedMutations() {
    std::vector<Request> done;
    for (auto it = m_requests.begin(); it != m_requests.end();) {
        if (it->second.committedTs && *it->second.committedTs <= m_remote.ts) {
            done.push_back(std::move(it->second));
            it = m_requests.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& request : done) {
        request.done(std::move(request.result), nullptr);
    }
}

void ConvexClient::checkSyncedPastReconnect() {
    if (!m_awaitingSyncAfterReconnect) {
        return;
    }
    if (m_remote.querySet >= 1 && !m_authPendingBase && m_resentMutations.empty()) {
        m_awaitingSyncAfterReconnect = false;
        m_retries = 0;
    }
}

void ConvexClient::handleMutationResponse(const convex::MutationResponse& r) {
    auto it = m_requests.find(r.requestId);
    if (it == m_requests.end() || it->second.kind != RequestKind::mutation || it->second.committedTs) {
        return; // a repeat of an answer we already have
    }
    m_resentMutations.erase(r.requestId);
    if (r.success) {
        it->second.result = r.result;
        it->second.committedTs = *r.ts;
        m_maxObservedTs = std::max(m_maxObservedTs.value_or(0), *r.ts);
        resolveCommittedMutations();
    } else {
        Request request = std::move(it->second);
        m_requests.erase(it);
        request.done(std::nullopt, std::make_exception_ptr(errorFrom(r.result.get<QString>(), r.errorData)));
    }
    checkSyncedPastReconnect();
}

void ConvexClient::handleActionResponse(const convex::ActionResponse& r) {
    auto it = m_requests.find(r.requestId);
    if (it == m_requests.end() || it->second.kind != RequestKind::action) {
        return;
    }
    Request request = std::move(it->second);
    m_requests.erase(it);
    if (r.success) {
        request.done(r.result, nullptr);
    } else {
        request.done(std::nullopt, std::make_exception_ptr(errorFrom(r.result.get<QString>(), r.errorData)));
    }
}

void ConvexClient::handleFatalError(const convex::FatalError& error) {
    // The server will not take this session back: stop for good.
    stopForGood(ConvexClientError::server(error.error));
}

// ---------------------------------------------------------------- requests and queries

quint64 ConvexClient::startRequest(RequestKind kind, const QString& path, ConvexValue args,
                                   std::function<void(std::optional<ConvexValue>, std::exception_ptr)> done) {
    try {
        (void)args.toWire();
    } catch (const ConvexValueError& e) {
        done(std::nullopt, std::make_exception_ptr(ConvexClientError::internal(e.message())));
        return 0;
    }
    if (m_closedForGood) {
        done(std::nullopt,
             std::make_exception_ptr(ConvexClientError::internal(QStringLiteral("The client was closed"))));
        return 0;
    }
    const quint32 id = m_nextRequestId++;
    Request request{kind,  canonicalUdfPath(path), std::move(args), std::move(done),
                    false, std::nullopt,           std::nullopt};
    const bool open = isOpen();
    request.sent = open;
    auto& stored = m_requests.emplace(id, std::move(request)).first->second;
    if (open) {
        if (kind == RequestKind::mutation) {
            send(convex::Mutation{id, stored.path, stored.args});
        } else {
            send(convex::Action{id, stored.path, stored.args});
        }
    }
    return id;
}

QCoro::Task<ConvexValue> ConvexClient::mutationValue(const QString& path, ConvexValue args) {
    // Resumed from the event loop, never inside the message handling that completes it.
    OneShot<ConvexValue> pending;
    startRequest(RequestKind::mutation, path, std::move(args), [pending](auto value, auto error) {
        error ? pending.resumeThrowing(error) : pending.resume(std::move(*value));
    });
    co_return co_await pending;
}

QCoro::Task<ConvexValue> ConvexClient::actionValue(const QString& path, ConvexValue args) {
    // Resumed from the event loop, never inside the message handling that completes it.
    OneShot<ConvexValue> pending;
    startRequest(RequestKind::action, path, std::move(args), [pending](auto value, auto error) {
        error ? pending.resumeThrowing(error) : pending.resume(std::move(*value));
    });
    co_return co_await pending;
}

QCoro::Task<QJsonValue> ConvexClient::mutation(const QString& path,
                                               const std::optional<ConvexArguments>& args) {
    const ConvexValue value = co_await mutationValue(path, toConvexArgs(args));
    co_return value.toJson();
}

QCoro::Task<QJsonValue> ConvexClient::action(const QString& path,
                                             const std::optional<ConvexArguments>& args) {
    const ConvexValue value = co_await actionValue(path, toConvexArgs(args));
    co_return value.toJson();
}

void ConvexClient::sendModifyQuerySet(std::vector<convex::QuerySetModification> modifications) {
    if (!isOpen()) {
        return; // the next open sends the whole set
    }
    convex::ModifyQuerySet set{m_querySetVersion, m_querySetVersion + 1, std::move(modifications)};
    ++m_querySetVersion;
    send(set);
}

ConvexClient::SubscriptionId ConvexClient::subscribeValues(const QString& path, ConvexValue args,
                                                           ValueHandler onValue, ErrorHandler onError) {
    const SubscriptionId id = m_nextSubscriptionId++;
    QString argsText;
    try {
        argsText = args.toWireText();
    } catch (const ConvexValueError& e) {
        QTimer::singleShot(
            0, this, [onError, message = e.message()] { onError(ConvexClientError::internal(message)); });
        return id;
    }
    if (m_closedForGood) {
        QTimer::singleShot(0, this, [onError] {
            onError(ConvexClientError::internal(QStringLiteral("The client was closed")));
        });
        return id;
    }
    const QString canonical = canonicalUdfPath(path);
    const QString token = canonical + u'|' + argsText;
    auto known = m_queryByToken.find(token);
    m_subscribers.emplace(id, std::make_pair(0u, Subscriber{std::move(onValue), std::move(onError)}));
    if (known != m_queryByToken.end()) {
        Query& query = m_queries.at(known->second);
        query.subscribers.insert(id);
        m_subscribers.at(id).first = known->second;
        if (query.value) {
            // The current result, delivered like any later one: from the event loop.
            QTimer::singleShot(0, this, [this, id, queryId = known->second] {
                auto sub = m_subscribers.find(id);
                auto q = m_queries.find(queryId);
                if (sub != m_subscribers.end() && q != m_queries.end() && q->second.value) {
                    auto handler = sub->second.second.onValue;
                    handler(*q->second.value);
                }
            });
        }
        return id;
    }
    const quint32 queryId = m_nextQueryId++;
    m_queries.emplace(queryId, Query{token, canonical, args, std::nullopt, {id}, std::nullopt});
    m_queryByToken.emplace(token, queryId);
    m_subscribers.at(id).first = queryId;
    sendModifyQuerySet({convex::QueryAdd{queryId, canonical, std::move(args), std::nullopt}});
    return id;
}

void ConvexClient::unsubscribe(SubscriptionId id) {
    auto it = m_subscribers.find(id);
    if (it == m_subscribers.end()) {
        return;
    }
    const quint32 queryId = it->second.first;
    m_subscribers.erase(it);
    auto q = m_queries.find(queryId);
    if (q == m_queries.end()) {
        return;
    }
    q->second.subscribers.erase(id);
    if (q->second.subscribers.empty()) {
        m_queryByToken.erase(q->second.token);
        m_queries.erase(q);
        sendModifyQuerySet({convex::QueryRemove{queryId}});
    }
}

AsyncStream<QJsonValue> ConvexClient::subscribe(const QString& path,
                                                const std::optional<ConvexArguments>& args) {
    auto [continuation, stream] = makeStream<QJsonValue>();
    const auto id = subscribeValues(
        path, toConvexArgs(args),
        [continuation = continuation](const ConvexValue& v) { continuation.yield(v.toJson()); },
        [continuation = continuation](const ConvexClientError& e) { continuation.finish(e); });
    QPointer<ConvexClient> self(this);
    continuation.onTermination([self, id] {
        // Later, from the event loop: termination may run inside our own delivery.
        if (self) {
            QTimer::singleShot(0, self.data(), [self, id] {
                if (self) {
                    self->unsubscribe(id);
                }
            });
        }
    });
    return std::move(stream);
}

namespace {
// A stream that starts with the current state and, while the client lives, carries each change.
template <typename State>
AsyncStream<State> replayingStream(const State& current, bool closed,
                                   std::vector<typename AsyncStream<State>::Continuation>& observers) {
    auto [continuation, stream] = makeStream<State>();
    continuation.yield(current);
    if (!closed) {
        observers.push_back(continuation);
    }
    return std::move(stream);
}
} // namespace

AsyncStream<AuthState> ConvexClient::authStates() {
    return replayingStream(m_authState, m_closedForGood, m_authStreams);
}

AsyncStream<ConnectionState> ConvexClient::connectionStates() {
    return replayingStream(m_connectionState, m_closedForGood, m_connectionStreams);
}

// ---------------------------------------------------------------- auth

IdTokenCallback ConvexClient::tokenCallback() {
    QPointer<ConvexClient> self(this);
    return [self](std::optional<QString> token) {
        if (!self || self->m_closedForGood) {
            return;
        }
        if (token && !token->isEmpty()) {
            if (self->m_token && *self->m_token != *token) {
                self->setToken(*token);
            }
        } else if (self->m_token) {
            self->signOutOnServer();
            self->clearAuth(QStringLiteral("The auth provider signed out"));
        }
    };
}

void ConvexClient::setToken(const QString& token) {
    m_token = token;
    m_authConfirmed = false;
    m_refreshTimer.stop(); // armed again once the server confirms this token
    if (isOpen()) {
        const quint32 base = m_authPendingBase ? *m_authPendingBase + 1 : m_remote.identity;
        send(convex::Authenticate{base, convex::Authenticate::TokenType::User, token});
        m_authPendingBase = base;
    }
}

void ConvexClient::signOutOnServer() {
    if (!isOpen()) {
        return; // a new socket starts without identity anyway
    }
    const quint32 base = m_authPendingBase ? *m_authPendingBase + 1 : m_remote.identity;
    send(convex::Authenticate{base, convex::Authenticate::TokenType::None_, {}});
    m_authPendingBase = base;
}

void ConvexClient::confirmAuth() {
    m_authPendingBase.reset();
    if (!m_token) {
        return; // a sign-out was confirmed
    }
    m_authConfirmed = true;
    m_tokenRefusals = 0;
    scheduleTokenRefresh(TokenOrigin::confirmed);
    if (m_loginResult) {
        setAuthState(AuthState::authenticated(m_loginResult));
    }
    for (auto& waiter : std::exchange(m_authWaiters, {})) {
        waiter(nullptr);
    }
}

void ConvexClient::failAuthWaiters(const ConvexClientError& error) {
    for (auto& waiter : std::exchange(m_authWaiters, {})) {
        waiter(std::make_exception_ptr(error));
    }
}

void ConvexClient::clearAuth(const QString& why) {
    m_token.reset();
    m_loginResult.reset();
    m_authConfirmed = false;
    m_refreshTimer.stop();
    ++m_authEpoch;
    failAuthWaiters(ConvexClientError::server(why));
    setAuthState(AuthState::unauthenticated());
}

void ConvexClient::handleAuthError(const convex::AuthError& error) {
    if (error.authUpdateAttempted == false && m_authPendingBase) {
        return; // about the identity being replaced, not the token we just sent
    }
    if (error.baseVersion && *error.baseVersion + 1 < m_remote.identity) {
        return; // stale
    }
    if (!m_token) {
        return;
    }
    const QString refused = *m_token;
    ++m_tokenRefusals;
    if (m_tokenRefusals > m_options.maxTokenRefusals) {
        m_tokenRefusals = 0;
        clearAuth(error.error);
        resetConnection(QStringLiteral("AuthError"), ConvexCloseCause::authRestart);
        return;
    }
    m_fetchingFreshToken = true;
    resetConnection(QStringLiteral("AuthError"), ConvexCloseCause::authRestart);
    detached(QStringLiteral("ConvexClient.freshToken"), fetchFreshTokenAfterRefusal(refused, error.error));
}

QCoro::Task<void> ConvexClient::fetchFreshTokenAfterRefusal(QString refused, QString serverError) {
    QPointer<ConvexClient> self(this);
    const quint64 epoch = m_authEpoch;
    auto provider = m_provider;
    AuthLoginResult result;
    try {
        result = co_await provider->loginFromCache(tokenCallback());
    } catch (...) {
        result.reset();
    }
    if (!self) {
        co_return;
    }
    m_fetchingFreshToken = false;
    if (epoch == m_authEpoch) {
        const QString token = result ? provider->extractIdToken(result) : QString();
        if (token.isEmpty() || token == refused) {
            clearAuth(serverError);
        } else {
            m_loginResult = result;
            m_token = token;
            m_authConfirmed = false;
        }
    }
    connectSocket(); // sends Connect, Authenticate (when signed in), then the whole query set
}

double ConvexClient::serverNow() const {
    // The server's clock as the last Transition let us estimate it (our Connect.clientTs
    // against its clock on receipt); our own clock until one did.
    return (m_clock->now().milliseconds() - m_clockSkewMs.value_or(0.0)) / 1000.0;
}

void ConvexClient::scheduleTokenRefresh(TokenOrigin origin) {
    m_refreshTimer.stop();
    if (!m_token) {
        return;
    }
    const auto delay = convexTokenRefreshDelay(*m_token, m_options.refreshLeeway, serverNow());
    // A kept token already due means the provider has nothing newer: leave it to the server,
    // whose AuthError leads to a fresh token or to signing out, rather than ask again at once.
    if (!delay || (origin == TokenOrigin::keptOnRefresh && delay->count() == 0)) {
        return;
    }
    m_refreshTimer.start(*delay);
}

QCoro::Task<void> ConvexClient::refreshToken() {
    QPointer<ConvexClient> self(this);
    const quint64 epoch = m_authEpoch;
    auto provider = m_provider;
    AuthLoginResult result;
    try {
        result = co_await provider->loginFromCache(tokenCallback());
    } catch (...) {
        co_return; // keep the current token; the server says when it stops accepting it
    }
    if (!self || epoch != m_authEpoch || !m_token || !result) {
        co_return;
    }
    const QString token = provider->extractIdToken(result);
    m_loginResult = result;
    if (!token.isEmpty() && token != *m_token) {
        setToken(token); // confirmed by the server, then scheduled from its own iat/exp
    } else {
        scheduleTokenRefresh(TokenOrigin::keptOnRefresh);
    }
}

QCoro::Task<AuthLoginResult> ConvexClient::login() {
    return runLogin(false);
}

QCoro::Task<AuthLoginResult> ConvexClient::loginFromCache() {
    return runLogin(true);
}

QCoro::Task<AuthLoginResult> ConvexClient::runLogin(bool fromCache) {
    QPointer<ConvexClient> self(this);
    const quint64 epoch = ++m_authEpoch;
    failAuthWaiters(ConvexClientError::server(ConvexClientError::authenticationChanged()));
    auto provider = m_provider;
    setAuthState(AuthState::loading());
    AuthLoginResult result;
    std::exception_ptr failure;
    try {
        // if/else, not ?: — GCC evaluates both awaits of a conditional expression.
        if (fromCache) {
            result = co_await provider->loginFromCache(tokenCallback());
        } else {
            result = co_await provider->login(tokenCallback());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        throw ConvexClientError::internal(QStringLiteral("The client was closed"));
    }
    if (epoch != m_authEpoch) {
        throw ConvexClientError::server(ConvexClientError::authenticationChanged());
    }
    if (failure) {
        setAuthState(m_token ? m_authState : AuthState::unauthenticated());
        std::rethrow_exception(failure);
    }
    const QString token = result ? provider->extractIdToken(result) : QString();
    if (token.isEmpty()) {
        clearAuth(QStringLiteral("The auth provider gave no ID token"));
        throw ConvexClientError::internal(QStringLiteral("The auth provider gave no ID token"));
    }
    m_loginResult = result;
    m_tokenRefusals = 0;
    setToken(token);
    OneShot<> confirmed;
    m_authWaiters.push_back([confirmed](std::exception_ptr error) {
        error ? confirmed.resumeThrowing(error) : confirmed.resume();
    });
    co_await confirmed;
    co_return result;
}

QCoro::Task<void> ConvexClient::logout() {
    QPointer<ConvexClient> self(this);
    auto provider = m_provider;
    if (m_token) {
        signOutOnServer();
    }
    clearAuth(ConvexClientError::authenticationChanged());
    try {
        co_await provider->logout();
    } catch (...) {
        // Signing out never fails for the caller; the client has already dropped the token.
    }
    (void)self;
}

} // namespace vesk
