/*
 * Drives the upload queue from enqueue to clean-up over a store on disk, with fakes for the
 * backend, the network and the waits between attempts. An upload is a stored record plus a body
 * file; the service counts an attempt in the record, calls the backend, and then retries, accepts
 * or fails it. Tests script or hold the backend call, enqueue or resume, and spin the event loop
 * until the outcome shows in the store, the posted notifications, the analytics events or the log.
 * Several services can work over the same store, which is how a restart is played, once with a
 * real child process that gets killed.
 */
#include "ImageFixtures.h"

#include "VeskAPI/errors/BackgroundUploadError.h"
#include "VeskAPI/errors/ProcessingError.h"
#include "VeskAPI/uploads/UploadNotifications.h"
#include "VeskAPI/uploads/UploadService.h"
#include "platform/convex/ConvexNetworkMonitor.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/async/OneShot.h"
#include "platform/foundation/async/SleepFor.h"
#include "tests/support/ControllableClock.h"
#include "tests/support/FakeSessionStore.h"
#include "tests/support/FreshProcess.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/RecordingErrorReporter.h"
#include "tests/support/RecordingLogBackend.h"
#include "tests/support/RunTask.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>

namespace vesk {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;
namespace fx = test::fixtures;

class FakeNetwork final : public ConvexNetworkMonitor {
public:
    bool isOnline() const override { return m_online; }
    void setOnline(bool online) {
        // The signal goes out only on a real change. Setting the state it already has is silent,
        // so a test can go offline before the service exists and later wake it with a single
        // change.
        if (std::exchange(m_online, online) != online)
            Q_EMIT onlineChanged(online);
    }

private:
    bool m_online = true;
};

// The backend seam: creates one item per successful call, throws scripted failures, and
// can hold calls until released.
struct FakeBackend {
    // Filled before a call can fail or be held, so its size counts attempts and not successes.
    QList<UploadServiceImageUploadRequest> requests;
    // Taken from the front, one per call that is not held. Once it is empty, calls succeed, so two
    // entries mean two failures followed by a success.
    std::deque<std::exception_ptr> failures;
    int itemsCreated = 0;
    // Looked at when a call starts. Clearing it lets later calls through but does not free those
    // already held.
    bool holding = false;
    std::deque<OneShot<std::exception_ptr>> held;

    // A static coroutine that takes its state as parameters: the pointer and the request live in
    // the coroutine frame, so a suspended call does not depend on the lambda that started it. The
    // backend itself must outlive its calls.
    static QCoro::Task<RemmetItem> upload(FakeBackend* backend, UploadServiceImageUploadRequest request) {
        backend->requests.append(request);
        if (backend->holding) {
            OneShot<std::exception_ptr> gate;
            // Copies of a gate share one state, so resuming the copy in the queue wakes the call
            // waiting on the local one. It is queued before the wait, since nothing could release
            // the call otherwise.
            backend->held.push_back(gate);
            const std::exception_ptr error = co_await gate;
            if (error)
                std::rethrow_exception(error);
        } else if (!backend->failures.empty()) {
            const std::exception_ptr error = backend->failures.front();
            backend->failures.pop_front();
            std::rethrow_exception(error);
        }
        // Only successful calls get this far, so ids are numbered by completion: item-1 is the
        // first upload to succeed, even if earlier calls failed.
        backend->itemsCreated += 1;
        RemmetItem item;
        item.id = QStringLiteral("item-%1").arg(backend->itemsCreated);
        co_return item;
    }

    UploadService::UploadImage function() {
        // Captures this, so a test has to declare its backend before the service that uses it.
        return [this](UploadServiceImageUploadRequest request) { return upload(this, std::move(request)); };
    }

    // Ends the oldest held call, with success when the error is null. There must be one, because
    // front() on an empty deque is undefined; tests therefore wait for the request to arrive
    // first. The gate leaves the queue before it is resumed, so whatever runs next finds the queue
    // up to date.
    void release(std::exception_ptr error = nullptr) {
        auto gate = held.front();
        held.pop_front();
        gate.resume(error);
    }
};

// Waits between attempts without real time: each wait is recorded, moves the clock on and
// returns through the event loop.
struct FakeSleeper {
    // Shared with the service's environment, so the time the service reads moves on by exactly the
    // waits it asked for.
    std::shared_ptr<test::ControllableClock> clock = std::make_shared<test::ControllableClock>();
    QList<std::chrono::milliseconds> waits;

