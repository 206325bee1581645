// Memory of the program as it is launched (its own executable and start-up, a fresh XDG home,
// signed out) once it has shown its first window and sat idle with the shelf ready, beside a
// bare Qt widgets program launched the same way: resident (RSS) and proportional (PSS, the
// honest figure when libraries are shared) set sizes, threads, and web engine helpers (none
// until the library window opens). The goal is at most 60 MB resident for the program.
//
//   bash tools/with-test-services.sh build/rel/bin/ShelfIdleBench   (VESK_IDLE_SECONDS, default 10)
#include "bench/LaunchedProgram.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace vesk::bench;
using namespace std::chrono_literals;

namespace {

void measureIdle(benchmark::State& state, const QString& program) {
    if (const auto reason = LaunchedProgram::cannotLaunch()) {
        state.SkipWithError(reason->toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        LaunchedProgram launched(program);
        if (!launched.start() || !launched.waitForFirstWindow(60s) ||
            !launched.idleFor(std::chrono::seconds(secondsFromEnvironment("VESK_IDLE_SECONDS", 10)))) {
            state.SkipWithError(launched.errors().toStdString().c_str());
            return;
        }
        const auto figures = launched.figures();
        if (!figures) {
            state.SkipWithError("no figures in /proc");
            return;
        }
        state.counters["rss_MiB"] = figures->rssMiB;
        state.counters["pss_MiB"] = figures->pssMiB;
        state.counters["threads"] = figures->threads;
        state.counters["web_engine_helpers"] = figures->webEngineHelpers;
    }
}

void BM_IdleBareWidgetsProgram(benchmark::State& state) {
    measureIdle(state, QStringLiteral(VESK_BENCH_BARE_PROGRAM));
}
void BM_IdleProgramShelfReady(benchmark::State& state) {
    measureIdle(state, QStringLiteral(VESK_BENCH_PROGRAM));
}
BENCHMARK(BM_IdleBareWidgetsProgram)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleProgramShelfReady)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
