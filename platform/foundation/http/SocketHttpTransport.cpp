#include "platform/foundation/http/SocketHttpTransport.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/async/OneShot.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <memory>

namespace vesk {

namespace detail {
void notifyHttpFailure(const HttpFailure& failure);
} // namespace detail

namespace {

// A response's head larger than this is no answer we can use.
constexpr qsizetype maximumHeadSize = 64 * 1024;

QString redactedUrl(const QUrl& url) {
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

[[noreturn]] void fail(const HttpRequest& request, int code, bool report = true) {
    if (report)
        detail::notifyHttpFailure({request.method, request.url.host(), 0, code});
    throw UrlError(code, redactedUrl(request.url));
}

bool isToken(const QByteArray& text) {
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7f || QByteArrayView("()<>@,;:\\\"/[]?={}").contains(c))
            return false;
    }
    return true;
}

// A value that would end its line or the head early.
bool isSafeValue(const QByteArray& value) {
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

bool isHeader(const QByteArray& name, const char* expected) {
    return name.compare(expected, Qt::CaseInsensitive) == 0;
}

int socketErrorCode(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        return UrlError::CannotFindHost;
    case QAbstractSocket::ConnectionRefusedError:
        return UrlError::CannotConnectToHost;
    case QAbstractSocket::RemoteHostClosedError:
        return UrlError::NetworkConnectionLost;
    case QAbstractSocket::SocketTimeoutError:
        return UrlError::TimedOut;
    case QAbstractSocket::NetworkError:
        return UrlError::NotConnectedToInternet;
    default:
        // A failed TLS handshake included, as the network transport reports it.
        return UrlError::BadServerResponse;
    }
}

// Reads one HTTP/1.x response: status line, headers, then a body of Content-Length bytes, in
// chunks, or up to the end of the connection. Interim 1xx answers are skipped.
class ResponseParser {
public:
    explicit ResponseParser(bool bodiless) : m_bodiless(bodiless) {}

    // False once the bytes are no HTTP response.
    bool feed(const QByteArray& bytes) {
        m_buffer += bytes;
        while (m_state != State::done && m_state != State::failed) {
            if (!step())
                break;
        }
        return m_state != State::failed;
    }
    // The peer closed the connection: the end of a body that runs until then.
    void endOfStream() {
        if (m_state == State::untilClose) {
            response.body += std::exchange(m_buffer, {});
            m_state = State::done;
        }
    }
    bool isDone() const { return m_state == State::done; }
    bool hasStarted() const { return !m_buffer.isEmpty() || m_state != State::head; }

    HttpResponse response;

private:
    enum class State { head, fixed, untilClose, chunkSize, chunkData, chunkEnd, trailer, done, failed };

    // One step of progress; false when more bytes are needed.
    bool step() {
        switch (m_state) {
        case State::head:
            return readHead();
        case State::fixed: {
            const qsizetype take = std::min<qsizetype>(m_remaining, m_buffer.size());
            response.body += m_buffer.first(take);
            m_buffer.remove(0, take);
            m_remaining -= take;
            if (m_remaining == 0)
                m_state = State::done;
            return m_state == State::done;
        }
        case State::untilClose:
            response.body += std::exchange(m_buffer, {});
            return false;
        case State::chunkSize: {
            const qsizetype end = m_buffer.indexOf("\r\n");
            if (end < 0)
                return failIfLonger(1024);
            QByteArray line = m_buffer.first(end);
            m_buffer.remove(0, end + 2);
            if (const qsizetype semicolon = line.indexOf(';'); semicolon >= 0)
                line.truncate(semicolon);
            bool ok = false;
            const qlonglong size = line.trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0)
                return failed();
            m_remaining = size;
            m_state = size == 0 ? State::trailer : State::chunkData;
            return true;
        }
        case State::chunkData: {
            const qsizetype take = std::min<qsizetype>(m_remaining, m_buffer.size());
            response.body += m_buffer.first(take);
            m_buffer.remove(0, take);
            m_remaining -= take;
            if (m_remaining > 0)
                return false;
            m_state = State::chunkEnd;
            return true;
        }
        case State::chunkEnd:
            if (m_buffer.size() < 2)
                return false;
            if (!m_buffer.startsWith("\r\n"))
                return failed();
            m_buffer.remove(0, 2);
            m_state = State::chunkSize;
            return true;
        case State::trailer: {
            const qsizetype end = m_buffer.indexOf("\r\n");
            if (end < 0)
                return failIfLonger(maximumHeadSize);
            m_buffer.remove(0, end + 2);
            if (end == 0)
                m_state = State::done;
            return true;
        }
        case State::done:
        case State::failed:
            return false;
        }
        return false;
    }

