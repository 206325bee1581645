// The map-list import model against a scripted backend: which links may start, what the start
// call sends, one import per model, the job followed to its end and turned into a status line,
// failures shown with their user text, and the model kept alive by its own work.

#include "GoogleMapsImportTestSupport.h"
#include "VeskMac/library/GoogleMapsImportModel.h"
#include "platform/convex/ConvexClientError.h"
#include "platform/foundation/Error.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/RunTask.h"

#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace Qt::StringLiterals;
using test::jobAnswer;
using test::JobRecord;

class GoogleMapsImportModelTest : public ::testing::Test {
protected:
    // Runs before any member is destroyed. The model's subscription is cancelled first, then the
    // scripted streams that tests left open are ended.
    ~GoogleMapsImportModelTest() override {
        model->cancelStream();
        backend.finishStreams();
    }

    // Starts with an accepted link and waits until the backend's answer is in.
    void startAccepted(const QString& jobID = u"job-1"_s) {
        // The reply and the stream are scripted before start(), so both are in place when the
        // model asks for them. The stream begins without records and stays open for the test to
        // feed.
        backend.fake->enqueueReply(test::startImportPath, test::startResult(jobID));
        backend.fake->scriptStream(test::importJobPath, {}, nullptr, true);
        model->setUrlText(u"https://maps.app.goo.gl/abc"_s);
        model->start();
        ASSERT_TRUE(test::spinUntil([&] { return model->importJobId() == jobID; }));
        // Knowing the job id does not prove that the subscription is open, and feed() needs at
        // least one open feed to return.
        ASSERT_TRUE(
            test::spinUntil([&] { return !backend.fake->streamFeeds(test::importJobPath).isEmpty(); }));
    }

    AsyncStream<SharedJson>::Continuation feed() const {
        // Returns the newest feed, so after a second subscription it no longer gives the first
        // one. last() requires a non-empty list, so wait for a subscription before calling this.
        return backend.fake->streamFeeds(test::importJobPath).last();
    }

    test::ImportBackend backend;
    test::RecordingAnalytics analytics;
    // Declared last because its initialiser uses the backend and the analytics. Members are
    // destroyed in reverse order, so the fixture also drops its reference to the model before
    // those two go.
    std::shared_ptr<GoogleMapsImportModel> model =
        GoogleMapsImportModel::create(backend.client, analytics.sink());
};

