#pragma once
// The steps of the guided first run, the ways out of each, and the few facts that decide
// which steps a user sees. Pure values: the model applies them, the store keeps step names.

#include "platform/foundation/RawValue.h"

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// Declaration order is the order of allOnboardingSteps(). The raw value is the stored name,
// the analytics value and the suffix of the window's accessibility identifier.
enum class OnboardingStep {
    firstVesk,
    sampleScreenshot,
    intent,
    shelf,
    firstList,
    indieThanks,
    preview,
    bulkScreenshot,
    pushPermission,
    phone,
};
QString rawValue(OnboardingStep step);
template <> std::optional<OnboardingStep> fromRawValue<OnboardingStep>(const QString& raw);
const QList<OnboardingStep>& allOnboardingSteps();
// "onboarding setup <words> viewed"; the preview step reports itself as "reveal".
QString viewedEventName(OnboardingStep step);

enum class OnboardingTransitionReason {
    firstVeskContinue,
    firstVeskSkip,
    sampleScreenshotContinue,
    sampleScreenshotSkip,
    intentContinue,
    shelfContinue,
    shelfSkip,
    firstListContinue,
    firstListSkip,
    indieThanksContinue,
    previewContinue,
    bulkScreenshotContinue,
    bulkScreenshotSkip,
    pushPermissionContinue,
    pushPermissionSkip,
    phoneDone,
};
QString rawValue(OnboardingTransitionReason reason);
template <>
std::optional<OnboardingTransitionReason> fromRawValue<OnboardingTransitionReason>(const QString& raw);
const QList<OnboardingTransitionReason>& allOnboardingTransitionReasons();
// The primary way out of a step, the one a plan follows.
OnboardingTransitionReason continueReason(OnboardingStep step);

struct OnboardingContext {
    bool hasFirstVesk = false;
    bool hasOwnVesk = false;
    bool showsPushPermission = false;
    bool showsPhoneStep = false;

    // None: the flow is finished.
    std::optional<OnboardingStep> nextStep(OnboardingTransitionReason reason) const;
    // From step to the end of the flow, taking the continue way out everywhere.
    QList<OnboardingStep> plannedSteps(OnboardingStep from) const;
    // Where a stored flow picks up again; stored none gives the start step.
    OnboardingStep resumeStep(std::optional<OnboardingStep> stored, OnboardingStep start) const;
    // The steps one can go back through when the flow picks up at resume.
    QList<OnboardingStep> historyAtStart(OnboardingStep start, OnboardingStep resume) const;

    friend bool operator==(const OnboardingContext&, const OnboardingContext&) = default;

private:
    std::optional<OnboardingStep> tail() const;
};

// The first step of a fresh flow. hasNoProcessedItems: no user record, or its lifetime count
// of processed own items is absent or zero.
OnboardingStep onboardingStartStep(bool hasNoProcessedItems, bool startedWithoutVesks);

} // namespace vesk
