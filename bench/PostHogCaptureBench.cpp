// What one analytics capture costs the calling (GUI) thread with a full queue of 1,000 events
// persisted on disk: building and queueing the event, dropping the oldest, and the turn of the
// event loop that hands the changed queue to the writer thread.

#include "platform/posthog/PostHogClient.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void BM_CaptureWithAFullQueue(benchmark::State& state) {
    int argc = 1;
    char name[] = "posthog_capture_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTemporaryDir storage;

    vesk::PostHogConfiguration configuration;
    configuration.apiKey = QStringLiteral("phc_bench_project_token");
    configuration.host = QUrl(QStringLiteral("http://127.0.0.1:9"));
    configuration.storageDirectory = storage.path();
    configuration.flushAt = 1'000'000; // nothing is sent: the queue stays full
    configuration.flushInterval = std::chrono::hours(1);
    configuration.maxQueueSize = 1000;
    vesk::PostHogClient client;
    client.setup(configuration);
    const QVariantMap properties{{QStringLiteral("surface"), QStringLiteral("library")},
                                 {QStringLiteral("item_kind"), QStringLiteral("link")},
                                 {QStringLiteral("count"), 3}};
    for (int i = 0; i < 1000; ++i) {
        client.capture(QStringLiteral("item saved"), properties);
    }
    QCoreApplication::processEvents();

    for (auto _ : state) {
        client.capture(QStringLiteral("item saved"), properties);
        QCoreApplication::processEvents();
    }
    state.counters["queued"] = client.queuedCount();
}
BENCHMARK(BM_CaptureWithAFullQueue)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