TEST_F(GoogleMapsImportModelTest, AcceptsOnlyLinksWhoseSchemeBeginsWithHttp) {
    struct Case {
        QString text;
        bool accepted;
    };
    // Whitespace around the link is ignored, but a space inside it is refused. The scheme test is
    // case-sensitive, so "HTTPS" fails, and it is a prefix test, so "httpx" passes.
    const std::vector<Case> cases{
        {u""_s, false},
        {u"   \n"_s, false},
        {u"https://maps.app.goo.gl/abc"_s, true},
        {u"http://maps.google.com/lists/1"_s, true},
        {u"  https://maps.app.goo.gl/abc \n"_s, true},
        {u"maps.app.goo.gl/abc"_s, false},
        {u"HTTPS://maps.app.goo.gl/abc"_s, false},
        {u"Https://maps.app.goo.gl/abc"_s, false},
        {u"ftp://maps.app.goo.gl/abc"_s, false},
        // Only the scheme is looked at: the backend decides what a shared list is.
        {u"httpx://anything"_s, true},
        {u"https://example.com/not-a-list"_s, true},
        {u"https://maps.app.goo.gl/a b"_s, false},
        {u"mailto:someone@example.com"_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        model->setUrlText(c.text);
        EXPECT_EQ(model->canStart(), c.accepted);
    }
    // A refused link starts nothing.
    model->setUrlText(u"HTTPS://maps.app.goo.gl/abc"_s);
    // start() is called although canStart() is false, which shows that it makes the check itself
    // and does not depend on its caller.
    model->start();
    EXPECT_FALSE(model->isStarting());
    // Gives queued work a chance to run; without this, a count of zero could just mean that the
    // call had not gone out yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(backend.fake->callCount(test::startImportPath), 0);
}

TEST_F(GoogleMapsImportModelTest, StartSendsTheTrimmedLinkAndAlwaysCreatesAListWithFourPhotos) {
    // Holding the reply keeps the request pending, so the state in between can be checked before
    // the answer arrives.
    backend.fake->hold(test::startImportPath);
    backend.fake->setReply(test::startImportPath, test::startResult(u"job-7"_s));
    backend.fake->scriptStream(test::importJobPath, {}, nullptr, true);
    model->setUrlText(u"  https://maps.app.goo.gl/abc?g_st=ic\n"_s);
    // Attached before start() so that it sees the change to true as well as the one back to false.
    QSignalSpy starting(model.get(), &GoogleMapsImportModel::isStartingChanged);

    model->start();
    // Checked without running the event loop: start() sets the flag before it returns, and that is
    // what blocks an immediate second press.
    EXPECT_TRUE(model->isStarting());
    EXPECT_FALSE(model->canStart());
    EXPECT_EQ(model->statusText(), u"Preparing import");
    // A second press while the request is out does nothing.
    model->start();
    ASSERT_TRUE(test::spinUntil([&] { return backend.fake->heldCount(test::startImportPath) == 1; }));
    EXPECT_EQ(backend.fake->callCount(test::startImportPath), 1);
    ASSERT_TRUE(backend.fake->releaseNext(test::startImportPath));
    ASSERT_TRUE(test::spinUntil([&] { return !model->isStarting(); }));
    // One signal for the change to true and one for the change to false; the ignored second press
    // adds none.
    EXPECT_EQ(starting.count(), 2);

    const auto call = backend.fake->calls(test::startImportPath).first();
    EXPECT_EQ(call.kind, ConvexRequestKind::action);
    EXPECT_EQ(call.args->at(u"importType"_s)->toString(), u"google_maps_import");
    // Only the outer spaces and the newline are removed; the query part of the link is sent
    // unchanged.
    EXPECT_EQ(call.args->at(u"sourceUrl"_s)->toString(), u"https://maps.app.goo.gl/abc?g_st=ic");
    // The configuration travels as a JSON string inside the arguments. It is parsed here so that
    // key order and spacing do not matter.
    const auto config =
        QJsonDocument::fromJson(call.args->at(u"configPayload"_s)->toString().toUtf8()).object();
    // Comparing the whole object also fails on an additional key, not just on a wrong value.
    EXPECT_EQ(config, (QJsonObject{{u"createList"_s, true}, {u"photoLimit"_s, 4}}));

    EXPECT_EQ(model->importJobId(), u"job-7");
    ASSERT_TRUE(test::spinUntil([&] { return backend.fake->callCount(test::importJobPath) == 1; }));
    EXPECT_EQ(backend.fake->calls(test::importJobPath).first().args->at(u"importJobId"_s)->toString(),
              u"job-7");
    // The event is waited for separately, since the end of the request does not imply that it has
    // already been recorded.
    ASSERT_TRUE(
        test::spinUntil([&] { return !analytics.events(u"mac google maps import started"_s).isEmpty(); }));
    // The map must match exactly: the job id is the only property reported, and the link is not
    // among them.
    EXPECT_EQ(analytics.events(u"mac google maps import started"_s).first().properties,
              (QVariantMap{{u"import_job_id"_s, u"job-7"_s}}));
}

// With no request running and no job record yet, the known job id alone has to keep canStart()
// false.
TEST_F(GoogleMapsImportModelTest, NoSecondImportOnceTheFirstIsKnown) {
    startAccepted();
    // Before the first job record the backend already runs the import and makes its list.
    EXPECT_FALSE(model->job().has_value());
    EXPECT_FALSE(model->isStarting());
    EXPECT_FALSE(model->canStart());
    EXPECT_EQ(model->statusText(), u"Preparing import");
    model->start();
    QCoreApplication::processEvents();
    // Both counts stay at one: the refused start sends no action and opens no second subscription.
    EXPECT_EQ(backend.fake->callCount(test::startImportPath), 1);
    EXPECT_EQ(backend.fake->callCount(test::importJobPath), 1);
}

// A failed start leaves no job id behind, and that is what makes canStart() true again, in
// contrast to an accepted one.
TEST_F(GoogleMapsImportModelTest, AFailedStartShowsItsTextAndLetsTheUserTryAgain) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        QString message;
    };
    // The payload carries two texts, and the case below expects the user text, not the internal
    // one.
    const QString payload = QString::fromUtf8(
        QJsonDocument(QJsonObject{{u"statusCode"_s, 400},
                                  {u"internalMessage"_s, u"not a list"_s},
                                  {u"userDisplayMessage"_s, u"That link isn't a shared list."_s}})
            .toJson(QJsonDocument::Compact));
    const std::vector<Case> cases{
        {"the backend refuses the link", std::make_exception_ptr(ConvexClientError::application(payload)),
         u"That link isn't a shared list."_s},
        {"offline", std::make_exception_ptr(UrlError(UrlError::NotConnectedToInternet)),
         u"You're offline. Check your connection and try again."_s},
        {"timed out", std::make_exception_ptr(UrlError(UrlError::TimedOut)),
         u"The request timed out. Please try again."_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new model for each case, because the retry below succeeds and its job id would block
        // any further start.
        auto fresh = GoogleMapsImportModel::create(backend.client, analytics.sink());
        backend.fake->enqueueError(test::startImportPath, c.error);
        fresh->setUrlText(u"https://maps.app.goo.gl/abc"_s);
        fresh->start();
        ASSERT_TRUE(test::spinUntil([&] { return !fresh->isStarting(); }));
        EXPECT_EQ(fresh->errorMessage(), c.message);
        EXPECT_FALSE(fresh->job().has_value());
        EXPECT_FALSE(fresh->importJobId().has_value());
        EXPECT_TRUE(fresh->canStart());

        // The next start clears the message while it runs.
        backend.fake->hold(test::startImportPath);
        // The reply is held while this start runs, so the cleared message can be seen before any
        // answer could have changed it.
        backend.fake->enqueueReply(test::startImportPath, test::startResult(u"job-2"_s));
        backend.fake->scriptStream(test::importJobPath, {jobAnswer({})});
        fresh->start();
        EXPECT_FALSE(fresh->errorMessage().has_value());
        // This must end the hold too: the failing start of the next case has to be answered
        // without a release of its own.
        backend.fake->releaseAll();
        ASSERT_TRUE(test::spinUntil([&] { return fresh->job().has_value(); }));
        fresh->cancelStream();
    }
    // One subscription per case, three in all. They come from the retries, so a failed start never
    // subscribes.
    EXPECT_EQ(backend.fake->callCount(test::importJobPath), int(cases.size()));
}

