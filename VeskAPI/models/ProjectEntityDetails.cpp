/*
 * Builds workout, DIY and gardening records from JSON and forms the ids of exercises and
 * materials. Decoding goes down three levels, from guide to section to item, with each list read
 * applying the next decoder to its elements. DIY and gardening share the material and step section
 * decoders, so a change to one of these affects both kinds of guide.
 */
#include "VeskAPI/models/ProjectEntityDetails.h"

#include "VeskAPI/models/ModelJson.h"
#include "platform/foundation/Text.h"

namespace vesk {

QString WorkoutExercise::id() const {
    // name converts to a filled optional, so the id always begins with it. A missing middle part
    // leaves no empty slot: "Squat", none, "slow" gives "Squat|slow".
    return models::joinPresent({name, prescriptionText, notes});
}

QString ProjectMaterial::id() const {
    // The order of the parts is part of the id: label "Screws" with amount "12" gives "Screws|12",
    // and reordering the arguments would change existing ids.
    return models::joinPresent({label, amount, notes});
}

WorkoutExercise WorkoutExercise::decode(const JsonObjectReader& r) {
    return WorkoutExercise{r.required<QString>("name"), r.optional<QString>("prescriptionText"),
                           r.optional<QString>("notes")};
}

// A section may come without a title; id() in the header then supplies a fixed word.
WorkoutExerciseSection WorkoutExerciseSection::decode(const JsonObjectReader& r) {
    return WorkoutExerciseSection{r.optional<QString>("sectionTitle"),
                                  r.list("exercises", &WorkoutExercise::decode)};
}

WorkoutEntityDetails WorkoutEntityDetails::decode(const JsonObjectReader& r) {
    // Reads go across each row, then down. workoutTypes, targetAreas and equipment are
    // neighbouring text lists, so only their position keeps them apart.
    return WorkoutEntityDetails{
        r.required<QString>("title"),      r.optional<QString>("authorName"),
        r.list<QString>("workoutTypes"),   r.list<QString>("targetAreas"),
        r.list<QString>("equipment"),      r.optional<double>("durationMinutes"),
        r.optional<QString>("difficulty"), r.list("exerciseSections", &WorkoutExerciseSection::decode)};
}

ProjectMaterial ProjectMaterial::decode(const JsonObjectReader& r) {
    return ProjectMaterial{r.required<QString>("label"), r.optional<QString>("amount"),
                           r.optional<QString>("notes")};
}

ProjectMaterialSection ProjectMaterialSection::decode(const JsonObjectReader& r) {
    return ProjectMaterialSection{r.optional<QString>("sectionTitle"),
                                  r.list("materials", &ProjectMaterial::decode)};
}

// A step is read from an object with a text key, not from a bare string.
ProjectStep ProjectStep::decode(const JsonObjectReader& r) {
    return ProjectStep{r.required<QString>("text")};
}

ProjectStepSection ProjectStepSection::decode(const JsonObjectReader& r) {
    return ProjectStepSection{r.optional<QString>("sectionTitle"), r.list("steps", &ProjectStep::decode)};
}

// materialSections and stepSections have different element types, so swapping them fails to
// compile; swapping categories and toolLabels does not.
DIYProjectEntityDetails DIYProjectEntityDetails::decode(const JsonObjectReader& r) {
    return DIYProjectEntityDetails{r.required<QString>("title"),
                                   r.optional<QString>("authorName"),
                                   r.list<QString>("categories"),
                                   r.list<QString>("toolLabels"),
                                   r.optional<QString>("difficulty"),
                                   r.optional<double>("estimatedTimeMinutes"),
                                   r.optional<QString>("estimatedCostText"),
                                   r.list("materialSections", &ProjectMaterialSection::decode),
                                   r.list("stepSections", &ProjectStepSection::decode)};
}

// Reads no time or cost, unlike the DIY record. plantNames, taskTypes and seasons are three lists
// of one type, so their order here has to match the struct.
GardeningEntityDetails GardeningEntityDetails::decode(const JsonObjectReader& r) {
    return GardeningEntityDetails{r.required<QString>("title"),
                                  r.optional<QString>("authorName"),
                                  r.list<QString>("plantNames"),
                                  r.list<QString>("taskTypes"),
                                  r.list<QString>("seasons"),
                                  r.optional<QString>("hardinessZonesText"),
                                  r.optional<QString>("difficulty"),
                                  r.list("materialSections", &ProjectMaterialSection::decode),
                                  r.list("stepSections", &ProjectStepSection::decode)};
}

} // namespace vesk
