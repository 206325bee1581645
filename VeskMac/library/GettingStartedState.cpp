/*
 * Reduces the backend's list of steps to four flags, and to no state at all when the checklist is
 * hidden.
 */
#include "VeskMac/library/GettingStartedState.h"

#include "VeskAPI/features/HomeProgression.h"

#include <set>

namespace vesk {

std::optional<GettingStartedState>
GettingStartedState::fromProgression(const HomeProgressionStatePayload& progression) {
    if (progression.isHidden)
        return std::nullopt;
    // A set makes order and repeated entries harmless: one complete entry is enough for its step.
    std::set<HomeProgressionStepKey> complete;
    for (const auto& step : progression.steps)
        if (step.status == HomeProgressionStepStatusKey::complete)
            complete.insert(step.step);
    const auto done = [&](HomeProgressionStepKey key) { return complete.count(key) > 0; };
    // The values are matched to the fields by position, so this order must follow their
    // declaration.
    return GettingStartedState{
        done(HomeProgressionStepKey::firstVesk), done(HomeProgressionStepKey::shareToVesk),
        done(HomeProgressionStepKey::saveFiveVesks), done(HomeProgressionStepKey::createFirstList)};
}

int GettingStartedState::completedCount() const {
    return int(firstVesk) + int(savedFromOutside) + int(fiveVesks) + int(firstList);
}

} // namespace vesk
