/*
 * Sends analytics events and user identity to PostHog while keeping the feature flag store on the
 * same identity. Most entry points check the enabled gate and then set the client up on first use;
 * an installed sink takes events instead, before the gate is asked. Identifying is a two-step
 * affair: prepareIdentifiedSession begins a flag session and returns its generation, and identify
 * succeeds only while that generation is current. A hook given to the client at setup passes
 * outgoing events through enrichOutgoingEvent, which adds process-wide and flag properties and
 * redacts credentials last.
 */
#include "VeskAPI/telemetry/AnalyticsService.h"

#include "VeskAPI/telemetry/AnalyticsProperties.h"
#include "VeskAPI/telemetry/FeatureFlagStore.h"
#include "VeskAPI/telemetry/PostHogAvailability.h"
#include "VeskAPI/telemetry/TelemetrySettings.h"
#include "VeskConstants/ConvexEnvironment.h"
#include "VeskConstants/RemmetLog.h"
#include "VeskConstants/VeskConstants.h"
#include "platform/foundation/BundleInfo.h"
#include "platform/foundation/async/Detached.h"
#include "platform/posthog/PostHogClient.h"

#include <algorithm>
#include <array>

namespace vesk {

namespace {
// Both conversion directions read this one table, so text and enum can't drift apart.
constexpr std::array<QStringView, 4> platformNames{u"ios", u"ios_share_extension", u"ios_action_extension",
                                                   u"macos"};

// Shared by the two exits of identifyClient where the client doesn't end up with the wanted id.
const QString identifyFailed =
    QStringLiteral("PostHog identify did not take effect; events stay unidentified.");

// Keys whose values are credentials: they never leave in an event, whoever put them there.
bool isCredentialKey(const QString& key) {
    static const QStringList names{QStringLiteral("authorization"), QStringLiteral("cookie"),
                                   QStringLiteral("access_token"),  QStringLiteral("refresh_token"),
                                   QStringLiteral("id_token"),      QStringLiteral("token"),
                                   QStringLiteral("password"),      QStringLiteral("secret")};
    // The key is lowercased and then compared as a whole name, so "Authorization" matches but
    // "message_token_count" does not.
    return names.contains(key.toLower());
}

// Works on its own copy and recurses into values stored as QVariantMap. The key stays and only its
// value is replaced: {"user": {"Token": "x"}} becomes {"user": {"Token": "[redacted]"}}.
QVariantMap withoutCredentials(QVariantMap properties) {
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        if (isCredentialKey(it.key())) {
            it.value() = QStringLiteral("[redacted]");
        } else if (it.value().typeId() == QMetaType::QVariantMap) {
            it.value() = withoutCredentials(it.value().toMap());
        }
    }
    return properties;
}
} // namespace

QString rawValue(AnalyticsPlatform platform) {
    return rawFromTable(platformNames, platform);
}

template <> std::optional<AnalyticsPlatform> fromRawValue<AnalyticsPlatform>(const QString& raw) {
    return enumFromTable<AnalyticsPlatform>(platformNames, raw);
}

// Parts left out get defaults: key and host come from TelemetrySettings right here, while a
// missing client or flag store is filled in on first use.
AnalyticsService::AnalyticsService(AnalyticsServiceParts parts)
    : m_client(std::move(parts.client)), m_isEnabled(std::move(parts.isEnabled)),
      m_projectKey(parts.projectKey.value_or(TelemetrySettings::posthogProjectKey())),
      m_host(parts.host.value_or(TelemetrySettings::posthogHost())), m_flagStore(std::move(parts.flagStore)) {
    // An empty callable can't be invoked, so it gets a default. The lambda asks
    // PostHogAvailability at each check rather than storing one answer.
    if (!m_isEnabled) {
        m_isEnabled = [] { return PostHogAvailability::isEnabled(); };
    }
}
AnalyticsService::~AnalyticsService() = default;

AnalyticsService& AnalyticsService::shared() {
    static AnalyticsService* service = new AnalyticsService(); // lives for the process
    return *service;
}

// Evaluated on every call, so the gate may open or close during the life of the service.
bool AnalyticsService::gateOpen() const {
    return m_isEnabled();
}

// Callers check the gate before coming here, so no client is created while it is closed. An
// injected client is used as it is.
PostHogClient& AnalyticsService::client() {
    if (!m_client) {
        m_client = std::make_shared<PostHogClient>();
    }
    return *m_client;
}

