#include "VeskAPI/telemetry/AnalyticsService.h"

namespace vesk {

namespace {
const QString platformNames[] = {QStringLiteral("ios"), QStringLiteral("ios_share_extension"),
                                 QStringLiteral("ios_action_extension"), QStringLiteral("macos")};
}

QString rawValue(AnalyticsPlatform platform) {
    return platformNames[static_cast<int>(platform)];
}

std::optional<AnalyticsPlatform> analyticsPlatformFromRawValue(const QString& raw) {
    for (int i = 0; i < 4; ++i) {
        if (platformNames[i] == raw) {
            return static_cast<AnalyticsPlatform>(i);
        }
    }
    return std::nullopt;
}

AnalyticsService::AnalyticsService() = default;
AnalyticsService::~AnalyticsService() = default;

AnalyticsService& AnalyticsService::shared() {
    static AnalyticsService* service = new AnalyticsService(); // lives for the process
    return *service;
}

bool AnalyticsService::gateOpen() const {
    return m_gateOverride.value_or(false);
}

void AnalyticsService::setupIfNeeded(AnalyticsPlatform platform) {
    if (!gateOpen()) {
        return;
    }
    m_platform = platform;
    m_isSetup = true;
}

void AnalyticsService::track(const QString& eventName, const QVariantMap& properties) {
    if (AnalyticsSink* sink = analyticsSinkForTesting()) {
        sink->track(eventName, properties);
        return;
    }
    if (!gateOpen()) {
        return;
    }
}

bool AnalyticsService::trackExpectingDistinctId(const QString& eventName, const QVariantMap& properties,
                                                const QString&) {
    if (AnalyticsSink* sink = analyticsSinkForTesting()) {
        sink->track(eventName, properties);
        return true;
    }
    return false;
}

std::optional<AnalyticsSessionScope> AnalyticsService::prepareIdentifiedSession(const QString&) {
    return {};
}
void AnalyticsService::releaseIdentifiedSession(const AnalyticsSessionScope&) {}
bool AnalyticsService::identify(const AnalyticsIdentity&, const AnalyticsSessionScope&) {
    return false;
}
bool AnalyticsService::updateIdentityTraits(const AnalyticsIdentity&, const AnalyticsSessionScope&) {
    return false;
}
void AnalyticsService::applyAttributionProperties(const QVariantMap&) {}
void AnalyticsService::reset() {
    if (AnalyticsSink* sink = analyticsSinkForTesting()) {
        sink->reset();
    }
}
void AnalyticsService::flush() {}
void AnalyticsService::setPersonProperties(const QVariantMap& properties) {
    if (AnalyticsSink* sink = analyticsSinkForTesting()) {
        sink->setPersonProperties(properties);
    }
}
QVariantMap AnalyticsService::superProperties() {
    return {};
}
QVariantMap AnalyticsService::identityTraits(const AnalyticsIdentity&) {
    return {};
}
void AnalyticsService::setClientForTesting(std::shared_ptr<PostHogClient> client) {
    m_client = std::move(client);
}
void AnalyticsService::setGateOverrideForTesting(std::optional<bool> enabled) {
    m_gateOverride = enabled;
}
bool AnalyticsService::identifyClient(const QString&, const QVariantMap&, quint64) {
    return false;
}

} // namespace vesk
