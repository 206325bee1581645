// The drag session monitor over a fake event source, then over the real X11 source with a
// second process starting a real drag under Xvfb.

#include "CaptureTestSupport.h"
#include "VeskMac/capture/ContentTypes.h"
#include "VeskMac/capture/DragSessionMonitor.h"
#include "tests/support/RunTask.h"

#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using Monitor = DragEventSource::Monitor;

// Stands in for the system's event source. A test moves the pointer, raises `changeCount` and sets
// `types` by hand, so it decides in which order the monitor learns of a press, new drag content
// and movement.
class FakeDragEventSource final : public DragEventSource {
public:
    // The returned list is what `installedMonitorCount()` ends up counting, so emptying
    // `installable` imitates a system that offers none of the signals.
    QList<Monitor> install() override {
        ++installs;
        return installable;
    }
    void uninstall() override { ++uninstalls; }
    qint64 dragChangeCount() const override { return changeCount; }
    QStringList dragTypes() const override {
        // Counted in a const method, hence the `mutable` field; the count shows whether the
        // monitor looks at the same content again on later drags.
        ++typeReads;
        return types;
    }
    QPointF pointerLocation() const override { return pointer; }

    // The signals carry no position, so the pointer has to be in place before the emit; a listener
    // that asks `pointerLocation()` would otherwise get the previous point.
    void down(QPointF at) {
        pointer = at;
        Q_EMIT mouseDown();
    }
    // Moving does not raise `changeCount`. A test that wants this to look like a drag of new
    // content must raise the count itself first.
    void drag(QPointF at) {
        pointer = at;
        Q_EMIT mouseDragged();
    }
    void up() { Q_EMIT mouseUp(); }

    QList<Monitor> installable{Monitor::mouseDown, Monitor::mouseDragged, Monitor::mouseUp};
    int installs = 0;
    int uninstalls = 0;
    qint64 changeCount = 0;
    QStringList types{QStringLiteral("text/uri-list"), QStringLiteral("text/plain")};
    mutable int typeReads = 0;
    QPointF pointer;
};

// Puts the three callbacks into one list of strings, so a single comparison checks their order,
// their number and the distances. A whole distance prints without decimals: 5.0 becomes "moved 5".
struct RecordingObserver final : DragSessionObserver {
    void dragSessionDidBegin() override { events.append(QStringLiteral("began")); }
    void dragSessionDidMove(double distance) override {
        events.append(QStringLiteral("moved %1").arg(distance));
    }
    void dragSessionDidEnd() override { events.append(QStringLiteral("ended")); }
    QStringList events;
};

class DragSessionMonitorTest : public testing::Test {
protected:
    // The monitor takes ownership of the source, so the raw pointer is taken before the move and
    // is good only while `monitor` lives. `observer` is already set here, since member
    // initializers run before the constructor body.
    DragSessionMonitorTest() {
        auto owned = std::make_unique<FakeDragEventSource>();
        source = owned.get();
        monitor = std::make_unique<DragSessionMonitor>(std::move(owned));
        monitor->setObserver(observer);
    }
    FakeDragEventSource* source;
    std::unique_ptr<DragSessionMonitor> monitor;
    std::shared_ptr<RecordingObserver> observer = std::make_shared<RecordingObserver>();
};

TEST_F(DragSessionMonitorTest, StartInstallsOneSetAndStopThenStartAFreshOne) {
    monitor->start();
    monitor->start();
    // The second start found the monitors in place and did not install again.
    EXPECT_EQ(source->installs, 1);
    EXPECT_EQ(monitor->installedMonitorCount(), 3);
    monitor->stop();
    EXPECT_EQ(monitor->installedMonitorCount(), 0);
    source->down({0, 0}); // not listened to while stopped
    // A raised count followed by a drag would begin a session in a listening monitor, so the empty
    // event list shows that stopping really cut the signals off.
    source->changeCount = 1;
    source->drag({10, 0});
    EXPECT_TRUE(observer->events.isEmpty());
    monitor->start();
    EXPECT_EQ(source->installs, 2);
    EXPECT_EQ(monitor->installedMonitorCount(), 3);
}

