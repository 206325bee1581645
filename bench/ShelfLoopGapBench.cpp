// The real program's event loop while a drag from another program drops onto its shelf, with
// the library window open, watched from outside: the program is its own executable, launched
// unmodified on the X display of the test services, signed in against the local development
// backend (a child process on 127.0.0.1, port 0); the drags come from a second program, driven
// with xdotool as a person would. A thread of this bench pings the library window with
// _NET_WM_PING every 5 ms (bench/LoopPing.h): the program's GUI thread answers each ping when
// it gets to it, so the longest time between two answers is the longest the loop was held.
//
// First the idle round trip of a ping, with the library page loaded and nothing happening; then
// three drops in turn, a 12-megapixel photo, a 30-page PDF and a link: each stretch runs from
// the press that starts the drag (the shelf slides in), over the pointer's moves across the
// shelf and the drop, until the backend holds the new item and another 1.5 s have passed (the
// program hears of the save and the shelf draws its "Saved" card). Goal: no gap over 50 ms.
// Beside the longest gap of a drop, the longest of each part of it: the drag (press to
// release), the drop until the save, and after the save.
// A gap includes up to one ping period; the bench's own longest pause between two pings is
// shown beside it, since on a loaded machine this side may be late too.
//
//   bash tools/with-test-services.sh build/bench/bin/ShelfLoopGapBench   (needs xdotool)
#include "VeskAPI/auth/KeychainSessionStore.h"
#include "VeskMac/app/MacDependencies.h"
#include "bench/BenchBackend.h"
#include "bench/LaunchedProgram.h"
#include "bench/LoopPing.h"
#include "tests/VeskMac/e2e/MainRoadSupport.h"
#include "tests/support/DragSourceProgram.h"
#include "tests/support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace vesk;
using namespace std::chrono_literals;
using bench::LoopFigures;
using bench::LoopPinger;
using bench::PingClock;
using bench::ProgramWindow;
using bench::ProgramWindows;

namespace {

constexpr auto pingPeriod = 5ms;
const QString shelfTitle = QStringLiteral("Vesk shelf");

// How many items the backend holds for the user.
std::optional<qsizetype> itemCount(const QString& base, const QString& token) {
    const QJsonObject query{
        {QStringLiteral("path"), QStringLiteral("queries/listRemmets:listRemmets")},
        {QStringLiteral("args"), QJsonObject{{QStringLiteral("paginationOpts"),
                                              QJsonObject{{QStringLiteral("numItems"), 1000},
                                                          {QStringLiteral("cursor"), QJsonValue()}}}}}};
    const bench::HttpReply reply =
        bench::fetch("POST", QUrl(base + QStringLiteral("/api/query")),
                     QJsonDocument(query).toJson(QJsonDocument::Compact), "application/json", token);
    const QJsonObject answer = QJsonDocument::fromJson(reply.body).object();
    if (reply.status != 200 || answer.value(QStringLiteral("status")).toString() != QLatin1String("success"))
        return std::nullopt;
    return answer.value(QStringLiteral("value")).toObject().value(QStringLiteral("items")).toArray().size();
}

// ---- What is dropped

QString writePdf(const QString& folder, int pages) {
    const QString path = folder + QStringLiteral("/Quarterly report.pdf");
    QPdfWriter writer(path);
    writer.setTitle(QStringLiteral("Quarterly report"));
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            writer.newPage();
        painter.drawText(QPointF(300, 400), QStringLiteral("Quarterly report, page %1").arg(page + 1));
        for (int line = 0; line < 40; ++line)
            painter.drawText(QPointF(300, 800 + line * 250),
                             QStringLiteral("Line %1 of the figures and what they mean for the next quarter.")
                                 .arg(line + 1));
        painter.fillRect(QRectF(300, 11000, 2000 + 100 * page, 1500), QColor(40 + page * 5, 90, 160));
    }
    painter.end();
    return QFileInfo::exists(path) ? path : QString();
}

// ---- The program as the desktop launches it, signed in

