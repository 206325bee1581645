// The shelf controller: where the panel goes, how it slides, what it announces, which zone a
// drag is over and where a drop goes. Offscreen; the real drag under Xvfb is in
// ShelfDragTests.cpp.

#include "ShelfTestSupport.h"
#include "VeskMac/capture/ContentTypes.h"
#include "VeskMac/capture/ShelfController.h"
#include "VeskMac/capture/ShelfView.h"
#include "tests/support/RunTask.h"

#include <QAbstractAnimation>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPropertyAnimation>
#include <QScreen>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using Event = ShelfVisibility::Event;

// Drives ShelfController through its events, size reports, drags and drops, and reads back the
// panel's geometry, the running animation, the hide timer, the model and the visibility state. The
// main fixture supplies the clock, the motion setting, an announcer and a drop handler, so drag
// times are exact numbers. Slides and timers still run in real time on the event loop, and the
// tests wait for them with spinUntil. A second fixture adds two list rows with fixed frames for
// the tests about zones. The frame arithmetic needs no controller, and one test runs on the
// controller's own clock.
TEST(ShelfPanelFrameTest, RightEdgeOfTheAreaTwelvePercentDownAndKeptInside) {
    struct Case {
        const char* name;
        std::optional<QRectF> area;
        QSizeF content;
        QRectF frame;
    };
    // The left edge is the area's right edge less the panel's width, the top is the area's top +
    // 0.12 * height - 28. For the screen on the right that is 1440 + 1920 - 356 = 3004 and 129.6 -
    // 28 = 101.6. At a height of 300 the top would be 8 and the bottom 328, past the area, so the
    // top becomes 300 - 320 = -20. At 400 it is 20, and 20 + 380 just reaches the bottom.
    const Case cases[] = {
        // 900 - 108 + 28 = 820 from the bottom, 80 from the top.
        {"no screen", std::nullopt, {356, 320}, {1084, 80, 356, 320}},
        {"1440 x 900", QRectF(0, 0, 1440, 900), {356, 320}, {1084, 80, 356, 320}},
        {"under a top bar", QRectF(0, 32, 1440, 868), {356, 320}, {1084, 32 + 0.12 * 868 - 28, 356, 320}},
        {"second screen on the right", QRectF(1440, 0, 1920, 1080), {356, 410}, {3004, 101.6, 356, 410}},
        {"second screen above and left",
         QRectF(-1280, -1024, 1280, 1024),
         {356, 320},
         {-356, -1024 + 94.88, 356, 320}},
        // Too short: the panel ends at the area's bottom and reaches above the computed top.
        {"too short", QRectF(0, 0, 800, 300), {356, 320}, {444, -20, 356, 320}},
        {"just fits", QRectF(0, 0, 800, 400), {356, 380}, {444, 20, 356, 380}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF frame = ShelfController::panelFrame(c.area, c.content);
        // 0.12 has no exact binary form, so the position is compared with a tolerance, while the
        // size is passed through and must match exactly.
        EXPECT_NEAR(frame.x(), c.frame.x(), 1e-9);
        EXPECT_NEAR(frame.y(), c.frame.y(), 1e-9);
        EXPECT_EQ(frame.size(), c.frame.size());
    }
}

// The controller reads the clock and the motion setting through callbacks on this fixture, so a
// test changes them by assigning `now` or `reduceMotion`.
class ShelfControllerTest : public testing::Test {
protected:
    ShelfControllerTest() {
        ShelfControllerOptions options;
        options.clock = [this] { return now; };
        options.reduceMotion = [this] { return reduceMotion; };
        options.announcer = announcer;
        // A fixed point on the primary screen, so the result does not depend on where the real
        // pointer is.
        options.pointerLocation = [] { return QGuiApplication::primaryScreen()->geometry().center(); };
        controller = std::make_unique<ShelfController>(options);
        controller->setDropHandler(handler);
    }
    // A test may end with the panel up, so it is taken off the screen before the controller goes.
    ~ShelfControllerTest() override { controller->panel().hide(); }

    // Shows the panel the way a qualifying drag does.
    void dragIn() {
        controller->dragSessionBegan();
        // 0.2 s is past the minimum time of a drag, which is 0.15 s by the timer checked in the
        // drag observer test. With less, the move would only start a timer.
        now += 0.2;
        controller->apply(Event::dragMoved(20, now));
    }
    // Also true at once when nothing is sliding, so a test that needs a slide checks
    // runningAnimation first. Gives up after five seconds.
    bool waitForSlide() {
        return test::spinUntil([&] { return controller->runningAnimation() == nullptr; },
                               std::chrono::seconds(5));
    }
    // Widgets sit on whole pixels, so the computed frame is rounded before it is compared with the
    // panel's geometry.
    QRect target() const { return controller->panelFrame().toRect(); }

    // The controller's time in seconds; it moves only when a test moves it.
    double now = 100;
    bool reduceMotion = false;
    std::shared_ptr<test::RecordingAnnouncer> announcer = std::make_shared<test::RecordingAnnouncer>();
    // The fixture is the owner. The controller does not keep the handler alive, which the drop
    // test uses by resetting this pointer.
    std::shared_ptr<test::RecordingDropHandler> handler = std::make_shared<test::RecordingDropHandler>();
    // Declared last and so destroyed first, while the values its callbacks read still exist.
    std::unique_ptr<ShelfController> controller;
};

TEST_F(ShelfControllerTest, ThePanelIsAFramelessTopWindowThatNeverTakesTheFocus) {
    ShelfPanel& panel = controller->panel();
    EXPECT_EQ(panel.objectName(), QStringLiteral("veskShelf"));
    EXPECT_EQ(panel.windowTitle(), QStringLiteral("Vesk shelf"));
    EXPECT_EQ(panel.accessibleName(), QStringLiteral("Vesk shelf"));
    const Qt::WindowFlags flags = panel.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
    // Window types share bits, so the type is masked out and compared whole. testFlag(Qt::Tool)
    // would hold for a splash screen too.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    // Goes with the flag above: that one refuses the focus later on, this one keeps the showing
    // itself from activating the window.
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(controller->dropTarget().content(), &controller->view());
    // The view's own size replaces the first guess as soon as it is built.
    EXPECT_EQ(controller->contentSize().width(), 356);
}

TEST_F(ShelfControllerTest, AQualifyingDragSlidesThePanelInFromTheRightAndTheLingerHidesIt) {
    dragIn();
    ShelfPanel& panel = controller->panel();
    ASSERT_TRUE(panel.isVisible());
    ASSERT_NE(controller->runningAnimation(), nullptr);
    EXPECT_EQ(controller->runningAnimation()->duration(), 180);
    // Caught at the start of the slide, when the panel is still partly transparent and to the
    // right of its place.
    EXPECT_LT(panel.windowOpacity(), 1.0);
    EXPECT_GT(panel.x(), target().x());
    ASSERT_TRUE(waitForSlide());
    EXPECT_EQ(panel.geometry(), target());
    EXPECT_DOUBLE_EQ(panel.windowOpacity(), 1.0);

    // Set so that the check after the linger can show that hiding clears it.
    controller->model().setHotZone(DropZone::save());
    controller->apply(Event::dragEnded(now));
    EXPECT_TRUE(controller->isHideTimerActive());
    // The panel stays for 300 ms after the drag has ended, then leaves a little faster than it
    // came, in 150 ms against 180.
    EXPECT_EQ(controller->hideTimerInterval(), 300);
    // The linger timer fires by itself and starts the slide out.
    ASSERT_TRUE(test::spinUntil([&] { return controller->runningAnimation() != nullptr; }));
    EXPECT_EQ(controller->runningAnimation()->duration(), 150);
    EXPECT_EQ(controller->model().hotZone(), std::nullopt);
    ASSERT_TRUE(test::spinUntil([&] { return !panel.isVisible(); }));
    // The slide out ends 40 pixels to the right of the shown place.
    EXPECT_EQ(panel.x(), target().x() + 40);
    EXPECT_EQ(controller->model().phase(), ShelfPhase::ready());
}

TEST_F(ShelfControllerTest, WithReducedMotionThePanelOnlyFadesInPlace) {
    reduceMotion = true;
    dragIn();
    ShelfPanel& panel = controller->panel();
    // Checked while the fade is still running: the panel is in its final place from the first
    // moment.
    EXPECT_EQ(panel.geometry(), target());
    ASSERT_TRUE(waitForSlide());
    EXPECT_EQ(panel.geometry(), target());
    EXPECT_DOUBLE_EQ(panel.windowOpacity(), 1.0);
    controller->apply(Event::dismissed());
    // Hiding is still animated with reduced motion, but only the opacity changes.
    ASSERT_NE(controller->runningAnimation(), nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return !panel.isVisible(); }));
    EXPECT_EQ(panel.geometry(), target());
    EXPECT_DOUBLE_EQ(panel.windowOpacity(), 0.0);
}

