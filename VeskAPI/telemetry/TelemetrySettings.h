#pragma once
// The telemetry settings of the build.

#include <QString>
#include <QUrl>

namespace vesk::TelemetrySettings {

QString posthogProjectKey();
QUrl posthogHost();
QString sentryDsn();
QString objectStorageBucketHost();
QString defaultBundleIdentifier();

} // namespace vesk::TelemetrySettings
