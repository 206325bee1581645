// The onboarding window's pages over a real model: one page per step with its identifier and
// controls, the shared page parts, drops through the drop area, the skip confirmation, the
// first-list form, Return on Continue, and a screenshot of every step under a display.

#include "tests/VeskMac/AppearanceSwitch.h"
#include "tests/VeskMac/Screenshots.h"
#include "tests/VeskMac/onboarding/OnboardingTestSupport.h"

#include "VeskConstants/VeskConstants.h"
#include "VeskMac/onboarding/OnboardingComponents.h"
#include "VeskMac/onboarding/OnboardingView.h"
#include "VeskMac/shell/AppPreferences.h"
#include "tests/VeskMac/FakeOutsideApp.h"
#include "tests/support/RunTask.h"

#include <QAbstractButton>
#include <QDir>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QStandardPaths>
#include <QTest>

namespace vesk {
namespace {

using namespace Qt::StringLiterals;
using S = OnboardingStep;

// Seeds the store, starts a model that resumes at the stored step and puts a view over it. The
// view is declared after the model, so it is destroyed first. A test that opens more than once
// detaches the earlier model, so that its late work cannot write to the store both share.
class OnboardingViewTest : public test::OnboardingModelFixture {
protected:
    void open(S step, std::optional<QString> firstVesk = std::nullopt, bool own = true, bool push = true) {
        // Saved before start(), which takes the step from the store; saving afterwards would leave
        // the model on another page. The last flag is true for every test that opens this way.
        store.save({step, firstVesk, own, true}, u"u1"_s);
        model = makeModel();
        model->start(u"u1"_s, std::nullopt, push);
        view = std::make_unique<OnboardingView>(model, nullptr);
        // Reads the fixture's clipboard at the moment of the call, so a test can fill it after
        // opening the view.
        view->readClipboard = [this] { return clipboard; };
    }
    // Searches only the current step page and gives null when there is none. A pointer from here
    // is good until the page is rebuilt, so look it up again after settleView(). Dialogs belong to
    // the view and are not found this way.
    template <typename T = QWidget> T* find(const QString& name) const {
        return view->stepPage() ? view->stepPage()->findChild<T*>(name) : nullptr;
    }
    // Lets a pending rebuild of the page run.
    void settleView() {
        settle();
        // processEvents() called outside an event loop does not carry out deleteLater(), so those
        // deletions are sent by hand. Without this, widgets of a replaced page could outlive the
        // rebuild.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    bool dragOver(QWidget* target, QMimeData& mime) {
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // QWidget's event() is protected while QObject's is public, hence the cast. The event goes
        // straight to the widget, with no real drag or window system involved.
        static_cast<QObject*>(target)->event(&enter);
        // Acceptance alone is not enough: the target must also settle on copy, not on moving the
        // dragged thing away.
        return enter.isAccepted() && enter.dropAction() == Qt::CopyAction;
    }
    bool drop(QWidget* target, QMimeData& mime) {
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject*>(target)->event(&event);
        return event.isAccepted();
    }