std::shared_ptr<FeatureFlagStore> AnalyticsService::flagStore() {
    if (!m_flagStore) {
        // shared_from_this gives a real owning pointer to the shared store, which the send hook
        // and refresh tasks can hold on to.
        m_flagStore = FeatureFlagStore::shared().shared_from_this();
    }
    return m_flagStore;
}

// Flag refreshes run on their own; nothing waits for them.
void AnalyticsService::startRefresh(std::optional<quint64> generation) {
    // The closure owns a pointer to the store and doesn't capture this, so the detached work
    // doesn't depend on the service.
    spawnDetached(QStringLiteral("feature flag refresh"),
                  [store = flagStore(), generation] { return store->refresh(generation); });
}

// These are registered with the client at setup and again after each client reset. Process-wide
// values only fill gaps, so a registered "env" can't displace the one computed here. Any
// environment kind other than production is reported as "development".
QVariantMap AnalyticsService::superProperties() {
    const BundleInfo main = BundleInfo::main();
    const ConvexEnvironmentOption env = VeskConstants::currentEnvironment();
    QVariantMap properties{
        {QStringLiteral("app_version"),
         main.string(QStringLiteral("CFBundleShortVersionString")).value_or(QStringLiteral("unknown"))},
        {QStringLiteral("build_number"),
         main.string(QStringLiteral("CFBundleVersion")).value_or(QStringLiteral("unknown"))},
        {QStringLiteral("env"), env.kind == ConvexEnvironmentKind::production
                                    ? QStringLiteral("production")
                                    : QStringLiteral("development")},
        {QStringLiteral("convex_environment_id"), env.id},
        {QStringLiteral("build_configuration"), QStringLiteral("release")},
    };
    return AnalyticsProcessProperties::applying(AnalyticsProcessProperties::current(), properties);
}

// Blank email and name are left out rather than sent as empty text. The name is trimmed, so "
// guest " is sent as "guest" and "   " is not sent at all.
QVariantMap AnalyticsService::identityTraits(const AnalyticsIdentity& identity) {
    QVariantMap traits{{QStringLiteral("user_id"), identity.userId},
                       {QStringLiteral("is_admin"), identity.isAdmin},
                       {QStringLiteral("convex_environment_id"), VeskConstants::currentEnvironment().id}};
    if (identity.email && !identity.email->isEmpty()) {
        traits.insert(QStringLiteral("email"), *identity.email);
    }
    if (identity.name && !identity.name->trimmed().isEmpty()) {
        traits.insert(QStringLiteral("name"), identity.name->trimmed());
    }
    return traits;
}

// The client is configured once, but the platform is taken over on each call with an open gate, so
// a later call can change what following events report. While the gate is closed nothing is
// recorded, and a later call tries again.
void AnalyticsService::setupIfNeeded(AnalyticsPlatform platform) {
    if (!gateOpen()) {
        return;
    }
    m_platform = platform;
    if (m_isSetup) {
        return;
    }
    PostHogConfiguration configuration;
    configuration.apiKey = m_projectKey;
    configuration.host = m_host;
    configuration.appGroupIdentifier = VeskConstants::appGroupIdentifier();
    // The hook has to be in the configuration before setup, and it holds its own reference to the
    // store for as long as the client keeps it.
    configuration.beforeSend = [store = flagStore()](PostHogEvent event) {
        return enrichOutgoingEvent(std::move(event), *store);
    };
    client().setup(configuration);
    client().registerProperties(superProperties());
    m_isSetup = true;

    // Equal, non-empty ids mean that the client has no identified user.
    const QString d = client().distinctId();
    const QString a = client().anonymousId();
    if (!d.isEmpty() && d == a) {
        // Anonymous: the store takes the id only while its session is the anonymous one.
        flagStore()->adoptAnonymousEvaluationIdentity(d, a);
        // Passing nullopt asks for the session without a user. If the store gives no generation
        // for it, no refresh starts here; identify starts its own after success.
        if (const auto g = flagStore()->currentSessionGeneration(std::nullopt)) {
            startRefresh(*g);
        }
    }
}

void AnalyticsService::track(const QString& eventName, const QVariantMap& properties) {
    // A sink replaces the client entirely here: it gets the caller's properties unchanged, without
    // "platform", and even while the gate is closed.
    if (AnalyticsSink* sink = m_sink.load()) {
        sink->track(eventName, properties);
        return;
    }
    if (!gateOpen()) {
        return;
    }
    setupIfNeeded(m_platform);
    QVariantMap p = properties;
    // Overwrites any "platform" from the caller. As the value is not empty, the process-wide
    // "platform" merged in by the send hook doesn't replace it.
    p.insert(QStringLiteral("platform"), rawValue(m_platform));
    client().capture(eventName, p);
}

