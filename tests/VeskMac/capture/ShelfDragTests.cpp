// The shelf under Xvfb with a second process dragging a link for real: the drag slides the
// panel in, leaving without a drop slides it out again, and a drop on the panel goes to the
// drop handler (a fake standing in for the pipeline) and the saved card shows.
//
//   VESK_TEST_QPA_PLATFORM=xcb bash tools/with-test-services.sh
//     build/dev/bin/VeskMac_capture_tests --gtest_filter='ShelfDragX11*'

#include "CaptureTestSupport.h"
#include "ShelfTestSupport.h"
#include "VeskMac/capture/DragSessionMonitor.h"
#include "VeskMac/capture/ShelfController.h"
#include "VeskMac/capture/ShelfView.h"
#include "platform/desktop/DesktopWindows.h"
#include "tests/support/RunTask.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QWindow>

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(ShelfDragX11Test, ARealDragSlidesThePanelInAndADropOnItSavesThroughTheHandler) {
#ifndef VESK_DRAG_SOURCE_EXECUTABLE
    GTEST_SKIP() << "no drag source program in this build";
#else
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (QGuiApplication::platformName() != QLatin1String("xcb") || xdotool.isEmpty())
        GTEST_SKIP() << "needs Xvfb and xdotool: VESK_TEST_QPA_PLATFORM=xcb tools/with-test-services.sh";

    ShelfControllerOptions options;
    options.reduceMotion = [] { return false; };
    auto announcer = std::make_shared<test::RecordingAnnouncer>();
    options.announcer = announcer;
    ShelfController controller(options);
    auto handler = std::make_shared<test::RecordingDropHandler>();
    controller.setDropHandler(handler);
    // The pipeline's part, faked: what it shows once the drop is saved.
    handler->onDrop = [&] {
        controller.present(ShelfPhase::saved(test::linkBatch(1, QStringLiteral("A page"))));
    };
    controller.model().setListTargets(test::someLists());

    DragSessionMonitor monitor(makeX11DragEventSource());
    const std::shared_ptr<DragSessionObserver> observer = controller.dragSessionObserver();
    monitor.setObserver(observer);
    monitor.start();
    ASSERT_EQ(monitor.installedMonitorCount(), 3);

    test::DragSourceProgram source(QStringLiteral(VESK_DRAG_SOURCE_EXECUTABLE), xdotool);
    const auto cleanup = qScopeGuard([&] { controller.panel().hide(); });
    ASSERT_TRUE(source.waitUntilReady()) << source.output.toStdString();
    const QString& output = source.output;

    const auto xdo = [&](QStringList args) { return QProcess::execute(xdotool, args) == 0; };
    const auto moveTo = [&](QPoint p) {
        return xdo({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
    };
    // Presses on the source window and wiggles until the shelf is fully in.
    const auto dragUntilShown = [&] {
        if (!moveTo({100, 100}) || !xdo({QStringLiteral("mousedown"), QStringLiteral("1")}))
            return false;
        int step = 0;
        return test::spinUntil(
            [&] {
                const bool shown = controller.panel().isVisible() && controller.runningAnimation() == nullptr;
                if (!shown) {
                    ++step;
                    moveTo({100 + 5 * (step % 40), 120 + 3 * (step % 40)});
                }
                return shown;
            },
            std::chrono::seconds(10));
    };

    const auto state = [&] {
        return output.toStdString() + " tracking " + std::to_string(monitor.isTrackingSession()) + " phase " +
               std::to_string(static_cast<int>(controller.visibility().phase().kind())) + " visible " +
               std::to_string(controller.panel().isVisible());
    };
    // 1. Dragged out and let go elsewhere: in, then out again.
    ASSERT_TRUE(dragUntilShown()) << state();
    EXPECT_EQ(controller.panel().geometry(), controller.panelFrame().toRect());
    QWindow* window = controller.panel().windowHandle();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(isKeptOnEveryDesktop(*window));
    ASSERT_TRUE(moveTo({400, 500}));
    ASSERT_TRUE(xdo({QStringLiteral("mouseup"), QStringLiteral("1")}));
    ASSERT_TRUE(test::spinUntil([&] { return !controller.panel().isVisible(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(handler->drops.empty());
    ASSERT_TRUE(test::spinUntil([&] { return output.count(QStringLiteral("drag finished")) == 1; },
                                std::chrono::seconds(10)));

    // 2. Dragged onto the panel's save zone and dropped there.
    ASSERT_TRUE(dragUntilShown()) << state();
    const QRectF zone = controller.model().zoneFrames().value(DropZone::save());
    ASSERT_FALSE(zone.isEmpty());
    const QPoint over = controller.panel().geometry().topLeft() + zone.center().toPoint();
    int step = 0;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            if (controller.model().hotZone() != DropZone::save())
                moveTo(over + QPoint(step++ % 5, 0));
            return controller.model().hotZone() == DropZone::save();
        },
        std::chrono::seconds(10)));
    ASSERT_TRUE(xdo({QStringLiteral("mouseup"), QStringLiteral("1")}));
    ASSERT_TRUE(test::spinUntil([&] { return !handler->drops.empty(); }, std::chrono::seconds(10)));
    ASSERT_EQ(handler->drops.size(), 1u);
    EXPECT_EQ(handler->drops[0].surface, DropSurface::shelf);
    EXPECT_EQ(handler->drops[0].listID, std::nullopt);
    EXPECT_TRUE(handler->drops[0].types.contains(QStringLiteral("public.url")))
        << handler->drops[0].types.join(u',').toStdString();
    EXPECT_NE(controller.view().savedCard(), nullptr);
    EXPECT_EQ(controller.view().headerStatus(), QStringLiteral("Saved"));
    EXPECT_EQ(announcer->texts.last(), QStringLiteral("Saved. A page"));
    // The drag has ended, yet the saved card stays up: while the pointer rests on it, and for
    // its own time once the pointer leaves.
    ASSERT_TRUE(test::spinUntil([&] { return output.count(QStringLiteral("drag finished")) == 2; },
                                std::chrono::seconds(10)));
    EXPECT_TRUE(controller.panel().isVisible());
    int away = 0;
    ASSERT_TRUE(test::spinUntil(
        [&] {
            moveTo({400 + away++ % 5, 500});
            return controller.isHideTimerActive();
        },
        std::chrono::seconds(10)));
    EXPECT_EQ(controller.hideTimerInterval(), 4000);
    EXPECT_TRUE(controller.panel().isVisible());
#endif
}

} // namespace
} // namespace vesk
