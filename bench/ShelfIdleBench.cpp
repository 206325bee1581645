// Resident memory of a process that sits idle with the shelf ready — the drag monitor listening,
// the shelf panel built and hidden, the image loader made, the web engine neither linked nor
// started — beside a bare QApplication with one hidden QWidget (ShelfIdleBareApp, a program that
// links Qt Widgets only), each a child process of its own, read after the same idle time. The
// goal is at most 60 MB for the shelf.
//
//   build/release/bin/ShelfIdleBench [--benchmark_...]   (VESK_IDLE_SECONDS, default 10)
#include "VeskMac/capture/DragSessionMonitor.h"
#include "VeskMac/capture/ShelfController.h"
#include "bench/ProcStatus.h"
#include "platform/imageloader/ImageLoader.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace vesk;

namespace {

int idleSeconds() {
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("VESK_IDLE_SECONDS", &ok);
    return ok && seconds > 0 ? seconds : 10;
}

// Whether a web engine helper process runs below this one.
bool webEngineStarted() {
    const QString self = QString::number(QCoreApplication::applicationPid());
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> fields = stat.readAll().split(' ');
        if (fields.size() > 3 && QString::fromLatin1(fields[3]) == self && fields[1].contains("QtWebEngine"))
            return true;
    }
    return false;
}

// Child: builds the shelf, idles, prints "rss_kb hwm_kb web_engine".
int runChild(int argc, char** argv) {
    QApplication app(argc, argv);
    ImageLoader loader;
    ShelfControllerOptions options;
    options.imageLoader = &loader;
    ShelfController shelf(std::move(options));
    const std::shared_ptr<DragSessionObserver> observer = shelf.dragSessionObserver();
    DragSessionMonitor monitor;
    monitor.setObserver(observer);
    monitor.start();
    QTimer::singleShot(idleSeconds() * 1000, &app, [&] {
        std::printf("%ld %ld %d\n", procStatusKilobytes("VmRSS:"), procStatusKilobytes("VmHWM:"),
                    webEngineStarted() ? 1 : 0);
        std::fflush(stdout);
        app.quit();
    });
    return app.exec();
}

void measure(benchmark::State& state, const QString& program, const QStringList& arguments) {
    for (auto _ : state) {
        QProcess child;
        child.start(program, arguments);
        if (!child.waitForFinished((idleSeconds() + 60) * 1000) || child.exitCode() != 0) {
            state.SkipWithError("the idle child did not finish");
            return;
        }
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        if (figures.size() != 3) {
            state.SkipWithError("the idle child printed no figures");
            return;
        }
        state.counters["rss_MB"] = figures[0].toDouble() / 1024.0;
        state.counters["peak_MB"] = figures[1].toDouble() / 1024.0;
        state.counters["web_engine"] = figures[2].toDouble();
    }
}

void BM_IdleBareQApplication(benchmark::State& state) {
    measure(state, QStringLiteral(VESK_IDLE_BARE_APP), {QString::number(idleSeconds())});
}
void BM_IdleShelfReady(benchmark::State& state) {
    measure(state, QCoreApplication::applicationFilePath(), {QStringLiteral("--idle-child")});
}
BENCHMARK(BM_IdleBareQApplication)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_IdleShelfReady)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--idle-child") == 0)
        return runChild(argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
