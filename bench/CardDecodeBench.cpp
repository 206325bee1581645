// Decoding a timeline page of 1,000 V2 cards against a bare QJsonDocument parse of the same
// bytes. Decoding includes the parse; freeing the decoded cards is left out of the timing.
#include "VeskAPI/models/RemmetCardV2.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace vesk;

namespace {

constexpr int kCards = 1000;

// Cards as the timeline sends them: most have a title, summary, media and card metadata,
// some a next event, a few are deleted.
QByteArray makePage() {
    QByteArray out = R"({"items":[)";
    for (int i = 0; i < kCards; ++i) {
        if (i > 0)
            out += ',';
        JsonObjectWriter w;
        w.field("id", QStringLiteral("rm_%1").arg(i))
            .field("kind", i % 2 ? QStringLiteral("recipe") : QStringLiteral("place"))
            .field("title", QStringLiteral("Saved item number %1").arg(i))
            .field("summary", QStringLiteral("A short summary of what was saved, a sentence or two long."))
            .field("media",
                   JsonObjectWriter()
                       .field("mediaId", QStringLiteral("md_%1").arg(i))
                       .field("url", QStringLiteral("https://cdn.example.com/md_%1.jpg").arg(i))
                       .field("thumbnailUrl", QStringLiteral("https://cdn.example.com/t_%1.jpg").arg(i))
                       .field("isSource", i % 3 == 0))
            .field("sourceImageCount", 1)
            .field("isScreenshotSource", i % 5 == 0);
        if (i % 2) {
            w.field("cardMetadata", JsonObjectWriter()
                                        .field("kind", QStringLiteral("recipe"))
                                        .field("cuisines", QList<QString>{QStringLiteral("thai"),
                                                                          QStringLiteral("street food")}));
        } else {
            w.field("cardMetadata", JsonObjectWriter()
                                        .field("kind", QStringLiteral("place"))
                                        .field("location", JsonObjectWriter()
                                                               .field("city", QStringLiteral("Austin"))
                                                               .field("regionCode", QStringLiteral("TX"))));
        }
        if (i % 4 == 0) {
            w.field("nextEvent",
                    JsonObjectWriter()
                        .field("dateTime", JsonObjectWriter()
                                               .field("dateStartIso", QStringLiteral("2024-05-01"))
                                               .field("dateAllDay", true))
                        .field("startAt", 1714514400000.0 + i));
        }
        w.field("processingStatus", QStringLiteral("completed"))
            .field("childCount", 0)
            .field("savedAt", 1700000000000.0 + i)
            .field("updatedAt", 1700000001000.0 + i);
        if (i % 50 == 0)
            w.field("deletedAt", 1700000009000.0);
        out += w.toJson();
    }
    out += R"(],"isDone":false,"continueCursor":"cursor_after_1000"})";
    return out;
}

const QByteArray& page() {
    static const QByteArray bytes = makePage();
    return bytes;
}

void BM_ParseOnly(benchmark::State& state) {
    const QByteArray& bytes = page();
    for (auto _ : state) {
        QJsonDocument document = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(document);
    }
    state.SetItemsProcessed(state.iterations() * kCards);
}
BENCHMARK(BM_ParseOnly)->Unit(benchmark::kMillisecond);

void BM_DecodeCardPage(benchmark::State& state) {
    const QByteArray& bytes = page();
    for (auto _ : state) {
        ListRemmetsResponseV2 decoded =
            json::decode<ListRemmetsResponseV2>(bytes, &ListRemmetsResponseV2::decode);
        benchmark::DoNotOptimize(decoded);
        state.PauseTiming();
        decoded = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kCards);
}
BENCHMARK(BM_DecodeCardPage)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean")
                times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto parse = reporter.times.find("BM_ParseOnly");
    const auto decode = reporter.times.find("BM_DecodeCardPage");
    if (parse != reporter.times.end() && decode != reporter.times.end() && parse->second > 0) {
        std::printf("\n%d cards, %lld bytes\n"
                    "parse only:        %8.3f ms\n"
                    "decode the page:   %8.3f ms  ratio %.2f (goal <= 2.00)\n",
                    kCards, static_cast<long long>(page().size()), parse->second, decode->second,
                    decode->second / parse->second);
    }
    return 0;
}
