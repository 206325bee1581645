#pragma once
// The getting-started checklist as the library's sidebar shows it: which of the four first
// steps the backend counts as complete. The backend also decides whether the checklist is
// shown at all; this only mirrors its answer.

#include <optional>

namespace vesk {

struct HomeProgressionStatePayload;

struct GettingStartedState {
    bool firstVesk = false;        // "first_vesk"
    bool savedFromOutside = false; // "share_to_vesk"
    bool fiveVesks = false;        // "save_five_vesks"
    bool firstList = false;        // "create_first_list"

    // None when the backend hides the checklist. Only steps with status complete count; a
    // step missing from the payload is not done.
    static std::optional<GettingStartedState> fromProgression(const HomeProgressionStatePayload& progression);

    int completedCount() const;

    friend bool operator==(const GettingStartedState&, const GettingStartedState&) = default;
};

} // namespace vesk
