#include "tools/devbackend/lib/RequestBodyGate.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace vesk::devbackend {

namespace {

// Beyond what the HTTP server's own parser takes for a request head anyway.
constexpr qsizetype maxHeadBytes = 80 * 1024;
// After a refusal the rest of the body is read and dropped for this long, so the client gets
// to read the answer instead of a reset.
constexpr int drainMs = 2000;

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 400:
        return "Bad Request";
    case 408:
        return "Request Timeout";
    case 413:
        return "Payload Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Request Header Fields Too Large";
    }
}

QByteArray closingResponse(int status, const QByteArray& body) {
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
           "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

QByteArray statusBody(int status) {
    return QByteArrayLiteral(R"({"statusCode":)") + QByteArray::number(status) + '}';
}

bool hasToken(const QByteArray& list, QByteArrayView token) {
    const QList<QByteArray> parts = list.split(',');
    return std::any_of(parts.begin(), parts.end(), [token](const QByteArray& part) {
        return part.trimmed().compare(token, Qt::CaseInsensitive) == 0;
    });
}

} // namespace

// A peer's socket that holds at most so many bytes for it: the write that would pass the cap is
// dropped, and the peer with it, so a peer that sends and never reads (pings answered with
// pongs, pipelined requests, a sync session's updates) cannot make the backend buffer without
// end. What all peers' sockets hold together is bounded too: the write that would pass that
// total drops the peer holding the most, so many such peers cannot add up past it either.
class RequestBodyGate::Socket : public QTcpSocket {
public:
    explicit Socket(RequestBodyGate& gate) : QTcpSocket(&gate), m_gate(&gate) {
        connect(this, &QIODevice::bytesWritten, this, &Socket::recount);
        connect(this, &QAbstractSocket::stateChanged, this, &Socket::recount);
    }
    ~Socket() override {
        // The socket's own destructor closes it, which must not reach recount() any more (and
        // only these two: the HTTP server frees its state for the socket on a signal of it).
        disconnect(this, &QIODevice::bytesWritten, this, &Socket::recount);
        disconnect(this, &QAbstractSocket::stateChanged, this, &Socket::recount);
        if (m_gate) {
            m_gate->m_queuedBytes -= m_counted;
        }
    }

    qint64 queued() const { return m_counted; }
    bool isDropped() const { return m_dropped; }
    void drop() {
        if (m_dropped) {
            return;
        }
        m_dropped = true;
        // Outside whatever is writing: its write succeeds, and the peer goes once control is
        // back in the event loop.
        QMetaObject::invokeMethod(this, &QAbstractSocket::abort, Qt::QueuedConnection);
    }

protected:
    qint64 writeData(const char* data, qint64 size) override {
        if (!m_dropped && m_gate) {
            if (bytesToWrite() + size > m_gate->m_limits.maxQueuedBytes) {
                drop();
            } else if (m_gate->m_queuedBytes + size > m_gate->m_limits.maxQueuedTotalBytes) {
                m_gate->makeRoom(*this, size);
            }
        }
        if (m_dropped) {
            return size;
        }
        const qint64 written = QTcpSocket::writeData(data, size);
        recount();
        return written;
    }

private:
    void recount() {
        const qint64 now = bytesToWrite();
        if (m_gate) {
            m_gate->m_queuedBytes += now - m_counted;
        }
        m_counted = now;
    }

    // The gate goes first when the backend stops; its sockets may stay a moment longer.
    QPointer<RequestBodyGate> m_gate;
    qint64 m_counted = 0; // of the gate's total
    bool m_dropped = false;
};

// Follows one connection's request framing through the bytes the HTTP server is about to read.
// Its slot is connected before the server's, so it sees each arrival first and only peeks. It
// lives as long as the connection is open, which the gate counts.
class RequestBodyGate::Watch : public QObject {
public:
    Watch(RequestBodyGate& gate, Socket* socket) : QObject(socket), m_gate(&gate), m_socket(socket) {
        m_self = gate.m_watches.insert(gate.m_watches.end(), this);
        heard();
        connect(socket, &QTcpSocket::readyRead, this, &Watch::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, &Watch::unlist);
        m_deadline.setSingleShot(true);
        m_deadline.setInterval(gate.m_limits.headDeadline);
        connect(&m_deadline, &QTimer::timeout, this, &Watch::onDeadline);
        awaitHead();
    }
    ~Watch() override { unlist(); }

    // The gate goes first (the HTTP server's sockets it made outlive it for a moment, and a
    // WebSocket's for as long as the sync server keeps it).
    void forgetGate() { m_gate = nullptr; }

    Socket& socket() const { return *m_socket; }
    // Nothing of a request is lost by closing it: it waits for a head with no answer going out,
    // or is closing anyway.
    bool isIdle() const {
        return m_mode == Mode::closing ||
               (m_mode == Mode::following && m_state == State::head && m_socket->bytesToWrite() == 0);
    }
    // A WebSocket's, and when its peer last sent anything (a lower number: longer ago).
    bool isUpgraded() const { return m_mode == Mode::upgraded; }
    quint64 lastHeard() const { return m_lastHeard; }
    void evict() {
        unlist();
        m_socket->abort();
    }

private:
    enum class Mode { following, upgraded, closing };
    enum class State { head, body, chunkSize, chunkData, chunkEnd, trailers };

