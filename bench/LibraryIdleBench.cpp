// The library window's cost once it is closed. Launched as the desktop launches it (its own
// executable, a fresh XDG home) against the local development backend in this process: the
// program signed out, and the program signed in (a returning user, so the launch opens the
// library window) whose window was then closed for longer than the while after which it gives
// its page back. Figures are for the whole process tree: the program and every process below it
// (the library page host, and below it the web engine's zygote, GPU and render processes), and
// for the program alone, which never maps the engine. Goal: signed in and closed within 1.5
// times the signed-out figure of the same run.
//
// Then, in this process, the time from showing a library window whose page was given back
// until its page has loaded again from the development backend (goal: under 1.5 s).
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
#include "bench/LaunchedProgram.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/Url.h"
#include "tests/support/FakeSessionStore.h"
#include "tests/support/RunTask.h"
#include "tests/support/TemporaryXdgHome.h"
#include "tools/devbackend/lib/DevBackend.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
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

// A library window whose page was given back, shown again: until the page has loaded.
void BM_ReopenAfterRelease(benchmark::State& state) {
    test::TemporaryXdgHome home;
    const ConvexEnvironmentOption local{QStringLiteral("local"), QStringLiteral("Local"),
                                        *Url::parse(run->backend->url()), ConvexEnvironmentKind::development,
                                        std::nullopt};
    // The page asks the bridge for the session the program would hand it.
    auto sessions = std::make_shared<test::FakeSessionStore>();
    sessions->setSession(*run->session);
    sessions->setAccessToken(run->session->accessToken);
    LibraryPageProcess process;
    auto controller = test::runTask(
        makeLibraryWindowController({&process,
                                     local,
                                     sessions,
                                     QStringLiteral("1"),
                                     {},
                                     Preferences::atPath(home.config() + QStringLiteral("/prefs.json")),
                                     {}}),
        20s);
    if (!controller) {
        state.SkipWithError("no library window");
        return;
    }
    controller->setPageReleaseDelay(0ms);
    for (auto _ : state) {
        state.PauseTiming();
        controller->window()->close();
        test::spinUntil([&] { return !controller->content()->hasPage(); }, 10s);
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        controller->show();
        bool finished = false;
        const auto connection = QObject::connect(controller->content(), &LibraryWebContent::loadFinished,
                                                 [&finished](bool) { finished = true; });
        if (!test::spinUntil([&] { return finished; }, 20s)) {
            QObject::disconnect(connection);
            state.SkipWithError("the page did not load");
            return;
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        QObject::disconnect(connection);
    }
    controller.reset();
    test::runTask(process.websiteData().removeAll(), 20s);
}

BENCHMARK(BM_SignedOutIdle)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_SignedInLibraryClosed)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_ReopenAfterRelease)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // This process shows a library window of its own for the last measure; its page runs in the
    // library page host beside this executable, which looks after the engine's sandbox itself.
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
