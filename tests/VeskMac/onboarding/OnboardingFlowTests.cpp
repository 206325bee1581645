// The routing of the first run as tables: every (step, way out, context) to the next step,
// the planned sequences, where a stored flow resumes and what Back can reach from there.

#include "VeskMac/onboarding/OnboardingStep.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace Qt::StringLiterals;
using S = OnboardingStep;
using R = OnboardingTransitionReason;

QStringList names(const QList<OnboardingStep>& steps) {
    QStringList result;
    for (const auto s : steps)
        result << rawValue(s);
    return result;
}

// first/own/push/phone as a short string of 0 and 1, for readable tables.
OnboardingContext ctx(const char* bits) {
    return OnboardingContext{bits[0] == '1', bits[1] == '1', bits[2] == '1', bits[3] == '1'};
}

TEST(OnboardingSteps, NamesAndViewedEvents) {
    struct Case {
        S step;
        const char* raw;
        const char* viewed;
    };
    const Case cases[] = {
        {S::firstVesk, "first_vesk", "onboarding setup first vesk viewed"},
        {S::sampleScreenshot, "sample_screenshot", "onboarding setup sample screenshot viewed"},
        {S::intent, "intent", "onboarding setup intent viewed"},
        {S::shelf, "mac_shelf", "onboarding setup mac shelf viewed"},
        {S::firstList, "first_list_create_v2", "onboarding setup first list create v2 viewed"},
        {S::indieThanks, "indie_thanks", "onboarding setup indie thanks viewed"},
        {S::preview, "preview", "onboarding setup reveal viewed"},
        {S::bulkScreenshot, "bulk_screenshot", "onboarding setup bulk screenshot viewed"},
        {S::pushPermission, "push_permission", "onboarding setup push permission viewed"},
        {S::phone, "mac_phone", "onboarding setup mac phone viewed"},
    };
    ASSERT_EQ(allOnboardingSteps().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(allOnboardingSteps().at(i), c.step);
        EXPECT_EQ(rawValue(c.step), QString::fromLatin1(c.raw));
        EXPECT_EQ(fromRawValue<S>(QString::fromLatin1(c.raw)), c.step);
        EXPECT_EQ(viewedEventName(c.step), QString::fromLatin1(c.viewed));
    }
    for (const char* unknown : {"", "First_Vesk", "reveal", "mac_shelf "})
        EXPECT_EQ(fromRawValue<S>(QString::fromLatin1(unknown)), std::nullopt) << unknown;
}

TEST(OnboardingSteps, ReasonRawValuesRoundTrip) {
    const QStringList expected{
        u"first_vesk_continue"_s,
        u"first_vesk_skip"_s,
        u"sample_screenshot_continue"_s,
        u"sample_screenshot_skip"_s,
        u"intent_continue"_s,
        u"mac_shelf_continue"_s,
        u"mac_shelf_skip"_s,
        u"first_list_create_v2_continue"_s,
        u"first_list_create_v2_skip"_s,
        u"indie_thanks_continue"_s,
        u"preview_continue"_s,
        u"bulk_screenshot_continue"_s,
        u"bulk_screenshot_skip"_s,
        u"push_permission_continue"_s,
        u"push_permission_skip"_s,
        u"mac_phone_done"_s,
    };
    ASSERT_EQ(allOnboardingTransitionReasons().size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const auto reason = allOnboardingTransitionReasons().at(i);
        EXPECT_EQ(rawValue(reason), expected.at(i));
        EXPECT_EQ(fromRawValue<R>(expected.at(i)), reason);
    }
}

TEST(OnboardingFlow, NextStepTable) {
    struct Case {
        R reason;
        const char* context; // hasFirstVesk, hasOwnVesk, showsPushPermission, showsPhoneStep
        std::optional<S> next;
    };
    const Case cases[] = {
        {R::firstVeskContinue, "0000", S::intent},
        {R::firstVeskContinue, "1111", S::intent},
        {R::firstVeskSkip, "0000", S::sampleScreenshot},
        {R::sampleScreenshotContinue, "1000", S::intent},
        {R::sampleScreenshotSkip, "0011", S::intent},
        {R::intentContinue, "0000", S::shelf},
        {R::shelfContinue, "1100", S::firstList},
        {R::shelfSkip, "1100", S::firstList},
        {R::shelfContinue, "1000", S::indieThanks},
        {R::shelfContinue, "0100", S::indieThanks},
        {R::shelfSkip, "0011", S::indieThanks},
        {R::firstListContinue, "1100", S::indieThanks},
        {R::firstListSkip, "1100", S::indieThanks},
        {R::indieThanksContinue, "1000", S::preview},
        {R::indieThanksContinue, "0011", S::pushPermission},
        {R::indieThanksContinue, "0001", S::phone},
        {R::indieThanksContinue, "0000", std::nullopt},
        {R::previewContinue, "1100", S::bulkScreenshot},
        {R::previewContinue, "1010", S::pushPermission},
        {R::previewContinue, "1001", S::phone},
        {R::previewContinue, "1000", std::nullopt},
        {R::bulkScreenshotContinue, "1111", S::pushPermission},
        {R::bulkScreenshotSkip, "1101", S::phone},
        {R::bulkScreenshotSkip, "1100", std::nullopt},
        {R::pushPermissionContinue, "0011", S::phone},
        {R::pushPermissionSkip, "0011", S::phone},
        {R::pushPermissionSkip, "0010", std::nullopt},
        {R::pushPermissionContinue, "1110", std::nullopt},
        {R::phoneDone, "0000", std::nullopt},
        {R::phoneDone, "1111", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.reason).toStdString() + " " + c.context);
        EXPECT_EQ(ctx(c.context).nextStep(c.reason), c.next);
    }
}

