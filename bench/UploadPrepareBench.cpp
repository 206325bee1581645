// Preparing a 12-megapixel JPEG for upload (read its metadata, make the upright 2048-pixel
// JPEG at quality 0.8) beside vipsthumbnail making the same size from the same file, run as
// a program the way a user's shell would. Our figure should stay within 1.5 times of it.
#include "VeskAPI/uploads/ImageUploadPayloadBuilder.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace vesk;

namespace {

// The folder is made on the first call and removed with its contents when the static is destroyed
// at exit; the photo and vipsthumbnail's output both live in it.
QTemporaryDir& workDir() {
    static QTemporaryDir dir;
    return dir;
}

// A 4000 x 3000 photo-sized JPEG with detail everywhere, so neither side gets an easy image.
const QString& photoPath() {
    // The lambda runs on the first call only; later calls return the stored path.
    static const QString path = [] {
        QImage image(4000, 3000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            // Each channel keeps the low 8 bits, so values wrap: x = 100, y = 50 gives red 750 &
            // 255 = 238, green 100 ^ 50 = 86, blue 5000 / 97 = 51. The largest product, 3999 *
            // 2999, still fits an int.
            for (int x = 0; x < image.width(); ++x)
                line[x] = qRgb((x * 7 + y) & 0xff, (x ^ y) & 0xff, (x * y / 97) & 0xff);
        }
        const QString file = workDir().filePath(QStringLiteral("photo-12mp.jpeg"));
        QImageWriter writer(file, "jpeg");
        writer.setQuality(90);
        writer.write(image);
        return file;
    }();
    return path;
}

QString vipsthumbnail() {
    return QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
}

void BM_PrepareForUpload(benchmark::State& state) {
    const auto source = ImageAssetSource::file(photoPath());
    for (auto _ : state) {
        ImageUploadPayload payload = ImageUploadPayloadBuilder::build(
            source, UTType::jpeg(),
            {QStringLiteral("photo-12mp.jpeg"), std::nullopt, std::nullopt, std::nullopt},
            QStringLiteral("upload"), 2048);
        benchmark::DoNotOptimize(payload);
    }
}
// Wall time, because vipsthumbnail's work happens in a child process, whose CPU time this
// process's own count would miss; both sides must be timed alike for the ratio to mean anything.
BENCHMARK(BM_PrepareForUpload)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_Vipsthumbnail(benchmark::State& state) {
    const QString program = vipsthumbnail();
    if (program.isEmpty()) {
        state.SkipWithError("vipsthumbnail is not installed (Debian libvips-tools)");
        return;
    }
    // vipsthumbnail replaces %s with the input's base name and reads the brackets as save options,
    // so each iteration overwrites vips-photo-12mp.jpeg at quality 80.
    const QString output = workDir().filePath(QStringLiteral("vips-%s.jpeg[Q=80]"));
    const QStringList arguments{photoPath(), QStringLiteral("--size"), QStringLiteral("2048"),
                                QStringLiteral("-o"), output};
    for (auto _ : state) {
        // A new process each time, so its start-up counts in the figure.
        QProcess process;
        process.start(program, arguments);
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            state.SkipWithError("vipsthumbnail failed");
            return;
        }
    }
}
BENCHMARK(BM_Vipsthumbnail)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// Prints to the console as usual and also keeps each benchmark's real time for the ratio main
// works out after the runs.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions, the mean arrives after the single runs and replaces their time;
            // other aggregates are passed over. The key is the bare function name, without
            // suffixes such as the minimum time, so main can look it up.
            if (!run.error_occurred && (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean"))
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    photoPath();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto ours = reporter.times.find("BM_PrepareForUpload");
    const auto vips = reporter.times.find("BM_Vipsthumbnail");
    // A benchmark that was filtered out or skipped leaves no entry, and then no ratio is printed.
    if (ours != reporter.times.end() && vips != reporter.times.end() && vips->second > 0) {
        std::printf("\n4000 x 3000 JPEG to a 2048-pixel JPEG at quality 80\n"
                    "prepare for upload: %8.1f ms\n"
                    "vipsthumbnail:      %8.1f ms  ratio %.2f (goal <= 1.50)\n",
                    ours->second, vips->second, ours->second / vips->second);
    }
    // A ratio over the goal shows only in the printed text; the exit status stays 0.
    return 0;
}
