// The step work of the onboarding model: what the first-item step saves and says, the
// continue delay, samples, the reveal wait against a clock the test moves, intents, the
// first list and the bulk screenshots.

#include "tests/VeskMac/onboarding/OnboardingTestSupport.h"

#include "VeskAPI/models/RemmetClientError.h"
#include "platform/foundation/Text.h"
#include "tests/support/RecordingLogBackend.h"
#include "tests/support/RunTask.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QMimeData>
#include <QTemporaryDir>

namespace vesk {
namespace {

using namespace Qt::StringLiterals;
using S = OnboardingStep;
using test::detailPath;
using test::detailReply;

// Goes through a real QMimeData, so tests feed the model what an actual drop would give. An empty
// argument sets no format at all, which is not the same as setting an empty one.
DropPasteboard pasteboard(const QList<QUrl>& urls, const QString& text = {}) {
    QMimeData mime;
    if (!urls.isEmpty())
        mime.setUrls(urls);
    if (!text.isEmpty())
        mime.setText(text);
    return DropPasteboard::fromMimeData(mime);
}

// Adds two helpers to the shared fixture: one puts a model on a chosen step with a seeded record,
// the other waits for the first save to reach a state. Each test starts with these, then acts and
// reads the fixture's fakes: store, saver, sleeper, analytics and panel.
class OnboardingStepWorkTest : public test::OnboardingModelFixture {
protected:
    // The record has to be in the store before start() runs, as that is how the model comes up on
    // the wanted step. Events sent while starting are cleared last, so a test counts only what its
    // own actions report.
    std::shared_ptr<OnboardingModel> startedOn(S step, std::optional<QString> firstVesk = std::nullopt,
                                               bool own = true) {
        store.save({step, firstVesk, own, true}, u"u1"_s);
        auto model = makeModel();
        model->start(u"u1"_s, std::nullopt, true);
        settle();
        analytics.clear();
        return model;
    }
    // Compares the kind alone. A saved id or a failure message still needs its own check once this
    // returns true.
    bool waitForFirstVesk(const std::shared_ptr<OnboardingModel>& model, FirstVeskState::Case kind) {
        return test::spinUntil([&] { return model->firstVesk().kind == kind; });
    }
};

TEST_F(OnboardingStepWorkTest, TheFirstSaveNeitherGrowsNorRestartsTheDotsPath) {
    auto model = startedOn(S::firstVesk);
    // Taken before the drop and compared twice below, after the save and after the advance, since
    // either one could rebuild the path.
    const auto before = model->shownSteps();
    model->acceptFirstVeskDrop(pasteboard({QUrl(u"https://example.com/a"_s)}));
    ASSERT_TRUE(waitForFirstVesk(model, FirstVeskState::Case::saved));
    EXPECT_EQ(model->shownSteps(), before);
    EXPECT_EQ(model->shownSteps(), model->flowSteps());
    model->advance(OnboardingTransitionReason::firstVeskContinue);
    EXPECT_EQ(model->shownSteps(), before);
    // The dots are the same but the position has moved: the step after the first one sits at index
    // 1.
    EXPECT_EQ(model->shownSteps().indexOf(model->step()), 1);
}

// Walks inputs that leave nothing to save. Items that were never saveable share one general
// message, while a file that could not be read or copied gets a message of its own, with its name
// when it is known.
TEST_F(OnboardingStepWorkTest, NothingSaveableGivesAMessageAndNoEvent) {
    struct Case {
        const char* name;
        QList<DropItem> items;
        QString message;
    };
    const Case cases[] = {
        {"nothing", {}, u"Vesk needs a link, an image, or a PDF"_s},
        {"text", {DropItem::text(u"hello"_s)}, u"Vesk needs a link, an image, or a PDF"_s},
        {"unsupported",
         {DropItem::unsupported(u"public.data"_s, u"a.bin"_s)},
         u"Vesk needs a link, an image, or a PDF"_s},
        {"unreadable with a name", {DropItem::unreadable(u"a.png"_s)}, u"Vesk couldn\u2019t read a.png."_s},
        {"unreadable", {DropItem::unreadable(std::nullopt)}, u"Vesk couldn\u2019t read what you dropped."_s},
        {"its copy not written for want of space",
         {DropItem::uncopied(u"a.png"_s, ENOSPC)},
         u"Vesk couldn\u2019t save a.png: the disk is full."_s},
    };
    // One model serves all the cases, so this also shows that a failed state accepts another
    // attempt.
    auto model = startedOn(S::firstVesk);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs the save to its end, so the state can be read on the next line without waiting.
        test::runTask(model->saveFirstVesk(c.items, true, u"drop"_s, std::nullopt));
        EXPECT_EQ(model->firstVesk(), FirstVeskState::failed(c.message));
    }
    // Checked after the loop, so it covers all the cases together: with nothing to save, not even
    // a started or failed event goes out.
    EXPECT_TRUE(eventNames().isEmpty());
    EXPECT_TRUE(saver->linkCalls.isEmpty());
}

TEST_F(OnboardingStepWorkTest, DropSavesTheFirstSaveableItemAndEnablesContinueAfterTheDelay) {
    auto model = startedOn(S::firstVesk);
    // The link comes first and the image second. Only the link may reach the saver, which is why
    // the image count is checked to be 0 below.
    model->acceptFirstVeskDrop(
        pasteboard({QUrl(u"https://example.com/a"_s), QUrl::fromLocalFile(imageFile(u"b.png"_s))}));
    ASSERT_TRUE(waitForFirstVesk(model, FirstVeskState::Case::saved));
    EXPECT_EQ(model->firstVesk(), FirstVeskState::saved(u"vesk-1"_s));
    ASSERT_EQ(saver->linkCalls.size(), 1);
    EXPECT_EQ(saver->linkCalls.first().url.toString(), u"https://example.com/a"_s);
    EXPECT_EQ(saver->imageCreates, 0);
    // The new id must be in the stored record as well as in the model, so that a later start finds
    // it.
    EXPECT_EQ(store.record(u"u1"_s), (OnboardingRecord{S::firstVesk, u"vesk-1"_s, true, true}));
    EXPECT_TRUE(model->context().hasFirstVesk && model->context().hasOwnVesk);

    // Whole maps are compared, so an extra property would fail too. For a drop, sample_id is
    // present with a null string rather than left out.
    const QVariantMap properties{{u"source"_s, u"drop"_s}, {u"sample_id"_s, QString()}};
    EXPECT_EQ(events(u"onboarding setup first vesk upload started"_s).first().properties, properties);
    EXPECT_EQ(events(u"onboarding setup first vesk upload succeeded"_s).first().properties, properties);

    EXPECT_FALSE(model->canContinueFirstVesk());
    // The delay is 1500 ms: at 1499 Continue is still off, and one more millisecond turns it on.
    // Settling in between gives a continue that came too early the chance to show itself.
    sleeper.advance(std::chrono::milliseconds(1499));
    test::OnboardingModelFixture::settle();
    EXPECT_FALSE(model->canContinueFirstVesk());
    sleeper.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(test::spinUntil([&] { return model->canContinueFirstVesk(); }));
}

TEST_F(OnboardingStepWorkTest, ASecondOfferWhileSavingIsDropped) {
    auto model = startedOn(S::firstVesk);
    // Holding the saver keeps the first save in flight, so the second drop surely arrives in the
    // saving state.
    saver->hold = true;
    model->acceptFirstVeskDrop(pasteboard({QUrl(u"https://example.com/a"_s)}));
    ASSERT_TRUE(test::spinUntil([&] { return saver->heldCount() == 1; }));
    EXPECT_EQ(model->firstVesk(), FirstVeskState::saving());
    const auto before = eventNames();
    model->acceptFirstVeskDrop(pasteboard({QUrl(u"https://example.com/b"_s)}));
    test::OnboardingModelFixture::settle();
    // The second drop is neither queued nor reported: no event is added here, and the saver has
    // seen one link even after the first save ends.
    EXPECT_EQ(eventNames(), before);
    saver->hold = false;
    saver->release();
    ASSERT_TRUE(waitForFirstVesk(model, FirstVeskState::Case::saved));
    EXPECT_EQ(saver->linkCalls.size(), 1);
}

// A rejection and a thrown error both end in the failed state but differ in the rest. A rejection
// shows the text it carries and sends no failed event; an error shows a general text and reports
// the stage it failed in.
TEST_F(OnboardingStepWorkTest, RejectedAndFailedSaves) {
    auto model = startedOn(S::firstVesk);
    // The saver plays back scripted outcomes, so the outcome must be pushed before the save that
    // is to meet it.
    saver->script.push_back(BackendSaveResult::rejected(u"blocked"_s, u"Not this one."_s));
    test::runTask(model->saveFirstVesk({DropItem::link({Url::parse(u"https://a.example"_s).value(), {}, {}})},
                                       true, u"drop"_s, std::nullopt));
    EXPECT_EQ(model->firstVesk(), FirstVeskState::failed(u"Not this one."_s));
    EXPECT_TRUE(events(u"onboarding setup first vesk upload failed"_s).isEmpty());

    saver->script.push_back(std::make_exception_ptr(RemmetClientError::httpError(400, u"bad"_s)));
    test::runTask(model->saveFirstVesk({DropItem::link({Url::parse(u"https://a.example"_s).value(), {}, {}})},
                                       true, u"drop"_s, std::nullopt));
    EXPECT_EQ(model->firstVesk(), FirstVeskState::failed(u"Vesk couldn\u2019t save this. Try again."_s));
    const auto failed = events(u"onboarding setup first vesk upload failed"_s);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first().properties, (QVariantMap{{u"failure_stage"_s, u"creating"_s}}));
    // Neither attempt may leave an id behind, or the record would claim a first item that was not
    // saved.
    EXPECT_EQ(store.record(u"u1"_s).firstVeskID, std::nullopt);
}

