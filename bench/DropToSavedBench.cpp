// What a drop costs the user, from the moment it is handed to the drop pipeline until the
// shelf shows "Saved", against the local development backend in this process (127.0.0.1,
// port 0, a temporary data folder). The pipeline, the save coordinator, the saver and the
// realtime client are the program's own, built by MacDependencies::make as at launch; only
// the keychain is kept in memory and the shelf panel is a recorder of phases. The backend runs
// on a thread and event loop of its own, as a server elsewhere would: its request handling
// (a SQLite write and a file sync per upload) never holds the program's event loop, so the
// loop's gaps are the program's.
//
// Measured in one run: one mutation's round trip over the realtime client, a link drop, a
// 12-megapixel photo dropped as a file with, in each of its iterations, that photo's staging,
// preparation, upload, item creation and three round trips alone (so that a change in the
// machine's speed moves the drop and its goal alike; the figures are medians); the saved card's
// picture of a PDF page, which the shelf makes on the GUI thread; then the longest gap of a
// 5 ms heartbeat on the event loop while a 400 MB file, a 30-page PDF and the photo are dropped
// (goal: none over 50 ms). The run ends with one line per measure and a check that the backend
// holds exactly the items the drops reported saved. The program's info log lines are off
// (QT_LOGGING_RULES turns them on).
//
// A backend elsewhere works on a saved item on its own machine; this one works in this process.
// So every measure that saves waits, after its timed part, until the backend reports the item
// processed (a signal from its thread, with a hard time-out), and no measure shares the CPU
// with the previous item's processing. The photo's preparation alone runs as the coordinator
// runs it, on a thread of the drop's worker pool: Qt's image code splits work over the shared
// pool only when called from outside it, so the GUI thread would time a different preparation.
#include "VeskAPI/catalogue/CatalogueSupport.h"
#include "VeskAPI/catalogue/UploadRecords.h"
#include "VeskAPI/core/ConvexRemmetClient.h"
#include "VeskAPI/models/RemmetCardV2.h"
#include "VeskMac/app/MacDependencies.h"
#include "VeskMac/capture/DropFileStore.h"
#include "VeskMac/capture/DropPasteboard.h"
#include "VeskMac/capture/DropPipeline.h"
#include "VeskMac/capture/PDFPageRenderer.h"
#include "VeskMac/capture/ShelfSavedCard.h"
#include "VeskMac/capture/WorkerThread.h"
#include "bench/BenchBackend.h"
#include "bench/BenchFiles.h"
#include "platform/convex/ConvexClient.h"
#include "platform/keychain/InMemoryKeychain.h"
#include "tests/support/RunTask.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLoggingCategory>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSet>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numeric>
#include <vector>

using namespace vesk;
using namespace std::chrono_literals;

namespace {

// The shelf panel as the pipeline sees it: a real model, every phase presented, and a call
// at each presentation.
class RecordingShelf final : public ShelfPresenting {
public:
    ShelfModel& model() override { return m_model; }
    void present(const ShelfPhase& phase) override {
        m_model.setHotZone(std::nullopt);
        m_model.setPhase(phase);
        presented.append(phase);
        if (onPresent)
            onPresent();
    }
    void apply(const ShelfVisibility::Event&) override {}
    void setDropHandler(std::weak_ptr<DropHandling>) override {}

    QList<ShelfPhase> presented;
    std::function<void()> onPresent;

private:
    ShelfModel m_model;
};

class SignedIn final : public DropSessionGate {
public:
    bool isSignedIn() const override { return true; }
    QCoro::Task<void> waitUntilRestored() override { co_return; }
};

class NoAnalytics final : public DropAnalyticsTracking {
public:
    void track(const QString&, const QVariantMap&) override {}
};

// A failure on the save path makes the figures meaningless: say so.
class PrintingReporter final : public CaptureErrorReporting {
public:
    void report(const Error& error, const QString& area, SentryLevel,
                const QMap<QString, QString>&) override {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(area), qPrintable(error.description()));
    }
};