    std::shared_ptr<OnboardingModel> model;
    std::unique_ptr<OnboardingView> view;
    DropPasteboard clipboard;
};

TEST(OnboardingComponents, StepDots) {
    struct Case {
        int current;
        int count;
        int dots;
        int highlighted; // 0: none
        const char* label;
    };
    // The label repeats the numbers as given, while the drawing is bounded: a count of 0 still
    // shows one dot, and a current step below 1 or past the count highlights none.
    const Case cases[] = {{3, 9, 9, 3, "Step 3 of 9"},
                          {1, 0, 1, 1, "Step 1 of 0"},
                          {0, 4, 4, 0, "Step 0 of 4"},
                          {5, 4, 4, 0, "Step 5 of 4"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        OnboardingStepDots dots(c.current, c.count);
        // Dots are 7 wide with gaps of 6 between them, so nine dots take 9 * 7 + 8 * 6 = 111 and a
        // single dot takes 7.
        EXPECT_EQ(dots.sizeHint().width(), c.dots * 7 + (c.dots - 1) * 6);
        EXPECT_EQ(dots.accessibleName(), QString::fromLatin1(c.label));
        // Compares two truths per dot, so it fails both when the right dot lacks the accent and
        // when another one has it.
        for (int i = 1; i <= c.dots; ++i)
            EXPECT_EQ(dots.dotColor(i) == VeskPalette::accent().current(), i == c.highlighted) << i;
    }
}

TEST(OnboardingComponents, DashedZoneTurnsSolidWhileTargeted) {
    DashedDropZone zone(false, 172);
    EXPECT_EQ(zone.height(), 172);
    EXPECT_EQ(zone.dashPattern(), (QList<double>{6, 5}));
    EXPECT_DOUBLE_EQ(zone.fillOpacity(), 0.85);
    zone.setTargeted(true);
    // An empty pattern stands for a solid outline.
    EXPECT_TRUE(zone.dashPattern().isEmpty());
    EXPECT_DOUBLE_EQ(zone.fillOpacity(), 1.0);
}

TEST_F(OnboardingViewTest, EveryStepHasItsPageAndControls) {
    struct Case {
        S step;
        QString title;
        QStringList controls;
    };
    const QList<Case> cases{
        {S::firstVesk,
         u"Pick something to save"_s,
         {u"onboarding.chooseFile"_s, u"onboarding.pasteLink"_s, u"onboarding.skip"_s,
          u"onboarding.continue"_s}},
        {S::sampleScreenshot,
         u"No screenshots handy?"_s,
         {u"onboarding.sample.travel_philippines"_s, u"onboarding.sample.cocktail_ramen"_s,
          u"onboarding.skip"_s}},
        {S::intent,
         u"What kinds of things do you usually save?"_s,
         {u"onboarding.intent.shopping"_s, u"onboarding.intent.upcomingEvents"_s, u"onboarding.continue"_s}},
        {S::shelf, u"Save from anywhere"_s, {u"onboarding.shelf.link"_s, u"onboarding.skip"_s}},
        {S::firstList, u"Create your first list"_s, {u"onboarding.list.name"_s, u"onboarding.skip"_s}},
        {S::indieThanks, u"Vesk is made by 3 best friends"_s, {u"onboarding.continue"_s}},
        {S::preview,
         u"Your first Vesk is ready"_s,
         {u"onboarding.viewVesk"_s, u"onboarding.preview.processing"_s}},
        {S::bulkScreenshot,
         u"Got more screenshots?"_s,
         {u"onboarding.chooseScreenshots"_s, u"onboarding.skip"_s}},
        {S::pushPermission, u"Stay on top of your Vesks"_s, {u"onboarding.skip"_s, u"onboarding.continue"_s}},
        {S::phone, u"Get Vesk on your iPhone"_s, {u"onboarding.phone.code"_s, u"onboarding.continue"_s}},
    };
    // A reply that is still processing and has no title, so the preview page shows its processing
    // mark, one of the controls expected above.
    fake->setReply(test::detailPath, test::detailReply(u"v1"_s, std::nullopt, u"processing"_s));
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.step).toStdString());
        // The first list, the preview and the bulk step come after a saved item, so they are
        // opened with an item id; the others start without one.
        const bool needsItem = c.step == S::firstList || c.step == S::preview || c.step == S::bulkScreenshot;
        open(c.step, needsItem ? std::optional(u"v1"_s) : std::nullopt);
        ASSERT_EQ(model->step(), c.step);
        ASSERT_NE(view->stepPage(), nullptr);
        EXPECT_EQ(view->stepPage()->objectName(), u"onboarding."_s + rawValue(c.step));
        EXPECT_EQ(view->stepPage()->size(), QSize(760, 520));
        ASSERT_NE(find<QLabel>(u"onboarding.title"_s), nullptr);
        EXPECT_EQ(find<QLabel>(u"onboarding.title"_s)->text(), c.title);
        for (const auto& control : c.controls)
            EXPECT_NE(find(control), nullptr) << control.toStdString();
        // The next round replaces this model, and it must not write its own step over the one
        // saved for that round.
        model->detach();
    }
}

TEST_F(OnboardingViewTest, ColoursFollowASwitchFromLightToDark) {
    const auto build = [this]() -> std::unique_ptr<QWidget> {
        open(S::firstVesk);
        // Ownership of the view passes to the caller and the fixture's pointer becomes null. The
        // model stays with the fixture and so remains alive under the view.
        return std::unique_ptr<QWidget>(view.release());
    };
    const test::ViewColourCase cases[] = {
        {"window", build, [](QWidget* page) { return page->palette().color(QPalette::Window); },
         VeskPalette::background()},
        {"drop area", build,
         [](QWidget* page) {
             // The widget handed in is the one built above, which makes the cast to OnboardingView
             // valid. The text is looked for on the step page.
             return test::textColourOf(static_cast<OnboardingView*>(page)->stepPage(), u"Drop it here"_s);
         },
         VeskPalette::textPrimary()},
    };
    test::expectColoursFollowASwitchFromLightToDark(cases);
}