class SignedInProgram {
public:
    explicit SignedInProgram(const QString& folder) : m_home(folder) {}
    ~SignedInProgram() {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    SignedInProgram(const SignedInProgram&) = delete;
    SignedInProgram& operator=(const SignedInProgram&) = delete;

    // A fresh XDG home whose preferences say the local backend and the user's onboarding done,
    // so the program opens its library window once it has restored the session.
    bool start(const QString& backendUrl, const QString& userId) {
        const QJsonObject standard{
            {QStringLiteral("onboarding.") + userId + QStringLiteral(".complete"), true},
            {QStringLiteral("onboarding.") + userId + QStringLiteral(".welcomeSeen"), true}};
        if (!bench::prepareLaunchHome(m_home) ||
            !write(QStringLiteral("/config/Vesk/preferences.json"), standard))
            return false;

        QProcessEnvironment environment = bench::launchEnvironment(m_home, backendUrl);
        // Run as root, the program decides about the web engine's sandbox itself.
        environment.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
        m_process.setProcessEnvironment(environment);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                         [this] { said += QString::fromUtf8(m_process.readAllStandardError()); });
        m_process.start(QStringLiteral(VESK_BENCH_PROGRAM), QStringList());
        return m_process.waitForStarted(10000);
    }
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    qint64 pid() const { return m_process.processId(); }

    // What it wrote to stderr so far.
    QString said;

private:
    bool write(const QString& relative, const QJsonObject& object) const {
        QFile file(m_home + relative);
        return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(object).toJson()) > 0;
    }

    QString m_home;
    QProcess m_process;
};

// ---- One run: the backend, the program, the library window and its pinger

struct Run {
    QTemporaryDir work;
    QString xdotool;
    std::unique_ptr<test::DevBackendProcess> backend;
    std::optional<AuthSession> session;
    std::unique_ptr<SignedInProgram> program;
    std::unique_ptr<ProgramWindows> windows;
    std::unique_ptr<LoopPinger> pinger;
    QString photoPath;
    QString pdfPath;
    QStringList report;
};
Run* run = nullptr;

// The library window: the program's mapped window that answers pings and is not the shelf.
std::optional<ProgramWindow> libraryWindow() {
    std::optional<ProgramWindow> found;
    for (const ProgramWindow& window : run->windows->mapped()) {
        if (window.title != shelfTitle && run->windows->answersPings(window.id) &&
            (!found ||
             window.frame.width() * window.frame.height() > found->frame.width() * found->frame.height()))
            found = window;
    }
    return found;
}

// Runs the bench's own event loop for that long.
void idle(std::chrono::milliseconds duration) {
    const auto until = PingClock::now() + duration;
    test::spinUntil([&] { return PingClock::now() >= until; }, duration + 1s);
}

// Waits (at most the limit) until the loop has answered every ping of the last two seconds
// within 30 ms: the library page loaded and drawn, the start-up's work done.
bool waitUntilQuiet(std::chrono::seconds limit) {
    const auto deadline = PingClock::now() + limit;
    while (PingClock::now() < deadline) {
        const auto from = PingClock::now();
        idle(2s);
        const LoopFigures figures = run->pinger->figures(from, PingClock::now());
        if (figures.answered > 0 && figures.longestGapMs < 30)
            return true;
    }
    return false;
}

QString setUp() {
    run->xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("VESK_TEST_SERVICES") ||
        run->xdotool.isEmpty())
        return QStringLiteral("needs Xvfb, the keyring and xdotool: run under tools/with-test-services.sh");
    if (!run->work.isValid())
        return QStringLiteral("no temporary folder");
    run->backend = std::make_unique<test::DevBackendProcess>(run->work.filePath(QStringLiteral("backend")));
    if (!run->backend->start())
        return QStringLiteral("the backend did not start: ") + run->backend->errors();
    run->session = bench::signIn(run->backend->url());
    if (!run->session)
        return QStringLiteral("signing in on the backend's page failed");
    KeychainSessionStore store = bench::programSessionStore();
    test::runTask(store.save(*run->session), 20s);

    run->photoPath = test::writePhoto(run->work.path(), {4000, 3000});
    run->pdfPath = writePdf(run->work.path(), 30);
    if (run->photoPath.isEmpty() || run->pdfPath.isEmpty())
        return QStringLiteral("the photo or the PDF could not be written");

    run->program = std::make_unique<SignedInProgram>(run->work.filePath(QStringLiteral("home")));
    if (!run->program->start(run->backend->url(), run->session->userId))
        return QStringLiteral("the program did not start");
    run->windows = std::make_unique<ProgramWindows>(run->program->pid());
    std::optional<ProgramWindow> library;
    test::spinUntil(
        [&] {
            library = libraryWindow();
            return library || !run->program->isRunning();
        },
        90s);
    if (!library)
        return QStringLiteral("the library window did not open; the program said:\n") + run->program->said;
    run->pinger = std::make_unique<LoopPinger>(library->id, pingPeriod);
    if (!run->pinger->start())
        return QStringLiteral("the display does not take pings");
    // Its first answer: the window is a Qt window that answers at all.
    const auto started = PingClock::now();
    if (!test::spinUntil([&] { return run->pinger->figures(started, PingClock::now()).answered > 0; }, 20s))
        return QStringLiteral("the library window does not answer pings");
    if (!waitUntilQuiet(90s))
        std::fprintf(stderr, "the program's loop did not settle within 90 s; measuring anyway\n");
    return {};
}

