#include "platform/sentry/SentryHub.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/http/HttpTransport.h"
#include "platform/sentry/AppHangWatchdog.h"
#include "platform/sentry/SentryDsn.h"
#include "platform/sentry/SentryEnvelopeTransport.h"
#include "platform/sentry/StackTrace.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QMetaObject>
#include <QPointer>
#include <QSysInfo>
#include <QThread>
#include <QUuid>

#include <unistd.h>

#include <deque>
#include <mutex>

namespace vesk {

namespace {

const Instant processStart = Instant::now();

QJsonObject toJson(const QVariantMap& map) {
    return QJsonObject::fromVariantMap(map);
}

QJsonObject userJson(const SentryUser& user) {
    QJsonObject json{{QStringLiteral("id"), user.userId}};
    if (user.email) {
        json.insert(QStringLiteral("email"), *user.email);
    }
    if (user.name) {
        json.insert(QStringLiteral("username"), *user.name);
        json.insert(QStringLiteral("name"), *user.name);
    }
    return json;
}

QJsonObject breadcrumbJson(const SentryBreadcrumb& crumb) {
    QJsonObject json{{QStringLiteral("timestamp"), crumb.timestamp.secondsSince1970()},
                     {QStringLiteral("category"), crumb.category},
                     {QStringLiteral("message"), crumb.message},
                     {QStringLiteral("level"), rawValue(crumb.level)}};
    if (crumb.data) {
        json.insert(QStringLiteral("data"), toJson(*crumb.data));
    }
    if (!crumb.type.isEmpty()) {
        json.insert(QStringLiteral("type"), crumb.type);
    }
    return json;
}

bool isMainThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// The capturing thread, as the service's thread interface has it.
QJsonObject currentThreadJson(const QList<StackFrame>& frames) {
    return QJsonObject{
        {QStringLiteral("values"),
         QJsonArray{QJsonObject{{QStringLiteral("id"), static_cast<qint64>(::gettid())},
                                {QStringLiteral("current"), true},
                                {QStringLiteral("crashed"), false},
                                {QStringLiteral("main"), isMainThread()},
                                {QStringLiteral("stacktrace"), StackTraces::toJson(frames)}}}}};
}

} // namespace

SentryAttachedError describeForReport(const std::exception& error) {
    SentryAttachedError attached;
    if (const auto* e = dynamic_cast<const Error*>(&error)) {
        attached.typeName = e->typeName();
        attached.description = e->description();
        attached.localizedDescription = e->localizedDescription();
        attached.domain = e->domain();
        attached.code = e->code();
        attached.isCancellation = dynamic_cast<const CancellationError*>(e) != nullptr;
        if (const auto* url = dynamic_cast<const UrlError*>(e)) {
            attached.urlErrorCode = url->urlCode();
        }
    } else {
        attached.typeName = QStringLiteral("std::exception");
        attached.description = QString::fromUtf8(error.what());
        attached.localizedDescription = attached.description;
        attached.domain = attached.typeName;
    }
    return attached;
}

struct SentryHub::State {
    mutable std::mutex mutex;
    SentryScope scope;
    std::deque<SentryBreadcrumb> breadcrumbs;
    SentryOptions options;
    bool started = false;
    bool hangTrackingPaused = false;
    std::optional<SentryDsn> dsn;
    // The configured in-app modules and the program's own.
    QStringList inAppPrefixes;
    std::shared_ptr<HttpTransport> transport;
    // Main thread only.
    QPointer<SentryEnvelopeTransport> envelopes;
    std::unique_ptr<AppHangWatchdog> watchdog;
    // The process-wide failed-request observer this hub installed (it holds `this`).
    quint64 failureObserverToken = 0;
    // Set (main thread) when the hub is destroyed; a send still holding the state drops out.
    bool gone = false;
};

SentryHub::SentryHub(std::shared_ptr<HttpTransport> transport) : m_state(std::make_shared<State>()) {
    m_state->transport = std::move(transport);
}

SentryHub::~SentryHub() {
    m_state->gone = true;
    removeHttpFailureObserver(m_state->failureObserverToken);
    m_state->watchdog.reset();
    delete m_state->envelopes.data();
}

SentryHub& SentryHub::instance() {
    static SentryHub* hub = new SentryHub(); // lives for the process
    return *hub;
}

void SentryHub::start(const SentryOptions& options) {
    {
        const std::lock_guard lock(m_state->mutex);
        if (m_state->started) {
            return;
        }
        m_state->started = true;
        m_state->options = options;
        m_state->dsn = SentryDsn::parse(options.dsn);
        m_state->inAppPrefixes = options.inAppIncludes;
        m_state->inAppPrefixes.append(StackTraces::executableModule());
    }
    if (options.appHangTimeout.count() > 0 && QCoreApplication::instance() && m_state->dsn) {
        auto report = [this](const AppHang& hang) {
            SentryEvent event;
            event.payload.insert(QStringLiteral("level"), QStringLiteral("error"));
            QJsonObject exception{
                {QStringLiteral("type"), QStringLiteral("App Hanging Fully Blocked")},
                {QStringLiteral("value"), QStringLiteral("App hanging for at least %1 ms.")
                                              .arg(static_cast<qint64>(hang.duration.count()))},
                {QStringLiteral("mechanism"), QJsonObject{{QStringLiteral("type"), QStringLiteral("AppHang")},
                                                          {QStringLiteral("handled"), true}}},
            };
            if (hang.mainThreadStack) {
                // Named here, on the main thread once it runs again: the sample itself holds
                // addresses only.
                QStringList inApp;
                {
                    const std::lock_guard lock(m_state->mutex);
                    inApp = m_state->inAppPrefixes;
                }
                exception.insert(QStringLiteral("stacktrace"),
                                 StackTraces::toJson(StackTraces::symbolize(*hang.mainThreadStack, inApp)));
            }
            event.payload.insert(QStringLiteral("exception"),
                                 QJsonObject{{QStringLiteral("values"), QJsonArray{exception}}});
            captureEvent(std::move(event));
        };
        auto watchdog = std::make_unique<AppHangWatchdog>(options.appHangTimeout, std::move(report),
                                                          options.onAppHangDetected);
        const std::lock_guard lock(m_state->mutex);
        watchdog->setPaused(m_state->hangTrackingPaused);
        m_state->watchdog = std::move(watchdog);
    }
    if (!options.failedRequestTargets.isEmpty() && m_state->dsn) {
        const QStringList targets = options.failedRequestTargets;
        m_state->failureObserverToken = setHttpFailureObserver([this, targets](const HttpFailure& failure) {
            if (failure.statusCode < 500 || failure.statusCode > 599) {
                return;
            }
            const QString host = failure.host.toLower();
            const bool targeted = std::any_of(targets.begin(), targets.end(), [&](const QString& t) {
                const QString target = t.toLower();
                return host == target ||
                       host.endsWith(target.startsWith(QLatin1Char('.')) ? target
                                                                         : QLatin1Char('.') + target);
            });
            if (!targeted) {
                return;
            }
            // Only the host goes out: path, query, headers and bodies stay here.
            const QString url = QStringLiteral("https://") + host + QLatin1Char('/');
            const QString message =
                QStringLiteral("HTTP Client Error with status code: %1").arg(failure.statusCode);
            SentryEvent event;
            event.payload.insert(QStringLiteral("level"), QStringLiteral("error"));
            event.payload.insert(
                QStringLiteral("message"),
                QJsonObject{{QStringLiteral("formatted"), message}, {QStringLiteral("message"), message}});
            const QJsonObject exception{
                {QStringLiteral("type"), QStringLiteral("HTTPClientError")},
                {QStringLiteral("value"), message},
                {QStringLiteral("mechanism"),
                 QJsonObject{{QStringLiteral("type"), QStringLiteral("HTTPClientError")},
                             {QStringLiteral("handled"), false}}},
            };
            event.payload.insert(QStringLiteral("exception"),
                                 QJsonObject{{QStringLiteral("values"), QJsonArray{exception}}});
            event.payload.insert(
                QStringLiteral("request"),
                QJsonObject{{QStringLiteral("url"), url},
                            {QStringLiteral("method"), QString::fromLatin1(failure.method)}});
            event.payload.insert(QStringLiteral("tags"), QJsonObject{{QStringLiteral("url"), url},
                                                                     {QStringLiteral("status_code"),
                                                                      QString::number(failure.statusCode)}});
            captureEvent(std::move(event));
        });
    }
}

bool SentryHub::isStarted() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->started;
}

