// Mutation round trips of our realtime client against a sync server named by
// VESK_CONVEX_BENCH_URL (tools/bench/convex-bench.sh starts the reference server and runs the
// official client's driver beside this). Prints Google Benchmark's report, then one JSON line:
// {"client":"vesk-cpp","median_us":…,"p99_us":…,"pipelined_per_s":…,"cpu_us_per_mutation":…}
// (the process's CPU over the timed mutations, warm-up excluded, as the driver measures its own).
#include "platform/convex/ConvexClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

namespace {

// Lets the client be built without an identity service: the login coroutines finish at once with a
// default result, never call the token callback, and the extracted token is an empty string.
class NoAuth final : public vesk::AuthProvider {
public:
    QCoro::Task<vesk::AuthLoginResult> login(vesk::IdTokenCallback) override {
        co_return vesk::AuthLoginResult();
    }
    QCoro::Task<void> logout() override { co_return; }
    QCoro::Task<vesk::AuthLoginResult> loginFromCache(vesk::IdTokenCallback) override {
        co_return vesk::AuthLoginResult();
    }
    QString extractIdToken(const vesk::AuthLoginResult&) const override { return {}; }
};

// User plus system time of the whole process, every thread included. Only the difference of two
// readings is of use: 2 s and 500000 us read as 2500000.
double cpuMicroseconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto us = [](const timeval& t) { return double(t.tv_sec) * 1e6 + double(t.tv_usec); };
    return us(usage.ru_utime) + us(usage.ru_stime);
}

// Turns an awaited task into a blocking call by running a nested event loop until the result is
// stored. T has to be movable and cannot be void, since the result passes through an optional.
template <class T> T runOnLoop(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<T> out;
    // The coroutine reaches `loop` and `out` through this closure, so the closure is a named local
    // that outlives the wait; a temporary lambda would be gone when the coroutine resumes.
    auto drive = [&](QCoro::Task<T> t) -> QCoro::Task<void> {
        out.emplace(co_await t);
        loop.quit();
    };
    auto running = drive(std::move(task));
    // A task that finishes without suspending has already called quit() by now. That call has no
    // effect on a loop started later, so exec() would then never return.
    if (!out) {
        loop.exec();
    }
    return std::move(*out);
}

constexpr int kWarmUpRoundTrips = 50;
// Points at the client that main() holds on its stack; set before any benchmark runs and not owned
// here.
vesk::ConvexClient* client = nullptr;
std::vector<double> latenciesUs;
double pipelinedPerSecond = 0;
// Counts the mutations of both benchmarks, as the divisor for the CPU time per mutation.
qint64 timedMutations = 0;
const vesk::ConvexValue args = vesk::ConvexValue::Object{{QStringLiteral("body"), QStringLiteral("bench")}};

// Sends one mutation at a time, each after the previous has completed, so a sample is a full round
// trip with no queueing behind others.
void BM_MutationRoundTrip(benchmark::State& state) {
    latenciesUs.clear();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        runOnLoop(client->mutationValue(QStringLiteral("peer/items:add"), args));
        latenciesUs.push_back(double(timer.nsecsElapsed()) / 1000.0);
        timedMutations += 1;
    }
    // main() indexes this vector again for its JSON line and relies on the order made here. With
    // 1000 samples the median is element 500 and the p99 element 990.
    std::sort(latenciesUs.begin(), latenciesUs.end());
    state.counters["median_us"] = latenciesUs[latenciesUs.size() / 2];
    state.counters["p99_us"] = latenciesUs[std::min(latenciesUs.size() - 1, latenciesUs.size() * 99 / 100)];
}

void BM_PipelinedMutations(benchmark::State& state) {
    const int batch = int(state.range(0));
    double total = 0;
    qint64 count = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        // QCoro tasks start when called, so the first loop puts the whole batch in flight before
        // the second awaits anything. Awaiting inside the first loop would turn this into
        // sequential round trips.
        auto all = [&]() -> QCoro::Task<int> {
            std::vector<QCoro::Task<vesk::ConvexValue>> tasks;
            tasks.reserve(size_t(batch));
            for (int i = 0; i < batch; ++i) {
                tasks.push_back(client->mutationValue(QStringLiteral("peer/items:add"), args));
            }
            for (auto& t : tasks) {
                co_await t;
            }
            co_return batch;
        };
        runOnLoop(all());
        total += double(timer.nsecsElapsed()) / 1e9;
        count += batch;
        timedMutations += batch;
    }
    // Total mutations over total seconds, not a mean of the batch rates: 5 batches of 1000 taking
    // 0.5 s together give 10000 per second.
    pipelinedPerSecond = double(count) / total;
    state.counters["mutations_per_s"] = pipelinedPerSecond;
}

BENCHMARK(BM_MutationRoundTrip)->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PipelinedMutations)->Arg(1000)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString url = qEnvironmentVariable("VESK_CONVEX_BENCH_URL");
    if (url.isEmpty()) {
        std::fprintf(stderr,
                     "set VESK_CONVEX_BENCH_URL to a sync server (tools/bench/convex-bench.sh does)\n");
        return 2;
    }
    vesk::ConvexClientOptions options;
    options.followNetworkReachability = false;
    vesk::ConvexClient convex(url, std::make_shared<NoAuth>(), options);
    client = &convex;
    runOnLoop(convex.mutationValue(QStringLiteral("peer/items:clear"), vesk::ConvexValue::Object{}));
    // Uncounted round trips first, as the official client's driver makes them.
    for (int i = 0; i < kWarmUpRoundTrips; ++i)
        runOnLoop(convex.mutationValue(QStringLiteral("peer/items:add"), args));
    benchmark::Initialize(&argc, argv);
    // Read after the warm-up so that its cost stays out. The span covers everything
    // RunSpecifiedBenchmarks() does, the harness's own work included.
    const double cpuBefore = cpuMicroseconds();
    benchmark::RunSpecifiedBenchmarks();
    const double cpu = cpuMicroseconds() - cpuBefore;
    benchmark::Shutdown();
    // A benchmark filter can leave either benchmark out; the empty vector and the zero count then
    // print as 0.0 instead of an index past the end or a division by zero.
    std::printf("{\"client\":\"vesk-cpp\",\"median_us\":%.1f,\"p99_us\":%.1f,\"pipelined_per_s\":%.0f,"
                "\"cpu_us_per_mutation\":%.2f}\n",
                latenciesUs.empty() ? 0.0 : latenciesUs[latenciesUs.size() / 2],
                latenciesUs.empty()
                    ? 0.0
                    : latenciesUs[std::min(latenciesUs.size() - 1, latenciesUs.size() * 99 / 100)],
                pipelinedPerSecond, timedMutations > 0 ? cpu / double(timedMutations) : 0.0);
    return 0;
}