// Per iteration of the photo measure, in milliseconds.
struct PhotoFigures {
    std::vector<double> drop;
    std::vector<double> staging;
    std::vector<double> preparation;
    std::vector<double> upload;
    std::vector<double> create;
    std::vector<double> roundTrip;
    // Preparation + three round trips + the PUT, of the same iteration.
    std::vector<double> budget;
    double uploadBytes = 0;
};

struct Run {
    QTemporaryDir work;
    std::unique_ptr<bench::BackendThread> backend;
    std::shared_ptr<MacDependencies> graph;
    std::shared_ptr<RecordingShelf> shelf;
    std::shared_ptr<DropPipeline> pipeline;
    QString photoPath;
    QSet<QString> processed;
    // Every item a drop reported saved.
    QStringList savedIDs;

    double roundTripMs = 0;
    double linkMs = 0;
    // Each link drop, and the median of three round trips right after it.
    std::vector<double> linkDrop;
    std::vector<double> linkRoundTrip;
    PhotoFigures photo;
    QString bigFilePath;
    QString pdfPath;
    // The longest heartbeat gap of each dropped file, by name.
    QList<std::pair<QString, double>> gaps;
};

Run* run = nullptr;

double mean(const std::vector<double>& values) {
    return values.empty() ? 0.0 : std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

// ---- What is dropped

QByteArray utf16(const QString& text) {
    return QStringEncoder(QStringEncoder::Utf16LE).encode(text);
}

// A link as a browser's drag carries it.
std::unique_ptr<QMimeData> linkDrag(const QString& url, const QString& title) {
    auto mime = std::make_unique<QMimeData>();
    mime->setData(QStringLiteral("text/uri-list"), (url + QStringLiteral("\r\n")).toUtf8());
    mime->setData(QStringLiteral("text/x-moz-url"), utf16(url + u'\n' + title));
    return mime;
}

// A file as a file manager's drag carries it.
std::unique_ptr<QMimeData> fileDrag(const QString& path) {
    auto mime = std::make_unique<QMimeData>();
    mime->setData(QStringLiteral("text/uri-list"),
                  QUrl::fromLocalFile(path).toEncoded() + QByteArrayLiteral("\r\n"));
    return mime;
}

// 400 MB of incompressible bytes behind an image's name: staged in full, then refused.
QString writeBigFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QByteArray chunk(1 << 20, '\0');
    QRandomGenerator noise(3);
    for (int i = 0; i < 400; ++i) {
        noise.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
        if (i == 0)
            chunk.replace(0, 4, "\x89PNG");
        if (file.write(chunk) != chunk.size())
            return {};
    }
    return path;
}

// ---- The measures

// Hands the drag to the pipeline and runs the event loop, as the program does, until the
// shelf shows the outcome; the milliseconds to "Saved", or none after any other outcome.
std::optional<double> dropUntilSaved(const QMimeData& drag) {
    RecordingShelf& shelf = *run->shelf;
    const qsizetype before = shelf.presented.size();
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(60s);
    QElapsedTimer timer;
    std::optional<double> ms;
    shelf.onPresent = [&] {
        ms = double(timer.nsecsElapsed()) / 1e6;
        loop.quit();
    };
    timer.start();
    run->pipeline->handleDrop(DropPasteboard::fromMimeData(drag), DropSurface::shelf, std::nullopt);
    if (shelf.presented.size() == before)
        loop.exec();
    shelf.onPresent = nullptr;
    if (!ms)
        return std::nullopt;
    const ShelfPhase& phase = shelf.presented.last();
    if (phase.kind() != ShelfPhase::Case::saved || !phase.batch() || phase.batch()->vesks.size() != 1) {
        std::fprintf(stderr, "the drop ended with \"%s\"\n", qPrintable(phase.message()));
        return std::nullopt;
    }
    const QString id = phase.batch()->vesks.front().id;
    run->savedIDs.append(id);
    // The backend finishes the item before the next drop, so its processing never runs
    // inside another measure.
    if (!test::spinUntil([id] { return run->processed.contains(id); }, 30s))
        std::fprintf(stderr, "item %s was not processed\n", qPrintable(id));
    return ms;
}