void SentryHub::addBreadcrumb(const SentryBreadcrumb& breadcrumb) {
    const std::lock_guard lock(m_state->mutex);
    m_state->breadcrumbs.push_back(breadcrumb);
    while (static_cast<int>(m_state->breadcrumbs.size()) > maxBreadcrumbs) {
        m_state->breadcrumbs.pop_front();
    }
}

void SentryHub::configureScope(const SentryScopeBlock& block) {
    if (!block) {
        return;
    }
    const std::lock_guard lock(m_state->mutex);
    block(m_state->scope);
}

void SentryHub::setUser(const std::optional<SentryUser>& user) {
    const std::lock_guard lock(m_state->mutex);
    m_state->scope.setUser(user);
}

void SentryHub::pauseAppHangTracking() {
    const std::lock_guard lock(m_state->mutex);
    m_state->hangTrackingPaused = true;
    if (m_state->watchdog) {
        m_state->watchdog->setPaused(true);
    }
}

void SentryHub::resumeAppHangTracking() {
    const std::lock_guard lock(m_state->mutex);
    m_state->hangTrackingPaused = false;
    if (m_state->watchdog) {
        m_state->watchdog->setPaused(false);
    }
}

bool SentryHub::isAppHangTrackingPaused() const {
    const std::lock_guard lock(m_state->mutex);
    return m_state->hangTrackingPaused;
}

