// Resident memory of the program as it is launched, signed in against the local development
// backend, while 20 photos and 5 PDFs are dropped on it one after the other: the program's own
// executable with a fresh XDG home, its session put in the keyring beforehand as its sign-in
// would put it, each file handed to it as the desktop hands a file opened with it (a second
// launch passes it over to the running one, which saves it as a drop). The next file goes once
// the backend, on a thread of this process, reports the previous item processed.
//
// Measured: resident memory (RSS) signed in before any drop, 10 s after the first drop's item
// was processed, and 10 s after the last one's; the goal is the last within 30 MiB of the
// first. The large anonymous regions of the program's memory are listed after each figure, so
// that what stays resident can be told apart (a decoded 4000 x 3000 photo is some 46 MiB, a
// 2048-pixel picture some 12 MiB).
//
//   bash tools/with-test-services.sh build/bench/bin/DropMemoryBench
#include "VeskAPI/auth/KeychainSessionStore.h"
#include "VeskMac/app/MacDependencies.h"
#include "bench/BenchBackend.h"
#include "bench/BenchFiles.h"
#include "bench/LaunchedProgram.h"
#include "tests/support/RunTask.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

using namespace vesk;
using namespace std::chrono_literals;

namespace {

// ---- The program's memory

// The program's anonymous mappings of at least 8 MiB resident, largest first, one line each.
QStringList largeAnonymousRegions(qint64 pid) {
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    struct Region {
        QByteArray header;
        long sizeKiB = 0;
        long rssKiB = 0;
    };
    QList<Region> regions;
    bool anonymous = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() >= 5 && fields[0].contains('-') && !fields[0].endsWith(':')) {
            // "start-end perms offset dev inode [path]": anonymous without a path, or the heap.
            anonymous = fields.size() == 5 || fields[5] == "[heap]";
            if (anonymous) {
                Region region;
                region.header = fields[0] + ' ' + fields[1];
                if (fields.size() > 5)
                    region.header += ' ' + fields[5];
                regions.append(region);
            }
        } else if (anonymous && fields.size() >= 2 && fields[0] == "Size:") {
            regions.last().sizeKiB = fields[1].toLong();
        } else if (anonymous && fields.size() >= 2 && fields[0] == "Rss:") {
            regions.last().rssKiB = fields[1].toLong();
        }
    }
    std::sort(regions.begin(), regions.end(),
              [](const Region& a, const Region& b) { return a.rssKiB > b.rssKiB; });
    QStringList lines;
    for (const Region& region : regions) {
        if (region.rssKiB < 8 * 1024)
            break;
        lines << QStringLiteral("  %1  size %2 MiB, resident %3 MiB")
                     .arg(QString::fromLatin1(region.header))
                     .arg(region.sizeKiB / 1024.0, 0, 'f', 1)
                     .arg(region.rssKiB / 1024.0, 0, 'f', 1);
    }
    return lines;
}

struct Run {
    QTemporaryDir work;
    std::unique_ptr<bench::BackendThread> backend;
    QStringList files;
    int processed = 0;
};

Run* run = nullptr;

