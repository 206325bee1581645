// The library window's cost once it is closed. Launched as the desktop launches it (its own
// executable, a fresh XDG home) against the local development backend in this process: the
// program signed out, and the program signed in (a returning user, so the launch opens the
// library window) whose window was then closed for longer than the while after which it gives
// its page back. Figures are for the whole process tree: the program and every process below it
// (the library page host, and below it the web engine's zygote, GPU and render processes), and
// for the program alone, which never maps the engine. Goal: signed in and closed within 1.5
// times the signed-out figure of the same run.
//
// Then the time from starting the program again (as the launcher does, which brings back its
// window) while its page was given back until the window shows the filled page again, read from
// the X server (goal: under 1.5 s). The user has one item saved, so the page is not the empty
// library's view; the filled page is what a first reopen settled on.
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

#include <cstdio>
#include <memory>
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

void report(benchmark::State& state, const ProcessFigures& figures) {
    state.counters["tree_rss_MiB"] = figures.treeRssMiB;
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
        report(state, *figures);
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
        report(state, *closed);
        state.counters["open_tree_rss_MiB"] = open->treeRssMiB;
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

// Two pictures of the same state: a pointer's highlight or a caret may differ, no more.
bool sameState(const QImage& a, const QImage& b) {
    return difference(a, b) < 0.005;
}

// The window once it has stopped changing for half a second; null when it did not within 30 s,
// with why in `why`.
QImage settledWindow(LaunchedProgram& launched, QString& why) {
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
    if (!settled)
        why = last.isNull()
                  ? QStringLiteral("no picture of the window")
                  : QStringLiteral("%1 % of it still changing").arg(lastDifference * 100, 0, 'f', 2);
    return settled ? last : QImage();
}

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
    const QImage filled = settledWindow(launched, why);
    if (filled.isNull()) {
        state.SkipWithError(("the window did not settle: " + why.toStdString()).c_str());
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (!giveThePageBack()) {
            state.SkipWithError("the window could not be closed");
            return;
        }
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        const bool shown =
            launched.launchAgainForWindow(30s) &&
            launched.idleUntil([&] { return sameState(launched.grabFirstWindow(), filled); }, 30s, 10ms);
        const qint64 elapsed = timer.nsecsElapsed();
        if (!shown) {
            state.SkipWithError("the filled page did not come back");
            return;
        }
        state.SetIterationTime(double(elapsed) / 1e9);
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