    static QCoro::Task<void> sleep(FakeSleeper* sleeper, std::chrono::milliseconds duration) {
        sleeper->waits.append(duration);
        sleeper->clock->advance(duration);
        // The wait has to give the event loop a turn. A service that has no token keeps retrying
        // without limit, and the test could never step in if each wait returned at once.
        co_await sleepFor(0ms);
    }
    UploadService::Sleep function() {
        return [this](std::chrono::milliseconds d) { return sleep(this, d); };
    }
};

AuthSession session() {
    AuthSession s;
    s.accessToken = QStringLiteral("token");
    s.refreshToken = QStringLiteral("refresh");
    s.expiresAt = Instant(4'000'000'000.0);
    s.userId = QStringLiteral("user-1");
    return s;
}

// Wraps the concrete type, so rethrowing it gives the service a UrlError it can catch by type and
// sort by code.
std::exception_ptr urlError(int code) {
    return std::make_exception_ptr(UrlError(code));
}

class UploadServiceTest : public ::testing::Test {
protected:
    // Every test starts signed in, with the three upload notifications collected into one list in
    // the order they arrive. A test that needs no session clears it itself.
    UploadServiceTest() {
        for (const QString& name :
             {VeskUploadNotificationName::veskUploadQueued, VeskUploadNotificationName::veskUploadAccepted,
              VeskUploadNotificationName::veskUploadFailed}) {
            tokens.push_back(center.addObserver(name, [this](const Notification& n) { posted.append(n); }));
        }
        sessions->setSession(session());
    }

    // With resume false the service leaves stored records alone until it is asked; with true it
    // takes them up as soon as it is created, as at the start of the app.
    std::shared_ptr<UploadService> makeService(FakeBackend& backend, bool resume = false) {
        UploadService::Environment environment;
        environment.makeNetworkMonitor = [this] { return network; };
        environment.sleep = sleeper.function();
        // Must be the clock the sleeper advances, or times written by the service would not match
        // those the tests compare with.
        environment.clock = sleeper.clock;
        environment.notificationCenter = &center;
        return UploadService::create(sessions, backend.function(), photoSaver, resume,
                                     std::move(environment));
    }

    // Returns once the upload is stored and scheduled, not when it is finished; the attempt goes
    // on in the event loop while the test spins. An exception from enqueueing comes out here.
    // Without an id the service makes one.
    QUuid enqueue(const std::shared_ptr<UploadService>& service, QByteArray bytes = "payload",
                  std::optional<QUuid> id = std::nullopt) {
        return test::runTask(service->enqueueBackgroundUpload(
            bytes, QStringLiteral("shot.jpeg"), QStringLiteral("image/jpeg"),
            RemmetSourceType::screenshotUpload, std::nullopt, QStringLiteral("{}"), id));
    }

    QStringList postedNames() const {
        QStringList names;
        for (const Notification& n : posted)
            names.append(n.name);
        return names;
    }
    // Keeps the order of posting, so first() is the earliest since posted was last cleared.
    QList<VeskUploadNotificationPayload> payloads(const QString& name) const {
        QList<VeskUploadNotificationPayload> out;
        for (const Notification& n : posted) {
            if (n.name == name)
                out.append(*VeskUploadNotificationPayload::fromNotification(n));
        }
        return out;
    }
    // Built from the id alone and not read from a record, so it still works after the record is
    // gone and before the file exists.
    QString bodyPath(const QUuid& id) const {
        return QDir(store.directoryURL()).filePath(uuidText(id) + QStringLiteral(".multipart"));
    }
    // True as well before anything was stored, so it means the end of an upload only after an
    // enqueue or a resume. It says nothing about notifications; tests that read those wait on
    // posted too.
    bool settled() const { return store.loadRecords().isEmpty(); }

    // Comes first because members are built in order of declaration and destroyed in reverse: the
    // temporary home is in place before the log and the store, and goes away after them.
    test::TemporaryXdgHome home;
    test::ScopedRecordingLog log;
    test::RecordingAnalytics analytics{AnalyticsService::shared()};
    test::RecordingErrorReporter reporter;
    // Declared before the observer tokens, so it outlives them when the fixture is destroyed.
    NotificationCenter center;
    std::vector<ObserverToken> tokens;
    QList<Notification> posted;
    std::shared_ptr<test::FakeSessionStore> sessions = std::make_shared<test::FakeSessionStore>();
    std::shared_ptr<FakeNetwork> network = std::make_shared<FakeNetwork>();
    FakeSleeper sleeper;
    // Stays default-constructed, since no upload here needs photos to be saved.
    UploadService::PhotoSaveHandler photoSaver;
    BackgroundUploadStore store;
};

TEST_F(UploadServiceTest, AnEnqueuedUploadIsStoredUploadedOnceAndCleanedUp) {
    FakeBackend backend;
    // Holding the call freezes the upload in the middle of its first attempt, so what lies on disk
    // at that moment can be inspected.
    backend.holding = true;
    auto service = makeService(backend);
    const QUuid id = QUuid::fromString(QStringLiteral("11111111-2222-4333-8444-555555555555"));
    EXPECT_EQ(enqueue(service, "exact bytes", id), id);

    ASSERT_TRUE(test::spinUntil([&] { return backend.requests.size() == 1; }));
    const auto& request = backend.requests.first();
    EXPECT_EQ(request.fileData, QByteArray("exact bytes"));
    EXPECT_EQ(request.filename, QStringLiteral("shot.jpeg"));
    EXPECT_EQ(request.contentType, QStringLiteral("image/jpeg"));
    EXPECT_EQ(request.sourceType, RemmetSourceType::screenshotUpload);
    EXPECT_EQ(request.metadata, QStringLiteral("{}"));
    // The body stays on disk for the whole attempt; a later service could not resume the upload
    // without it.
    EXPECT_EQ(files::readAll(bodyPath(id)), QByteArray("exact bytes"));
    const auto stored = store.loadRecords();
    ASSERT_EQ(stored.size(), 1);
    // Counting first means that a process which dies during the call has still used up an attempt,
    // so a crashing upload cannot be tried for ever.
    EXPECT_EQ(stored.first().attempts, 1) << "the first attempt is counted before it is made";
    // Nothing has waited yet, so the clock still shows the time of the enqueue.
    EXPECT_EQ(stored.first().createdAt, sleeper.clock->now());
    EXPECT_EQ(UploadService::pendingBackgroundUploadIDs(), QSet<QUuid>{id});

    backend.release();
    // One notification comes from the enqueue and one from the result, so two mean that the upload
    // is over.
    ASSERT_TRUE(test::spinUntil([&] { return posted.size() == 2; }));
    EXPECT_EQ(postedNames(), (QStringList{VeskUploadNotificationName::veskUploadQueued,
                                          VeskUploadNotificationName::veskUploadAccepted}));
    EXPECT_EQ(payloads(VeskUploadNotificationName::veskUploadAccepted).first().veskID,
              QStringLiteral("item-1"));
    EXPECT_TRUE(settled());
    EXPECT_FALSE(QFile::exists(bodyPath(id)));
    // The order matters: the create is reported as attempted before the upload is queued, and as
    // accepted only after the upload is completed.
    EXPECT_EQ(analytics.eventNames(), (QStringList{u"vesk create attempted"_s, u"upload queued"_s,
                                                   u"upload completed"_s, u"vesk create accepted"_s}));
    const auto queued = analytics.events(QStringLiteral("upload queued")).first().properties;
    // "exact bytes" is 5 + 1 + 5 = 11 bytes long.
    EXPECT_EQ(queued.value(u"bytes"_s).toLongLong(), 11);
    EXPECT_EQ(queued.value(u"has_source_url"_s).toBool(), false);
    EXPECT_EQ(queued.value(u"has_metadata"_s).toBool(), true);
    const auto accepted = analytics.events(QStringLiteral("vesk create accepted")).first().properties;
    EXPECT_EQ(accepted.value(u"vesk_id"_s).toString(), QStringLiteral("item-1"));
    EXPECT_EQ(accepted.value(u"upload_id"_s).toString(), uuidText(id));
    EXPECT_EQ(accepted.value(u"flow"_s).toString(), QStringLiteral("background_upload"));
    EXPECT_EQ(accepted.value(u"channel"_s).toString(), QStringLiteral("app"));
    EXPECT_EQ(log->messages(u"BackgroundUpload"), QStringList{u"Background upload succeeded."_s});
    EXPECT_EQ(backend.itemsCreated, 1);
}

TEST_F(UploadServiceTest, EnqueueWithoutASessionWritesNothing) {
    // The session is checked before the store is touched, so a refused upload leaves neither a
    // record nor a body to clean up.
    sessions->setSession(std::nullopt);
    FakeBackend backend;
    auto service = makeService(backend);
    EXPECT_THROW(enqueue(service), BackgroundUploadError);
    EXPECT_TRUE(QDir(store.directoryURL()).isEmpty());
    EXPECT_TRUE(settled());
    EXPECT_TRUE(posted.isEmpty());
    // A refused enqueue still closes its attempt with a failure event, and nothing is reported as
    // queued.
    EXPECT_EQ(analytics.eventNames(), (QStringList{u"vesk create attempted"_s, u"vesk create failed"_s}));
    const auto failed = analytics.events(QStringLiteral("vesk create failed")).first().properties;
    EXPECT_EQ(failed.value(u"failure_stage"_s).toString(), QStringLiteral("enqueue"));
    EXPECT_EQ(failed.value(u"attempts"_s).toLongLong(), 0);
}

TEST_F(UploadServiceTest, AnIdStillScheduledIsRefusedBeforeAnythingIsWritten) {
    FakeBackend backend;
    // The held call keeps the id scheduled while the second enqueue is tried.
    backend.holding = true;
    auto service = makeService(backend);
    const QUuid id = enqueue(service, "first");
    ASSERT_TRUE(test::spinUntil([&] { return backend.requests.size() == 1; }));
    const auto before = store.loadRecords();
    EXPECT_THROW(enqueue(service, "second", id), UploadAlreadyScheduledError);
    // The whole record is compared, so a refused duplicate must not even reset the attempt count,
    // and below the body must still hold the first bytes.
    EXPECT_EQ(store.loadRecords(), before);
    EXPECT_EQ(files::readAll(bodyPath(id)), QByteArray("first"));
    EXPECT_EQ(backend.requests.size(), 1);
    EXPECT_EQ(
        analytics.events(QStringLiteral("vesk create failed")).first().properties.value(u"failure_stage"_s),
        QStringLiteral("enqueue"));

    // A body that cannot be written leaves nothing of this upload behind.
    const QUuid other = QUuid::createUuid();
    // Puts a folder with something in it where the body file belongs. A file cannot replace a
    // folder that is not empty, so the write fails whichever way it is done.
    ASSERT_TRUE(QDir().mkpath(bodyPath(other) + QStringLiteral("/blocker")));
    EXPECT_THROW(enqueue(service, "third", other), FileError);
    EXPECT_EQ(UploadService::pendingBackgroundUploadIDs(), QSet<QUuid>{id});
    // Lists files only, because the blocking folder itself remains. Hidden files are included so
    // that a temporary file left over from the failed write would show up.
    QStringList entries = QDir(store.directoryURL()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(entries, QStringList{uuidText(id) + QStringLiteral(".multipart")});

    backend.release();
    ASSERT_TRUE(test::spinUntil([&] { return settled(); }));
    EXPECT_EQ(backend.itemsCreated, 1);
}

TEST_F(UploadServiceTest, TemporaryFailuresAreRetriedWithBackoffThenGivenUp) {
    FakeBackend backend;
    // Three failures are as many as the service allows, so the third ends the upload and no call
    // ever succeeds.
    for (int i = 0; i < 3; ++i)
        backend.failures.push_back(urlError(UrlError::BadServerResponse));
    auto service = makeService(backend);
    const QUuid id = enqueue(service);
    ASSERT_TRUE(test::spinUntil([&] { return settled(); }));
    EXPECT_EQ(backend.requests.size(), 3);
    // The wait doubles, 2 s after the first failure and 4 s after the second. None follows the
    // third, since no attempt comes after it.
    EXPECT_EQ(sleeper.waits, (QList<std::chrono::milliseconds>{2s, 4s}));
    const QStringList lines = log->messages(u"BackgroundUpload");
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Background upload failed (attempt 1/3): ")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Background upload failed (attempt 2/3): ")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Background upload failed (attempt 3/3): ")));
    const auto failures = analytics.events(QStringLiteral("upload failed"));
    // Each failed attempt reports its own event, and will_retry tells the last one apart from
    // those before it.
    ASSERT_EQ(failures.size(), 3);
    EXPECT_EQ(failures[0].properties.value(u"will_retry"_s).toBool(), true);
    EXPECT_EQ(failures[2].properties.value(u"will_retry"_s).toBool(), false);
    EXPECT_EQ(failures[2].properties.value(u"attempts"_s).toLongLong(), 3);
    EXPECT_EQ(failures[2].properties.value(u"failure_stage"_s).toString(),
              QStringLiteral("background_upload"));
    ASSERT_TRUE(test::spinUntil([&] { return posted.size() == 2; }));
    // Observers hear of the failure once, when the upload is given up, and not after each attempt.
    EXPECT_EQ(postedNames(), (QStringList{VeskUploadNotificationName::veskUploadQueued,
                                          VeskUploadNotificationName::veskUploadFailed}));
    const auto failed = payloads(VeskUploadNotificationName::veskUploadFailed);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first().uploadID, id);
    EXPECT_EQ(failed.first().createFailureReason, VeskCreateFailureReason::temporaryFailure);
    EXPECT_EQ(failed.first().errorMessage, UrlError(UrlError::BadServerResponse).localizedDescription());
    EXPECT_FALSE(QFile::exists(bodyPath(id)));
}

TEST_F(UploadServiceTest, UnsupportedInputIsNotRetriedAndAPlainErrorIsRetried) {
    FakeBackend backend;
    backend.failures.push_back(
        std::make_exception_ptr(ProcessingError(ProcessingError::Case::invalidImageData)));
    auto service = makeService(backend);
    enqueue(service);
    // Both conditions are needed: an empty store alone does not show that the notification has
    // arrived.
    ASSERT_TRUE(test::spinUntil([&] { return settled() && posted.size() == 2; }));
    EXPECT_EQ(backend.requests.size(), 1);
    EXPECT_EQ(payloads(VeskUploadNotificationName::veskUploadFailed).first().createFailureReason,
              VeskCreateFailureReason::unsupportedInput);

    // Cleared so that the next wait for two notifications counts those of the second upload only.
    posted.clear();
    backend.failures.push_back(std::make_exception_ptr(std::runtime_error("plain")));
    enqueue(service);
    ASSERT_TRUE(test::spinUntil([&] { return settled() && posted.size() == 2; }));
    // One request from the unsupported upload plus two from this one: the plain error used up the
    // only scripted failure, so the second try is accepted.
    EXPECT_EQ(backend.requests.size(), 3);
    EXPECT_EQ(payloads(VeskUploadNotificationName::veskUploadAccepted).size(), 1);
    EXPECT_EQ(analytics.events(QStringLiteral("upload completed"))
                  .last()
                  .properties.value(u"attempts"_s)
                  .toLongLong(),
              2);
}

TEST_F(UploadServiceTest, EachReasonOfAFailedAttemptIsRetriedOrEndsTheUpload) {
    struct Case {
        const char* name;
        std::exception_ptr failure;
        // None: retried after 2 s and then accepted.
        std::optional<VeskCreateFailureReason> givenUpWith;
    };
    const Case cases[] = {
        {"timed out", urlError(UrlError::TimedOut), std::nullopt},
        {"temporary failure", urlError(UrlError::BadServerResponse), std::nullopt},
        {"no reason", std::make_exception_ptr(std::runtime_error("plain")), std::nullopt},
        {"unsupported input",
         std::make_exception_ptr(ProcessingError(ProcessingError::Case::invalidImageData)),
         VeskCreateFailureReason::unsupportedInput},
        {"sign-in required",
         std::make_exception_ptr(ProcessingError(ProcessingError::Case::authenticationRequired)),
         VeskCreateFailureReason::signInRequired},
    };
    FakeBackend backend;
    auto service = makeService(backend);
    // One service runs all the cases, which also shows that an upload that was given up does not
    // block the next. What piles up is reset or measured from a starting point: posted and waits
    // are cleared, requests are compared with the count before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        posted.clear();
        sleeper.waits.clear();
        const qsizetype requestsBefore = backend.requests.size();
        backend.failures.push_back(c.failure);
        // No id is passed, so each round gets a fresh one and cannot clash with the round before.
        const QUuid id = enqueue(service);
        ASSERT_TRUE(test::spinUntil([&] { return settled() && posted.size() == 2; }));
        const bool retried = !c.givenUpWith;
        EXPECT_EQ(backend.requests.size() - requestsBefore, retried ? 2 : 1);
        EXPECT_EQ(sleeper.waits,
                  retried ? QList<std::chrono::milliseconds>{2s} : QList<std::chrono::milliseconds>{});
        // Events pile up over the cases, so only the last one belongs to this round.
        EXPECT_EQ(analytics.events(QStringLiteral("upload failed"))
                      .last()
                      .properties.value(u"will_retry"_s)
                      .toBool(),
                  retried);
        if (retried) {
            ASSERT_EQ(payloads(VeskUploadNotificationName::veskUploadAccepted).size(), 1);
            EXPECT_EQ(payloads(VeskUploadNotificationName::veskUploadAccepted).first().uploadID, id);
        } else {
            ASSERT_EQ(payloads(VeskUploadNotificationName::veskUploadFailed).size(), 1);
            EXPECT_EQ(payloads(VeskUploadNotificationName::veskUploadFailed).first().createFailureReason,
                      c.givenUpWith);
        }
    }
}

