/*
 * Holds the flag values of one session at a time, keyed by environment and trimmed distinct id,
 * and keeps a stored copy so that a later session can start from it. Beginning a session loads
 * that copy, applying an identity context supplies what a request is evaluated with, and a refresh
 * replaces the latest values. Locking reads freeze a flag's first answer, so a later refresh does
 * not change it within the session. A generation number ties requests to the session state they
 * began under, and late results are dropped. State changes happen under one mutex, while waiters
 * are resumed and values stored after it is released.
 */
#include "VeskAPI/telemetry/FeatureFlagStore.h"

#include "VeskAPI/telemetry/AnalyticsService.h"
#include "VeskAPI/telemetry/PostHogAvailability.h"
#include "VeskAPI/telemetry/TelemetrySettings.h"
#include "VeskConstants/ConvexEnvironment.h"
#include "VeskConstants/VeskConstants.h"
#include "platform/foundation/BundleInfo.h"
#include "platform/foundation/async/Detached.h"
#include "platform/foundation/async/SleepFor.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace vesk {

namespace {
const QString anonymous = QStringLiteral("anonymous");
constexpr std::chrono::milliseconds flagsRequestTimeout{2000};

// Callers collect waiters under the store's lock and call this after releasing it, so code woken
// by an answer can call the store again.
void resumeAll(const QList<std::pair<OneShot<bool>, bool>>& taken) {
    for (const auto& [shot, answer] : taken) {
        shot.resume(answer);
    }
}
} // namespace

FeatureFlagValueProviding::~FeatureFlagValueProviding() = default;

// ---- exposure recorder and provider ----

PostHogFeatureFlagExposureRecorder::PostHogFeatureFlagExposureRecorder(Capture capture)
    : m_capture(std::move(capture)) {}

// The key and response are always present; request and evaluation details are added only when
// known, so a value overwritten locally, which has no metadata, yields just two properties.
QVariantMap PostHogFeatureFlagExposureRecorder::exposureProperties(const FeatureFlagExposure& exposure) {
    QVariantMap p{{QStringLiteral("$feature_flag"), exposure.key},
                  {QStringLiteral("$feature_flag_response"), exposure.assignment.value.toVariant()}};
    if (const auto& m = exposure.assignment.metadata) {
        if (m->requestId) {
            p.insert(QStringLiteral("$feature_flag_request_id"), *m->requestId);
        }
        if (m->evaluatedAt) {
            p.insert(QStringLiteral("$feature_flag_evaluated_at"), *m->evaluatedAt);
        }
        if (m->reasonDescription) {
            p.insert(QStringLiteral("$feature_flag_reason"), *m->reasonDescription);
        }
        if (m->flagId) {
            p.insert(QStringLiteral("$feature_flag_id"), *m->flagId);
        }
        if (m->flagVersion) {
            p.insert(QStringLiteral("$feature_flag_version"), *m->flagVersion);
        }
    }
    return p;
}

void PostHogFeatureFlagExposureRecorder::record(const FeatureFlagExposure& exposure) {
    {
        // Check and insert share one lock, so two threads reporting the same exposure cannot both
        // go on to send it. The capture call runs after the lock is released.
        std::lock_guard lock(m_mutex);
        if (m_recorded.contains(exposure)) {
            return;
        }
        m_recorded.insert(exposure);
    }
    // The id the flag was evaluated for wins over the session's id, so the event is attributed to
    // the person who got the value even if the session key differs.
    const std::optional<QString> distinctId =
        exposure.assignment.metadata ? std::optional(exposure.assignment.metadata->context.distinctId)
                                     : exposure.fallbackDistinctId;
    if (!distinctId || !m_capture) {
        return; // recorded, never sent
    }
    m_capture(QStringLiteral("$feature_flag_called"), *distinctId, exposureProperties(exposure));
}

