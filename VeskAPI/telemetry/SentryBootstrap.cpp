/*
 * Starts the Sentry client once and keeps its user, tags, context and breadcrumbs in step with the
 * environment, session, screen and tab. The session functions and the identity sync report start
 * the client themselves. The tag, breadcrumb, capture and hang functions write to the shared
 * client without starting it, so startIfNeeded belongs before them. Last sent values and the
 * screen stack live in the current SentryBootstrapState, each group behind its own mutex, and let
 * unchanged values be skipped. Locks on those values are released before the client is called.
 */
#include "VeskAPI/telemetry/SentryBootstrap.h"

#include "VeskAPI/telemetry/SentryEventFilter.h"
#include "VeskAPI/telemetry/TelemetrySettings.h"
#include "VeskAPI/telemetry/VeskSentryIssueKind.h"
#include "VeskConstants/ConvexEnvironment.h"
#include "platform/foundation/BundleInfo.h"
#include "platform/foundation/InstalledObjects.h"
#include "platform/sentry/SentryClient.h"

#include <mutex>

namespace vesk {

// The mutable state behind the functions below. The mutexes are not recursive, so a function
// holding one must not call another that takes the same one.
struct SentryBootstrapState::Values {
    // Held for the whole start, so a second caller waits until the client is running instead of
    // going on early.
    std::mutex startMutex;
    bool started = false;
    // Guards both activeScreenStack and lastContextTagValues.
    std::mutex contextLock;
    SentryActiveScreenStack activeScreenStack;
    // Last value per tag key, after normalizing. setContextTag compares against it to skip
    // repeats.
    QMap<QString, QString> lastContextTagValues;
    std::mutex hangContextLock;
    // Last raw value per key given to markHangContext, kept apart from the normalized tag values
    // above.
    QMap<QString, QString> lastHangContextValues;
    std::mutex activityLock;
    // Read only during the start, so a probe installed after the first start has no effect on it.
    std::function<bool()> isActive;
};

namespace {

// Allocated and not deleted, so it stays usable while other static objects are destroyed at exit.
InstalledObjects<SentryBootstrapState>& installedStates() {
    static auto* const instance = new InstalledObjects<SentryBootstrapState>; // lives for the process
    return *instance;
}

} // namespace

SentryBootstrapState::SentryBootstrapState() : m_values(std::make_unique<Values>()) {}

SentryBootstrapState::~SentryBootstrapState() = default;

SentryBootstrapState& SentryBootstrapState::shared() {
    static auto* const instance = new SentryBootstrapState(); // lives for the process
    return *instance;
}

// The newest installed state wins over the shared one. It brings its own started flag and last
// values, but the Sentry client stays the shared one.
SentryBootstrapState& SentryBootstrapState::current() {
    if (SentryBootstrapState* installed = installedStates().newest()) {
        return *installed;
    }
    return shared();
}

// Installs the state for the lifetime of this object. Only a pointer is kept, so the state must
// outlive the installation.
SentryBootstrapState::Installation::Installation(SentryBootstrapState& state) : m_state(&state) {
    installedStates().install(*m_state);
}

SentryBootstrapState::Installation::~Installation() {
    installedStates().uninstall(*m_state);
}

} // namespace vesk