TEST_F(UploadServiceTest, OfflineAttemptsAreGivenBackAndWaitForTheNetwork) {
    FakeBackend backend;
    // Four different errors that mean there is no connection. There is one more of them than the
    // attempts allowed, so the upload would be given up if any counted as normal failures do.
    backend.failures.push_back(urlError(UrlError::NotConnectedToInternet));
    backend.failures.push_back(urlError(UrlError::CannotFindHost));
    backend.failures.push_back(urlError(UrlError::NetworkConnectionLost));
    backend.failures.push_back(urlError(UrlError::CannotConnectToHost));
    // Set before the service is made, so that it finds itself offline from the start.
    network->setOnline(false);
    auto service = makeService(backend);
    const QUuid id = enqueue(service);

    // The first attempt failed offline: its count is given back and the run waits for a path.
    ASSERT_TRUE(test::spinUntil([&] { return backend.requests.size() == 1; }));
    ASSERT_EQ(store.loadRecords().size(), 1);
    // The count went to 1 before the call and back to 0 after it, which is why four such failures
    // cannot exhaust the limit.
    EXPECT_EQ(store.loadRecords().first().attempts, 0);
    // While offline the service waits for the network's signal and not for a timer, so no sleep
    // has been asked for.
    EXPECT_TRUE(sleeper.waits.isEmpty());
    // Shows that something does not happen: it gives the event loop 50 ms of real time, in which a
    // second call would have been made.
    EXPECT_FALSE(test::spinUntil([&] { return backend.requests.size() > 1; }, 50ms));

    network->setOnline(true);
    ASSERT_TRUE(test::spinUntil([&] { return settled(); }));
    // Four failures and one success make five calls, though an upload is normally given up after
    // three.
    EXPECT_EQ(backend.requests.size(), 5) << "offline failures never use up the attempts";
    // Each offline failure costs a fixed 5 s without backoff. The first wait starts only once the
    // network is back; the later failures come while it is already online.
    EXPECT_EQ(sleeper.waits, (QList<std::chrono::milliseconds>{5s, 5s, 5s, 5s}));
    const auto failures = analytics.events(QStringLiteral("upload failed"));
    ASSERT_EQ(failures.size(), 4);
    for (const auto& failure : failures) {
        EXPECT_EQ(failure.properties.value(u"attempts"_s).toLongLong(), 1)
            << "the count of the attempt that ended";
        EXPECT_EQ(failure.properties.value(u"will_retry"_s).toBool(), true);
    }
    // The successful call is the fifth, yet it reports 1, because the four before it were given
    // back.
    EXPECT_EQ(analytics.events(QStringLiteral("upload completed"))
                  .first()
                  .properties.value(u"attempts"_s)
                  .toLongLong(),
              1);
    ASSERT_TRUE(test::spinUntil([&] { return posted.size() == 2; }));
    EXPECT_EQ(payloads(VeskUploadNotificationName::veskUploadAccepted).first().uploadID, id);
}