TEST_F(OnboardingViewTest, PageFollowsTheStepAndItsDots) {
    open(S::firstVesk);
    auto* dots = find<OnboardingStepDots>(u"onboarding.stepDots"_s);
    ASSERT_NE(dots, nullptr);
    EXPECT_EQ(dots->current(), 1);
    // Continue here comes only after the user's own first save: the dots count the steps
    // that follow one (first list, preview, bulk) from the start, so they do not grow then.
    EXPECT_EQ(dots->count(), 9);
    // Skipping changes the path ahead as well as the step: the position moves from 1 to 2 while
    // the total falls from 9 to 8.
    model->advance(OnboardingTransitionReason::firstVeskSkip);
    settleView();
    EXPECT_EQ(view->stepPage()->objectName(), u"onboarding.sample_screenshot"_s);
    // The page was replaced, so the earlier dots pointer may no longer be used.
    dots = find<OnboardingStepDots>(u"onboarding.stepDots"_s);
    ASSERT_NE(dots, nullptr);
    EXPECT_EQ(dots->current(), 2);
    EXPECT_EQ(dots->count(), 8);
    model->advance(OnboardingTransitionReason::sampleScreenshotContinue);
    settleView();
    // Back is offered on the intent step after the first steps.
    bool hasBack = false;
    // Back is recognised by its text among the quiet buttons, so a change of wording needs a
    // change here.
    for (auto* button : view->stepPage()->findChildren<OnboardingQuietButton*>())
        hasBack = hasBack || button->text() == u"Back"_s;
    EXPECT_TRUE(hasBack);
}

TEST_F(OnboardingViewTest, DropsThroughTheDropAreaSaveTheFirstItem) {
    open(S::firstVesk);
    auto* target = find<DropTargetView>(u"onboarding.dropArea"_s);
    ASSERT_NE(target, nullptr);
    auto* zone = find<DashedDropZone>(u"onboarding.dropZone"_s);
    ASSERT_NE(zone, nullptr);

    QMimeData unsupported;
    // A type the drop area does not know must be refused and must not light up the zone, which
    // would promise a drop that cannot happen.
    unsupported.setData(u"application/x-unknown"_s, "x");
    EXPECT_FALSE(dragOver(target, unsupported));
    EXPECT_FALSE(zone->isTargeted());

    QMimeData link;
    link.setUrls({QUrl(u"https://example.com/recipe"_s)});
    EXPECT_TRUE(dragOver(target, link));
    EXPECT_TRUE(zone->isTargeted());
    // The highlight is told to the view as well as to the zone, and the two have to agree.
    EXPECT_TRUE(view->isTargeted());
    EXPECT_TRUE(drop(target, link));
    // The drop itself has to end the highlight, since no separate leave event is sent here.
    EXPECT_FALSE(zone->isTargeted());
    // The save finishes in later turns of the event loop. With an empty script the saver answers
    // with a plain success.
    ASSERT_TRUE(test::spinUntil([&] { return model->firstVesk().kind == FirstVeskState::Case::saved; }));
    ASSERT_EQ(saver->linkCalls.size(), 1);
    EXPECT_EQ(saver->linkCalls.first().url.toString(), u"https://example.com/recipe"_s);
    settleView();
    EXPECT_EQ(find<QLabel>(u"onboarding.title"_s)->text(), u"You're all set"_s);
    // Once something is saved there is nothing left to skip, so the button is gone and not merely
    // disabled.
    EXPECT_EQ(find(u"onboarding.skip"_s), nullptr);
}

TEST_F(OnboardingViewTest, PasteALinkSavesWhatTheClipboardHolds) {
    open(S::firstVesk);
    QMimeData mime;
    mime.setText(u"https://example.com/pasted"_s);
    clipboard = DropPasteboard::fromMimeData(mime);
    find<QAbstractButton>(u"onboarding.pasteLink"_s)->click();
    ASSERT_TRUE(test::spinUntil([&] { return model->firstVesk().kind == FirstVeskState::Case::saved; }));
    EXPECT_EQ(saver->linkCalls.first().url.toString(), u"https://example.com/pasted"_s);
}

