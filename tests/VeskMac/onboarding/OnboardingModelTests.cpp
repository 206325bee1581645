// The onboarding model against a scripted backend, a saver that can be held and a clock the
// test moves: start and resume, the events of every step, the end of the flow, the step
// actions, and an abandoned model whose late tasks change nothing.

#include "tests/VeskMac/onboarding/OnboardingTestSupport.h"

#include "platform/foundation/async/Detached.h"
#include "tests/support/RunTask.h"

#include <QMimeData>

#include <QSignalSpy>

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

class OnboardingModelTest : public test::OnboardingModelFixture {};

TEST_F(OnboardingModelTest, NewUserStartsOnTheFirstItemAndKeepsStartedWithoutVesks) {
    auto model = makeModel();
    model->start(u"u1"_s, std::nullopt, true);
    EXPECT_EQ(model->step(), S::firstVesk);
    EXPECT_TRUE(model->history().isEmpty());
    EXPECT_EQ(model->context(), (OnboardingContext{false, false, true, true}));
    EXPECT_EQ(store.record(u"u1"_s), (OnboardingRecord{S::firstVesk, std::nullopt, false, true}));
    EXPECT_EQ(eventNames(), QStringList{u"onboarding setup first vesk viewed"_s});
    EXPECT_EQ(names(model->flowSteps()),
              (QStringList{u"first_vesk"_s, u"intent"_s, u"mac_shelf"_s, u"indie_thanks"_s,
                           u"push_permission"_s, u"mac_phone"_s}));
}

TEST_F(OnboardingModelTest, TheDotsCountThePathThatWillBeShown) {
    struct Case {
        const char* name;
        std::optional<OnboardingRecord> stored;
        std::optional<qint64> processed;
        bool push;
        QList<R> then;
        QStringList shown;
        S current;
    };
    const QString fv = u"first_vesk"_s, sample = u"sample_screenshot"_s, intent = u"intent"_s,
                  shelf = u"mac_shelf"_s, list = u"first_list_create_v2"_s, thanks = u"indie_thanks"_s,
                  preview = u"preview"_s, bulk = u"bulk_screenshot"_s, push = u"push_permission"_s,
                  phone = u"mac_phone"_s;
    const Case cases[] = {
        // Continue here needs the user's own first item, so its steps are counted from the start.
        {"new user before the first save",
         std::nullopt,
         std::nullopt,
         true,
         {},
         {fv, intent, shelf, list, thanks, preview, bulk, push, phone},
         S::firstVesk},
        {"skipped to the samples",
         std::nullopt,
         std::nullopt,
         true,
         {R::firstVeskSkip},
         {fv, sample, intent, shelf, thanks, preview, push, phone},
         S::sampleScreenshot},
        // The samples' skip leaves without a first item: the path is shorter from there on.
        {"samples skipped too",
         std::nullopt,
         std::nullopt,
         false,
         {R::firstVeskSkip, R::sampleScreenshotSkip},
         {fv, sample, intent, shelf, thanks, phone},
         S::intent},
        {"returning user", std::nullopt, 4, false, {}, {intent, shelf, thanks}, S::intent},
        {"own first item, on the shelf",
         OnboardingRecord{S::shelf, u"v1"_s, true, true},
         std::nullopt,
         false,
         {},
         {fv, intent, shelf, list, thanks, preview, bulk, phone},
         S::shelf},
        {"sample first item, on the thanks",
         OnboardingRecord{S::indieThanks, u"v1"_s, false, true},
         std::nullopt,
         false,
         {},
         {fv, intent, shelf, thanks, preview, phone},
         S::indieThanks},
        {"nothing saved, past the first item",
         OnboardingRecord{S::intent, std::nullopt, false, true},
         std::nullopt,
         false,
         {},
         {fv, intent, shelf, thanks, phone},
         S::intent},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.reset(u"u1"_s);
        if (c.stored)
            store.save(*c.stored, u"u1"_s);
        auto model = makeModel();
        model->start(u"u1"_s, c.processed, c.push);
        for (const R reason : c.then)
            model->advance(reason);
        ASSERT_EQ(model->step(), c.current);
        EXPECT_EQ(names(model->shownSteps()), c.shown);
    }
}

TEST_F(OnboardingModelTest, StartStepByProcessedCount) {
    struct Case {
        std::optional<qint64> count;
        S step;
        bool startedWithout;
    };
    const Case cases[] = {{std::nullopt, S::firstVesk, true}, {0, S::firstVesk, true}, {1, S::intent, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count ? *c.count : -1);
        store.reset(u"u1"_s);
        auto model = makeModel();
        model->start(u"u1"_s, c.count, false);
        EXPECT_EQ(model->step(), c.step);
        EXPECT_EQ(store.record(u"u1"_s).startedWithoutVesks, c.startedWithout);
    }
}

