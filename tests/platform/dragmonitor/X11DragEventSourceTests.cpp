// Installing the X11 drag source: everything where the X server has XInput 2 and XFixes,
// nothing where there is no X server. Then, on the X server of the test services, what wakes
// the source: the button going down and up, moves only while it is down.

#include "platform/dragmonitor/DragEventSource.h"
#include "tests/support/RunTask.h"

#include <QCoreApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using Monitor = DragEventSource::Monitor;

TEST(X11DragEventSourceTest, WithoutAnXServerNothingIsInstalled) {
    X11DragEventSourceOptions options;
    options.display = "unix:/nonexistent/socket:0";
    const std::unique_ptr<DragEventSource> source = makeX11DragEventSource(options);
    EXPECT_TRUE(source->install().isEmpty());
    EXPECT_TRUE(source->dragTypes().isEmpty());
    EXPECT_EQ(source->dragChangeCount(), 0);
    source->uninstall();
}

TEST(X11DragEventSourceTest, OnAnXServerAllThreeMonitorsAreInstalledOnce) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server (tools/with-test-services.sh)";
    const std::unique_ptr<DragEventSource> source = makeX11DragEventSource();
    const QList<Monitor> all{Monitor::mouseDown, Monitor::mouseDragged, Monitor::mouseUp};
    EXPECT_EQ(source->install(), all);
    EXPECT_EQ(source->install(), all);
    source->uninstall();
    EXPECT_EQ(source->install(), all);
    EXPECT_TRUE(source->dragTypes().isEmpty());
}

// The source over the X server's one pointer, driven with xdotool. Relative moves are made
// through XTest and give raw motion, as a mouse does; absolute moves warp the pointer and give
// none. Every wait is on the source's own reports.
class X11DragEventSourcePointerTest : public ::testing::Test {
protected:
    void SetUp() override {
        xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (qEnvironmentVariableIsEmpty("DISPLAY") || xdotool.isEmpty())
            GTEST_SKIP() << "needs an X server and xdotool (tools/with-test-services.sh)";
        X11DragEventSourceOptions options;
        options.wokeUp = [this] { ++wakeUps; };
        source = makeX11DragEventSource(options);
        QObject::connect(source.get(), &DragEventSource::mouseDown, [this] { ++downs; });
        QObject::connect(source.get(), &DragEventSource::mouseDragged, [this] { ++drags; });
        QObject::connect(source.get(), &DragEventSource::mouseUp, [this] { ++ups; });
        ASSERT_EQ(source->install().size(), 3);
    }

    // Runs xdotool, then lets the event loop read what came of it.
    void xdo(const QStringList& arguments) {
        ASSERT_EQ(QProcess::execute(xdotool, arguments), 0) << arguments.join(u' ').toStdString();
        QCoreApplication::processEvents();
    }
    void moves(const QString& kind, int count) {
        for (int i = 0; i < count; ++i) {
            if (kind == QLatin1String("relative"))
                xdo({QStringLiteral("mousemove_relative"), QStringLiteral("3"), QStringLiteral("2")});
            else
                xdo({QStringLiteral("mousemove"), QString::number(300 + 7 * i),
                     QString::number(300 + 5 * i)});
        }
    }
    void press() {
        const int before = downs;
        xdo({QStringLiteral("mousedown"), QStringLiteral("1")});
        ASSERT_TRUE(test::spinUntil([&] { return downs > before; }));
    }
    void release() {
        const int before = ups;
        xdo({QStringLiteral("mouseup"), QStringLiteral("1")});
        ASSERT_TRUE(test::spinUntil([&] { return ups > before; }));
    }

    QString xdotool;
    std::unique_ptr<DragEventSource> source;
    int wakeUps = 0;
    int downs = 0;
    int drags = 0;
    int ups = 0;
};

TEST_F(X11DragEventSourcePointerTest, MovesWakeTheSourceOnlyWhileTheButtonIsDown) {
    // The button is let go whatever happens, so no later test starts with it down.
    const auto letGo = qScopeGuard([&] {
        if (downs > ups)
            QProcess::execute(xdotool, {QStringLiteral("mouseup"), QStringLiteral("1")});
    });

    // Button up: moves with raw motion are not even read; the press is the first wake-up.
    moves(QStringLiteral("relative"), 10);
    ASSERT_NO_FATAL_FAILURE(press());
    EXPECT_EQ(wakeUps, 1);

    // Button held, no drag: warped moves are not looked for (no polling), raw motion is read.
    moves(QStringLiteral("absolute"), 10);
    EXPECT_EQ(wakeUps, 1);
    EXPECT_EQ(drags, 0);
    moves(QStringLiteral("relative"), 1);
    ASSERT_TRUE(test::spinUntil([&] { return drags > 0; }));

    // Let go: moves are not read again until the next press.
    ASSERT_NO_FATAL_FAILURE(release());
    const int atRelease = wakeUps;
    const int dragsAtRelease = drags;
    moves(QStringLiteral("relative"), 10);
    ASSERT_NO_FATAL_FAILURE(press());
    EXPECT_EQ(wakeUps, atRelease + 1);
    EXPECT_EQ(drags, dragsAtRelease);
    ASSERT_NO_FATAL_FAILURE(release());
}

} // namespace
} // namespace vesk