TEST_F(GoogleMapsImportModelTest, TheStatusLineFollowsTheJob) {
    struct Case {
        JobRecord record;
        QString text;
        bool finishes;
    };
    // The two numbers are the total and the completed count. With 9 and 7 the line names both;
    // with 9 and 9, or 9 and 10, it names only the completed count. A missing title falls back to
    // "Google Maps List". Failed and cancelled jobs show an error text and never call onFinished.
    const std::vector<Case> cases{
        {{"queued", u"Coffee in Lisbon"_s}, u"Importing Coffee in Lisbon"_s, false},
        {{"processing", u"Coffee in Lisbon"_s, 9, 3}, u"Importing Coffee in Lisbon"_s, false},
        {{"queued"}, u"Importing Google Maps List"_s, false},
        {{"processing", std::nullopt, 9, 3}, u"Importing Google Maps List"_s, false},
        {{"completed", u"T"_s, 0, 0}, u"Imported empty list"_s, true},
        {{"completed", u"T"_s, 9, 7}, u"Imported 7 of 9 places"_s, true},
        {{"completed", u"T"_s, 9, 9}, u"Imported 9 places"_s, true},
        {{"completed", u"T"_s, 9, 10}, u"Imported 10 places"_s, true},
        {{"failed", u"T"_s, 9, 2}, u"Something went wrong."_s, false},
        {{"cancelled", u"T"_s, 9, 2}, u"Something went wrong."_s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " " + c.record.status);
        auto fresh = GoogleMapsImportModel::create(backend.client, analytics.sink());
        std::vector<std::optional<QString>> finished;
        // Set before observing starts, so that a job whose first record is already completed still
        // reports here.
        fresh->onFinished = [&](std::optional<QString> listID) { finished.push_back(listID); };
        // The stream stays open after its single record, so if following ends, the model ended it
        // and not the backend.
        backend.fake->scriptStream(test::importJobPath, {jobAnswer(c.record)}, nullptr, true);
        // Follows a job by its id without a start() before it, so no link is needed.
        fresh->observeJob(u"job-1"_s);
        ASSERT_TRUE(test::spinUntil([&] { return fresh->job().has_value(); }));
        EXPECT_EQ(fresh->statusText(), c.text);
        EXPECT_FALSE(fresh->canStart());
        // Taken from the job's status and not from c.finishes, which only says whether onFinished
        // is called.
        const bool ends = isTerminal(fresh->job()->status);
        // A finished job ends following it; one still running waits for the next record.
        EXPECT_TRUE(test::spinUntil([&] { return fresh->streamTask().isFinished() == ends; }));
        EXPECT_EQ(finished.size(), c.finishes ? 1u : 0u);
        if (c.finishes) {
            // The record names no list of its own, so this is the default id that JobRecord
            // supplies.
            EXPECT_EQ(finished.front(), u"list-1");
        }
        // A job still running would keep its subscription open into the next case, so both the
        // model's side and the backend's are closed here.
        fresh->cancelStream();
        backend.finishStreams();
    }
}

