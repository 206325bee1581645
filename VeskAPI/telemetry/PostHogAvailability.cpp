/*
 * Decides whether analytics may run: a marked test run wins over the bundle switch, and a missing
 * or unrecognised switch value means off.
 */
#include "VeskAPI/telemetry/PostHogAvailability.h"

#include "platform/foundation/BundleInfo.h"
#include "platform/foundation/TestRun.h"

namespace vesk::PostHogAvailability {

bool isRunningTests() {
    return TestRun::isMarked();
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
    // Case and outer spaces do not matter: " YES " becomes "yes" and enables, while "on" does not.
    const QString text = value->trimmed().toLower();
    return text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes");
}

} // namespace vesk::PostHogAvailability
