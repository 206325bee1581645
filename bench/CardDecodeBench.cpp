// A timeline page of 50 V2 cards as it reaches the program: the text of the Transition frame
// that carries it, as the socket hands it over (a QString), read by the realtime client's own
// code (back to UTF-8 as onTextMessage does, convex::parseServerFrame, the query's value handed
// on as ConvexValue::toSharedJson, decodeResponse) into the records, against a bare
// QJsonDocument parse of the same text as bytes. Beside them the way a page went before:
// the frame through QJsonDocument into a ConvexValue, back into a QJsonValue, then decoded.
// All sides are timed in turns in one loop (bench/PairedTiming.h); freeing what they made is
// left out of the timing.
#include "VeskAPI/core/ConvexRequestClient.h"
#include "VeskAPI/models/RemmetCardV2.h"
#include "bench/PairedTiming.h"
#include "platform/convex/ConvexProtocol.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <optional>

using namespace vesk;

namespace {

constexpr int kCards = 50;

// Titles and summaries in the languages people save things in, with the escapes a server
// writes (quotes, backslashes, line breaks) and text past the Basic Multilingual Plane.
const std::array<QString, 5> kTitles = {
    QStringLiteral("Crème brûlée à la façon de Léa"),
    QStringLiteral("東京の隠れ家カフェ「月と珈琲」"),
    QStringLiteral("Ramen night 🍜🔥 at \"Mensho\""),
    QStringLiteral("Smørrebrød på Østerbro — Kødbyens"),
    QStringLiteral("서울 맛집: 광장시장 빈대떡 & 마약김밥"),
};
const std::array<QString, 3> kSummaries = {
    QStringLiteral("Caramelised top, custard set just so.\nServe cold; torch right before.\t(4 people)"),
    QStringLiteral("朝８時から営業。窓際の席がおすすめ ☕️ — path C:\\cafe\\menu.pdf"),
    QStringLiteral("A short summary of what was saved, a sentence or two long: \"worth the queue\" 👍🏽"),
};

// One card as the timeline sends it: a title, summary, media and card metadata; some have a
// next event, a few are deleted.
JsonObjectWriter card(int i) {
    JsonObjectWriter w;
    w.field("id", QStringLiteral("rm_%1").arg(i))
        .field("kind", i % 2 ? QStringLiteral("recipe") : QStringLiteral("place"))
        .field("title", kTitles[std::size_t(i) % kTitles.size()])
        .field("summary", kSummaries[std::size_t(i) % kSummaries.size()])
        .field("media", JsonObjectWriter()
                            .field("mediaId", QStringLiteral("md_%1").arg(i))
                            .field("url", QStringLiteral("https://cdn.example.com/md_%1.jpg").arg(i))
                            .field("thumbnailUrl", QStringLiteral("https://cdn.example.com/t_%1.jpg").arg(i))
                            .field("isSource", i % 3 == 0))
        .field("sourceImageCount", 1)
        .field("isScreenshotSource", i % 5 == 0);
    if (i % 2) {
        w.field("cardMetadata",
                JsonObjectWriter()
                    .field("kind", QStringLiteral("recipe"))
                    .field("cuisines", QList<QString>{QStringLiteral("française"), QStringLiteral("和食")}));
    } else {
        w.field("cardMetadata", JsonObjectWriter()
                                    .field("kind", QStringLiteral("place"))
                                    .field("location", JsonObjectWriter()
                                                           .field("city", QStringLiteral("São Paulo"))
                                                           .field("regionCode", QStringLiteral("SP"))));
    }
    if (i % 4 == 0) {
        w.field("nextEvent", JsonObjectWriter()
                                 .field("dateTime", JsonObjectWriter()
                                                        .field("dateStartIso", QStringLiteral("2024-05-01"))
                                                        .field("dateAllDay", true))
                                 .field("startAt", 1714514400000.0 + i));
    }
    w.field("processingStatus", QStringLiteral("completed"))
        .field("childCount", 0)
        .field("savedAt", 1700000000000.0 + i)
        .field("updatedAt", 1700000001000.0 + i);
    if (i % 25 == 0) {
        w.field("deletedAt", 1700000009000.0);
    }
    return w;
}

// The frame: one Transition whose one modification is the page query's new value.
QByteArray makeFrame() {
    QByteArray page = R"({"continueCursor":"cursor_after_50","isDone":false,"items":[)";
    for (int i = 0; i < kCards; ++i) {
        if (i > 0) {
            page += ',';
        }
        page += card(i).toJson();
    }
    page += "]}";
    const auto version = [](int querySet) {
        return JsonObjectWriter()
            .field("querySet", querySet)
            .field("identity", 0)
            .field("ts", QStringLiteral("wKLa9Dxm8xg="));
    };
    JsonObjectWriter modification;
    modification.field("type", QStringLiteral("QueryUpdated"))
        .field("queryId", 0)
        .rawField("value", page)
        .field("logLines", QList<QString>{})
        .nullField("journal");
    return JsonObjectWriter()
        .field("type", QStringLiteral("Transition"))
        .field("startVersion", version(0))
        .field("endVersion", version(1))
        .rawField("modifications", QByteArray('[' + modification.toJson() + ']'))
        .field("clientClockSkew", 236.5)
        .field("serverTs", 1797893088243.0)
        .toJson();
}

const QByteArray& frame() {
    static const QByteArray bytes = makeFrame();
    return bytes;
}

const QString& frameText() {
    static const QString text = QString::fromUtf8(frame());
    return text;
}

// The page out of a server message, as the client hands a query's value on to its subscriber.
ListRemmetsResponseV2 decodePage(const convex::ServerMessage& message) {
    const auto& transition = std::get<convex::Transition>(message);
    const auto& updated = std::get<convex::QueryUpdated>(transition.modifications.front());
    return decodeResponse(updated.value.toSharedJson(), &ListRemmetsResponseV2::decode);
}

// The client's path: the frame read once by the strict reader, the records read from it.
ListRemmetsResponseV2 clientPath(const QString& text) {
    return decodePage(convex::parseServerFrame(text.toUtf8()));
}

// The path before: QJsonDocument, a ConvexValue tree, a QJsonValue again, then the records.
ListRemmetsResponseV2 roundTripPath(const QString& text) {
    return decodePage(convex::parseServerMessage(convex::parseFrame(text.toUtf8())));
}

void BM_FrameToCards(benchmark::State& state) {
    const QByteArray& bytes = frame();
    const QString& text = frameText();
    if (clientPath(text).items.size() != kCards || roundTripPath(text).items.size() != kCards) {
        state.SkipWithError("the page does not decode");
        return;
    }
    bench::Pairs pairs;
    int turn = 0;
    for (auto _ : state) {
        std::optional<ListRemmetsResponseV2> client;
        std::optional<ListRemmetsResponseV2> before;
        const auto parse = [&] {
            pairs.add("parse", bench::timed([&] {
                          QJsonDocument document = QJsonDocument::fromJson(bytes);
                          benchmark::DoNotOptimize(document);
                      }));
        };
        const auto viaClient = [&] {
            pairs.add("client", bench::timed([&] {
                          client.emplace(clientPath(text));
                          benchmark::DoNotOptimize(*client);
                      }));
        };
        const auto viaRoundTrip = [&] {
            pairs.add("roundtrip", bench::timed([&] {
                          before.emplace(roundTripPath(text));
                          benchmark::DoNotOptimize(*before);
                      }));
        };
        // Every order of the three in turn.
        switch (turn++ % 6) {
        case 0:
            parse(), viaClient(), viaRoundTrip();
            break;
        case 1:
            viaClient(), viaRoundTrip(), parse();
            break;
        case 2:
            viaRoundTrip(), parse(), viaClient();
            break;
        case 3:
            parse(), viaRoundTrip(), viaClient();
            break;
        case 4:
            viaRoundTrip(), viaClient(), parse();
            break;
        default:
            viaClient(), parse(), viaRoundTrip();
            break;
        }
    }
    pairs.report(state, "parse");
    state.SetItemsProcessed(state.iterations() * kCards);
}
BENCHMARK(BM_FrameToCards)->Iterations(3000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    frameText();
    bench::CounterReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto value = [&](const char* counter) { return reporter.value("BM_FrameToCards", counter); };
    if (value("parse_ms") > 0) {
        std::printf("\n%d cards in a Transition frame of %lld bytes; medians over pairs run in turns\n"
                    "bare QJsonDocument parse:   %8.3f ms\n"
                    "client, frame to records:   %8.3f ms  ratio %.2f, CPU %.2f (goal <= 1.50)\n"
                    "before, with the round trip:%8.3f ms  ratio %.2f, CPU %.2f\n",
                    kCards, static_cast<long long>(frame().size()), value("parse_ms"), value("client_ms"),
                    value("client_ratio"), value("client_cpu_ratio"), value("roundtrip_ms"),
                    value("roundtrip_ratio"), value("roundtrip_cpu_ratio"));
    }
    return 0;
}
