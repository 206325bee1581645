#include "tools/devbackend/lib/RequestBodyGate.h"

#include <QTcpSocket>
#include <QTimer>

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
    case 413:
        return "Payload Too Large";
    default:
        return "Request Header Fields Too Large";
    }
}

} // namespace

// Follows one connection's request framing through the bytes the HTTP server is about to read.
// Its slot is connected before the server's, so it sees each arrival first and only peeks.
class RequestBodyGate::Watch : public QObject {
public:
    Watch(RequestBodyGate& gate, QTcpSocket* socket) : QObject(socket), m_gate(gate), m_socket(socket) {
        connect(socket, &QTcpSocket::readyRead, this, &Watch::onReadyRead);
    }

private:
    enum class State { head, body, chunkSize, chunkData, chunkEnd, trailers };

    void onReadyRead() {
        const qint64 available = m_socket->bytesAvailable();
        if (m_state == State::body && m_remaining >= available) {
            m_remaining -= available; // the common case: body bytes, counted without a copy
            if (m_remaining == 0) {
                m_state = State::head;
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
                    m_state = m_state == State::body ? State::head : State::chunkEnd;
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
                m_state = State::head;
            }
            return true;
        case State::body:
        case State::chunkData:
            break;
        }
        return true;
    }

    bool onHead() {
        const QList<QByteArray> requestLine = m_head.first().split(' ');
        const QByteArray method = requestLine.value(0);
        const QByteArray target = requestLine.value(1);
        std::optional<qint64> length;
        bool chunked = false;
        bool upgrade = false;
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
                upgrade = true;
            }
        }
        m_head.clear();
        m_headBytes = 0;
        if (upgrade) {
            // From here the bytes are the WebSocket's, which holds its own message cap.
            deleteLater();
            disconnect(m_socket, nullptr, this, nullptr);
            return false;
        }
        m_limit = m_gate.m_limitFor(method, target);
        m_bodyBytes = 0;
        if (chunked) {
            m_state = State::chunkSize;
        } else if (length && *length > m_limit) {
            refuse(413);
            return false;
        } else if (length && *length > 0) {
            m_remaining = *length;
            m_state = State::body;
        }
        return true;
    }

    void refuse(int status) {
        ++m_gate.m_refusals;
        // The HTTP server stops reading this connection; what it holds of the request is dropped
        // with the socket.
        disconnect(m_socket, &QTcpSocket::readyRead, nullptr, nullptr);
        if (m_socket->isTransactionStarted()) {
            m_socket->commitTransaction();
        }
        const QByteArray body = status == 413 ? m_gate.m_refusalBody
                                              : QByteArrayLiteral(R"({"statusCode":)") +
                                                    QByteArray::number(status) + QByteArrayLiteral("}");
        m_socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                        "\r\nContent-Type: application/json\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        QTcpSocket* socket = m_socket;
        const auto drop = [socket] { socket->skip(socket->bytesAvailable()); };
        drop();
        connect(socket, &QTcpSocket::readyRead, socket, drop);
        QTimer::singleShot(drainMs, socket, [socket] { socket->disconnectFromHost(); });
        deleteLater();
    }

    RequestBodyGate& m_gate;
    QTcpSocket* m_socket;
    State m_state = State::head;
    QByteArray m_line;
    QList<QByteArray> m_head;
    qsizetype m_headBytes = 0;
    qint64 m_remaining = 0;
    qint64 m_limit = 0;
    qint64 m_bodyBytes = 0;
};

RequestBodyGate::RequestBodyGate(LimitFor limitFor, QByteArray refusalBody, QObject* parent)
    : QTcpServer(parent), m_limitFor(std::move(limitFor)), m_refusalBody(std::move(refusalBody)) {}

void RequestBodyGate::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // Replies go out as written: a large sync message leaves in several writes, and with the
    // segments held back until the last is acknowledged, each would wait on the client's
    // delayed acknowledgement (40 ms here).
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    new Watch(*this, socket);
    addPendingConnection(socket);
}

} // namespace vesk::devbackend