// A 5 ms timer on the event loop; the longest interval between its ticks.
class Heartbeat {
public:
    Heartbeat() {
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double now = double(m_clock.nsecsElapsed()) / 1e6;
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    double longestGapMs() const { return std::max(m_longest, double(m_clock.nsecsElapsed()) / 1e6 - m_last); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    double m_longest = 0;
};

// Drops a file and runs the event loop until the shelf shows the outcome, whatever it is; the
// longest heartbeat gap meanwhile.
std::optional<double> longestGapWhileDropping(const QString& path) {
    RecordingShelf& shelf = *run->shelf;
    const auto drag = fileDrag(path);
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(120s);
    bool presented = false;
    shelf.onPresent = [&] {
        presented = true;
        loop.quit();
    };
    Heartbeat heartbeat;
    run->pipeline->handleDrop(DropPasteboard::fromMimeData(*drag), DropSurface::shelf, std::nullopt);
    if (!presented)
        loop.exec();
    shelf.onPresent = nullptr;
    if (!presented)
        return std::nullopt;
    const double gap = heartbeat.longestGapMs();
    const ShelfPhase& phase = shelf.presented.last();
    if (phase.kind() == ShelfPhase::Case::saved && phase.batch()) {
        for (const SavedVesk& vesk : phase.batch()->vesks) {
            run->savedIDs.append(vesk.id);
            const QString id = vesk.id;
            test::spinUntil([id] { return run->processed.contains(id); }, 30s);
        }
    }
    return gap;
}

void EventLoopGapWhileDropping(benchmark::State& state) {
    const std::vector<std::pair<QString, QString>> files{{QStringLiteral("400 MB file"), run->bigFilePath},
                                                         {QStringLiteral("30-page PDF"), run->pdfPath},
                                                         {QStringLiteral("12 MP photo"), run->photoPath}};
    for (auto _ : state) {
        double longest = 0;
        for (const auto& [name, path] : files) {
            const std::optional<double> gap = longestGapWhileDropping(path);
            if (!gap) {
                state.SkipWithError("a drop did not end");
                return;
            }
            run->gaps.append({name, *gap});
            longest = std::max(longest, *gap);
        }
        state.SetIterationTime(longest / 1e3);
    }
}

void LoopbackMutationRoundTrip(benchmark::State& state) {
    const ConvexRemmetClient client = run->graph->remmetClient;
    std::vector<double> ms;
    bool enabled = false;
    for (auto _ : state) {
        enabled = !enabled;
        QElapsedTimer timer;
        timer.start();
        test::runTask(client.updateEngagementPushSetting(enabled), 10s);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.SetIterationTime(ms.back() / 1e3);
    }
    run->roundTripMs = mean(ms);
    state.counters["round_trip_ms"] = run->roundTripMs;
}

double mutationRoundTrip();
double median(std::vector<double> values);

// Each link drop beside three round trips made right after it, so the ratio compares the two
// at the same speed of the machine.
void DropToSavedLink(benchmark::State& state) {
    std::vector<double> ms;
    int n = 0;
    for (auto _ : state) {
        const QString url = QStringLiteral("https://www.example.org/articles/slow-bread-baking-%1").arg(++n);
        const auto drag = linkDrag(url, QStringLiteral("Slow bread baking"));
        const std::optional<double> elapsed = dropUntilSaved(*drag);
        if (!elapsed) {
            state.SkipWithError("the link drop did not reach Saved");
            return;
        }
        ms.push_back(*elapsed);
        state.SetIterationTime(*elapsed / 1e3);
        state.PauseTiming();
        run->linkDrop.push_back(*elapsed);
        run->linkRoundTrip.push_back(median({mutationRoundTrip(), mutationRoundTrip(), mutationRoundTrip()}));
        state.ResumeTiming();
    }
    run->linkMs = mean(ms);
    state.counters["round_trip_ms"] = median(run->linkRoundTrip);
}

// ---- The photo drop beside its own steps

// The photo as the coordinator prepares it, on a drop worker as in the drop and timed there:
// what the photo drop spends before its first backend call.
std::pair<PreparedImage, double> preparePhotoAlone() {
    const ImagePreparer preparer = run->graph->saveCoordinator->imagePreparer();
    const DroppedImage photo{DropImageSource::file(run->photoPath), QStringLiteral("photo-12mp.jpeg"),
                             std::nullopt};
    QFuture<std::pair<PreparedImage, double>> preparing = startOnWorkerThread([preparer, photo] {
        QElapsedTimer timer;
        timer.start();
        PreparedImage prepared = preparer.prepare(photo);
        return std::pair(std::move(prepared), double(timer.nsecsElapsed()) / 1e6);
    });
    preparing.waitForFinished();
    return preparing.takeResult();
}

// The pipeline's staging of the photo into the drop cache, its bytes handed over as read as in
// the drop; the copy is removed again untimed.
std::optional<double> stagePhotoAlone() {
    const DropFileStore store(run->work.filePath(QStringLiteral("staging")));
    const QList<DropItem> items{DropItem::image(DroppedImage{
        DropImageSource::file(run->photoPath), QStringLiteral("photo-12mp.jpeg"), std::nullopt})};
    QElapsedTimer timer;
    timer.start();
    const QList<DropItem> staged = store.stage(items, {}, [](qsizetype, const QByteArray&) {});
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    QDir(store.root()).removeRecursively();
    if (staged.size() != 1 || staged.front().kind() != DropItem::Case::image)
        return std::nullopt;
    return ms;
}

// The prepared photo stored as media the way the saver stores it (intent, PUT, confirmation),
// and removed again untimed: the upload's share of a photo drop.
double uploadPhotoAlone(const PreparedImage& image) {
    const ConvexRemmetClient client = run->graph->remmetClient;
    const QString type = image.contentType.preferredMIMEType().value_or(QStringLiteral("image/jpeg"));
    QElapsedTimer timer;
    timer.start();
    const UploadedRemmetMedia media = test::runTask(
        client.uploadFileToMedia(image.data, type, std::nullopt, image.metadataJSON, true, true, 0), 30s);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    test::runTask(client.deleteUploadedMedia(media.mediaId), 10s);
    return ms;
}

// The item made from the prepared photo's media by the saver, as the coordinator makes it after
// the upload: the last backend step of a photo drop. The media are stored untimed, and the item
// is processed before the next step.
std::optional<double> createPhotoItemAlone(const PreparedImage& image) {
    const ConvexRemmetClient client = run->graph->remmetClient;
    const UploadedRemmetMedia media =
        test::runTask(client.uploadFileToMedia(image.data, QStringLiteral("image/jpeg"), std::nullopt,
                                               image.metadataJSON, true, true, 0),
                      30s);
    QElapsedTimer timer;
    timer.start();
    const BackendSaveResult result = test::runTask(
        run->graph->saver->createImageItem({media.mediaId}, std::nullopt, DropSurface::shelf), 30s);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const auto* created = std::get_if<CreatedVesk>(&result.value);
    if (!created)
        return std::nullopt;
    run->savedIDs.append(created->id);
    const QString id = created->id;
    test::spinUntil([id] { return run->processed.contains(id); }, 30s);
    return ms;
}

double mutationRoundTrip() {
    static bool enabled = false;
    enabled = !enabled;
    QElapsedTimer timer;
    timer.start();
    test::runTask(run->graph->remmetClient.updateEngagementPushSetting(enabled), 10s);
    return double(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A 12-megapixel photo dropped as a file, and in the same iteration each of the drop's steps
// alone: staging, preparation, upload, item creation and three mutation round trips. Measured
// side by side, a change in the machine's speed moves the drop and its budget alike.
void DropToSavedPhoto12MP(benchmark::State& state) {
    const auto drag = fileDrag(run->photoPath);
    PhotoFigures& figures = run->photo;
    for (auto _ : state) {
        const std::optional<double> elapsed = dropUntilSaved(*drag);
        if (!elapsed) {
            state.SkipWithError("the photo drop did not reach Saved");
            return;
        }
        state.SetIterationTime(*elapsed / 1e3);
        const std::optional<double> staging = stagePhotoAlone();
        auto [prepared, preparation] = preparePhotoAlone();
        const double upload = uploadPhotoAlone(prepared);
        const std::optional<double> create = createPhotoItemAlone(prepared);
        if (!staging || !create) {
            state.SkipWithError("a step of the photo drop failed alone");
            return;
        }
        std::vector<double> trips{mutationRoundTrip(), mutationRoundTrip(), mutationRoundTrip()};
        const double roundTrip = median(trips);
        figures.drop.push_back(*elapsed);
        figures.staging.push_back(*staging);
        figures.preparation.push_back(preparation);
        figures.upload.push_back(upload);
        figures.create.push_back(*create);
        figures.roundTrip.push_back(roundTrip);
        // The media upload is two round trips (intent, confirmation) around the PUT.
        const double put = std::max(0.0, upload - 2 * roundTrip);
        figures.budget.push_back(preparation + 3 * roundTrip + put);
        figures.uploadBytes = double(prepared.data.size());
    }
    state.counters["upload_bytes"] = figures.uploadBytes;
}

// What the shelf's saved card does on the GUI thread with the local preview of a PDF drop: the
// first page's JPEG, rendered as the coordinator renders it, made into the card's picture. Two
// drops' pages take turns, so that every iteration makes a picture (the card keeps the last).
void SavedCardPreviewOfPDF(benchmark::State& state) {
    const RenderedPDF rendered = PDFPageRenderer(2, 2048, 0.8).render(run->pdfPath, {});
    std::vector<SavedBatch> drops(2);
    for (std::size_t i = 0; i < drops.size(); ++i)
        drops[i].vesks.push_back(SavedVesk{QStringLiteral("preview"), DropItemKind::pdf,
                                           rendered.pages.at(qsizetype(i)), std::nullopt});
    QSize size;
    std::size_t turn = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const ShelfSavedCardPreview preview = ShelfSavedCardContent::preview(drops[turn++ % drops.size()]);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        const auto* image = std::get_if<QImage>(&preview.local);
        if (!image || image->isNull()) {
            state.SkipWithError("the page gave no picture");
            return;
        }
        size = image->size();
    }
    state.counters["picture_width"] = size.width();
    state.counters["picture_height"] = size.height();
}

BENCHMARK(LoopbackMutationRoundTrip)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);
BENCHMARK(DropToSavedLink)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);
BENCHMARK(DropToSavedPhoto12MP)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(SavedCardPreviewOfPDF)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(EventLoopGapWhileDropping)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The backend's own count: every item a drop called saved is there, and nothing else.
bool backendHoldsTheDrops() {
    const ConvexRemmetClient client = run->graph->remmetClient;
    QSet<QString> held;
    std::optional<QString> cursor;
    for (;;) {
        const Page<RemmetCardV2> page = test::runTask(client.fetchRemmetTimeline(100, cursor), 10s);
        for (const RemmetCardV2& card : page.items)
            held.insert(card.id);
        if (page.isDone || !page.cursor || page.items.isEmpty())
            break;
        cursor = page.cursor;
    }
    const QSet<QString> saved(run->savedIDs.cbegin(), run->savedIDs.cend());
    std::printf("backend holds %lld items; %lld drops reported Saved\n", qlonglong(held.size()),
                qlonglong(run->savedIDs.size()));
    return held == saved && saved.size() == run->savedIDs.size();
}

} // namespace