TEST_F(OnboardingStepWorkTest, ChoosingAFileUsesThePanelAndCancellingChangesNothing) {
    auto model = startedOn(S::firstVesk);
    // No answer has been set for the panel yet, which stands for the user cancelling. The panel is
    // still called once, and the state stays idle.
    model->chooseFirstVeskFile();
    ASSERT_EQ(panelCalls.size(), 1);
    EXPECT_EQ(std::get<1>(panelCalls.first()), false);
    EXPECT_EQ(model->firstVesk(), FirstVeskState::idle());

    // The same call now gets a file. It follows the same save path as a drop and differs in the
    // source it reports.
    panelAnswer = {QUrl::fromLocalFile(imageFile(u"c.png"_s))};
    model->chooseFirstVeskFile();
    ASSERT_TRUE(waitForFirstVesk(model, FirstVeskState::Case::saved));
    EXPECT_EQ(saver->imageCreates, 1);
    EXPECT_EQ(events(u"onboarding setup first vesk upload started"_s).first().properties.value(u"source"_s),
              u"file_picker"_s);
}

// A sample counts as a first item but not as the user's own, and that difference decides which
// steps follow.
TEST_F(OnboardingStepWorkTest, SamplesSaveAsNotOwnAndAMissingImageDoesNothing) {
    auto model = startedOn(S::sampleScreenshot);
    const auto sample = OnboardingSampleScreenshotCatalog::all().at(1);
    // The sample's image is not on disk yet. The pick must then have no effect at all: no selected
    // sample and no tapped event.
    model->pickSample(sample);
    test::OnboardingModelFixture::settle();
    EXPECT_EQ(model->pickedSampleID(), std::nullopt);
    EXPECT_TRUE(eventNames().isEmpty());

    // The image is added while the model is already running, so the second pick succeeds only
    // because the file is looked up at the time of the pick.
    QDir(dir.path()).mkpath(u"bundle/OnboardingSamples"_s);
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(
        image.save(dir.filePath(u"bundle/OnboardingSamples/"_s + sample.resourceName + u".jpg"_s), "JPEG"));
    model->pickSample(sample);
    ASSERT_TRUE(waitForFirstVesk(model, FirstVeskState::Case::saved));
    EXPECT_EQ(model->pickedSampleID(), sample.id);
    EXPECT_FALSE(model->context().hasOwnVesk);
    EXPECT_TRUE(model->context().hasFirstVesk);
    EXPECT_EQ(events(u"onboarding setup sample screenshot tapped"_s).first().properties,
              (QVariantMap{{u"sample_id"_s, sample.id}}));
    EXPECT_EQ(events(u"onboarding setup sample screenshot upload succeeded"_s).first().properties,
              (QVariantMap{{u"source"_s, u"sample"_s}, {u"sample_id"_s, sample.id}}));
    // With only a sample saved, the path runs from the sample through intents and the shelf
    // straight to indieThanks.
    model->advance(OnboardingTransitionReason::sampleScreenshotContinue);
    model->advance(OnboardingTransitionReason::intentContinue);
    model->advance(OnboardingTransitionReason::shelfContinue);
    EXPECT_EQ(model->step(), S::indieThanks);
}