TEST_F(ShelfControllerTest, AHideThatEndsAfterTheShelfWasShownAgainLeavesItUp) {
    dragIn();
    ASSERT_TRUE(waitForSlide());
    controller->present(ShelfPhase::info(QStringLiteral("Hello")));
    // The hide starts, then a drag begins while it runs: the panel stays and so does the phase.
    controller->apply(Event::dismissed());
    ASSERT_NE(controller->runningAnimation(), nullptr);
    // Showing a result while the hide is running brings the shelf back.
    controller->apply(Event::resultShown(false));
    // Set during the animation on purpose. A hide that ran to its end would put the phase back to
    // ready and so wipe this one out.
    controller->model().setPhase(ShelfPhase::failed(QStringLiteral("x")));
    ASSERT_TRUE(waitForSlide());
    EXPECT_TRUE(controller->panel().isVisible());
    EXPECT_EQ(controller->model().phase(), ShelfPhase::failed(QStringLiteral("x")));
}

TEST_F(ShelfControllerTest, ASizeReportWhileHiddenIsKeptForTheNextShowAndMovesAVisiblePanelAtOnce) {
    // Comes before the first show: the size is kept, but it must not bring up the panel.
    controller->contentSizeChanged(QSizeF(356, 500));
    EXPECT_FALSE(controller->panel().isVisible());
    EXPECT_EQ(controller->contentSize(), QSizeF(356, 500));
    dragIn();
    ASSERT_TRUE(waitForSlide());
    EXPECT_EQ(controller->panel().size(), QSize(356, 500));
    controller->contentSizeChanged(QSizeF(356, 640));
    // A panel at rest jumps to its new frame; no slide is started for it.
    EXPECT_EQ(controller->runningAnimation(), nullptr);
    EXPECT_EQ(controller->panel().geometry(), target());
    EXPECT_EQ(controller->panel().height(), 640);
}