namespace vesk::SentryBootstrap {

namespace {

using State = SentryBootstrapState::Values;

// Looked up afresh on each call, so an installation takes effect at once. Hold the returned
// reference only while that state is known to live.
State& state() {
    return SentryBootstrapState::current().values();
}

QString environmentId() {
    return VeskConstants::currentEnvironment().id;
}

// Missing, empty and whitespace-only text all become an empty optional, so blank names and emails
// are not sent.
std::optional<QString> nonBlankTrimmed(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    const QString t = text->trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

// Run after each start request, not just the first, so the environment tag follows a changed
// environment.
void applyBaseScope() {
    const QString env = environmentId();
    SentryClient::shared().configureScope([&](SentryScope& scope) {
        scope.setTag(QStringLiteral("convex_environment"), env);
        scope.setTag(QStringLiteral("build_configuration"), QStringLiteral("release"));
    });
}

// Later calls return at the flag without touching the client. Lock order is startMutex, then
// activityLock.
void startOnce() {
    State& s = state();
    const std::lock_guard lock(s.startMutex);
    if (s.started) {
        return;
    }
    s.started = true;
    SentryClient& client = SentryClient::shared();
    client.start(makeOptions());
    std::function<bool()> probe;
    {
        const std::lock_guard activity(s.activityLock);
        // Copied out so that the probe runs without activityLock. It still runs under startMutex,
        // so a probe must not call anything that starts the client.
        probe = s.isActive;
    }
    // When started while the application is inactive, hang tracking is paused until
    // applicationDidBecomeActive or setAppHangTrackingActive(true) resumes it. Without a probe it
    // stays on.
    if (probe && !probe()) {
        client.pauseAppHangTracking();
    }
}

void startAndApplyBase() {
    startOnce();
    applyBaseScope();
}

void applySignedInScope(bool isAdmin, const std::optional<QString>& email,
                        const std::optional<QString>& name) {
    const QVariantMap context = sessionContext(email, name, isAdmin);
    SentryClient::shared().configureScope([&](SentryScope& scope) {
        scope.setTag(QStringLiteral("is_admin"), isAdmin ? QStringLiteral("true") : QStringLiteral("false"));
        scope.setContext(QStringLiteral("vesk"), context);
    });
}

// Writes the same "vesk" context key as applySignedInScope, but without email and name, so the
// previous user's details are replaced.
void applySignedOutScope() {
    const QVariantMap context{{QStringLiteral("convex_environment"), environmentId()},
                              {QStringLiteral("is_admin"), false}};
    SentryClient::shared().configureScope([&](SentryScope& scope) {
        scope.setTag(QStringLiteral("is_admin"), QStringLiteral("false"));
        scope.setContext(QStringLiteral("vesk"), context);
    });
}

// Sends a tag and a matching breadcrumb only when the normalized value differs from the last one
// for this key. "Home Screen" followed by "home-screen" sends once, since both become
// "home_screen".
void setContextTag(const QString& key, const QString& category, const QString& raw) {
    const QString value = normalizedContextValue(raw);
    // Stays empty for a key not seen before, which differs from any value, so the first value goes
    // out.
    std::optional<QString> previous;
    {
        State& s = state();
        const std::lock_guard lock(s.contextLock);
        if (s.lastContextTagValues.contains(key)) {
            previous = s.lastContextTagValues.value(key);
        }
        // Stored in the same locked step as the comparison value is read, so two threads setting
        // the same new value do not both see it as new.
        s.lastContextTagValues.insert(key, value);
    }
    if (previous == value) {
        return;
    }
    SentryClient& client = SentryClient::shared();
    client.configureScope([&](SentryScope& scope) { scope.setTag(key, value); });
    client.addBreadcrumb(category, value, SentryLevel::info, {{key, value}});
}

} // namespace

bool isErrorLike(DiagnosticsLevel level) {
    return level == DiagnosticsLevel::error || level == DiagnosticsLevel::fatal;
}

// Casts by number, so both enums must keep matching values. Reordering or inserting a level in one
// of them alone would shift the severity of reports.
SentryLevel sentryLevel(DiagnosticsLevel level) {
    return static_cast<SentryLevel>(static_cast<int>(level));
}

std::optional<QString> makeReleaseName() {
    const BundleInfo main = BundleInfo::main();
    const QString bundleId = main.string(QStringLiteral("CFBundleIdentifier"))
                                 .value_or(TelemetrySettings::defaultBundleIdentifier());
    const auto shortVersion = main.string(QStringLiteral("CFBundleShortVersionString"));
    if (!shortVersion) {
        return std::nullopt;
    }
    QString name = bundleId + QLatin1Char('@') + *shortVersion;
    if (const auto build = main.string(QStringLiteral("CFBundleVersion"))) {
        name += QLatin1Char('+') + *build;
    }
    return name;
}

SentryOptions makeOptions() {
    SentryOptions options;
    options.dsn = TelemetrySettings::sentryDsn();
    options.releaseName = makeReleaseName();
    options.dist = BundleInfo::main().string(QStringLiteral("CFBundleVersion"));
    options.debug = false;
    options.attachStacktrace = true;
    options.sendDefaultPii = true;
    options.environment = QStringLiteral("production");
    // One in ten transactions is sampled for tracing.
    options.tracesSampleRate = 0.1;
    options.failedRequestTargets = SentryEventFilter::failedRequestCaptureTargets();
    // The main thread must be stuck for two seconds before it counts as a hang.
    options.appHangTimeout = std::chrono::milliseconds(2000);
    options.enableMetricKit = true;
    options.inAppIncludes = {QStringLiteral("VeskAPI"), QStringLiteral("VeskUI"),
                             QStringLiteral("VeskConstants"), QStringLiteral("VeskShareUI")};
    // In Sentry, a hook of this kind that returns nothing discards the event, so filterEvent
    // decides what leaves the process.
    options.beforeSend = &SentryBootstrap::filterEvent;
    return options;
}

std::optional<SentryEvent> filterEvent(SentryEvent event) {
    return SentryEventFilter::filterEvent(std::move(event));
}

// Makes a short tag value: " Home Screen-2! " becomes "home_screen_2". Running it on its own
// result changes nothing, which lets markActiveScreen pass on an already normalized name.
QString normalizedContextValue(const QString& raw) {
    QString text = raw.trimmed().toLower();
    text.replace(QLatin1Char(' '), QLatin1Char('_'));
    text.replace(QLatin1Char('-'), QLatin1Char('_'));
    QString kept;
    // Spaces and hyphens are underscores by now, so they survive this filter, while other
    // punctuation is dropped.
    for (const QChar c : text) {
        if (c.isLetterOrNumber() || c == QLatin1Char('_')) {
            kept.append(c);
        }
    }
    // Cut after filtering, so dropped characters do not use up the 64. Text with nothing left,
    // such as "!!", becomes "unknown".
    kept = kept.left(64);
    return kept.isEmpty() ? QStringLiteral("unknown") : kept;
}

SentryUser makeUser(const QString& userId, const std::optional<QString>& email,
                    const std::optional<QString>& name) {
    return SentryUser{userId, nonBlankTrimmed(email), nonBlankTrimmed(name)};
}

// Email and name are added only when not blank, so their keys are absent rather than empty.
QVariantMap sessionContext(const std::optional<QString>& email, const std::optional<QString>& name,
                           bool isAdmin) {
    QVariantMap context{{QStringLiteral("convex_environment"), environmentId()},
                        {QStringLiteral("is_admin"), isAdmin}};
    if (const auto e = nonBlankTrimmed(email)) {
        context.insert(QStringLiteral("user_email"), *e);
    }
    if (const auto n = nonBlankTrimmed(name)) {
        context.insert(QStringLiteral("user_name"), *n);
    }
    return context;
}

void startIfNeeded() {
    startAndApplyBase();
}

void setScopeTags(const QMap<QString, QString>& tags) {
    SentryClient::shared().configureScope([&](SentryScope& scope) {
        for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
            scope.setTag(it.key(), it.value());
        }
    });
}

void capture(const std::exception& error) {
    SentryClient::shared().captureError(error);
}

// Level, tags and extras are set in the callback of this one capture, not through configureScope
// as setScopeTags does for lasting tags.
void capture(const std::exception& error, DiagnosticsLevel level, const QMap<QString, QString>& tags,
             const QVariantMap& extras) {
    SentryClient::shared().captureError(error, [&](SentryScope& scope) {
        scope.setLevel(sentryLevel(level));
        for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
            scope.setTag(it.key(), it.value());
        }
        for (auto it = extras.cbegin(); it != extras.cend(); ++it) {
            scope.setExtra(it.key(), it.value());
        }
    });
}

