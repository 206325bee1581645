// One object-storage PUT of a prepared photo's size (434 KiB, 444 KB) to a server on 127.0.0.1,
// three ways in the same run: the network transport (QNetworkAccessManager, Nagle on), the
// upload transport over libcurl (Nagle off), and /usr/bin/curl as a child process sending the
// same body from a file. The server closes every connection after its answer, so each
// iteration of each is one request on a new connection.
// The run ends with the median of each and the upload transport's ratio to curl.

#include "platform/foundation/http/NetworkHttpTransport.h"
#include "platform/foundation/http/curl/CurlHttpTransport.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/RunTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace vesk;
using namespace std::chrono_literals;

namespace {

constexpr qsizetype bodySize = 434 * 1024;

struct Run {
    std::unique_ptr<test::FakeHttpServer> server;
    QByteArray body;
    QString bodyFile;
    std::map<std::string, std::vector<double>> ms;
};
Run* run = nullptr;

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void putThrough(benchmark::State& state, HttpTransport& transport, const char* name) {
    std::vector<double>& ms = run->ms[name];
    for (auto _ : state) {
        HttpRequest request("PUT", run->server->url(QStringLiteral("/bucket/photo?X-Sig=1")));
        request.setHeader("Content-Type", "image/jpeg");
        request.body = run->body;
        QElapsedTimer timer;
        timer.start();
        const HttpResponse response = test::runTask(transport.send(std::move(request)), 10s);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.SetIterationTime(ms.back() / 1e3);
        if (response.statusCode != 200) {
            state.SkipWithError("the PUT was not answered 200");
            return;
        }
    }
}

void PutNetworkTransport(benchmark::State& state) {
    NetworkHttpTransport transport;
    putThrough(state, transport, "network transport");
}

void PutCurlTransport(benchmark::State& state) {
    CurlHttpTransport transport;
    putThrough(state, transport, "curl transport");
}

// curl's own time for the request (connect to the end of the answer, from -w), so that the
// child's start-up is left out; the wall time including it is kept beside it.
void PutCurl(benchmark::State& state) {
    std::vector<double>& ms = run->ms["curl"];
    std::vector<double>& wall = run->ms["curl with its start-up"];
    const QStringList arguments{QStringLiteral("-s"),
                                QStringLiteral("-o"),
                                QStringLiteral("/dev/null"),
                                QStringLiteral("-w"),
                                QStringLiteral("%{http_code} %{time_total}"),
                                QStringLiteral("-X"),
                                QStringLiteral("PUT"),
                                QStringLiteral("-H"),
                                QStringLiteral("Content-Type: image/jpeg"),
                                QStringLiteral("--data-binary"),
                                QLatin1Char('@') + run->bodyFile,
                                run->server->url(QStringLiteral("/bucket/photo?X-Sig=1")).toString()};
    for (auto _ : state) {
        QProcess curl;
        QEventLoop loop;
        QObject::connect(&curl, &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(&curl, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        QTimer::singleShot(10s, &loop, &QEventLoop::quit);
        QElapsedTimer timer;
        timer.start();
        curl.start(QStringLiteral("/usr/bin/curl"), arguments);
        // The server answers from this event loop while curl runs.
        loop.exec();
        wall.push_back(double(timer.nsecsElapsed()) / 1e6);
        const QList<QByteArray> out = curl.readAllStandardOutput().split(' ');
        if (curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0 || out.size() != 2 ||
            out[0] != "200") {
            state.SkipWithError("curl did not PUT");
            return;
        }
        ms.push_back(out[1].toDouble() * 1e3);
        state.SetIterationTime(ms.back() / 1e3);
    }
}

BENCHMARK(PutNetworkTransport)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(PutCurlTransport)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);
BENCHMARK(PutCurl)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Run state;
    run = &state;
    QTemporaryDir dir;
    state.body.resize(bodySize);
    QRandomGenerator generator{7};
    for (char& c : state.body)
        c = char(generator.bounded(256));
    state.bodyFile = dir.filePath(QStringLiteral("body.jpeg"));
    {
        QFile file(state.bodyFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(state.body) != state.body.size())
            return 1;
    }
    state.server = std::make_unique<test::FakeHttpServer>(10min);
    state.server->on("PUT", QStringLiteral("/bucket/photo"), test::FakeHttpReply::with(200));
    if (!state.server->isListening())
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    for (const auto& [name, values] : state.ms)
        std::printf("%s: median %.2f ms over %zu PUTs of %lld bytes\n", name.c_str(), median(values),
                    values.size(), qlonglong(bodySize));
    const double ours = median(state.ms["curl transport"]);
    const double curl = median(state.ms["curl"]);
    if (ours > 0 && curl > 0)
        std::printf("curl transport / curl: %.2f (goal: at most 1.2)\n", ours / curl);
    run = nullptr;
    return 0;
}
