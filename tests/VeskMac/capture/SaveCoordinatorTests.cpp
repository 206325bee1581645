// The save coordinator over a scripted saver: which failures are tried again and how long it
// waits, refusals against failures, PDF pages uploaded four at a time and put back in order,
// media discarded when no item comes of them, and list additions.

#include "tests/VeskMac/capture/FakeVeskSaver.h"

#include "VeskAPI/models/RemmetClientError.h"
#include "VeskMac/capture/SaveCoordinator.h"
#include "tests/support/RunTask.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using test::FakeVeskSaver;
using test::RecordingCaptureReporter;

// Runs SaveCoordinator against a FakeVeskSaver: a test queues errors and results in the fake,
// saves an item, then reads back the calls the fake recorded. A queued error is used up by one
// call, and once its queue is empty the call succeeds with the canned result. The fixture gives
// the coordinator a wait function that only writes the delay down, so retries cost no real time. A
// finished save is a SaveOutcome holding a SavedVesk, a RejectReason or a SaveFailure. Calls and
// waits pile up over the saves of one test, so later counts include earlier saves unless the test
// clears them.
std::exception_ptr http(int status) {
    return std::make_exception_ptr(RemmetClientError::httpError(status, QStringLiteral("status")));
}
// A failure below HTTP. It carries no status, so the retry decision and the failure reason have to
// come from its code.
std::exception_ptr urlError(int code) {
    return std::make_exception_ptr(UrlError(code));
}

