// The drop pipeline over a scripted saver, a fake shelf and a fake session: the phases a drop
// goes through, the 20-item limit, partial failures, sign-in, offline and retry, the practice
// drop, list additions, the shelf's buttons, hostile drops, and the live preview of the first
// saved item with its one-minute deadline on a controllable clock.

#include "CaptureTestSupport.h"
#include "FakeVeskSaver.h"

#include "VeskAPI/models/RemmetClientError.h"
#include "VeskMac/capture/DropPipeline.h"
#include "VeskMac/capture/ListsModel.h"
#include "VeskMac/capture/WorkerThread.h"
#include "tests/VeskAPI/uploads/ImageFixtures.h"
#include "tests/support/ControllableClock.h"
#include "tests/support/FakeConvexRequestClient.h"
#include "tests/support/FakeSessionStore.h"
#include "tests/support/MountedTmpfs.h"
#include "tests/support/RecordingLogBackend.h"
#include "tests/support/RunTask.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stop_token>
#include <vector>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
using test::FakeShelf;
using test::FakeVeskSaver;
using test::RecordingCaptureReporter;
using Case = ShelfPhase::Case;

// Wraps the code as a UrlError, keeping the type, so a handler that catches UrlError still sees it
// once the scripted saver rethrows the pointer.
std::exception_ptr urlError(int code) {
    return std::make_exception_ptr(UrlError(code));
}
// A failure the coordinator tries four times before it gives up.
std::deque<std::exception_ptr> always(int code) {
    // One entry is used up per try. With only three, the fourth try would find nothing scripted
    // and succeed, because an empty script lets a save through. The tests chain these groups: two
    // in a row make eight entries, the first four for the first item and the last four for the
    // second.
    return {urlError(code), urlError(code), urlError(code), urlError(code)};
}

// The same text builds a dropped link and checks what reached the saver, so a changed pattern
// stays consistent on both sides.
QString linkText(int i) {
    return u"https://example.com/%1"_s.arg(i);
}
DropItem link(int i) {
    return DropItem::link(DroppedLink{*Url::parse(linkText(i)), std::nullopt, std::nullopt});
}
// Numbered from 1 to count, in order, so link(2) is the second item of links(3). A count of 0
// gives an empty drop.
QList<DropItem> links(int count) {
    QList<DropItem> items;
    for (int i = 1; i <= count; ++i)
        items << link(i);
    return items;
}
std::unique_ptr<QMimeData> bundle(const char* type, const QByteArray& bytes) {
    return test::mimeBundle(std::vector<std::pair<const char*, QByteArray>>{{type, bytes}});
}
// The id given here comes back as the id of the saved Vesk. Tests queue several of these, and the
// saver hands them out in call order.
BackendSaveResult created(const QString& id) {
    return BackendSaveResult::started({id});
}

// Waits measured on a controllable clock: a sleep ends when the test moves the clock past it.
class ClockSleeper {
public:
    // The returned function holds a bare pointer to this sleeper, so the sleeper must outlive
    // every pipeline that was given it. The call passes the pointer on as an argument, which puts
    // it in the coroutine's own frame instead of leaving it in a lambda that may be gone at
    // resumption.
    DropPipeline::Sleep function() {
        return [this](std::chrono::milliseconds d, CancellationToken token) { return sleep(this, d, token); };
    }
    // Moves the clock first and then wakes what has come due. A sleep of 60 seconds begun at 0 has
    // until = 60: after advance(59s) the test 60 > 59 keeps it asleep, and after one more second
    // 60 > 60 is false and it wakes.
    void advance(std::chrono::nanoseconds by) {
        clock->advance(by);
        // The partition puts those still asleep in front and those due behind, which lets the due
        // ones be cut off as one tail. It does not keep the order in which the sleeps began.
        auto due = std::partition(sleepers.begin(), sleepers.end(),
                                  [&](const Sleeper& s) { return s.until > clock->monotonicNow(); });
        // The due sleepers are moved out of the shared list before any is resumed. A resumed
        // coroutine may start a new sleep, and that push_back would invalidate iterators into the
        // vector being walked.
        std::vector<Sleeper> woken(due, sleepers.end());
        sleepers.erase(due, sleepers.end());
        for (auto& s : woken)
            s.wake.resume();
    }
    // Wakes whatever is still asleep, since nobody else could, and then runs the event loop once
    // so that coroutines queued by the wake can run to their end.
    ~ClockSleeper() {
        for (auto& s : sleepers)
            s.wake.resume();
        QCoreApplication::processEvents();
    }

    std::shared_ptr<test::ControllableClock> clock = std::make_shared<test::ControllableClock>();
    // Each requested duration in order of asking, kept after the sleep has ended. This lets a test
    // check how long a deadline was set for without waiting it out.
    QList<std::chrono::milliseconds> waits;

private:
    struct Sleeper {
        // A point on the controllable clock, not a duration: a 60 second sleep started at 30
        // seconds is stored as 90.
        std::chrono::nanoseconds until;
        OneShot<void> wake;
    };
    static QCoro::Task<void> sleep(ClockSleeper* self, std::chrono::milliseconds d, CancellationToken token) {
        self->waits.append(d);
        OneShot<void> wake;
        // The entry is registered before the wait begins, so an advance can find it. One copy of
        // the OneShot is kept here while the other is awaited. A cancelled wait does not take its
        // entry out, so the entry stays in the list until the clock passes it.
        self->sleepers.push_back({self->clock->monotonicNow() + d, wake});
        co_await wake.wait(std::move(token));
    }
    std::vector<Sleeper> sleepers;
};

