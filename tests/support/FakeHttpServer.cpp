/*
 * A small HTTP/1.1 server on the loopback address, driven by Qt signals and so by the thread's
 * event loop. Bytes of each connection gather in a buffer until head and body are complete;
 * dispatch then finds the handler by method and path, logs the request and acts on the mode of the
 * reply: send it, perhaps late, hold it, abort, or stream filler. Replies end their connection, so
 * each one carries a single request. Held replies wait for releaseHeld, while stop, run by the
 * lifetime timer or the destructor, drops them along with every socket.
 */
#include "tests/support/FakeHttpServer.h"

#include <QHostAddress>

namespace vesk::test {

namespace {

// Registration and lookup both build their key here. The method's case is ignored but the path's
// is not: "post" and "/a" give "POST /a".
QString routeKey(const QByteArray& method, const QString& path) {
    return QString::fromLatin1(method.toUpper()) + u' ' + path;
}

// Parses the head of a request once it is complete; returns the head's length, or -1 while
// more bytes are needed.
qsizetype parseHead(const QByteArray& buffer, FakeHttpRequest& request, qsizetype& contentLength) {
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        return -1;
    }
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes off.
    // value() gives an empty array for a missing part, so a short request line leads to an empty
    // method or path, not an index out of range.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const qsizetype question = target.indexOf('?');
    // The target is cut at the question mark before decoding, so an encoded %3F stays in the path.
    // "/a%20b?x=1" gives the path "/a b" and the query "x=1"; the query is left encoded.
    request.path = QUrl::fromPercentEncoding(question < 0 ? target : target.left(question));
    request.query = question < 0 ? QString() : QString::fromUtf8(target.mid(question + 1));
    // Without a Content-Length header the request counts as complete at the end of its head.
    contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            continue;
        }
        const QByteArray name = line.left(colon).trimmed();
        const QByteArray value = line.mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
            contentLength = value.toLongLong();
        }
    }
    // The 4 covers the blank line's "\r\n\r\n": if it starts at 50, the body starts at 54.
    return end + 4;
}

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    // An unlisted code still makes a valid status line, as in "HTTP/1.1 429 Status".
    default:
        return "Status";
    }
}

} // namespace

// The first header of that name wins. nullopt means absent, as distinct from present with an empty
// value.
std::optional<QByteArray> FakeHttpRequest::header(const QByteArray& name) const {
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return header.second;
        }
    }
    return std::nullopt;
}

FakeHttpReply FakeHttpReply::with(int status, QByteArray body, HttpHeaders headers) {
    FakeHttpReply reply;
    reply.status = status;
    reply.body = std::move(body);
    reply.headers = std::move(headers);
    return reply;
}

FakeHttpReply FakeHttpReply::held(int status, QByteArray body) {
    FakeHttpReply reply = with(status, std::move(body));
    reply.mode = Mode::Hold;
    return reply;
}

FakeHttpReply FakeHttpReply::closed() {
    FakeHttpReply reply;
    reply.mode = Mode::Close;
    return reply;
}

// Only the byte count is stored; stream() makes the body as it sends.
FakeHttpReply FakeHttpReply::streamed(qint64 bytes, bool announceLength) {
    FakeHttpReply reply;
    reply.mode = Mode::Stream;
    reply.streamBytes = bytes;
    reply.announceLength = announceLength;
    return reply;
}

FakeHttpServer::FakeHttpServer(std::chrono::milliseconds lifetime, QObject* parent) : QObject(parent) {
    connect(&m_server, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
    // Port 0 lets the system pick a free one; m_port is set only when listening succeeded.
    if (m_server.listen(QHostAddress::LocalHost, 0)) {
        m_port = m_server.serverPort();
    }
    m_lifetime.setSingleShot(true);
    connect(&m_lifetime, &QTimer::timeout, this, &FakeHttpServer::stop);
    m_lifetime.start(lifetime);
}

FakeHttpServer::~FakeHttpServer() {
    // Called while the members still exist, since aborting a socket runs slots that use them.
    stop();
}

QUrl FakeHttpServer::url(const QString& pathAndQuery) const {
    // StrictMode makes the URL invalid when pathAndQuery has characters that should have been
    // encoded, where the tolerant mode would correct them.
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port) + pathAndQuery, QUrl::StrictMode);
}

void FakeHttpServer::on(const QByteArray& method, const QString& path, Handler handler) {
    // A later registration for the same method and path wins over the earlier one.
    m_handlers.insert(routeKey(method, path), std::move(handler));
}

void FakeHttpServer::on(const QByteArray& method, const QString& path, FakeHttpReply reply) {
    on(method, path, [reply](const FakeHttpRequest&) { return reply; });
}

void FakeHttpServer::releaseHeld() {
    // The list is emptied first, so a reply held while this loop runs waits for the next call.
    const auto held = std::exchange(m_held, {});
    for (const auto& entry : held) {
        if (entry.socket) {
            answer(entry.socket, entry.reply);
        }
    }
}

void FakeHttpServer::stop() {
    m_lifetime.stop();
    m_server.close();
    m_held.clear();
    // abort() emits disconnected at once, and that slot removes the socket from m_connections.
    // Taking the container out first keeps the loop from walking one that is being changed.
    const auto connections = std::exchange(m_connections, {});
    for (const auto& connection : connections) {
        if (connection.socket) {
            connection.socket->abort();
            connection.socket->deleteLater();
        }
    }
}