void tearDown() {
    if (run->pinger)
        run->pinger->stop();
    run->program.reset();
    if (run->session) {
        KeychainSessionStore store = bench::programSessionStore();
        test::runTask(store.clear(), 20s);
    }
    run->backend.reset();
}

double since(PingClock::time_point start, PingClock::time_point at) {
    return std::chrono::duration<double, std::milli>(at - start).count();
}

void BM_IdlePingRoundTrip(benchmark::State& state) {
    for (auto _ : state) {
        const auto from = PingClock::now();
        idle(3s);
        const LoopFigures figures = run->pinger->figures(from, PingClock::now());
        state.counters["median_round_trip_ms"] = figures.medianRoundTripMs;
        state.counters["longest_round_trip_ms"] = figures.longestRoundTripMs;
        state.counters["longest_gap_ms"] = figures.longestGapMs;
        state.counters["bench_send_gap_ms"] = figures.longestSendGapMs;
        run->report << QStringLiteral("idle: ping round trip median %1 ms, longest %2 ms; longest gap %3 ms "
                                      "(bench's own longest pause %4 ms)")
                           .arg(figures.medianRoundTripMs, 0, 'f', 2)
                           .arg(figures.longestRoundTripMs, 0, 'f', 2)
                           .arg(figures.longestGapMs, 0, 'f', 1)
                           .arg(figures.longestSendGapMs, 0, 'f', 1);
    }
}