std::optional<QJsonObject> SentryHub::callingThread() const {
    QStringList inApp;
    {
        const std::lock_guard lock(m_state->mutex);
        if (!m_state->options.attachStacktrace || !m_state->started || !m_state->dsn) {
            return std::nullopt;
        }
        inApp = m_state->inAppPrefixes;
    }
    return currentThreadJson(StackTraces::symbolize(StackTraces::captureCurrentThread(), inApp));
}

SentryEvent SentryHub::buildMessageEvent(const QString& message, const SentryScopeBlock& scope) const {
    SentryEvent event;
    if (auto thread = callingThread()) {
        event.payload.insert(QStringLiteral("threads"), *thread);
    }
    event.payload.insert(QStringLiteral("level"), QStringLiteral("info"));
    event.payload.insert(QStringLiteral("message"), QJsonObject{{QStringLiteral("formatted"), message},
                                                                {QStringLiteral("message"), message}});
    return finishEvent(std::move(event), scope);
}

SentryEvent SentryHub::buildErrorEvent(const std::exception& error, const SentryScopeBlock& scope) const {
    SentryEvent event;
    // A C++ exception carries no stack of its own: this is where it was reported.
    if (auto thread = callingThread()) {
        event.payload.insert(QStringLiteral("threads"), *thread);
    }
    event.error = describeForReport(error);
    event.payload.insert(QStringLiteral("level"), QStringLiteral("error"));
    const QJsonObject exception{
        {QStringLiteral("type"), event.error->typeName},
        {QStringLiteral("value"), event.error->description},
        {QStringLiteral("mechanism"),
         QJsonObject{{QStringLiteral("type"), QStringLiteral("generic")}, {QStringLiteral("handled"), true}}},
    };
    event.payload.insert(QStringLiteral("exception"),
                         QJsonObject{{QStringLiteral("values"), QJsonArray{exception}}});
    return finishEvent(std::move(event), scope);
}