TEST_F(ShelfControllerTest, ASizeReportDuringTheSlideInLetsItFinishFullyShownAtTheNewPlace) {
    dragIn();
    ASSERT_NE(controller->runningAnimation(), nullptr);
    // Arrives in the middle of the slide, so the end of the running animation has to move to the
    // new frame.
    controller->contentSizeChanged(QSizeF(356, 540));
    EXPECT_NE(controller->runningAnimation(), nullptr);
    ASSERT_TRUE(waitForSlide());
    EXPECT_EQ(controller->panel().geometry(), target());
    EXPECT_EQ(controller->panel().height(), 540);
    // Stopping the slide for the new size would leave the panel half transparent.
    EXPECT_DOUBLE_EQ(controller->panel().windowOpacity(), 1.0);
}

TEST_F(ShelfControllerTest, PresentShowsThePhaseAndAnnouncesIt) {
    struct Case {
        ShelfPhase phase;
        std::optional<QString> announced;
    };
    // A saved batch adds its title when it has one and otherwise says just "Saved". Ready and
    // saving are not announced.
    const Case cases[] = {
        {ShelfPhase::saved(test::linkBatch(1, QStringLiteral("A page"))), QStringLiteral("Saved. A page")},
        {ShelfPhase::saved(test::linkBatch(1)), QStringLiteral("Saved")},
        {ShelfPhase::rejected(QStringLiteral("Too big")), QStringLiteral("Too big")},
        {ShelfPhase::failed(QStringLiteral("Offline")), QStringLiteral("Offline")},
        {ShelfPhase::info(QStringLiteral("Added")), QStringLiteral("Added")},
        {ShelfPhase::removed(), QStringLiteral("Removed")},
        {ShelfPhase::signedOut(), QStringLiteral("Sign in to Vesk to start saving.")},
        {ShelfPhase::practiced(), QStringLiteral("You found the shelf. Drop anything here to save it.")},
        {ShelfPhase::ready(), std::nullopt},
        {ShelfPhase::saving(2), std::nullopt},
    };
    for (const Case& c : cases) {
        // The rows share one announcer, so the texts of the row before must go first.
        announcer->texts.clear();
        // Each row starts with a lit zone, which presenting a phase has to clear.
        controller->model().setHotZone(DropZone::save());
        controller->present(c.phase);
        EXPECT_EQ(controller->model().phase(), c.phase);
        EXPECT_EQ(controller->model().hotZone(), std::nullopt);
        EXPECT_TRUE(controller->panel().isVisible());
        // Whether the phase hides by itself is handed on to the visibility state, which decides
        // about the timer.
        EXPECT_EQ(controller->visibility().phase(), ShelfVisibility::Phase::result(c.phase.autoHides()));
        // A phase that hides by itself starts the 4 s timer; the others stop it.
        EXPECT_EQ(controller->isHideTimerActive(), c.phase.autoHides());
        if (c.phase.autoHides()) {
            EXPECT_EQ(controller->hideTimerInterval(), 4000);
        }
        if (c.announced) {
            EXPECT_EQ(announcer->texts, QStringList{*c.announced});
            EXPECT_EQ(announcer->priorities.last(), 90);
        } else {
            EXPECT_TRUE(announcer->texts.isEmpty());
        }
    }
}

