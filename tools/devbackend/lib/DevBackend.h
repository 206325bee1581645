#pragma once
// The local development backend: on one port of 127.0.0.1 it answers the sync protocol
// (WebSocket upgrades on /api/.../sync), the auth server's endpoints, the browser sign-in
// page, one-time upload URLs, stored media, the public-share route and a small library page.
// Every record lives in a SQLite file under the data folder.

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QHttpServer;

namespace vesk::test {
class FakeDeployment;
}

namespace vesk::devbackend {

class DevStore;
class DevTokens;
class RequestBodyGate;

struct DevBackendOptions {
    QString dataFolder;
    quint16 port = 0; // 0: the system picks one
    qint64 maxUploadBytes = 25 * 1024 * 1024;
    // Each step of processing (pending to processing, processing to completed) waits this long.
    int processingStepMs = 400;
    double accessTokenLifetimeSeconds = 3600;
    double refreshTokenLifetimeSeconds = 30.0 * 86400;
    // A sync connection sent nothing for this long is sent a Ping, as the hosted backend does,
    // so the program's inactivity time-out (a minute) never ends an idle session.
    std::chrono::milliseconds keepAliveInterval{15000};
    // What every connection to the port is held to. Bytes queued for a peer that does not read:
    // past them it is dropped (0: the upload cap and 1 MiB more, room for the largest answer).
    qint64 maxQueuedBytes = 0;
    // Bytes queued for all peers together: past them the peer holding the most is dropped (0:
    // 64 MiB, or the per-peer cap if that is more).
    qint64 maxQueuedTotalBytes = 0;
    // A request's head must have arrived this long after the connection began waiting for it.
    std::chrono::milliseconds headDeadline{20000};
    // Connections open at once, and fewer when the process's file limit leaves room for fewer.
    // At the cap a new connection takes the place of the one that has waited longest for a
    // head, or else of the sync connection that has sent nothing for longest.
    int maxConnections = 2048;
    // The fixed functions the official sync client's peer check calls, and its unsigned test
    // tokens on the sync protocol (the catalogue functions still refuse users it does not
    // hold). For that check only.
    bool peerFunctions = false;
};

class DevBackend : public QObject {
    Q_OBJECT

public:
    explicit DevBackend(DevBackendOptions options, QObject* parent = nullptr);
    ~DevBackend() override;

    // Opens the store and listens; false (with errorString) when either fails.
    bool start();
    QString errorString() const { return m_error; }
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>"
    QString url() const;
    // Connections to the port open now, and the most it keeps open at once.
    int connections() const;
    int connectionCap() const { return m_connectionCap; }
    // Bytes queued now for all peers that have not read them yet.
    qint64 queuedBytes() const;

    DevTokens& tokens() { return *m_tokens; }

Q_SIGNALS:
    // An item reached "completed" (or "failed").
    void itemProcessed(const QString& itemId);

private:
    class Functions;
    class Routes;

    DevBackendOptions m_options;
    std::unique_ptr<DevStore> m_store;
    std::unique_ptr<DevTokens> m_tokens;
    std::unique_ptr<QHttpServer> m_http;
    RequestBodyGate* m_gate = nullptr; // m_http's
    int m_connectionCap = 0;
    test::FakeDeployment* m_sync = nullptr;
    std::unique_ptr<Functions> m_functions;
    std::unique_ptr<Routes> m_routes;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace vesk::devbackend
