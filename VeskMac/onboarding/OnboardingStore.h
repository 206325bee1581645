#pragma once
// Each user's onboarding progress in the standard preferences, under
// "onboarding.<user id>.<field>". A "/" or "\" in the id would split the key into preference
// groups, so those two characters (and "%", to keep the escape one-to-one) are percent-encoded;
// every other id, dots included, is used as given. Keys are never parsed back.

#include "VeskMac/onboarding/OnboardingStep.h"
#include "platform/foundation/Preferences.h"

#include <QString>

#include <optional>

namespace vesk {

struct OnboardingRecord {
    std::optional<OnboardingStep> step;
    std::optional<QString> firstVeskID;
    bool hasOwnVesk = false;
    bool startedWithoutVesks = false;

    friend bool operator==(const OnboardingRecord&, const OnboardingRecord&) = default;
};

class OnboardingStore {
public:
    explicit OnboardingStore(Preferences defaults);

    static QString key(const QString& userID, const char* field);

    OnboardingRecord record(const QString& userID) const;
    void save(const OnboardingRecord& record, const QString& userID) const;
    // "complete" set, "step" removed; the rest stays.
    void markComplete(const QString& userID) const;
    // Removes all six keys of the user, "welcomeSeen" included.
    void reset(const QString& userID) const;

    bool isComplete(const QString& userID) const;
    bool welcomeSeen(const QString& userID) const;
    // The application model is the only writer of this flag.
    void setWelcomeSeen(const QString& userID) const;

    const Preferences& defaults() const { return m_defaults; }

private:
    Preferences m_defaults;
};

} // namespace vesk
