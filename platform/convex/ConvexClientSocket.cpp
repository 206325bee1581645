// The socket: connecting, reconnecting with back-off, sending, and the state it reports.

#include "platform/convex/ConvexClient.h"

#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QWebSocket>

namespace vesk {

// The socket exists from connectSocket() on, but m_open is set only in onConnected(), so a socket
// still in its handshake does not count as open.
bool ConvexClient::isOpen() const {
    return m_socket && m_open;
}

// May be called at any time: it does nothing once the client is closed, while a fresh token is
// being fetched, or when a socket already exists.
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
    // The handlers below capture this pointer rather than read m_socket, so onSocketEnded can tell
    // the current socket from one already replaced.
    QWebSocket* socket = m_socket;
    connect(socket, &QWebSocket::connected, this, &ConvexClient::onConnected);
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { onSocketEnded(socket); });
    // A failed connect is caught here through the unconnected state. If both this and disconnected
    // arrive for one socket, the first clears m_socket and the second is ignored.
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
    // A timeout of zero or less means no limit on the handshake.
    if (m_options.openTimeout.count() > 0) {
        m_openTimer.start(m_options.openTimeout);
    }
    socket->open(request);
}

// Rebuilds the whole session on a new socket, in a fixed order: Connect, the recovery event if
// any, the token, the query set, then the unanswered requests. Versions start again from zero,
// since they belong to one connection.
void ConvexClient::onConnected() {
    m_openTimer.stop();
    m_open = true;
    convex::Connect connect;
    connect.sessionId = m_sessionId;
    connect.connectionCount = m_connectionCount;
    connect.lastCloseReason = m_lastCloseReason;
    connect.clientTs = std::floor(m_clock->now().milliseconds());
    connect.maxObservedTimestamp = m_maxObservedTs;
    // Read before the increment. The first connection reports count 0 and is no reconnect; the
    // second reports 1 and is one.
    const bool reconnect = m_connectionCount > 0;
    ++m_connectionCount;
    // The first Transition must start from this default version, or applyTransition resets the
    // connection.
    m_remote = {};
    m_querySetVersion = 0;
    m_authPendingBase.reset();
    m_authConfirmed = false;
    send(connect);
    // The exchange empties the field, so one recovery is reported once and not again on the next
    // reconnect.
    if (const auto saved = std::exchange(m_networkRecoveryMs, std::nullopt)) {
        send(convex::Event{QStringLiteral("NetworkRecoveryReconnect"),
                           QJsonObject{{QStringLiteral("timeSavedMs"), double(*saved)}}});
    }
    // Auth first, so the query set runs under the right identity.
    if (m_token) {
        send(convex::Authenticate{0, convex::Authenticate::TokenType::User, *m_token});
        // Base 0 matches the version just sent. applyTransition confirms the token when the
        // server's identity goes above it, for instance to 1.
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
    // Matches the 0 to 1 step just sent. The next change to the set then goes out as 1 to 2.
    m_querySetVersion = 1;
    m_resentMutations.clear();
    for (auto& [id, request] : m_requests) {
        if (request.committedTs) {
            continue; // answered; waits only for a Transition to reach its ts
        }
        // Only mutations that had gone out on an earlier connection are recorded as resent;
        // checkSyncedPastReconnect waits for their answers. An action found here was never sent,
        // because socketEnded fails those that were.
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
    // Being connected does not yet clear the retry count. checkSyncedPastReconnect does that once
    // the server has caught up, so a connection that opens and soon drops keeps its back-off.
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
    // The signals are cut first, and deletion is left to the event loop because this runs inside
    // one of the socket's own signals.
    socket->disconnect(this);
    socket->deleteLater();
    QString reason = socket->closeReason();
    if (reason.isEmpty()) {
        reason = QStringLiteral("closed with code %1").arg(int(socket->closeCode()));
    }
    socketEnded(reason, ConvexCloseCause::server);
}

void ConvexClient::resetConnection(const QString& reason, ConvexCloseCause cause) {
    // m_socket is cleared and its signals cut before closing, so the close cannot come back
    // through onSocketEnded and end the connection twice.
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

// The common end of a lost or dropped connection: clears what belonged to it, fails the actions in
// flight, then plans the next attempt unless the client is closed. Queries and mutations stay and
// are sent again by onConnected.
void ConvexClient::socketEnded(const QString& reason, ConvexCloseCause cause) {
    m_open = false;
    m_inactivityTimer.stop();
    m_openTimer.stop();
    m_lastCloseReason = reason;
    m_remote = {};
    m_authPendingBase.reset();
    // A half-joined transition cannot be continued on another connection, so its parts are
    // dropped.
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
    // m_retries goes in before it is raised, so the first failure after a full sync is computed
    // with 0 and the next with 1.
    const auto delay =
        convexReconnectDelay(reason, cause == ConvexCloseCause::clientRestart, m_retries, random);
    ++m_retries;
    // The scale stretches or shrinks the delay: 1000 ms with a scale of 0.5 waits 500 ms, and
    // fractions of a millisecond are cut off.
    m_reconnectTimer.start(std::chrono::milliseconds(qint64(double(delay.count()) * m_options.backoffScale)));
}

// The failed requests are moved out of the map before any callback runs, so a done that starts a
// new request cannot disturb the loop over m_requests.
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
    // A stream whose yield returns false is dropped here. The new state is stored first, so a
    // listener that reads it during the signal sees the new value.
    std::erase_if(m_connectionStreams, [&](const auto& c) { return !c.yield(state); });
    Q_EMIT connectionStateChanged(state);
}

// Works like setConnectionState: a repeated state is not reported, and streams hear of a change
// before the signal goes out.
void ConvexClient::setAuthState(AuthState state) {
    if (m_authState == state) {
        return;
    }
    m_authState = state;
    std::erase_if(m_authStreams, [&](const auto& c) { return !c.yield(state); });
    Q_EMIT authStateChanged(state);
}

} // namespace vesk