    void unlist() {
        if (m_gate) {
            m_gate->m_watches.erase(m_self);
            m_gate = nullptr;
        }
    }

    // The connection waits for its next request's head, which must come before the deadline.
    void awaitHead() {
        m_state = State::head;
        m_deadline.start();
    }

    void onDeadline() {
        if (m_mode != Mode::following || m_state != State::head) {
            return;
        }
        if (m_socket->bytesToWrite() > 0) {
            m_deadline.start(); // an answer still going out: the wait starts when it is gone
            return;
        }
        // A head begun and not finished is told why; a connection that sent nothing just closes.
        const bool begun = !m_head.isEmpty() || !m_line.isEmpty();
        stopFollowing();
        if (begun) {
            m_socket->write(closingResponse(408, statusBody(408)));
        }
        m_socket->disconnectFromHost();
        QTcpSocket* socket = m_socket;
        QTimer::singleShot(drainMs, socket, [socket] { socket->abort(); });
    }

    void heard() {
        if (m_gate) {
            m_lastHeard = ++m_gate->m_arrivals;
        }
    }

    void onReadyRead() {
        heard();
        const qint64 available = m_socket->bytesAvailable();
        if (m_state == State::body && m_remaining >= available) {
            m_remaining -= available; // the common case: body bytes, counted without a copy
            if (m_remaining == 0) {
                awaitHead();
            }
            return;
        }
        inspect(m_socket->peek(available));
    }

    void inspect(const QByteArray& data) {
        qsizetype at = 0;
        while (at < data.size()) {
            if (m_state == State::body || m_state == State::chunkData) {
                const qint64 take = std::min<qint64>(m_remaining, data.size() - at);
                at += qsizetype(take);
                m_remaining -= take;
                if (m_remaining == 0) {
                    if (m_state == State::body) {
                        awaitHead();
                    } else {
                        m_state = State::chunkEnd;
                    }
                }
                continue;
            }
            const qsizetype newline = data.indexOf('\n', at);
            const qsizetype end = newline < 0 ? data.size() : newline + 1;
            m_line += QByteArrayView(data).sliced(at, end - at);
            at = end;
            if (m_headBytes + m_line.size() > maxHeadBytes) {
                refuse(431);
                return;
            }
            if (newline < 0) {
                return;
            }
            const QByteArray line = m_line.trimmed();
            m_line.clear();
            if (!onLine(line)) {
                return;
            }
        }
    }