// The result says whether the event was handed over. With a sink it is true without an id check,
// since no client id is involved.
bool AnalyticsService::trackExpectingDistinctId(const QString& eventName, const QVariantMap& properties,
                                                const QString& expectedDistinctId) {
    if (AnalyticsSink* sink = m_sink.load()) {
        sink->track(eventName, properties);
        return true;
    }
    if (!gateOpen()) {
        return false;
    }
    setupIfNeeded(m_platform);
    // Compared after setup, when the client has been configured and can report its id. An event
    // meant for another user is dropped, not sent under the current id.
    if (client().distinctId() != expectedDistinctId) {
        return false;
    }
    QVariantMap p = properties;
    p.insert(QStringLiteral("platform"), rawValue(m_platform));
    client().capture(eventName, p);
    return true;
}

// Begins a new flag session before the client knows the user. The caller keeps the returned scope
// and passes it to identify; nullopt means the gate is closed and no session was begun.
std::optional<AnalyticsSessionScope> AnalyticsService::prepareIdentifiedSession(const QString& userId) {
    if (!gateOpen()) {
        return std::nullopt;
    }
    return AnalyticsSessionScope{
        userId, flagStore()->beginSession(userId, FeatureFlagStore::IdentityContext::awaited)};
}

// Hands back the generation obtained from prepareIdentifiedSession.
void AnalyticsService::releaseIdentifiedSession(const AnalyticsSessionScope& scope) {
    if (!gateOpen()) {
        return;
    }
    flagStore()->releaseSession(scope.generation);
}

bool AnalyticsService::identify(const AnalyticsIdentity& identity, const AnalyticsSessionScope& scope) {
    if (!gateOpen() || identity.userId != scope.userId) {
        return false;
    }
    const std::optional<quint64> current = flagStore()->currentSessionGeneration(identity.userId);
    // An empty optional is unequal to any number, so having no session for this user fails as
    // well. With scope generation 3 and the store at 4, the late call stops before it can touch
    // the client.
    if (current != scope.generation) {
        return false; // a newer flag session has begun
    }
    setupIfNeeded(m_platform);
    const bool ok = identifyClient(identity.userId, identityTraits(identity), scope.generation);
    if (ok) {
        startRefresh(scope.generation);
    }
    return ok;
}

// A sink is told first but, unlike in track, the client is identified too. Returns true only when
// the client reports userId as its id and the store has accepted the context for this generation.
bool AnalyticsService::identifyClient(const QString& userId, const QVariantMap& traits, quint64 generation) {
    if (AnalyticsSink* sink = m_sink.load()) {
        sink->identify(userId, traits);
    }
    PostHogClient& c = client();
    // The store goes first: if it refuses the generation, the client keeps its current identity.
    if (!flagStore()->applyIdentityContext(userId, c.anonymousId(), generation, traits)) {
        return false;
    }
    c.identify(userId, traits);
    // Success is judged by reading the id back. If the client is still "u1" after being asked for
    // "u2", it is reset and asked once more; an empty id is treated as failure without a retry.
    QString d = c.distinctId();
    if (d != userId) {
        if (d.isEmpty()) {
            RemmetLog::error(identifyFailed, RemmetLogCategory::Analytics);
            return false;
        }
        c.reset();
        // Reset comes before this, so the general properties have to be registered again for the
        // new identity.
        c.registerProperties(superProperties());
        c.identify(userId, traits);
        d = c.distinctId();
        if (d != userId) {
            RemmetLog::error(identifyFailed, RemmetLogCategory::Analytics);
            return false;
        }
        RemmetLog::info(
            QStringLiteral(
                "PostHog refused identify while identified as another id; reset and identified again."),
            RemmetLogCategory::Analytics);
        // The first call passed the anonymous id from before the reset, so the store is given the
        // context again with the present one.
        if (!flagStore()->applyIdentityContext(userId, c.anonymousId(), generation, traits)) {
            return false;
        }
    }
    // Done only after the id is confirmed, so these traits aren't registered under another user's
    // id.
    c.registerProperties(traits);
    return true;
}