void addBreadcrumb(const QString& category, const QString& message, DiagnosticsLevel level,
                   const QVariantMap& data) {
    SentryClient::shared().addBreadcrumb(category, message, sentryLevel(level), data);
}

// The start comes first so that the client is running when the user and the session tags are set.
void applyUserContext(const QString& userId, const std::optional<QString>& email,
                      const std::optional<QString>& name, bool isAdmin) {
    startAndApplyBase();
    SentryClient::shared().setUser(makeUser(userId, email, name));
    applySignedInScope(isAdmin, email, name);
}

void clearSessionContext() {
    startAndApplyBase();
    SentryClient::shared().setUser(std::nullopt);
    applySignedOutScope();
}

// Leaves the scope signed in or signed out to match the loaded session. An empty loader, an empty
// result and a loader that throws all end as signed out.
QCoro::Task<void> restoreSessionContext(TelemetrySessionLoader loadSession) {
    startAndApplyBase();
    std::optional<TelemetrySession> session;
    if (loadSession) {
        try {
            session = co_await loadSession();
        } catch (...) {
            session.reset(); // no session readable: signed out
        }
    }
    // Applied again because the wait may have been long: the environment is read anew before the
    // session tags are written.
    applyBaseScope();
    if (!session) {
        SentryClient::shared().setUser(std::nullopt);
        applySignedOutScope();
        co_return;
    }
    SentryClient::shared().setUser(makeUser(session->userId, session->userEmail, session->userName));
    applySignedInScope(session->isAdmin, session->userEmail, session->userName);
}

