// New sync connections against the local development backend on 127.0.0.1 while more and more
// are already connected: each signs in, holds two queries and commits one mutation, as the
// program does on start. Beside it, the bare baseline: the same connections without the
// mutation. With the time per connection flat, the two grow alike as the count grows.
#include "bench/DevBackendSync.h"
#include "tools/devbackend/lib/DevBackend.h"
#include "tools/devbackend/lib/DevTokens.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Held through unique_ptr because the signal handlers keep a raw pointer to it, which must stay
// valid when the vector holding the clients grows.
struct Client {
    QWebSocket socket;
    int transitions = 0;
};

// Opens `count` connections one after another; false if one is not answered in 10 s.
bool connectAll(const vesk::devbackend::DevBackend& backend, const QString& token, int count, bool mutate,
                std::vector<std::unique_ptr<Client>>& clients) {
    const QUrl sync = vesk::bench::syncUrl(backend);
    for (int i = 0; i < count; ++i) {
        clients.push_back(std::make_unique<Client>());
        Client* c = clients.back().get();
        // The mutating run waits for one Transition more than the bare one, which keeps the
        // mutation's effect inside the measured time.
        const int wanted = mutate ? 3 : 2;
        QEventLoop loop;
        // The loop is the context object, so this handler is disconnected when the loop goes out
        // of scope at the end of the pass. The socket stays open, and later Transitions on it then
        // no longer reach a dead loop.
        QObject::connect(
            &c->socket, &QWebSocket::textMessageReceived, &loop, [c, wanted, &loop](const QString& t) {
                if (QJsonDocument::fromJson(t.toUtf8()).object().value(QStringLiteral("type")).toString() ==
                        u"Transition" &&
                    ++c->transitions == wanted) {
                    loop.quit();
                }
            });
        // Everything is sent in one go once the socket is connected, without waiting for replies
        // in between; the Transition count above is what tells when all of it was answered.
        QObject::connect(&c->socket, &QWebSocket::connected, &loop, [c, &token, mutate] {
            vesk::bench::sendConnectAndAuthenticate(c->socket, token);
            c->socket.sendTextMessage(QStringLiteral(
                R"({"type":"ModifyQuerySet","baseVersion":0,"newVersion":1,"modifications":[)"
                R"({"type":"Add","queryId":0,"udfPath":"queries/getMe:getMe","args":[{}]},)"
                R"({"type":"Add","queryId":1,"udfPath":"queries/getUserProfile:getUserProfile","args":[{}]}]})"));
            if (mutate) {
                c->socket.sendTextMessage(QStringLiteral(
                    R"({"type":"Mutation","requestId":0,"udfPath":"mutations/registerDeviceToken:registerDeviceToken",)"
                    R"("args":[{"token":"bench","environment":"development","hasActionButton":false,"timezone":"UTC"}]})"));
            }
        });
        bool timedOut = false;
        // Bound to the loop as well: when the connection is answered early, the pending timer dies
        // with the loop and cannot write to `timedOut` after its scope has ended.
        QTimer::singleShot(10000, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        // Opened only after the handlers are in place, so neither the connected signal nor an
        // early message can be missed.
        c->socket.open(sync);
        loop.exec();
        if (timedOut) {
            return false;
        }
    }
    return true;
}

// Times one batch of connections against a backend with a new data folder. Starting the backend
// and tearing everything down happen while the timing is paused.
void run(benchmark::State& state, bool mutate) {
    const int count = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // Declared before the backend so that it is destroyed after it, on the early return too;
        // the folder must outlast the backend that uses it.
        QTemporaryDir dir;
        vesk::devbackend::DevBackendOptions options;
        options.dataFolder = dir.filePath(QStringLiteral("data"));
        auto backend = std::make_unique<vesk::devbackend::DevBackend>(options);
        if (!backend->start()) {
            state.SkipWithError("the backend did not start");
            return;
        }
        const QString token = backend->tokens().mint(QStringLiteral("local-user"), 3600);
        std::vector<std::unique_ptr<Client>> clients;
        clients.reserve(size_t(count));
        state.ResumeTiming();
        QElapsedTimer timer;
        timer.start();
        const bool ok = connectAll(*backend, token, count, mutate, clients);
        // Measured by its own timer around connectAll() alone, as an average: 250 connections in
        // 500 ms give 2000 us each. Comparing this figure between the counts shows whether a
        // connection gets dearer as more are open.
        state.counters["us_per_connection"] = double(timer.nsecsElapsed()) / 1000.0 / count;
        state.PauseTiming();
        if (!ok) {
            state.SkipWithError("a connection was not answered");
        }
        // The clients are closed and freed before the backend they talk to, still outside the
        // timing.
        for (auto& c : clients) {
            c->socket.abort();
        }
        clients.clear();
        backend.reset();
        state.ResumeTiming();
    }
}

void BM_ConnectSignInSubscribeAndMutate(benchmark::State& state) {
    run(state, true);
}
void BM_BareConnectSignInAndSubscribe(benchmark::State& state) {
    run(state, false);
}

// One iteration is already an average over 250 or 1000 connections, and a further one would need a
// new backend, as the open connections are what is being varied.
BENCHMARK(BM_ConnectSignInSubscribeAndMutate)
    ->Arg(250)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareConnectSignInAndSubscribe)
    ->Arg(250)
    ->Arg(1000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Has to be set before QGuiApplication is constructed, which is when Qt picks its platform
    // plugin. The offscreen one needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