PostHogFeatureFlagProvider::PostHogFeatureFlagProvider(
    PostHogFeatureFlagClient client, std::shared_ptr<PostHogFeatureFlagExposureRecorder> recorder)
    : m_client(std::move(client)), m_recorder(std::move(recorder)) {}

QCoro::Task<std::optional<FeatureFlagAssignments>>
PostHogFeatureFlagProvider::fetchAssignments(QStringList keys, FeatureFlagEvaluationContext context) {
    return m_client.fetchAssignments(std::move(keys), std::move(context));
}

void PostHogFeatureFlagProvider::recordExposure(const FeatureFlagExposure& exposure) {
    m_recorder->record(exposure);
}

// ---- construction and sessions ----

FeatureFlagStore::FeatureFlagStore(Dependencies dependencies) : m_deps(std::move(dependencies)) {
    // Fills in what the caller left out. Without a fetchEnabledProvider fetching counts as off:
    // refresh() returns at once, a wait with no known answer gives false, and exposures are not
    // recorded. A missing provider stays missing, and each refresh then counts as failed.
    if (!m_deps.defaults) {
        m_deps.defaults = &Preferences::standard;
    }
    if (!m_deps.sleep) {
        m_deps.sleep = [](std::chrono::milliseconds d) { return sleepFor(d); };
    }
    if (!m_deps.fetchEnabledProvider) {
        m_deps.fetchEnabledProvider = [] { return false; };
    }
    if (!m_deps.environmentIDProvider) {
        m_deps.environmentIDProvider = [] { return VeskConstants::currentEnvironment().id; };
    }
}

// Stores must be owned by a shared_ptr, because refresh() and the waits call shared_from_this().
// The anonymous session begins here, after construction, so its stored values are loaded before
// the caller sees the store.
std::shared_ptr<FeatureFlagStore> FeatureFlagStore::create(Dependencies dependencies) {
    auto store = std::make_shared<FeatureFlagStore>(std::move(dependencies));
    store->beginSession(std::nullopt, IdentityContext::known);
    return store;
}

FeatureFlagStore& FeatureFlagStore::shared() {
    static const std::shared_ptr<FeatureFlagStore> store = [] {
        // The exposure event goes out through the analytics client, on the main thread.
        auto capture = [](const QString& event, const QString& distinctId, const QVariantMap& properties) {
            // Copies the event's data, since a queued send runs after the recording call has
            // returned.
            auto send = [event, distinctId, properties] {
                AnalyticsService::shared().captureWithDistinctId(event, distinctId, properties);
            };
            QCoreApplication* app = QCoreApplication::instance();
            // Without an application object there is no thread to queue to, so the event is sent
            // on the spot.
            if (!app || QThread::currentThread() == app->thread()) {
                send();
            } else {
                QMetaObject::invokeMethod(app, send, Qt::QueuedConnection);
            }
        };
        PostHogFeatureFlagClient client(TelemetrySettings::posthogProjectKey(),
                                        TelemetrySettings::posthogHost(), nullptr, flagsRequestTimeout);
        Dependencies deps;
        deps.defaults = &Preferences::standard;
        deps.provider = std::make_shared<PostHogFeatureFlagProvider>(
            std::move(client), std::make_shared<PostHogFeatureFlagExposureRecorder>(capture));
        deps.environmentIDProvider = [] { return VeskConstants::currentEnvironment().id; };
        deps.fetchEnabledProvider = [] { return PostHogAvailability::isEnabled(); };
        deps.appVersion = BundleInfo::main().string(QStringLiteral("CFBundleShortVersionString"));
        return create(std::move(deps));
    }();
    return *store;
}

// A missing id and one of only white space share the anonymous session: " u1 " gives "u1", while "
// " gives "anonymous".
QString FeatureFlagStore::sessionKey(const std::optional<QString>& distinctId) {
    const QString trimmed = distinctId ? distinctId->trimmed() : QString();
    return trimmed.isEmpty() ? anonymous : trimmed;
}

