/*
 * Defines the routing of the guided first run: which step follows which, where an interrupted flow
 * resumes, and the stored and analytics name of every step and transition. Two constant tables
 * hold the names, and conversions in both directions read them. Routing depends only on the reason
 * for leaving a step and the flags of the context, so the same inputs give the same path. A plan
 * is built by following continueReason and nextStep repeatedly, and the resume history is cut from
 * that plan. Nothing here keeps state beyond the lists built once from the tables.
 */
#include "VeskMac/onboarding/OnboardingStep.h"

namespace vesk {

namespace {

// One row per step. Both strings are read with fromLatin1, so they must stay within Latin-1.
struct StepName {
    OnboardingStep step;
    const char* raw;
    const char* viewed;
};

// nameOf uses the enum value as an index, so the rows must stay in declaration order: preview is
// enumerator 6 and sits in row 6. A row out of place would give a step the name of another.
// Changing a raw name also makes one stored earlier unknown to fromRawValue.
constexpr StepName stepNames[] = {
    {OnboardingStep::firstVesk, "first_vesk", "onboarding setup first vesk viewed"},
    {OnboardingStep::sampleScreenshot, "sample_screenshot", "onboarding setup sample screenshot viewed"},
    {OnboardingStep::intent, "intent", "onboarding setup intent viewed"},
    {OnboardingStep::shelf, "mac_shelf", "onboarding setup mac shelf viewed"},
    {OnboardingStep::firstList, "first_list_create_v2", "onboarding setup first list create v2 viewed"},
    {OnboardingStep::indieThanks, "indie_thanks", "onboarding setup indie thanks viewed"},
    {OnboardingStep::preview, "preview", "onboarding setup reveal viewed"},
    {OnboardingStep::bulkScreenshot, "bulk_screenshot", "onboarding setup bulk screenshot viewed"},
    {OnboardingStep::pushPermission, "push_permission", "onboarding setup push permission viewed"},
    {OnboardingStep::phone, "mac_phone", "onboarding setup mac phone viewed"},
};

struct ReasonName {
    OnboardingTransitionReason reason;
    const char* raw;
};

// Indexed by enum value like stepNames, so a new reason needs its row at the same position as its
// enumerator.
constexpr ReasonName reasonNames[] = {
    {OnboardingTransitionReason::firstVeskContinue, "first_vesk_continue"},
    {OnboardingTransitionReason::firstVeskSkip, "first_vesk_skip"},
    {OnboardingTransitionReason::sampleScreenshotContinue, "sample_screenshot_continue"},
    {OnboardingTransitionReason::sampleScreenshotSkip, "sample_screenshot_skip"},
    {OnboardingTransitionReason::intentContinue, "intent_continue"},
    {OnboardingTransitionReason::shelfContinue, "mac_shelf_continue"},
    {OnboardingTransitionReason::shelfSkip, "mac_shelf_skip"},
    {OnboardingTransitionReason::firstListContinue, "first_list_create_v2_continue"},
    {OnboardingTransitionReason::firstListSkip, "first_list_create_v2_skip"},
    {OnboardingTransitionReason::indieThanksContinue, "indie_thanks_continue"},
    {OnboardingTransitionReason::previewContinue, "preview_continue"},
    {OnboardingTransitionReason::bulkScreenshotContinue, "bulk_screenshot_continue"},
    {OnboardingTransitionReason::bulkScreenshotSkip, "bulk_screenshot_skip"},
    {OnboardingTransitionReason::pushPermissionContinue, "push_permission_continue"},
    {OnboardingTransitionReason::pushPermissionSkip, "push_permission_skip"},
    {OnboardingTransitionReason::phoneDone, "mac_phone_done"},
};

const StepName& nameOf(OnboardingStep step) {
    return stepNames[static_cast<int>(step)];
}

} // namespace

QString rawValue(OnboardingStep step) {
    return QString::fromLatin1(nameOf(step).raw);
}

// The match is exact and case-sensitive. An unknown name gives none, which resumeStep treats as
// nothing stored.
template <> std::optional<OnboardingStep> fromRawValue<OnboardingStep>(const QString& raw) {
    for (const auto& n : stepNames) {
        if (raw == QLatin1String(n.raw))
            return n.step;
    }
    return std::nullopt;
}

const QList<OnboardingStep>& allOnboardingSteps() {
    // Built on first use and kept until the program ends, so callers may hold the reference.
    static const QList<OnboardingStep> all = [] {
        QList<OnboardingStep> steps;
        for (const auto& n : stepNames)
            steps.append(n.step);
        return steps;
    }();
    return all;
}

QString viewedEventName(OnboardingStep step) {
    return QString::fromLatin1(nameOf(step).viewed);
}

QString rawValue(OnboardingTransitionReason reason) {
    return QString::fromLatin1(reasonNames[static_cast<int>(reason)].raw);
}

template <>
std::optional<OnboardingTransitionReason> fromRawValue<OnboardingTransitionReason>(const QString& raw) {
    for (const auto& n : reasonNames) {
        if (raw == QLatin1String(n.raw))
            return n.reason;
    }
    return std::nullopt;
}

const QList<OnboardingTransitionReason>& allOnboardingTransitionReasons() {
    static const QList<OnboardingTransitionReason> all = [] {
        QList<OnboardingTransitionReason> reasons;
        for (const auto& n : reasonNames)
            reasons.append(n.reason);
        return reasons;
    }();
    return all;
}

OnboardingTransitionReason continueReason(OnboardingStep step) {
    using R = OnboardingTransitionReason;
    // There is no default branch, so the compiler can warn when a new step has no way out here.
    switch (step) {
    case OnboardingStep::firstVesk:
        return R::firstVeskContinue;
    case OnboardingStep::sampleScreenshot:
        return R::sampleScreenshotContinue;
    case OnboardingStep::intent:
        return R::intentContinue;
    case OnboardingStep::shelf:
        return R::shelfContinue;
    case OnboardingStep::firstList:
        return R::firstListContinue;
    case OnboardingStep::indieThanks:
        return R::indieThanksContinue;
    case OnboardingStep::preview:
        return R::previewContinue;
    case OnboardingStep::bulkScreenshot:
        return R::bulkScreenshotContinue;
    case OnboardingStep::pushPermission:
        return R::pushPermissionContinue;
    case OnboardingStep::phone:
        return R::phoneDone;
    }
    Q_UNREACHABLE();
}

// The optional end of the flow. Push permission comes first; the phone step then follows it
// through nextStep, so returning one step here is enough.
std::optional<OnboardingStep> OnboardingContext::tail() const {
    if (showsPushPermission)
        return OnboardingStep::pushPermission;
    if (showsPhoneStep)
        return OnboardingStep::phone;
    return std::nullopt;
}

std::optional<OnboardingStep> OnboardingContext::nextStep(OnboardingTransitionReason reason) const {
    using R = OnboardingTransitionReason;
    using S = OnboardingStep;
    switch (reason) {
    case R::firstVeskContinue:
        return S::intent;
    case R::firstVeskSkip:
        return S::sampleScreenshot;
    case R::sampleScreenshotContinue:
    case R::sampleScreenshotSkip:
        return S::intent;
    case R::intentContinue:
        return S::shelf;
    case R::shelfContinue:
    case R::shelfSkip:
        // The first list needs an item of the user's own. With a saved sample, hasFirstVesk is
        // true and hasOwnVesk false: the path goes to indieThanks, then preview, then the tail,
        // and leaves out both firstList and bulkScreenshot.
        return hasFirstVesk && hasOwnVesk ? S::firstList : S::indieThanks;
    case R::firstListContinue:
    case R::firstListSkip:
        return S::indieThanks;
    case R::indieThanksContinue:
        return hasFirstVesk ? std::optional(S::preview) : tail();
    case R::previewContinue:
        return hasOwnVesk ? std::optional(S::bulkScreenshot) : tail();
    case R::bulkScreenshotContinue:
    case R::bulkScreenshotSkip:
        return tail();
    case R::pushPermissionContinue:
    case R::pushPermissionSkip:
        return showsPhoneStep ? std::optional(S::phone) : std::nullopt;
    case R::phoneDone:
        return std::nullopt;
    }
    Q_UNREACHABLE();
}

// With all four flags false, a plan from firstVesk is firstVesk, intent, shelf, indieThanks. With
// all of them true it has nine steps and ends at phone. A sampleScreenshot step appears only when
// the plan starts there, because it is entered by a skip.
QList<OnboardingStep> OnboardingContext::plannedSteps(OnboardingStep from) const {
    QList<OnboardingStep> steps{from};
    for (;;) {
        const auto next = nextStep(continueReason(steps.last()));
        // The check for a repeated step guarantees that the loop ends even if the routing ever led
        // back to an earlier step.
        if (!next || steps.contains(*next))
            return steps;
        steps.append(*next);
    }
}

// The flags may differ from those of the run that stored the step, so steps that depend on them
// are checked again. Those that no longer apply fall back to indieThanks, which needs no flag and
// routes onward from the current ones.
OnboardingStep OnboardingContext::resumeStep(std::optional<OnboardingStep> stored,
                                             OnboardingStep start) const {
    if (!stored)
        return start;
    switch (*stored) {
    case OnboardingStep::firstList:
    case OnboardingStep::preview:
        return hasFirstVesk ? *stored : OnboardingStep::indieThanks;
    case OnboardingStep::bulkScreenshot:
        return hasOwnVesk ? *stored : OnboardingStep::indieThanks;
    case OnboardingStep::pushPermission:
        if (showsPushPermission)
            return *stored;
        return showsPhoneStep ? OnboardingStep::phone : OnboardingStep::indieThanks;
    default:
        return *stored;
    }
}

QList<OnboardingStep> OnboardingContext::historyAtStart(OnboardingStep start, OnboardingStep resume) const {
    // Example with all flags false: starting at firstVesk and resuming at shelf, the plan has
    // shelf at index 2, so the history is firstVesk, intent. A resume step outside the plan, such
    // as sampleScreenshot, gives an empty history and nothing to go back to.
    const auto plan = plannedSteps(start);
    const auto at = plan.indexOf(resume);
    if (at < 0)
        return {};
    return plan.first(at);
}

OnboardingStep onboardingStartStep(bool hasNoProcessedItems, bool startedWithoutVesks) {
    // Either fact is enough to begin with the first item. A flow that began without items
    // therefore keeps the same start after its first save has raised the processed count.
    return hasNoProcessedItems || startedWithoutVesks ? OnboardingStep::firstVesk : OnboardingStep::intent;
}

} // namespace vesk
