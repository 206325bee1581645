// Decoding a timeline page of 1,000 V2 cards against a bare QJsonDocument parse of the same
// bytes, the two timed in turns in one loop. Decoding includes the parse; freeing the decoded
// cards is left out of the timing.
#include "VeskAPI/models/RemmetCardV2.h"
#include "bench/PairedTiming.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <cstdio>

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

// One loop, both sides in turns (bench/PairedTiming.h).
void BM_DecodeAgainstParse(benchmark::State& state) {
    const QByteArray& bytes = page();
    bench::Pairs pairs;
    bool decodeFirst = false;
    for (auto _ : state) {
        const auto parse = [&] {
            pairs.add("parse", bench::timed([&] {
                          QJsonDocument document = QJsonDocument::fromJson(bytes);
                          benchmark::DoNotOptimize(document);
                      }));
        };
        const auto decode = [&] {
            ListRemmetsResponseV2 decoded;
            pairs.add("decode", bench::timed([&] {
                          decoded =
                              json::decode<ListRemmetsResponseV2>(bytes, &ListRemmetsResponseV2::decode);
                          benchmark::DoNotOptimize(decoded);
                      }));
        };
        if (decodeFirst) {
            decode();
            parse();
        } else {
            parse();
            decode();
        }
        decodeFirst = !decodeFirst;
    }
    pairs.report(state, "parse");
    state.SetItemsProcessed(state.iterations() * kCards);
}
BENCHMARK(BM_DecodeAgainstParse)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    page();
    bench::CounterReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto value = [&](const char* counter) { return reporter.value("BM_DecodeAgainstParse", counter); };
    if (value("parse_ms") > 0) {
        std::printf("\n%d cards, %lld bytes; medians over pairs run in turns\n"
                    "parse only:        %8.3f ms\n"
                    "decode the page:   %8.3f ms  ratio %.2f, CPU %.2f (goal <= 2.00)\n",
                    kCards, static_cast<long long>(page().size()), value("parse_ms"), value("decode_ms"),
                    value("decode_ratio"), value("decode_cpu_ratio"));
    }
    return 0;
}