// The token identifies a screen, and the name is just its label, so two screens with the same name
// can be open together.
void markActiveScreen(const QString& name, const QUuid& token) {
    const QString normalized = normalizedContextValue(name);
    {
        State& s = state();
        const std::lock_guard lock(s.contextLock);
        // Removing the old entry first keeps one entry per token. Marking a known screen again
        // moves it to the top under its new name.
        s.activeScreenStack.entries.removeIf(
            [&](const SentryActiveScreenStack::Entry& e) { return e.token == token; });
        s.activeScreenStack.entries.append({token, normalized});
    }
    // Called after the block above has released contextLock, because setContextTag takes that same
    // mutex and would otherwise deadlock.
    setContextTag(QStringLiteral("active_screen"), QStringLiteral("ui.screen"), normalized);
}

// Falls back to the screen marked before. With A then B marked, clearing B reports A, clearing A
// instead leaves B reported, and clearing both gives "none". An unknown token changes nothing.
void clearActiveScreen(const QUuid& token) {
    QString top;
    {
        State& s = state();
        const std::lock_guard lock(s.contextLock);
        s.activeScreenStack.entries.removeIf(
            [&](const SentryActiveScreenStack::Entry& e) { return e.token == token; });
        top = s.activeScreenStack.entries.isEmpty() ? QStringLiteral("none")
                                                    : s.activeScreenStack.entries.last().name;
    }
    setContextTag(QStringLiteral("active_screen"), QStringLiteral("ui.screen"), top);
}

void markActiveTab(const QString& name) {
    setContextTag(QStringLiteral("active_tab"), QStringLiteral("ui.tab"), name);
}

// Sends only the entries that differ from their last value. After a=1, b=2, a call with a=1, b=3
// sets just the tag b and writes the breadcrumb "b=3". Keys missing from the call keep their
// earlier tags, and values are not normalized.
void markHangContext(const QMap<QString, QString>& context,
                     const std::optional<QString>& breadcrumbCategory) {
    QMap<QString, QString> changed;
    {
        State& s = state();
        const std::lock_guard lock(s.hangContextLock);
        for (auto it = context.cbegin(); it != context.cend(); ++it) {
            const auto last = s.lastHangContextValues.constFind(it.key());
            if (last != s.lastHangContextValues.cend() && *last == it.value()) {
                continue;
            }
            s.lastHangContextValues.insert(it.key(), it.value());
            changed.insert(it.key(), it.value());
        }
    }
    // Nothing new means neither a tag update nor a breadcrumb, so frequent calls with the same
    // context do not fill the breadcrumb trail.
    if (changed.isEmpty()) {
        return;
    }
    SentryClient& client = SentryClient::shared();
    client.configureScope([&](SentryScope& scope) {
        for (auto it = changed.cbegin(); it != changed.cend(); ++it) {
            scope.setTag(it.key(), it.value());
        }
    });
    if (breadcrumbCategory) {
        QStringList parts;
        QVariantMap data;
        for (auto it = changed.cbegin(); it != changed.cend(); ++it) { // QMap: ascending keys
            parts.append(it.key() + QLatin1Char('=') + it.value());
            data.insert(it.key(), it.value());
        }
        client.addBreadcrumb(*breadcrumbCategory, parts.join(QLatin1Char(' ')), SentryLevel::info, data);
    }
}