TEST_F(GoogleMapsImportModelTest, ACompletedJobReportsItsListOnceAndStopsListening) {
    startAccepted();
    std::vector<std::optional<QString>> finished;
    model->onFinished = [&](std::optional<QString> listID) { finished.push_back(listID); };
    // Kept so that the same subscription can still be fed and inspected after the model has
    // stopped listening.
    auto f = feed();
    f.yield(jobAnswer({"processing", u"Tapas"_s, 3, 1}));
    ASSERT_TRUE(test::spinUntil([&] { return model->job().has_value(); }));
    // The last value is the destination list, explicitly none here in place of the default id.
    f.yield(jobAnswer({"completed", u"Tapas"_s, 3, 3, std::nullopt}));
    ASSERT_TRUE(test::spinUntil([&] { return finished.size() == 1; }));
    // A job without a destination list finishes with none.
    EXPECT_EQ(finished.front(), std::nullopt);
    EXPECT_EQ(model->statusText(), u"Imported 3 places");
    // The test never finishes this feed, so its termination has to come from the model.
    EXPECT_TRUE(test::spinUntil([&] { return f.isTerminated(); }));
    // This record differs from the previous one, so a model still listening would not skip it as a
    // repeat but report a second time.
    f.yield(jobAnswer({"completed", u"Tapas"_s, 3, 3, u"late"_s, 9}));
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.size(), 1u);
}

