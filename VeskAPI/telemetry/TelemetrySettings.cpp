#include "VeskAPI/telemetry/TelemetrySettings.h"

#include "VeskAPI/telemetry/TelemetryBuildSettings.h"

#include <mutex>

namespace vesk::TelemetrySettings {

namespace {
std::mutex overridesMutex;
Overrides overrides;
} // namespace

QString posthogProjectKey() {
    const std::lock_guard lock(overridesMutex);
    return overrides.posthogProjectKey.value_or(QString::fromUtf8(build::posthogProjectKey));
}

QUrl posthogHost() {
    const std::lock_guard lock(overridesMutex);
    if (overrides.posthogHost) {
        return *overrides.posthogHost;
    }
    const QString host = QString::fromUtf8(build::posthogHost);
    return host.isEmpty() ? QUrl() : QUrl(host, QUrl::StrictMode);
}

QString sentryDsn() {
    const std::lock_guard lock(overridesMutex);
    return overrides.sentryDsn.value_or(QString::fromUtf8(build::sentryDsn));
}

QString objectStorageBucketHost() {
    return QString::fromUtf8(build::objectStorageBucketHost);
}

QString defaultBundleIdentifier() {
    return QString::fromUtf8(build::defaultBundleIdentifier);
}

void setOverridesForTesting(const Overrides& value) {
    const std::lock_guard lock(overridesMutex);
    overrides = value;
}

} // namespace vesk::TelemetrySettings
