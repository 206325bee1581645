// Decoding 10,000 small records with the strict reader against a bare QJsonDocument parse of
// the same bytes, timed in turns in one loop (bench/PairedTiming.h), with an unchecked decode
// over QJsonObject's own calls beside them. The strict reader includes the parse and freeing
// the parsed tree, as the bare parse does; freeing the decoded records afterwards is the
// caller's cost and is timed apart (both figures are printed at the end).
#include "bench/PairedTiming.h"
#include "platform/foundation/Json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

#include <cstdio>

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

// The same records read with QJsonObject's own calls and no checks at all (a missing key or a
// wrong type reads as a default): what decoding costs over Qt's API before any strictness.
Record uncheckedDecode(const QJsonObject& o) {
    Record r;
    r.id = o.value(QLatin1StringView("id")).toString();
    r.title = o.value(QLatin1StringView("title")).toString();
    r.kind = o.value(QLatin1StringView("kind")).toString();
    r.count = o.value(QLatin1StringView("count")).toInteger();
    r.score = o.value(QLatin1StringView("score")).toDouble();
    r.createdAt = qint64(o.value(QLatin1StringView("created_at")).toDouble());
    r.pinned = o.value(QLatin1StringView("pinned")).toBool();
    if (const QJsonValue note = o.value(QLatin1StringView("note")); note.isString())
        r.note = note.toString();
    const QJsonObject owner = o.value(QLatin1StringView("owner")).toObject();
    r.owner.id = owner.value(QLatin1StringView("id")).toString();
    r.owner.name = owner.value(QLatin1StringView("name")).toString();
    const QJsonArray tags = o.value(QLatin1StringView("tags")).toArray();
    r.tags.reserve(tags.size());
    for (const QJsonValue& tag : tags)
        r.tags.append(tag.toString());
    return r;
}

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

// One loop, the sides in turns: a bare parse (freeing its tree included), the strict reader
// (parse, decode and freeing the parsed tree; freeing the decoded records timed apart), and
// the unchecked decode over Qt's API between them.
void BM_StrictReaderAgainstParse(benchmark::State& state) {
    const QByteArray& bytes = records();
    bench::Pairs pairs;
    bool readerFirst = false;
    for (auto _ : state) {
        const auto parse = [&] {
            pairs.add("parse", bench::timed([&] {
                          QJsonDocument document = QJsonDocument::fromJson(bytes);
                          benchmark::DoNotOptimize(document);
                      }));
        };
        const auto read = [&] {
            QList<Record> decoded;
            const bench::Elapsed decoding = bench::timed([&] {
                decoded = json::decode<QList<Record>>(bytes, json::listOf(&Record::decode));
                benchmark::DoNotOptimize(decoded);
            });
            const bench::Elapsed freeing = bench::timed([&] { decoded = {}; });
            pairs.add("reader", decoding);
            pairs.add("reader_and_free", {decoding.wallMs + freeing.wallMs, decoding.cpuMs + freeing.cpuMs});
        };
        const auto unchecked = [&] {
            QList<Record> decoded;
            pairs.add("unchecked_qt", bench::timed([&] {
                          const QJsonArray array = QJsonDocument::fromJson(bytes).array();
                          decoded.reserve(array.size());
                          for (const QJsonValue& element : array)
                              decoded.append(uncheckedDecode(element.toObject()));
                          benchmark::DoNotOptimize(decoded);
                      }));
        };
        if (readerFirst) {
            read();
            unchecked();
            parse();
        } else {
            parse();
            unchecked();
            read();
        }
        readerFirst = !readerFirst;
    }
    pairs.report(state, "parse");
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_StrictReaderAgainstParse)->Iterations(40)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    records();
    bench::CounterReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto value = [&](const char* counter) {
        return reporter.value("BM_StrictReaderAgainstParse", counter);
    };
    if (value("parse_ms") > 0) {
        std::printf("\n%d records, %lld bytes; medians over pairs run in turns\n"
                    "QJsonDocument parse:                     %8.3f ms\n"
                    "strict reader:                           %8.3f ms  ratio %.2f, CPU %.2f (goal <= 1.50)\n"
                    "strict reader, freeing the records too:  %8.3f ms  ratio %.2f, CPU %.2f\n"
                    "unchecked decode over QJsonObject:       %8.3f ms  ratio %.2f, CPU %.2f\n",
                    kRecords, static_cast<long long>(records().size()), value("parse_ms"), value("reader_ms"),
                    value("reader_ratio"), value("reader_cpu_ratio"), value("reader_and_free_ms"),
                    value("reader_and_free_ratio"), value("reader_and_free_cpu_ratio"),
                    value("unchecked_qt_ms"), value("unchecked_qt_ratio"), value("unchecked_qt_cpu_ratio"));
    }
    return 0;
}