// Environment and session are both part of the entry name, so values fetched for one never load
// for the other: environment "dev" and session "u1" give "feature-flags.v2.dev.u1".
QString FeatureFlagStore::cacheKey(const QString& environmentId, const QString& sessionKey) {
    return QStringLiteral("feature-flags.v2.") + environmentId + QLatin1Char('.') + sessionKey;
}

FeatureFlagAssignments FeatureFlagStore::loadCache(const QString& environmentId, const QString& key) const {
    const Preferences defaults = m_deps.defaults();
    const QString entry = cacheKey(environmentId, key);
    const std::optional<QByteArray> data = defaults.data(entry);
    if (!data) {
        return {};
    }
    try {
        return FeatureFlagSnapshot::decode(*data);
    } catch (const std::exception&) {
        // An entry that cannot be decoded is removed, so the session starts empty and the next
        // load does not fail on it again.
        defaults.remove(entry);
        return {};
    }
}

void FeatureFlagStore::saveCache(const FeatureFlagAssignments& values, const QString& environmentId,
                                 const QString& key) const {
    m_deps.defaults().setData(cacheKey(environmentId, key), FeatureFlagSnapshot::encode(values));
}

// Adds to the set and starts no fetch. A request already under way keeps the keys it was built
// with, so new keys need another refresh.
void FeatureFlagStore::registerKeys(const QStringList& keys) {
    if (keys.isEmpty()) {
        return;
    }
    std::lock_guard lock(m_mutex);
    for (const QString& k : keys) {
        m_state.registeredKeys.insert(k);
    }
}

// Gives a generation only while the id's session is the current one, for callers that must tie
// later calls to it.
std::optional<quint64>
FeatureFlagStore::currentSessionGeneration(const std::optional<QString>& distinctId) const {
    const QString key = sessionKey(distinctId);
    std::lock_guard lock(m_mutex);
    if (key == m_state.sessionKey) {
        return m_state.generation;
    }
    return std::nullopt;
}

// Switches to the id's session in the current environment and returns its generation. A known
// identity that is already current changes nothing and gets the existing generation. An awaited
// one always gets a new generation and holds refreshes back until applyIdentityContext() or
// releaseSession() clears the flag.
quint64 FeatureFlagStore::beginSession(const std::optional<QString>& distinctId, IdentityContext identity) {
    const bool awaitingIdentityContext = identity == IdentityContext::awaited;
    const QString key = sessionKey(distinctId);
    const QString environment = m_deps.environmentIDProvider();
    {
        std::lock_guard lock(m_mutex);
        // Checked before loading so that a repeated call does not read and decode the stored
        // entry.
        if (m_state.sessionKey == key && m_state.environmentID == environment && !awaitingIdentityContext) {
            return m_state.generation;
        }
    }
    // Without the lock: the state may move meanwhile and is checked again below.
    FeatureFlagAssignments loaded = loadCache(environment, key);
    QList<std::pair<OneShot<bool>, bool>> taken;
    quint64 generation = 0;
    {
        std::lock_guard lock(m_mutex);
        // Another thread may have switched sessions during the load, so sameness is worked out
        // again; the loaded values are used only when the session really changes.
        const bool same = m_state.sessionKey == key && m_state.environmentID == environment;
        if (same && !awaitingIdentityContext) {
            return m_state.generation;
        }
        // Makes a fetch already under way stale, even when the session key is unchanged and only
        // the identity is awaited again.
        ++m_state.generation;
        // A real switch drops the old person's identity, properties and frozen answers together,
        // so none of them reaches the new session's requests or reads. When the same session
        // begins again, all of these stay.
        if (!same) {
            m_state.sessionKey = key;
            m_state.environmentID = environment;
            m_state.evaluationDistinctId = key;
            m_state.evaluationAnonymousId.reset();
            m_state.personProperties.clear();
            m_state.latestValues = std::move(loaded);
            m_state.lockedValues.clear();
        }
        m_state.isAwaitingIdentityContext = awaitingIdentityContext;
        // Waiters belong to the generation that just ended, whose result will be discarded, so
        // they are answered false now instead of running into their timeout.
        for (const ValueWaiter& w : std::as_const(m_state.valueWaiters)) {
            taken.append({w.continuation, false});
        }
        m_state.valueWaiters.clear();
        generation = m_state.generation;
    }
    resumeAll(taken);
    return generation;
}

