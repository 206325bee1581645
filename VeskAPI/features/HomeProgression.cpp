/*
 * Translates the checklist's JSON into plain structs, and its two enums to and from the backend's
 * spellings. Two string tables hold the spellings; rawValue and fromRawValue both work from them,
 * so each spelling is written once. The decoders fill a default-built value field by field, and
 * the state decoder hands the entries of its steps array to the step decoder. Nothing is kept
 * between calls.
 */
#include "VeskAPI/features/HomeProgression.h"

#include "VeskAPI/models/ModelJson.h"
#include "platform/foundation/RawValue.h"

#include <array>

namespace vesk {

namespace {
// Paired with HomeProgressionStepKey by position alone: createFirstList is 3, so its text is the
// fourth entry. Reordering one side without the other would silently swap meanings.
constexpr std::array<QStringView, 4> kSteps{u"first_vesk", u"share_to_vesk", u"save_five_vesks",
                                            u"create_first_list"};
constexpr std::array<QStringView, 3> kStatuses{u"complete", u"current", u"upcoming"};

// Shared by step and active_step, so both accept the same spellings.
auto stepReader() {
    return models::strictEnum<HomeProgressionStepKey>(QLatin1StringView("HomeProgressionStepKey"));
}
} // namespace

QString rawValue(HomeProgressionStepKey value) {
    return rawFromTable(kSteps, value);
}
template <> std::optional<HomeProgressionStepKey> fromRawValue<HomeProgressionStepKey>(const QString& raw) {
    return enumFromTable<HomeProgressionStepKey>(kSteps, raw);
}
QString rawValue(HomeProgressionStepStatusKey value) {
    return rawFromTable(kStatuses, value);
}
template <>
std::optional<HomeProgressionStepStatusKey> fromRawValue<HomeProgressionStepStatusKey>(const QString& raw) {
    return enumFromTable<HomeProgressionStepStatusKey>(kStatuses, raw);
}

HomeProgressionStepPayload HomeProgressionStepPayload::decode(const JsonObjectReader& r) {
    HomeProgressionStepPayload v;
    v.step = r.required("step", stepReader());
    v.status = r.required("status", models::strictEnum<HomeProgressionStepStatusKey>(
                                        QLatin1StringView("HomeProgressionStepStatusKey")));
    v.counterLabel = r.optional<QString>("counter_label");
    return v;
}

HomeProgressionStatePayload HomeProgressionStatePayload::decode(const JsonObjectReader& r) {
    HomeProgressionStatePayload v;
    v.isHidden = r.required<bool>("is_hidden");
    v.isComplete = r.required<bool>("is_complete");
    // May be absent, unlike the step key inside a list entry.
    v.activeStep = r.optional("active_step", stepReader());
    v.completedAt = r.optional<qint64>("completed_at");
    v.totalVeskCount = r.required<qint64>("total_vesk_count");
    v.hasExternalSave = r.required<bool>("has_external_save");
    v.hasEverExternalSave = r.optional<bool>("has_ever_external_save");
    v.shareSetupCompleted = r.optional<bool>("share_setup_completed");
    v.steps = r.required("steps", json::listOf(&HomeProgressionStepPayload::decode));
    return v;
}

HomeProgressionCompletionResponse HomeProgressionCompletionResponse::decode(const JsonObjectReader& r) {
    HomeProgressionCompletionResponse v;
    v.ok = r.required<bool>("ok");
    v.alreadyCompleted = r.required<bool>("already_completed");
    // Required in this answer, while the state payload may omit its completed_at.
    v.completedAt = r.required<qint64>("completed_at");
    return v;
}

LifecycleMilestoneCompletionResponse LifecycleMilestoneCompletionResponse::decode(const JsonObjectReader& r) {
    LifecycleMilestoneCompletionResponse v;
    v.ok = r.required<bool>("ok");
    v.alreadyCompleted = r.required<bool>("already_completed");
    v.achievedAt = r.required<qint64>("achieved_at");
    return v;
}

} // namespace vesk