bool AnalyticsService::updateIdentityTraits(const AnalyticsIdentity& identity,
                                            const AnalyticsSessionScope& scope) {
    // The order matters: the client is asked for its id only once the gate is open and setup is
    // done. This method doesn't set up or begin a session; it only refreshes traits of a user
    // already identified.
    if (!gateOpen() || !m_isSetup || identity.userId != scope.userId ||
        client().distinctId() != identity.userId) {
        return false;
    }
    const QVariantMap traits = identityTraits(identity);
    if (!flagStore()->applyIdentityContext(identity.userId, client().anonymousId(), scope.generation,
                                           traits)) {
        return false;
    }
    // The traits go in the third argument, as person properties; the event's own properties stay
    // empty.
    client().capture(QStringLiteral("$set"), {}, traits);
    client().registerProperties(traits);
    return true;
}

// The loader is taken by value, so it lives in the coroutine frame while its task is awaited.
QCoro::Task<void> AnalyticsService::prepareCaptureSession(TelemetrySessionLoader loadSession) {
    if (!gateOpen() || !loadSession) {
        co_return;
    }
    std::optional<TelemetrySession> session;
    try {
        // A failed load ends quietly, before any session is begun, so the existing identity and
        // flags stay as they were.
        session = co_await loadSession();
    } catch (...) {
        co_return;
    }
    // Other operations may have run while the session loaded: read state afresh.
    if (!session || !gateOpen()) {
        co_return;
    }
    setupIfNeeded(m_platform);
    const AnalyticsIdentity identity{session->userId, session->userEmail, session->userName,
                                     session->isAdmin};
    // The session begins only after loading, and nothing is awaited between here and
    // identifyClient, so this coroutine doesn't suspend with the generation half used.
    const quint64 generation =
        flagStore()->beginSession(session->userId, FeatureFlagStore::IdentityContext::awaited);
    if (identifyClient(session->userId, identityTraits(identity), generation)) {
        startRefresh(generation);
    }
}

void AnalyticsService::applyAttributionProperties(const QVariantMap& postHogProperties) {
    if (!gateOpen()) {
        return;
    }
    // Runs before the empty check, so even a call without properties sets the client up.
    setupIfNeeded(m_platform);
    if (postHogProperties.isEmpty()) {
        return;
    }
    // Registered properties go with later events, while the $set below stores the same values on
    // the person. Without a distinct id only the registration happens.
    client().registerProperties(postHogProperties);
    const QString d = client().distinctId();
    if (d.isEmpty()) {
        return;
    }
    client().capture(QStringLiteral("$set"), {}, postHogProperties);
    flagStore()->updatePersonProperties(d, convertPersonProperties(postHogProperties));
}

// The sink is told even when the gate is closed or the client was never set up; the rest needs
// both.
void AnalyticsService::reset() {
    if (AnalyticsSink* sink = m_sink.load()) {
        sink->reset();
    }
    if (!gateOpen() || !m_isSetup) {
        return;
    }
    // The client is reset first so that the ids read below are the new ones. The store must begin
    // its session without a user before adopting them, because it takes an anonymous id only in
    // such a session.
    client().reset();
    flagStore()->clearCachedValues();
    flagStore()->beginSession(std::nullopt, FeatureFlagStore::IdentityContext::known);
    flagStore()->adoptAnonymousEvaluationIdentity(client().distinctId(), client().anonymousId());
    client().registerProperties(superProperties());
    startRefresh(std::nullopt);
}

void AnalyticsService::flush() {
    // Before setup this is a no-op, so flushing doesn't bring up the client.
    if (!gateOpen() || !m_isSetup) {
        return;
    }
    client().flush();
}

// Unlike applyAttributionProperties, this doesn't register the values with the client, so it
// changes the person and the flag store's view of it but adds nothing to later events. A sink is
// informed in addition, not instead.
void AnalyticsService::setPersonProperties(const QVariantMap& properties) {
    if (AnalyticsSink* sink = m_sink.load()) {
        sink->setPersonProperties(properties);
    }
    if (!gateOpen()) {
        return;
    }
    setupIfNeeded(m_platform);
    client().capture(QStringLiteral("$set"), {}, properties);
    flagStore()->updatePersonProperties(client().distinctId(), convertPersonProperties(properties));
}

// The id applies to this one event and leaves the client's identity alone. A sink receives the
// event without that id, and "platform" is not written here as it is in track.
void AnalyticsService::captureWithDistinctId(const QString& eventName, const QString& distinctId,
                                             const QVariantMap& properties) {
    if (AnalyticsSink* sink = m_sink.load()) {
        sink->track(eventName, properties);
        return;
    }
    if (!gateOpen()) {
        return;
    }
    setupIfNeeded(m_platform);
    client().captureWithDistinctId(eventName, distinctId, properties);
}