// Ends a generation without changing the session key, the values or the frozen answers. If
// generation 4 is current, releasing 4 moves to 5, so a fetch begun under 4 is ignored on return
// and a second release of 4 does nothing.
void FeatureFlagStore::releaseSession(quint64 generation) {
    QList<std::pair<OneShot<bool>, bool>> taken;
    {
        std::lock_guard lock(m_mutex);
        if (generation != m_state.generation) {
            return;
        }
        ++m_state.generation;
        // Lets refreshes run again when the identity being waited for will not come.
        m_state.isAwaitingIdentityContext = false;
        for (const ValueWaiter& w : std::as_const(m_state.valueWaiters)) {
            taken.append({w.continuation, false});
        }
        m_state.valueWaiters.clear();
    }
    resumeAll(taken);
}

// Supplies the identity for requests, but only to the session and generation it was prepared for;
// false means the session has moved on and nothing was changed. New person properties are merged
// by name, so those not mentioned keep their values.
bool FeatureFlagStore::applyIdentityContext(const QString& distinctId,
                                            const std::optional<QString>& anonymousId, quint64 generation,
                                            const QVariantMap& personProperties) {
    const FeatureFlagPersonProperties converted = convertPersonProperties(personProperties);
    const QString key = sessionKey(distinctId);
    std::lock_guard lock(m_mutex);
    if (generation != m_state.generation || key != m_state.sessionKey) {
        return false;
    }
    m_state.evaluationDistinctId = distinctId;
    m_state.evaluationAnonymousId = anonymousId;
    for (const auto& [name, value] : converted) {
        m_state.personProperties.insert_or_assign(name, value);
    }
    m_state.isAwaitingIdentityContext = false;
    return true;
}

// Gives anonymous requests a real distinct id while the session key stays "anonymous", so the
// stored entry and the generation do not change. For a signed-in session this does nothing.
void FeatureFlagStore::adoptAnonymousEvaluationIdentity(const QString& distinctId,
                                                        const std::optional<QString>& anonymousId) {
    std::lock_guard lock(m_mutex);
    if (m_state.sessionKey == anonymous) {
        m_state.evaluationDistinctId = distinctId;
        m_state.evaluationAnonymousId = anonymousId;
    }
}

void FeatureFlagStore::updatePersonProperties(const QString& distinctId,
                                              const FeatureFlagPersonProperties& properties) {
    std::lock_guard lock(m_mutex);
    // Compares with the evaluation id, not the session key, so properties meant for another person
    // are dropped.
    if (m_state.evaluationDistinctId != distinctId) {
        return;
    }
    for (const auto& [name, value] : properties) {
        m_state.personProperties.insert_or_assign(name, value);
    }
}

// Empties the latest values, the frozen answers and the stored entry of the current session. The
// generation stays, so a fetch under way may still fill the values in, and waiters are left
// waiting.
void FeatureFlagStore::clearCachedValues() {
    QString entry;
    {
        std::lock_guard lock(m_mutex);
        entry = cacheKey(m_state.environmentID, m_state.sessionKey);
        m_state.latestValues.clear();
        m_state.lockedValues.clear();
    }
    // The entry name was taken under the lock, so the entry removed is that of the session just
    // emptied even if another begins meanwhile.
    m_deps.defaults().remove(entry);
}