TEST_F(UploadServiceTest, WithoutAStoredSessionAStoredUploadIsDropped) {
    const QUuid id = QUuid::createUuid();
    PendingUploadRecord record;
    record.id = id;
    // The record and body are written straight to the store, as an earlier run would have left
    // them, so no service has this upload scheduled.
    record.bodyFilePath = store.writeBody("bytes", id);
    record.contentTypeHeader = QStringLiteral("image/jpeg");
    // One attempt was begun by the earlier run; the check further down that it is still 1 depends
    // on this.
    record.attempts = 1;
    record.sourceType = QStringLiteral("share_image");
    store.upsert(record);
    // Removed after the upload was stored, so the loss is noticed when the upload starts and not
    // when it is enqueued.
    sessions->setSession(std::nullopt);

    FakeBackend backend;
    auto service = makeService(backend, true);
    ASSERT_TRUE(test::spinUntil([&] { return settled() && !posted.isEmpty(); }));
    EXPECT_TRUE(backend.requests.isEmpty());
    EXPECT_FALSE(QFile::exists(bodyPath(id)));
    const auto failed = payloads(VeskUploadNotificationName::veskUploadFailed);
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first().errorMessage,
              QStringLiteral("Open Vesk and log in before uploading screenshots."));
    EXPECT_EQ(failed.first().createFailureReason, VeskCreateFailureReason::signInRequired);
    EXPECT_EQ(analytics.events(QStringLiteral("upload dropped_missing_session")).size(), 1);
    const auto create = analytics.events(QStringLiteral("vesk create failed")).first().properties;
    EXPECT_EQ(create.value(u"failure_stage"_s).toString(), QStringLiteral("start_upload_auth"));
    EXPECT_EQ(create.value(u"attempts"_s).toLongLong(), 1) << "no attempt is counted";
    // The channel is derived from the stored source type: share_image is reported as
    // share_extension.
    EXPECT_EQ(create.value(u"channel"_s).toString(), QStringLiteral("share_extension"));
    EXPECT_EQ(log->messages(u"BackgroundUpload"), QStringList{u"Missing auth session; dropping upload."_s});
}

