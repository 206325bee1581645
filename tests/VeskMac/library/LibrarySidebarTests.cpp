// The library view's sidebar without a web engine: many lists scroll inside a window that keeps
// its size, rows out of sight take no drop, and the drop ring's motion.

#include "VeskMac/capture/ShelfSavedCardView.h"
#include "VeskMac/capture/ShelfView.h"
#include "VeskMac/library/GoogleMapsImportModel.h"
#include "VeskMac/library/GoogleMapsImportView.h"
#include "VeskMac/library/LibrarySidebar.h"
#include "VeskMac/library/LibraryView.h"
#include "VeskMac/library/SidebarListRow.h"
#include "VeskMac/library/UpdateReadyCard.h"
#include "VeskMac/library/WindowDropOverlay.h"
#include "VeskMac/onboarding/EmptyLibraryView.h"
#include "VeskMac/onboarding/HowToSaveWindow.h"
#include "VeskMac/onboarding/WelcomeSheet.h"
#include "VeskMac/shell/VeskStyles.h"
#include "VeskMac/signin/SignInView.h"

#include "tests/VeskMac/AppearanceSwitch.h"
#include "tests/VeskMac/library/GoogleMapsImportTestSupport.h"
#include "tests/support/RunTask.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// Ids run from l0 to l(count - 1), and the tests look rows up by them. The last field is the
// number a row shows, so the first list has the count 0.
QList<ListTarget> manyLists(int count) {
    QList<ListTarget> lists;
    for (int i = 0; i < count; ++i)
        lists.append({QStringLiteral("l%1").arg(i), QStringLiteral("List %1").arg(i), i});
    return lists;
}

TEST(LibrarySidebarTest, ManyListsScrollAndTheWindowKeepsItsSize) {
    LibraryModel model;
    LibraryView view(&model, new QWidget);
    // A bare QWidget takes the page's place, so the test needs no page host.
    view.resize(1120, 740);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    LibrarySidebar* sidebar = view.sidebar();
    // Rows report their frames in this widget's coordinates, which lets the checks below compare
    // them with mapTo(&view).
    sidebar->setCoordinateRoot(&view);
    model.setLists(manyLists(200));
    // Layout work posted by setLists runs here; row positions read before it would not be final.
    QCoreApplication::processEvents();

    // The rows must not add to the window's minimum height, or 200 of them would push it past 740.
    EXPECT_EQ(view.size(), QSize(1120, 740));
    EXPECT_LE(sidebar->height(), 740);
    SidebarListRow* first = sidebar->listRow(QStringLiteral("l0"));
    SidebarListRow* last = sidebar->listRow(QStringLiteral("l199"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    const int rowHeight = first->sizeHint().height();
    // A layout short of room could squeeze the rows instead of scrolling them, so each one is held
    // to the height the first row asks for.
    for (const ListTarget& list : model.lists())
        ASSERT_EQ(sidebar->listRow(list.id)->height(), rowHeight) << list.id.toStdString();

    QScrollArea* scroll = sidebar->scrollArea();
    // The viewport in its own coordinates, so its corner is (0, 0). contains wants the whole row
    // inside, and a row cut off at the edge does not count as shown.
    const QRect viewport(QPoint(0, 0), scroll->viewport()->size());
    EXPECT_FALSE(viewport.contains(QRect(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size())));
    scroll->ensureWidgetVisible(last);
    QCoreApplication::processEvents();
    EXPECT_TRUE(viewport.contains(QRect(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size())));

    // The frames follow the scroll: the last row takes a drop where it shows, the first none.
    const QRectF lastFrame = model.zoneFrames().value(DropZone::list(QStringLiteral("l199")));
    // The frame is the row's rowRect, not the whole widget, moved into the window's coordinates.
    EXPECT_EQ(lastFrame.topLeft().toPoint(), last->mapTo(&view, last->rowRect().topLeft()));
    EXPECT_EQ(lastFrame.height(), last->rowRect().height());
    // value() gives an empty rectangle for a missing key, so this holds whether the row's frame is
    // emptied or taken out.
    EXPECT_TRUE(model.zoneFrames().value(DropZone::list(QStringLiteral("l0"))).isEmpty());
}

// The ring grows in and thins out over 0.12 s, ease-out; with less motion it comes and goes at
// once; it ends the same either way.
TEST(LibrarySidebarTest, TheDropRingAnimatesUnlessMotionIsReduced) {
    const QEasingCurve easeOut = easeOutCurve();
    // Both passes expect the same start and end widths and differ in whether the animation runs
    // between them.
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "less motion" : "full motion");
        LibraryModel model;
        LibrarySidebar sidebar(&model);
        sidebar.setReduceMotion([reduce] { return reduce; });
        model.setLists(manyLists(2));
        SidebarListRow* row = sidebar.listRow(QStringLiteral("l1"));
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->ringWidth(), 0.0);

        model.setHotZone(DropZone::list(QStringLiteral("l1")));
        EXPECT_TRUE(row->isHot());
        // Read before the event loop turns: with full motion the animation has just started, with
        // less motion it must not be running. Duration and curve are the same in both passes.
        EXPECT_EQ(row->ringAnimation().state() == QAbstractAnimation::Running, !reduce);
        EXPECT_EQ(row->ringAnimation().duration(), 120);
        EXPECT_EQ(row->ringAnimation().easingCurve(), easeOut);
        // With full motion the width at this moment depends on the time passed, so it is checked
        // at once for less motion alone.
        if (reduce) {
            EXPECT_EQ(row->ringWidth(), 2.0);
        }
        // spinUntil turns the event loop, which the animation needs to advance. With less motion
        // the condition is already true.
        ASSERT_TRUE(
            test::spinUntil([&] { return row->ringAnimation().state() == QAbstractAnimation::Stopped; }));
        EXPECT_EQ(row->ringWidth(), 2.0);
        EXPECT_EQ(sidebar.listRow(QStringLiteral("l0"))->ringWidth(), 0.0);

        // Without a hot zone the ring goes back from 2 to 0 under the same rule.
        model.setHotZone(std::nullopt);
        EXPECT_EQ(row->ringAnimation().state() == QAbstractAnimation::Running, !reduce);
        ASSERT_TRUE(
            test::spinUntil([&] { return row->ringAnimation().state() == QAbstractAnimation::Stopped; }));
        EXPECT_EQ(row->ringWidth(), 0.0);
    }
}