std::pair<QMap<QString, StoredFeatureFlagValue>, QSet<QString>>
FeatureFlagStore::lockedFlagSnapshot(const QString& distinctId) const {
    std::lock_guard lock(m_mutex);
    QMap<QString, StoredFeatureFlagValue> locked;
    // Frozen values are given out only for the id they are evaluated under; any other id gets an
    // empty map, though still the registered keys.
    if (m_state.evaluationDistinctId == distinctId) {
        for (auto it = m_state.lockedValues.cbegin(); it != m_state.lockedValues.cend(); ++it) {
            // A flag frozen as absent has no value to report and is left out.
            if (it.value().value) {
                locked.insert(it.key(), it.value().value->value);
            }
        }
    }
    return {locked, m_state.registeredKeys};
}

FeatureFlagAssignments FeatureFlagStore::latestValues() const {
    std::lock_guard lock(m_mutex);
    return m_state.latestValues;
}
std::optional<QString> FeatureFlagStore::evaluationDistinctId() const {
    std::lock_guard lock(m_mutex);
    return m_state.evaluationDistinctId;
}
QSet<QString> FeatureFlagStore::registeredKeys() const {
    std::lock_guard lock(m_mutex);
    return m_state.registeredKeys;
}

// ---- refresh ----

std::optional<FeatureFlagStore::RefreshRequest>
FeatureFlagStore::makeRequestLocked(std::optional<quint64> generation) {
    // A caller that names a generation wants a refresh for that session only; without one, the
    // request is for whichever session is current.
    if (generation && *generation != m_state.generation) {
        return std::nullopt;
    }
    // With no keys there is nothing to ask for, and while the identity is awaited a request would
    // be evaluated for an incomplete person.
    if (m_state.registeredKeys.isEmpty() || !m_state.evaluationDistinctId ||
        m_state.isAwaitingIdentityContext) {
        return std::nullopt;
    }
    // One fetch runs at a time. Further calls only set a flag, so three refreshes asked for during
    // one fetch lead to a single follow-up.
    if (m_state.isRefreshing) {
        m_state.pendingRefresh = true;
        return std::nullopt;
    }
    m_state.isRefreshing = true;
    // An attempt is under way again, so new waiters should wait for it and not be answered false
    // from the earlier failure.
    m_state.failedRefreshGeneration.reset();
    QStringList keys(m_state.registeredKeys.begin(), m_state.registeredKeys.end());
    // A set has no fixed order; sorting gives the same key list for the same registrations.
    keys.sort();
    FeatureFlagEvaluationContext context{*m_state.evaluationDistinctId, m_state.evaluationAnonymousId,
                                         m_state.personProperties};
    // Written into the request's copy after the person's properties, so these two names override a
    // caller's value and never enter the stored state.
    context.personProperties.insert_or_assign(QStringLiteral("convex_environment_id"),
                                              FeatureFlagJSONValue::string(m_state.environmentID));
    context.personProperties.insert_or_assign(
        QStringLiteral("app_version"),
        m_deps.appVersion ? FeatureFlagJSONValue::string(*m_deps.appVersion) : FeatureFlagJSONValue::null());
    return RefreshRequest{keys, m_state.generation, m_state.sessionKey, m_state.environmentID,
                          std::move(context)};
}