PostHogEvent AnalyticsService::enrichOutgoingEvent(PostHogEvent event, const FeatureFlagStore& flags) {
    event.properties =
        AnalyticsProcessProperties::applying(AnalyticsProcessProperties::current(), event.properties);
    // Looks up flags by the event's own id, not the client's current one, so an event captured for
    // another id isn't given the current user's flags.
    const auto [locked, registered] = flags.lockedFlagSnapshot(event.distinctId);
    QMap<QString, QVariant> lockedValues;
    for (auto it = locked.cbegin(); it != locked.cend(); ++it) {
        lockedValues.insert(it.key(), it.value().toVariant());
    }
    event.properties =
        applyFeatureFlagProperties(event.event, std::move(event.properties), registered, lockedValues);
    // Has to come last so that it also covers what the two steps above added.
    event.properties = withoutCredentials(std::move(event.properties));
    return event;
}

// Makes flag properties follow the locked values for registered keys and leaves other keys alone.
// With a and b registered, a locked to true and [b, c] listed as active, the result has $feature/a
// true, no $feature/b and the active list [a, c].
QVariantMap AnalyticsService::applyFeatureFlagProperties(const QString& eventName, QVariantMap properties,
                                                         const QSet<QString>& registeredKeys,
                                                         const QMap<QString, QVariant>& lockedValues) {
    const QString activeKey = QStringLiteral("$active_feature_flags");
    QSet<QString> active;
    const QVariant listed = properties.value(activeKey);
    if (listed.typeId() == QMetaType::QStringList) {
        const QStringList names = listed.toStringList();
        active = QSet<QString>(names.begin(), names.end());
    } else if (listed.typeId() == QMetaType::QVariantList) {
        const QVariantList values = listed.toList();
        // One element that isn't text disqualifies the whole list, and the active set then starts
        // empty.
        const bool allText = std::all_of(values.begin(), values.end(),
                                         [](const QVariant& v) { return v.typeId() == QMetaType::QString; });
        if (allText) {
            for (const QVariant& v : values) {
                active.insert(v.toString());
            }
        }
    }
    const QString prefix = QStringLiteral("$feature/");
    // Clearing comes before the locked values are written, so a registered key without a locked
    // value leaves no trace of what the client supplied.
    for (const QString& key : registeredKeys) {
        properties.remove(prefix + key);
        active.remove(key);
    }
    for (auto it = lockedValues.cbegin(); it != lockedValues.cend(); ++it) {
        // A false flag is written as a property but not listed as active. Any value that isn't a
        // bool is written as text and counts as active.
        if (it.value().typeId() == QMetaType::Bool) {
            properties.insert(prefix + it.key(), it.value().toBool());
            if (it.value().toBool()) {
                active.insert(it.key());
            }
        } else {
            properties.insert(prefix + it.key(), it.value().toString());
            active.insert(it.key());
        }
    }
    // This event reports one flag's answer, so for a registered flag that answer overrides the
    // locked value and the event agrees with itself. If a is locked to true but the response is
    // false, $feature/a becomes false and a leaves the active list.
    if (eventName == QLatin1String("$feature_flag_called")) {
        const QVariant flag = properties.value(QStringLiteral("$feature_flag"));
        const QString key = flag.toString();
        if (flag.typeId() == QMetaType::QString && registeredKeys.contains(key) &&
            properties.contains(QStringLiteral("$feature_flag_response"))) {
            const QVariant response = properties.value(QStringLiteral("$feature_flag_response"));
            properties.insert(prefix + key, response);
            const bool isBool = response.typeId() == QMetaType::Bool;
            if (!isBool || response.toBool()) {
                active.insert(key);
            } else {
                active.remove(key);
            }
        }
    }
    // With no active flags the key is removed rather than sent as an empty list.
    if (active.isEmpty()) {
        properties.remove(activeKey);
    } else {
        QStringList sorted(active.begin(), active.end());
        // QSet has no fixed order; sorting gives the same list for the same flags.
        sorted.sort();
        properties.insert(activeKey, sorted);
    }
    return properties;
}

// Swaps atomically and returns the previous sink so that a caller can put it back; nullptr
// restores sending through the client. The service doesn't own the sink, and a call that has
// already loaded the old pointer may still be using it after the swap.
AnalyticsSink* AnalyticsService::setSink(AnalyticsSink* sink) {
    return m_sink.exchange(sink);
}

} // namespace vesk