    // False when the connection is no longer followed.
    bool onLine(const QByteArray& line) {
        switch (m_state) {
        case State::head:
            if (!line.isEmpty()) {
                m_headBytes += line.size() + 2;
                m_head.append(line);
                return true;
            }
            if (m_head.isEmpty()) {
                return true; // blank lines between requests
            }
            return onHead();
        case State::chunkSize: {
            bool ok = false;
            const qsizetype extension = line.indexOf(';');
            const qint64 size = (extension < 0 ? line : line.left(extension)).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0) {
                refuse(400);
                return false;
            }
            if (size == 0) {
                m_state = State::trailers;
                return true;
            }
            m_bodyBytes += size;
            if (m_bodyBytes > m_limit) {
                refuse(413);
                return false;
            }
            m_remaining = size;
            m_state = State::chunkData;
            return true;
        }
        case State::chunkEnd:
            m_state = State::chunkSize;
            return true;
        case State::trailers:
            if (line.isEmpty()) {
                awaitHead();
            }
            return true;
        case State::body:
        case State::chunkData:
            break;
        }
        return true;
    }

    bool onHead() {
        m_deadline.stop();
        const QList<QByteArray> requestLine = m_head.first().split(' ');
        const QByteArray method = requestLine.value(0);
        const QByteArray target = requestLine.value(1);
        std::optional<qint64> length;
        bool chunked = false;
        QByteArray upgrade;
        QByteArray connection;
        for (qsizetype i = 1; i < m_head.size(); ++i) {
            const QByteArray& header = m_head[i];
            const qsizetype colon = header.indexOf(':');
            const QByteArray name = header.left(colon).trimmed().toLower();
            const QByteArray value = header.mid(colon + 1).trimmed();
            if (name == "content-length") {
                bool ok = false;
                length = value.toLongLong(&ok);
                if (!ok || *length < 0) {
                    refuse(400);
                    return false;
                }
            } else if (name == "transfer-encoding") {
                chunked = value.toLower().contains("chunked");
            } else if (name == "upgrade") {
                upgrade += (upgrade.isEmpty() ? "" : ",") + value;
            } else if (name == "connection") {
                connection += (connection.isEmpty() ? "" : ",") + value;
            }
        }
        m_head.clear();
        m_headBytes = 0;
        if (method != "CONNECT" && isWebSocketUpgrade(upgrade, connection)) {
            if (chunked || (length && *length > 0)) {
                // A handshake carries no body, and the server would hold one whole before it
                // upgrades.
                refuse(400);
                return false;
            }
            // From here the bytes are the WebSocket's, which holds its own message cap; only when
            // they come is noted.
            stopFollowing();
            m_mode = Mode::upgraded;
            // (Once the server has handed the socket on: it drops what listens to its arrivals.)
            QMetaObject::invokeMethod(
                this, [this] { connect(m_socket, &QTcpSocket::readyRead, this, &Watch::heard); },
                Qt::QueuedConnection);
            return false;
        }
        m_limit = m_gate ? m_gate->m_limitFor(method, target) : 0;
        m_bodyBytes = 0;
        if (chunked) {
            m_state = State::chunkSize;
        } else if (length && *length > m_limit) {
            refuse(413);
            return false;
        } else if (length && *length > 0) {
            m_remaining = *length;
            m_state = State::body;
        } else {
            awaitHead();
        }
        return true;
    }

    void stopFollowing() {
        m_mode = Mode::closing;
        m_deadline.stop();
        disconnect(m_socket, &QTcpSocket::readyRead, this, nullptr);
    }

    void refuse(int status) {
        stopFollowing();
        if (m_gate) {
            ++m_gate->m_refusals;
        }
        // The HTTP server stops reading this connection; what it holds of the request is dropped
        // with the socket.
        disconnect(m_socket, &QTcpSocket::readyRead, nullptr, nullptr);
        if (m_socket->isTransactionStarted()) {
            m_socket->commitTransaction();
        }
        const QByteArray body = status == 413 && m_gate ? m_gate->m_refusalBody : statusBody(status);
        m_socket->write(closingResponse(status, body));
        QTcpSocket* socket = m_socket;
        const auto drop = [socket] { socket->skip(socket->bytesAvailable()); };
        drop();
        connect(socket, &QTcpSocket::readyRead, socket, drop);
        QTimer::singleShot(drainMs, socket, [socket] { socket->disconnectFromHost(); });
    }

    RequestBodyGate* m_gate;
    std::list<Watch*>::iterator m_self;
    Socket* m_socket;
    QTimer m_deadline;
    quint64 m_lastHeard = 0;
    Mode m_mode = Mode::following;
    State m_state = State::head;
    QByteArray m_line;
    QList<QByteArray> m_head;
    qsizetype m_headBytes = 0;
    qint64 m_remaining = 0;
    qint64 m_limit = 0;
    qint64 m_bodyBytes = 0;
};

RequestBodyGate::RequestBodyGate(LimitFor limitFor, QByteArray refusalBody, Limits limits, QObject* parent)
    : QTcpServer(parent), m_limitFor(std::move(limitFor)), m_refusalBody(std::move(refusalBody)),
      m_limits(limits) {}

RequestBodyGate::~RequestBodyGate() {
    for (Watch* watch : m_watches) {
        watch->forgetGate();
    }
}

bool RequestBodyGate::isWebSocketUpgrade(const QByteArray& upgrade, const QByteArray& connection) {
    return upgrade.trimmed().compare("websocket", Qt::CaseInsensitive) == 0 &&
           hasToken(connection, "upgrade");
}

bool RequestBodyGate::evictOne() {
    Watch* quietest = nullptr;
    for (Watch* watch : m_watches) {
        if (watch->isIdle()) {
            watch->evict();
            return true;
        }
        if (watch->isUpgraded() && (!quietest || watch->lastHeard() < quietest->lastHeard())) {
            quietest = watch;
        }
    }
    if (quietest) {
        quietest->evict();
        return true;
    }
    return false;
}

void RequestBodyGate::makeRoom(Socket& writer, qint64 size) {
    Socket* largest = &writer;
    qint64 most = writer.queued() + size;
    qint64 going = 0; // held by peers already dropped, free once they are gone
    for (Watch* watch : m_watches) {
        Socket& socket = watch->socket();
        if (socket.isDropped()) {
            going += socket.queued();
        } else if (&socket != &writer && socket.queued() > most) {
            largest = &socket;
            most = socket.queued();
        }
    }
    if (m_queuedBytes - going + size > m_limits.maxQueuedTotalBytes) {
        largest->drop();
    }
}

void RequestBodyGate::incomingConnection(qintptr descriptor) {
    auto* socket = new Socket(*this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Replies go out as written: a large sync message leaves in several writes, and with the
    // segments held back until the last is acknowledged, each would wait on the client's
    // delayed acknowledgement (40 ms here).
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (connections() >= m_limits.maxConnections && !evictOne()) {
        // Every place is busy: refused here, never seen by the HTTP server.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->write(closingResponse(503, statusBody(503)));
        socket->disconnectFromHost();
        QTimer::singleShot(drainMs, socket, [socket] { socket->abort(); });
        return;
    }
    new Watch(*this, socket);
    addPendingConnection(socket);
}

} // namespace vesk::devbackend
