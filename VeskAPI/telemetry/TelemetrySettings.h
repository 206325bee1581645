#pragma once
// The telemetry settings of the build, readable by tests (which may replace them).

#include <QString>
#include <QUrl>

#include <optional>

namespace vesk::TelemetrySettings {

QString posthogProjectKey();
QUrl posthogHost();
QString sentryDsn();
QString objectStorageBucketHost();
QString defaultBundleIdentifier();

struct Overrides {
    std::optional<QString> posthogProjectKey;
    std::optional<QUrl> posthogHost;
    std::optional<QString> sentryDsn;
};
// Tests: values that replace the build's; an empty Overrides goes back to them.
void setOverridesForTesting(const Overrides& overrides);

} // namespace vesk::TelemetrySettings