TEST_F(UploadServiceTest, AStoredSessionWithoutATokenWaitsAndRetriesInsteadOfDropping) {
    FakeBackend backend;
    auto service = makeService(backend);
    // Offline and holding together let the test change the token while the first call is still
    // open.
    network->setOnline(false);
    backend.holding = true;
    const QUuid id = enqueue(service);
    ASSERT_TRUE(test::spinUntil([&] { return backend.requests.size() == 1; }));
    // The refresh fails from here on: the session stays stored, no token comes back.
    sessions->setAccessToken(std::nullopt);
    // An offline error sends the upload back to wait for the network; it must then ask for a token
    // again before it can make another call.
    backend.release(urlError(UrlError::NotConnectedToInternet));
    backend.holding = false;

    EXPECT_FALSE(test::spinUntil([&] { return settled(); }, 50ms));
    network->setOnline(true);
    // Online now, but still no token: the run waits and tries again, and never drops.
    EXPECT_FALSE(test::spinUntil([&] { return settled(); }, 50ms));
    EXPECT_TRUE(payloads(VeskUploadNotificationName::veskUploadFailed).isEmpty());
    EXPECT_EQ(UploadService::pendingBackgroundUploadIDs(), QSet<QUuid>{id});
    EXPECT_TRUE(QFile::exists(bodyPath(id)));
    // How many waits fit into 50 ms varies, so only a lower bound is checked. More than one shows
    // that the missing token is tried again and again.
    EXPECT_GE(sleeper.waits.size(), 2);

    // Nothing has to be signalled: the next round of the retry loop picks the token up by itself.
    sessions->setAccessToken(QStringLiteral("fresh"));
    ASSERT_TRUE(test::spinUntil([&] { return settled(); }));
    EXPECT_EQ(backend.itemsCreated, 1);
    EXPECT_TRUE(analytics.events(QStringLiteral("upload dropped_missing_session")).isEmpty());
}

