#pragma once
// Our client of the product-analytics service. Configured once; events are queued, written
// to disk with the ids, and sent in batches to "<host>/batch/". A batch leaves the queue only
// when the service has answered it with a 2xx, so nothing is lost while offline and nothing is
// sent twice (each event keeps its UUIDv7, which the service also uses to drop duplicates).
// A batch that meets no answer, a 408, 429 or 5xx is sent again later. An empty project key
// or host switches the client off: it then queues and sends nothing.
//
// The queue is written to disk off the calling thread: changes made within one turn of the
// event loop are written together, one write at a time, on the client's own writer thread. A
// crash loses at most what was captured since the last write finished; destroying the client
// waits for the writer and writes what is left, so a normal quit loses nothing.
//
// Main-thread object. The outgoing-event hook sees every captured event before it is queued
// and may rewrite its properties; it never drops one.

#include "platform/foundation/Clock.h"
#include "platform/posthog/PostHogEvent.h"

#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class HttpTransport;

struct PostHogConfiguration {
    QString apiKey;
    // "https://eu.i.posthog.com"; plain http only to loopback (tests).
    QUrl host;
    QString appGroupIdentifier;
    bool preloadFeatureFlags = false;
    bool captureScreenViews = false;
    bool enableSwizzling = false;
    std::function<PostHogEvent(PostHogEvent)> beforeSend;

    int flushAt = 20;
    std::chrono::milliseconds flushInterval{10'000};
    int maxBatchSize = 100;
    int maxQueueSize = 1000;
    std::chrono::milliseconds retryDelay{30'000};
    std::chrono::milliseconds requestTimeout{10'000};
    // Folder of the persisted ids and queue; empty: the app-group container's "posthog".
    QString storageDirectory;
};

class PostHogClient final : public QObject {
    Q_OBJECT
public:
    static const QString libraryName;
    static const QString libraryVersion;

    // transport: the process default when null.
    explicit PostHogClient(std::shared_ptr<HttpTransport> transport = {}, QObject* parent = nullptr);
    ~PostHogClient() override;

    // Once; later calls are ignored. Loads the persisted ids and queue.
    void setup(const PostHogConfiguration& configuration);
    bool isConfigured() const { return m_configured; }
    // Configured with a project key and a host.
    bool isActive() const;

    // Attached to every later event; adds or replaces keys.
    void registerProperties(const QVariantMap& properties);

    QString distinctId() const;
    QString anonymousId() const;

    // Adopts distinctId, unless the client is already identified as another id (then it
    // refuses and keeps that id).
    void identify(const QString& distinctId, const QVariantMap& userProperties = {});
    void capture(const QString& event, const QVariantMap& properties = {},
                 const QVariantMap& userProperties = {});
    // Under an explicit distinct id, with no person properties.
    void captureWithDistinctId(const QString& event, const QString& distinctId,
                               const QVariantMap& properties);
    // Back to anonymous with a new anonymous id; registered properties go, the queue stays.
    void reset();
    // Sends what is queued now.
    void flush();

    int queuedCount() const { return static_cast<int>(m_queue.size()); }
    bool isSending() const { return m_sending; }
    // Events dropped because the queue was full, or refused by the service for good.
    int droppedCount() const { return m_dropped; }

Q_SIGNALS:
    // After every batch answer (or failure); true when the batch left the queue as sent.
    void batchFinished(bool delivered);

private:
    struct State {
        QString anonymousId;
        QString distinctId;
        bool identified = false;
        QList<PostHogEvent> queue;
    };
    State snapshot() const;
    static QByteArray serializeState(const State& state);
    static bool writeState(const QString& path, const QByteArray& bytes);

    void enqueue(PostHogEvent event);
    // Marks the state changed; it is written at the next turn of the event loop.
    void persist();
    void startWrite();
    void writeFinished(bool ok);
    void load();
    void sendNext();
    void ensureAnonymousId() const;
    QString resolveStoragePath() const;
    // Resolved once by setup(); empty: nothing is persisted.
    const QString& storagePath() const { return m_storagePath; }
    PostHogEvent makeEvent(const QString& name, const QString& distinctId, QVariantMap properties) const;

    std::shared_ptr<HttpTransport> m_transport;
    PostHogConfiguration m_configuration;
    bool m_configured = false;
    mutable QString m_anonymousId;
    QString m_distinctId; // empty while anonymous
    bool m_identified = false;
    QVariantMap m_superProperties;
    QList<PostHogEvent> m_queue;
    int m_batchLimit = 100;
    bool m_sending = false;
    int m_dropped = 0;
    QTimer m_flushTimer;
    QTimer m_retryTimer;
    QString m_storagePath;
    QTimer m_persistTimer;
    bool m_dirty = false;
    bool m_writing = false;
    // One thread, so writes never overtake each other.
    QThreadPool m_writer;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vesk
