/*
 * Hands out the build's telemetry constants as Qt values, decoding them from UTF-8 on each call;
 * an empty host gives an empty QUrl, and strict parsing makes a malformed one invalid rather than
 * repaired.
 */
#include "VeskAPI/telemetry/TelemetrySettings.h"

#include "VeskAPI/telemetry/TelemetryBuildSettings.h"

namespace vesk::TelemetrySettings {

QString posthogProjectKey() {
    return QString::fromUtf8(build::posthogProjectKey);
}

QUrl posthogHost() {
    const QString host = QString::fromUtf8(build::posthogHost);
    return host.isEmpty() ? QUrl() : QUrl(host, QUrl::StrictMode);
}

QString sentryDsn() {
    return QString::fromUtf8(build::sentryDsn);
}

QString objectStorageBucketHost() {
    return QString::fromUtf8(build::objectStorageBucketHost);
}

QString defaultBundleIdentifier() {
    return QString::fromUtf8(build::defaultBundleIdentifier);
}

} // namespace vesk::TelemetrySettings