TEST_F(UploadServiceTest, AServiceGoneMidUploadIsResumedByTheNextAndCreatesOneItem) {
    FakeBackend first;
    first.holding = true;
    // This service is not destroyed; its call simply never returns. That the next one still takes
    // up the upload shows that each service keeps its own list of what is scheduled, apart from
    // the store.
    auto dying = makeService(first);
    const QUuid id = enqueue(dying, "the bytes");
    ASSERT_TRUE(test::spinUntil([&] { return first.requests.size() == 1; }));
    ASSERT_EQ(first.itemsCreated, 0);

    // The next process: a new service over the same store resumes what is stored.
    FakeBackend second;
    auto next = makeService(second, true);
    ASSERT_TRUE(test::spinUntil([&] { return settled(); }));
    ASSERT_EQ(second.requests.size(), 1);
    EXPECT_EQ(second.requests.first().fileData, QByteArray("the bytes"));
    EXPECT_EQ(second.itemsCreated, 1);
    // One attempt was counted by the first service and one by the second; the count travels in the
    // stored record.
    EXPECT_EQ(analytics.events(QStringLiteral("upload completed"))
                  .first()
                  .properties.value(u"attempts"_s)
                  .toLongLong(),
              2);
    EXPECT_FALSE(QFile::exists(bodyPath(id)));
    const auto crumbs = reporter.breadcrumbs(QStringLiteral("startup.background_upload"));
    // The first crumb comes from the request to resume, the second from the loaded records.
    ASSERT_EQ(crumbs.size(), 2);
    EXPECT_EQ(crumbs[1].message, QStringLiteral("resume_loaded_records"));
    EXPECT_EQ(crumbs[1].data->value(u"pending_record_count"_s).toLongLong(), 1);
    EXPECT_EQ(crumbs[1].data->value(u"resume_record_count"_s).toLongLong(), 1);
    EXPECT_EQ(crumbs[1].data->value(u"reason"_s).toString(), QStringLiteral("app_start"));
    EXPECT_EQ(crumbs[1].data->value(u"phase"_s).toString(), QStringLiteral("resume_loaded_records"));
    EXPECT_TRUE(crumbs[1].data->contains(u"convex_environment"_s));

    // The call that never came back in the gone process ends without creating anything.
    first.release(std::make_exception_ptr(ProcessingError(ProcessingError::Case::invalidImageData)));
    ASSERT_TRUE(
        test::spinUntil([&] { return payloads(VeskUploadNotificationName::veskUploadFailed).size() == 1; }));
    EXPECT_EQ(first.itemsCreated + second.itemsCreated, 1);
    EXPECT_TRUE(settled());
}