// Runs this thread's event loop for that long (the program settles meanwhile).
void settle(std::chrono::milliseconds duration) {
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

// Hands one file to the program and waits until the backend has processed the item it saved.
bool dropAndWait(bench::LaunchedProgram& program, const QString& path) {
    const int before = run->processed;
    if (!program.launchAgain({path}, 30s))
        return false;
    return test::spinUntil([before] { return run->processed > before; }, 120s);
}

double residentMiB(const bench::LaunchedProgram& program) {
    const auto figures = program.figures();
    return figures ? figures->rssMiB : -1;
}

void report(const char* when, double rss, qint64 pid) {
    std::printf("%s: %.1f MiB resident\n", when, rss);
    for (const QString& line : largeAnonymousRegions(pid))
        std::printf("%s\n", qPrintable(line));
}

void DropMemoryPhotosAndPDFs(benchmark::State& state) {
    if (const auto reason = bench::LaunchedProgram::cannotLaunch()) {
        state.SkipWithError(reason->toStdString().c_str());
        return;
    }
    for (auto _ : state) {
        bench::LaunchedProgram program(QStringLiteral(VESK_BENCH_PROGRAM));
        program.setBackendUrl(run->backend->url());
        if (!program.start()) {
            state.SkipWithError(program.errors().toStdString().c_str());
            return;
        }
        // Ready for files once its single-instance channel listens.
        const QDir channel(program.home() + QStringLiteral("/runtime/vesk"));
        if (!test::spinUntil([&] { return !channel.entryList(QDir::System).isEmpty(); }, 30s)) {
            state.SkipWithError("the program's channel never listened");
            return;
        }
        settle(10s);
        const double idle = residentMiB(program);
        report("signed in, before any drop", idle, program.processId());

        double first = 0;
        for (qsizetype i = 0; i < run->files.size(); ++i) {
            if (!dropAndWait(program, run->files.at(i))) {
                const std::string error =
                    "drop " + std::to_string(i + 1) + " was not saved: " + program.errors().toStdString();
                state.SkipWithError(error.c_str());
                return;
            }
            if (i == 0) {
                settle(10s);
                first = residentMiB(program);
                report("10 s after the first drop", first, program.processId());
            }
        }
        settle(10s);
        const double last = residentMiB(program);
        report("10 s after the last drop", last, program.processId());
        std::printf("growth from the first drop to 10 s after the last: %.1f MiB (goal: at most 30 MiB)\n",
                    last - first);
        state.counters["rss_idle_MiB"] = idle;
        state.counters["rss_first_MiB"] = first;
        state.counters["rss_last_MiB"] = last;
        state.counters["growth_MiB"] = last - first;
    }
}
BENCHMARK(DropMemoryPhotosAndPDFs)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv) {
    // Nothing of the user's is read or written: this process's settings and caches are the run's.
    test::TemporaryXdgHome home;
    if (qEnvironmentVariableIsEmpty("VESK_TEST_SERVICES")) {
        std::fprintf(stderr, "needs the test services' keyring: run under tools/with-test-services.sh\n");
        return 2;
    }
    // This process draws its files only; the program it launches gets the X display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("vesk.*.info=false\nvesk.*.debug=false"));
    benchmark::Initialize(&argc, argv);

    Run state;
    run = &state;
    if (!state.work.isValid())
        return 1;
    state.backend = bench::startBackend(state.work.filePath(QStringLiteral("backend")), 20);
    if (!state.backend)
        return 1;
    state.backend->onItemProcessed(&app, [](const QString&) { ++run->processed; });

    KeychainSessionStore keyring = bench::programSessionStore();
    const ConvexEnvironmentOption environment = bench::localEnvironment(state.backend->url());
    if (!bench::signIn(state.backend->url(), *MacDependencies::make(environment)->sessionStore)) {
        std::fprintf(stderr, "signing in on the backend's page failed\n");
        return 1;
    }

    // Four photos, then a PDF, five times over.
    for (int round = 0; round < 5; ++round) {
        for (int photo = 0; photo < 4; ++photo) {
            const int n = round * 4 + photo + 1;
            state.files << bench::writePhoto(state.work.filePath(QStringLiteral("photo-%1.jpeg").arg(n)),
                                             quint32(n), n * 0.7);
        }
        state.files << bench::writePdf(state.work.filePath(QStringLiteral("report-%1.pdf").arg(round + 1)),
                                       round * 70);
    }
    if (state.files.contains(QString())) {
        std::fprintf(stderr, "the files to drop could not be written\n");
        return 1;
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    test::runTask(keyring.clear(), 10s);
    state.backend.reset();
    run = nullptr;
    return 0;
}
