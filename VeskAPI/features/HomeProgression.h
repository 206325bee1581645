/*
 * Declares value types filled from JSON by their static decode functions, plus text conversions
 * for the two enums. A state payload owns its list of step payloads, and both compare field by
 * field through defaulted equality; the two completion answers declare no equality. Optional
 * members keep a missing value apart from false, zero or empty text.
 */
#pragma once
// The getting-started checklist and the lifecycle milestones, as the backend reports them.

#include "platform/foundation/RawValue.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// A forward declaration is enough, since the decode functions take the reader by reference.
class JsonObjectReader;

// Enumerator order must match the spelling table in HomeProgression.cpp, where saveFiveVesks,
// value 2, finds its text at index 2.
enum class HomeProgressionStepKey { firstVesk, shareToVesk, saveFiveVesks, createFirstList };
QString rawValue(HomeProgressionStepKey value);
// Declared here so that users of the header pick this specialisation instead of instantiating the
// primary template.
template <> std::optional<HomeProgressionStepKey> fromRawValue<HomeProgressionStepKey>(const QString& raw);

enum class HomeProgressionStepStatusKey { complete, current, upcoming };
QString rawValue(HomeProgressionStepStatusKey value);
template <>
std::optional<HomeProgressionStepStatusKey> fromRawValue<HomeProgressionStepStatusKey>(const QString& raw);

struct HomeProgressionStepPayload {
    HomeProgressionStepKey step = HomeProgressionStepKey::firstVesk;
    HomeProgressionStepStatusKey status = HomeProgressionStepStatusKey::upcoming;
    std::optional<QString> counterLabel;

    static HomeProgressionStepPayload decode(const JsonObjectReader& reader);
    friend bool operator==(const HomeProgressionStepPayload&, const HomeProgressionStepPayload&) = default;
};

struct HomeProgressionStatePayload {
    bool isHidden = false;
    bool isComplete = false;
    std::optional<HomeProgressionStepKey> activeStep;
    std::optional<qint64> completedAt;
    qint64 totalVeskCount = 0;
    bool hasExternalSave = false;
    std::optional<bool> hasEverExternalSave;
    std::optional<bool> shareSetupCompleted;
    QList<HomeProgressionStepPayload> steps;

    static HomeProgressionStatePayload decode(const JsonObjectReader& reader);
    friend bool operator==(const HomeProgressionStatePayload&, const HomeProgressionStatePayload&) = default;
};

struct HomeProgressionCompletionResponse {
    bool ok = false;
    bool alreadyCompleted = false;
    qint64 completedAt = 0;
    static HomeProgressionCompletionResponse decode(const JsonObjectReader& reader);
};

struct LifecycleMilestoneCompletionResponse {
    bool ok = false;
    bool alreadyCompleted = false;
    qint64 achievedAt = 0;
    static LifecycleMilestoneCompletionResponse decode(const JsonObjectReader& reader);
};

} // namespace vesk
