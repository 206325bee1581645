#pragma once
// The listening socket in front of the HTTP server. Qt's HTTP server reads a request's whole
// body into memory before any handler sees it, so this one follows each connection's requests
// as they arrive: a declared Content-Length over the request's limit is answered 413 at once,
// before the body, and a chunked body is cut off (413) as soon as it passes the limit. Either
// way the connection is then closed. A WebSocket upgrade is left alone from its request on.

#include <QByteArray>
#include <QTcpServer>

#include <functional>

namespace vesk::devbackend {

class RequestBodyGate : public QTcpServer {
    Q_OBJECT

public:
    // limitFor(method, target): the most body bytes that request may carry.
    using LimitFor = std::function<qint64(const QByteArray& method, const QByteArray& target)>;

    // refusalBody: the JSON the 413 carries.
    RequestBodyGate(LimitFor limitFor, QByteArray refusalBody, QObject* parent = nullptr);

    // Connections refused for their size so far.
    int refusals() const { return m_refusals; }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    class Watch;

    LimitFor m_limitFor;
    QByteArray m_refusalBody;
    int m_refusals = 0;
};

} // namespace vesk::devbackend