// Searches children at any depth. The callers read the palette straight from the result, so the
// name they pass has to exist in the view.
QWidget* childNamed(QWidget* view, const char* name) {
    return view->findChild<QWidget*>(QString::fromLatin1(name));
}

TEST(ViewColoursTest, FollowASwitchFromLightToDark) {
    using test::textColourOf;
    // The models are declared before the table because its lambdas hold references to them and
    // make the views later.
    ShelfModel shelf;
    LibraryModel library;
    // manyLists(1) gives one list with the count 0, the text that the sidebar list count case
    // looks for.
    library.setLists(manyLists(1));
    test::ImportBackend backend;
    const std::shared_ptr<GoogleMapsImportModel> importModel =
        GoogleMapsImportModel::create(backend.client, {});
    // Each case has a name, a maker for the view, a reader for one of its colours and the palette
    // colour expected there. The readers cast with static_cast, which checks nothing at run time,
    // so a case's reader and maker have to agree on the type.
    const test::ViewColourCase cases[] = {
        {"shelf", [&] { return std::make_unique<ShelfView>(shelf, [](QSizeF) {}); },
         [](QWidget* view) {
             return static_cast<ShelfView*>(view)->dropZone()->titleLabel()->palette().color(
                 QPalette::WindowText);
         },
         VeskPalette::textPrimary()},
        {"library sidebar", [&] { return std::make_unique<LibraryView>(&library, new QWidget); },
         [](QWidget* view) {
             return static_cast<LibraryView*>(view)->sidebar()->palette().color(QPalette::Window);
         },
         VeskPalette::surfaceSubtle()},
        {"sidebar list count", [&] { return std::make_unique<LibrarySidebar>(&library); },
         [](QWidget* view) { return textColourOf(view, QLocale().toString(0)); },
         VeskPalette::textTertiary()},
        {"drop overlay", [] { return std::make_unique<WindowDropOverlay>(); },
         [](QWidget* view) { return textColourOf(view, QStringLiteral("Drop to create a Vesk")); },
         VeskPalette::textPrimary()},
        {"update card", [] { return std::make_unique<UpdateReadyCard>(false, [] {}); },
         [](QWidget* view) {
             // Without a label the reader returns an invalid colour, which makes the comparison
             // fail instead of reading from an empty list.
             const QList<QLabel*> labels = view->findChildren<QLabel*>();
             return labels.isEmpty() ? QColor() : labels.first()->palette().color(QPalette::WindowText);
         },
         VeskPalette::textPrimary()},
        {"places import", [&] { return std::make_unique<GoogleMapsImportView>(importModel); },
         [](QWidget* view) { return view->palette().color(QPalette::Window); }, VeskPalette::background()},
        {"shelf saved card",
         [] { return std::make_unique<ShelfSavedCard>(SavedBatch{}, std::nullopt, true); },
         [](QWidget* view) {
             return static_cast<ShelfSavedCard*>(view)->titleLabel()->palette().color(QPalette::WindowText);
         },
         VeskPalette::textPrimary()},
        {"shelf message",
         [] {
             return std::make_unique<ShelfMessageView>(
                 ShelfMessageContent{QStringLiteral("info.circle"), ShelfMessageTone::problem, std::nullopt,
                                     QStringLiteral("Not saved")});
         },
         [](QWidget* view) {
             return static_cast<ShelfMessageView*>(view)->messageLabel()->palette().color(
                 QPalette::WindowText);
         },
         VeskPalette::problemText()},
        {"sign-in",
         [] { return std::make_unique<SignInView>(nullptr, SignInActions{}, SignInView::AppleButton::web); },
         [](QWidget* view) { return childNamed(view, "signIn.actions")->palette().color(QPalette::Window); },
         VeskPalette::background()},
        {"empty library", [] { return std::make_unique<EmptyLibraryView>(); },
         [](QWidget* view) { return childNamed(view, "empty.divider")->palette().color(QPalette::Window); },
         VeskPalette::border()},
        {"welcome sheet",
         [] {
             return std::make_unique<WelcomeSheetView>(
                 nullptr, [] {}, [] {});
         },
         [](QWidget* view) { return view->palette().color(QPalette::Window); }, VeskPalette::background()},
        {"how to save",
         [] {
             return std::make_unique<FirstRunView>(
                 nullptr, [] {}, [] {});
         },
         [](QWidget* view) {
             return childNamed(view, "firstRun.chip")->palette().color(QPalette::WindowText);
         },
         VeskPalette::accentText()},
    };
    // The helper gets the whole table and does the switching, so a new view is covered by adding a
    // case above.
    test::expectColoursFollowASwitchFromLightToDark(cases);
}

} // namespace
} // namespace vesk
