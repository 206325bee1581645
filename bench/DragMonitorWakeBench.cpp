// How often the drag monitor's X11 source wakes the program, beside two bare X clients that
// listen to the same server in the same run: one selects only the raw button events (the
// least a monitor of drags must hear), the other raw motion as well, all the time. The pointer
// is driven with xdotool: relative moves go through XTest and give raw motion as a mouse does,
// one every 10 ms (a 100 Hz mouse).
//
// Needs an X server and xdotool: tools/with-test-services.sh build/rel/bin/DragMonitorWakeBench
// Run it on its own: it moves and presses the server's one pointer. Ends with one line per case.
#include "bench/PairedTiming.h"
#include "platform/dragmonitor/DragEventSource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

using namespace vesk;

namespace {

constexpr int kMoves = 100;
constexpr int kHoldMs = 2000;

QString xdotool;

// A bare client of the X server that selects raw button events, and raw motion if asked,
// from the master devices on the root window, and counts what it is woken for.
class BareListener {
public:
    explicit BareListener(bool withMotion) {
        int screen = 0;
        m_connection = xcb_connect(nullptr, &screen);
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screen && screens.rem; ++i)
            xcb_screen_next(&screens);
        std::free(xcb_input_xi_query_version_reply(m_connection,
                                                   xcb_input_xi_query_version(m_connection, 2, 2), nullptr));
        m_inputOpcode = xcb_get_extension_data(m_connection, &xcb_input_id)->major_opcode;
        struct {
            xcb_input_event_mask_t head;
            uint32_t mask;
        } mask{};
        mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
        mask.head.mask_len = 1;
        mask.mask = XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
        if (withMotion)
            mask.mask |= XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
        xcb_input_xi_select_events(m_connection, screens.data->root, 1, &mask.head);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        m_notifier =
            std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { drain(); });
    }
    ~BareListener() {
        m_notifier.reset();
        xcb_disconnect(m_connection);
    }
    BareListener(const BareListener&) = delete;
    BareListener& operator=(const BareListener&) = delete;

    void drain() {
        ++wakeUps;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            const auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
            if ((event->response_type & 0x7f) == XCB_GE_GENERIC && generic->extension == m_inputOpcode) {
                if (generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS)
                    ++presses;
                else if (generic->event_type == XCB_INPUT_RAW_BUTTON_RELEASE)
                    ++releases;
            }
            std::free(event);
        }
    }
    void reset() { wakeUps = presses = releases = 0; }

    int wakeUps = 0;
    int presses = 0;
    int releases = 0;

private:
    xcb_connection_t* m_connection = nullptr;
    uint8_t m_inputOpcode = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// Our source and the two bare listeners, counted from the start of each case.
struct Listeners {
    Listeners() {
        X11DragEventSourceOptions options;
        options.wokeUp = [this] { ++ourWakeUps; };
        source = makeX11DragEventSource(options);
        QObject::connect(source.get(), &DragEventSource::mouseDown, [this] { ++ourDowns; });
        QObject::connect(source.get(), &DragEventSource::mouseUp, [this] { ++ourUps; });
        source->install();
    }
    void reset() {
        ourWakeUps = ourDowns = ourUps = 0;
        buttons.reset();
        motion.reset();
    }

    std::unique_ptr<DragEventSource> source;
    int ourWakeUps = 0;
    int ourDowns = 0;
    int ourUps = 0;
    BareListener buttons{false};
    BareListener motion{true};
};
Listeners* listeners = nullptr;

// Runs the event loop until done, looking every 5 ms; false after 10 s.
bool spinUntil(const std::function<bool()>& done) {
    if (done())
        return true;
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (done() || elapsed.elapsed() > 10000)
            loop.quit();
    });
    look.start();
    loop.exec();
    return done();
}

// xdotool in the background, while the event loop runs.
bool runXdotool(const QStringList& arguments) {
    QProcess process;
    process.start(xdotool, arguments);
    return spinUntil([&] { return process.state() == QProcess::NotRunning; }) && process.exitCode() == 0;
}

QStringList relativeMoves() {
    QStringList arguments;
    for (int i = 0; i < kMoves; ++i) {
        const QString step = i % 2 ? QStringLiteral("-3") : QStringLiteral("3");
        arguments << QStringLiteral("mousemove_relative") << QStringLiteral("--") << step
                  << QStringLiteral("2") << QStringLiteral("sleep") << QStringLiteral("0.01");
    }
    return arguments;
}

