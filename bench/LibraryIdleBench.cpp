// The library window's cost once it is closed. Launched as the desktop launches it (its own
// executable, a fresh XDG home) against the local development backend in this process: the
// program signed out, and the program signed in (a returning user, so the launch opens the
// library window) whose window was then closed for longer than the while after which it gives
// its page back. Figures are for the whole process tree: the program and every process below it
// (the library page host, and below it the web engine's zygote, GPU and render processes), and
// for the program alone, which never maps the engine. The tree's memory is given as RSS summed,
// PSS summed, and with each physical page counted once (the engine's shared pages are mapped by
// each of its processes). Goal: signed in and closed within 1.5 times the signed-out figure of
// the same run.
//
// Then the time from starting the program again (as the launcher does, which brings back its
// window) while its page was given back until the window shows the filled page again, its item
// row in, read from the X server (goal: about 1 s, reopenGoal). The user has one item saved, so
// the page is not the empty library's view; the filled page is what a first reopen settled on,
// and a reopen counts once the window shows exactly that outside what changes there by itself
// (the caret): the page with its headings but not yet its row is not it. Each run is printed
// beside the mean.
//
//   bash tools/with-test-services.sh build/bench/bin/LibraryIdleBench
//   (VESK_IDLE_SECONDS, default 10: the settling before a figure; VESK_RELEASE_SECONDS,
//    default 60: the program's while before it gives the page back)
#include "VeskAPI/auth/KeychainSessionStore.h"
#include "VeskConstants/ConvexEnvironment.h"
#include "VeskMac/app/MacDependencies.h"
#include "VeskMac/library/LibraryWebContent.h"
#include "VeskMac/library/LibraryWebsiteData.h"
#include "VeskMac/library/LibraryWindowController.h"
#include "VeskMac/library/LibraryWindowFactory.h"
#include "VeskMac/onboarding/OnboardingStore.h"
#include "bench/BenchBackend.h"
#include "bench/BenchFiles.h"
#include "bench/LaunchedProgram.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/Url.h"
#include "tests/support/RunTask.h"
#include "tests/support/TemporaryXdgHome.h"
#include "tools/devbackend/lib/DevBackend.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <optional>

using namespace vesk;
using namespace vesk::bench;
using namespace std::chrono_literals;