SentryEvent SentryHub::finishEvent(SentryEvent event, const SentryScopeBlock& block) const {
    SentryScope scope;
    QJsonArray crumbs;
    SentryOptions options;
    {
        const std::lock_guard lock(m_state->mutex);
        scope = m_state->scope;
        for (const SentryBreadcrumb& crumb : m_state->breadcrumbs) {
            crumbs.append(breadcrumbJson(crumb));
        }
        options = m_state->options;
    }
    if (block) {
        block(scope);
    }
    QJsonObject& p = event.payload;
    p.insert(QStringLiteral("event_id"), QUuid::createUuid().toString(QUuid::Id128));
    p.insert(QStringLiteral("timestamp"), Instant::now().secondsSince1970());
    p.insert(QStringLiteral("platform"), QStringLiteral("native"));
    if (scope.level()) {
        p.insert(QStringLiteral("level"), rawValue(*scope.level()));
    }
    QJsonObject tags = p.value(QStringLiteral("tags")).toObject();
    for (auto it = scope.tags().cbegin(); it != scope.tags().cend(); ++it) {
        tags.insert(it.key(), it.value());
    }
    if (!tags.isEmpty()) {
        p.insert(QStringLiteral("tags"), tags);
    }
    QJsonObject contexts{
        {QStringLiteral("app"), QJsonObject{{QStringLiteral("app_start_time"), processStart.iso8601()}}},
        {QStringLiteral("os"), QJsonObject{{QStringLiteral("name"), QSysInfo::productType()},
                                           {QStringLiteral("version"), QSysInfo::productVersion()},
                                           {QStringLiteral("kernel_version"), QSysInfo::kernelVersion()}}},
    };
    for (auto it = scope.contexts().cbegin(); it != scope.contexts().cend(); ++it) {
        contexts.insert(it.key(), toJson(it.value()));
    }
    p.insert(QStringLiteral("contexts"), contexts);
    if (!scope.extras().isEmpty()) {
        p.insert(QStringLiteral("extra"), toJson(scope.extras()));
    }
    if (!scope.fingerprint().isEmpty()) {
        p.insert(QStringLiteral("fingerprint"), QJsonArray::fromStringList(scope.fingerprint()));
    }
    if (scope.user()) {
        p.insert(QStringLiteral("user"), userJson(*scope.user()));
    }
    if (!crumbs.isEmpty()) {
        p.insert(QStringLiteral("breadcrumbs"), QJsonObject{{QStringLiteral("values"), crumbs}});
    }
    if (options.releaseName) {
        p.insert(QStringLiteral("release"), *options.releaseName);
    }
    if (options.dist) {
        p.insert(QStringLiteral("dist"), *options.dist);
    }
    p.insert(QStringLiteral("environment"), options.environment);
    p.insert(QStringLiteral("sdk"), QJsonObject{{QStringLiteral("name"), QStringLiteral("vesk.native")},
                                                {QStringLiteral("version"), QStringLiteral("1.0.0")}});
    return event;
}

void SentryHub::captureMessage(const QString& message, const SentryScopeBlock& scope) {
    dispatch(buildMessageEvent(message, scope));
}

void SentryHub::captureError(const std::exception& error, const SentryScopeBlock& scope) {
    dispatch(buildErrorEvent(error, scope));
}

void SentryHub::captureEvent(SentryEvent event) {
    dispatch(finishEvent(std::move(event), {}));
}

void SentryHub::dispatch(SentryEvent event) {
    SentryBeforeSend beforeSend;
    {
        const std::lock_guard lock(m_state->mutex);
        if (!m_state->started || !m_state->dsn) {
            return; // not started, or switched off by an empty DSN
        }
        beforeSend = m_state->options.beforeSend;
    }
    if (beforeSend) {
        std::optional<SentryEvent> kept = beforeSend(std::move(event));
        if (!kept) {
            return;
        }
        event = std::move(*kept);
    }
    QByteArray envelope = SentryEnvelopeTransport::makeEnvelope(event.payload, QStringLiteral("vesk.native"),
                                                                QStringLiteral("1.0.0"));
    // Runs on the main thread, maybe after the hub went (a capture from another thread is
    // posted): it holds the state weakly, never the hub.
    auto send = [weakState = std::weak_ptr<State>(m_state), envelope = std::move(envelope)]() mutable {
        const std::shared_ptr<State> state = weakState.lock();
        if (!state || state->gone) {
            return;
        }
        if (!state->envelopes) {
            std::shared_ptr<HttpTransport> transport;
            SentryDsn dsn;
            {
                const std::lock_guard lock(state->mutex);
                transport = state->transport;
                dsn = *state->dsn;
            }
            if (!transport) {
                // The process-wide transport lives as long as the process.
                transport = std::shared_ptr<HttpTransport>(&defaultHttpTransport(), [](HttpTransport*) {});
            }
            state->envelopes = new SentryEnvelopeTransport(dsn, transport);
        }
        state->envelopes->enqueue(std::move(envelope));
    };
    if (isMainThread()) {
        send();
    } else if (auto* app = QCoreApplication::instance()) {
        QMetaObject::invokeMethod(app, std::move(send), Qt::QueuedConnection);
    }
}

bool SentryHub::hasPendingSends() const {
    return m_state->envelopes && !m_state->envelopes->isIdle();
}

} // namespace vesk