// Drives a real DropPipeline and a real SaveCoordinator over fakes for everything outside them.
// Tests script the saver's queues of results and errors, run a drop, and then read the shelf, the
// analytics and the saver's recorded calls. The fakes are shared with the pipeline and survive
// rebuild(), so what an earlier drop recorded or left scripted stays until a test clears it.
class DropPipelineTest : public ::testing::Test {
protected:
    DropPipelineTest() {
        // The sleep between tries returns at once, so an item that fails all four tries costs no
        // real time. The retry policy still decides how many tries there are.
        coordinator = std::make_shared<SaveCoordinator>(
            saver, ImagePreparer(2048), PDFPageRenderer(30, 64, 0.8),
            SaveRetryPolicy::doublingFromOneSecond(), reporter,
            [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
        // A virtual call made in a constructor reaches this class's dependencies(), not an
        // override. A derived fixture that overrides it must therefore call rebuild() again in its
        // own constructor, or it would test a pipeline without its changes.
        rebuild();
    }
    ~DropPipelineTest() override {
        // The pipeline goes first, so the feeds finished next have no pipeline left to report to.
        // The events are then drained while the members that the ending coroutines use still
        // exist.
        pipeline.reset();
        for (auto& [id, feed] : saver->snapshotFeeds)
            feed.finish();
        QCoreApplication::processEvents();
    }

    // Called anew for each rebuild(). The shared fakes are handed over as the same objects each
    // time, while the file store is made afresh on the same cache folder. Overrides start from
    // this result and change single entries.
    virtual DropPipeline::Dependencies dependencies() {
        DropPipeline::Dependencies dependencies;
        dependencies.session = session;
        dependencies.shelf = shelf;
        dependencies.analytics = analytics;
        dependencies.fileStore = DropFileStore(cache.path());
        dependencies.saving = [this] { return DropSaving{coordinator, saver}; };
        dependencies.reporter = reporter;
        dependencies.sleep = sleeper.function();
        return dependencies;
    }
    // A fresh pipeline on the same shelf, saver and session.
    void rebuild() {
        // Replacing the pipeline also drops its batch, its pending retry, its routes and its
        // practice link. Attaching points the shelf's drop handler and buttons at the new
        // pipeline. Without it they would still refer to the old one, and do nothing.
        pipeline = DropPipeline::create(dependencies());
        pipeline->attachShelf();
    }

    std::vector<SavedVesk> save(QList<DropItem> items, DropSurface surface = DropSurface::shelf,
                                std::optional<QString> listID = std::nullopt) {
        // Enters with finished items, past the reading and resolving of pasteboard entries, and
        // runs the event loop until the task ends. The returned list holds what was saved, which
        // can be shorter than what was dropped.
        return test::runTask(pipeline->save(std::move(items), surface, std::move(listID)));
    }
    void process(const QList<DropPasteboardEntry>& entries, DropSurface surface = DropSurface::shelf,
                 std::optional<QString> listID = std::nullopt) {
        // Enters one step earlier than save(), with entries that still have to be turned into
        // items. An exception from the drop, such as a cancellation, comes out of this call.
        test::runTask(pipeline->process(entries, surface, std::move(listID)));
    }
    void drop(const QMimeData& mime, DropSurface surface = DropSurface::shelf,
              std::optional<QString> listID = std::nullopt) {
        // The longest way in: the mime data is read into entries first, and only then worked on.
        // Tests that must change something between those two steps call read() and process()
        // themselves.
        process(DropPasteboardEntry::read(DropPasteboard::fromMimeData(mime), cache.filePath(u"promised"_s)),
                surface, std::move(listID));
    }
    // A file manager's drag of these paths.
    static std::unique_ptr<QMimeData> files(const QStringList& paths) {
        // Paths are percent-encoded and each line ends in CRLF, as text/uri-list requires. A name
        // with a space would otherwise not be a valid URI.
        QByteArray list;
        for (const auto& path : paths)
            list += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
        return bundle("text/uri-list", list);
    }
    // Files land in the outside folder, never in the cache, so anything found in the cache was put
    // there by the pipeline. Writing the same name again replaces the content. The check is an
    // EXPECT because ASSERT cannot be used in a function that returns a value.
    QString write(const QString& name, const QByteArray& bytes = "data") {
        const QString path = outside.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // The phase as the shelf's model has it now, including snapshots assigned without a new
    // presentation. The history of presentations is in shelf->presented.
    const ShelfPhase& phase() const { return shelf->shelfModel.phase(); }
    int eventCount(const QString& name) const { return int(analytics->names().count(name)); }

    QTemporaryDir cache;
    QTemporaryDir outside;
    // Declared before the pipeline, so it is destroyed after it. The pipeline's sleep function
    // points back into this object.
    ClockSleeper sleeper;
    std::shared_ptr<FakeVeskSaver> saver = std::make_shared<FakeVeskSaver>();
    std::shared_ptr<RecordingCaptureReporter> reporter = std::make_shared<RecordingCaptureReporter>();
    std::shared_ptr<test::FakeSessionGate> session = std::make_shared<test::FakeSessionGate>();
    std::shared_ptr<FakeShelf> shelf = std::make_shared<FakeShelf>();
    std::shared_ptr<test::RecordingDropAnalytics> analytics =
        std::make_shared<test::RecordingDropAnalytics>();
    std::shared_ptr<SaveCoordinator> coordinator;
    std::shared_ptr<DropPipeline> pipeline;
};

TEST_F(DropPipelineTest, ADropOfLinksIsSavedInOrderAndShownWithItsBatch) {
    saver->linkResults = {created(u"v1"_s), created(u"v2"_s)};
    std::vector<SavedVesk> routed;
    std::optional<DropSurface> routedSurface;
    pipeline->routes.saved = [&](const std::vector<SavedVesk>& vesks, DropSurface surface,
                                 const std::optional<QString>&) {
        routed = vesks;
        routedSurface = surface;
    };
    auto mime = bundle("text/uri-list", (linkText(1) + u"\r\n"_s + linkText(2)).toUtf8());
    drop(*mime, DropSurface::window);

    ASSERT_EQ(saver->linkCalls.size(), 2);
    EXPECT_EQ(saver->linkCalls[0].first.url.toString(), linkText(1));
    EXPECT_EQ(saver->linkCalls[1].first.url.toString(), linkText(2));
    EXPECT_EQ(shelf->phaseKinds(), (QList<Case>{Case::saving, Case::saved}));
    // Work begins with the entries, then again with the saveable items.
    EXPECT_EQ(shelf->events, (QList<ShelfVisibility::Event>{ShelfVisibility::Event::workStarted(),
                                                            ShelfVisibility::Event::workStarted()}));
    ASSERT_EQ(phase().kind(), Case::saved);
    const SavedBatch& batch = *phase().batch();
    ASSERT_EQ(batch.vesks.size(), 2u);
    EXPECT_EQ(batch.vesks[0].id, u"v1"_s);
    EXPECT_EQ(batch.vesks[1].id, u"v2"_s);
    EXPECT_EQ(batch.skippedCount, 0);
    EXPECT_EQ(pipeline->currentBatch(), batch);
    EXPECT_EQ(routed.size(), 2u);
    EXPECT_EQ(routedSurface, DropSurface::window);
    // Both starts come before the first acceptance: a save counts as accepted once the whole drop
    // has gone through, not item by item. The sign-in test relies on the same order, with one item
    // saved and no acceptance sent.
    EXPECT_EQ(analytics->names(), (QStringList{DropAnalytics::dropReceived, DropAnalytics::saveStarted,
                                               DropAnalytics::saveStarted, DropAnalytics::saveAccepted,
                                               DropAnalytics::saveAccepted}));
    EXPECT_EQ(analytics->events[0].properties.value(u"item_count"_s), 2);
    // The live preview follows the first item only.
    EXPECT_EQ(saver->snapshotCalls, QStringList{u"v1"_s});
    EXPECT_TRUE(pipeline->isWatching());
}

// The shelf may outlive the pipeline, so neither the drop handler nor the button actions may keep
// it alive or call into a dead one. The handler is checked through lock(), the actions by calling
// them after the reset.
TEST_F(DropPipelineTest, ShelfAttachesAsDropTargetAndButtonsDoNothingOnceThePipelineIsGone) {
    EXPECT_EQ(shelf->dropHandler.lock().get(), pipeline.get());
    saver->linkResults = {created(u"v1"_s)};
    save({link(1)});
    int opened = 0;
    pipeline->routes.openVesk = [&](const QString&) { ++opened; };
    shelf->shelfModel.actions().open();
    EXPECT_EQ(opened, 1);

    // A copy taken while the pipeline lives, as a button would hold it. The events are cleared
    // after the reset, so anything recorded from there on could come only from these six calls.
    const ShelfActions actions = shelf->shelfModel.actions();
    pipeline.reset();
    shelf->events.clear();
    actions.open();
    actions.undo();
    actions.chooseList(u"L"_s);
    actions.retry();
    actions.signIn();
    actions.dismiss();
    EXPECT_TRUE(shelf->events.isEmpty());
    EXPECT_TRUE(saver->deleteCalls.isEmpty());
}

TEST_F(DropPipelineTest, TheLimitIsTwentyItems) {
    struct Limit {
        int count;
        bool saved;
    };
    // The two sides of the limit, 20 and 21, and a count far beyond it. The refusal names the full
    // count, so 21 links give a message that begins with 21 and not with the limit.
    for (const Limit& c : {Limit{20, true}, Limit{21, false}, Limit{10'000, false}}) {
        SCOPED_TRACE(c.count);
        saver->linkCalls.clear();
        analytics->events.clear();
        QByteArray list;
        for (int i = 1; i <= c.count; ++i)
            list += linkText(i).toUtf8() + "\r\n";
        drop(*bundle("text/uri-list", list));
        // The received event is sent before the limit is applied and carries the real count even
        // for a refused drop. For those it is also the only event: no item is started and none is
        // rejected one by one.
        EXPECT_EQ(analytics->events.first().name, DropAnalytics::dropReceived);
        EXPECT_EQ(analytics->events.first().properties.value(u"item_count"_s), c.count);
        if (c.saved) {
            EXPECT_EQ(saver->linkCalls.size(), c.count);
            EXPECT_EQ(phase().kind(), Case::saved);
        } else {
            EXPECT_TRUE(saver->linkCalls.isEmpty());
            EXPECT_EQ(analytics->events.size(), 1);
            EXPECT_EQ(phase(), ShelfPhase::rejected(
                                   u"You dropped %1 things. Drop up to 20 at a time."_s.arg(c.count)));
        }
    }
}

TEST_F(DropPipelineTest, WhatADropEndsInWhenSomeOrAllOfItFails) {
    struct Scenario {
        const char* name;
        QList<DropItem> items;
        // One entry per try, not per item, and a null entry lets that try go through. An empty
        // queue means that every link is saved.
        std::deque<std::exception_ptr> linkErrors;
        ShelfPhase::Case end;
        // Compared only when the drop does not end as saved. The saved rows leave it empty.
        QString message;
        int saved;
        // Checked twice: against the batch's skipped count when something was saved, and in every
        // row against the number of failed and rejected events together. Each skipped item must
        // therefore send exactly one such event.
        int skipped;
        QList<SentryLevel> reports;
        bool retryOffered;
    };
    const QString needs = u"Vesk needs a link, an image, or a PDF"_s;
    std::deque<std::exception_ptr> timedOutThenOffline = always(UrlError::TimedOut);
    for (const auto& e : always(UrlError::NotConnectedToInternet))
        timedOutThenOffline.push_back(e);
    // Nine entries for three links: the null saves the first link in one try, the next four time
    // out the second, and the last four are offline for the third.
    std::deque<std::exception_ptr> secondTimesOutThirdOffline{nullptr};
    for (const auto& e : timedOutThenOffline)
        secondTimesOutThirdOffline.push_back(e);
    std::deque<std::exception_ptr> offlineThenTimedOut = always(UrlError::NotConnectedToInternet);
    for (const auto& e : always(UrlError::TimedOut))
        offlineThenTimedOut.push_back(e);

    // An exception type that gives the pipeline no reason to show. The shelf then uses its general
    // message and the report goes out as an error, while a timeout is reported as a warning. It is
    // still tried four times, hence the four copies.
    const auto odd = std::make_exception_ptr(std::runtime_error("odd"));
    const std::deque<std::exception_ptr> unexplained{odd, odd, odd, odd};
    std::deque<std::exception_ptr> unexplainedThenTimedOut = unexplained;
    for (const auto& e : always(UrlError::TimedOut))
        unexplainedThenTimedOut.push_back(e);

    // Rows with two failures show that the first failed item picks the message, whichever failure
    // comes second. Offline failures add nothing to the expected reports: a timeout beside an
    // offline failure lists a single warning. A drop with nothing to save is rejected without a
    // retry, while a failed one offers it.
    const std::vector<Scenario> scenarios{
        {"a link and an unsupported file",
         {link(1), DropItem::unsupported(u"public.zip-archive"_s, u"a.zip"_s)},
         {},
         Case::saved,
         {},
         1,
         1,
         {},
         false},
        {"plain text without a link",
         {DropItem::text(u"just words"_s)},
         {},
         Case::rejected,
         needs,
         0,
         1,
         {},
         false},
        {"an unreadable file",
         {DropItem::unreadable(u"gone.png"_s)},
         {},
         Case::rejected,
         u"Vesk couldn\u2019t read gone.png."_s,
         0,
         1,
         {},
         false},
        {"nothing at all", {}, {}, Case::rejected, needs, 0, 0, {}, false},
        {"second of three times out, third offline",
         links(3),
         secondTimesOutThirdOffline,
         Case::saved,
         {},
         1,
         2,
         {SentryLevel::warning},
         false},
        {"both fail, timed out first",
         links(2),
         timedOutThenOffline,
         Case::failed,
         u"Vesk took too long to answer. Try again."_s,
         0,
         2,
         {SentryLevel::warning},
         true},
        {"both fail, offline first",
         links(2),
         offlineThenTimedOut,
         Case::failed,
         u"Vesk couldn\u2019t reach the internet. Check your connection and try again."_s,
         0,
         2,
         {SentryLevel::warning},
         true},
        {"no reason first, then timed out: the first reason wins even when absent",
         links(2),
         unexplainedThenTimedOut,
         Case::failed,
         u"Vesk couldn\u2019t save this. Try again."_s,
         0,
         2,
         {SentryLevel::error, SentryLevel::warning},
         true},
        {"a failure without a reason",
         links(1),
         unexplained,
         Case::failed,
         u"Vesk couldn\u2019t save this. Try again."_s,
         0,
         1,
         {SentryLevel::error},
         true},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        // A new pipeline for each row, so a retry left pending by the row before cannot satisfy or
        // spoil this one's check.
        rebuild();
        saver->linkErrors = s.linkErrors;
        reporter->reports.clear();
        analytics->events.clear();
        const auto saved = save(s.items);
        EXPECT_EQ(int(saved.size()), s.saved);
        EXPECT_EQ(phase().kind(), s.end);
        if (s.end == Case::saved)
            EXPECT_EQ(phase().batch()->skippedCount, s.skipped);
        else
            EXPECT_EQ(phase().message(), s.message);
        QList<SentryLevel> levels;
        for (const auto& r : reporter->reports) {
            levels << r.level;
            EXPECT_EQ(r.area, u"save"_s);
            EXPECT_EQ(r.context.value(u"failure_stage"_s), u"creating"_s);
        }
        EXPECT_EQ(levels, s.reports);
        EXPECT_EQ(pipeline->pendingRetry().has_value(), s.retryOffered);
        if (s.retryOffered) {
            // The retry keeps the drop as it was given, item by item and in order.
            EXPECT_EQ(pipeline->pendingRetry()->items, s.items);
        }
        const int failedOrRejected =
            eventCount(DropAnalytics::saveFailed) + eventCount(DropAnalytics::saveRejected);
        EXPECT_EQ(failedOrRejected, s.skipped);
        // Counts links, the one kind in this table that can be saved. A row with an image or a PDF
        // would need this sum widened. Text without a link, unsupported files and unreadable files
        // are refused before any save starts.
        int saveable = 0;
        for (const auto& item : s.items)
            saveable += item.kind() == DropItem::Case::link ? 1 : 0;
        EXPECT_EQ(eventCount(DropAnalytics::saveStarted), saveable);
    }
}

TEST_F(DropPipelineTest, SignInRequiredMidDropStopsItAndKeepsThePreviousBatch) {
    saver->linkResults = {created(u"earlier"_s)};
    save({link(9)});
    const auto earlier = pipeline->currentBatch();

    saver->linkResults = {created(u"first"_s)};
    // The first link goes through and the second meets a missing session. One entry is enough,
    // since this error is not retried: a second try would show up in the call count below.
    saver->linkErrors = {nullptr, std::make_exception_ptr(RemmetClientError::missingSession())};
    saver->listCalls.clear();
    analytics->events.clear();
    const auto saved = save(links(3), DropSurface::shelf, u"L"_s);

    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].id, u"first"_s);
    EXPECT_EQ(saver->linkCalls.size(), 3); // earlier drop, first, second; the third not attempted
    EXPECT_EQ(phase(), ShelfPhase::signedOut());
    // Although one item was saved, the batch on record is still the earlier one. The saved item
    // also gets no list addition and no acceptance event, because the drop stops before those
    // steps.
    EXPECT_EQ(pipeline->currentBatch(), earlier);
    EXPECT_FALSE(pipeline->pendingRetry());
    EXPECT_TRUE(saver->listCalls.isEmpty());
    EXPECT_EQ(eventCount(DropAnalytics::saveAccepted), 0);
    EXPECT_EQ(eventCount(DropAnalytics::saveFailed), 1);
    EXPECT_TRUE(reporter->reports.isEmpty());
}

TEST_F(DropPipelineTest, NobodySignedInMeansNothingIsResolvedSentOrSaved) {
    session->signedIn = false;
    drop(*bundle("text/uri-list", linkText(1).toUtf8()));
    EXPECT_EQ(test::runTask(pipeline->saveItems({link(1)}, DropSurface::window)).size(), 0u);
    // Both ways in present the signed-out phase, once each. The next check lists it a single time,
    // because phaseKinds() folds repeated phases together.
    EXPECT_EQ(shelf->presented, (QList<ShelfPhase>{ShelfPhase::signedOut(), ShelfPhase::signedOut()}));
    EXPECT_EQ(shelf->phaseKinds(), (QList<Case>{Case::signedOut}));
    EXPECT_TRUE(analytics->events.isEmpty());
    EXPECT_TRUE(saver->linkCalls.isEmpty());
}

TEST_F(DropPipelineTest, HeldItemsSkipThePracticeTestTheLimitAndStaging) {
    pipeline->practiceLink = Url::parse(linkText(1));
    int practiced = 0;
    pipeline->onPractice = [&] { ++practiced; };
    const QString photo = write(u"photo.png"_s, "not really a png");
    // With the image put in front this makes 22 items, two over the limit for a fresh drop. The
    // image's bytes cannot be decoded, so it is the one item skipped while the 21 links are saved.
    QList<DropItem> items = links(21);
    items.prepend(DropItem::image(DroppedImage{DropImageSource::file(photo), u"photo.png"_s, std::nullopt}));
    const auto saved = test::runTask(pipeline->saveItems({link(1)}, DropSurface::shelf));
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_EQ(practiced, 0);

    analytics->events.clear();
    const auto many = test::runTask(pipeline->saveItems(items, DropSurface::window));
    EXPECT_EQ(many.size(), 21u);
    EXPECT_EQ(eventCount(DropAnalytics::dropReceived), 1);
    EXPECT_EQ(analytics->events.first().properties.value(u"item_count"_s), 22);
    // Not staged: the coordinator read the file where it was (and could not decode it).
    EXPECT_EQ(phase().batch()->skippedCount, 1);
    // An empty cache shows that no copy was made: saveItems() leaves an image at the path its item
    // names.
    EXPECT_TRUE(QDir(cache.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(DropPipelineTest, ADropDuringTheSessionRestoreWaitsForIt) {
    session->restoring = true;
    saver->linkResults = {created(u"v1"_s)};
    bool done = false;
    // Started as a separate task because process() does not return until the session is restored,
    // and the test itself has to end the restore. Waiting on it directly would never finish.
    TaskHandle run = TaskHandle::start([&](CancellationToken) -> QCoro::Task<void> {
        auto drop = pipeline->process(DropPasteboardEntry::entries({}), DropSurface::shelf, std::nullopt);
        co_await drop;
        done = true;
    });
    ASSERT_TRUE(test::spinUntil([&] { return session->restoreWaits == 1; }));
    // Gives the drop a chance to run on too early before the checks that it has not.
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    EXPECT_TRUE(shelf->phaseKinds().isEmpty());
    session->finishRestoring();
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    // An empty drop: saving one thing, then the general refusal.
    EXPECT_EQ(shelf->phaseKinds(), (QList<Case>{Case::saving, Case::rejected}));
    EXPECT_EQ(phase().message(), u"Vesk needs a link, an image, or a PDF"_s);
    EXPECT_EQ(analytics->events.first().properties.value(u"item_count"_s), 0);
}

TEST_F(DropPipelineTest, HandlingADropReadsThePasteboardAndWorksOnItLater) {
    saver->linkResults = {created(u"v1"_s)};
    auto mime = bundle("text/uri-list", linkText(1).toUtf8());
    pipeline->handleDrop(DropPasteboard::fromMimeData(*mime), DropSurface::menuBar, std::nullopt);
    // The mime data is destroyed before the event loop turns. The save below can succeed only if
    // handleDrop() had already copied out what it needs, as a toolkit's drag data does not last
    // beyond the drop event.
    mime.reset();
    EXPECT_TRUE(shelf->phaseKinds().isEmpty()); // returned before any work
    ASSERT_TRUE(test::spinUntil([&] { return phase().kind() == Case::saved; }));
    EXPECT_EQ(saver->linkCalls.first().second, DropSurface::menuBar);
}

TEST_F(DropPipelineTest, ThePracticeDropIsRecognisedOnlyOnTheShelfAndAlone) {
    struct Practice {
        const char* name;
        QList<DropItem> items;
        DropSurface surface;
        bool practiced;
    };
    auto linkTo = [](const char* text) {
        return DropItem::link(DroppedLink{*Url::parse(QString::fromUtf8(text)), std::nullopt, std::nullopt});
    };
    // Host and path decide, and scheme, port, query and fragment do not. The host is compared as
    // written, so capitals make it another link. A drop that misses any condition is saved like
    // every other one, extra items included.
    const std::vector<Practice> cases{
        {"the link itself", {linkTo("https://vesk.example/practice")}, DropSurface::shelf, true},
        {"other scheme, port, query and fragment",
         {linkTo("http://vesk.example:8080/practice?x=1#top")},
         DropSurface::shelf,
         true},
        {"on the library window", {linkTo("https://vesk.example/practice")}, DropSurface::window, false},
        {"with an extra item", {linkTo("https://vesk.example/practice"), link(1)}, DropSurface::shelf, false},
        {"another path", {linkTo("https://vesk.example/practice/2")}, DropSurface::shelf, false},
        {"host of another case", {linkTo("https://VESK.example/practice")}, DropSurface::shelf, false},
    };
    for (const Practice& c : cases) {
        SCOPED_TRACE(c.name);
        pipeline->practiceLink = Url::parse(u"https://vesk.example/practice"_s);
        int practiced = 0;
        pipeline->onPractice = [&] { ++practiced; };
        saver->linkCalls.clear();
        analytics->events.clear();
        QList<DropPasteboardEntry> entries;
        for (const auto& item : c.items) {
            // Built by hand as single url entries so the row goes through process(), where the
            // practice test is made. saveItems() would skip it.
            DropPasteboardEntry entry;
            entry.types = {u"public.url"_s};
            entry.strings.insert(u"public.url"_s, item.linkValue().url.toString());
            entries << entry;
        }
        process(entries, c.surface);
        EXPECT_EQ(practiced, c.practiced ? 1 : 0);
        if (c.practiced) {
            EXPECT_EQ(phase(), ShelfPhase::practiced());
            // A practice drop leaves no trace, not even the event that says a drop was received.
            EXPECT_TRUE(analytics->events.isEmpty());
            EXPECT_TRUE(saver->linkCalls.isEmpty());
        } else {
            EXPECT_EQ(phase().kind(), Case::saved);
            EXPECT_EQ(saver->linkCalls.size(), c.items.size());
        }
    }
    pipeline->practiceLink.reset();
    // Without a practice link set, no drop is one, not even the link that matched above.
    EXPECT_FALSE(pipeline->isPracticeDrop({DropItem::link(
        DroppedLink{*Url::parse(u"https://vesk.example/practice"_s), std::nullopt, std::nullopt})}));
}

TEST_F(DropPipelineTest, RetryRepeatsTheFailedDropOnceWithoutANewReceivedEvent) {
    // Two links with four tries each need eight failures. With fewer, the second link would be
    // saved and the drop would end as saved with one skipped, leaving no retry to test.
    saver->linkErrors = always(UrlError::NotConnectedToInternet);
    for (const auto& e : always(UrlError::NotConnectedToInternet))
        saver->linkErrors.push_back(e);
    save(links(2), DropSurface::window, u"L"_s);
    ASSERT_EQ(phase().kind(), Case::failed);
    EXPECT_TRUE(reporter->reports.isEmpty()); // offline is never reported
    const int calls = int(saver->linkCalls.size());
    analytics->events.clear();
    saver->linkResults = {created(u"a"_s), created(u"b"_s)};

    // The first click takes the pending retry and the second finds none. The two extra calls
    // counted below are the two links once each; a second run would make it four.
    shelf->shelfModel.actions().retry();
    shelf->shelfModel.actions().retry(); // finds nothing pending
    ASSERT_TRUE(test::spinUntil([&] { return phase().kind() == Case::saved; }));
    EXPECT_EQ(saver->linkCalls.size(), calls + 2);
    EXPECT_EQ(saver->linkCalls.last().second, DropSurface::window);
    EXPECT_EQ(eventCount(DropAnalytics::dropReceived), 0);
    // The retry carries the list and the surface of the failed drop, so the items are also added
    // to the list that was chosen then.
    EXPECT_EQ(phase().batch()->listID, u"L"_s);
    EXPECT_EQ(saver->listCalls.size(), 2);
}

TEST_F(DropPipelineTest, ListAddOfOneItemFailingMarksTheBatchAndTriesEveryItem) {
    saver->linkResults = {created(u"a"_s), created(u"b"_s)};
    saver->listErrors = always(UrlError::TimedOut); // every try of the first item's add
    save(links(2), DropSurface::shelf, u"L"_s);
    ASSERT_EQ(phase().kind(), Case::saved);
    EXPECT_TRUE(phase().batch()->listAddFailed);
    // The batch keeps the list's id even though an add failed, so the id alone does not prove
    // membership. The flag beside it has to be read as well.
    EXPECT_EQ(phase().batch()->listID, u"L"_s);
    EXPECT_EQ(saver->listCalls.first(), std::make_pair(u"a"_s, u"L"_s));
    EXPECT_EQ(saver->listCalls.last(), std::make_pair(u"b"_s, u"L"_s));
    for (const auto& event : analytics->events)
        if (event.name == DropAnalytics::saveAccepted) {
            EXPECT_EQ(event.properties.value(u"list_selected"_s), true);
        }
}

TEST_F(DropPipelineTest, OpenShowsTheItemOrTheLibraryAndSlidesTheShelfAway) {
    QStringList opened;
    int library = 0;
    pipeline->routes.openVesk = [&](const QString& id) { opened << id; };
    pipeline->routes.openLibrary = [&] { ++library; };
    pipeline->open(); // no batch yet
    EXPECT_TRUE(shelf->events.isEmpty());

    saver->linkResults = {created(u"one"_s)};
    save({link(1)});
    shelf->events.clear();
    pipeline->open();
    EXPECT_EQ(opened, QStringList{u"one"_s});
    EXPECT_EQ(shelf->events, (QList<ShelfVisibility::Event>{ShelfVisibility::Event::dismissed()}));

    // One saved item opens itself, while more than one opens the library. The list of opened ids
    // therefore stays at the single entry from before.
    saver->linkResults = {created(u"x"_s), created(u"y"_s)};
    save(links(2));
    pipeline->open();
    EXPECT_EQ(library, 1);
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(DropPipelineTest, UndoRemovesTheBatchAndStopsAtTheFirstFailedDeletion) {
    QList<QStringList> removed;
    pipeline->routes.removed = [&removed](const QStringList& ids) { removed.append(ids); };
    saver->linkResults = {created(u"a"_s), created(u"b"_s)};
    save(links(2));
    // The first deletion goes through and the second is refused. One undo event and one removed id
    // follow from that, although the batch keeps both items.
    saver->deleteErrors = {nullptr, std::make_exception_ptr(RemmetClientError::httpError(500, u"x"_s))};
    pipeline->undo();
    EXPECT_TRUE(shelf->shelfModel.isWorkingOnAction());
    ASSERT_TRUE(test::spinUntil([&] { return !shelf->shelfModel.isWorkingOnAction(); }));
    EXPECT_EQ(saver->deleteCalls, (QStringList{u"a"_s, u"b"_s})); // one try each, no retry
    EXPECT_EQ(phase(),
              ShelfPhase::rejected(u"Vesk couldn\u2019t remove this. Open the Vesk window to delete it."_s));
    EXPECT_EQ(eventCount(DropAnalytics::undoCompleted), 1);
    EXPECT_EQ(pipeline->currentBatch()->vesks.size(), 2u);
    // Only what was deleted is reported gone.
    EXPECT_EQ(removed, QList<QStringList>{QStringList{u"a"_s}});

    saver->deleteCalls.clear();
    // The batch was kept whole, so the second undo deletes both again, including the one already
    // gone. That has to count as success for the batch to be cleared.
    pipeline->undo();
    ASSERT_TRUE(test::spinUntil([&] { return phase().kind() == Case::removed; }));
    EXPECT_EQ(saver->deleteCalls, (QStringList{u"a"_s, u"b"_s}));
    EXPECT_FALSE(pipeline->currentBatch());
    EXPECT_FALSE(shelf->shelfModel.isWorkingOnAction());
    EXPECT_EQ(removed.last(), (QStringList{u"a"_s, u"b"_s}));
    pipeline->undo(); // nothing left to undo
    QCoreApplication::processEvents();
    EXPECT_EQ(saver->deleteCalls.size(), 2);
}

// An Undo or a list change still at work when a newer drop is saved ends without touching it:
// the shelf goes on showing the newer drop, whose buttons act on it.
TEST_F(DropPipelineTest, AnActionThatEndsAfterANewerDropLeavesThatDropShown) {
    // The third row needs the older drop to be in a list, since taking it out is what makes a call
    // to the backend. This is why every older drop is saved into L.
    const struct {
        const char* name;
        std::function<void()> act;
        bool fails;
    } cases[] = {
        {"undo", [this] { pipeline->undo(); }, false},
        {"undo that fails", [this] { pipeline->undo(); }, true},
        {"moved out of its list", [this] { pipeline->chooseList(std::nullopt); }, false},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString older = QStringLiteral("older-%1").arg(round);
        const QString newer = QStringLiteral("newer-%1").arg(round++);
        saver->linkResults = {created(older)};
        save({link(1)}, DropSurface::shelf, u"L"_s);
        ASSERT_EQ(phase().kind(), Case::saved);
        // Holds deletions and list removals at the backend until resume(), which leaves the action
        // half done while the newer drop is saved.
        saver->heldEdits.emplace();
        if (c.fails)
            saver->deleteErrors = {std::make_exception_ptr(RemmetClientError::httpError(500, u"x"_s))};
        c.act();
        // At work: waiting on the backend.
        ASSERT_TRUE(
            test::spinUntil([&] { return saver->deleteCalls.size() + saver->removeCalls.size() > 0; }));

        saver->linkResults = {created(newer)};
        save({link(2)});
        ASSERT_EQ(phase().kind(), Case::saved);
        test::ScopedRecordingLog log;
        // From here the held action ends after the newer drop is on the shelf. Its result belongs
        // to the older batch, so it must neither clear the current batch nor present a phase. The
        // log recorder starts just before, so it catches only what this ending writes.
        saver->heldEdits->resume();
        ASSERT_TRUE(test::spinUntil([&] { return !shelf->shelfModel.isWorkingOnAction(); }));
        // A failure the shelf no longer shows is in the log.
        EXPECT_EQ(log->messages(LogLevel::error).size(), c.fails ? 1 : 0)
            << log->messages(LogLevel::error).join(u'\n').toStdString();
        QCoreApplication::processEvents();
        ASSERT_EQ(phase().kind(), Case::saved) << "the newer drop still shows";
        EXPECT_EQ(phase().batch()->vesks.front().id, newer);
        ASSERT_TRUE(pipeline->currentBatch());
        EXPECT_EQ(pipeline->currentBatch()->vesks.front().id, newer) << "and is what Undo and Open act on";
        // Removes the hold and the recorded calls. Otherwise the next row's edits would find an
        // old hold, and its wait for a first call would be over at once.
        saver->heldEdits.reset();
        saver->deleteCalls.clear();
        saver->removeCalls.clear();
    }
}

TEST_F(DropPipelineTest, UndoEndsTheLivePreview) {
    saver->linkResults = {created(u"a"_s)};
    save({link(1)});
    ASSERT_TRUE(pipeline->isWatching());
    pipeline->undo();
    ASSERT_TRUE(test::spinUntil([&] { return phase().kind() == Case::removed && !pipeline->isWatching(); }));
    // yield() returns false when nobody reads the feed any more, which shows that the undo gave up
    // the stream itself and did not merely ignore what it brings.
    EXPECT_FALSE(saver->snapshotFeeds[u"a"_s].yield(
        VeskSnapshot{u"Late"_s, u"article"_s, false, std::nullopt, std::nullopt}));
    QCoreApplication::processEvents();
    EXPECT_EQ(phase(), ShelfPhase::removed());
}

TEST_F(DropPipelineTest, ChoosingAListMovesTheBatchOrDoesNothing) {
    struct Move {
        const char* name;
        std::optional<QString> dropList;
        // True when the setup's add to dropList is made to fail. The items are then not treated as
        // members, so a move must not try to take them out of it.
        bool addFailed;
        std::optional<QString> chosen;
        std::deque<std::exception_ptr> removeErrors;
        std::deque<std::exception_ptr> addErrors;
        // False for choices that change nothing: no call is made and nothing is presented. When
        // true, the shelf is presented once for the whole move, not once per item.
        bool acts;
        QList<std::pair<QString, QString>> removes;
        QList<std::pair<QString, QString>> adds;
        int changedEvents;
        std::optional<QString> listAfter;
        bool failedAfter;
    };
    const auto fail = std::make_exception_ptr(RemmetClientError::httpError(500, u"x"_s));
    // Removals run for the whole batch before any add. If the first removal fails, the move stops
    // there and the batch stays in A. If the second add fails, the batch counts as in B with the
    // failure flag set, and the one item that arrived gives the one changed event.
    const std::vector<Move> cases{
        {"the list it is in", u"A"_s, false, u"A"_s, {}, {}, false, {}, {}, 0, u"A"_s, false},
        {"none for no list",
         std::nullopt,
         false,
         std::nullopt,
         {},
         {},
         false,
         {},
         {},
         0,
         std::nullopt,
         false},
        {"none after a failed add", u"A"_s, true, std::nullopt, {}, {}, false, {}, {}, 0, u"A"_s, true},
        {"from A to B",
         u"A"_s,
         false,
         u"B"_s,
         {},
         {},
         true,
         {{u"a"_s, u"A"_s}, {u"b"_s, u"A"_s}},
         {{u"a"_s, u"B"_s}, {u"b"_s, u"B"_s}},
         2,
         u"B"_s,
         false},
        {"after a failed add only adds",
         u"A"_s,
         true,
         u"B"_s,
         {},
         {},
         true,
         {},
         {{u"a"_s, u"B"_s}, {u"b"_s, u"B"_s}},
         2,
         u"B"_s,
         false},
        {"from A to none, first removal fails",
         u"A"_s,
         false,
         std::nullopt,
         {fail},
         {},
         true,
         {{u"a"_s, u"A"_s}},
         {},
         0,
         u"A"_s,
         false},
        {"second add to B fails",
         std::nullopt,
         false,
         u"B"_s,
         {},
         {nullptr, fail},
         true,
         {},
         {{u"a"_s, u"B"_s}, {u"b"_s, u"B"_s}},
         1,
         u"B"_s,
         true},
    };
    for (const Move& c : cases) {
        SCOPED_TRACE(c.name);
        saver->linkResults = {created(u"a"_s), created(u"b"_s)};
        saver->listErrors = c.addFailed ? always(UrlError::TimedOut) : std::deque<std::exception_ptr>{};
        save(links(2), DropSurface::shelf, c.dropList);
        // Confirms the starting state before the recorded calls are cleared, so the checks below
        // see only the move. The error queues are also replaced, since the setup may have left
        // entries unused.
        ASSERT_EQ(phase().batch()->listAddFailed, c.addFailed);
        saver->removeCalls.clear();
        saver->listCalls.clear();
        saver->removeErrors = c.removeErrors;
        saver->listErrors = c.addErrors;
        analytics->events.clear();
        shelf->presented.clear();
        test::ScopedRecordingLog log;

        pipeline->chooseList(c.chosen);
        if (c.acts) {
            EXPECT_TRUE(shelf->shelfModel.isWorkingOnAction());
            ASSERT_TRUE(test::spinUntil([&] { return !shelf->shelfModel.isWorkingOnAction(); }));
            EXPECT_EQ(shelf->presented.size(), 1);
        } else {
            QCoreApplication::processEvents();
            EXPECT_TRUE(shelf->presented.isEmpty());
        }
        EXPECT_EQ(saver->removeCalls, c.removes);
        EXPECT_EQ(saver->listCalls, c.adds);
        EXPECT_EQ(eventCount(DropAnalytics::listChanged), c.changedEvents);
        EXPECT_EQ(pipeline->currentBatch()->listID, c.listAfter);
        EXPECT_EQ(pipeline->currentBatch()->listAddFailed, c.failedAfter);
        const bool logged =
            !log->entries().isEmpty() &&
            log->entries().last().message.startsWith(u"Removing a dropped Vesk from its list failed: "_s);
        // Only a failed removal writes this log line. A failed add is shown by the batch's flag
        // instead, so its row expects none.
        EXPECT_EQ(logged, !c.removeErrors.empty());
    }
}

TEST_F(DropPipelineTest, SignInAndDismissSlideTheShelfAway) {
    int signIns = 0;
    pipeline->routes.signIn = [&] { ++signIns; };
    shelf->shelfModel.actions().signIn();
    shelf->shelfModel.actions().dismiss();
    EXPECT_EQ(signIns, 1);
    EXPECT_EQ(shelf->events, (QList<ShelfVisibility::Event>{ShelfVisibility::Event::dismissed(),
                                                            ShelfVisibility::Event::dismissed()}));
}

TEST_F(DropPipelineTest, HostileDropsGiveTheirRefusalAndKeepWhatWasSaved) {
    const QString vanishing = write(u"gone.png"_s, "png");
    const QString secret = write(u"secret.png"_s, "secret");
    // The link itself lies inside the cache folder and points outside it. A check of the path's
    // text would accept it, so the refusal has to come from where the link leads.
    QDir().mkpath(cache.filePath(u"DROP"_s));
    const QString escape = cache.filePath(u"DROP/innocent.pdf"_s);
    ASSERT_EQ(::symlink(QFile::encodeName(secret).constData(), QFile::encodeName(escape).constData()), 0);
    QString tenThousandLinks = u"see "_s;
    for (int i = 1; i <= 10'000; ++i)
        tenThousandLinks += linkText(i) + u" "_s;

    struct Hostile {
        const char* name;
        std::unique_ptr<QMimeData> mime;
        // Runs after the entries were read and before they are processed, the gap in which a
        // dropped file can change on disk.
        std::function<void()> duringDrop;
        // Compared only in rows that save no link. The row of ten thousand links checks instead
        // that the first link in the text was saved and no other.
        ShelfPhase expected;
        int linksSaved;
    };
    std::vector<Hostile> cases;
    cases.push_back({"a file that vanishes during the drop", files({vanishing}),
                     [&] { QFile::remove(vanishing); },
                     ShelfPhase::rejected(u"Vesk couldn\u2019t read gone.png."_s), 0});
    cases.push_back({"a symlink out of the cache folder", files({escape}), [] {},
                     ShelfPhase::rejected(u"Vesk couldn\u2019t read innocent.pdf."_s), 0});
    cases.push_back({"a text of ten thousand links", bundle("text/plain", tenThousandLinks.toUtf8()), [] {},
                     ShelfPhase::saving(0), 1});
    for (Hostile& c : cases) {
        SCOPED_TRACE(c.name);
        saver->linkCalls.clear();
        auto entries =
            DropPasteboardEntry::read(DropPasteboard::fromMimeData(*c.mime), cache.filePath(u"promised"_s));
        c.duringDrop();
        process(entries);
        EXPECT_EQ(saver->linkCalls.size(), c.linksSaved);
        if (c.linksSaved) {
            EXPECT_EQ(phase().kind(), Case::saved);
            EXPECT_EQ(saver->linkCalls.first().first.url.toString(), linkText(1));
        } else {
            EXPECT_EQ(phase(), c.expected);
        }
    }
    // The file behind the symlink must still be there with its content, so refusing the link did
    // not move or overwrite its target.
    QFile check(secret);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("secret"));

    // Beside a saved link, the vanished file counts as skipped and the link stays saved.
    const QString alsoGone = write(u"also-gone.pdf"_s);
    saver->linkResults = {created(u"kept"_s)};
    auto entries = DropPasteboardEntry::read(
        DropPasteboard::fromMimeData(*bundle("text/uri-list", linkText(1).toUtf8() + "\r\n" +
                                                                  QUrl::fromLocalFile(alsoGone).toEncoded())),
        cache.filePath(u"promised"_s));
    // Removed after the entries were read, so the drop still counts the file as one of its items
    // and reports it as skipped.
    QFile::remove(alsoGone);
    process(entries);
    ASSERT_EQ(phase().kind(), Case::saved);
    EXPECT_EQ(phase().batch()->vesks.front().id, u"kept"_s);
    EXPECT_EQ(phase().batch()->skippedCount, 1);
}

TEST_F(DropPipelineTest, ATwoGigabyteSparseFileIsStagedAndRefusedWithoutCrashing) {
    const QString huge = outside.filePath(u"huge.png"_s);
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\x89PNG");
        // This is 2147483648 bytes, one more than a signed 32-bit integer holds, so a size kept in
        // an int would overflow. The qint64 cast keeps this shift itself from overflowing.
        // Resizing writes no data, so the test costs little disk where the file system supports
        // holes.
        ASSERT_TRUE(file.resize(qint64(2) << 30));
    }
    process(DropPasteboardEntry::read(DropPasteboard::fromMimeData(*files({huge})), cache.filePath(u"p"_s)));
    EXPECT_TRUE(saver->uploadCalls.isEmpty());
    EXPECT_EQ(phase(), ShelfPhase::rejected(u"Vesk couldn\u2019t read huge.png."_s));
}

// With the cache folder full, a dropped photo or PDF is not told as unreadable: the shelf says
// the disk is full, the log says what the system answered, and the dropped file is untouched.
TEST_F(DropPipelineTest, AFileDroppedOntoAFullDiskIsToldSoAndLeftAlone) {
    // Mounts 64 KiB over the cache folder, too little for either 256 KiB file. The dropped files
    // are written to the outside folder and are not affected. As a local it is undone before the
    // fixture removes the cache folder. Where mounting is not possible, the test is skipped.
    const test::MountedTmpfs full(cache.path(), 64 * 1024);
    if (!full.mounted())
        GTEST_SKIP() << full.whyNot().toStdString();
    const struct {
        const char* name;
        QString file;
        QByteArray bytes;
    } cases[] = {
        {"a photo", u"photo.png"_s, "\x89PNG\r\n\x1a\n" + QByteArray(256 * 1024, 'p')},
        {"a PDF", u"paper.pdf"_s, "%PDF-1.4\n" + QByteArray(256 * 1024, 'd')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = write(c.file, c.bytes);
        test::ScopedRecordingLog log;
        analytics->events.clear();
        drop(*files({path}));

        EXPECT_TRUE(saver->uploadCalls.isEmpty());
        EXPECT_EQ(phase(),
                  ShelfPhase::rejected(u"Vesk couldn\u2019t save "_s + c.file + u": the disk is full."_s));
        const QStringList errors = log->messages(LogLevel::error);
        EXPECT_TRUE(errors.filter(u"No space left on device"_s).size() == 1)
            << errors.join(u'\n').toStdString();
        QStringList codes;
        for (const auto& event : analytics->events)
            if (event.name == u"drop save rejected"_s)
                codes << event.properties.value(u"error_code"_s).toString();
        EXPECT_EQ(codes, QStringList{u"disk_full"_s});
        QFile dropped(path);
        ASSERT_TRUE(dropped.open(QIODevice::ReadOnly));
        EXPECT_EQ(dropped.readAll(), c.bytes);
        QStringList copies;
        for (QDirIterator it(cache.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            copies << it.next();
        // The failed copy must not leave a partial file behind, which would go on filling the full
        // disk and could pass for a staged file.
        EXPECT_TRUE(copies.isEmpty()) << copies.join(u' ').toStdString();
        // The photo's preparation, started from the bytes its staging read, ends on its worker.
        EXPECT_TRUE(dropWorkerPool().waitForDone(5000));
    }
}

// A staging step that holds its worker until the test lets it go or the drop is cancelled,
// and gives up after a hard limit so that a staging on the GUI thread fails the test instead
// of hanging it.
class HeldStaging {
public:
    // Long enough for a working event loop to release or cancel the step many times over, and
    // short enough to end a test whose loop is blocked by it.
    static constexpr auto limit = 3s;

    // The store is copied into the function, while the flags and the lock stay in this object,
    // which must exist for as long as a staging can run.
    DropPipeline::Staging function(DropFileStore store) {
        return [this, store](const QList<DropItem>& items, const CancellationToken& token,
                             const DropFileStore::ImageRead& onImageRead) {
            ranOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            std::unique_lock lock(mutex);
            waiting = true;
            std::stop_token stop = token.stopToken();
            // Returns the value of the predicate: true after release(), false both when the time
            // is up and when the token is stopped. The check below tells those two apart by asking
            // the token.
            const bool woken = wake.wait_for(lock, stop, limit, [this] { return released; });
            waiting = false;
            if (!woken && stop.stop_requested()) {
                stoppedByCancellation = true;
                throw CancellationError();
            }
            // After the time limit the staging goes on and does its work, so the drop still ends
            // and the test fails on this flag, not on a missing result.
            gaveUp = !woken;
            // Unlocked before the copying starts, so isWaiting() and release() on the GUI thread
            // do not block for as long as the files take.
            lock.unlock();
            return store.stage(items, token, onImageRead);
        };
    }
    bool isWaiting() {
        std::lock_guard lock(mutex);
        return waiting;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            // Stays set once given, so a later staging does not wait. It is changed under the lock
            // so that a wait about to begin cannot miss it.
            released = true;
        }
        wake.notify_all();
    }

    // Starts as true so that a test in which the staging never ran fails as well. The three flags
    // are atomic because a worker writes them and the test's thread reads them.
    std::atomic<bool> ranOnMainThread = true;
    std::atomic<bool> gaveUp = false;
    std::atomic<bool> stoppedByCancellation = false;

private:
    std::mutex mutex;
    // The plain condition variable has no wait that takes a stop token; this one has, and
    // cancellation wakes it at once.
    std::condition_variable_any wake;
    bool waiting = false;
    bool released = false;
};

class DropWorkerTest : public DropPipelineTest {
protected:
    // The base constructor could not reach this class's dependencies(), so the pipeline is built a
    // second time, now with the held staging in it.
    DropWorkerTest() { rebuild(); }
    DropPipeline::Dependencies dependencies() override {
        DropPipeline::Dependencies d = DropPipelineTest::dependencies();
        d.stage = staging.function(d.fileStore.value());
        return d;
    }
    // Calls onTick each millisecond while the staging waits, with the number of such ticks.
    void whileStagingWaits(std::function<void(int)> onTick) {
        heartbeat.setInterval(1ms);
        QObject::connect(&heartbeat, &QTimer::timeout, [this, onTick = std::move(onTick)] {
            // Ticks count only while the worker is held, so the number shows that the event loop
            // ran during the staging and not before or after it.
            if (staging.isWaiting())
                onTick(++ticksWhileWaiting);
        });
        heartbeat.start();
    }

    HeldStaging staging;
    QTimer heartbeat;
    int ticksWhileWaiting = 0;
};

TEST_F(DropWorkerTest, TheEventLoopKeepsTurningWhileADropsFilesAreCopied) {
    QImage image(QSize(40, 20), QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString photo = outside.filePath(u"photo.png"_s);
    ASSERT_TRUE(image.save(photo, "PNG"));
    whileStagingWaits([this](int ticks) {
        // Compared for equality, so the release is sent once. If the staging blocked the GUI
        // thread, no tick would arrive and the three second limit would end the wait.
        if (ticks == 3)
            staging.release();
    });
    process(DropPasteboardEntry::read(DropPasteboard::fromMimeData(*files({photo})), cache.filePath(u"p"_s)));

    EXPECT_FALSE(staging.ranOnMainThread);
    EXPECT_FALSE(staging.gaveUp);
    EXPECT_GE(ticksWhileWaiting, 3);
    EXPECT_EQ(shelf->phaseKinds(), (QList<Case>{Case::saving, Case::saved}));
    ASSERT_EQ(saver->uploadCalls.size(), 1);
    // The dropped file was a PNG and the upload is a JPEG, so the image went through preparation
    // after its staging.
    EXPECT_EQ(saver->uploadCalls[0].image.contentType, UTType::jpeg());
}

TEST_F(DropWorkerTest, ACancelledDropStopsItsWorkerAndLaterDropsGoOn) {
    const QString paper = write(u"paper.pdf"_s, "%PDF-1.4");
    whileStagingWaits([this](int ticks) {
        // Cancelled from the event loop while the worker waits, which the worker notices through
        // its token and not through release().
        if (ticks == 1)
            pipeline->cancelDrops();
    });
    EXPECT_THROW(process(DropPasteboardEntry::read(DropPasteboard::fromMimeData(*files({paper})),
                                                   cache.filePath(u"p"_s))),
                 CancellationError);
    EXPECT_TRUE(staging.stoppedByCancellation);
    EXPECT_FALSE(staging.gaveUp);
    // The drop ends without a result and saves nothing.
    EXPECT_EQ(shelf->phaseKinds(), (QList<Case>{Case::saving}));
    EXPECT_TRUE(saver->uploadCalls.isEmpty());

    heartbeat.stop();
    saver->linkResults = {created(u"v1"_s)};
    // The cancellation ends the drops under way without shutting the pipeline: a new save on the
    // same one goes through.
    save({link(1)});
    EXPECT_EQ(phase().kind(), Case::saved);
}

// A staging step the test writes: what it hands over as read and what it returns.
class DropStagingTest : public DropPipelineTest {
protected:
    DropStagingTest() { rebuild(); }
    DropPipeline::Dependencies dependencies() override {
        DropPipeline::Dependencies d = DropPipelineTest::dependencies();
        // Looks up the stage member at each call and not when the pipeline is built. The fixture's
        // constructor builds the pipeline before the test body has assigned a staging, so handing
        // the member over directly would pass on an empty one.
        d.stage = [this](const QList<DropItem>& items, const CancellationToken& token,
                         const DropFileStore::ImageRead& onImageRead) {
            return stage(items, token, onImageRead);
        };
        return d;
    }
    static QByteArray png(QSize size, QColor color) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        return test::fixtures::png(image);
    }
    // Decodes what was sent, so that a test can tell by the picture's size which bytes it was made
    // from.
    static QImage uploaded(const FakeVeskSaver::Upload& upload) {
        return QImage::fromData(upload.image.data);
    }

    // Empty until a test assigns it, which has to happen before the first drop that is staged.
    DropPipeline::Staging stage;
};

// The drop's first image is prepared from the bytes its staging handed over while the copy
// was written; the next one from its copy, as before.
TEST_F(DropStagingTest, TheFirstImageIsPreparedFromTheBytesItsStagingHandedOver) {
    const QString first = write(u"first.png"_s, png({40, 20}, Qt::red));
    const QString second = write(u"second.png"_s, png({30, 30}, Qt::blue));
    const DropFileStore store(cache.path());
    stage = [&store](const QList<DropItem>& items, const CancellationToken& token,
                     const DropFileStore::ImageRead& onImageRead) {
        // Bytes other than the file's show which ones were prepared.
        return store.stage(items, token, [&onImageRead](qsizetype position, const QByteArray&) {
            // Keeps the position and swaps the bytes. A first upload of 10 by 10 can come only
            // from here, since the file and its copy are 40 by 20. The second upload keeps its own
            // 30 by 30, which shows it was read from its copy.
            onImageRead(position, png({10, 10}, Qt::green));
        });
    };
    drop(*files({first, second}));

    ASSERT_EQ(saver->uploadCalls.size(), 2);
    EXPECT_EQ(uploaded(saver->uploadCalls[0]).size(), QSize(10, 10));
    EXPECT_EQ(uploaded(saver->uploadCalls[1]).size(), QSize(30, 30));
    EXPECT_EQ(phase().kind(), Case::saved);
}

// Bytes read do not make a copy: an image whose copy failed is refused all the same.
TEST_F(DropStagingTest, AnImageWhoseCopyFailedIsRefusedThoughItsBytesWereRead) {
    const QString photo = write(u"photo.png"_s, png({40, 20}, Qt::red));
    stage = [](const QList<DropItem>&, const CancellationToken&,
               const DropFileStore::ImageRead& onImageRead) {
        // Hands over good bytes for item 0 and then reports that item as unreadable, so
        // preparation may already be under way when the refusal is decided. Its result must not be
        // uploaded.
        onImageRead(0, png({40, 20}, Qt::red));
        return QList<DropItem>{DropItem::unreadable(u"photo.png"_s)};
    };
    drop(*files({photo}));

    EXPECT_TRUE(saver->uploadCalls.isEmpty());
    EXPECT_EQ(phase(), ShelfPhase::rejected(u"Vesk couldn\u2019t read photo.png."_s));
}

// This process's resident memory, in bytes.
[[maybe_unused]] qint64 residentBytes() {
    QFile statm(u"/proc/self/statm"_s);
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> pages = statm.readAll().split(' ');
    // The second field counts resident pages, so it is multiplied by the page size: 1000 pages of
    // 4096 bytes are 4096000 bytes. Without the file or the field the result is 0.
    return pages.size() > 1 ? pages[1].toLongLong() * ::sysconf(_SC_PAGESIZE) : 0;
}

// What a drop's work freed on the pool's threads goes back to the system once the drop is over:
// freed blocks below the top of a thread's heap stay resident otherwise.
TEST_F(DropStagingTest, WhatADropsWorkFreedIsHandedBackOnceTheDropIsOver) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's";
#else
    // Blocks under the pool's mapping threshold come from the thread's heap: 32 MiB of them,
    // freed below one still held, which keeps the heap from giving them back at its top.
    constexpr std::size_t blockSize = 256 << 10;
    constexpr int blockCount = 128;
    void* held = nullptr;
    qint64 residentOnceFreed = 0;
    const DropFileStore store(cache.path());
    stage = [&](const QList<DropItem>& items, const CancellationToken& token,
                const DropFileStore::ImageRead& onImageRead) {
        std::vector<void*> blocks;
        for (int i = 0; i < blockCount; ++i) {
            blocks.push_back(std::malloc(blockSize));
            // Writing to each block makes its pages resident. Memory that was only allocated would
            // not count, and the later fall could not be measured.
            std::memset(blocks.back(), 1, blockSize);
        }
        // Allocated last and kept until the measurement is done. Freed any earlier, it would let
        // the heap shrink by itself and the test would pass without the drop giving anything back.
        held = std::malloc(blockSize);
        for (void* block : blocks)
            std::free(block);
        // Taken on the worker right after the blocks are freed and before the drop goes on, which
        // makes it the level the drop has to get below by its end.
        residentOnceFreed = residentBytes();
        return store.stage(items, token, onImageRead);
    };
    drop(*files({write(u"photo.png"_s, png({40, 20}, Qt::red))}));
    ASSERT_EQ(phase().kind(), Case::saved);
    // The drop hands its memory back on the pool, after its last step.
    ASSERT_TRUE(dropWorkerPool().waitForDone(5000));
    const qint64 resident = residentBytes();
    std::free(held);
    // The blocks add up to 32 MiB, and a fall of more than 16 MiB is asked for. The half left over
    // allows for what the drop itself and the rest of the process take up in the meantime.
    EXPECT_LT(resident, residentOnceFreed - qint64(blockCount * blockSize) / 2)
        << "resident " << (resident >> 20) << " MiB, " << (residentOnceFreed >> 20) << " MiB once freed";
#endif
}

class DropWatchTest : public DropPipelineTest {
protected:
    // Ends with the watch running, and its deadline starts at the clock's present time. A second
    // call replaces the first batch and with it the first watch.
    void saveOne(const QString& id) {
        saver->linkResults = {created(id)};
        save({link(1)});
        ASSERT_TRUE(pipeline->isWatching());
    }
    void feed(const QString& id, VeskSnapshot snapshot) {
        // Demands that somebody still reads the feed, so use it only while the watch runs. After
        // the end, tests call yield() themselves and expect false.
        ASSERT_TRUE(saver->snapshotFeeds[id].yield(std::move(snapshot)));
        QCoreApplication::processEvents();
    }
    static VeskSnapshot snap(std::optional<QString> title, bool processing) {
        return VeskSnapshot{std::move(title), u"article"_s, processing, std::nullopt, std::nullopt};
    }
};

TEST_F(DropWatchTest, ThePreviewEndsAtTheFirstReadSnapshotWithATitle) {
    saveOne(u"a"_s);
    EXPECT_EQ(sleeper.waits, QList<std::chrono::milliseconds>{60'000ms});
    const struct {
        VeskSnapshot snapshot;
        // A title alone or finished processing alone is not enough; the third step has a title but
        // is still processing. Only the last step has both. Every snapshot reaches the batch and
        // the shelf, whether it ends the watch or not.
        bool endsWatch;
    } steps[] = {{snap(std::nullopt, true), false},
                 {snap(std::nullopt, false), false},
                 {snap(u"Still reading"_s, true), false},
                 {snap(u"Soup"_s, false), true}};
    for (const auto& step : steps) {
        feed(u"a"_s, step.snapshot);
        EXPECT_EQ(phase().batch()->snapshot, step.snapshot);
        EXPECT_EQ(pipeline->currentBatch()->snapshot, step.snapshot);
        ASSERT_TRUE(test::spinUntil([&] { return pipeline->isWatching() != step.endsWatch; }));
    }
    EXPECT_EQ(shelf->presented.size(), 1); // snapshots are plain assignments, never presented
}

TEST_F(DropWatchTest, AfterSixtySecondsThePreviewStopsAndKeepsTheLastSnapshot) {
    saveOne(u"a"_s);
    feed(u"a"_s, snap(std::nullopt, true));
    // One second short of the deadline: the watch must still run here and end with the next
    // second, which pins the minute from both sides.
    sleeper.advance(59s);
    QCoreApplication::processEvents();
    EXPECT_TRUE(pipeline->isWatching());
    sleeper.advance(1s);
    ASSERT_TRUE(test::spinUntil([&] { return !pipeline->isWatching(); }));
    EXPECT_FALSE(saver->snapshotFeeds[u"a"_s].yield(snap(u"Too late"_s, false)));
    QCoreApplication::processEvents();
    EXPECT_EQ(phase().batch()->snapshot, snap(std::nullopt, true));
}

TEST_F(DropWatchTest, EachDeadlineEndsOnlyTheWatchItWasMadeWith) {
    saveOne(u"a"_s);
    // Timeline: the watch on a starts at 0 and is due at 60, the one on b starts at 30 and is due
    // at 90. At 60 the old deadline passes and must not end the watch on b. At 90 that watch ends
    // by its own.
    sleeper.advance(30s);
    saveOne(u"b"_s);
    // The first watch ended with its replaced deadline; the second runs on.
    QCoreApplication::processEvents();
    EXPECT_FALSE(saver->snapshotFeeds[u"a"_s].yield(snap(u"A"_s, false)));
    EXPECT_TRUE(pipeline->isWatching());
    sleeper.advance(30s); // the first drop's minute is over
    QCoreApplication::processEvents();
    EXPECT_TRUE(pipeline->isWatching());
    feed(u"b"_s, snap(std::nullopt, true));
    EXPECT_EQ(phase().batch()->snapshot, snap(std::nullopt, true));
    sleeper.advance(30s);
    ASSERT_TRUE(test::spinUntil([&] { return !pipeline->isWatching(); }));
}

TEST_F(DropWatchTest, SnapshotsOfAnotherItemOrAfterTheShelfMovedOnAreKeptApart) {
    saveOne(u"a"_s);
    // Called directly with an id that is not in the batch, since a feed can bring only snapshots
    // of its own item. It must leave the batch as it was.
    pipeline->applySnapshot(snap(u"Other"_s, false), u"z"_s);
    EXPECT_FALSE(pipeline->currentBatch()->snapshot);
    // The shelf shows something else: the batch still learns, the shelf is left alone.
    shelf->present(ShelfPhase::info(u"Elsewhere"_s));
    // The batch and the shelf are updated separately: the batch by the item's id, the shelf only
    // while it still shows that batch. Writing to it regardless would replace the message now on
    // display.
    feed(u"a"_s, snap(u"Soup"_s, false));
    EXPECT_EQ(pipeline->currentBatch()->snapshot, snap(u"Soup"_s, false));
    EXPECT_EQ(phase(), ShelfPhase::info(u"Elsewhere"_s));
}

TEST_F(DropWatchTest, AFailingStreamEndsThePreviewWithALogLine) {
    test::ScopedRecordingLog log;
    saveOne(u"a"_s);
    // Ends the stream with an error and not with a plain finish. The watch must take that as its
    // end and not let the exception travel further.
    saver->snapshotFeeds[u"a"_s].finish(std::make_exception_ptr(UrlError(UrlError::NetworkConnectionLost)));
    ASSERT_TRUE(test::spinUntil([&] { return !pipeline->isWatching(); }));
    ASSERT_FALSE(log->entries().isEmpty());
    EXPECT_EQ(log->entries().last().category, u"MacDrop"_s);
    EXPECT_TRUE(log->entries().last().message.startsWith(u"Saved Vesk watch ended: "_s));
}

// The lists model keeps the recent list targets of the signed-in user.
class DropPipelineListsTest : public DropPipelineTest {
protected:
    DropPipelineListsTest() {
        fake->setAuthenticated(true);
        fake->scriptStream(listsPath, {page()}, nullptr, true);
        lists.start(client, RecentListsStore(defaults, u"u1"_s));
        // Built again for the same reason as in the other derived fixtures: only now does
        // dependencies() include the lists model. The model is started first, with the store of
        // user u1.
        rebuild();
    }
    DropPipeline::Dependencies dependencies() override {
        auto dependencies = DropPipelineTest::dependencies();
        dependencies.lists = &lists;
        return dependencies;
    }
    ~DropPipelineListsTest() override {
        // The model stops before its feeds are finished, and the events are drained while the
        // client and the preferences it uses still exist. The base destructor then takes down the
        // pipeline.
        lists.stop();
        for (const auto& feed : fake->streamFeeds(listsPath))
            feed.finish();
        QCoreApplication::processEvents();
    }
    static QJsonValue page() {
        return QJsonObject{
            {u"items"_s, QJsonArray()}, {u"isDone"_s, true}, {u"continueCursor"_s, QJsonValue()}};
    }
    // Opens a second store on the same preferences and user, so it sees what was recorded there
    // and does not depend on the model's own state.
    QStringList recent() const { return RecentListsStore(defaults, u"u1"_s).listIDs(); }

    const QString listsPath = u"queries/listMyLists:listMyLists"_s;
    QTemporaryDir prefs;
    // Members are built in the order they are declared, so the folder has to stand above the
    // preferences whose path it gives, and both fakes above the client that takes them.
    Preferences defaults = Preferences::atPath(prefs.filePath(u"prefs.plist"_s));
    std::shared_ptr<test::FakeConvexRequestClient> fake = std::make_shared<test::FakeConvexRequestClient>();
    std::shared_ptr<test::FakeSessionStore> sessions = std::make_shared<test::FakeSessionStore>();
    ConvexRemmetClient client{std::static_pointer_cast<ConvexRequestClient>(fake),
                              std::static_pointer_cast<AuthSessionStoring>(sessions)};
    ListsModel lists;
};

TEST_F(DropPipelineListsTest, TheChosenListBecomesTheMostRecentTargetEvenWhenAddingFails) {
    saver->listErrors = always(UrlError::TimedOut);
    save(links(2), DropSurface::window, u"L"_s);
    EXPECT_EQ(recent(), QStringList{u"L"_s});
    EXPECT_TRUE(pipeline->currentBatch()->listAddFailed);

    // A move to another list records it; a failed move does not.
    saver->listErrors.clear();
    // The first drop's add failed, so this move adds to M without removing from L, and its success
    // puts M in front. For the move to N an add is made to fail, and the recent list must stay at
    // M, then L.
    pipeline->chooseList(u"M"_s);
    ASSERT_TRUE(test::spinUntil([&] { return recent().value(0) == u"M"_s; }));
    saver->listErrors = {std::make_exception_ptr(RemmetClientError::httpError(500, u"x"_s))};
    saver->removeErrors.clear();
    pipeline->chooseList(u"N"_s);
    ASSERT_TRUE(test::spinUntil([&] { return !shelf->shelfModel.isWorkingOnAction(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(recent(), (QStringList{u"M"_s, u"L"_s}));
}

} // namespace
} // namespace vesk