namespace {

struct Run {
    std::unique_ptr<BackendThread> backend;
    std::optional<AuthSession> session;
};
Run* run = nullptr;

std::chrono::seconds idleTime() {
    return std::chrono::seconds(secondsFromEnvironment("VESK_IDLE_SECONDS", 10));
}

bool mapsWebEngine(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore.so");
}

// Memory of the whole tree three ways: RSS summed (each shared page once per process that maps
// it), PSS summed, and each physical page counted once (-1 where the kernel does not say).
void report(benchmark::State& state, const ProcessFigures& figures, std::optional<double> treeUnique) {
    state.counters["tree_rss_MiB"] = figures.treeRssMiB;
    state.counters["tree_unique_MiB"] = treeUnique.value_or(-1);
    state.counters["tree_pss_MiB"] = figures.treePssMiB;
    state.counters["tree_threads"] = figures.treeThreads;
    state.counters["processes"] = figures.treeProcesses;
    state.counters["program_rss_MiB"] = figures.rssMiB;
    state.counters["program_threads"] = figures.threads;
    state.counters["renderer"] = figures.hasRenderer ? 1 : 0;
}

void BM_SignedOutIdle(benchmark::State& state) {
    for (auto _ : state) {
        LaunchedProgram launched(QStringLiteral(VESK_BENCH_PROGRAM));
        launched.setBackendUrl(run->backend->url());
        if (!launched.start() || !launched.waitForFirstWindow(60s) || !launched.idleFor(idleTime())) {
            state.SkipWithError(launched.errors().toStdString().c_str());
            return;
        }
        const auto figures = launched.figures();
        if (!figures) {
            state.SkipWithError("no figures in /proc");
            return;
        }
        report(state, *figures, launched.treeUniqueMiB());
    }
}

void BM_SignedInLibraryClosed(benchmark::State& state) {
    for (auto _ : state) {
        LaunchedProgram launched(QStringLiteral(VESK_BENCH_PROGRAM));
        launched.setBackendUrl(run->backend->url());
        // A returning user: onboarding done, so the launch opens the library window.
        OnboardingStore(
            Preferences::atPath(launched.home() + QStringLiteral("/config/Vesk/preferences.json")))
            .markComplete(run->session->userId);
        if (!launched.start() || !launched.waitForFirstWindow(60s)) {
            state.SkipWithError(launched.errors().toStdString().c_str());
            return;
        }
        const auto hasRenderer = [&] {
            const auto figures = launched.figures();
            return figures && figures->hasRenderer;
        };
        if (!launched.idleUntil(hasRenderer, 60s) || !launched.idleFor(idleTime())) {
            state.SkipWithError("the library page did not start");
            return;
        }
        const auto open = launched.figures();
        const auto openUnique = launched.treeUniqueMiB();
        const bool openMapsEngine = mapsWebEngine(launched.processId());
        const auto release = std::chrono::seconds(secondsFromEnvironment("VESK_RELEASE_SECONDS", 60));
        if (!open || !launched.closeFirstWindow() || !launched.idleFor(release + idleTime())) {
            state.SkipWithError("the window could not be closed");
            return;
        }
        const auto closed = launched.figures();
        if (!closed) {
            state.SkipWithError("no figures in /proc");
            return;
        }
        report(state, *closed, launched.treeUniqueMiB());
        state.counters["open_tree_rss_MiB"] = open->treeRssMiB;
        state.counters["open_tree_unique_MiB"] = openUnique.value_or(-1);
        state.counters["open_tree_pss_MiB"] = open->treePssMiB;
        state.counters["open_processes"] = open->treeProcesses;
        state.counters["open_program_rss_MiB"] = open->rssMiB;
        // The engine is the page host's alone.
        state.counters["open_program_maps_engine"] = openMapsEngine ? 1 : 0;
    }
}

// The share of pixels two pictures of the window differ in (1 when they cannot be compared).
double difference(const QImage& a, const QImage& b) {
    if (a.isNull() || a.size() != b.size())
        return 1;
    const QImage left = a.convertToFormat(QImage::Format_RGB32);
    const QImage right = b.convertToFormat(QImage::Format_RGB32);
    qint64 differing = 0;
    for (int y = 0; y < left.height(); ++y) {
        const auto* l = reinterpret_cast<const QRgb*>(left.constScanLine(y));
        const auto* r = reinterpret_cast<const QRgb*>(right.constScanLine(y));
        for (int x = 0; x < left.width(); ++x)
            differing += l[x] != r[x];
    }
    return double(differing) / (double(left.width()) * left.height());
}

// Two pictures of the same state while it settles: a pointer's highlight or a caret may
// differ, no more.
bool sameState(const QImage& a, const QImage& b) {
    return difference(a, b) < 0.005;
}

// The window in a state it has settled in, and where it changes while it stays there (the
// caret's blinking, a pointer's highlight).
struct Settled {
    QImage picture;
    QImage changing; // non-zero where it changes by itself
};

// Whether the picture is the settled one exactly, outside where that one changes by itself.
bool showsSettled(const QImage& picture, const Settled& settled) {
    if (picture.isNull() || picture.size() != settled.picture.size())
        return false;
    const QImage now = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < now.height(); ++y) {
        const auto* n = reinterpret_cast<const QRgb*>(now.constScanLine(y));
        const auto* r = reinterpret_cast<const QRgb*>(settled.picture.constScanLine(y));
        const uchar* m = settled.changing.constScanLine(y);
        for (int x = 0; x < now.width(); ++x) {
            if (n[x] != r[x] && !m[x])
                return false;
        }
    }
    return true;
}

