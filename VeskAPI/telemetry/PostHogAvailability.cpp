#include "VeskAPI/telemetry/PostHogAvailability.h"

#include "platform/foundation/BundleInfo.h"

#include <QtGlobal>

namespace vesk::PostHogAvailability {

bool isRunningTests() {
    static const bool running = qEnvironmentVariableIsSet("XCTestConfigurationFilePath");
    return running;
}

bool isEnabled() {
    return isEnabled(isRunningTests());
}

bool isEnabled(bool runningTests) {
    if (runningTests) {
        return false;
    }
    const auto value = BundleInfo::main().string(QStringLiteral("POSTHOG_ENABLED"));
    if (!value) {
        return false;
    }
    const QString text = value->trimmed().toLower();
    return text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes");
}

} // namespace vesk::PostHogAvailability
