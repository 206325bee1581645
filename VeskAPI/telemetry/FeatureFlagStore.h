#pragma once
// The process-wide holder of feature-flag values for one session at a time (a distinct id,
// or "anonymous", within one backend environment). Values are cached in the standard
// preferences under "feature-flags.v2.<environment>.<session>", refreshed on request from
// the flags endpoint, and frozen per session by the first read of a key, so a session sees
// one value per flag whatever later refreshes bring.
//
//   if (FeatureFlagStore::shared().unlockedBooleanValue(QStringLiteral("mac_push_registration")) == true) ...
//
// A generation counter advances on every session change, re-begin awaiting identity and
// release; a refresh result or waiter of another generation is dropped. One non-recursive
// lock guards the state and is never held across a request, a preference access or a
// waiter's resumption. Any thread may call; refreshes and waits are coroutines on the
// caller's event loop. Nothing here logs.

#include "VeskAPI/telemetry/AppFeatureFlag.h"
#include "VeskAPI/telemetry/FeatureFlagValues.h"
#include "VeskAPI/telemetry/PostHogFeatureFlagClient.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/RawValue.h"
#include "platform/foundation/async/OneShot.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vesk {

class FeatureFlagValueProviding {
public:
    virtual ~FeatureFlagValueProviding();
    // Absent when the request failed for any reason.
    virtual QCoro::Task<std::optional<FeatureFlagAssignments>>
    fetchAssignments(QStringList keys, FeatureFlagEvaluationContext context) = 0;
    virtual void recordExposure(const FeatureFlagExposure& exposure) = 0;
};

// Sends "$feature_flag_called" at most once per distinct exposure in the process.
class PostHogFeatureFlagExposureRecorder {
public:
    // Captures under an explicit distinct id, with no person properties.
    using Capture =
        std::function<void(const QString& event, const QString& distinctId, const QVariantMap& properties)>;
    explicit PostHogFeatureFlagExposureRecorder(Capture capture);

    void record(const FeatureFlagExposure& exposure);
    static QVariantMap exposureProperties(const FeatureFlagExposure& exposure);

private:
    std::mutex m_mutex;
    QSet<FeatureFlagExposure> m_recorded;
    Capture m_capture;
};

class PostHogFeatureFlagProvider final : public FeatureFlagValueProviding {
public:
    PostHogFeatureFlagProvider(PostHogFeatureFlagClient client,
                               std::shared_ptr<PostHogFeatureFlagExposureRecorder> recorder);
    QCoro::Task<std::optional<FeatureFlagAssignments>>
    fetchAssignments(QStringList keys, FeatureFlagEvaluationContext context) override;
    void recordExposure(const FeatureFlagExposure& exposure) override;

private:
    PostHogFeatureFlagClient m_client;
    std::shared_ptr<PostHogFeatureFlagExposureRecorder> m_recorder;
};

class FeatureFlagStore final : public std::enable_shared_from_this<FeatureFlagStore> {
public:
    using Sleeper = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;
    struct Dependencies {
        std::function<Preferences()> defaults;
        std::shared_ptr<FeatureFlagValueProviding> provider;
        std::function<QString()> environmentIDProvider;
        // Whether refreshes run and reads record exposures (analytics switched on).
        std::function<bool()> fetchEnabledProvider;
        std::optional<QString> appVersion;
        // The waiters' timeouts (a monotonic sleep by default).
        Sleeper sleep;
    };
    // Moves at once to the anonymous session of the current environment (generation 1).
    static std::shared_ptr<FeatureFlagStore> create(Dependencies dependencies);
    static FeatureFlagStore& shared();

    static QString sessionKey(const std::optional<QString>& distinctId);
    static QString cacheKey(const QString& environmentId, const QString& sessionKey);

    void registerKeys(const QStringList& keys);
    std::optional<quint64> currentSessionGeneration(const std::optional<QString>& distinctId) const;

    // A value of the key is known (a cached one counts) / known fresh this generation.
    QCoro::Task<bool> waitForValue(QString key, std::chrono::milliseconds timeout);
    QCoro::Task<bool> waitForFreshValue(QString key, std::chrono::milliseconds timeout);

    void overwriteCachedBooleanValue(std::optional<bool> value, const QString& key);
    void overwriteCachedVariantValue(const std::optional<QString>& value, const QString& key);

    // Reads: the first freezing read of a key in a session fixes its answer.
    bool boolValue(const BooleanFeatureFlag& flag);
    bool boolValue(const AppFeatureFlag::Boolean& flag) { return boolValue(flag.flag()); }
    std::optional<bool> lockedBooleanValue(const QString& key);
    std::optional<bool> unlockedBooleanValue(const QString& key) const;
    std::optional<QString> lockedVariantValue(const QString& key);
    template <typename V> std::optional<V> assignedVariantValue(const VariantFeatureFlag<V>& flag);
    template <typename V> std::optional<V> assignedVariantValue(const AppFeatureFlag::Variant<V>& flag) {
        return assignedVariantValue(flag.flag());
    }
    template <typename V> V variantValue(const VariantFeatureFlag<V>& flag);
    template <typename V> V variantValue(const AppFeatureFlag::Variant<V>& flag) {
        return variantValue(flag.flag());
    }
    template <typename V>
    QCoro::Task<std::optional<V>> consumeFreshVariant(AppFeatureFlag::Variant<V> flag,
                                                      quint64 sessionGeneration,
                                                      std::chrono::milliseconds timeout);