// The other half of the next test: run in a child process, it enqueues an upload whose call
// never returns and waits there to be killed.
TEST(UploadServiceChildProcess, HoldsAnUploadUntilKilled) {
    // In an ordinary run this test has no parent to kill it, so it is skipped unless the variable
    // is set.
    if (!qEnvironmentVariableIsSet("VESK_UPLOAD_TEST_CHILD"))
        GTEST_SKIP() << "started by AProcessKilledMidUploadIsResumedByTheNextAndCreatesOneItem";
    auto sessions = std::make_shared<test::FakeSessionStore>();
    sessions->setSession(session());
    FakeBackend backend;
    backend.holding = true;
    NotificationCenter center;
    // Clock, sleep and network stay at their defaults. There is no temporary home here either: the
    // child has to write where the parent will look for the record.
    UploadService::Environment environment;
    environment.notificationCenter = &center;
    auto service = UploadService::create(sessions, backend.function(), {}, false, std::move(environment));
    const QUuid id = test::runTask(service->enqueueBackgroundUpload(
        "bytes of the killed process", QStringLiteral("shot.jpeg"), QStringLiteral("image/jpeg"),
        std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    // The call arrives only after the attempt was counted, so from here on the record holds what
    // the parent expects.
    ASSERT_TRUE(test::spinUntil([&] { return backend.requests.size() == 1; }));
    std::printf("held %s\n", qPrintable(uuidText(id)));
    // Output to a pipe is buffered. Without the flush the line would stay in this process and the
    // parent would wait until its time ran out.
    std::fflush(stdout);
    // Until the parent kills this process; the limit only bounds an orphan.
    test::spinUntil([] { return false; }, 30s);
}

TEST_F(UploadServiceTest, AProcessKilledMidUploadIsResumedByTheNextAndCreatesOneItem) {
    QProcess child;
    test::startTestChild(
        child, QStringLiteral("UploadServiceChildProcess.HoldsAnUploadUntilKilled"),
        test::environmentWith(QStringLiteral("VESK_UPLOAD_TEST_CHILD"), QStringLiteral("1")));
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray output;
    const QRegularExpression held(QStringLiteral("held ([0-9A-F-]{36})"));
    QRegularExpressionMatch match;
    // Output comes in pieces and the test framework prints lines of its own first, so it is
    // collected until the whole id can be matched. Each read may take up to 10 s.
    while (!(match = held.match(QString::fromUtf8(output))).hasMatch()) {
        ASSERT_TRUE(child.waitForReadyRead(10000)) << output.toStdString();
        output += child.readAllStandardOutput();
    }
    // A kill gives the child no chance to clean up, unlike a normal exit, which would run
    // destructors.
    child.kill();
    // The child must be gone before the store is read, so that nothing else writes to it.
    ASSERT_TRUE(child.waitForFinished(10000));
    const QUuid id = QUuid::fromString(match.captured(1));

    // What the killed process left: its record with the attempt it began, and the body.
    const auto left = store.loadRecords();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first().id, id);
    EXPECT_EQ(left.first().attempts, 1);
    EXPECT_TRUE(QFile::exists(bodyPath(id)));

    FakeBackend backend;
    auto next = makeService(backend, true);
    ASSERT_TRUE(test::spinUntil([&] { return settled(); }));
    ASSERT_EQ(backend.requests.size(), 1);
    EXPECT_EQ(backend.requests.first().fileData, QByteArray("bytes of the killed process"));
    EXPECT_EQ(backend.itemsCreated, 1);
    // Checks that the upload is not sent a second time after it was accepted.
    EXPECT_FALSE(test::spinUntil([&] { return backend.requests.size() > 1; }, 50ms));
    // The killed attempt and the successful one add up to 2.
    EXPECT_EQ(analytics.events(QStringLiteral("upload completed"))
                  .first()
                  .properties.value(u"attempts"_s)
                  .toLongLong(),
              2);
    EXPECT_FALSE(QFile::exists(bodyPath(id)));
}

TEST_F(UploadServiceTest, AResumeRunsOnceAndSkipsWhatIsAlreadyScheduled) {
    FakeBackend backend;
    backend.holding = true;
    auto service = makeService(backend);
    // This upload is already scheduled in the service, so the resume has to pass over it.
    enqueue(service);
    const QUuid stored = QUuid::createUuid();
    PendingUploadRecord record;
    record.id = stored;
    record.bodyFilePath = store.writeBody("older", stored);
    record.contentTypeHeader = QStringLiteral("image/png");
    // Written behind the service's back: it learns of this upload only by reading the store again.
    store.upsert(record);

    service->resumePendingUploadsIfNeeded(QStringLiteral("foreground"));
    // Called with no turn of the event loop in between, so the second request meets the first
    // while its records are not yet loaded. That is why the skip is reported before the loaded
    // records.
    service->resumePendingUploadsIfNeeded(QStringLiteral("again"));
    ASSERT_TRUE(test::spinUntil([&] { return backend.requests.size() == 2; }));
    EXPECT_FALSE(test::spinUntil([&] { return backend.requests.size() > 2; }, 50ms));
    const auto crumbs = reporter.breadcrumbs(QStringLiteral("startup.background_upload"));
    ASSERT_EQ(crumbs.size(), 3);
    EXPECT_EQ(crumbs[0].message, QStringLiteral("resume_requested"));
    EXPECT_EQ(crumbs[1].message, QStringLiteral("resume_skipped"));
    EXPECT_EQ(crumbs[1].data->value(u"state"_s).toString(), QStringLiteral("already_requested"));
    // Two records are stored, but one of them is scheduled already, which leaves one to resume.
    EXPECT_EQ(crumbs[2].data->value(u"pending_record_count"_s).toLongLong(), 2);
    EXPECT_EQ(crumbs[2].data->value(u"resume_record_count"_s).toLongLong(), 1);
    // The record has no filename, so a fixed one is used. It does not follow the content type,
    // which stays image/png as stored.
    EXPECT_EQ(backend.requests[1].filename, QStringLiteral("upload.jpg"));
    EXPECT_EQ(backend.requests[1].contentType, QStringLiteral("image/png"));

    // Each call has its own gate, so two releases are needed, one for each upload.
    backend.release();
    backend.release();
    ASSERT_TRUE(test::spinUntil([&] { return settled(); }));
    EXPECT_EQ(backend.itemsCreated, 2);
}

TEST_F(UploadServiceTest, BadRawImagesFailAloneAndTheRestOfTheQueueIsUploaded) {
    struct Raw {
        const char* name;
        QByteArray bytes;
        bool good;
    };
    // The good image comes last, so it is reached only if the three failures before it leave the
    // queue running.
    const Raw raws[] = {
        {"corrupt", fx::corruptPng(), false},
        {"huge", fx::hugeHeaderPng(), false},
        {"empty", QByteArray(), false},
        {"screenshot", fx::screenshotPng(), true},
    };
    QList<QUuid> ids;
    for (const Raw& raw : raws) {
        const QUuid id = QUuid::createUuid();
        ids.append(id);
        // The raw file sits in the uploads folder under the id of the upload, beside where the
        // body goes.
        const QString rawPath = QDir(store.directoryURL()).filePath(uuidText(id) + QStringLiteral(".raw"));
        files::writeAtomically(rawPath, raw.bytes);
        PendingUploadRecord record;
        record.id = id;
        // Only names the place: no body has been written yet, because it is first made from the
        // raw image.
        record.bodyFilePath = bodyPath(id);
        record.contentTypeHeader = QStringLiteral("application/octet-stream");
        record.rawImagePath = rawPath;
        record.contentTypeIdentifier = QStringLiteral("public.png");
        // Makes the service build the JPEG from the raw file before it uploads anything.
        record.needsProcessing = true;
        record.sourceType = QStringLiteral("share_url");
        store.upsert(record);
    }
    const QUuid plain = QUuid::createUuid();
    PendingUploadRecord record;
    record.id = plain;
    record.bodyFilePath = store.writeBody("plain bytes", plain);
    record.contentTypeHeader = QStringLiteral("image/jpeg");
    record.originalFilename = QStringLiteral("kept.jpeg");
    // This record does not ask for processing, so the path must not be looked at, and a bad one
    // must not fail the upload.
    record.rawImagePath = QStringLiteral("/ignored/because/not/needed");
    store.upsert(record);

    FakeBackend backend;
    auto service = makeService(backend, true);
    // Three failures and two acceptances make five; resumed uploads post no queued notification.
    // The limit is longer here because real images are decoded and encoded.
    ASSERT_TRUE(test::spinUntil([&] { return settled() && posted.size() == 5; }, 10s));
    ASSERT_EQ(backend.requests.size(), 2);
    EXPECT_EQ(backend.itemsCreated, 2);
    const auto failed = payloads(VeskUploadNotificationName::veskUploadFailed);
    ASSERT_EQ(failed.size(), 3);
    for (const auto& payload : failed) {
        EXPECT_EQ(payload.errorMessage, QStringLiteral("The screenshot could not be decoded."));
        // A failure while preparing the image carries no reason, whereas the same kind of error
        // thrown by the backend is reported as unsupported input.
        EXPECT_EQ(payload.createFailureReason, std::nullopt);
    }
    EXPECT_EQ(reporter.captures().size(), 3);
    // Requests are found by their content, so the test does not depend on which upload is sent
    // first.
    const auto prepared = std::find_if(backend.requests.begin(), backend.requests.end(), [](const auto& r) {
        return r.contentType == u"image/jpeg" && r.fileData != "plain bytes";
    });
    ASSERT_NE(prepared, backend.requests.end());
    // No original filename was stored, so the name is generated, with screenshot as its prefix.
    EXPECT_TRUE(prepared->filename.startsWith(QStringLiteral("screenshot-")));
    EXPECT_TRUE(prepared->filename.endsWith(QStringLiteral(".jpeg")));
    EXPECT_EQ(prepared->sourceType, RemmetSourceType::shareSheetUrl);
    ASSERT_TRUE(prepared->metadata);
    EXPECT_TRUE(prepared->metadata->contains(QStringLiteral("\"contentType\":\"public.png\"")));
    QImage image;
    ASSERT_TRUE(image.loadFromData(prepared->fileData, "JPEG"));
    // The same bound of 2048 on the longer side applies as when a payload is built directly.
    EXPECT_EQ(image.size(), QSize(946, 2048));
    const auto kept = std::find_if(backend.requests.begin(), backend.requests.end(),
                                   [](const auto& r) { return r.fileData == "plain bytes"; });
    ASSERT_NE(kept, backend.requests.end());
    EXPECT_EQ(kept->filename, QStringLiteral("kept.jpeg"));
    // Raw files and bodies are gone for the failed uploads as well as for the accepted ones.
    EXPECT_TRUE(QDir(store.directoryURL()).isEmpty());
}

TEST_F(UploadServiceTest, StoredPathsOutsideTheUploadsFolderAreNeverRead) {
    const QString secret = QDir(home.root()).filePath(QStringLiteral("secret.txt"));
    files::writeAtomically(secret, "secret");
    const QUuid bodyOutside = QUuid::createUuid();
    const QUuid rawOutside = QUuid::createUuid();
    PendingUploadRecord body;
    body.id = bodyOutside;
    body.bodyFilePath = secret;
    body.contentTypeHeader = QStringLiteral("text/plain");
    store.upsert(body);
    PendingUploadRecord raw = body;
    raw.id = rawOutside;
    // Begins with the uploads folder but climbs out of it through "..". Comparing the text of the
    // paths would accept it, so the path has to be resolved before it is judged.
    raw.rawImagePath = QDir(store.directoryURL()).filePath(QStringLiteral("../../../secret.txt"));
    raw.needsProcessing = true;
    store.upsert(raw);

    FakeBackend backend;
    auto service = makeService(backend, true);
    // One failure for each record and nothing else, since resumed uploads are not announced as
    // queued.
    ASSERT_TRUE(test::spinUntil([&] { return settled() && posted.size() == 2; }));
    EXPECT_TRUE(backend.requests.isEmpty());
    EXPECT_TRUE(QFile::exists(secret)) << "clean-up goes by the id, never by a stored path";
    for (const auto& payload : payloads(VeskUploadNotificationName::veskUploadFailed))
        EXPECT_EQ(payload.errorMessage, QStringLiteral("Upload file missing"));
    const QStringList lines = log->messages(u"BackgroundUpload");
    EXPECT_TRUE(
        lines.contains(QStringLiteral("Upload body file missing at %1; dropping upload.").arg(secret)));
    EXPECT_TRUE(lines.contains(QStringLiteral("Raw image file missing; dropping upload.")));
}

TEST_F(UploadServiceTest, ImmediateUploadsReturnTheItemAndRethrowFailures) {
    FakeBackend backend;
    auto service = makeService(backend);
    // One function returns the whole item, the other, below, just its id.
    const RemmetItem item =
        test::runTask(service->uploadSyncItem("b", QStringLiteral("a.jpeg"), QStringLiteral("image/jpeg"),
                                              RemmetSourceType::siri, std::nullopt, std::nullopt));
    EXPECT_EQ(item.id, QStringLiteral("item-1"));
    EXPECT_EQ(test::runTask(service->uploadSync("b", QStringLiteral("a.jpeg"), QStringLiteral("image/jpeg"),
                                                std::nullopt, std::nullopt, std::nullopt)),
              QStringLiteral("item-2"));
    // In the background a timeout is retried; here the caller is waiting, so the first failure
    // goes straight to it.
    backend.failures.push_back(urlError(UrlError::TimedOut));
    EXPECT_THROW(
        test::runTask(service->uploadSync("b", QStringLiteral("a.jpeg"), QStringLiteral("image/jpeg"),
                                          std::nullopt, std::nullopt, std::nullopt)),
        UrlError);
    // An immediate upload goes past the store and the notifications, so nothing is left to resume
    // if it fails.
    EXPECT_TRUE(settled());
    EXPECT_TRUE(posted.isEmpty());
    const auto accepted = analytics.events(QStringLiteral("vesk create accepted"));
    ASSERT_EQ(accepted.size(), 2);
    EXPECT_EQ(accepted[0].properties.value(u"channel"_s).toString(), QStringLiteral("siri"));
    EXPECT_EQ(accepted[0].properties.value(u"flow"_s).toString(), QStringLiteral("sync_upload"));
    EXPECT_EQ(accepted[0].properties.value(u"content_type"_s).toString(), QStringLiteral("image/jpeg"));
    // There is a single try, so an accepted immediate upload reports 1 attempt.
    EXPECT_EQ(accepted[0].properties.value(u"attempts"_s).toLongLong(), 1);
    const auto failed = analytics.events(QStringLiteral("vesk create failed")).first().properties;
    EXPECT_EQ(failed.value(u"failure_stage"_s).toString(), QStringLiteral("sync_upload"));
    EXPECT_EQ(failed.value(u"error_code"_s).toString(), QStringLiteral("timed_out"));
    bool called = false;
    service->handleEvents(QStringLiteral("any"), [&] { called = true; });
    // The handler has run by the time handleEvents returns, without a turn of the event loop.
    EXPECT_TRUE(called);
}

} // namespace
} // namespace vesk
