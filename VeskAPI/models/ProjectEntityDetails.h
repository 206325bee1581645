/*
 * Guides hold sections, and sections hold exercises, materials or steps, all by value. Items and
 * sections offer an id() computed from their content on each call, while the guides themselves
 * have none. Nothing is stored for the ids, so editing a text changes the id, and equal content
 * gives equal ids. Equality is separate from the ids and compares every member listed in fields(),
 * down through the nested lists.
 */
#pragma once
// Details of workouts, DIY projects and gardening guides.
// Decode-only values: texts and numbers are carried exactly as sent.

#include "VeskAPI/models/ModelSupport.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Url.h"

#include <QList>
#include <QString>

#include <optional>
#include <tuple>

namespace vesk {

struct WorkoutExercise {
    QString name;
    std::optional<QString> prescriptionText;
    std::optional<QString> notes;

    // Built from all three texts, so two exercises with the same name but different notes get
    // different ids.
    QString id() const;

    static WorkoutExercise decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(name, prescriptionText, notes); }
    VESK_MEMBERWISE_EQUALITY(WorkoutExercise)
};

struct WorkoutExerciseSection {
    std::optional<QString> sectionTitle;
    // Order matters in ==: the same exercises in another sequence make two sections unequal.
    QList<WorkoutExercise> exercises;

    // Only a missing title falls back; an empty title stays empty. Two untitled sections of one
    // workout both give "exercises", so the id alone does not tell them apart.
    QString id() const { return sectionTitle.value_or(QStringLiteral("exercises")); }

    static WorkoutExerciseSection decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(sectionTitle, exercises); }
    VESK_MEMBERWISE_EQUALITY(WorkoutExerciseSection)
};

struct WorkoutEntityDetails {
    QString title;
    std::optional<QString> authorName;
    QList<QString> workoutTypes;
    QList<QString> targetAreas;
    QList<QString> equipment;
    // none and 0 are distinct: no stated duration does not equal a stated duration of 0.
    std::optional<double> durationMinutes;
    std::optional<QString> difficulty;
    QList<WorkoutExerciseSection> exerciseSections;

    static WorkoutEntityDetails decode(const JsonObjectReader& r);
    auto fields() const {
        return std::tie(title, authorName, workoutTypes, targetAreas, equipment, durationMinutes, difficulty,
                        exerciseSections);
    }
    VESK_MEMBERWISE_EQUALITY(WorkoutEntityDetails)
};

struct ProjectMaterial {
    QString label;
    std::optional<QString> amount;
    std::optional<QString> notes;

    // Rests on the exact characters, while == accepts canonically equivalent texts, so two equal
    // materials can have different ids.
    QString id() const;

    static ProjectMaterial decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(label, amount, notes); }
    VESK_MEMBERWISE_EQUALITY(ProjectMaterial)
};

struct ProjectMaterialSection {
    std::optional<QString> sectionTitle;
    QList<ProjectMaterial> materials;

    // value_or returns a copy, so the result stays valid after the section is gone.
    QString id() const { return sectionTitle.value_or(QStringLiteral("materials")); }

    static ProjectMaterialSection decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(sectionTitle, materials); }
    VESK_MEMBERWISE_EQUALITY(ProjectMaterialSection)
};

struct ProjectStep {
    QString text;

    // Returns a reference to the member, unlike the other ids, so it is valid only while the step
    // lives. Steps with the same text share an id.
    const QString& id() const { return text; }

    static ProjectStep decode(const JsonObjectReader& r);
    // A tuple of one reference, which keeps the step on the same comparison path as the larger
    // records.
    auto fields() const { return std::tie(text); }
    VESK_MEMBERWISE_EQUALITY(ProjectStep)
};

struct ProjectStepSection {
    std::optional<QString> sectionTitle;
    QList<ProjectStep> steps;

    // The fallback word differs from that of material sections, so an untitled step section and an
    // untitled material section in one guide have different ids.
    QString id() const { return sectionTitle.value_or(QStringLiteral("steps")); }

    static ProjectStepSection decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(sectionTitle, steps); }
    VESK_MEMBERWISE_EQUALITY(ProjectStepSection)
};

struct DIYProjectEntityDetails {
    QString title;
    std::optional<QString> authorName;
    QList<QString> categories;
    QList<QString> toolLabels;
    std::optional<QString> difficulty;
    std::optional<double> estimatedTimeMinutes;
    std::optional<QString> estimatedCostText;
    // Materials and steps are independent lists; no member ties a step section to a material
    // section, even when their titles match.
    QList<ProjectMaterialSection> materialSections;
    QList<ProjectStepSection> stepSections;

    static DIYProjectEntityDetails decode(const JsonObjectReader& r);
    auto fields() const {
        return std::tie(title, authorName, categories, toolLabels, difficulty, estimatedTimeMinutes,
                        estimatedCostText, materialSections, stepSections);
    }
    VESK_MEMBERWISE_EQUALITY(DIYProjectEntityDetails)
};

// Repeats several members of the DIY record without a common base type, so a member meant for both
// has to be added to both structs, their fields() and their decoders.
struct GardeningEntityDetails {
    QString title;
    std::optional<QString> authorName;
    QList<QString> plantNames;
    QList<QString> taskTypes;
    QList<QString> seasons;
    std::optional<QString> hardinessZonesText;
    std::optional<QString> difficulty;
    QList<ProjectMaterialSection> materialSections;
    QList<ProjectStepSection> stepSections;

    static GardeningEntityDetails decode(const JsonObjectReader& r);
    auto fields() const {
        return std::tie(title, authorName, plantNames, taskTypes, seasons, hardinessZonesText, difficulty,
                        materialSections, stepSections);
    }
    VESK_MEMBERWISE_EQUALITY(GardeningEntityDetails)
};

} // namespace vesk
