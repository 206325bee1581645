// Decoding 10,000 small records with the strict reader against a bare QJsonDocument parse of
// the same bytes. The strict reader includes the parse and freeing the parsed tree, as the bare
// parse does; freeing the decoded records afterwards is the caller's cost and is left out of
// the timing (both figures are printed at the end).
#include "platform/foundation/Json.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace vesk;

namespace {

constexpr int kRecords = 10000;

struct Owner {
    QString id;
    QString name;

    static Owner decode(const JsonObjectReader& r) {
        return Owner{r.required<QString>("id"), r.required<QString>("name")};
    }
};

struct Record {
    QString id;
    QString title;
    QString kind;
    qint64 count = 0;
    double score = 0;
    qint64 createdAt = 0;
    bool pinned = false;
    std::optional<QString> note;
    Owner owner;
    QList<QString> tags;

    static Record decode(const JsonObjectReader& r) {
        return Record{r.required<QString>("id"),           r.required<QString>("title"),
                      r.required<QString>("kind"),         r.required<qint64>("count"),
                      r.required<double>("score"),         r.required("created_at", json::int64Truncating),
                      r.defaulted<bool>("pinned", false),  r.optional<QString>("note"),
                      r.required("owner", &Owner::decode), r.list<QString>("tags")};
    }
};

QByteArray makeRecords() {
    QByteArray out = "[";
    for (int i = 0; i < kRecords; ++i) {
        if (i > 0) {
            out += ',';
        }
        JsonObjectWriter w;
        w.field("id", QStringLiteral("rec_%1").arg(i))
            .field("title", QStringLiteral("Saved item number %1").arg(i))
            .field("kind", QStringLiteral("article"))
            .field("count", i % 97)
            .field("score", i * 0.125)
            .field("created_at", 1714566896000.0 + i * 1.5)
            .field("pinned", i % 3 == 0)
            .field("note", i % 2 == 0 ? std::optional<QString>(QStringLiteral("a short note")) : std::nullopt)
            .field("owner", JsonObjectWriter()
                                .field("id", QStringLiteral("u%1").arg(i % 50))
                                .field("name", QStringLiteral("Ada")))
            .field("tags",
                   QList<QString>{QStringLiteral("food"), QStringLiteral("travel"), QStringLiteral("later")});
        out += w.toJson();
    }
    out += ']';
    return out;
}

const QByteArray& records() {
    static const QByteArray bytes = makeRecords();
    return bytes;
}

void BM_QJsonDocumentParse(benchmark::State& state) {
    const QByteArray& bytes = records();
    for (auto _ : state) {
        QJsonDocument document = QJsonDocument::fromJson(bytes);
        benchmark::DoNotOptimize(document);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_QJsonDocumentParse)->Unit(benchmark::kMillisecond);

void BM_StrictReaderDecode(benchmark::State& state) {
    const QByteArray& bytes = records();
    const bool timeRelease = state.range(0) != 0;
    for (auto _ : state) {
        QList<Record> decoded = json::decode<QList<Record>>(bytes, json::listOf(&Record::decode));
        benchmark::DoNotOptimize(decoded);
        if (!timeRelease) {
            state.PauseTiming();
            decoded = {};
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
// Arg 0: freeing the records is not timed; arg 1: it is.
BENCHMARK(BM_StrictReaderDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Prints as usual and keeps each benchmark's time per iteration for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean") {
                times[run.run_name.args.empty() ? run.run_name.function_name
                                                : run.run_name.function_name + "/" + run.run_name.args] =
                    run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto parse = reporter.times.find("BM_QJsonDocumentParse");
    const auto strict = reporter.times.find("BM_StrictReaderDecode/0");
    const auto withRelease = reporter.times.find("BM_StrictReaderDecode/1");
    if (parse != reporter.times.end() && strict != reporter.times.end() &&
        withRelease != reporter.times.end() && parse->second > 0) {
        std::printf("\n%d records, %lld bytes\n"
                    "QJsonDocument parse:                     %8.3f ms\n"
                    "strict reader:                           %8.3f ms  ratio %.2f (goal <= 1.50)\n"
                    "strict reader, freeing the records too:  %8.3f ms  ratio %.2f\n",
                    kRecords, static_cast<long long>(records().size()), parse->second, strict->second,
                    strict->second / parse->second, withRelease->second, withRelease->second / parse->second);
    }
    return 0;
}
