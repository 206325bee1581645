#pragma once
// A small HTTP/1.1 server for tests, on 127.0.0.1 with a port the system picks. Handlers are
// registered by method and path; every request is recorded. A reply can be sent at once,
// after a delay, held until released, or the connection closed without any answer. Every
// answer closes its connection. The server stops itself after its lifetime, so a hung test
// leaves nothing listening.

#include "platform/foundation/http/HttpTransport.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace vesk::test {

struct FakeHttpRequest {
    QByteArray method;
    // Percent-decoded path, e.g. "/v1/items".
    QString path;
    // The query as sent (still encoded), without "?".
    QString query;
    HttpHeaders headers;
    QByteArray body;

    std::optional<QByteArray> header(const QByteArray& name) const;
};

struct FakeHttpReply {
    enum class Mode { Respond, Hold, Close, Stream };

    int status = 200;
    HttpHeaders headers;
    QByteArray body;
    Mode mode = Mode::Respond;
    // Respond only: wait this long before answering.
    std::chrono::milliseconds delay{0};
    // Stream only: the body's length, and whether the head announces it.
    qint64 streamBytes = 0;
    bool announceLength = true;

    static FakeHttpReply with(int status, QByteArray body = {}, HttpHeaders headers = {});
    // Answered only when releaseHeld() is called (or never).
    static FakeHttpReply held(int status = 200, QByteArray body = {});
    // The connection is closed once the request has arrived, without a byte of answer.
    static FakeHttpReply closed();
    // 200 (or the status set after) and a body of `bytes` bytes, written only as fast as the
    // client takes them, so a client that stops reading stops the stream (see streamEnded).
    static FakeHttpReply streamed(qint64 bytes, bool announceLength = true);
};

class FakeHttpServer final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<FakeHttpReply(const FakeHttpRequest&)>;

    // Starts listening at once; check isListening().
    explicit FakeHttpServer(std::chrono::milliseconds lifetime = std::chrono::seconds(30),
                            QObject* parent = nullptr);
    ~FakeHttpServer() override;

    bool isListening() const { return m_server.isListening(); }
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by pathAndQuery (which starts with "/").
    QUrl url(const QString& pathAndQuery = QStringLiteral("/")) const;

    // Unregistered routes answer 404.
    void on(const QByteArray& method, const QString& path, Handler handler);
    void on(const QByteArray& method, const QString& path, FakeHttpReply reply);

    const QList<FakeHttpRequest>& requests() const { return m_requests; }
    // Every request's line, headers and body as one text, for tests that look for a leak.
    QByteArray allRequestBytes() const;
    int heldCount() const { return static_cast<int>(m_held.size()); }
    // Answers every held reply.
    void releaseHeld();
    // Closes the listener and every open connection.
    void stop();

Q_SIGNALS:
    void requestReceived(int index);
    // A streamed body ended, complete or because the client went away, after `bodyBytesSent`
    // bytes of it reached the network.
    void streamEnded(qint64 bodyBytesSent);

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        QByteArray buffer;
    };
    struct Held {
        QPointer<QTcpSocket> socket;
        FakeHttpReply reply;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);
    void dispatch(QTcpSocket* socket, FakeHttpRequest request);
    static void answer(QTcpSocket* socket, const FakeHttpReply& reply);
    void stream(QTcpSocket* socket, const FakeHttpReply& reply);

    QTcpServer m_server;
    quint16 m_port = 0;
    QTimer m_lifetime;
    QHash<QString, Handler> m_handlers;
    QHash<QTcpSocket*, Connection> m_connections;
    QList<FakeHttpRequest> m_requests;
    QList<Held> m_held;
};

} // namespace vesk::test