TEST(OnboardingFlow, PlannedSequences) {
    struct Case {
        const char* name;
        S from;
        const char* context;
        QStringList steps;
    };
    const Case cases[] = {
        {"new user, push offered, nothing saved",
         S::firstVesk,
         "0011",
         {u"first_vesk"_s, u"intent"_s, u"mac_shelf"_s, u"indie_thanks"_s, u"push_permission"_s,
          u"mac_phone"_s}},
        {"own item saved",
         S::firstVesk,
         "1111",
         {u"first_vesk"_s, u"intent"_s, u"mac_shelf"_s, u"first_list_create_v2"_s, u"indie_thanks"_s,
          u"preview"_s, u"bulk_screenshot"_s, u"push_permission"_s, u"mac_phone"_s}},
        {"sample saved",
         S::sampleScreenshot,
         "1011",
         {u"sample_screenshot"_s, u"intent"_s, u"mac_shelf"_s, u"indie_thanks"_s, u"preview"_s,
          u"push_permission"_s, u"mac_phone"_s}},
        {"returning user without push", S::intent, "0000", {u"intent"_s, u"mac_shelf"_s, u"indie_thanks"_s}},
        {"the last step alone", S::phone, "1111", {u"mac_phone"_s}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(names(ctx(c.context).plannedSteps(c.from)), c.steps);
    }
}

TEST(OnboardingFlow, StartStep) {
    EXPECT_EQ(onboardingStartStep(true, false), S::firstVesk);
    EXPECT_EQ(onboardingStartStep(false, true), S::firstVesk);
    EXPECT_EQ(onboardingStartStep(false, false), S::intent);
}

TEST(OnboardingFlow, ResumeStepAndHistory) {
    struct Case {
        const char* name;
        std::optional<S> stored;
        const char* context;
        S start;
        S resume;
        QStringList history;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, "0000", S::firstVesk, S::firstVesk, {}},
        {"shelf after the first steps",
         S::shelf,
         "0000",
         S::firstVesk,
         S::shelf,
         {u"first_vesk"_s, u"intent"_s}},
        {"shelf for a returning user", S::shelf, "0000", S::intent, S::shelf, {u"intent"_s}},
        {"first list with an item",
         S::firstList,
         "1100",
         S::firstVesk,
         S::firstList,
         {u"first_vesk"_s, u"intent"_s, u"mac_shelf"_s}},
        {"first list without an item",
         S::firstList,
         "0000",
         S::firstVesk,
         S::indieThanks,
         {u"first_vesk"_s, u"intent"_s, u"mac_shelf"_s}},
        {"preview without an item",
         S::preview,
         "0000",
         S::intent,
         S::indieThanks,
         {u"intent"_s, u"mac_shelf"_s}},
        {"preview with a sample",
         S::preview,
         "1000",
         S::firstVesk,
         S::preview,
         {u"first_vesk"_s, u"intent"_s, u"mac_shelf"_s, u"indie_thanks"_s}},
        {"bulk with a sample",
         S::bulkScreenshot,
         "1000",
         S::firstVesk,
         S::indieThanks,
         {u"first_vesk"_s, u"intent"_s, u"mac_shelf"_s}},
        {"bulk with an own item",
         S::bulkScreenshot,
         "1100",
         S::firstVesk,
         S::bulkScreenshot,
         {u"first_vesk"_s, u"intent"_s, u"mac_shelf"_s, u"first_list_create_v2"_s, u"indie_thanks"_s,
          u"preview"_s}},
        {"push still offered",
         S::pushPermission,
         "0010",
         S::intent,
         S::pushPermission,
         {u"intent"_s, u"mac_shelf"_s, u"indie_thanks"_s}},
        {"push no longer offered, phone shown",
         S::pushPermission,
         "0001",
         S::firstVesk,
         S::phone,
         {u"first_vesk"_s, u"intent"_s, u"mac_shelf"_s, u"indie_thanks"_s}},
        {"push no longer offered, no phone",
         S::pushPermission,
         "0000",
         S::intent,
         S::indieThanks,
         {u"intent"_s, u"mac_shelf"_s}},
        {"sample step: no way back", S::sampleScreenshot, "1000", S::firstVesk, S::sampleScreenshot, {}},
        {"phone outside the plan", S::phone, "0000", S::intent, S::phone, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto context = ctx(c.context);
        const auto resume = context.resumeStep(c.stored, c.start);
        EXPECT_EQ(rawValue(resume), rawValue(c.resume));
        EXPECT_EQ(names(context.historyAtStart(c.start, resume)), c.history);
    }
}

} // namespace
} // namespace vesk