TEST_F(ShelfControllerTest, TheAccessibleAnnouncerPutsTheTextOnThePanel) {
    // The real announcer, not the recording one of the fixture.
    auto accessible = accessibleShelfAnnouncer();
    accessible->announce(controller->panel(), QStringLiteral("Saved. A page"), ShelfAnnouncer::highPriority);
    // Found by its object name among the panel's children; assistive technology reads the
    // accessible name.
    QLabel* label = controller->panel().findChild<QLabel*>(QStringLiteral("shelf.announcement"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->accessibleName(), QStringLiteral("Saved. A page"));
}

TEST_F(ShelfControllerTest, ADragBeginningAnywhereResetsTheShownPhase) {
    controller->present(ShelfPhase::failed(QStringLiteral("x")));
    // No movement is needed here: the shelf is already up, so the state goes straight to dragging.
    // From a hidden shelf it would be pending first, as in the next test.
    controller->dragSessionBegan();
    EXPECT_EQ(controller->model().phase(), ShelfPhase::ready());
    EXPECT_EQ(controller->visibility().phase(), ShelfVisibility::Phase::dragging());
    EXPECT_FALSE(controller->isHideTimerActive());
}

TEST_F(ShelfControllerTest, TheDragObserverFeedsTheMonitorsReportsAtTheControllersClock) {
    auto observer = controller->dragSessionObserver();
    observer->dragSessionDidBegin();
    // Holds the start time and whether the drag has moved far enough yet.
    EXPECT_EQ(controller->visibility().phase(), ShelfVisibility::Phase::pending(100, false));
    now = 100.05;
    // 30 is far enough, but only 50 ms have passed. The timer is set for the other 100 ms of the
    // 150 ms minimum.
    observer->dragSessionDidMove(30);
    EXPECT_EQ(controller->visibility().phase(), ShelfVisibility::Phase::pending(100, true));
    EXPECT_TRUE(controller->isHideTimerActive());
    EXPECT_EQ(controller->hideTimerInterval(), 100);
    // Ending before the minimum time drops the wait, and the panel has never been shown.
    observer->dragSessionDidEnd();
    EXPECT_EQ(controller->visibility().phase(), ShelfVisibility::Phase::hidden());
    EXPECT_FALSE(controller->isHideTimerActive());
    EXPECT_FALSE(controller->panel().isVisible());
}

// On the real clock: the timer that waits out the drag's minimum time must not fire early, or
// the shelf is turned away and nothing shows it afterwards.
TEST(ShelfControllerClockTest, AQuickDragThatMovedFarEnoughShowsTheShelfOnceItsMinimumTimeIsUp) {
    // A timer that fires slightly early does so only now and then, so one round could miss it.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ShelfControllerOptions options;
        options.reduceMotion = [] { return true; };
        options.announcer = std::make_shared<test::RecordingAnnouncer>();
        ShelfController controller(options);
        controller.dragSessionBegan();
        // Reported right after the start, so the distance is there but the time is not, and only
        // the timer can show the panel later.
        controller.apply(Event::dragMoved(30, controller.clock()));
        ASSERT_FALSE(controller.panel().isVisible());
        EXPECT_TRUE(test::spinUntil([&] { return controller.panel().isVisible(); }, std::chrono::seconds(2)));
        EXPECT_EQ(controller.visibility().phase(), ShelfVisibility::Phase::dragging());
        controller.panel().hide();
    }
}