// Fetches for the current session and repeats while another refresh was asked for meanwhile. The
// lock is never held across the fetch, so reads and session changes go on during it. The task
// returns early, with no result, when fetching is off or no request can be made.
QCoro::Task<void> FeatureFlagStore::refresh(std::optional<quint64> generation) {
    auto self = shared_from_this(); // the store outlives its own refreshes
    if (!m_deps.fetchEnabledProvider()) {
        co_return;
    }
    std::optional<RefreshRequest> request;
    {
        std::lock_guard lock(m_mutex);
        request = makeRequestLocked(generation);
    }
    while (request) {
        std::optional<FeatureFlagAssignments> result;
        if (auto provider = m_deps.provider) {
            try {
                // A missing provider, an empty result and an exception all end as a failed refresh
                // below.
                result = co_await provider->fetchAssignments(request->keys, request->context);
            } catch (...) {
                result.reset(); // a provider failure is a failed refresh
            }
        }
        QList<std::pair<OneShot<bool>, bool>> taken;
        bool save = false;
        {
            std::lock_guard lock(m_mutex);
            // The session may have changed during the fetch. A stale result is neither kept nor
            // stored, and it leaves the waiters alone, since those present now joined after the
            // change.
            const bool stale = request->generation != m_state.generation ||
                               request->sessionKey != m_state.sessionKey ||
                               request->environmentID != m_state.environmentID;
            if (!stale) {
                if (result) {
                    // Replaces the whole set, so a flag missing from the result is gone from the
                    // latest values; answers already frozen stay as they are.
                    m_state.latestValues = *result;
                    m_state.completedRefreshGeneration = request->generation;
                    save = true;
                } else {
                    m_state.failedRefreshGeneration = request->generation;
                }
                for (const ValueWaiter& w : std::as_const(m_state.valueWaiters)) {
                    // True only when this result holds the waiter's key. After a failure every
                    // waiter gets false, even if an older value is cached.
                    taken.append({w.continuation, result && result->contains(w.key)});
                }
                m_state.valueWaiters.clear();
            }
        }
        resumeAll(taken);
        if (save) {
            // Stored under the request's own environment and session, so a switch since the check
            // above cannot put these values in another session's entry.
            saveCache(*result, request->environmentID, request->sessionKey);
        }
        std::lock_guard lock(m_mutex);
        m_state.isRefreshing = false;
        request.reset();
        // Clearing the running flag and taking up the pending request happen under one lock, so a
        // refresh asked for at this moment is not lost. The follow-up names no generation and
        // serves the session that is current now.
        if (m_state.pendingRefresh) {
            m_state.pendingRefresh = false;
            request = makeRequestLocked(std::nullopt);
        }
    }
}

// ---- waiting ----

QCoro::Task<bool> FeatureFlagStore::waitForValue(QString key, std::chrono::milliseconds timeout) {
    // Accepts a value loaded from the stored copy, so it can answer before any fetch.
    return waitForValueImpl(std::move(key), timeout, true);
}
QCoro::Task<bool> FeatureFlagStore::waitForFreshValue(QString key, std::chrono::milliseconds timeout) {
    // Skips unfrozen cached values until a refresh of this generation has completed; a frozen
    // answer still counts.
    return waitForValueImpl(std::move(key), timeout, false);
}

// Answers at once when the state already decides, and otherwise leaves a waiter that a refresh, an
// overwrite, a session change or the timeout answers. True means a value exists for the key, not
// that the flag is on.
QCoro::Task<bool> FeatureFlagStore::waitForValueImpl(QString key, std::chrono::milliseconds timeout,
                                                     bool acceptsPersisted) {
    auto self = shared_from_this();
    OneShot<bool> continuation;
    const QUuid id = QUuid::createUuid();
    {
        std::lock_guard lock(m_mutex);
        std::optional<bool> answer;
        // A frozen answer comes first, because reads will keep giving it: a flag frozen as absent
        // answers false even if a later refresh brought a value.
        if (const auto it = m_state.lockedValues.constFind(key); it != m_state.lockedValues.cend()) {
            answer = it.value().value.has_value();
        } else if (acceptsPersisted && m_state.latestValues.contains(key)) {
            // A completed refresh settles the matter for its generation: a key it did not bring is
            // answered false without waiting.
            answer = true;
        } else if (m_state.completedRefreshGeneration == m_state.generation) {
            answer = m_state.latestValues.contains(key);
        } else if (m_state.failedRefreshGeneration == m_state.generation || !m_deps.fetchEnabledProvider()) {
            // Nothing more is expected after a failed attempt or with fetching off, so waiting
            // would only use up the timeout.
            answer = false;
        }
        if (answer) {
            co_return *answer;
        }
        // Added under the same lock as the checks above, so a refresh cannot finish in between and
        // miss this waiter.
        m_state.valueWaiters.insert(id, ValueWaiter{key, continuation});
    }
    // Each stored waiter has its own timeout, which runs to its end even when the waiter was
    // answered earlier; the store may be gone by then.
    std::weak_ptr<FeatureFlagStore> weak = self;
    Sleeper sleep = m_deps.sleep;
    spawnDetached(QStringLiteral("feature flag wait timeout"),
                  [weak, sleep, timeout, id]() -> QCoro::Task<void> {
                      try {
                          co_await sleep(timeout);
                      } catch (...) {
                          // a sleep cut short expires the waiter the same way
                      }
                      if (auto store = weak.lock()) {
                          std::optional<OneShot<bool>> expired;
                          {
                              std::lock_guard lock(store->m_mutex);
                              // Whoever removes the waiter from the map answers it. If the id is
                              // gone, a refresh, overwrite or session change has already answered
                              // and the timeout does nothing.
                              if (auto it = store->m_state.valueWaiters.find(id);
                                  it != store->m_state.valueWaiters.end()) {
                                  expired = it->continuation;
                                  store->m_state.valueWaiters.erase(it);
                              }
                          }
                          if (expired) {
                              expired->resume(false);
                          }
                      }
                  });
    co_return co_await continuation;
}

