/*
 * Queues analytics events in memory, mirrors queue and ids to a file, and posts the queue's head
 * in batches. The capture methods and identify() build an event with makeEvent() and pass it to
 * enqueue(), which trims the queue, schedules a write and may start sending. Writing and sending
 * run side by side, each at most one at a time: m_dirty and m_writing steer the first, m_sending
 * and m_retryTimer the second. Events stay queued while their batch is in flight and leave by uuid
 * once the answer is final. setup() has to come first, as the other entry points that queue or
 * send return early without it.
 */
#include "platform/posthog/PostHogClient.h"

#include "platform/foundation/Files.h"
#include "platform/foundation/LogBackend.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/async/Detached.h"
#include "platform/foundation/http/HttpTransport.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace vesk {

const QString PostHogClient::libraryName = QStringLiteral("vesk-posthog");
const QString PostHogClient::libraryVersion = QStringLiteral("1.0.0");

namespace {

void logError(const QString& message) {
    if (auto backend = logBackend();
        backend && backend->enabled(LogLevel::error, QStringLiteral("PostHog"))) {
        backend->write(QStringLiteral("vesk.posthog"), QStringLiteral("PostHog"), LogLevel::error, message);
    }
}

// The project key travels in the request body, so plain http is accepted only where it does not
// leave the machine.
bool isAllowedHost(const QUrl& host) {
    if (!host.isValid() || host.host().isEmpty()) {
        return false;
    }
    if (host.scheme() == QLatin1String("https")) {
        return true;
    }
    return host.scheme() == QLatin1String("http") && url::isLoopbackHost(host.host());
}

QUrl endpoint(const QUrl& host, const QString& path) {
    QUrl url = host;
    QString base = url.path();
    // Trailing slashes go first because path brings its own: "/ingest/" and "/batch/" give
    // "/ingest/batch/", not "/ingest//batch/".
    while (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    url.setPath(base + path);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

} // namespace

// Works on a State alone and touches no member, so the writer thread can run it while the client
// changes. The key names must stay those load() reads.
QByteArray PostHogClient::serializeState(const State& state) {
    QJsonArray queue;
    for (const PostHogEvent& event : state.queue) {
        queue.append(event.toJson());
    }
    const QJsonObject json{{QStringLiteral("anonymous_id"), state.anonymousId},
                           {QStringLiteral("distinct_id"), state.distinctId},
                           {QStringLiteral("is_identified"), state.identified},
                           {QStringLiteral("queue"), queue}};
    return QJsonDocument(json).toJson(QJsonDocument::Compact);
}

// Turns an exception into false, since it is called from a pool job and from the destructor, where
// one that escaped would end the program.
bool PostHogClient::writeState(const QString& path, const QByteArray& bytes) {
    try {
        files::writeAtomically(path, bytes);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

PostHogClient::PostHogClient(std::shared_ptr<HttpTransport> transport, QObject* parent)
    : QObject(parent), m_transport(std::move(transport)) {
    // A single-shot timer is already inactive when it fires, so sendNext() passes its own check on
    // m_retryTimer. A repeating one would block that call each time.
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &PostHogClient::sendNext);
    connect(&m_flushTimer, &QTimer::timeout, this, &PostHogClient::flush);
    m_persistTimer.setSingleShot(true);
    m_persistTimer.setInterval(0);
    connect(&m_persistTimer, &QTimer::timeout, this, &PostHogClient::startWrite);
    m_writer.setMaxThreadCount(1);
}

PostHogClient::~PostHogClient() {
    *m_alive = false;
    // A write still running must finish before the one below, or its older state could land on top
    // of the newer.
    m_writer.waitForDone();
    if (m_dirty) {
        // Whatever changed since the last write goes now, so quitting loses nothing.
        const QString path = storagePath();
        const QByteArray bytes = serializeState(snapshot());
        if (!path.isEmpty() && !writeState(path, bytes)) {
            logError(QStringLiteral("PostHog state could not be written; queued events are lost."));
        }
    }
}

void PostHogClient::setup(const PostHogConfiguration& configuration) {
    if (m_configured) {
        return;
    }
    // Set even when the key or host turns out unusable, so a second setup() cannot repair the
    // first.
    m_configured = true;
    m_configuration = configuration;
    // At least 1: with a limit of 0 sendNext() would post empty batches and the queue would never
    // shrink.
    m_batchLimit = std::max(1, configuration.maxBatchSize);
    if (!isActive()) {
        return;
    }
    m_storagePath = resolveStoragePath();
    // Loading comes before ensureAnonymousId(), which makes an id only when none was loaded; the
    // other way round, each run would first create one needlessly.
    load();
    ensureAnonymousId();
    persist();
    m_flushTimer.start(configuration.flushInterval);
    if (!m_queue.isEmpty()) {
        sendNext(); // what an earlier run left behind
    }
}

bool PostHogClient::isActive() const {
    return m_configured && !m_configuration.apiKey.isEmpty() && isAllowedHost(m_configuration.host);
}

QString PostHogClient::resolveStoragePath() const {
    QString dir = m_configuration.storageDirectory;
    if (dir.isEmpty()) {
        const auto container =
            FileManager::defaultManager().containerPath(m_configuration.appGroupIdentifier);
        // With no container the path stays empty: persist() and load() then do nothing, and the
        // client works from memory alone.
        if (!container) {
            return {};
        }
        dir = *container + QStringLiteral("/posthog");
    }
    // One file per project, so two projects never mix queues.
    const QByteArray project =
        QCryptographicHash::hash(m_configuration.apiKey.toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(16);
    return dir + QStringLiteral("/state.") + QString::fromLatin1(project) + QStringLiteral(".json");
}

void PostHogClient::load() {
    const QString path = storagePath();
    if (path.isEmpty() || !files::exists(path)) {
        return;
    }
    QJsonObject state;
    try {
        // Text that is not a JSON object gives an empty object, not an exception, so the ids and
        // queue simply come out empty.
        state = QJsonDocument::fromJson(files::readAll(path)).object();
    } catch (const std::exception&) {
        logError(QStringLiteral("PostHog state could not be read; starting afresh."));
        return;
    }
    m_anonymousId = state.value(QStringLiteral("anonymous_id")).toString();
    m_distinctId = state.value(QStringLiteral("distinct_id")).toString();
    // Keeps the rule that an identified client has a distinct id: a file with the flag set but no
    // id loads as anonymous.
    m_identified = state.value(QStringLiteral("is_identified")).toBool() && !m_distinctId.isEmpty();
    if (!m_identified) {
        m_distinctId.clear();
    }
    for (const QJsonValue& value : state.value(QStringLiteral("queue")).toArray()) {
        if (auto event = PostHogEvent::fromJson(value.toObject())) {
            m_queue.append(std::move(*event));
        }
    }
}

void PostHogClient::persist() {
    if (storagePath().isEmpty()) {
        return;
    }
    m_dirty = true;
    // With a write running, writeFinished() sees m_dirty and starts the timer itself; with the
    // timer already running, this change joins that write.
    if (!m_writing && !m_persistTimer.isActive()) {
        m_persistTimer.start();
    }
}

PostHogClient::State PostHogClient::snapshot() const {
    // The queue is shared, not copied: the next change on this thread detaches it.
    return State{m_anonymousId, m_distinctId, m_identified, m_queue};
}

void PostHogClient::startWrite() {
    if (!m_dirty || m_writing) {
        return;
    }
    const QString path = storagePath();
    // Cleared before the job starts, so a change made during the write sets it again and is not
    // taken for saved. The snapshot is also taken here, on the client's thread, and the job reads
    // no member.
    m_dirty = false;
    m_writing = true;
    m_writer.start([this, path, state = snapshot()] {
        const bool ok = writeState(path, serializeState(state));
        // Dropped by Qt when the client is gone; the destructor waits for this job first.
        QMetaObject::invokeMethod(
            this, [this, ok] { writeFinished(ok); }, Qt::QueuedConnection);
    });
}

void PostHogClient::writeFinished(bool ok) {
    m_writing = false;
    if (!ok) {
        logError(QStringLiteral("PostHog state could not be written; queued events stay in memory."));
    }
    if (m_dirty) {
        m_persistTimer.start();
    }
}

// Const, with m_anonymousId mutable, so that the getters can create the id on first use. It does
// not save the id; setup() and reset() call persist() afterwards.
void PostHogClient::ensureAnonymousId() const {
    if (m_anonymousId.isEmpty()) {
        m_anonymousId = makeUuidV7(Instant::now());
    }
}

QString PostHogClient::anonymousId() const {
    ensureAnonymousId();
    return m_anonymousId;
}

QString PostHogClient::distinctId() const {
    return m_identified ? m_distinctId : anonymousId();
}

// These properties are not part of State, so they last for this run only and must be registered
// again after a restart.
void PostHogClient::registerProperties(const QVariantMap& properties) {
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        m_superProperties.insert(it.key(), it.value());
    }
}

PostHogEvent PostHogClient::makeEvent(const QString& name, const QString& distinctId,
                                      QVariantMap properties) const {
    // Later inserts win: registered properties first, then the event's own, then the three fixed
    // keys. With "plan" registered as "free" and passed as "pro", the event carries "pro".
    QVariantMap merged = m_superProperties;
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        merged.insert(it.key(), it.value());
    }
    merged.insert(QStringLiteral("$lib"), libraryName);
    merged.insert(QStringLiteral("$lib_version"), libraryVersion);
    merged.insert(QStringLiteral("$is_identified"), m_identified);
    PostHogEvent event;
    event.event = name;
    event.distinctId = distinctId;
    event.properties = std::move(merged);
    event.timestamp = Instant::now();
    event.uuid = makeUuidV7(event.timestamp);
    return event;
}

void PostHogClient::identify(const QString& distinctId, const QVariantMap& userProperties) {
    if (!isActive() || distinctId.isEmpty()) {
        return;
    }
    if (m_identified && m_distinctId != distinctId) {
        return; // already someone else: refused until reset()
    }
    if (m_identified) {
        // The same id again sends no second $identify; new user properties still go out, as a $set
        // event.
        if (!userProperties.isEmpty()) {
            capture(QStringLiteral("$set"), {}, userProperties);
        }
        return;
    }
    const QString previous = anonymousId();
    m_distinctId = distinctId;
    // Must precede makeEvent(), which copies the flag into $is_identified. The new identity
    // reaches the disk through enqueue().
    m_identified = true;
    QVariantMap properties{{QStringLiteral("$anon_distinct_id"), previous}};
    if (!userProperties.isEmpty()) {
        properties.insert(QStringLiteral("$set"), userProperties);
    }
    enqueue(makeEvent(QStringLiteral("$identify"), distinctId, properties));
}

void PostHogClient::capture(const QString& event, const QVariantMap& properties,
                            const QVariantMap& userProperties) {
    if (!isActive() || event.isEmpty()) {
        return;
    }
    QVariantMap all = properties;
    if (!userProperties.isEmpty()) {
        all.insert(QStringLiteral("$set"), userProperties);
    }
    enqueue(makeEvent(event, distinctId(), all));
}

void PostHogClient::captureWithDistinctId(const QString& event, const QString& distinctId,
                                          const QVariantMap& properties) {
    if (!isActive() || event.isEmpty() || distinctId.isEmpty()) {
        return;
    }
    enqueue(makeEvent(event, distinctId, properties));
}

void PostHogClient::reset() {
    if (!isActive()) {
        return;
    }
    m_identified = false;
    m_distinctId.clear();
    m_anonymousId.clear();
    m_superProperties.clear();
    // The new id is made at once so that the state written next already holds it. Events still
    // queued keep the distinct id they were made with.
    ensureAnonymousId();
    persist();
}

void PostHogClient::enqueue(PostHogEvent event) {
    if (m_configuration.beforeSend) {
        // sendNext() removes sent events by uuid, so a hook that changed or cleared it could leave
        // an event queued after delivery or take others with it.
        const QString uuid = event.uuid;
        const QString name = event.event;
        event = m_configuration.beforeSend(std::move(event));
        event.uuid = uuid; // the hook rewrites properties, not identity
        event.event = name;
    }
    m_queue.append(std::move(event));
    // While a batch is in flight, the first m_batchLimit places are spared: with a limit of 100
    // and 1001 events, index 100 goes. If the queue is no longer than that limit, the last event
    // goes instead.
    while (m_queue.size() > std::max(1, m_configuration.maxQueueSize)) {
        // The oldest not already in flight goes first.
        m_queue.removeAt(m_sending ? std::min<qsizetype>(m_batchLimit, m_queue.size() - 1) : 0);
        ++m_dropped;
        logError(QStringLiteral("PostHog queue full; dropped the oldest event."));
    }
    persist();
    if (m_queue.size() >= m_configuration.flushAt) {
        sendNext();
    }
}

void PostHogClient::flush() {
    if (!isActive()) {
        return;
    }
    // sendNext() returns while a retry is waiting, so the timer is stopped first; enqueue() leaves
    // it running and therefore does not cut the wait short.
    m_retryTimer.stop();
    sendNext();
}

void PostHogClient::sendNext() {
    if (!isActive() || m_sending || m_queue.isEmpty() || m_retryTimer.isActive()) {
        return;
    }
    const qsizetype count = std::min<qsizetype>(m_batchLimit, m_queue.size());
    QJsonArray batch;
    QStringList uuids;
    // Events are copied into the batch and stay in the queue, so a write made meanwhile still
    // includes them and a crash before the answer does not lose them.
    for (qsizetype i = 0; i < count; ++i) {
        batch.append(m_queue.at(i).toJson());
        uuids.append(m_queue.at(i).uuid);
    }
    const QJsonObject body{{QStringLiteral("api_key"), m_configuration.apiKey},
                           {QStringLiteral("batch"), batch},
                           {QStringLiteral("sent_at"), Instant::now().iso8601()}};
    HttpRequest request(QByteArrayLiteral("POST"), endpoint(m_configuration.host, QStringLiteral("/batch/")));
    request.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    request.setHeader(QByteArrayLiteral("User-Agent"),
                      (libraryName + QLatin1Char('/') + libraryVersion).toUtf8());
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.timeout = m_configuration.requestTimeout;
    m_sending = true;

    std::shared_ptr<HttpTransport> transport = m_transport;
    if (!transport) {
        // The default transport is not owned here, so the deleter does nothing.
        transport = std::shared_ptr<HttpTransport>(&defaultHttpTransport(), [](HttpTransport*) {});
    }
    std::weak_ptr<bool> alive = m_alive;
    spawnDetached(
        QStringLiteral("PostHog batch"), [this, alive, transport, request, uuids]() -> QCoro::Task<void> {
            std::optional<int> status;
            try {
                const HttpResponse response = co_await transport->send(request);
                status = response.statusCode;
            } catch (const std::exception&) {
                status.reset(); // no answer: offline, timed out, refused
            }
            // m_alive dies with the client, so an expired pointer means that this is gone; no
            // member may be touched before this check.
            if (alive.expired()) {
                co_return;
            }
            m_sending = false;
            const bool delivered = status && *status >= 200 && *status < 300;
            // Three outcomes: 200 is delivered, 503 or no answer is tried again, and 400 is
            // neither, so its events are dropped.
            const bool retry = !status || *status == 408 || *status == 429 || *status >= 500;
            // The batch was too large: the limit is halved for the rest of the run, 100, 50, 25,
            // 12, 6, 3, 1, and the head of the queue goes out again at once. A 413 for a single
            // event falls through and drops it.
            if (status && *status == 413 && m_batchLimit > 1) {
                m_batchLimit = std::max(1, m_batchLimit / 2);
                Q_EMIT batchFinished(false);
                sendNext();
                co_return;
            }
            if (!delivered && retry) {
                // The batch stays at the head of the queue and goes out again when this timer
                // fires, or sooner if flush() is called.
                m_retryTimer.start(m_configuration.retryDelay);
                Q_EMIT batchFinished(false);
                co_return;
            }
            if (!delivered) {
                m_dropped += static_cast<int>(uuids.size());
                logError(QStringLiteral("PostHog refused a batch (status %1); its events were dropped.")
                             .arg(*status));
            }
            const QSet<QString> sent(uuids.begin(), uuids.end());
            // Matched by uuid and not by position, because enqueue() may have added or dropped
            // events during the wait. Delivered and refused batches both leave here.
            m_queue.removeIf([&](const PostHogEvent& e) { return sent.contains(e.uuid); });
            persist();
            Q_EMIT batchFinished(delivered);
            // Keeps going until the queue is empty, even below flushAt: at a limit of 100, 250
            // events go as 100, 100 and 50.
            if (!m_queue.isEmpty()) {
                sendNext();
            }
        });
}

} // namespace vesk