TEST_F(OnboardingViewTest, SkipAsksFirst) {
    // One round answers the question with "continue" and stays on the step, the other with "skip"
    // and moves on.
    for (const bool skip : {false, true}) {
        SCOPED_TRACE(skip);
        open(S::firstVesk);
        find<QAbstractButton>(u"onboarding.skip"_s)->click();
        EXPECT_TRUE(model->showsSkipConfirmation());
        QMessageBox* alert = nullptr;
        // The alert is searched from the view, not from the step page, and waited for because it
        // need not be visible as soon as the click returns.
        ASSERT_TRUE(test::spinUntil([&] {
            alert = view->findChild<QMessageBox*>(u"onboarding.skipConfirmation"_s);
            return alert != nullptr && alert->isVisible();
        }));
        EXPECT_EQ(alert->text(), u"Save something to create your first Vesk. It only takes a few seconds!"_s);
        alert
            ->findChild<QAbstractButton*>(skip ? u"onboarding.skipConfirmation.skip"_s
                                               : u"onboarding.skipConfirmation.continue"_s)
            ->click();
        settleView();
        EXPECT_FALSE(model->showsSkipConfirmation());
        // The question alone must not move the model: only the skip button leads to the sample
        // step.
        EXPECT_EQ(model->step(), skip ? S::sampleScreenshot : S::firstVesk);
        model->detach();
    }
}

TEST_F(OnboardingViewTest, FirstListFormEnablesCreateAndChipsFillIt) {
    open(S::intent);
    // These choices belong to the first model only. They are made so that the next open can show
    // they are not carried into a new one.
    model->toggleIntent(ScreenshotSuggestionIntent::shopping);
    model->toggleIntent(ScreenshotSuggestionIntent::recipes);
    store.save({S::firstList, u"v1"_s, true, true}, u"u1"_s);
    open(S::firstList, u"v1"_s);
    // A fresh model starts with no intents: no suggestion row.
    EXPECT_EQ(find(u"onboarding.list.suggestions"_s), nullptr);
    // Now the current model has two intents, and the page has to gain its suggestion row while it
    // is open.
    model->toggleIntent(ScreenshotSuggestionIntent::shopping);
    model->toggleIntent(ScreenshotSuggestionIntent::recipes);
    settleView();
    QStringList chips;
    for (auto* chip : find(u"onboarding.list.suggestions"_s)->findChildren<QAbstractButton*>())
        chips << chip->text();
    // The comparison covers order as well as content: two intents give these three chips.
    EXPECT_EQ(chips, (QStringList{u"Wishlist"_s, u"Weeknight Dinners"_s, u"Gift Ideas"_s}));

    // Both pointers are used through all the typing and the chip click below, so the test relies
    // on these widgets outliving each change of the text.
    auto* create = find<QAbstractButton>(u"onboarding.continue"_s);
    auto* name = find<QLineEdit>(u"onboarding.list.name"_s);
    EXPECT_EQ(create->text(), u"Create List"_s);
    // A title needs three characters after trimming: "  ab " has five but only two count, and
    // "abc" is just enough. The last "ab" shows that the button is disabled again after having
    // been enabled.
    for (const auto& [typed, enabled] : std::vector<std::pair<QString, bool>>{
             {u"  ab "_s, false}, {u"   "_s, false}, {u"abc"_s, true}, {u"ab"_s, false}}) {
        name->clear();
        QTest::keyClicks(name, typed);
        EXPECT_EQ(create->isEnabled(), enabled) << typed.toStdString();
    }
    // A chip fills the title, the description and the visible field together, and the title it
    // brings is long enough to enable the button.
    find<QAbstractButton>(u"onboarding.list.suggestion.recipes-weeknight"_s)->click();
    EXPECT_EQ(model->listTitle(), u"Weeknight Dinners"_s);
    EXPECT_EQ(model->listDescription(), u"Recipes you want to make on busy nights."_s);
    EXPECT_EQ(name->text(), u"Weeknight Dinners"_s);
    EXPECT_TRUE(create->isEnabled());
}

TEST_F(OnboardingViewTest, ReturnPressesContinueOnlyWhileEnabled) {
    open(S::shelf);
    auto* page = qobject_cast<OnboardingPage*>(view->stepPage());
    ASSERT_NE(page, nullptr);
    // Continue is disabled until the practice drop, and the key must respect that just as a click
    // would; otherwise Return would pass the step unpractised.
    QTest::keyClick(page, Qt::Key_Return);
    EXPECT_EQ(model->step(), S::shelf);
    model->notePracticeDrop();
    settleView();
    EXPECT_NE(find(u"onboarding.shelf.practiced"_s), nullptr);
    // The practice drop rebuilt the page, so the key has to go to the new one.
    page = qobject_cast<OnboardingPage*>(view->stepPage());
    QTest::keyClick(page, Qt::Key_Return);
    EXPECT_EQ(model->step(), S::indieThanks);
}

