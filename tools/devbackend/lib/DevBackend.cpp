#include "tools/devbackend/lib/DevBackend.h"

#include "tools/devbackend/lib/DevBackendParts.h"
#include "tools/devbackend/lib/RequestBodyGate.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QJsonDocument>
#include <QWebSocket>

#include <sys/resource.h>

#include <algorithm>

namespace vesk::devbackend {

namespace {

// Fixed, so tokens outlive a restart on another port.
const QString issuer = QStringLiteral("vesk-devbackend");

// The connections the process's file limit leaves room for, beside the store's files, media
// being read and the process's own descriptors; at most `wanted`. Past the limit every accept
// fails, and is tried again as long as the listening socket stays readable: nothing is answered
// and a core spins.
int connectionsWithinFileLimit(int wanted) {
    constexpr rlim_t reserve = 64;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return wanted;
    }
    const rlim_t room = limit.rlim_cur > 2 * reserve ? limit.rlim_cur - reserve : limit.rlim_cur / 2;
    return int(std::min<rlim_t>(rlim_t(std::max(wanted, 1)), std::max<rlim_t>(room, 1)));
}

} // namespace

DevBackend::DevBackend(DevBackendOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {}

DevBackend::~DevBackend() {
    // The server goes first, so no request reaches the parts below while they go.
    m_gate = nullptr;
    m_http.reset();
    delete m_sync;
}

QString DevBackend::url() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

int DevBackend::connections() const {
    return m_gate ? m_gate->connections() : 0;
}

qint64 DevBackend::queuedBytes() const {
    return m_gate ? m_gate->queuedBytes() : 0;
}

bool DevBackend::start() {
    m_store = std::make_unique<DevStore>(m_options.dataFolder);
    if (!m_store->isOpen()) {
        m_error =
            QStringLiteral("cannot open the store in %1: %2").arg(m_options.dataFolder, m_store->lastError());
        return false;
    }
    ensureLocalUser(*m_store);
    m_tokens = std::make_unique<DevTokens>(*m_store, issuer);
    m_sync = new test::FakeDeployment(nullptr, false);
    // A long-running server keeps no log of what its clients sent.
    m_sync->setKeepReceived(false);
    m_sync->setKeepAliveInterval(m_options.keepAliveInterval);
    // A mutation is one commit: a failed one leaves nothing of what it wrote, and an item and
    // its media are written together.
    DevStore* store = m_store.get();
    m_sync->setMutationScope([store](const std::function<ConvexValue()>& run) {
        const test::FakeDeployment::FunctionError failed{QStringLiteral("Server Error"), std::nullopt};
        DevStore::Transaction transaction(*store);
        if (!transaction.isOpen()) {
            throw failed;
        }
        ConvexValue result = run();
        if (!transaction.commit()) {
            throw failed;
        }
        return result;
    });
    // A write re-runs only the queries that read a kind it wrote.
    m_sync->setStateTracking(test::FakeDeployment::StateTracking{[store] { store->startReading(); },
                                                                 [store] { return store->takeReads(); },
                                                                 [store] { return store->takeWrites(); }});
    m_functions = std::make_unique<Functions>(*this, *m_store, *m_sync, m_options);
    if (m_options.peerFunctions) {
        // The peer check signs in with unsigned test tokens, which the sync server's own rule
        // reads; the catalogue still answers only users of the store.
        m_sync->registerPeerFunctions();
    } else {
        DevTokens* tokens = m_tokens.get();
        m_sync->setTokenPolicy([tokens](const QString& token) { return tokens->verify(token).has_value(); });
    }
    m_routes = std::make_unique<Routes>(*this, *m_store, *m_tokens, *m_sync, m_options);

    m_http = std::make_unique<QHttpServer>();
    Routes* routes = m_routes.get();
    m_http->setMissingHandler([routes](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        routes->handle(request, responder);
    });
    // The server upgrades a WebSocket request only when a route takes it; the sync server then
    // checks the path. A plain request there is answered at once.
    const auto syncRoute = [](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        if (!RequestBodyGate::isWebSocketUpgrade(request.value("Upgrade"), request.value("Connection"))) {
            responder.write(QHttpServerResponder::StatusCode::NotFound);
        }
    };
    m_http->route(QStringLiteral("/api/sync"), syncRoute);
    m_http->route(
        QStringLiteral("/api/<arg>/sync"),
        [syncRoute](const QString&, const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            syncRoute(request, std::move(responder));
        });
    test::FakeDeployment* sync = m_sync;
    QHttpServer* http = m_http.get();
    connect(http, &QHttpServer::newWebSocketConnection, this, [http, sync] {
        while (http->hasPendingWebSocketConnections()) {
            sync->acceptConnection(http->nextPendingWebSocketConnection().release());
        }
    });
    // Bodies are held to their limit before the HTTP server buffers them: an upload to its
    // intent's size (and the backend's cap), anything else to the cap.
    const qint64 cap = m_options.maxUploadBytes;
    RequestBodyGate::Limits limits;
    limits.maxQueuedBytes =
        m_options.maxQueuedBytes > 0 ? m_options.maxQueuedBytes : m_options.maxUploadBytes + 1024 * 1024;
    limits.maxQueuedTotalBytes =
        std::max(limits.maxQueuedBytes,
                 m_options.maxQueuedTotalBytes > 0 ? m_options.maxQueuedTotalBytes : 64 * 1024 * 1024);
    limits.headDeadline = m_options.headDeadline;
    limits.maxConnections = m_connectionCap = connectionsWithinFileLimit(m_options.maxConnections);
    auto* gate = new RequestBodyGate(
        [store, cap](const QByteArray& method, const QByteArray& target) -> qint64 {
            const QByteArray path = target.left(target.indexOf('?'));
            if (method != "PUT" || !path.startsWith("/uploads/")) {
                return cap;
            }
            const QString mediaId = QString::fromLatin1(path.mid(9));
            const auto record = isOwnId(mediaId) ? store->get(kind::media, mediaId) : std::nullopt;
            const QJsonValue declared = record ? record->value(QStringLiteral("sizeBytes")) : QJsonValue();
            return declared.isDouble() ? std::min(cap, qint64(declared.toDouble())) : cap;
        },
        QJsonDocument(errorPayload(413, QStringLiteral("Upload larger than its intent"),
                                   QStringLiteral("That file is too large to save.")))
            .toJson(QJsonDocument::Compact),
        limits);
    if (!gate->listen(QHostAddress::LocalHost, m_options.port)) {
        delete gate;
        m_error = QStringLiteral("cannot listen on 127.0.0.1:%1").arg(m_options.port);
        return false;
    }
    m_port = gate->serverPort();
    m_http->bind(gate);
    m_gate = gate;
    return true;
}

} // namespace vesk::devbackend