// The window once it has stopped changing for half a second, then watched for two seconds more
// (a caret blinks about once a second) for what changes by itself, grown by two pixels; a null
// picture when it did not settle within 30 s, with why in `why`.
Settled settledWindow(LaunchedProgram& launched, QString& why) {
    QImage last;
    int unchanged = 0;
    double lastDifference = 1;
    const bool settled = launched.idleUntil(
        [&] {
            const QImage now = launched.grabFirstWindow();
            lastDifference = difference(now, last);
            unchanged = !now.isNull() && sameState(now, last) ? unchanged + 1 : 0;
            last = now;
            return unchanged >= 5;
        },
        30s);
    if (!settled) {
        why = last.isNull()
                  ? QStringLiteral("no picture of the window")
                  : QStringLiteral("%1 % of it still changing").arg(lastDifference * 100, 0, 'f', 2);
        return {};
    }
    Settled result{last.convertToFormat(QImage::Format_RGB32),
                   QImage(last.size(), QImage::Format_Grayscale8)};
    result.changing.fill(0);
    QElapsedTimer watched;
    watched.start();
    launched.idleUntil(
        [&] {
            const QImage now = launched.grabFirstWindow().convertToFormat(QImage::Format_RGB32);
            if (now.size() != result.picture.size())
                return false;
            for (int y = 0; y < now.height(); ++y) {
                const auto* n = reinterpret_cast<const QRgb*>(now.constScanLine(y));
                const auto* r = reinterpret_cast<const QRgb*>(result.picture.constScanLine(y));
                for (int x = 0; x < now.width(); ++x) {
                    if (n[x] != r[x]) {
                        for (int dy = std::max(0, y - 2); dy <= std::min(now.height() - 1, y + 2); ++dy) {
                            uchar* m = result.changing.scanLine(dy);
                            std::fill(m + std::max(0, x - 2), m + std::min(now.width(), x + 3), uchar(255));
                        }
                    }
                }
            }
            return watched.elapsed() >= 2000;
        },
        5s, 50ms);
    return result;
}

// The share of the window that changes by itself once settled.
double changingShare(const Settled& settled) {
    qint64 changing = 0;
    for (int y = 0; y < settled.changing.height(); ++y) {
        const uchar* m = settled.changing.constScanLine(y);
        changing += std::count_if(m, m + settled.changing.width(), [](uchar v) { return v != 0; });
    }
    return double(changing) / (double(settled.changing.width()) * settled.changing.height());
}

// The reopen's goal: the filled page back in about a second.
constexpr std::chrono::milliseconds reopenGoal{1000};