TEST_F(DragSessionMonitorTest, FirstQualifyingDragBeginsAndMovesFromTheMouseDownPoint) {
    monitor->start();
    source->down({10, 10});
    source->drag({11, 11}); // nothing new on the drag selection yet
    source->changeCount = 1;
    // From the press at (10, 10) this is 3 across and 4 down, so 5. The one event gives both
    // "began" and the first "moved".
    source->drag({13, 14});
    // Distances are measured from the press, not from the previous point: (10, 10) to (10, 30) is
    // 20, while from (13, 14) it would be about 16.3.
    source->drag({10, 30});
    source->up();
    source->up(); // a second mouse-up reports nothing
    EXPECT_EQ(observer->events, (QStringList{QStringLiteral("began"), QStringLiteral("moved 5"),
                                             QStringLiteral("moved 20"), QStringLiteral("ended")}));
    // The source names MIME types and the monitor keeps them as content types, in the same order.
    EXPECT_EQ(monitor->examinedTypes(), (QStringList{contentTypes::url(), contentTypes::plainText()}));
}

TEST_F(DragSessionMonitorTest, RefusedContentIsExaminedOnceAndReportsNothing) {
    monitor->start();
    // A list that names only a type the monitor does not take is refused, unlike the empty list in
    // the next test.
    source->types = {QStringLiteral("application/x-color")};
    source->down({0, 0});
    source->changeCount = 1;
    source->drag({5, 0});
    source->drag({9, 0});
    source->drag({20, 0});
    source->up();
    EXPECT_TRUE(observer->events.isEmpty());
    // Three drags came with the same change count, so the refusal of the first holds for the other
    // two without a new read.
    EXPECT_EQ(source->typeReads, 1);
}

// A source that names its types only to the drop target: the session begins all the same.
TEST_F(DragSessionMonitorTest, ADragWhoseTypesAreNotNamedBeginsAllTheSame) {
    monitor->start();
    source->types = {};
    source->down({0, 0});
    source->changeCount = 1;
    source->drag({20, 0});
    source->up();
    EXPECT_EQ(observer->events,
              (QStringList{QStringLiteral("began"), QStringLiteral("moved 20"), QStringLiteral("ended")}));
    EXPECT_TRUE(monitor->examinedTypes().isEmpty());
}

TEST_F(DragSessionMonitorTest, MouseDownWhileTrackingClearsSilentlyAndStopEndsOnce) {
    monitor->start();
    source->down({0, 0});
    source->changeCount = 1;
    source->drag({3, 4});
    // The new press drops the old session without an "ended" and becomes the new starting point,
    // so the later drag to (100, 120) reports 20.
    source->down({100, 100}); // its mouse-up was never seen
    EXPECT_FALSE(monitor->isTrackingSession());
    source->drag({100, 110}); // same content: not examined again
    source->changeCount = 2;
    source->drag({100, 120});
    // Stopping in mid-session ends it for the observer; the second stop finds no session and adds
    // nothing. Two "began" therefore stand against one "ended".
    monitor->stop();
    monitor->stop();
    EXPECT_EQ(observer->events,
              (QStringList{QStringLiteral("began"), QStringLiteral("moved 5"), QStringLiteral("began"),
                           QStringLiteral("moved 20"), QStringLiteral("ended")}));
}

TEST_F(DragSessionMonitorTest, ASystemWithoutTheSignalsInstallsNothingAndTheObserverIsOptional) {
    source->installable = {};
    monitor->start();
    EXPECT_EQ(monitor->installedMonitorCount(), 0);
    source->down({0, 0});
    source->changeCount = 1;
    source->drag({5, 0});
    EXPECT_TRUE(observer->events.isEmpty());
    // Without an observer the state changes all the same.
    source->installable = {Monitor::mouseDown, Monitor::mouseDragged, Monitor::mouseUp};
    // Works without a stop in between, because the earlier start had installed nothing.
    monitor->start();
    // With nobody to record events, the tracking state is the only thing left to check.
    observer.reset();
    source->down({0, 0});
    source->changeCount = 2;
    source->drag({5, 0});
    EXPECT_TRUE(monitor->isTrackingSession());
}