TEST_F(OnboardingViewTest, ThanksButtonNamesTheFirstItem) {
    open(S::indieThanks);
    // Opened without an item id, so the button cannot offer to show one.
    EXPECT_EQ(find<QAbstractButton>(u"onboarding.continue"_s)->text(), u"Get Started"_s);
    model->detach();
    open(S::indieThanks, u"v1"_s);
    EXPECT_EQ(find<QAbstractButton>(u"onboarding.continue"_s)->text(), u"See your first Vesk"_s);
}

TEST_F(OnboardingViewTest, PreviewShowsTheItemOnceReadyAndAsksForItsPicture) {
    auto reply = test::detailReply(u"v1"_s, u"Pad Thai"_s, u"completed"_s);
    // QJsonObject hands out copies, so the inner item is changed apart and has to be put back into
    // the reply before the reply is set.
    auto item = reply.value(u"item"_s).toObject();
    item.insert(u"summary"_s, u"Noodles."_s);
    item.insert(u"media"_s, QJsonArray{QJsonObject{{u"mediaId"_s, u"m1"_s},
                                                   {u"url"_s, u"https://cdn.example/a.jpg"_s},
                                                   {u"kind"_s, u"image"_s}}});
    reply.insert(u"item"_s, item);
    fake->setReply(test::detailPath, reply);
    open(S::preview, u"v1"_s);
    QList<QString> wanted;
    view->onThumbnailWanted = [&](const Url& url) { wanted << url.toString(); };
    // The record arrives after the page is built, and the title label exists only from then on.
    ASSERT_TRUE(test::spinUntil([&] { return find(u"onboarding.preview.title"_s) != nullptr; }));
    EXPECT_EQ(find<QLabel>(u"onboarding.preview.title"_s)->text(), u"Pad Thai"_s);
    EXPECT_EQ(find<QLabel>(u"onboarding.preview.summary"_s)->text(), u"Noodles."_s);
    EXPECT_EQ(find(u"onboarding.preview.processing"_s), nullptr);
    find<QAbstractButton>(u"onboarding.viewVesk"_s)->click();
    // The button does not open the item itself; it leaves the id on the model as the item to be
    // opened.
    EXPECT_EQ(model->pendingOpenVeskID(), u"v1"_s);
}

TEST_F(OnboardingViewTest, ThePreviewCardShowsItsTextWhole) {
    const QString title = u"Weeknight pad thai with crispy tofu and peanuts"_s;
    const QString shortSummary =
        u"A quick pad thai for busy evenings: rice noodles, crispy tofu, bean sprouts "
        u"and crushed peanuts, done in twenty minutes."_s;
    QString longSummary;
    // Twelve copies of a 58-character sentence make 696 characters, 695 after the trim below, well
    // past four lines of the card.
    for (int i = 0; i < 12; ++i)
        longSummary += u"Rice noodles tossed in tamarind and fish sauce with tofu. "_s;
    struct Case {
        const char* name;
        QString summary;
        bool cut;
    };
    for (const Case& c : {Case{"a summary of a few lines", shortSummary, false},
                          Case{"a summary longer than four lines", longSummary.trimmed(), true}}) {
        SCOPED_TRACE(c.name);
        auto reply = test::detailReply(u"v1"_s, title, u"completed"_s);
        auto item = reply.value(u"item"_s).toObject();
        item.insert(u"summary"_s, c.summary);
        reply.insert(u"item"_s, item);
        fake->setReply(test::detailPath, reply);
        open(S::preview, u"v1"_s);
        // Shown so that the layout gives the labels real sizes; the height checks below mean
        // nothing for a view that was never laid out.
        view->show();
        ASSERT_TRUE(test::spinUntil([&] { return find(u"onboarding.preview.summary"_s) != nullptr; }));
        settleView();
        for (const char* id : {"onboarding.preview.title", "onboarding.preview.summary"}) {
            auto* label = find<QLabel>(QString::fromLatin1(id));
            ASSERT_NE(label, nullptr) << id;
            ASSERT_TRUE(label->wordWrap()) << id;
            // The whole of what it shows fits in the space it was given.
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << id;
            // Rules out a label squeezed into a narrow column, which could still be tall enough
            // for its text.
            EXPECT_GE(label->width(), 200) << id;
        }
        auto* summary = find<QLabel>(u"onboarding.preview.summary"_s);
        // Height over line spacing gives the number of lines, and rounding absorbs small
        // differences: 66 over 16 is 4.125 and counts as 4.
        const int lines =
            qRound(double(summary->heightForWidth(summary->width())) / summary->fontMetrics().lineSpacing());
        EXPECT_LE(lines, 4);
        if (c.cut) {
            EXPECT_TRUE(summary->text().endsWith(u'\u2026')) << summary->text().toStdString();
            // Without its ellipsis the shown text must be an exact beginning of the summary, so
            // cutting may drop the end but change nothing before it. The trim allows for a space
            // left at the cut.
            EXPECT_TRUE(c.summary.startsWith(summary->text().chopped(1).trimmed()));
            EXPECT_EQ(summary->toolTip(), c.summary);
        } else {
            EXPECT_EQ(summary->text(), c.summary);
        }
        // The view goes before its model is detached, and both before the next case opens a new
        // pair.
        view.reset();
        model->detach();
    }
}