// A library window whose page was given back (closed longer than the program's while), brought
// back by starting the program again: until the window shows its filled page.
void BM_ReopenAfterRelease(benchmark::State& state) {
    LaunchedProgram launched(QStringLiteral(VESK_BENCH_PROGRAM));
    launched.setBackendUrl(run->backend->url());
    OnboardingStore(Preferences::atPath(launched.home() + QStringLiteral("/config/Vesk/preferences.json")))
        .markComplete(run->session->userId);
    if (!launched.start() || !launched.waitForFirstWindow(60s)) {
        state.SkipWithError(launched.errors().toStdString().c_str());
        return;
    }
    // One item saved (a photo opened with the program), so the page shows rather than the
    // empty library's view.
    int processed = 0;
    QObject context;
    run->backend->onItemProcessed(&context, [&processed](const QString&) { ++processed; });
    const QString photo = writePhoto(launched.home() + QStringLiteral("/photo.jpg"), 7);
    if (!launched.launchAgain({photo}, 30s)) {
        const QString why = QStringLiteral("the photo was not handed over: ") + launched.errors();
        state.SkipWithError(why.toStdString().c_str());
        return;
    }
    // The backend's word comes through this thread's event loop.
    if (!test::spinUntil([&] { return processed > 0; }, 120s)) {
        state.SkipWithError("the photo was not saved");
        return;
    }
    const auto release = std::chrono::seconds(secondsFromEnvironment("VESK_RELEASE_SECONDS", 60));
    const auto giveThePageBack = [&] {
        return launched.closeFirstWindow() && launched.idleFor(release + 5s);
    };
    // What the filled page looks like: where a first reopen settles.
    if (!giveThePageBack() || !launched.launchAgainForWindow(30s)) {
        state.SkipWithError("the window did not come back");
        return;
    }
    QString why;
    const Settled filled = settledWindow(launched, why);
    if (filled.picture.isNull()) {
        state.SkipWithError(("the window did not settle: " + why.toStdString()).c_str());
        return;
    }
    std::printf("reopen: the filled page changes by itself in %.2f %% of the window (masked)\n",
                changingShare(filled) * 100);
    QList<double> runsMs;
    for (auto _ : state) {
        state.PauseTiming();
        if (!giveThePageBack()) {
            state.SkipWithError("the window could not be closed");
            return;
        }
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        // When a frame first came within the settling's tolerance, for comparison: the page
        // with its headings and no row yet is.
        QImage seen;
        qint64 nearlyMs = -1;
        const auto showsFilled = [&] {
            seen = launched.grabFirstWindow();
            if (nearlyMs < 0 && sameState(seen, filled.picture))
                nearlyMs = timer.elapsed();
            return showsSettled(seen, filled);
        };
        const bool shown = launched.launchAgainForWindow(30s) && launched.idleUntil(showsFilled, 30s, 10ms);
        const qint64 elapsed = timer.nsecsElapsed();
        if (!shown) {
            const QString why =
                QStringLiteral("the filled page did not come back (%1 % of the window differs)")
                    .arg(difference(seen, filled.picture) * 100, 0, 'f', 2);
            state.SkipWithError(why.toStdString().c_str());
            return;
        }
        state.SetIterationTime(double(elapsed) / 1e9);
        runsMs.append(double(elapsed) / 1e6);
        std::printf("reopen run %lld: %.0f ms (within 0.5 %% of it at %lld ms)\n",
                    static_cast<long long>(runsMs.size()), runsMs.back(), static_cast<long long>(nearlyMs));
    }
    if (!runsMs.isEmpty()) {
        const double mean = std::accumulate(runsMs.begin(), runsMs.end(), 0.0) / double(runsMs.size());
        const double slowest = *std::max_element(runsMs.begin(), runsMs.end());
        std::printf("reopen: mean %.0f ms, slowest %.0f ms over %lld runs; goal about %lld ms\n", mean,
                    slowest, static_cast<long long>(runsMs.size()),
                    static_cast<long long>(reopenGoal.count()));
        state.counters["slowest_ms"] = slowest;
        state.counters["goal_ms"] = double(reopenGoal.count());
    }
}

BENCHMARK(BM_SignedOutIdle)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SignedInLibraryClosed)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ReopenAfterRelease)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // This process reads the launched program's windows from the X server.
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("vesk.*.info=false\nvesk.*.debug=false"));
    benchmark::Initialize(&argc, argv);
    if (const auto reason = LaunchedProgram::cannotLaunch()) {
        std::fprintf(stderr, "%s\n", qPrintable(*reason));
        return 1;
    }

    Run state;
    run = &state;
    QTemporaryDir work;
    devbackend::DevBackendOptions options;
    options.dataFolder = work.filePath(QStringLiteral("backend"));
    state.backend = std::make_unique<BackendThread>(options);
    if (!work.isValid() || !state.backend->isStarted()) {
        std::fprintf(stderr, "the backend did not start\n");
        return 1;
    }
    state.session = signIn(state.backend->url());
    if (!state.session) {
        std::fprintf(stderr, "signing in on the backend's page failed\n");
        return 1;
    }
    KeychainSessionStore store = programSessionStore();
    test::runTask(store.save(*state.session), 10s);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    test::runTask(store.clear(), 10s);
    return 0;
}