// ---- overwrites ----

void FeatureFlagStore::overwriteCachedBooleanValue(std::optional<bool> value, const QString& key) {
    // No value means removing the cached one, not storing false.
    overwrite(key,
              value ? std::optional(StoredFeatureFlagAssignment{StoredFeatureFlagValue::boolean(*value), {}})
                    : std::nullopt);
}

void FeatureFlagStore::overwriteCachedVariantValue(const std::optional<QString>& value, const QString& key) {
    // Blank text counts as no value: " b " is stored as "b", while "  " removes the cached entry.
    const QString trimmed = value ? value->trimmed() : QString();
    overwrite(key,
              trimmed.isEmpty()
                  ? std::nullopt
                  : std::optional(StoredFeatureFlagAssignment{StoredFeatureFlagValue::variant(trimmed), {}}));
}

// Forces or removes one flag's value in the current session and stores the result. A forced value
// is frozen too, so it replaces an answer already read and outlasts later refreshes in the same
// session.
void FeatureFlagStore::overwrite(const QString& key, std::optional<StoredFeatureFlagAssignment> assignment) {
    QList<std::pair<OneShot<bool>, bool>> taken;
    FeatureFlagAssignments values;
    QString environment;
    QString session;
    {
        std::lock_guard lock(m_mutex);
        if (!assignment) {
            // Dropping the frozen answer as well lets the next read look again. Waiters for the
            // key are not answered, since no value has arrived.
            m_state.latestValues.remove(key);
            m_state.lockedValues.remove(key);
        } else {
            m_state.latestValues.insert(key, *assignment);
            m_state.lockedValues.insert(key, LockedFlagValue{*assignment});
            // Only waiters for this key are answered; the rest still wait for a refresh.
            for (auto it = m_state.valueWaiters.begin(); it != m_state.valueWaiters.end();) {
                if (it->key == key) {
                    taken.append({it->continuation, true});
                    it = m_state.valueWaiters.erase(it);
                } else {
                    ++it;
                }
            }
        }
        // Values and session names are copied together, so the entry written after unlocking
        // matches the session the values came from.
        values = m_state.latestValues;
        environment = m_state.environmentID;
        session = m_state.sessionKey;
    }
    resumeAll(taken);
    saveCache(values, environment, session);
}

// ---- reads ----