    // For the analytics service.
    // awaited: the identity context is still to come (applyIdentityContext), so even a session
    // of the same id begins afresh.
    enum class IdentityContext { known, awaited };
    quint64 beginSession(const std::optional<QString>& distinctId, IdentityContext identity);
    void releaseSession(quint64 generation);
    bool applyIdentityContext(const QString& distinctId, const std::optional<QString>& anonymousId,
                              quint64 generation, const QVariantMap& personProperties);
    void adoptAnonymousEvaluationIdentity(const QString& distinctId,
                                          const std::optional<QString>& anonymousId);
    void updatePersonProperties(const QString& distinctId, const FeatureFlagPersonProperties& properties);
    void clearCachedValues();
    QCoro::Task<void> refresh(std::optional<quint64> generation = std::nullopt);
    std::pair<QMap<QString, StoredFeatureFlagValue>, QSet<QString>>
    lockedFlagSnapshot(const QString& distinctId) const;

    // Observers for tests and the settings surface.
    FeatureFlagAssignments latestValues() const;
    std::optional<QString> evaluationDistinctId() const;
    QSet<QString> registeredKeys() const;

    explicit FeatureFlagStore(Dependencies dependencies); // use create()

private:
    struct LockedFlagValue {
        std::optional<StoredFeatureFlagAssignment> value; // none: read while nothing was known
    };
    struct ValueWaiter {
        QString key;
        OneShot<bool> continuation;
    };
    struct RefreshRequest {
        QStringList keys;
        quint64 generation = 0;
        QString sessionKey;
        QString environmentID;
        FeatureFlagEvaluationContext context;
    };
    struct State {
        QSet<QString> registeredKeys;
        QString sessionKey = QStringLiteral("anonymous");
        QString environmentID;
        std::optional<QString> evaluationDistinctId;
        std::optional<QString> evaluationAnonymousId;
        FeatureFlagPersonProperties personProperties;
        FeatureFlagAssignments latestValues;
        QMap<QString, LockedFlagValue> lockedValues;
        QHash<QUuid, ValueWaiter> valueWaiters;
        quint64 generation = 0;
        std::optional<quint64> completedRefreshGeneration;
        std::optional<quint64> failedRefreshGeneration;
        bool isAwaitingIdentityContext = false;
        bool isRefreshing = false;
        bool pendingRefresh = false;
    };
    struct VariantLookup {
        StoredFeatureFlagAssignment assignment;
        std::optional<QString> fallbackDistinctId;
    };

    FeatureFlagAssignments loadCache(const QString& environmentId, const QString& sessionKey) const;
    void saveCache(const FeatureFlagAssignments& values, const QString& environmentId,
                   const QString& sessionKey) const;
    std::optional<RefreshRequest> makeRequestLocked(std::optional<quint64> generation);
    QCoro::Task<bool> waitForValueImpl(QString key, std::chrono::milliseconds timeout, bool acceptsPersisted);
    std::optional<StoredFeatureFlagAssignment> freezingLookupLocked(const QString& key);
    // Under the lock; converts with `accepts`, freezing only an assignment it accepts.
    std::optional<VariantLookup> variantLookupLocked(const QString& key,
                                                     const std::function<bool(const QString&)>& accepts);
    void recordExposure(const QString& key, const VariantLookup& lookup);
    void overwrite(const QString& key, std::optional<StoredFeatureFlagAssignment> assignment);

    Dependencies m_deps;
    mutable std::mutex m_mutex;
    State m_state;
};

// ---- template reads ----

template <typename V>
std::optional<V> FeatureFlagStore::assignedVariantValue(const VariantFeatureFlag<V>& flag) {
    std::optional<VariantLookup> lookup;
    {
        std::lock_guard lock(m_mutex);
        lookup =
            variantLookupLocked(flag.key(), [](const QString& t) { return fromRawValue<V>(t).has_value(); });
    }
    if (!lookup) {
        return std::nullopt;
    }
    recordExposure(flag.key(), *lookup);
    return fromRawValue<V>(lookup->assignment.value.variantValue());
}

template <typename V> V FeatureFlagStore::variantValue(const VariantFeatureFlag<V>& flag) {
    if (auto v = assignedVariantValue(flag)) {
        return *v;
    }
    {
        std::lock_guard lock(m_mutex);
        freezingLookupLocked(flag.key());
    }
    return flag.defaultValue();
}

template <typename V>
QCoro::Task<std::optional<V>> FeatureFlagStore::consumeFreshVariant(AppFeatureFlag::Variant<V> flag,
                                                                    quint64 sessionGeneration,
                                                                    std::chrono::milliseconds timeout) {
    auto self = shared_from_this();
    const QString key = flag.key();
    const bool fresh = co_await waitForFreshValue(key, timeout);
    std::optional<VariantLookup> lookup;
    {
        std::lock_guard lock(m_mutex);
        if (sessionGeneration != m_state.generation) {
            co_return std::nullopt;
        }
        if (fresh) {
            lookup =
                variantLookupLocked(key, [](const QString& t) { return fromRawValue<V>(t).has_value(); });
        }
        if (!lookup && !m_state.lockedValues.contains(key)) {
            m_state.lockedValues.insert(key, LockedFlagValue{});
        }
    }
    if (!lookup) {
        co_return std::nullopt;
    }
    recordExposure(key, *lookup);
    co_return fromRawValue<V>(lookup->assignment.value.variantValue());
}

} // namespace vesk