// Waits until every listener has heard the press (or release) that closes a case.
bool allHeard(int presses, int releases) {
    Listeners& l = *listeners;
    return spinUntil([&] {
        return l.ourDowns >= presses && l.ourUps >= releases && l.buttons.presses >= presses &&
               l.buttons.releases >= releases && l.motion.presses >= presses && l.motion.releases >= releases;
    });
}

// Each listener's wake-ups, counted since the last reset.
struct WakeUps {
    int ours = 0;
    int buttons = 0;
    int motion = 0;

    WakeUps operator-(const WakeUps& other) const {
        return {ours - other.ours, buttons - other.buttons, motion - other.motion};
    }
};

WakeUps wakeUpsSoFar() {
    const Listeners& l = *listeners;
    return {l.ourWakeUps, l.buttons.wakeUps, l.motion.wakeUps};
}

// One wake-up for each listener: what a single press or release costs them all.
constexpr WakeUps oneEach{1, 1, 1};

// Counts afresh and presses the left button on the bare root window (no drag begins); false
// when xdotool or a listener did not answer.
bool pressAfresh() {
    listeners->reset();
    return runXdotool({QStringLiteral("mousedown"), QStringLiteral("1")}) && allHeard(1, 0);
}

void releaseButton() {
    runXdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    allHeard(1, 1);
}

void report(benchmark::State& state, const std::string& unit, double per, const WakeUps& counted) {
    state.counters["ours_" + unit] = counted.ours / per;
    state.counters["bare_buttons_" + unit] = counted.buttons / per;
    state.counters["bare_motion_" + unit] = counted.motion / per;
}

// Pointer moves, no button down; a click at the end marks where the moves stop. The click's
// own wake-ups (the press) are left out.
void BM_MovesWithTheButtonUp(benchmark::State& state) {
    for (auto _ : state) {
        listeners->reset();
        if (!runXdotool(relativeMoves()) || !runXdotool({QStringLiteral("mousedown"), QStringLiteral("1")}) ||
            !allHeard(1, 0)) {
            state.SkipWithError("xdotool or the X server did not answer");
            return;
        }
        const WakeUps moves = wakeUpsSoFar() - oneEach;
        releaseButton();
        report(state, "per_move", kMoves, moves);
    }
}

// The left button pressed on the bare root window (no drag begins) and held still.
void BM_ButtonHeldStill(benchmark::State& state) {
    for (auto _ : state) {
        if (!pressAfresh()) {
            state.SkipWithError("xdotool or the X server did not answer");
            return;
        }
        const WakeUps pressed = wakeUpsSoFar();
        QEventLoop hold;
        QTimer::singleShot(kHoldMs, &hold, &QEventLoop::quit);
        hold.exec();
        report(state, "per_s", kHoldMs / 1000.0, wakeUpsSoFar() - pressed);
        releaseButton();
    }
}

// The button held while the pointer moves, no drag (selecting text, moving a window): here
// raw motion is read, as the drag monitor must follow a drag that may begin.
void BM_MovesWithTheButtonHeld(benchmark::State& state) {
    for (auto _ : state) {
        if (!pressAfresh()) {
            state.SkipWithError("xdotool or the X server did not answer");
            return;
        }
        const WakeUps pressed = wakeUpsSoFar();
        if (!runXdotool(relativeMoves()) || !runXdotool({QStringLiteral("mouseup"), QStringLiteral("1")}) ||
            !allHeard(1, 1)) {
            state.SkipWithError("xdotool or the X server did not answer");
            return;
        }
        // The release's own wake-up is left out.
        report(state, "per_move", kMoves, wakeUpsSoFar() - pressed - oneEach);
    }
}

BENCHMARK(BM_MovesWithTheButtonUp)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ButtonHeldStill)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MovesWithTheButtonHeld)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (qEnvironmentVariableIsEmpty("DISPLAY") || xdotool.isEmpty()) {
        std::fprintf(stderr, "needs an X server and xdotool: tools/with-test-services.sh %s\n", argv[0]);
        return 2;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Listeners all;
    listeners = &all;
    bench::CounterReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto line = [&](const char* title, const std::string& name, const std::string& unit) {
        std::printf("%-38s ours %6.2f   bare, buttons only %6.2f   bare, motion always %6.2f  wake-ups %s\n",
                    title, reporter.value(name, "ours_" + unit), reporter.value(name, "bare_buttons_" + unit),
                    reporter.value(name, "bare_motion_" + unit), unit == "per_s" ? "per second" : "per move");
    };
    std::printf("\n");
    line("moves, button up:", "BM_MovesWithTheButtonUp", "per_move");
    line("button held still, no drag:", "BM_ButtonHeldStill", "per_s");
    line("moves, button held, no drag:", "BM_MovesWithTheButtonHeld", "per_move");
    return 0;
}