int main(int argc, char** argv) {
    // Nothing of the user's is read or written: settings, caches and the keychain are the run's.
    test::TemporaryXdgHome home;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The program's info lines would bury the report; errors still show (QT_LOGGING_RULES wins).
    QLoggingCategory::setFilterRules(QStringLiteral("vesk.*.info=false\nvesk.*.debug=false"));
    keychain::setBackend(std::make_shared<keychain::InMemoryKeychain>());
    benchmark::Initialize(&argc, argv);

    Run state;
    run = &state;
    if (!state.work.isValid())
        return 1;
    state.backend = bench::startBackend(state.work.filePath(QStringLiteral("backend")), 20);
    if (!state.backend)
        return 1;
    state.backend->onItemProcessed(&app, [](const QString& id) { run->processed.insert(id); });

    const ConvexEnvironmentOption environment = bench::localEnvironment(state.backend->url());
    state.graph = MacDependencies::make(environment);
    // Signed in as the program signs in: the session stored, the realtime client logged in with it.
    if (!bench::signIn(state.backend->url(), *state.graph->sessionStore)) {
        std::fprintf(stderr, "signing in on the backend's page failed\n");
        return 1;
    }
    test::runTask(state.graph->convexClient->loginFromCache(), 10s);

    state.shelf = std::make_shared<RecordingShelf>();
    DropPipeline::Dependencies dependencies;
    dependencies.session = std::make_shared<SignedIn>();
    dependencies.shelf = state.shelf;
    dependencies.analytics = std::make_shared<NoAnalytics>();
    dependencies.fileStore = DropFileStore(state.work.filePath(QStringLiteral("drops")));
    dependencies.saving = [graph = state.graph] { return DropSaving{graph->saveCoordinator, graph->saver}; };
    dependencies.reporter = std::make_shared<PrintingReporter>();
    state.pipeline = DropPipeline::create(std::move(dependencies));
    state.pipeline->attachShelf();

    state.photoPath = bench::writePhoto(state.work.filePath(QStringLiteral("photo-12mp.jpeg")), 12);
    if (state.photoPath.isEmpty()) {
        std::fprintf(stderr, "the photo could not be written\n");
        return 1;
    }

    state.bigFilePath = writeBigFile(state.work.filePath(QStringLiteral("big-400mb.png")));
    state.pdfPath = bench::writePdf(state.work.filePath(QStringLiteral("report-30-pages.pdf")));
    if (state.bigFilePath.isEmpty() || state.pdfPath.isEmpty()) {
        std::fprintf(stderr, "the large file or the PDF could not be written\n");
        return 1;
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double rt = state.roundTripMs;
    std::printf("mutation round trip: %.2f ms\n", rt);
    if (!state.linkDrop.empty()) {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < state.linkDrop.size(); ++i)
            ratios.push_back(state.linkRoundTrip[i] > 0 ? state.linkDrop[i] / state.linkRoundTrip[i] : 0.0);
        std::printf("link drop→Saved, median of %zu: %.2f ms = %.1f round trips of %.2f ms (each beside "
                    "its own)\n",
                    state.linkDrop.size(), median(state.linkDrop), median(ratios),
                    median(state.linkRoundTrip));
    }
    const PhotoFigures& photo = state.photo;
    if (!photo.drop.empty()) {
        const double drop = median(photo.drop);
        const double budget = median(photo.budget);
        const double trip = median(photo.roundTrip);
        const double upload = median(photo.upload);
        std::size_t within = 0;
        for (std::size_t i = 0; i < photo.drop.size(); ++i)
            within += photo.drop[i] <= photo.budget[i] ? 1 : 0;
        std::printf("12 MP photo drop→Saved, median of %zu: %.2f ms = %.1f round trips of %.2f ms\n",
                    photo.drop.size(), drop, trip > 0 ? drop / trip : 0.0, trip);
        std::printf(
            "photo steps alone, medians of the same iterations: staging %.2f, preparation %.2f (an upload "
            "of %.0f bytes), upload %.2f (2 round trips + the PUT of %.2f), create %.2f (%.1f round "
            "trips); round trip %.2f\n",
            median(photo.staging), median(photo.preparation), photo.uploadBytes, upload,
            std::max(0.0, upload - 2 * trip), median(photo.create),
            trip > 0 ? median(photo.create) / trip : 0.0, trip);
        std::printf(
            "photo goal (preparation + 3 round trips + the PUT): %.2f ms; measured %.2f ms, %s by %.2f ms; "
            "%zu of %zu drops within their own iteration's goal\n",
            budget, drop, drop <= budget ? "within" : "over", std::abs(drop - budget), within,
            photo.drop.size());
    }

    for (const auto& [name, gap] : state.gaps)
        std::printf("longest event-loop gap while dropping the %s: %.1f ms (goal: at most 50 ms)\n",
                    qPrintable(name), gap);

    const bool honest = backendHoldsTheDrops();
    if (!honest)
        std::fprintf(stderr, "the backend's items are not the ones the drops saved\n");

    // The live preview of the last drop and the backend go before the application.
    state.pipeline.reset();
    state.shelf.reset();
    if (auto client = std::dynamic_pointer_cast<ConvexClient>(state.graph->convexClient))
        client->close();
    state.graph.reset();
    state.backend.reset();
    run = nullptr;
    return honest ? 0 : 1;
}