TEST_F(OnboardingViewTest, ThePracticeChipCarriesExactlyThePracticeLink) {
    EXPECT_EQ(PracticeLink::url().toString(),
              u"https://"_s + VeskConstants::universalLinkHost() + u"/how-it-works"_s);
    EXPECT_EQ(PracticeLink::label(), VeskConstants::universalLinkHost() + u"/how-it-works"_s);
    // Dropped anywhere, the chip's drag reads as one link to that page and nothing else.
    std::unique_ptr<QMimeData> mime(PracticeLink::mimeData());
    DropTargetView target(new QLabel(u"target"_s));
    target.resize(100, 100);
    // Accepts every drag and keeps the pasteboard, so that its content can be resolved after the
    // drop event has been handled.
    struct Catcher final : DropTargetViewDelegate {
        bool dropTargetViewDraggingUpdated(DropTargetView&, const QStringList&, QPointF) override {
            return true;
        }
        void dropTargetViewDraggingExited(DropTargetView&) override {}
        bool dropTargetViewPerformDrop(DropTargetView&, const DropPasteboard& pasteboard, QPointF) override {
            caught = pasteboard;
            return true;
        }
        DropPasteboard caught;
    };
    auto catcher = std::make_shared<Catcher>();
    target.setDelegate(catcher);
    ASSERT_TRUE(drop(&target, *mime));
    // The chip's data goes through entry reading and payload resolving, so the check is on what a
    // drop target would get, not on the raw formats.
    const auto items = test::runTask(DropPayloadResolver().resolve(
        DropPasteboardEntry::read(catcher->caught, dir.filePath(u"promised"_s))));
    // Asserted first, because first() on an empty list is not allowed. More than one item would
    // mean that another format of the chip was read as a second thing.
    ASSERT_EQ(items.size(), 1);
    ASSERT_EQ(items.first().kind(), DropItem::Case::link);
    EXPECT_EQ(items.first().linkValue().url.toString(), PracticeLink::url().toString());

    open(S::shelf);
    auto* chip = find(u"onboarding.shelf.link"_s);
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->accessibleDescription(), u"Drag to the shelf"_s);
    EXPECT_FALSE(find<QAbstractButton>(u"onboarding.continue"_s)->isEnabled());
}

TEST_F(OnboardingViewTest, BulkPageFollowsTheUpload) {
    open(S::bulkScreenshot, u"v1"_s);
    // Looks the button up on each call, since the page is rebuilt as the upload moves on and a
    // kept pointer would go stale.
    auto continueEnabled = [&] { return find<QAbstractButton>(u"onboarding.continue"_s)->isEnabled(); };
    EXPECT_FALSE(continueEnabled());
    QStringList texts;
    for (auto* label : view->stepPage()->findChildren<QLabel*>())
        texts << label->text();
    // The fixture's chooser starts in a "Screenshots" folder, and the line says so.
    EXPECT_TRUE(texts.contains(u"Opens your Screenshots folder."_s));

    QMimeData noImages;
    noImages.setText(u"no images here"_s);
    // Given to the model directly, so the failure comes from the model finding no images and not
    // from the drop area refusing the drag.
    model->acceptBulkDrop(DropPasteboard::fromMimeData(noImages));
    ASSERT_TRUE(test::spinUntil([&] { return model->bulk().kind == BulkUploadState::Case::failed; }));
    settleView();
    ASSERT_NE(find<QLabel>(u"onboarding.bulk.error"_s), nullptr);
    EXPECT_EQ(find<QLabel>(u"onboarding.bulk.error"_s)->text(),
              u"We couldn't add those screenshots right now."_s);
    // A failure keeps the chooser in place, so the user can try again, and Continue stays
    // disabled.
    EXPECT_NE(find(u"onboarding.chooseScreenshots"_s), nullptr);
    EXPECT_FALSE(continueEnabled());

    QMimeData shots;
    shots.setUrls({QUrl::fromLocalFile(imageFile(u"a.png"_s)), QUrl::fromLocalFile(imageFile(u"b.png"_s)),
                   QUrl::fromLocalFile(imageFile(u"c.png"_s))});
    // Looked up after the rebuild: this is the drop area of the page that shows the error, and it
    // must still take a drop.
    auto* target = find<DropTargetView>(u"onboarding.dropArea"_s);
    ASSERT_TRUE(drop(target, shots));
    // The number is that of the images taken, one for each of the three files, and it feeds the
    // text checked below.
    ASSERT_TRUE(test::spinUntil([&] { return model->bulk() == BulkUploadState::submitted(3); }));
    settleView();
    ASSERT_NE(find<QLabel>(u"onboarding.bulk.submitted"_s), nullptr);
    EXPECT_EQ(find<QLabel>(u"onboarding.bulk.submitted"_s)->text(), u"3 Vesks on the way"_s);
    EXPECT_TRUE(continueEnabled());
    find<QAbstractButton>(u"onboarding.skip"_s)->click();
    // Skip still works after a submission. The next step is the push page because the model was
    // opened with push set to true.
    EXPECT_EQ(model->step(), S::pushPermission);
}