// Encodes a real picture, because the coordinator decodes an image before uploading it and refuses
// bytes that do not decode.
QByteArray pngBytes() {
    QImage image(QSize(40, 20), QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    // The buffer writes straight into `bytes`, which is declared first so that it outlives the
    // buffer.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Each call builds an equal value, so a test can pass one link in and compare the result with
// another. The address is dereferenced unchecked and must stay parseable.
DroppedLink link() {
    return DroppedLink{*Url::parse(QStringLiteral("https://example.com/a")), QStringLiteral("A"),
                       std::nullopt};
}

// The coordinator is built before `waits` and `dir`, since members are initialised in the order
// they are declared. Its wait callback captures only `this` and must not run until a save does,
// when `waits` exists.
class SaveCoordinatorTest : public ::testing::Test {
protected:
    // The renderer's first argument, 30, is the page cap that the 31-page test counts on.
    SaveCoordinatorTest()
        : saver(std::make_shared<FakeVeskSaver>()), reporter(std::make_shared<RecordingCaptureReporter>()),
          coordinator(saver, ImagePreparer(2048), PDFPageRenderer(30, 64, 0.8),
                      SaveRetryPolicy::doublingFromOneSecond(), reporter,
                      [this](std::chrono::milliseconds d) { return recordWait(d); }) {}

    // Takes the place of a real delay: it notes the length and finishes at once, so a save that
    // backs off for 1, 2 and 4 seconds still ends immediately.
    QCoro::Task<void> recordWait(std::chrono::milliseconds d) {
        waits.append(d);
        co_return;
    }

    // Runs the save to its end and lets an exception from it through. It does not fit tests that
    // hold uploads, because nothing could resume them while this call blocks.
    SaveOutcome save(DropItem item, DropSurface surface = DropSurface::shelf) {
        return test::runTask(coordinator.save(std::move(item), surface));
    }

    // Writes a PDF of blank pages into the temporary folder. Without a title the coordinator falls
    // back on the file name.
    QString writePdf(const QString& name, int pages, const QString& title = {}) {
        const QString path = dir.filePath(name);
        QPdfWriter writer(path);
        writer.setTitle(title);
        // Set before the painter opens the document, so that the first page has this size too.
        writer.setPageSize(QPageSize(QSizeF(100, 100), QPageSize::Point));
        QPainter painter(&writer);
        // The document already has its first page, so 31 pages take 30 calls. A count of 0 would
        // still give one page.
        for (int i = 1; i < pages; ++i)
            writer.newPage();
        // The painter and then the writer are destroyed on return, which finishes the file before
        // the caller uses the path.
        return path;
    }

    // Shared with the coordinator, so results scripted between two saves apply to the next one.
    std::shared_ptr<FakeVeskSaver> saver;
    std::shared_ptr<RecordingCaptureReporter> reporter;
    SaveCoordinator coordinator;
    // The delays asked for, in order, over the whole test.
    QList<std::chrono::milliseconds> waits;
    QTemporaryDir dir;
};

// Of the statuses listed, the 5xx ones are retried along with 408 and 429, the two client errors
// that a later try can cure. The other 4xx answers and the redirect would come out the same again,
// as would a missing session or a rejected upload.
TEST(SaveRetryPolicyTest, RetriesTransientFailuresOnly) {
    struct Case {
        std::exception_ptr error;
        bool retryable;
    };
    const std::vector<Case> cases{
        {http(500), true},
        {http(503), true},
        {http(429), true},
        {http(408), true},
        {http(400), false},
        {http(404), false},
        {http(401), false},
        {http(302), false},
        {urlError(UrlError::NotConnectedToInternet), true},
        {urlError(UrlError::TimedOut), true},
        {std::make_exception_ptr(RemmetClientError::invalidServerResponse()), true},
        {std::make_exception_ptr(RemmetClientError::missingSession()), false},
        {std::make_exception_ptr(RemmetClientError::rejectedUpload(QStringLiteral("no"))), false},
        // No reason at all: tried again.
        {std::make_exception_ptr(std::runtime_error("odd")), true},
    };
    // An exception pointer has no readable form, so the row number tells which case failed.
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(SaveRetryPolicy::isRetryable(cases[i].error), cases[i].retryable) << "case " << i;

    const auto policy = SaveRetryPolicy::doublingFromOneSecond();
    // Counts the repeats, not the tries: 3 retries allow four calls in all.
    EXPECT_EQ(policy.maximumRetries, 3);
    // The argument is the number of the retry. 0 is the first try, which does not wait; from 1 on
    // the delay doubles, so retry 3 waits 1000 * 2 * 2 = 4000 ms.
    EXPECT_EQ(policy.delay(0), 0ms);
    EXPECT_EQ(policy.delay(1), 1000ms);
    EXPECT_EQ(policy.delay(2), 2000ms);
    EXPECT_EQ(policy.delay(3), 4000ms);
}

// Three errors use up exactly the three retries. A fourth 503 would end in a SaveFailure, as the
// row with four 429s below shows.
TEST_F(SaveCoordinatorTest, ALinkFailingWith503ThreeTimesIsSavedOnTheFourthTry) {
    saver->linkErrors = {http(503), http(503), http(503)};
    const SaveOutcome outcome = save(DropItem::link(link()), DropSurface::window);
    ASSERT_TRUE(std::holds_alternative<SavedVesk>(outcome));
    const auto& saved = std::get<SavedVesk>(outcome);
    // For a link, the saved record carries the dropped link itself as its preview and has no note.
    EXPECT_EQ(saved, (SavedVesk{QStringLiteral("vesk-link"), DropItemKind::link, link(), std::nullopt}));
    EXPECT_EQ(saver->linkCalls.size(), 4);
    EXPECT_EQ(saver->linkCalls.first().second, DropSurface::window);
    // One wait before each repeat, so four calls give three waits.
    EXPECT_EQ(waits, (QList<std::chrono::milliseconds>{1000ms, 2000ms, 4000ms}));
    EXPECT_EQ(coordinator.savesInProgress(), 0);
}

TEST_F(SaveCoordinatorTest, FinalFailuresAndSpentRetries) {
    struct Case {
        const char* name;
        // One error for each expected try. If a final failure were tried again, the queue would be
        // empty, the call would succeed and the outcome would no longer be a SaveFailure.
        std::deque<std::exception_ptr> errors;
        int tries;
        // Empty when the error has no HTTP status. That includes being signed out, which is an
        // error case of its own and not a 401.
        std::optional<int> status;
        std::optional<VeskCreateFailureReason> reason;
    };
    // One exception object stands in all four places of the queue; an exception pointer can be
    // rethrown as often as needed.
    const std::exception_ptr offline = urlError(UrlError::NotConnectedToInternet);
    const std::vector<Case> cases{
        {"404 is final", {http(404)}, 1, 404, VeskCreateFailureReason::temporaryFailure},
        {"400 is final", {http(400)}, 1, 400, VeskCreateFailureReason::temporaryFailure},
        {"signed out is final",
         {std::make_exception_ptr(RemmetClientError::unauthorized())},
         1,
         std::nullopt,
         VeskCreateFailureReason::signInRequired},
        {"offline four times",
         {offline, offline, offline, offline},
         4,
         std::nullopt,
         VeskCreateFailureReason::offline},
        {"429 four times",
         {http(429), http(429), http(429), http(429)},
         4,
         429,
         VeskCreateFailureReason::temporaryFailure},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fake, so the calls of the previous row must go before this row's are
        // counted.
        saver->linkCalls.clear();
        saver->linkErrors = c.errors;
        const SaveOutcome outcome = save(DropItem::link(link()));
        ASSERT_TRUE(std::holds_alternative<SaveFailure>(outcome));
        const auto& failure = std::get<SaveFailure>(outcome);
        // A link has no media to upload, so its request fails in the creating stage.
        EXPECT_EQ(failure.stage(), SaveStage::creating);
        EXPECT_EQ(failure.statusCode(), c.status);
        EXPECT_EQ(failure.reason(), c.reason);
        EXPECT_EQ(saver->linkCalls.size(), c.tries);
    }
}

TEST_F(SaveCoordinatorTest, RefusalsAreNotFailures) {
    // A refusal can arrive as a thrown error. It must become a RejectReason without a file name,
    // not a SaveFailure, and must not be retried.
    saver->linkErrors = {std::make_exception_ptr(RemmetClientError::rejectedUpload(QStringLiteral("no")))};
    // std::get throws when the outcome holds another alternative, so this also checks that the
    // save was refused and did not fail.
    EXPECT_EQ(std::get<RejectReason>(save(DropItem::link(link()))),
              RejectReason::unsupportedFile(std::nullopt));
    EXPECT_EQ(saver->linkCalls.size(), 1);

    // A refusal can also be an ordinary answer. Its code and message are then passed on unchanged.
    saver->linkResult =
        BackendSaveResult::rejected(QStringLiteral("blocked"), QStringLiteral("Not this one"));
    EXPECT_EQ(std::get<RejectReason>(save(DropItem::link(link()))),
              RejectReason::backend(QStringLiteral("blocked"), QStringLiteral("Not this one")));

    // For these three kinds the item itself decides the reason, and a file name it carries goes
    // into the reason.
    EXPECT_EQ(std::get<RejectReason>(save(DropItem::text(QStringLiteral("hello")))),
              RejectReason::textWithoutLink());
    EXPECT_EQ(std::get<RejectReason>(
                  save(DropItem::unsupported(QStringLiteral("public.zip"), QStringLiteral("a.zip")))),
              RejectReason::unsupportedFile(QStringLiteral("a.zip")));
    EXPECT_EQ(std::get<RejectReason>(save(DropItem::unreadable(QStringLiteral("b.png")))),
              RejectReason::unreadableFile(QStringLiteral("b.png")));
    // Covers every save above: none of the refusals led to a retry.
    EXPECT_TRUE(waits.isEmpty());
}

TEST_F(SaveCoordinatorTest, AnImageCarriesItsWebAddressAndTheNote) {
    const Url source = *Url::parse(QStringLiteral("https://example.com/cat.png"));
    const DroppedImage withAddress{DropImageSource::data(pngBytes(), UTType::png()),
                                   QStringLiteral("cat.png"), source};
    const SaveOutcome outcome = save(DropItem::image(withAddress));
    ASSERT_TRUE(std::holds_alternative<SavedVesk>(outcome));
    const auto& saved = std::get<SavedVesk>(outcome);
    EXPECT_EQ(saved.id, QStringLiteral("vesk-media"));
    EXPECT_EQ(saved.itemKind, DropItemKind::image);
    // The note goes with an image that came with a web address; the plain image further down gets
    // none.
    EXPECT_EQ(saved.note, SavedVeskNote::imageWithoutLink());
    ASSERT_EQ(saver->uploadCalls.size(), 1);
    EXPECT_EQ(saver->uploadCalls[0].index, 0);
    EXPECT_EQ(saver->uploadCalls[0].sourceURL, source);
    // The preview is the prepared image exactly as it was uploaded, not the bytes that were
    // dropped.
    EXPECT_EQ(std::get<QByteArray>(saved.preview), saver->uploadCalls[0].image.data);
    ASSERT_EQ(saver->createCalls.size(), 1);
    EXPECT_EQ(saver->createCalls[0].mediaIDs, QStringList{QStringLiteral("media-0")});
    // The address is sent twice, with the upload and with the item made from it.
    EXPECT_EQ(saver->createCalls[0].sourceURL, source);

    const DroppedImage plain{DropImageSource::data(pngBytes(), UTType::png()), std::nullopt, std::nullopt};
    const SaveOutcome plainOutcome = save(DropItem::image(plain));
    EXPECT_EQ(std::get<SavedVesk>(plainOutcome).note, std::nullopt);
    // Index 1 is this second save, as the fake still holds the call of the first.
    EXPECT_EQ(saver->createCalls[1].sourceURL, std::nullopt);

    // The declared type is PNG but the bytes are not, so the contents decide and the image is
    // refused.
    const DroppedImage broken{DropImageSource::data("not an image", UTType::png()), QStringLiteral("x.png"),
                              std::nullopt};
    EXPECT_EQ(std::get<RejectReason>(save(DropItem::image(broken))),
              RejectReason::unreadableFile(QStringLiteral("x.png")));
    // One upload for each of the two good images; the broken one never got that far.
    EXPECT_EQ(saver->uploadCalls.size(), 2);
}

TEST_F(SaveCoordinatorTest, PDFPagesBeyondThirtyAreLeftOutWithANote) {
    const SaveOutcome longOutcome = save(DropItem::pdf(writePdf(QStringLiteral("long.pdf"), 31)));
    ASSERT_TRUE(std::holds_alternative<SavedVesk>(longOutcome));
    // Pages kept come first, then the pages in the file.
    EXPECT_EQ(std::get<SavedVesk>(longOutcome).note, SavedVeskNote::pdfPagesKept(30, 31));
    EXPECT_EQ(std::get<SavedVesk>(longOutcome).itemKind, DropItemKind::pdf);
    EXPECT_EQ(saver->uploadCalls.size(), 30);
    // The 30 pages make a single item with 30 media, not 30 items.
    ASSERT_EQ(saver->createCalls.size(), 1);
    EXPECT_EQ(saver->createCalls[0].mediaIDs.size(), 30);
    EXPECT_EQ(saver->createCalls[0].sourceURL, std::nullopt);
    EXPECT_EQ(saver->uploadCalls[0].image.contentType, UTType::jpeg());

    const SaveOutcome shortOutcome = save(DropItem::pdf(writePdf(QStringLiteral("short.pdf"), 5)));
    EXPECT_EQ(std::get<SavedVesk>(shortOutcome).note, std::nullopt);

    // A path with no file behind it is a refusal named after the last part of the path.
    EXPECT_EQ(std::get<RejectReason>(save(DropItem::pdf(dir.filePath(QStringLiteral("missing.pdf"))))),
              RejectReason::unreadableFile(QStringLiteral("missing.pdf")));
}

// The shelf names a saved PDF by its own title, else by its file; links and images have no name.
TEST_F(SaveCoordinatorTest, ASavedPDFIsNamedByItsTitleElseItsFile) {
    const SaveOutcome titled =
        save(DropItem::pdf(writePdf(QStringLiteral("menu-2024.pdf"), 1, QStringLiteral("Autumn menu"))));
    ASSERT_TRUE(std::holds_alternative<SavedVesk>(titled));
    EXPECT_EQ(std::get<SavedVesk>(titled).name, QStringLiteral("Autumn menu"));
    const SaveOutcome untitled = save(DropItem::pdf(writePdf(QStringLiteral("menu 2024.pdf"), 1)));
    ASSERT_TRUE(std::holds_alternative<SavedVesk>(untitled));
    // The fallback is the whole file name, with its space and extension.
    EXPECT_EQ(std::get<SavedVesk>(untitled).name, QStringLiteral("menu 2024.pdf"));
    const SaveOutcome saved = save(DropItem::link(link()));
    ASSERT_TRUE(std::holds_alternative<SavedVesk>(saved));
    EXPECT_EQ(std::get<SavedVesk>(saved).name, std::nullopt);
}

TEST_F(SaveCoordinatorTest, APDFPastTheSizeLimitIsRefusedWithoutAnUpload) {
    const QString path = dir.filePath(QStringLiteral("huge.pdf"));
    {
        // The inner scope closes the file before the coordinator opens it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n");
        // Stretches the file to 2 GiB, 2,147,483,648 bytes. The cast comes before the shift
        // because that number does not fit a 32-bit int.
        ASSERT_TRUE(file.resize(qint64(2) << 30));
    }
    EXPECT_EQ(std::get<RejectReason>(save(DropItem::pdf(path))),
              RejectReason::unreadableFile(QStringLiteral("huge.pdf")));
    EXPECT_TRUE(saver->uploadCalls.isEmpty());
}

// Ten held uploads resumed last-first: never more than four at once, media in page order.
TEST_F(SaveCoordinatorTest, AtMostFourUploadsRunAndMediaKeepPageOrder) {
    // Each upload now waits until the test resumes its answer, so the test decides the order in
    // which pages finish.
    saver->holdUploads = true;
    auto task = coordinator.save(DropItem::pdf(writePdf(QStringLiteral("ten.pdf"), 10)), DropSurface::dock);
    std::optional<SaveOutcome> outcome;
    // The coroutine reaches `outcome` and `task` through the lambda's captures, so `drive` has to
    // live until the save is done.
    auto drive = [&]() -> QCoro::Task<void> { outcome = co_await task; };
    auto driving = drive();
    for (int resumed = 0; resumed < 10; ++resumed) {
        // Waiting for the exact number shows that a free place is filled again: 4 run while at
        // least four pages are left, then 3, 2 and 1 as `resumed` goes from 7 to 9.
        ASSERT_TRUE(test::spinUntil(
            [&] { return !saver->held.empty() && saver->uploadsRunning == int(std::min(4, 10 - resumed)); }));
        // The newest held upload finishes first.
        auto last = saver->held.back();
        // Taken out before it is resumed, since resuming may start the next page and add a new
        // hold at the back.
        saver->held.pop_back();
        last.answer.resume(QStringLiteral("media-%1").arg(last.index));
    }
    ASSERT_TRUE(test::spinUntil([&] { return outcome.has_value(); }));
    // The fake's own peak, which also catches a fifth upload that came and went between two polls.
    EXPECT_EQ(saver->mostUploadsRunning, 4);
    ASSERT_EQ(saver->createCalls.size(), 1);
    QStringList inOrder;
    for (int i = 0; i < 10; ++i)
        inOrder << QStringLiteral("media-%1").arg(i);
    // The pages finished as 3, 4, 5, 6, 7, 8, 9, 2, 1, 0, so this order can only come from sorting
    // them back by page.
    EXPECT_EQ(saver->createCalls[0].mediaIDs, inOrder);
    EXPECT_EQ(saver->createCalls[0].surface, DropSurface::dock);
    EXPECT_TRUE(std::holds_alternative<SavedVesk>(*outcome));
    EXPECT_EQ(coordinator.savesInProgress(), 0);
}

// Page 3 fails for good while pages 1, 2 and 4 are running: what finished, and what
// finishes after the failure, is discarded; nothing is created.
TEST_F(SaveCoordinatorTest, AFailedUploadDiscardsEveryUploadedPageAlsoLateOnes) {
    saver->holdUploads = true;
    const auto notFound = http(404);
    // Keyed by the page index from 0, so 2 is the third page. There is one error only; a retry
    // would have succeeded.
    saver->uploadErrors[2] = {notFound};
    std::optional<SaveOutcome> outcome;
    auto drive = [&]() -> QCoro::Task<void> {
        auto task =
            coordinator.save(DropItem::pdf(writePdf(QStringLiteral("ten.pdf"), 10)), DropSurface::shelf);
        outcome = co_await task;
    };
    auto driving = drive();
    // Pages 0, 1 and 3 are held; page 2 failed at once, so page 4 never starts.
    ASSERT_TRUE(test::spinUntil([&] { return saver->held.size() == 3; }));
    // The save must not end while uploads are running, or it would miss the ids they still return.
    EXPECT_FALSE(outcome.has_value());
    // The running uploads are told to stop, but the fake answers them with ids all the same, as a
    // server may that had already stored the page.
    EXPECT_TRUE(saver->uploadCalls[0].token.isCancelled());
    // Walking `held` while resuming relies on no page starting after the failure, because a new
    // upload would add to the list.
    for (auto& hold : saver->held)
        hold.answer.resume(QStringLiteral("media-%1").arg(hold.index));
    saver->held.clear();
    ASSERT_TRUE(test::spinUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(std::holds_alternative<SaveFailure>(*outcome));
    EXPECT_EQ(std::get<SaveFailure>(*outcome).stage(), SaveStage::uploading);
    EXPECT_EQ(std::get<SaveFailure>(*outcome).statusCode(), 404);
    // Pages 0 to 3 once each: page 2 was not retried and pages 4 to 9 never began.
    EXPECT_EQ(saver->uploadCalls.size(), 4);
    EXPECT_TRUE(saver->createCalls.isEmpty());
    ASSERT_EQ(saver->discardCalls.size(), 1);
    // One call takes back the early and the late ids together, in page order. Page 2 never got an
    // id.
    EXPECT_EQ(saver->discardCalls[0],
              (QStringList{QStringLiteral("media-0"), QStringLiteral("media-1"), QStringLiteral("media-3")}));
}

TEST_F(SaveCoordinatorTest, MediaOfAnItemNotCreatedAreDiscarded) {
    const QString path = writePdf(QStringLiteral("two.pdf"), 2);
    // The fake forms ids from the page index, so each of the three saves below yields the same
    // two.
    const QStringList both{QStringLiteral("media-0"), QStringLiteral("media-1")};

    saver->createResult = BackendSaveResult::rejected(QStringLiteral("blocked"), QStringLiteral("Refused"));
    EXPECT_EQ(std::get<RejectReason>(save(DropItem::pdf(path))),
              RejectReason::backend(QStringLiteral("blocked"), QStringLiteral("Refused")));
    ASSERT_EQ(saver->discardCalls.size(), 1);
    EXPECT_EQ(saver->discardCalls[0], both);

    // The rejecting createResult is still set, but a queued error comes first, so this save fails
    // instead of being refused.
    saver->createErrors = {http(400)};
    const SaveOutcome failed = save(DropItem::pdf(path));
    EXPECT_EQ(std::get<SaveFailure>(failed).stage(), SaveStage::creating);
    ASSERT_EQ(saver->discardCalls.size(), 2);
    EXPECT_EQ(saver->discardCalls[1], both);

    // The third way to end without an item: a refusal thrown as an error. It is reported as a
    // refusal, yet its media are discarded like the others.
    saver->createErrors = {std::make_exception_ptr(RemmetClientError::rejectedUpload(QStringLiteral("no")))};
    EXPECT_EQ(std::get<RejectReason>(save(DropItem::pdf(path))), RejectReason::unsupportedFile(std::nullopt));
    EXPECT_EQ(saver->discardCalls.size(), 3);
}

TEST_F(SaveCoordinatorTest, ACancelledSaveOfAnImageOrPDFThrowsAndUploadsNothing) {
    const QString png = dir.filePath(QStringLiteral("p.png"));
    {
        QFile file(png);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(pngBytes());
    }
    // An image from a file, an image from memory and a PDF, so that each way of preparing an item
    // meets the cancelled token.
    const QList<DropItem> items{
        DropItem::image(DroppedImage{DropImageSource::file(png), QStringLiteral("p.png"), std::nullopt}),
        DropItem::image(
            DroppedImage{DropImageSource::data(pngBytes(), UTType::png()), std::nullopt, std::nullopt}),
        DropItem::pdf(writePdf(QStringLiteral("three.pdf"), 3))};
    for (const DropItem& item : items) {
        // Cancelled before the save begins, so the outcome does not depend on timing.
        CancellationSource source;
        source.cancel();
        // Cancellation leaves as an exception and is not turned into a SaveFailure.
        EXPECT_THROW(test::runTask(coordinator.save(item, DropSurface::shelf, source.token())),
                     CancellationError)
            << int(item.kind());
        // The count must also go down when the save is left by an exception.
        EXPECT_EQ(coordinator.savesInProgress(), 0);
    }
    EXPECT_TRUE(saver->uploadCalls.isEmpty());
    EXPECT_TRUE(saver->createCalls.isEmpty());
    // The same items without cancellation are saved.
    for (const DropItem& item : items)
        EXPECT_TRUE(std::holds_alternative<SavedVesk>(save(item))) << int(item.kind());
}

TEST_F(SaveCoordinatorTest, ListAdditionRetriesAndReportsItsFinalFailure) {
    saver->listErrors = {http(503)};
    // A false result means the vesk was added; the failure below gives true.
    EXPECT_FALSE(test::runTask(coordinator.addToList(QStringLiteral("v1"), QStringLiteral("l1"))));
    EXPECT_EQ(saver->listCalls.size(), 2);
    // A failure that a retry overcame is not reported.
    EXPECT_TRUE(reporter->reports.isEmpty());

    // 403 is final, so a single error is enough to reach the report.
    saver->listErrors = {http(403)};
    EXPECT_TRUE(test::runTask(coordinator.addToList(QStringLiteral("v1"), QStringLiteral("l1"))));
    ASSERT_EQ(reporter->reports.size(), 1);
    EXPECT_EQ(reporter->reports[0].area, QStringLiteral("save"));
    EXPECT_EQ(reporter->reports[0].level, SentryLevel::error);
    // The whole map is compared, so neither the vesk id nor the list id may slip into the report.
    EXPECT_EQ(reporter->reports[0].context,
              (QMap<QString, QString>{{QStringLiteral("stage"), QStringLiteral("add_to_list")}}));
}

} // namespace
} // namespace vesk
