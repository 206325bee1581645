#pragma once
// The listening socket in front of the HTTP server. Qt's HTTP server reads a request's whole
// body into memory before any handler sees it, so this one follows each connection's requests
// as they arrive: a declared Content-Length over the request's limit is answered 413 at once,
// before the body, and a chunked body is cut off (413) as soon as it passes the limit. Either
// way the connection is then closed. Only a WebSocket handshake without a body is left alone,
// from its request on; any other Upgrade header changes nothing.
//
// It also holds every connection to its limits: what is queued for a peer that does not read
// (past it the peer is dropped) and for all peers together, the time a request's head may take
// to arrive, and how many connections are open at once.

#include <QByteArray>
#include <QTcpServer>

#include <chrono>
#include <functional>
#include <list>

namespace vesk::devbackend {

class RequestBodyGate : public QTcpServer {
    Q_OBJECT

public:
    // limitFor(method, target): the most body bytes that request may carry.
    using LimitFor = std::function<qint64(const QByteArray& method, const QByteArray& target)>;

    struct Limits {
        // Most bytes held for one peer; a write past it drops the peer instead of buffering. Above
        // the largest single answer.
        qint64 maxQueuedBytes = 32 * 1024 * 1024;
        // Most bytes held for all peers together; a write past it drops the peer holding the
        // most. At least maxQueuedBytes.
        qint64 maxQueuedTotalBytes = 64 * 1024 * 1024;
        // A request's head must have arrived this long after the connection began waiting for it
        // (its accept, or the end of the request before); an answer still going out holds it.
        std::chrono::milliseconds headDeadline{20000};
        // Most connections open at once. At the cap a new connection takes the place of the one
        // that has waited longest for a head or, with none waiting, of the WebSocket whose peer
        // has sent nothing for longest; with none of either (every place a request under way),
        // it is refused (503).
        int maxConnections = 2048;
    };

    // refusalBody: the JSON the 413 carries.
    RequestBodyGate(LimitFor limitFor, QByteArray refusalBody, Limits limits, QObject* parent = nullptr);
    ~RequestBodyGate() override;

    // Connections refused for their size so far.
    int refusals() const { return m_refusals; }
    // Connections open now, and the bytes held for their peers.
    int connections() const { return int(m_watches.size()); }
    qint64 queuedBytes() const { return m_queuedBytes; }

    // Whether a request with these Upgrade and Connection header values (several headers joined
    // by commas) is a WebSocket handshake, the one upgrade the HTTP server makes.
    static bool isWebSocketUpgrade(const QByteArray& upgrade, const QByteArray& connection);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    class Socket;
    class Watch;

    // Closes the connection that has waited longest for a head, else the quietest WebSocket;
    // false when every connection has a request under way.
    bool evictOne();
    // Before writer's write of size passes the total: drops the peer holding the most.
    void makeRoom(Socket& writer, qint64 size);

    LimitFor m_limitFor;
    QByteArray m_refusalBody;
    Limits m_limits;
    int m_refusals = 0;
    qint64 m_queuedBytes = 0;
    // Arrivals on any connection so far: orders the connections by when each was last heard.
    quint64 m_arrivals = 0;
    // Oldest first.
    std::list<Watch*> m_watches;
};

} // namespace vesk::devbackend
