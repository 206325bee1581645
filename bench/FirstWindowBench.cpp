// Time from exec until the first window is mapped (the X server's MapNotify), for the program
// as it is launched (its own executable, a fresh XDG home, signed out: the sign-in window)
// beside a bare Qt widgets program launched the same way. The goal: a median under 250 ms on a
// quiet machine.
//
//   bash tools/with-test-services.sh build/rel/bin/FirstWindowBench   (--benchmark_repetitions=N)
#include "bench/LaunchedProgram.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace vesk::bench;
using namespace std::chrono_literals;

namespace {

void measureFirstWindow(benchmark::State& state, const QString& program) {
    if (const auto reason = LaunchedProgram::cannotLaunch()) {
        state.SkipWithError(reason->toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        LaunchedProgram launched(program);
        const auto shown = launched.start() ? launched.waitForFirstWindow(30s) : std::nullopt;
        if (!shown) {
            state.SkipWithError(launched.errors().toStdString().c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(*shown).count());
    }
}

double maximum(const std::vector<double>& values) {
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

void BM_FirstWindowBareWidgetsProgram(benchmark::State& state) {
    measureFirstWindow(state, QStringLiteral(VESK_BENCH_BARE_PROGRAM));
}
void BM_FirstWindowProgram(benchmark::State& state) {
    measureFirstWindow(state, QStringLiteral(VESK_BENCH_PROGRAM));
}
BENCHMARK(BM_FirstWindowBareWidgetsProgram)
    ->Iterations(1)
    ->Repetitions(9)
    ->UseManualTime()
    ->ComputeStatistics("max", maximum)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstWindowProgram)
    ->Iterations(1)
    ->Repetitions(9)
    ->UseManualTime()
    ->ComputeStatistics("max", maximum)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