std::optional<StoredFeatureFlagAssignment> FeatureFlagStore::freezingLookupLocked(const QString& key) {
    // A frozen entry is final even when it holds no value, in which case the caller falls back to
    // its default.
    if (const auto it = m_state.lockedValues.constFind(key); it != m_state.lockedValues.cend()) {
        return it.value().value;
    }
    std::optional<StoredFeatureFlagAssignment> latest;
    if (const auto it = m_state.latestValues.constFind(key); it != m_state.latestValues.cend()) {
        latest = it.value();
    }
    // Absence is frozen as well. If the first read finds nothing and a refresh then brings true,
    // reads in this session still give the default, until an overwrite, a clear or a change of
    // session.
    m_state.lockedValues.insert(key, LockedFlagValue{latest});
    return latest;
}

namespace {
// Being given any variant counts as on: variant "b" means true, and only a plain boolean can mean
// false.
bool booleanMeaning(const StoredFeatureFlagAssignment& a) {
    return a.value.isVariant() || a.value.boolValue();
}
} // namespace

// Freezes the stored assignment, not the default returned for a missing one, so two callers with
// different defaults each get their own. No exposure is recorded.
bool FeatureFlagStore::boolValue(const BooleanFeatureFlag& flag) {
    std::lock_guard lock(m_mutex);
    const auto a = freezingLookupLocked(flag.key());
    return a ? booleanMeaning(*a) : flag.defaultValue();
}

// Freezes like boolValue() but returns nothing for a missing flag, so the caller can tell absent
// from off.
std::optional<bool> FeatureFlagStore::lockedBooleanValue(const QString& key) {
    std::lock_guard lock(m_mutex);
    const auto a = freezingLookupLocked(key);
    return a ? std::optional(booleanMeaning(*a)) : std::nullopt;
}

// Looks only at the latest values and freezes nothing, so the answer can change with the next
// refresh and can differ from a frozen one.
std::optional<bool> FeatureFlagStore::unlockedBooleanValue(const QString& key) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_state.latestValues.constFind(key);
    return it == m_state.latestValues.cend() ? std::nullopt : std::optional(booleanMeaning(it.value()));
}

// A plain boolean gives nothing here, yet the read has still frozen it.
std::optional<QString> FeatureFlagStore::lockedVariantValue(const QString& key) {
    std::lock_guard lock(m_mutex);
    const auto a = freezingLookupLocked(key);
    return a && a->value.isVariant() ? std::optional(a->value.variantValue()) : std::nullopt;
}

std::optional<FeatureFlagStore::VariantLookup>
FeatureFlagStore::variantLookupLocked(const QString& key,
                                      const std::function<bool(const QString&)>& accepts) {
    // Unlike freezingLookupLocked(), this looks first and freezes only a variant the caller
    // accepts. An absent, boolean or unknown value stays unfrozen, so a later refresh can still
    // supply a usable one.
    std::optional<StoredFeatureFlagAssignment> assignment;
    if (const auto it = m_state.lockedValues.constFind(key); it != m_state.lockedValues.cend()) {
        if (!it.value().value) {
            return std::nullopt;
        }
        assignment = it.value().value;
    } else if (const auto l = m_state.latestValues.constFind(key); l != m_state.latestValues.cend()) {
        assignment = l.value();
    }
    if (!assignment || !assignment->value.isVariant() || !accepts(assignment->value.variantValue())) {
        return std::nullopt;
    }
    m_state.lockedValues.insert(key, LockedFlagValue{*assignment});
    // An anonymous session offers no fallback id, so its exposure can be sent only under the id in
    // the assignment's metadata.
    return VariantLookup{*assignment,
                         m_state.sessionKey == anonymous ? std::nullopt : std::optional(m_state.sessionKey)};
}

void FeatureFlagStore::recordExposure(const QString& key, const VariantLookup& lookup) {
    // With fetching off, or without a provider, no exposure is reported.
    if (!m_deps.fetchEnabledProvider() || !m_deps.provider) {
        return;
    }
    m_deps.provider->recordExposure(FeatureFlagExposure{key, lookup.assignment, lookup.fallbackDistinctId});
}

} // namespace vesk