TEST_F(OnboardingModelTest, ResumesOnTheStoredStepAndGoesBackWithoutATransition) {
    store.save({S::shelf, std::nullopt, false, true}, u"u1"_s);
    auto model = makeModel();
    model->start(u"u1"_s, 5, false);
    EXPECT_EQ(model->step(), S::shelf);
    EXPECT_EQ(names(model->history()), (QStringList{u"first_vesk"_s, u"intent"_s}));
    model->goBack();
    EXPECT_EQ(model->step(), S::intent);
    EXPECT_EQ(store.record(u"u1"_s).step, S::intent);
    EXPECT_EQ(eventNames(),
              (QStringList{u"onboarding setup mac shelf viewed"_s, u"onboarding setup intent viewed"_s}));
    EXPECT_TRUE(events(u"onboarding setup flow transition"_s).isEmpty());
}

TEST_F(OnboardingModelTest, ResumedFirstItemCanContinueAtOnce) {
    store.save({S::firstVesk, u"v9"_s, true, true}, u"u1"_s);
    auto model = makeModel();
    model->start(u"u1"_s, std::nullopt, false);
    EXPECT_EQ(model->firstVesk(), FirstVeskState::saved(u"v9"_s));
    EXPECT_TRUE(model->canContinueFirstVesk());
    EXPECT_TRUE(model->context().hasOwnVesk);
}

TEST_F(OnboardingModelTest, BackDoesNothingOnAStepOutsideThePlan) {
    store.save({S::sampleScreenshot, u"v1"_s, false, true}, u"u1"_s);
    auto model = makeModel();
    model->start(u"u1"_s, std::nullopt, false);
    ASSERT_EQ(model->step(), S::sampleScreenshot);
    model->goBack();
    EXPECT_EQ(model->step(), S::sampleScreenshot);
    EXPECT_EQ(eventNames().size(), 1);
}

TEST_F(OnboardingModelTest, TransitionsReportTheirWayAndTheLastOneFinishes) {
    auto model = makeModel();
    QList<std::optional<QString>> finished;
    model->onFinished = [&](std::optional<QString> id) { finished.append(id); };
    model->start(u"u1"_s, 3, false);
    ASSERT_EQ(model->step(), S::intent);
    clock->advanceSeconds(1.25);
    model->advance(R::intentContinue);
    model->advance(R::shelfSkip);
    ASSERT_EQ(model->step(), S::indieThanks);
    EXPECT_TRUE(finished.isEmpty());
    model->advance(R::indieThanksContinue);

    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished.first(), std::nullopt);
    EXPECT_TRUE(store.isComplete(u"u1"_s));
    EXPECT_EQ(store.record(u"u1"_s).step, std::nullopt);

    const auto transitions = events(u"onboarding setup flow transition"_s);
    ASSERT_EQ(transitions.size(), 3);
    EXPECT_EQ(transitions[1].properties, (QVariantMap{{u"from_step"_s, u"mac_shelf"_s},
                                                      {u"to_step"_s, u"indie_thanks"_s},
                                                      {u"reason"_s, u"mac_shelf_skip"_s},
                                                      {u"has_first_vesk_preview"_s, false},
                                                      {u"completed"_s, false}}));
    EXPECT_EQ(transitions[2].properties.value(u"to_step"_s), u"completed"_s);
    EXPECT_EQ(transitions[2].properties.value(u"completed"_s), true);
    const auto names = eventNames();
    EXPECT_EQ(names.last(), u"onboarding setup flow summary"_s);
    EXPECT_EQ(names.at(names.size() - 2), u"onboarding setup flow transition"_s);
    EXPECT_EQ(events(u"onboarding setup flow summary"_s).first().properties,
              (QVariantMap{{u"outcome"_s, u"completed"_s},
                           {u"final_step"_s, u"indie_thanks"_s},
                           {u"first_vesk_created"_s, false},
                           {u"mac_shelf_practiced"_s, false},
                           {u"bulk_screenshot_count"_s, 0},
                           {u"first_vesk_source"_s, u"none"_s},
                           {u"selected_intents"_s, QStringList()},
                           {u"duration_ms"_s, qint64(1250)}}));
}

TEST_F(OnboardingModelTest, PracticeCountsOncePerVisitOfTheShelf) {
    store.save({S::intent, std::nullopt, false, false}, u"u1"_s);
    auto model = makeModel();
    model->start(u"u1"_s, 3, false);
    model->notePracticeDrop();
    EXPECT_FALSE(model->shelfPracticed());
    model->advance(R::intentContinue);
    model->notePracticeDrop();
    model->notePracticeDrop();
    EXPECT_TRUE(model->shelfPracticed());
    EXPECT_EQ(events(u"onboarding setup mac shelf practiced"_s).size(), 1);
    model->goBack();
    model->advance(R::intentContinue);
    EXPECT_FALSE(model->shelfPracticed());
}