TEST(OnboardingBulkTextTest, CountsAndTheFolderAreSaidAsTheyAre) {
    EXPECT_EQ(OnboardingView::bulkSubmittedText(1), u"1 Vesk on the way"_s);
    EXPECT_EQ(OnboardingView::bulkSubmittedText(2), u"2 Vesks on the way"_s);
    // Zero takes the plural; only exactly one is singular.
    EXPECT_EQ(OnboardingView::bulkSubmittedText(0), u"0 Vesks on the way"_s);
    EXPECT_EQ(OnboardingView::bulkQueueingText(1), u"Queueing 1 Vesk\u2026"_s);
    EXPECT_EQ(OnboardingView::bulkQueueingText(12), u"Queueing 12 Vesks\u2026"_s);

    const QStringList pictures = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation);
    struct Case {
        std::optional<QString> folder;
        QString hint;
    };
    // The home folder is recognised with a trailing slash too. The Screenshots path need not
    // exist, as its hint is made from the last part of the name.
    QList<Case> cases{
        {QDir::homePath(), u"Opens your home folder."_s},
        {QDir::homePath() + u"/"_s, u"Opens your home folder."_s},
        {u"/somewhere/Screenshots"_s, u"Opens your Screenshots folder."_s},
        {std::nullopt, u"Opens a window to choose your screenshots."_s},
    };
    // Where no separate pictures folder is set up, Qt can give the home folder instead. That path
    // already has the home hint, and one path cannot have both, so the case is added only when the
    // two differ after cleaning.
    if (!pictures.isEmpty() && QDir::cleanPath(pictures.first()) != QDir::cleanPath(QDir::homePath()))
        cases.append(
            {pictures.first(), u"Opens your Pictures folder, where your computer keeps screenshots."_s});
    for (const Case& c : cases) {
        EXPECT_EQ(OnboardingModel::screenshotsFolderHint(c.folder), c.hint)
            << c.folder.value_or(u"none"_s).toStdString();
    }
}

TEST_F(OnboardingViewTest, TilesReportToTheModel) {
    open(S::intent);
    find<QAbstractButton>(u"onboarding.intent.self_help"_s)->click();
    EXPECT_TRUE(model->selectedIntents().contains(ScreenshotSuggestionIntent::selfHelp));
    // The click changes the model first; the tile's checked state is read after the page has
    // caught up, from a fresh lookup.
    settleView();
    EXPECT_TRUE(find<QAbstractButton>(u"onboarding.intent.self_help"_s)->isChecked());
    // A second click on the same tile takes the choice back, so the set ends up empty.
    find<QAbstractButton>(u"onboarding.intent.self_help"_s)->click();
    EXPECT_TRUE(model->selectedIntents().isEmpty());
    model->detach();

    // While a sample saves, every tile is disabled; the picked one is marked.
    open(S::sampleScreenshot);
    // Set before the pick, so the save stops at the gate and the page can be examined in its
    // saving state.
    saver->hold = true;
    const auto sample = OnboardingSampleScreenshotCatalog::all().first();
    // The folder has to be "bundle", which makeModel() gives as the sample bundle, and the file
    // has to carry the sample's resource name. It is written before the pick, which needs the
    // picture to save.
    QDir(dir.path()).mkpath(u"bundle"_s);
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(dir.filePath(u"bundle/"_s + sample.resourceName + u".jpg"_s), "JPEG"));
    model->pickSample(sample);
    // One held save means that the pick got as far as the saver and is waiting there, so the
    // saving state cannot pass before it is checked.
    ASSERT_TRUE(test::spinUntil([&] { return saver->heldCount() == 1; }));
    settleView();
    for (const auto& other : OnboardingSampleScreenshotCatalog::all())
        EXPECT_FALSE(find<QAbstractButton>(u"onboarding.sample."_s + other.id)->isEnabled())
            << other.id.toStdString();
    EXPECT_EQ(find(u"onboarding.sample."_s + sample.id)->accessibleName(),
              u"Sample: "_s + sample.displayName);
    // The gate is opened for good before the held save is let go, and the wait below sees the save
    // through to its end.
    saver->hold = false;
    saver->release();
    ASSERT_TRUE(test::spinUntil([&] { return model->firstVesk().kind == FirstVeskState::Case::saved; }));
}

