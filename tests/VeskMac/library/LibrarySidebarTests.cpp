// The library view's sidebar without a web engine: many lists scroll inside a window that keeps
// its size, rows out of sight take no drop, and the drop ring's motion.

#include "VeskMac/capture/ShelfView.h"
#include "VeskMac/library/LibrarySidebar.h"
#include "VeskMac/library/LibraryView.h"
#include "VeskMac/library/SidebarListRow.h"
#include "VeskMac/library/WindowDropOverlay.h"
#include "VeskMac/shell/VeskStyles.h"

#include "tests/support/RunTask.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

QList<ListTarget> manyLists(int count) {
    QList<ListTarget> lists;
    for (int i = 0; i < count; ++i)
        lists.append({QStringLiteral("l%1").arg(i), QStringLiteral("List %1").arg(i), i});
    return lists;
}

TEST(LibrarySidebarTest, ManyListsScrollAndTheWindowKeepsItsSize) {
    LibraryModel model;
    LibraryView view(&model, new QWidget);
    view.resize(1120, 740);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    LibrarySidebar* sidebar = view.sidebar();
    sidebar->setCoordinateRoot(&view);
    model.setLists(manyLists(200));
    QCoreApplication::processEvents();

    EXPECT_EQ(view.size(), QSize(1120, 740));
    EXPECT_LE(sidebar->height(), 740);
    SidebarListRow* first = sidebar->listRow(QStringLiteral("l0"));
    SidebarListRow* last = sidebar->listRow(QStringLiteral("l199"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    const int rowHeight = first->sizeHint().height();
    for (const ListTarget& list : model.lists())
        ASSERT_EQ(sidebar->listRow(list.id)->height(), rowHeight) << list.id.toStdString();

    QScrollArea* scroll = sidebar->scrollArea();
    const QRect viewport(QPoint(0, 0), scroll->viewport()->size());
    EXPECT_FALSE(viewport.contains(QRect(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size())));
    scroll->ensureWidgetVisible(last);
    QCoreApplication::processEvents();
    EXPECT_TRUE(viewport.contains(QRect(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size())));

    // The frames follow the scroll: the last row takes a drop where it shows, the first none.
    const QRectF lastFrame = model.zoneFrames().value(DropZone::list(QStringLiteral("l199")));
    EXPECT_EQ(lastFrame.topLeft().toPoint(), last->mapTo(&view, last->rowRect().topLeft()));
    EXPECT_EQ(lastFrame.height(), last->rowRect().height());
    EXPECT_TRUE(model.zoneFrames().value(DropZone::list(QStringLiteral("l0"))).isEmpty());
}

// The ring grows in and thins out over 0.12 s, ease-out; with less motion it comes and goes at
// once; it ends the same either way.
TEST(LibrarySidebarTest, TheDropRingAnimatesUnlessMotionIsReduced) {
    const QEasingCurve easeOut = easeOutCurve();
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
        EXPECT_EQ(row->ringAnimation().state() == QAbstractAnimation::Running, !reduce);
        EXPECT_EQ(row->ringAnimation().duration(), 120);
        EXPECT_EQ(row->ringAnimation().easingCurve(), easeOut);
        if (reduce) {
            EXPECT_EQ(row->ringWidth(), 2.0);
        }
        ASSERT_TRUE(
            test::spinUntil([&] { return row->ringAnimation().state() == QAbstractAnimation::Stopped; }));
        EXPECT_EQ(row->ringWidth(), 2.0);
        EXPECT_EQ(sidebar.listRow(QStringLiteral("l0"))->ringWidth(), 0.0);

        model.setHotZone(std::nullopt);
        EXPECT_EQ(row->ringAnimation().state() == QAbstractAnimation::Running, !reduce);
        ASSERT_TRUE(
            test::spinUntil([&] { return row->ringAnimation().state() == QAbstractAnimation::Stopped; }));
        EXPECT_EQ(row->ringWidth(), 0.0);
    }
}

QPalette appearancePalette(const QColor& window, const QColor& text) {
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

QLabel* labelWithText(QWidget* view, const char* text) {
    for (QLabel* label : view->findChildren<QLabel*>()) {
        if (label->text() == QLatin1String(text))
            return label;
    }
    return nullptr;
}

// Views read their colours as they are built; a light/dark switch while they are open must
// reach them.
TEST(ViewColoursTest, FollowASwitchFromLightToDark) {
    const QPalette original = QApplication::palette();
    struct Case {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> build;
        std::function<QColor(QWidget*)> probe;
        const DynamicColor& expected;
    };
    ShelfModel shelf;
    LibraryModel library;
    const Case cases[] = {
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
        {"drop overlay", [] { return std::make_unique<WindowDropOverlay>(); },
         [](QWidget* view) {
             QLabel* title = labelWithText(view, "Drop to create a Vesk");
             return title ? title->palette().color(QPalette::WindowText) : QColor();
         },
         VeskPalette::textPrimary()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QApplication::setPalette(appearancePalette(QColor(0xF0, 0xF0, 0xF0), Qt::black));
        const std::unique_ptr<QWidget> view = c.build();
        EXPECT_EQ(c.probe(view.get()), c.expected.light());
        QApplication::setPalette(appearancePalette(QColor(0x20, 0x20, 0x20), Qt::white));
        QCoreApplication::processEvents();
        EXPECT_EQ(c.probe(view.get()), c.expected.dark());
    }
    QApplication::setPalette(original);
}

} // namespace
} // namespace vesk