// Follows one wait through three fetches: a timeout, an untitled item still processing, then a
// titled one. Only the third ends the wait, so neither an error nor an early reply without a title
// stops the polling.
TEST_F(OnboardingStepWorkTest, RevealWaitPollsEveryTwoSecondsUntilTitled) {
    // Queued outcomes are used up in order before the standing reply set below, so the third fetch
    // is the first to see the title.
    fake->enqueueError(detailPath, UrlError(UrlError::TimedOut));
    fake->enqueueReply(detailPath, detailReply(u"v1"_s, std::nullopt, u"processing"_s));
    fake->setReply(detailPath, detailReply(u"v1"_s, u"Pad Thai"_s, u"completed"_s));
    auto model = startedOn(S::indieThanks, u"v1"_s, true);
    model->advance(OnboardingTransitionReason::indieThanksContinue);
    ASSERT_EQ(model->step(), S::preview);

    // The failed fetch waits 2 s before the next try.
    ASSERT_TRUE(test::spinUntil([&] { return sleeper.pending() == 1; }));
    EXPECT_EQ(fake->callCount(detailPath), 1);
    EXPECT_EQ(model->preview(), std::nullopt);
    // The fake clock moves only here, so the second fetch cannot happen before this line.
    sleeper.advance(std::chrono::milliseconds(2000));
    // Waits for the preview and also for the next sleep to be registered. Moving the clock before
    // that sleep exists would not count towards it.
    ASSERT_TRUE(test::spinUntil([&] { return model->preview().has_value() && sleeper.pending() == 1; }));
    EXPECT_TRUE(model->preview()->isProcessing);
    // One millisecond short of the interval, so the count must still be 2. The last millisecond
    // brings it to 2000 and allows the third fetch.
    sleeper.advance(std::chrono::milliseconds(1999));
    test::OnboardingModelFixture::settle();
    EXPECT_EQ(fake->callCount(detailPath), 2);
    sleeper.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(test::spinUntil([&] { return !model->isRevealWaitRunning(); }));
    EXPECT_EQ(model->preview()->title, u"Pad Thai"_s);
    EXPECT_EQ(fake->callCount(detailPath), 3);
    EXPECT_EQ(events(u"onboarding setup reveal wait started"_s).size(), 1);
    EXPECT_EQ(events(u"onboarding setup reveal wait finished"_s).size(), 1);
    // The wait after the error and the wait after the untitled reply have the same length; there
    // is no back-off.
    for (const auto d : sleeper.requested())
        EXPECT_EQ(d, std::chrono::milliseconds(2000));
}