// Rows l1 and l2 cover 260 to 300 and 306 to 346 from top to bottom, with a gap of 6 between them.
// The save zone ends at 228.
class ShelfControllerZonesTest : public ShelfControllerTest {
protected:
    ShelfControllerZonesTest() {
        ShelfModel& model = controller->model();
        model.setListTargets(test::someLists());
        ShelfZoneFrames frames;
        frames.insert(DropZone::save(), QRectF(42, 80, 272, 148));
        frames.insert(DropZone::list(QStringLiteral("l1")), QRectF(42, 260, 272, 40));
        frames.insert(DropZone::list(QStringLiteral("l2")), QRectF(42, 306, 272, 40));
        model.setZoneFrames(frames);
    }
    // The types offered by a dragged link, which make the drag savable.
    const QStringList linkTypes{contentTypes::url(), contentTypes::plainText()};
};

TEST_F(ShelfControllerZonesTest, TheZoneUnderTheDragDependsOnThePhaseAndTheRowFrames) {
    struct Case {
        const char* name;
        ShelfPhase phase;
        QPointF point;
        ShelfPhase phaseAfter;
        DropZone zone;
    };
    // A row owns its top edge but not its bottom one: 306 belongs to l2, while 346 = 306 + 40 is
    // already outside. A point on no row counts as the save zone, even at 302, which is outside
    // that zone's own frame. Saved and removed give way to ready, after which rows count. Failed,
    // signed out and saving keep their phase, and there a row counts as the save zone.
    const Case cases[] = {
        {"ready over the save zone", ShelfPhase::ready(), {100, 100}, ShelfPhase::ready(), DropZone::save()},
        {"ready over a row",
         ShelfPhase::ready(),
         {100, 270},
         ShelfPhase::ready(),
         DropZone::list(QStringLiteral("l1"))},
        {"ready on a row's top edge",
         ShelfPhase::ready(),
         {100, 306},
         ShelfPhase::ready(),
         DropZone::list(QStringLiteral("l2"))},
        {"ready on a row's bottom edge",
         ShelfPhase::ready(),
         {100, 346},
         ShelfPhase::ready(),
         DropZone::save()},
        {"ready between rows", ShelfPhase::ready(), {100, 302}, ShelfPhase::ready(), DropZone::save()},
        {"saved turns ready",
         ShelfPhase::saved(test::linkBatch()),
         {100, 270},
         ShelfPhase::ready(),
         DropZone::list(QStringLiteral("l1"))},
        {"removed turns ready",
         ShelfPhase::removed(),
         {100, 270},
         ShelfPhase::ready(),
         DropZone::list(QStringLiteral("l1"))},
        {"failed stays",
         ShelfPhase::failed(QStringLiteral("x")),
         {100, 270},
         ShelfPhase::failed(QStringLiteral("x")),
         DropZone::save()},
        {"signed out stays", ShelfPhase::signedOut(), {100, 270}, ShelfPhase::signedOut(), DropZone::save()},
        {"saving stays", ShelfPhase::saving(1), {100, 270}, ShelfPhase::saving(1), DropZone::save()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller->model().setPhase(c.phase);
        // Cleared so that a zone left by the row before cannot satisfy the check.
        controller->model().setHotZone(std::nullopt);
        // The drag is accepted in every phase listed, also when signed out or saving.
        EXPECT_TRUE(controller->draggingUpdated(linkTypes, c.point));
        EXPECT_EQ(controller->model().phase(), c.phaseAfter);
        EXPECT_EQ(controller->model().hotZone(), c.zone);
    }
    controller->draggingExited();
    EXPECT_EQ(controller->model().hotZone(), std::nullopt);
}

TEST_F(ShelfControllerZonesTest, ADragOfNothingSavableIsRefusedAndChangesNothing) {
    // A phase that a savable drag would turn to ready, so leaving it alone is a real check.
    controller->model().setPhase(ShelfPhase::saved(test::linkBatch()));
    EXPECT_FALSE(controller->draggingUpdated({QStringLiteral("application/x-color")}, {100, 270}));
    EXPECT_EQ(controller->model().phase(), ShelfPhase::saved(test::linkBatch()));
    EXPECT_EQ(controller->model().hotZone(), std::nullopt);
}

TEST_F(ShelfControllerZonesTest, ADropGoesToTheHandlerWithTheShelfSurfaceAndTheListUnderThePointer) {
    struct Case {
        const char* name;
        ShelfPhase phase;
        QPointF point;
        std::optional<QString> list;
    };
    // Rows take a drop only in the ready phase. The last row keeps its saved phase because
    // performDrop does not turn it to ready; draggingUpdated does that as the drag moves over the
    // panel.
    const Case cases[] = {
        {"ready on the save zone", ShelfPhase::ready(), {100, 100}, std::nullopt},
        {"ready on a row", ShelfPhase::ready(), {100, 320}, QStringLiteral("l2")},
        {"saving on a row", ShelfPhase::saving(1), {100, 320}, std::nullopt},
        {"saved on a row", ShelfPhase::saved(test::linkBatch()), {100, 320}, std::nullopt},
    };
    auto mime = std::make_unique<QMimeData>();
    // A URI list ends each line with a carriage return and a line feed.
    mime->setData(QStringLiteral("text/uri-list"), "https://x.example/a\r\n");
    const DropPasteboard pasteboard = DropPasteboard::fromMimeData(*mime);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handler->drops.clear();
        controller->model().setPhase(c.phase);
        // The lit zone says save although three of the points lie on l2, so the list must come
        // from the drop point and not from the zone.
        controller->model().setHotZone(DropZone::save());
        EXPECT_TRUE(controller->performDrop(pasteboard, c.point));
        EXPECT_EQ(controller->model().hotZone(), std::nullopt);
        ASSERT_EQ(handler->drops.size(), 1u);
        EXPECT_EQ(handler->drops[0].surface, DropSurface::shelf);
        EXPECT_EQ(handler->drops[0].listID, c.list);
        // The handler gets the URI list as the one URL type, and nothing else.
        EXPECT_EQ(handler->drops[0].types, QStringList{contentTypes::url()});
    }
    // Nobody attached: nothing is handed on, and the drag source is not told it was taken.
    handler.reset();
    EXPECT_FALSE(controller->performDrop(pasteboard, {100, 100}));
}

} // namespace
} // namespace vesk
