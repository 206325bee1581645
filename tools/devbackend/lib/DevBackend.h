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
    test::FakeDeployment* m_sync = nullptr;
    std::unique_ptr<Functions> m_functions;
    std::unique_ptr<Routes> m_routes;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace vesk::devbackend