// Covers the ways a wait ends without a title: processing failed, the item is gone, or the model
// is detached. In each, nothing may go on polling afterwards.
TEST_F(OnboardingStepWorkTest, RevealWaitEndsForAFailedOrVanishedItemAndWithTheModel) {
    struct Case {
        const char* name;
        QJsonValue reply;
    };
    const Case cases[] = {
        {"processing failed", detailReply(u"v1"_s, std::nullopt, u"FAILED"_s)},
        {"item gone", QJsonObject{{u"item"_s, QJsonValue::Null}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake->setReply(detailPath, c.reply);
        // The fake is shared by the cases and its count keeps growing, so each case compares
        // against its own starting value.
        const int before = fake->callCount(detailPath);
        auto model = startedOn(S::preview, u"v1"_s, false);
        ASSERT_TRUE(test::spinUntil([&] { return !model->isRevealWaitRunning(); }));
        EXPECT_EQ(sleeper.pending(), 0);
        // Ten seconds is five polling intervals, so a wait that was still alive would fetch again
        // and push the count past before + 1.
        sleeper.advance(std::chrono::milliseconds(10'000));
        test::OnboardingModelFixture::settle();
        EXPECT_EQ(fake->callCount(detailPath), before + 1);
        EXPECT_TRUE(events(u"onboarding setup reveal wait finished"_s).isEmpty());
    }

    // A wait on an item still processing stops when the model is abandoned.
    fake->setReply(detailPath, detailReply(u"v1"_s, std::nullopt, u"processing"_s));
    auto model = startedOn(S::preview, u"v1"_s, false);
    // The wait is now asleep between two fetches, so detaching has to end it without the clock
    // moving.
    ASSERT_TRUE(test::spinUntil([&] { return sleeper.pending() == 1; }));
    model->detach();
    ASSERT_TRUE(test::spinUntil([&] { return !model->isRevealWaitRunning(); }));
    // Counted after the wait has stopped. The long advance that follows must add nothing.
    const int calls = fake->callCount(detailPath);
    sleeper.advance(std::chrono::milliseconds(10'000));
    test::OnboardingModelFixture::settle();
    EXPECT_EQ(fake->callCount(detailPath), calls);
}

// The item is already titled, so each wait ends on its first fetch. Two entries must still give
// two started events and two fetches: the title from the first visit is not used to skip the
// second wait.
TEST_F(OnboardingStepWorkTest, EnteringThePreviewAgainRestartsTheWait) {
    fake->setReply(detailPath, detailReply(u"v1"_s, u"Done"_s, u"completed"_s));
    auto model = startedOn(S::indieThanks, u"v1"_s, false);
    model->advance(OnboardingTransitionReason::indieThanksContinue);
    ASSERT_TRUE(test::spinUntil([&] { return !model->isRevealWaitRunning(); }));
    model->goBack();
    model->advance(OnboardingTransitionReason::indieThanksContinue);
    ASSERT_TRUE(test::spinUntil([&] { return !model->isRevealWaitRunning(); }));
    EXPECT_EQ(events(u"onboarding setup reveal wait started"_s).size(), 2);
    EXPECT_EQ(fake->callCount(detailPath), 2);
}

TEST_F(OnboardingStepWorkTest, IntentsAreReportedWhenPickedAndSavedOnContinue) {
    fake->setReply(test::intentsPath, QJsonObject{{u"screenshot_intent_keys"_s, QJsonArray()},
                                                  {u"screenshot_content_kinds"_s, QJsonArray()},
                                                  {u"selected_at"_s, 1.0},
                                                  {u"updated_at"_s, 1.0}});
    auto model = startedOn(S::intent);
    // Three toggles leave recipes picked: on, off, on. Only the two picks are reported, and
    // shopping adds one, which makes the three events counted below.
    model->toggleIntent(ScreenshotSuggestionIntent::recipes);
    model->toggleIntent(ScreenshotSuggestionIntent::recipes);
    model->toggleIntent(ScreenshotSuggestionIntent::recipes);
    model->toggleIntent(ScreenshotSuggestionIntent::shopping);
    const auto picked = events(u"onboarding setup intent selected"_s);
    ASSERT_EQ(picked.size(), 3);
    EXPECT_EQ(picked.first().properties, (QVariantMap{{u"intent"_s, u"recipes"_s}}));
    model->continueFromIntents();
    // The step changes at once, without waiting for the request, which is why the call itself is
    // waited for afterwards.
    EXPECT_EQ(model->step(), S::shelf);
    ASSERT_TRUE(test::spinUntil([&] { return fake->callCount(test::intentsPath) == 1; }));
    const auto args = *fake->calls(test::intentsPath).first().args;
    // Shopping comes first although recipes was picked first, so the keys are not sent in the
    // order of picking.
    EXPECT_EQ(args.at(u"screenshotIntentKeys"_s)->toArray(), (QJsonArray{u"shopping"_s, u"recipes"_s}));
    // The test sets no content kinds itself; they come from the picked intents. With no intents
    // the list is empty, as the next test shows.
    EXPECT_FALSE(args.at(u"screenshotContentKinds"_s)->toArray().isEmpty());
}

TEST_F(OnboardingStepWorkTest, AFailedIntentSaveIsOnlyLogged) {
    // Set up before the model runs, so the error line is caught. The log is the only place this
    // failure shows, and the step moves on regardless.
    test::ScopedRecordingLog log;
    fake->setError(test::intentsPath, UrlError(UrlError::NotConnectedToInternet));
    auto model = startedOn(S::intent);
    model->continueFromIntents();
    ASSERT_TRUE(test::spinUntil([&] { return !log->messages(u"MacOnboarding", LogLevel::error).isEmpty(); }));
    EXPECT_EQ(model->step(), S::shelf);
    const auto lines = log->messages(u"MacOnboarding", LogLevel::error);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().startsWith(u"Saving onboarding intents failed: "_s))
        << lines.first().toStdString();
    // Continuing without a pick still sends a request, with both lists empty rather than missing.
    const auto args = *fake->calls(test::intentsPath).first().args;
    EXPECT_TRUE(args.at(u"screenshotIntentKeys"_s)->toArray().isEmpty());
    EXPECT_TRUE(args.at(u"screenshotContentKinds"_s)->toArray().isEmpty());
}

// A name needs at least three characters after trimming. They are counted as graphemes: each emoji
// takes two UTF-16 code units, so the pair has four units but only two characters and creates
// nothing.
TEST_F(OnboardingStepWorkTest, FirstListNamesAndTheirReports) {
    struct Case {
        const char* name;
        QString title;
        QString description;
        bool todo;
        bool creates;
        QString sentTitle;
        // Says whether the name was one of the suggestions. The match is case-sensitive, so
        // "weeknight Dinners" is reported as custom.
        const char* titleSource;
        const char* listType;
    };
    const Case cases[] = {
        {"two letters", u"  ab  "_s, {}, false, false, {}, "", ""},
        {"two graphemes of four code units", u"\U0001F600\U0001F600"_s, {}, false, false, {}, "", ""},
        {"three letters", u"  abc \n"_s, u"   "_s, false, true, u"abc"_s, "custom", "standard"},
        {"a suggestion", u"Weeknight Dinners"_s, u" Quick "_s, false, true, u"Weeknight Dinners"_s,
         "suggestion", "standard"},
        {"a suggestion in another case",
         u"weeknight Dinners"_s,
         {},
         true,
         true,
         u"weeknight Dinners"_s,
         "custom",
         "todo"},
    };
    fake->setReply(test::createListPath, QJsonObject{{u"list_id"_s, u"list-7"_s}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one user, store and saver, so what the previous case left is removed
        // before the next model starts.
        store.reset(u"u1"_s);
        saver->listCalls.clear();
        auto model = startedOn(S::firstList, u"v1"_s, true);
        model->toggleIntent(ScreenshotSuggestionIntent::recipes);
        // The toggle above sent an event of its own. It is cleared, while the picked intent stays
        // and appears in the created event.
        analytics.clear();
        const int calls = fake->callCount(test::createListPath);
        model->setListTitle(c.title);
        model->setListDescription(c.description);
        model->setListIsTodo(c.todo);
        model->createFirstList();
        if (!c.creates) {
            // The flag is set within createFirstList(), so it can be read right after the call:
            // false for a name that is too short, true once a request is on its way.
            EXPECT_FALSE(model->isCreatingList());
            test::OnboardingModelFixture::settle();
            EXPECT_EQ(fake->callCount(test::createListPath), calls);
            continue;
        }
        EXPECT_TRUE(model->isCreatingList());
        ASSERT_TRUE(test::spinUntil([&] { return !model->isCreatingList(); }));
        EXPECT_EQ(model->step(), S::indieThanks);
        const auto args = *fake->calls(test::createListPath).last().args;
        EXPECT_EQ(args.at(u"title"_s)->toString(), c.sentTitle);
        // The request carries the type in upper case, while the event below has it in lower case.
        EXPECT_EQ(args.at(u"listType"_s)->toString(), c.todo ? u"TODO"_s : u"STANDARD"_s);
        // A blank description is left out of the request entirely. Three spaces trim to nothing,
        // so the key must be absent.
        EXPECT_EQ(args.contains(u"descriptionMarkdown"_s), !text::trimmed(c.description).isEmpty());
        // Creating the list is followed by a second call that puts the first item, v1, into it,
        // using the id from the reply.
        EXPECT_EQ(saver->listCalls, (QList<std::pair<QString, QString>>{{u"v1"_s, u"list-7"_s}}));
        const auto created = events(u"onboarding setup first list create v2 created"_s);
        ASSERT_EQ(created.size(), 1);
        EXPECT_EQ(created.first().properties,
                  (QVariantMap{{u"selected_intents"_s, QStringList{u"recipes"_s}},
                               {u"title_source"_s, QString::fromLatin1(c.titleSource)},
                               {u"list_type"_s, QString::fromLatin1(c.listType)},
                               {u"list_id"_s, u"list-7"_s}}));
    }
}

TEST_F(OnboardingStepWorkTest, AFailedListCreationStaysOnTheStepWithTheMessage) {
    fake->setError(test::createListPath, UrlError(UrlError::NotConnectedToInternet));
    auto model = startedOn(S::firstList, u"v1"_s, true);
    // Long enough to pass the length check, so the failure comes from the request and not from the
    // name.
    model->setListTitle(u"Trips"_s);
    model->createFirstList();
    ASSERT_TRUE(test::spinUntil([&] { return !model->isCreatingList(); }));
    EXPECT_EQ(model->step(), S::firstList);
    EXPECT_EQ(model->listError(), u"You're offline. Check your connection and try again."_s);
    const auto failed = events(u"onboarding setup first list create v2 create failed"_s);
    ASSERT_EQ(failed.size(), 1);
    // No list exists after the failure, so there is no id to report, and no item may be added to
    // one.
    EXPECT_FALSE(failed.first().properties.contains(u"list_id"_s));
    EXPECT_TRUE(saver->listCalls.isEmpty());
}

// Checks the limit of ten, what is left out of a batch, and how partial failures are counted.
// Links and PDFs are skipped, and a batch fails when it has no image or when no image could be
// saved.
TEST_F(OnboardingStepWorkTest, BulkBatches) {
    struct Case {
        const char* name;
        int images;
        int links;
        bool pdfOnly;
        int failures;
        // Its count is of images saved, unlike the field below, which counts images tried. With
        // five images and two failures this holds 3 and the event says 5.
        BulkUploadState end;
        int submittedCount; // -1: no submitted event
    };
    const QString message = u"We couldn't add those screenshots right now."_s;
    const Case cases[] = {
        {"twelve screenshots", 12, 0, false, 0, BulkUploadState::submitted(10), 10},
        {"links and screenshots", 2, 3, false, 0, BulkUploadState::submitted(2), 2},
        {"only a PDF", 0, 0, true, 0, BulkUploadState::failed(message), -1},
        {"three of five saved", 5, 0, false, 2, BulkUploadState::submitted(3), 5},
        {"none saved", 2, 0, false, 2, BulkUploadState::failed(message), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = startedOn(S::bulkScreenshot, u"v1"_s, true);
        QList<QUrl> urls;
        // The links are placed ahead of the images, so skipping them must not end the batch or use
        // up its count.
        for (int i = 0; i < c.links; ++i)
            urls << QUrl(u"https://example.com/%1"_s.arg(i));
        for (int i = 0; i < c.images; ++i)
            urls << QUrl::fromLocalFile(imageFile(u"shot-%1.png"_s.arg(i)));
        if (c.pdfOnly) {
            QFile pdf(dir.filePath(u"doc.pdf"_s));
            ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
            pdf.write("%PDF-1.4\n%%EOF\n");
            pdf.close();
            urls << QUrl::fromLocalFile(pdf.fileName());
        }
        // The first saves of the batch take these errors and the rest succeed, so a failure early
        // on must not stop the images after it.
        for (int i = 0; i < c.failures; ++i)
            saver->script.push_back(std::make_exception_ptr(RemmetClientError::httpError(400, u"no"_s)));
        const int creates = saver->imageCreates;
        model->acceptBulkDrop(pasteboard(urls));
        ASSERT_TRUE(test::spinUntil([&] {
            return model->bulk().kind == BulkUploadState::Case::submitted ||
                   model->bulk().kind == BulkUploadState::Case::failed;
        }));
        EXPECT_EQ(model->bulk(), c.end);
        EXPECT_TRUE(saver->linkCalls.isEmpty());
        const auto submitted = events(u"onboarding setup bulk screenshot submitted"_s);
        if (c.submittedCount < 0) {
            EXPECT_TRUE(submitted.isEmpty());
        } else {
            ASSERT_EQ(submitted.size(), 1);
            EXPECT_EQ(submitted.first().properties,
                      (QVariantMap{{u"count"_s, c.submittedCount}, {u"limit"_s, 10}}));
            // The saver is shared by the cases, hence the difference. Failed saves are included,
            // and each image is tried once: five images with two failures give 5, not 7.
            EXPECT_EQ(saver->imageCreates - creates, c.submittedCount);
        }
        // The model's own total follows the saved images, so it stays 0 after a failed batch even
        // when the event reported attempts.
        EXPECT_EQ(model->bulkSubmittedCount(),
                  c.end.kind == BulkUploadState::Case::submitted ? c.end.count : 0);
        // Outcomes or events left over here would be taken for the next case's.
        saver->script.clear();
        analytics.clear();
    }
}

TEST_F(OnboardingStepWorkTest, BulkBatchesAddUpInTheSummaryAndThePanelOffersScreenshotsOnly) {
    auto model = startedOn(S::bulkScreenshot, u"v1"_s, true);
    // With no answer set the panel acts as cancelled: the tap is reported, but the state stays
    // idle.
    model->chooseBulkScreenshots();
    ASSERT_EQ(panelCalls.size(), 1);
    // The image types the drop target takes, each a type the chooser can filter by.
    EXPECT_EQ(std::get<0>(panelCalls.first()),
              (QStringList{u"image/png"_s, u"image/tiff"_s, u"image/jpeg"_s, u"image/heic"_s, u"image/heif"_s,
                           u"image/gif"_s, u"image/webp"_s}));
    EXPECT_TRUE(std::get<1>(panelCalls.first()));
    EXPECT_EQ(std::get<2>(panelCalls.first()), dir.filePath(u"Screenshots"_s));
    EXPECT_EQ(eventNames(), QStringList{u"onboarding setup bulk screenshot select tapped"_s});
    EXPECT_EQ(model->bulk(), BulkUploadState::idle());

    // Two batches on one model. The state shows only the latest, 4 and then 6, while the summary
    // must give their sum, 10.
    for (const int count : {4, 6}) {
        panelAnswer.clear();
        for (int i = 0; i < count; ++i)
            panelAnswer << QUrl::fromLocalFile(imageFile(u"s%1-%2.png"_s.arg(count).arg(i)));
        model->chooseBulkScreenshots();
        ASSERT_TRUE(test::spinUntil([&] { return model->bulk() == BulkUploadState::submitted(count); }));
    }
    // The summary is sent at the end of the flow, so the remaining steps have to be walked before
    // it can be read.
    model->advance(OnboardingTransitionReason::bulkScreenshotContinue);
    model->advance(OnboardingTransitionReason::pushPermissionSkip);
    model->advance(OnboardingTransitionReason::phoneDone);
    const auto summary = events(u"onboarding setup flow summary"_s);
    ASSERT_EQ(summary.size(), 1);
    EXPECT_EQ(summary.first().properties.value(u"bulk_screenshot_count"_s), 10);
    EXPECT_EQ(summary.first().properties.value(u"first_vesk_source"_s), u"own"_s);
}

// A configured pictures folder counts only if it exists. Its Screenshots subfolder is preferred
// when present, and home is the fallback.
TEST(OnboardingScreenshotsFolderTest, PicturesOrItsScreenshotsFolderElseHome) {
    struct Case {
        const char* name;
        bool pictures;
        bool screenshots;
        const char* expected; // under the temporary home; "" is home itself
    };
    for (const Case& c :
         {Case{"no pictures folder", false, false, ""}, Case{"pictures only", true, false, "Pics"},
          Case{"screenshots kept in pictures", true, true, "Pics/Screenshots"}}) {
        test::TemporaryXdgHome xdg;
        QTemporaryDir home;
        // HOME belongs to the whole process, so its value is kept here and put back at the end of
        // each case.
        const QByteArray savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        const QString pictures = home.filePath(u"Pics"_s);
        QDir().mkpath(xdg.config());
        QFile dirs(xdg.config() + u"/user-dirs.dirs"_s);
        ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
        // $HOME is written literally and is expanded when the entry is read, so it resolves to the
        // temporary home set above.
        dirs.write("XDG_PICTURES_DIR=\"$HOME/Pics\"\n");
        dirs.close();
        // The first case skips this, leaving a configured path with no folder behind it, which
        // must give home.
        if (c.pictures)
            QDir().mkpath(pictures);
        if (c.screenshots)
            QDir().mkpath(pictures + u"/Screenshots"_s);
        const QString expected =
            *c.expected ? home.filePath(QString::fromLatin1(c.expected)) : QDir(home.path()).path();
        EXPECT_EQ(OnboardingModel::defaultScreenshotsFolder(), expected) << c.name;
        qputenv("HOME", savedHome);
    }
}

} // namespace
} // namespace vesk