void FakeHttpServer::onNewConnection() {
    // One signal can stand for several waiting connections, so the queue is drained.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        m_connections.insert(socket, Connection{socket, {}});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            socket->deleteLater();
        });
    }
}

void FakeHttpServer::onReadyRead(QTcpSocket* socket) {
    auto it = m_connections.find(socket);
    if (it == m_connections.end()) {
        return;
    }
    it->buffer += socket->readAll();
    FakeHttpRequest request;
    qsizetype contentLength = 0;
    const qsizetype headLength = parseHead(it->buffer, request, contentLength);
    // A request may come in pieces, and the head is parsed anew each time. With a head of 100
    // bytes and a Content-Length of 20, a buffer of 110 waits and one of 120 goes on.
    if (headLength < 0 || it->buffer.size() < headLength + contentLength) {
        return;
    }
    request.body = it->buffer.mid(headLength, contentLength);
    // Done before dispatch, which may abort the socket and so remove this entry; the iterator must
    // not be used after that.
    it->buffer.clear();
    dispatch(socket, std::move(request));
}

void FakeHttpServer::dispatch(QTcpSocket* socket, FakeHttpRequest request) {
    const auto handler = m_handlers.value(routeKey(request.method, request.path));
    FakeHttpReply reply = handler ? handler(request) : FakeHttpReply::with(404, "not found");
    // The request is logged after its handler ran but before the reply is acted on. A slot on
    // requestReceived can therefore read it by index, but calling releaseHeld() there does not yet
    // release this request's own reply.
    m_requests.append(std::move(request));
    Q_EMIT requestReceived(static_cast<int>(m_requests.size() - 1));

    switch (reply.mode) {
    case FakeHttpReply::Mode::Close:
        socket->abort();
        return;
    case FakeHttpReply::Mode::Hold:
        m_held.append(Held{socket, std::move(reply)});
        return;
    case FakeHttpReply::Mode::Stream:
        stream(socket, reply);
        return;
    case FakeHttpReply::Mode::Respond:
        if (reply.delay.count() > 0) {
            // The socket is the timer's context, so the reply is dropped if the socket is deleted
            // during the delay.
            QTimer::singleShot(reply.delay, socket, [socket, reply] { answer(socket, reply); });
        } else {
            answer(socket, reply);
        }
        return;
    }
}

void FakeHttpServer::answer(QTcpSocket* socket, const FakeHttpReply& reply) {
    QByteArray out =
        "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : reply.headers) {
        out += name + ": " + value + "\r\n";
        // A Content-Length given by the handler is kept as it is, so a reply can announce a size
        // other than its body's.
        hasLength = hasLength || name.compare("Content-Length", Qt::CaseInsensitive) == 0;
    }
    if (!hasLength) {
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    out += reply.body;
    socket->write(out);
    // Closes only once the bytes written above have gone out.
    socket->disconnectFromHost();
}

// Sends the filler body piece by piece: fill tops up the socket's buffer, and each bytesWritten
// signal calls it again until everything is queued and sent. streamEnded then reports how many
// body bytes left the buffer, also when the client hangs up early.
void FakeHttpServer::stream(QTcpSocket* socket, const FakeHttpReply& reply) {
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " Streamed\r\n";
    if (reply.announceLength) {
        head += "Content-Length: " + QByteArray::number(reply.streamBytes) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    struct Progress {
        // Counts body bytes only, while sent includes the head; end therefore subtracts headBytes,
        // with 0 as the floor if the head was not fully out.
        qint64 queued = 0;
        qint64 sent = 0;
        bool ended = false;
    };
    auto progress = std::make_shared<Progress>();
    const qint64 total = reply.streamBytes;
    const qint64 headBytes = head.size();
    // Little is queued at a time: a socket takes any amount into its own buffer at once.
    const auto fill = [socket, progress, total] {
        static const QByteArray chunk(64 * 1024, 'x');
        // Stops once 256 KiB are waiting. A total of 100000 is queued as 65536 and then 34464
        // bytes.
        while (progress->queued < total && socket->bytesToWrite() < 4 * chunk.size()) {
            const qint64 n = std::min<qint64>(chunk.size(), total - progress->queued);
            socket->write(chunk.constData(), n);
            progress->queued += n;
        }
    };
    const auto end = [this, progress, headBytes] {
        // Reached both on completion and on disconnection; the exchange lets the signal out once.
        if (!std::exchange(progress->ended, true)) {
            Q_EMIT streamEnded(std::max<qint64>(0, progress->sent - headBytes));
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, this, [socket, progress, total, fill, end](qint64 n) {
        progress->sent += n;
        fill();
        if (progress->queued == total && socket->bytesToWrite() == 0) {
            end();
            socket->disconnectFromHost();
        }
    });
    connect(socket, &QTcpSocket::disconnected, this, end);
    // The head goes out through bytesWritten too, so a stream of 0 bytes still reaches its end.
    socket->write(head);
    fill();
}

QByteArray FakeHttpServer::allRequestBytes() const {
    QByteArray all;
    for (const FakeHttpRequest& r : m_requests) {
        // Built from the parsed parts, not the raw bytes: the path appears decoded, and the
        // question mark stands even without a query.
        all += r.method + ' ' + r.path.toUtf8() + '?' + r.query.toUtf8() + '\n';
        for (const auto& [name, value] : r.headers) {
            all += name + ": " + value + '\n';
        }
        all += r.body + '\n';
    }
    return all;
}

} // namespace vesk::test