    bool readHead() {
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return failIfLonger(maximumHeadSize);
        const QList<QByteArray> lines = m_buffer.first(end).split('\n');
        m_buffer.remove(0, end + 4);
        // "HTTP/1.1 200 OK"
        const QByteArray status = lines.first().trimmed();
        if (!status.startsWith("HTTP/1.") || status.size() < 12 || status.at(8) != ' ')
            return failed();
        bool ok = false;
        const int code = status.mid(9, 3).toInt(&ok);
        if (!ok || code < 100 || code > 999 || (status.size() > 12 && status.at(12) != ' '))
            return failed();
        HttpHeaders headers;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).endsWith('\r') ? lines.at(i).chopped(1) : lines.at(i);
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0 || !isToken(line.first(colon)))
                return failed();
            headers.append({line.first(colon), line.mid(colon + 1).trimmed()});
        }
        if (code < 200) // an interim answer; the real one follows
            return true;
        response.statusCode = code;
        response.headers = headers;

        std::optional<qlonglong> length;
        bool chunked = false;
        for (const auto& [name, value] : std::as_const(headers)) {
            if (isHeader(name, "Transfer-Encoding")) {
                chunked = value.trimmed().toLower().endsWith("chunked");
            } else if (isHeader(name, "Content-Length")) {
                const qlonglong n = value.toLongLong(&ok);
                if (!ok || n < 0 || (length && *length != n))
                    return failed();
                length = n;
            }
        }
        if (m_bodiless || code == 204 || code == 304) {
            m_state = State::done;
        } else if (chunked) {
            m_state = State::chunkSize;
        } else if (length) {
            m_remaining = *length;
            m_state = m_remaining == 0 ? State::done : State::fixed;
        } else {
            m_state = State::untilClose;
        }
        return true;
    }

    bool failIfLonger(qsizetype limit) {
        if (m_buffer.size() > limit)
            m_state = State::failed;
        return false;
    }
    bool failed() {
        m_state = State::failed;
        return false;
    }

    bool m_bodiless;
    State m_state = State::head;
    QByteArray m_buffer;
    qlonglong m_remaining = 0;
};

QByteArray requestBytes(const HttpRequest& request) {
    const QUrl& url = request.url;
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    const bool defaultPort = url.port() < 0 || (url.scheme() == u"https" && url.port() == 443) ||
                             (url.scheme() == u"http" && url.port() == 80);
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (!defaultPort)
        host += ':' + QByteArray::number(url.port());

    QByteArray bytes;
    bytes.reserve(512 + request.body.size());
    bytes += request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [name, value] : request.headers) {
        // Framing is ours to say.
        if (isHeader(name, "Host") || isHeader(name, "Content-Length") || isHeader(name, "Connection") ||
            isHeader(name, "Transfer-Encoding"))
            continue;
        bytes += name + ": " + value + "\r\n";
    }
    if (!request.body.isEmpty() || (request.method != "GET" && request.method != "HEAD"))
        bytes += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    bytes += "Connection: close\r\n\r\n";
    bytes += request.body;
    return bytes;
}

// Deletes the socket once the event loop is back: the send may resume from inside one of its
// own signals.
struct SocketDeleter {
    void operator()(QTcpSocket* socket) const {
        socket->disconnect();
        socket->abort();
        socket->deleteLater();
    }
};

// One exchange; its callbacks reach it through a weak pointer, on the main thread.
struct Exchange {
    explicit Exchange(bool bodiless) : parser(bodiless) {}