// Under Xvfb: another process drags a link; the monitor reports began and ended with the
// link's types, and the dragging process's own monitor does not report its own drag.
TEST(DragSessionMonitorX11Test, AnotherProgramsRealDragIsReportedAndOurOwnIsNot) {
#ifndef VESK_DRAG_SOURCE_EXECUTABLE
    GTEST_SKIP() << "no drag source program in this build";
#else
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (qEnvironmentVariableIsEmpty("DISPLAY") || xdotool.isEmpty())
        GTEST_SKIP() << "needs an X server and xdotool (tools/with-test-services.sh)";
    DragSessionMonitor monitor(makeX11DragEventSource());
    auto observer = std::make_shared<RecordingObserver>();
    monitor.setObserver(observer);
    monitor.start();
    // Checked before the second process starts, so that missing monitors show up here and not as a
    // timeout later.
    ASSERT_EQ(monitor.installedMonitorCount(), 3);

    test::DragSourceProgram source(QStringLiteral(VESK_DRAG_SOURCE_EXECUTABLE), xdotool);
    ASSERT_TRUE(source.waitUntilReady()) << source.output.toStdString();
    // A reference, because the waits below look for text that arrives after this line; a copy
    // would stay as it is now.
    const QString& output = source.output;

    // A failed assertion in the lambda returns only from the lambda. The test is marked as failed
    // but runs on to the next wait.
    const auto run = [&](QStringList args) { ASSERT_EQ(QProcess::execute(xdotool, args), 0); };
    run({QStringLiteral("mousemove"), QStringLiteral("100"), QStringLiteral("100"),
         QStringLiteral("mousedown"), QStringLiteral("1")});
    ASSERT_TRUE(test::spinUntil([&] { return output.contains(QStringLiteral("drag started")); },
                                std::chrono::seconds(10)));
    // Moving on until the monitor has seen the drag begin: the drag selection changes hands
    // a moment after the press.
    int step = 0;
    // Each round moves the pointer only while "began" is missing. The path repeats after 40 steps:
    // step 1 goes to (105, 123), step 39 to (295, 237) and step 40 back to (100, 120), so the
    // pointer keeps moving within a bounded area.
    ASSERT_TRUE(test::spinUntil(
        [&] {
            if (!observer->events.contains(QStringLiteral("began"))) {
                ++step;
                QProcess::execute(xdotool,
                                  {QStringLiteral("mousemove"), QString::number(100 + 5 * (step % 40)),
                                   QString::number(120 + 3 * (step % 40))});
            }
            return observer->events.contains(QStringLiteral("began"));
        },
        std::chrono::seconds(10)))
        << observer->events.join(u',').toStdString();
    EXPECT_TRUE(monitor.examinedTypes().contains(contentTypes::url()))
        << monitor.examinedTypes().join(u',').toStdString();
    EXPECT_TRUE(monitor.examinedTypes().contains(contentTypes::plainText()));
    // One command for both, so the button is released only after the pointer has moved.
    run({QStringLiteral("mousemove"), QStringLiteral("400"), QStringLiteral("300"), QStringLiteral("mouseup"),
         QStringLiteral("1")});
    ASSERT_TRUE(test::spinUntil([&] { return observer->events.contains(QStringLiteral("ended")); },
                                std::chrono::seconds(10)))
        << observer->events.join(u',').toStdString();
    // "ended" comes from this process and "drag finished" from the other, so each has a wait of
    // its own.
    ASSERT_TRUE(test::spinUntil([&] { return output.contains(QStringLiteral("drag finished")); },
                                std::chrono::seconds(10)))
        << output.toStdString();
    // The number of "moved" entries depends on timing, so only the single beginning and the final
    // entry are checked.
    EXPECT_EQ(observer->events.count(QStringLiteral("began")), 1);
    EXPECT_EQ(observer->events.last(), QStringLiteral("ended"));
    // Looked at only after "drag finished", when the other process has had its whole drag in which
    // to report itself.
    EXPECT_FALSE(output.contains(QStringLiteral("own drag reported"))) << output.toStdString();
#endif
}

} // namespace
} // namespace vesk