TEST_F(OnboardingModelTest, PreviewOpensTheFirstItemOnlyThroughViewFirstVesk) {
    for (const bool view : {false, true}) {
        SCOPED_TRACE(view);
        store.reset(u"u1"_s);
        store.save({S::preview, u"v1"_s, false, false}, u"u1"_s);
        fake->setReply(test::detailPath, test::detailReply(u"v1"_s, u"Title"_s, u"completed"_s));
        auto model = makeModel();
        std::optional<std::optional<QString>> finished;
        model->onFinished = [&](std::optional<QString> id) { finished = id; };
        model->start(u"u1"_s, 3, false);
        ASSERT_EQ(model->step(), S::preview);
        if (view)
            model->viewFirstVesk();
        else
            model->advance(R::previewContinue);
        ASSERT_TRUE(finished.has_value());
        EXPECT_EQ(*finished, view ? std::optional(u"v1"_s) : std::nullopt);
    }
}

TEST_F(OnboardingModelTest, EnableNotificationsAdvancesOnlyAfterTheAnswer) {
    store.save({S::pushPermission, std::nullopt, false, true}, u"u1"_s);
    auto model = makeModel();
    OneShot<void> answer;
    model->requestNotifications = [answer]() -> QCoro::Task<void> { co_await answer; };
    model->start(u"u1"_s, std::nullopt, true);
    ASSERT_EQ(model->step(), S::pushPermission);
    bool done = false;
    spawnDetached(u"t"_s, [&]() -> QCoro::Task<void> {
        co_await model->enableNotifications();
        done = true;
    });
    settle();
    EXPECT_EQ(model->step(), S::pushPermission);
    answer.resume();
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_EQ(model->step(), S::phone);
}

TEST_F(OnboardingModelTest, SkippingPushDefersThePrompt) {
    store.save({S::pushPermission, std::nullopt, false, false}, u"u1"_s);
    auto model = makeModel();
    model->start(u"u1"_s, 3, true);
    clock->advanceSeconds(30);
    model->skipPushPermission();
    ASSERT_EQ(pushDeferrals.size(), 1);
    EXPECT_EQ(pushDeferrals.first(), clock->now());
    EXPECT_TRUE(store.isComplete(u"u1"_s));
}

TEST_F(OnboardingModelTest, DetachedModelIgnoresLateTasks) {
    store.save({S::pushPermission, std::nullopt, false, true}, u"u1"_s);
    auto model = makeModel();
    int finishedCalls = 0;
    model->onFinished = [&](std::optional<QString>) { ++finishedCalls; };
    OneShot<void> answer;
    model->requestNotifications = [answer]() -> QCoro::Task<void> { co_await answer; };
    model->start(u"u1"_s, std::nullopt, true);
    bool done = false;
    spawnDetached(u"t"_s, [&, m = model]() -> QCoro::Task<void> {
        co_await m->enableNotifications();
        done = true;
    });
    settle();
    const auto keys = defaults.allKeys();
    const auto stored = store.record(u"u1"_s);
    analytics.clear();

    // The window closes; the application lets go of the model.
    model->detach();
    std::weak_ptr<OnboardingModel> weak = model;
    model.reset();
    answer.resume();
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    settle();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(finishedCalls, 0);
    EXPECT_EQ(store.record(u"u1"_s), stored);
    EXPECT_FALSE(store.isComplete(u"u1"_s));
    EXPECT_EQ(defaults.allKeys(), keys);
    EXPECT_TRUE(analytics.events().isEmpty());
}

TEST_F(OnboardingModelTest, DetachedModelIgnoresALateListCreationAndFirstSave) {
    store.save({S::firstList, u"v1"_s, true, true}, u"u1"_s);
    auto model = makeModel();
    model->start(u"u1"_s, std::nullopt, false);
    ASSERT_EQ(model->step(), S::firstList);
    fake->setReply(test::createListPath, QJsonObject{{u"list_id"_s, u"list-1"_s}});
    fake->hold(test::createListPath);
    model->setListTitle(u"Trips"_s);
    model->createFirstList();
    ASSERT_TRUE(test::spinUntil([&] { return fake->heldCount(test::createListPath) == 1; }));
    model->detach();
    fake->releaseAll();
    ASSERT_TRUE(test::spinUntil([&] { return !model->isCreatingList(); }));
    EXPECT_EQ(model->step(), S::firstList);
    EXPECT_EQ(store.record(u"u1"_s).step, S::firstList);

    // A first save that ends after the window closed leaves the stored record alone.
    auto other = makeModel();
    other->start(u"u2"_s, std::nullopt, false);
    const auto stored = store.record(u"u2"_s);
    saver->hold = true;
    QMimeData mime;
    mime.setUrls({QUrl(u"https://example.com/a"_s)});
    other->acceptFirstVeskDrop(DropPasteboard::fromMimeData(mime));
    ASSERT_TRUE(test::spinUntil([&] { return saver->heldCount() == 1; }));
    other->detach();
    saver->release();
    ASSERT_TRUE(test::spinUntil([&] { return other->firstVesk().kind == FirstVeskState::Case::saved; }));
    EXPECT_EQ(store.record(u"u2"_s), stored);
    EXPECT_EQ(sleeper.pending(), 0);
}

} // namespace
} // namespace vesk