    std::unique_ptr<QTcpSocket, SocketDeleter> socket;
    ResponseParser parser;
    // 0 once the response is complete, else the UrlError code.
    OneShot<int> finished;

    void finish(int code) {
        if (finished.resume(code) && socket)
            socket->abort();
    }
    void read() {
        // After an abort or the peer's close there is nothing left to read.
        if (!socket->isOpen() || finished.isResumed())
            return;
        if (!parser.feed(socket->readAll()))
            finish(UrlError::BadServerResponse);
        else if (parser.isDone())
            finish(0);
    }
};

} // namespace

QCoro::Task<HttpResponse> SocketHttpTransport::send(HttpRequest request, CancellationToken token) {
    Q_ASSERT(QCoreApplication::instance() &&
             QThread::currentThread() == QCoreApplication::instance()->thread());
    const QUrl& url = request.url;
    if (url.isEmpty() || !url.isValid() || url.host().isEmpty())
        fail(request, UrlError::BadURL);
    const bool tls = url.scheme() == u"https";
    if (!tls && url.scheme() != u"http")
        fail(request, UrlError::UnsupportedURL);
    if (!isToken(request.method))
        fail(request, UrlError::BadURL);
    for (const auto& [name, value] : std::as_const(request.headers)) {
        if (!isToken(name) || !isSafeValue(value))
            fail(request, UrlError::BadURL);
    }
    if (token.isCancelled())
        fail(request, UrlError::Cancelled, false);

    auto exchange = std::make_shared<Exchange>(request.method == "HEAD");
    const std::weak_ptr<Exchange> weak = exchange;
    QTcpSocket* socket = tls ? new QSslSocket : new QTcpSocket;
    exchange->socket.reset(socket);
    const QByteArray bytes = requestBytes(request);
    const auto sendRequest = [weak, bytes] {
        if (auto e = weak.lock()) {
            e->socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            e->socket->write(bytes);
        }
    };
    if (tls) {
        // Certificate and host-name checks stay as QSslSocket has them: any error ends the handshake.
        QObject::connect(static_cast<QSslSocket*>(socket), &QSslSocket::encrypted, socket, sendRequest);
    } else {
        QObject::connect(socket, &QTcpSocket::connected, socket, sendRequest);
    }
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [weak] {
        if (auto e = weak.lock())
            e->read();
    });
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [weak] {
        if (auto e = weak.lock()) {
            e->read();
            e->parser.endOfStream();
            e->finish(e->parser.isDone() ? 0 : UrlError::NetworkConnectionLost);
        }
    });
    QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [weak](QAbstractSocket::SocketError error) {
        if (auto e = weak.lock()) {
            if (error == QAbstractSocket::RemoteHostClosedError) {
                // The answer may end with the connection; disconnected() decides.
                e->read();
                e->parser.endOfStream();
                if (e->parser.isDone()) {
                    e->finish(0);
                    return;
                }
            }
            e->finish(socketErrorCode(error));
        }
    });

    // Our own deadline over the whole exchange, as the network transport's.
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    deadline->setTimerType(Qt::PreciseTimer);
    QObject::connect(deadline, &QTimer::timeout, socket, [weak] {
        if (auto e = weak.lock())
            e->finish(UrlError::TimedOut);
    });
    deadline->start(request.timeout);

    const CancellationRegistration cancelRegistration = token.onCancel([weak] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak] {
                if (auto e = weak.lock())
                    e->finish(UrlError::Cancelled);
            },
            Qt::QueuedConnection);
    });

    const quint16 port = quint16(url.port(tls ? 443 : 80));
    if (tls)
        static_cast<QSslSocket*>(socket)->connectToHostEncrypted(url.host(), port);
    else
        socket->connectToHost(url.host(), port);

    const int code = co_await exchange->finished;
    if (code != 0)
        fail(request, code, code != UrlError::Cancelled);
    HttpResponse response = std::move(exchange->parser.response);
    if (response.statusCode >= 400)
        detail::notifyHttpFailure({request.method, request.url.host(), response.statusCode, 0});
    co_return response;
}

} // namespace vesk
