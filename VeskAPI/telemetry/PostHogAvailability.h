#pragma once
// Whether product analytics runs in this process: never under tests, and otherwise only when
// the program's bundle information switches it on ("POSTHOG_ENABLED" text true, 1 or yes).

namespace vesk::PostHogAvailability {

// Whether the test main marked the process (TestRun).
bool isRunningTests();
bool isEnabled();
// The rule itself with the test-harness answer given; the switch is read afresh.
bool isEnabled(bool runningTests);

} // namespace vesk::PostHogAvailability