// One drag from the second program onto the shelf, dropped, until saved.
void measureDrop(benchmark::State& state, const QString& name, const QStringList& what) {
    const test::Pointer pointer(run->xdotool);
    for (auto _ : state) {
        const std::optional<qsizetype> before = itemCount(run->backend->url(), run->session->accessToken);
        if (!before) {
            state.SkipWithError("the backend does not list the items");
            return;
        }
        test::DragSourceProgram source(QStringLiteral(VESK_DRAG_SOURCE_EXECUTABLE), run->xdotool, what);
        if (!source.waitUntilReady() || !pointer.moveTo({100, 100})) {
            state.SkipWithError("the drag source did not come up");
            return;
        }
        // The shelf must slide in for this drag, not be left up by the one before.
        const bool shelfWasUp = run->windows->titled(shelfTitle).has_value();
        const auto pressed = PingClock::now();
        pointer.press();
        // Out of the source's window until the shelf shows, then across it to its middle.
        std::optional<ProgramWindow> shelf;
        int step = 0;
        test::spinUntil(
            [&] {
                shelf = run->windows->titled(shelfTitle);
                if (shelf)
                    return true;
                ++step;
                pointer.moveTo({100 + 5 * (step % 40), 120 + 3 * (step % 40)});
                return false;
            },
            15s);
        if (!shelf) {
            state.SkipWithError("the shelf did not show for the drag");
            return;
        }
        const auto shown = PingClock::now();
        for (int move = 0; move < 25; ++move) {
            if (const auto now = run->windows->titled(shelfTitle))
                shelf = now;
            pointer.moveTo(shelf->frame.center() + QPoint(move % 5, move % 3));
            idle(20ms);
        }
        const auto released = PingClock::now();
        pointer.release();
        std::optional<PingClock::time_point> saved;
        test::spinUntil(
            [&] {
                const auto count = itemCount(run->backend->url(), run->session->accessToken);
                if (count && *count > *before)
                    saved = PingClock::now();
                return saved.has_value();
            },
            60s);
        if (!saved) {
            state.SkipWithError("the backend never held the dropped item");
            return;
        }
        // The program hears of the save and the shelf shows it.
        idle(1500ms);
        const auto end = PingClock::now();
        const LoopFigures figures = run->pinger->figures(pressed, end);
        // Each stretch's own longest gap, so that a change in one shows though another is longer.
        const double dragGap = run->pinger->figures(pressed, released).longestGapMs;
        const double dropGap = run->pinger->figures(released, *saved).longestGapMs;
        const double afterSaveGap = run->pinger->figures(*saved, end).longestGapMs;
        state.counters["drag_gap_ms"] = dragGap;
        state.counters["drop_to_save_gap_ms"] = dropGap;
        state.counters["after_save_gap_ms"] = afterSaveGap;
        state.counters["longest_gap_ms"] = figures.longestGapMs;
        state.counters["gap_ended_at_ms"] = since(pressed, figures.longestGapEnd);
        state.counters["shelf_shown_at_ms"] = since(pressed, shown);
        state.counters["released_at_ms"] = since(pressed, released);
        state.counters["saved_at_ms"] = since(pressed, *saved);
        state.counters["longest_round_trip_ms"] = figures.longestRoundTripMs;
        state.counters["bench_send_gap_ms"] = figures.longestSendGapMs;
        const PingClock::time_point gapEnd = figures.longestGapEnd;
        const QString during = gapEnd <= shown ? QStringLiteral("before the shelf showed")
                               : gapEnd <= released
                                   ? QStringLiteral("while the shelf slid in and the pointer moved over it")
                               : gapEnd <= *saved ? QStringLiteral("between the drop and the backend's save")
                                                  : QStringLiteral("after the save");
        // The monotonic clock's seconds, to find the stretch in a profile of the program.
        const double gapEndSeconds = std::chrono::duration<double>(gapEnd.time_since_epoch()).count();
        run->report << QStringLiteral(
                           "%1: longest gap %2 ms (goal: at most 50), ending %3 ms after the press (%8, "
                           "monotonic %9 s); shelf shown at %4 ms, released at %5 ms, saved at %6 ms; "
                           "bench's own longest pause %7 ms%10; longest by stretch: press to release %11 ms, "
                           "drop to save %12 ms, after the save %13 ms")
                           .arg(name)
                           .arg(figures.longestGapMs, 0, 'f', 1)
                           .arg(since(pressed, gapEnd), 0, 'f', 0)
                           .arg(since(pressed, shown), 0, 'f', 0)
                           .arg(since(pressed, released), 0, 'f', 0)
                           .arg(since(pressed, *saved), 0, 'f', 0)
                           .arg(figures.longestSendGapMs, 0, 'f', 1)
                           .arg(during)
                           .arg(gapEndSeconds, 0, 'f', 3)
                           .arg(shelfWasUp ? QStringLiteral(" (the shelf was still up from before)")
                                           : QString())
                           .arg(dragGap, 0, 'f', 1)
                           .arg(dropGap, 0, 'f', 1)
                           .arg(afterSaveGap, 0, 'f', 1);
    }
    // Before the next drag the shelf goes away, so that it slides in again: it stays while the
    // pointer rests on it.
    pointer.moveTo({40, 760});
    test::spinUntil([] { return !run->windows->titled(shelfTitle); }, 30s);
}

void BM_DropPhoto(benchmark::State& state) {
    measureDrop(state, QStringLiteral("12 MP photo"), {QStringLiteral("--file"), run->photoPath});
}
void BM_DropPdf(benchmark::State& state) {
    measureDrop(state, QStringLiteral("30-page PDF"), {QStringLiteral("--file"), run->pdfPath});
}
void BM_DropLink(benchmark::State& state) {
    measureDrop(state, QStringLiteral("link"),
                {QStringLiteral("--link"), QStringLiteral("https://news.example.com/2026/tide-tables")});
}
BENCHMARK(BM_IdlePingRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DropPhoto)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DropPdf)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DropLink)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // This process draws nothing; its X work is the pinger's and the window lookups' own.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Run state;
    run = &state;
    const QString cannot = setUp();
    if (!cannot.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(cannot));
        tearDown();
        run = nullptr;
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const QString& line : state.report)
        std::printf("%s\n", qPrintable(line));
    tearDown();
    run = nullptr;
    return 0;
}
