#pragma once
// The one door for product-analytics events. Main-thread object: its operations run one
// at a time, each finishing before the next starts. No operation throws. While analytics is switched off
// (PostHogAvailability: the build's switch, and never under tests) every operation does
// nothing.
//
//   AnalyticsService::shared().track(QStringLiteral("auth sign_in_started"), {{"surface", "login"}});
//
// track() returns once the event has been accepted (queued by the client); it is sent later
// in a batch. A sink set on the service (AnalyticsSink.h) takes the events instead of the
// client, whatever the switch says; tests record through one (tests/support/RecordingAnalytics.h).

#include "VeskAPI/telemetry/AnalyticsSink.h"
#include "VeskAPI/telemetry/TelemetrySession.h"
#include "platform/foundation/RawValue.h"
#include "platform/posthog/PostHogEvent.h"

#include <QMap>
#include <QSet>

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class FeatureFlagStore;
class PostHogClient;

enum class AnalyticsPlatform { ios, iosShareExtension, iosActionExtension, macos };
QString rawValue(AnalyticsPlatform platform);
template <> std::optional<AnalyticsPlatform> fromRawValue<AnalyticsPlatform>(const QString& raw);

struct AnalyticsIdentity {
    QString userId;
    std::optional<QString> email;
    std::optional<QString> name;
    bool isAdmin = false;

    friend bool operator==(const AnalyticsIdentity&, const AnalyticsIdentity&) = default;
};

struct AnalyticsSessionScope {
    QString userId;
    quint64 generation = 0;

    friend bool operator==(const AnalyticsSessionScope&, const AnalyticsSessionScope&) = default;
};

// What the service drives. An empty part takes the production one: a client created at
// first set-up, the shared flag store, the build's switch (PostHogAvailability), and the
// build's project key and host (TelemetrySettings).
struct AnalyticsServiceParts {
    std::shared_ptr<PostHogClient> client;
    std::shared_ptr<FeatureFlagStore> flagStore;
    std::function<bool()> isEnabled;
    std::optional<QString> projectKey;
    std::optional<QUrl> host;
};

class AnalyticsService {
public:
    explicit AnalyticsService(AnalyticsServiceParts parts = {});
    ~AnalyticsService();

    static AnalyticsService& shared();

    void setupIfNeeded(AnalyticsPlatform platform);

    // Adds "platform" (replacing the caller's) and queues the event.
    void track(const QString& eventName, const QVariantMap& properties = {});
    // Typed forms: any event enumeration with a wire name (AnalyticsEvents.h).
    template <typename E>
    requires requires(E e) {
        { analyticsWireName(e) } -> std::convertible_to<QString>;
    }
    void track(E event, const QVariantMap& properties = {}) { track(analyticsWireName(event), properties); }
    // Only when the client's distinct id is exactly expectedDistinctId; true when queued.
    bool trackExpectingDistinctId(const QString& eventName, const QVariantMap& properties,
                                  const QString& expectedDistinctId);

    std::optional<AnalyticsSessionScope> prepareIdentifiedSession(const QString& userId);
    void releaseIdentifiedSession(const AnalyticsSessionScope& scope);
    // Synchronous here: nothing in it waits.
    bool identify(const AnalyticsIdentity& identity, const AnalyticsSessionScope& scope);
    bool updateIdentityTraits(const AnalyticsIdentity& identity, const AnalyticsSessionScope& scope);
    // The install-attribution fields ("attribution_..." keys): registered and set on the person.
    void applyAttributionProperties(const QVariantMap& postHogProperties);
    void reset();
    void flush();
    void setPersonProperties(const QVariantMap& properties);

    // Stored session → identified client and flag session; nothing when none is stored.
    QCoro::Task<void> prepareCaptureSession(TelemetrySessionLoader loadSession);

    // The exposure event of a flag read: under that distinct id, with no person properties,
    // not through track() (so no "platform"); the outgoing-event hook still sees it.
    void captureWithDistinctId(const QString& eventName, const QString& distinctId,
                               const QVariantMap& properties);

    // The outgoing-event hook: process-wide properties, then the session's flag values. Safe
    // from any thread: it reads only the process properties and the store's snapshot.
    static PostHogEvent enrichOutgoingEvent(PostHogEvent event, const FeatureFlagStore& flags);
    static QVariantMap applyFeatureFlagProperties(const QString& eventName, QVariantMap properties,
                                                  const QSet<QString>& registeredKeys,
                                                  const QMap<QString, QVariant>& lockedValues);

    // The super properties as registered with the client.
    static QVariantMap superProperties();
    static QVariantMap identityTraits(const AnalyticsIdentity& identity);

    // Installs sink (nullptr removes it); returns the one it replaced. Not owned.
    AnalyticsSink* setSink(AnalyticsSink* sink);
    bool isSetup() const { return m_isSetup; }
    AnalyticsPlatform platform() const { return m_platform; }

private:
    bool gateOpen() const;
    bool identifyClient(const QString& userId, const QVariantMap& traits, quint64 generation);
    PostHogClient& client();
    std::shared_ptr<FeatureFlagStore> flagStore();
    void startRefresh(std::optional<quint64> generation);

    bool m_isSetup = false;
    AnalyticsPlatform m_platform = AnalyticsPlatform::macos;
    std::shared_ptr<PostHogClient> m_client;
    std::function<bool()> m_isEnabled;
    QString m_projectKey;
    QUrl m_host;
    std::shared_ptr<FeatureFlagStore> m_flagStore;
    std::atomic<AnalyticsSink*> m_sink{nullptr};
};

} // namespace vesk