// Has no check for repeats: marking the same phase twice leaves two breadcrumbs.
void markStartupPhase(const QString& phase, const QVariantMap& data) {
    SentryClient& client = SentryClient::shared();
    client.configureScope([&](SentryScope& scope) { scope.setTag(QStringLiteral("startup_phase"), phase); });
    QVariantMap crumb = data;
    // Inserted into a copy after the caller's data, so these two keys replace any of the same name
    // passed in.
    crumb.insert(QStringLiteral("phase"), phase);
    crumb.insert(QStringLiteral("convex_environment"), environmentId());
    client.addBreadcrumb(QStringLiteral("startup"), phase, SentryLevel::info, crumb);
}

// Sends an error-level message with a fixed text and fingerprint, so these failures group into one
// issue. The varying reason and detail travel as a tag and a context instead.
void reportAppsFlyerIdentitySyncFailure(const QString& userId, const QString& reason,
                                        const std::optional<QString>& detail) {
    startAndApplyBase();
    const QString env = environmentId();
    SentryClient::shared().captureMessage(
        VeskSentryIssueKind::appsFlyerIdentitySyncFailedMessage, [&](SentryScope& scope) {
            // Set in the callback for this message, with the id alone: email and name are left
            // out.
            scope.setUser(SentryUser{userId, std::nullopt, std::nullopt});
            scope.setLevel(SentryLevel::error);
            scope.setFingerprint(
                VeskSentryIssueKind::fingerprint(VeskSentryIssueKind::appsFlyerIdentitySyncFailed));
            scope.setTag(QStringLiteral("issue_kind"), VeskSentryIssueKind::appsFlyerIdentitySyncFailed);
            scope.setTag(QStringLiteral("area"), QStringLiteral("attribution"));
            scope.setTag(QStringLiteral("reason"), reason);
            scope.setTag(QStringLiteral("convex_environment"), env);
            if (detail) {
                scope.setContext(QStringLiteral("appsflyer_identity_sync"),
                                 {{QStringLiteral("detail"), *detail}});
            }
        });
}

void setAppHangTrackingActive(bool active) {
    if (active) {
        SentryClient::shared().resumeAppHangTracking();
    } else {
        SentryClient::shared().pauseAppHangTracking();
    }
}

// Install it before the first start, the one moment it is consulted. Later changes of activity
// arrive through the two application functions below.
void setApplicationActiveProbe(std::function<bool()> isActive) {
    State& s = state();
    const std::lock_guard lock(s.activityLock);
    s.isActive = std::move(isActive);
}

void applicationWillResignActive() {
    SentryClient::shared().pauseAppHangTracking();
}

void applicationDidBecomeActive() {
    SentryClient::shared().resumeAppHangTracking();
}

// Turns an exact count into one of a few labels, so the tag has few distinct values. Bounds are
// inclusive: 7 gives "1_7", 8 gives "8_16", 64 gives "33_64" and 65 gives "65_plus".
QString recentsItemCountBucket(qint64 n) {
    if (n == 0) {
        return QStringLiteral("0");
    }
    if (n >= 1 && n <= 7) {
        return QStringLiteral("1_7");
    }
    if (n >= 8 && n <= 16) {
        return QStringLiteral("8_16");
    }
    if (n >= 17 && n <= 32) {
        return QStringLiteral("17_32");
    }
    if (n >= 33 && n <= 64) {
        return QStringLiteral("33_64");
    }
    return QStringLiteral("65_plus");
}

// Uses narrower ranges than the item count: 3 gives "1_3", 4 gives "4_8" and 9 gives "9_plus".
QString recentsProcessingCountBucket(qint64 n) {
    if (n == 0) {
        return QStringLiteral("0");
    }
    if (n >= 1 && n <= 3) {
        return QStringLiteral("1_3");
    }
    if (n >= 4 && n <= 8) {
        return QStringLiteral("4_8");
    }
    return QStringLiteral("9_plus");
}

// Keeps a single item apart from several: 1 gives "1", 2 gives "2_4", 5 gives "5_8" and 9 gives
// "9_plus".
QString detailContentCountBucket(qint64 n) {
    if (n == 0) {
        return QStringLiteral("0");
    }
    if (n == 1) {
        return QStringLiteral("1");
    }
    if (n >= 2 && n <= 4) {
        return QStringLiteral("2_4");
    }
    if (n >= 5 && n <= 8) {
        return QStringLiteral("5_8");
    }
    return QStringLiteral("9_plus");
}

} // namespace vesk::SentryBootstrap