TEST_F(OnboardingViewTest, PushPageAsksOrPutsItOff) {
    open(S::pushPermission);
    int asked = 0;
    // Replaces the request for notifications with a counter, so no system prompt is needed. It is
    // set after opening and used by the click.
    model->requestNotifications = [&]() -> QCoro::Task<void> {
        ++asked;
        co_return;
    };
    find<QAbstractButton>(u"onboarding.continue"_s)->click();
    // Continue moves on only through the asynchronous request, so this step is waited for, while
    // the skip below moves at once.
    ASSERT_TRUE(test::spinUntil([&] { return model->step() == S::phone; }));
    EXPECT_EQ(asked, 1);
    model->detach();

    open(S::pushPermission);
    find<QAbstractButton>(u"onboarding.skip"_s)->click();
    // The list belongs to the fixture and spans both halves of the test, so a size of one also
    // shows that asking put nothing off.
    EXPECT_EQ(pushDeferrals.size(), 1);
    EXPECT_EQ(model->step(), S::phone);
}

// Renders every step into $VESK_SCREENSHOT_DIR (else a temporary folder) as onboarding-<step>.png:
//     VESK_TEST_QPA_PLATFORM=xcb build/dev/bin/VeskMac_onboarding_tests --gtest_filter='*Screenshot*'
TEST_F(OnboardingViewTest, OnboardingStepsScreenshot) {
    VESK_SCREENSHOT_FOLDER(folder);
    fake->setReply(test::detailPath, test::detailReply(u"v1"_s, u"Pad Thai with tofu"_s, u"completed"_s));
    test::FakeOutsideApp outside;
    AppPreferences preferences(defaults, outside);
    // Goes through the model's own list of steps, so a step added there is drawn here without a
    // change to the loop.
    for (const auto step : allOnboardingSteps()) {
        SCOPED_TRACE(rawValue(step).toStdString());
        const bool needsItem = step == S::firstList || step == S::preview || step == S::bulkScreenshot;
        store.save({step, needsItem ? std::optional(u"v1"_s) : std::nullopt, true, true}, u"u1"_s);
        model = makeModel();
        model->start(u"u1"_s, std::nullopt, true);
        // Two intents are chosen so that the list page is drawn with its row of suggestions, which
        // a new model would not show.
        if (step == S::firstList) {
            model->toggleIntent(ScreenshotSuggestionIntent::recipes);
            model->toggleIntent(ScreenshotSuggestionIntent::places);
        }
        // Built here rather than through open(), because this view is given real preferences where
        // open() passes none.
        view = std::make_unique<OnboardingView>(model, &preferences);
        view->setWindowTitle(u"Welcome to Vesk"_s);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // The item arrives after the page is shown; without this wait the picture could show the
        // processing card instead.
        if (step == S::preview) {
            ASSERT_TRUE(test::spinUntil([&] { return find(u"onboarding.preview.title"_s) != nullptr; }));
        }
        settleView();
        const QImage shot = view->grab().toImage();
        // The grab is in device pixels: at a ratio of 2, the 760 by 520 page gives 1520 by 1040.
        EXPECT_EQ(shot.size(), QSize(760, 520) * view->devicePixelRatioF());
        // A point close to the corner, outside the page's content, has to show the light
        // background. It fails if the window was left unpainted or drawn in dark colours.
        EXPECT_EQ(shot.pixelColor(2, 2), QColor(0xFCFBFE));
        ASSERT_TRUE(shot.save(folder + u"/onboarding-"_s + rawValue(step) + u".png"_s));
        model->detach();
        view.reset();
    }
}

} // namespace
} // namespace vesk