TEST_F(GoogleMapsImportModelTest, ARepeatedRecordDoesNotNotify) {
    startAccepted();
    // Created after the helper has run, so it counts only changes caused by the records below.
    QSignalSpy changes(model.get(), &GoogleMapsImportModel::jobChanged);
    auto f = feed();
    f.yield(jobAnswer({"processing", u"A"_s, 4, 1}));
    f.yield(jobAnswer({"processing", u"A"_s, 4, 1}));
    f.yield(jobAnswer({"processing", u"A"_s, 4, 2}));
    // Records arrive in order, so once the third is visible, the repeated second has been handled
    // too.
    ASSERT_TRUE(test::spinUntil([&] { return model->job() && model->job()->completedItems == 2; }));
    // Three records, two signals: the first sets the job, the repeat equals it and is skipped, and
    // the third raises the completed count from 1 to 2.
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(GoogleMapsImportModelTest, AFailedSubscriptionKeepsTheLastRecordAndShowsTheFailure) {
    startAccepted();
    auto f = feed();
    f.yield(jobAnswer({"processing", u"A"_s, 4, 1}));
    // The record must be in before the failure is sent; otherwise there would be nothing to keep.
    ASSERT_TRUE(test::spinUntil([&] { return model->job().has_value(); }));
    f.finish(std::make_exception_ptr(UrlError(UrlError::NetworkConnectionLost)));
    ASSERT_TRUE(test::spinUntil([&] { return model->errorMessage().has_value(); }));
    EXPECT_EQ(model->errorMessage(), u"Network error. Please try again.");
    // The failure text is held apart from the job, so the status line is still derived from the
    // last record.
    EXPECT_EQ(model->statusText(), u"Importing A");
    EXPECT_TRUE(test::spinUntil([&] { return model->streamTask().isFinished(); }));
    // Nothing subscribes again.
    EXPECT_EQ(backend.fake->callCount(test::importJobPath), 1);
}

TEST_F(GoogleMapsImportModelTest, CancellingTheStreamEndsItSilently) {
    startAccepted();
    auto f = feed();
    // Cancelled before the first record, so a job that appears later could only come from a
    // subscription still alive.
    model->cancelStream();
    EXPECT_TRUE(test::spinUntil([&] { return f.isTerminated(); }));
    EXPECT_TRUE(test::spinUntil([&] { return model->streamTask().isFinished(); }));
    // Cancellation ends the same task that a lost connection does, but it must not be shown as an
    // error.
    EXPECT_FALSE(model->errorMessage().has_value());
    // Sent into a terminated feed, so it must not reach the model.
    f.yield(jobAnswer({"processing", u"A"_s, 4, 1}));
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->job().has_value());
}

TEST_F(GoogleMapsImportModelTest, FollowingAnotherJobEndsTheFirstSubscription) {
    startAccepted();
    // Taken before the switch, because feed() would return the new subscription afterwards.
    auto first = feed();
    model->observeJob(u"job-2"_s);
    // A model follows one job at a time; if the old feed stayed open, records of both jobs would
    // write to the same job state.
    EXPECT_TRUE(test::spinUntil([&] { return first.isTerminated(); }));
    ASSERT_TRUE(test::spinUntil([&] { return backend.fake->callCount(test::importJobPath) == 2; }));
    EXPECT_EQ(backend.fake->calls(test::importJobPath).last().args->at(u"importJobId"_s)->toString(),
              u"job-2");
}

TEST_F(GoogleMapsImportModelTest, AnImportStartedBeforeItsOwnerLetGoStillFinishes) {
    // Keeps the request unanswered while the owner lets go, so the model has to survive a pending
    // start.
    backend.fake->hold(test::startImportPath);
    backend.fake->setReply(test::startImportPath, test::startResult(u"job-1"_s));
    backend.fake->scriptStream(test::importJobPath, {}, nullptr, true);
    std::vector<std::optional<QString>> finished;
    auto owned = GoogleMapsImportModel::create(backend.client, analytics.sink());
    owned->onFinished = [&](std::optional<QString> listID) { finished.push_back(listID); };
    owned->setUrlText(u"https://maps.app.goo.gl/abc"_s);
    owned->start();
    // A weak pointer watches the model without adding a reference that would keep it alive.
    const std::weak_ptr<GoogleMapsImportModel> watch = owned;
    owned.reset();
    // The test's own reference is gone, so the started work must hold one. No events have run
    // since start(), so it was taken inside that call.
    ASSERT_FALSE(watch.expired());

    ASSERT_TRUE(test::spinUntil([&] { return backend.fake->heldCount(test::startImportPath) == 1; }));
    backend.fake->releaseAll();
    // feed() needs an open subscription. The fixture's own model never starts in this test, so the
    // newest feed belongs to the released one.
    ASSERT_TRUE(test::spinUntil([&] { return !backend.fake->streamFeeds(test::importJobPath).isEmpty(); }));
    feed().yield(jobAnswer({"completed", u"A"_s, 2, 2}));
    // The completed record ends the subscription, the last work holding a reference, so the model
    // can be destroyed after its callback has run.
    ASSERT_TRUE(test::spinUntil([&] { return finished.size() == 1; }));
    EXPECT_EQ(finished.front(), u"list-1");
    // Its work done, nothing holds it any more.
    EXPECT_TRUE(test::spinUntil([&] { return watch.expired(); }));
}

} // namespace
} // namespace vesk
