/*
 * Runs image uploads either in the background, with a stored record and retries, or directly for a
 * waiting caller. A background upload is written to the store first; process then obtains a token,
 * prepares the image if needed, counts the attempt and sends it. A failure leads to a wait and a
 * new run, or to a final notification and cleanup. The store lets pending records be resumed by a
 * later service, while m_scheduledUploadIDs keeps one id from running twice within this one. The
 * set is used without a lock, so it must stay on one thread.
 */
#include "VeskAPI/uploads/UploadService.h"

#include "VeskAPI/errors/BackgroundUploadError.h"
#include "VeskAPI/errors/VeskCreateFailurePresentation.h"
#include "VeskAPI/telemetry/AnalyticsEvents.h"
#include "VeskAPI/telemetry/AnalyticsService.h"
#include "VeskAPI/telemetry/VeskAnalyticsProperties.h"
#include "VeskAPI/uploads/ImageUploadPayloadBuilder.h"
#include "VeskAPI/uploads/UploadNotifications.h"
#include "VeskConstants/ConvexEnvironment.h"
#include "VeskConstants/RemmetLog.h"
#include "platform/convex/ConvexNetworkMonitor.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/async/Detached.h"
#include "platform/foundation/async/OneShot.h"
#include "platform/foundation/async/SleepFor.h"
#include "platform/sentry/SentryClient.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace vesk {
namespace {

constexpr auto category = RemmetLogCategory::BackgroundUpload;

QString uploadFileMissingText() {
    return localized(localization::VeskAPI, QT_TRANSLATE_NOOP("VeskAPI", "Upload file missing"));
}

void track(UploadAnalyticsEvent event, const QVariantMap& properties) {
    AnalyticsService::shared().track(event, properties);
}

// The fields are filled by position in several places below. Keep their order when adding one:
// errorCode and failureStage have the same type, so swapping them would still compile and mislabel
// the events.
struct CreateEvent {
    VeskCreateAnalyticsEvent event;
    std::optional<RemmetSourceType> sourceType;
    VeskCreateFlow flow;
    std::optional<QUuid> uploadID;
    std::optional<qint64> attempts;
    std::optional<QString> veskID;
    std::exception_ptr error;
    std::optional<QString> errorCode;
    std::optional<QString> failureStage;
    QVariantMap extra;
};

// Later inserts replace earlier ones with the same key: base properties first, then the failure
// details, then extra. With an exception, the code and stage are passed on to
// analyticsFailureProperties; without one they are inserted directly, which is how a missing file
// is reported.
void trackCreateEvent(const CreateEvent& e) {
    QVariantMap p =
        VeskAnalyticsProperties::veskCreate(e.sourceType, e.flow, std::nullopt, std::nullopt, std::nullopt,
                                            std::nullopt, e.veskID, e.uploadID, e.attempts);
    if (e.error) {
        const QVariantMap failure = analyticsFailureProperties(e.error, e.failureStage, e.errorCode);
        for (auto it = failure.cbegin(); it != failure.cend(); ++it)
            p.insert(it.key(), it.value());
    } else {
        if (e.errorCode)
            p.insert(AnalyticsPropertyKey::errorCode, *e.errorCode);
        if (e.failureStage)
            p.insert(AnalyticsPropertyKey::failureStage, *e.failureStage);
    }
    for (auto it = e.extra.cbegin(); it != e.extra.cend(); ++it)
        p.insert(it.key(), it.value());
    AnalyticsService::shared().track(e.event, p);
}

// The map is taken by value so that the two common keys can be added; they replace entries of the
// same name given by the caller.
void addStartupBreadcrumb(const QString& message, QVariantMap data) {
    data.insert(QStringLiteral("phase"), message);
    data.insert(QStringLiteral("convex_environment"), VeskConstants::currentEnvironment().id);
    SentryClient::shared().addBreadcrumb(QStringLiteral("startup.background_upload"), message,
                                         SentryLevel::info, data);
}

// The default for Environment::sleep when the creator supplies none.
QCoro::Task<void> waitOnMainLoop(std::chrono::milliseconds duration) {
    try {
        co_await sleepFor(duration);
    } catch (const CancellationError&) {
        // A wait that ends early counts as done.
    }
}

// Returns at once when there is no monitor or it is already online, so a missing monitor cannot
// block an upload. The shared pointer is taken by value and keeps the monitor alive while the
// coroutine is suspended.
QCoro::Task<void> waitForConnectivity(std::shared_ptr<ConvexNetworkMonitor> monitor) {
    if (!monitor || monitor->isOnline())
        co_return;
    OneShot<void> online;
    // The receiver of the connection lives in the coroutine frame, so the connection is cut when
    // the wait ends.
    QObject context;
    QObject::connect(monitor.get(), &ConvexNetworkMonitor::onlineChanged, &context, [online](bool isOnline) {
        if (isOnline)
            online.resume();
    });
    co_await online;
}

// The image work of a raw record, off the main thread; errors come back as values.
struct Prepared {
    // The original bytes are kept beside the built payload because the photo handler receives
    // them, not the processed image.
    std::optional<QByteArray> raw;
    // Set whenever error is null; test error before reading it.
    std::optional<ImageUploadPayload> payload;
    std::exception_ptr error;
};

} // namespace

QString UploadAlreadyScheduledError::description() const {
    return QStringLiteral("uploadAlreadyScheduled(id: %1)").arg(uuidText(m_id));
}

// The steps of an upload are static and take the service as a shared pointer, by value where they
// are coroutines. The frame of a suspended step thus owns the service, which cannot be destroyed
// in the middle of an upload even if its creator lets go of it.
struct UploadService::Private {
    using Self = std::shared_ptr<UploadService>;

    static VeskUploadNotificationPayload payloadFor(const PendingUploadRecord& record) {
        return VeskUploadNotificationPayload{record.id, std::nullopt, std::nullopt, std::nullopt};
    }

    static void post(const Self& self, const QString& name, const VeskUploadNotificationPayload& payload) {
        self->m_environment.notificationCenter->postOnMain(name, payload.userInfo());
    }

    // The attempt count is copied from the record as it stands now, so an event made before
    // process counts the current attempt shows the earlier number.
    static CreateEvent createEvent(const PendingUploadRecord& record, VeskCreateAnalyticsEvent event) {
        CreateEvent e{event,
                      normalizeRemmetSourceType(record.sourceType),
                      VeskCreateFlow::backgroundUpload,
                      record.id,
                      record.attempts,
                      std::nullopt,
                      nullptr,
                      std::nullopt,
                      std::nullopt,
                      {}};
        return e;
    }

    // The common end of every background upload, accepted or failed. Freeing the id allows a new
    // enqueue with it, and removing the record keeps a later resume from running the upload again.
    // Both files go too, whichever of them was in use. Any new path that ends an upload has to
    // come through here, or the id stays blocked for the life of the service.
    static void finishUpload(const Self& self, const PendingUploadRecord& record) {
        self->m_scheduledUploadIDs.remove(record.id);
        self->m_environment.store.remove(record.id);
        self->m_environment.store.removeBodyFile(record.id);
        self->m_environment.store.removeRawFile(record.id);
    }

    // Tells listeners that the upload is over but cleans nothing up; callers follow it with
    // finishUpload.
    static void failWithMessage(const Self& self, const PendingUploadRecord& record, const QString& message,
                                std::optional<VeskCreateFailureReason> reason) {
        auto payload = payloadFor(record);
        payload.errorMessage = message;
        payload.createFailureReason = reason;
        post(self, VeskUploadNotificationName::veskUploadFailed, payload);
    }

    // Reached only when there is neither a token nor a stored session, a state that waiting alone
    // would not repair. The upload ends without a retry, and the reason signInRequired tells
    // listeners what is needed.
    static void dropMissingSession(const Self& self, const PendingUploadRecord& record) {
        RemmetLog::error(QStringLiteral("Missing auth session; dropping upload."), category);
        track(UploadAnalyticsEvent::droppedMissingSession, {});
        auto e = createEvent(record, VeskCreateAnalyticsEvent::failed);
        e.error = std::make_exception_ptr(BackgroundUploadError::missingSession());
        e.failureStage = QStringLiteral("start_upload_auth");
        trackCreateEvent(e);
        failWithMessage(self, record, *BackgroundUploadError::missingSession().errorDescription(),
                        VeskCreateFailureReason::signInRequired);
        finishUpload(self, record);
    }

    // Used for a missing raw file and for a missing body file. There is no exception to describe,
    // so the error code and stage are set by hand, and listeners get a message without a failure
    // reason. The record ends at once, since another run would look for the same file.
    static void dropMissingFile(const Self& self, const PendingUploadRecord& record, const QString& logLine,
                                const QString& errorCode, const QString& stage) {
        RemmetLog::error(logLine, category);
        auto e = createEvent(record, VeskCreateAnalyticsEvent::failed);
        e.errorCode = errorCode;
        e.failureStage = stage;
        trackCreateEvent(e);
        failWithMessage(self, record, uploadFileMissingText(), std::nullopt);
        finishUpload(self, record);
    }

    // A preparation error is final: the record ends without a retry, whatever attempts it has
    // left. Unlike a failed send, it is also reported to Sentry.
    static void rawPreparationFailed(const Self& self, const PendingUploadRecord& record,
                                     std::exception_ptr error) {
        RemmetLog::error(QStringLiteral("Failed to process raw upload: ") + localizedDescribe(error),
                         category);
        SentryClient::shared().captureError(error);
        QVariantMap properties = analyticsFailureProperties(error, QStringLiteral("raw_processing"));
        properties.insert(QStringLiteral("attempts"), record.attempts);
        track(UploadAnalyticsEvent::failed, properties);
        auto e = createEvent(record, VeskCreateAnalyticsEvent::failed);
        e.error = error;
        e.failureStage = QStringLiteral("raw_processing");
        trackCreateEvent(e);
        failWithMessage(self, record, localizedDescribe(error), std::nullopt);
        finishUpload(self, record);
    }

    // Listeners receive the id of the created item before the record and its files are removed.
    static void accepted(const Self& self, const PendingUploadRecord& record, const RemmetItem& item) {
        RemmetLog::info(QStringLiteral("Background upload succeeded."), category);
        auto payload = payloadFor(record);
        payload.veskID = item.id;
        post(self, VeskUploadNotificationName::veskUploadAccepted, payload);
        track(UploadAnalyticsEvent::completed,
              {{QStringLiteral("attempts"), record.attempts}, {QStringLiteral("has_vesk_id"), true}});
        auto e = createEvent(record, VeskCreateAnalyticsEvent::accepted);
        e.veskID = item.id;
        trackCreateEvent(e);
        finishUpload(self, record);
    }

    // The run starts from the event loop, after the caller's remaining steps (an enqueue posts
    // "queued" before anything of the upload happens).
    static void schedule(const Self& self, PendingUploadRecord record) {
        // The timer and the detached task hold copies of the record. A change made to it before a
        // new run must therefore be in the record passed here; updating the store alone does not
        // reach the run.
        QTimer::singleShot(0, QCoreApplication::instance(), [self, record] {
            spawnDetached(QStringLiteral("UploadService.process"),
                          [self, record]() { return process(self, record); });
        });
    }

    // The last step for an upload that was sent and failed for good. The reason may be absent,
    // when the error maps to none of the known ones.
    static void giveUp(const Self& self, const PendingUploadRecord& record, std::exception_ptr error,
                       const QString& description, std::optional<VeskCreateFailureReason> reason) {
        auto e = createEvent(record, VeskCreateAnalyticsEvent::failed);
        e.error = std::move(error);
        e.failureStage = QStringLiteral("background_upload");
        trackCreateEvent(e);
        failWithMessage(self, record, description, reason);
        finishUpload(self, record);
    }

    // A failed attempt: retried (after a wait) or given up.
    static QCoro::Task<void> attemptFailed(Self self, PendingUploadRecord record, std::exception_ptr error) {
        // An error without a known reason is treated as temporary and retried, as are timeouts and
        // temporary failures. The other reasons end the upload on the first failure, apart from
        // offline, which is handled below.
        const auto reason = veskCreateFailureReason(error);
        const bool retryable = !reason || *reason == VeskCreateFailureReason::timedOut ||
                               *reason == VeskCreateFailureReason::temporaryFailure;
        // Being offline is retried even at the attempt limit, because waitOffline gives that
        // attempt back. A timeout with attempts equal to maxAttempts is given up, while a lost
        // connection at the same count goes round again.
        const bool retry =
            reason == VeskCreateFailureReason::offline || (record.attempts < maxAttempts && retryable);
        const QString description = localizedDescribe(error);
        RemmetLog::error(QStringLiteral("Background upload failed (attempt %1/%2): %3")
                             .arg(record.attempts)
                             .arg(maxAttempts)
                             .arg(description),
                         category);
        // Reported for each failed attempt, including those that will be retried; the create event
        // for failure is sent only by giveUp, once the upload is over.
        QVariantMap properties = analyticsFailureProperties(error, QStringLiteral("background_upload"));
        properties.insert(QStringLiteral("attempts"), record.attempts);
        properties.insert(QStringLiteral("will_retry"), retry);
        track(UploadAnalyticsEvent::failed, properties);
        if (!retry) {
            giveUp(self, record, error, description, reason);
            co_return;
        }
        if (reason == VeskCreateFailureReason::offline) {
            QCoro::Task<void> wait = waitOffline(self, record, true);
            co_await std::move(wait);
        } else {
            // Attempts 1 to 5 give 2, 4, 8, 16 and 32 seconds, the last cut to 30; later attempts
            // stay at 30. The clamp also keeps the shift within a small range.
            const qint64 seconds =
                std::min<qint64>(qint64(1) << std::clamp<qint64>(record.attempts, 1, 5), 30);
            QCoro::Task<void> pause = self->m_environment.sleep(std::chrono::seconds(seconds));
            co_await std::move(pause);
        }
        // The id has stayed in m_scheduledUploadIDs throughout the wait, so neither an enqueue nor
        // a resume could start a second run of this record in the meantime.
        schedule(self, record);
    }

    // Gives the attempt back when one was counted, then waits for a usable path and 5 s more.
    static QCoro::Task<void> waitOffline(Self self, PendingUploadRecord& record, bool giveBack) {
        // process counts an attempt before sending, so a send that failed offline has to be
        // uncounted: 3 becomes 2, and the next run makes it 3 again. The record is the caller's
        // own, taken by reference, so the lower count reaches the following schedule call. Storing
        // it at once keeps the correction if the application quits during the wait.
        if (giveBack) {
            record.attempts -= 1;
            self->m_environment.store.upsert(record);
        }
        auto monitor = self->m_environment.makeNetworkMonitor();
        QCoro::Task<void> connected = waitForConnectivity(monitor);
        co_await std::move(connected);
        QCoro::Task<void> pause = self->m_environment.sleep(std::chrono::seconds(5));
        co_await std::move(pause);
    }

    // Prepares an unprocessed image into the body file; false when the record has ended.
    // (GCC 12 destroys some coroutine locals and temporaries twice: locals live at function
    // scope, and only named tasks and futures are co_awaited.)
    static QCoro::Task<bool> prepareRaw(Self self, PendingUploadRecord& record) {
        // This reference points into the service's environment and stays valid across suspensions
        // because self is held by value.
        const BackgroundUploadStore& store = self->m_environment.store;
        const std::optional<QString> rawPath = store.resolveInside(record.rawImagePath);
        std::exception_ptr failure;
        Prepared prepared;
        if (!rawPath) {
            dropMissingFile(self, record, QStringLiteral("Raw image file missing; dropping upload."),
                            QStringLiteral("missing_raw_upload_file"), QStringLiteral("raw_processing"));
            co_return false;
        }
        // An absent or unlisted identifier falls back to public.image, so the builder still gets a
        // type and the upload is not refused here.
        const UTType type = record.contentTypeIdentifier
                                ? UTType::known(*record.contentTypeIdentifier).value_or(UTType::image())
                                : UTType::image();
        ImageMetadataExtractor::CallerFields caller;
        caller.filename = record.originalFilename;
        caller.sourceType = normalizeRemmetSourceType(record.sourceType);
        // The worker gets copies of the path, type and caller fields and does not touch the record
        // or the service, which belong to the coroutine's thread.
        const QString path = *rawPath;
        // The future is made outside the co_await: GCC 12 destroys a temporary closure inside a
        // co_await expression twice.
        QFuture<Prepared> work = QtConcurrent::run([path, type, caller]() {
            Prepared result;
            // Any error is stored in the result, so that the awaiting side sees one kind of
            // outcome and handles read and build failures alike.
            try {
                result.raw = files::readAll(path);
                result.payload = ImageUploadPayloadBuilder::build(ImageAssetSource::data(*result.raw), type,
                                                                  caller, QStringLiteral("screenshot"), 2048);
            } catch (...) {
                result.error = std::current_exception();
            }
            return result;
        });
        prepared = co_await work;
        failure = prepared.error;
        if (!failure) {
            // The body is written before the record points to it, and the record is stored last.
            // Once needsProcessing is false in the store, a later run skips preparation and sends
            // the body file, even though the raw file may be gone. A failure in these steps is
            // treated like a failure to build the image.
            try {
                record.bodyFilePath = store.writeBody(prepared.payload->data, record.id);
                // A payload type without a MIME type, such as public.image, is sent as plain
                // binary data.
                record.contentTypeHeader = prepared.payload->contentType.preferredMIMEType().value_or(
                    QStringLiteral("application/octet-stream"));
                record.originalFilename = prepared.payload->filename;
                record.metadata = prepared.payload->metadataJson;
                record.needsProcessing = false;
                store.upsert(record);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        // The record has been finished by the time false is returned, so process must simply stop.
        if (failure) {
            rawPreparationFailed(self, record, failure);
            co_return false;
        }
        if (record.saveToPhotos == true && self->m_photoSaveHandler) {
            // The handler's failure is its own; the upload goes on.
            try {
                // The handler is awaited, so the upload does not start until saving has ended,
                // well or badly.
                QCoro::Task<void> save = self->m_photoSaveHandler(*prepared.raw);
                co_await std::move(save);
            } catch (...) {
                failure = std::current_exception();
            }
            // The variable is reused for the handler's error here; it no longer affects the
            // result, which is true from this point on.
            if (failure)
                RemmetLog::error(QStringLiteral("Failed to save raw upload to photos: ") +
                                     localizedDescribe(failure),
                                 category);
        }
        // The raw file can go only now that the stored record refers to the body file instead.
        // Removing it earlier would leave nothing to prepare from if writing the body failed or
        // the application quit.
        store.removeRawFile(record.id);
        co_return true;
    }

    // A stored session whose token could not be had (a failed refresh): wait as if offline.
    static QCoro::Task<void> waitForToken(Self self, PendingUploadRecord record) {
        // No attempt has been counted yet on this path, so nothing is given back. The record is
        // scheduled again unchanged and may come through here any number of times without reaching
        // the attempt limit.
        RemmetLog::info(QStringLiteral("No access token for the stored session; waiting to retry upload."),
                        category);
        QCoro::Task<void> wait = waitOffline(self, record, false);
        co_await std::move(wait);
        schedule(self, record);
    }

    // One run of one record. It ends in one of four ways: the upload is accepted, the record is
    // dropped, the failure goes to attemptFailed, or the wait for a token is started. A run does
    // not loop; a retry is a new run from schedule, which checks the token and the files afresh.
    static QCoro::Task<void> process(Self self, PendingUploadRecord record) {
        const BackgroundUploadStore& store = self->m_environment.store;
        std::optional<AuthSession> session;
        std::optional<QString> bodyPath;
        std::exception_ptr failure;
        std::optional<RemmetItem> item;
        UploadServiceImageUploadRequest request;
        bool prepared = true;

        const std::optional<QString> token =
            co_await self->m_sessionStore->accessToken(AccessTokenPolicy::allowCached);
        if (!token) {
            // No token is not the same as no session: a refresh that failed (offline, server
            // trouble) must not cost the user their upload.
            session = co_await self->m_sessionStore->load();
        }
        // The session is loaded only when there was no token, so this test means that both are
        // missing.
        if (!token && !session) {
            dropMissingSession(self, record);
            co_return;
        }
        if (!token) {
            // The wait is started as a separate task and this run returns, so its frame does not
            // stay suspended for the whole wait.
            spawnDetached(QStringLiteral("UploadService.waitForToken"),
                          [self, record]() { return waitForToken(self, record); });
            co_return;
        }

        // Done before the attempt is counted, so preparing the image uses up no attempt. On
        // success the record has been updated in place with the body path, header, name and
        // metadata used below.
        if (record.needsProcessing == true) {
            QCoro::Task<bool> preparing = prepareRaw(self, record);
            prepared = co_await std::move(preparing);
        }
        if (!prepared)
            co_return;

        // The count is stored before sending. If the application quits during the send, the
        // resumed record still remembers the attempt, so an upload that never finishes cannot
        // start again from zero each time.
        record.attempts += 1;
        store.upsert(record);

        // Resolved again on each run, after preparation, because prepareRaw may just have set the
        // path. No usable path ends the record.
        bodyPath = store.resolveInside(record.bodyFilePath);
        if (!bodyPath) {
            dropMissingFile(
                self, record,
                QStringLiteral("Upload body file missing at %1; dropping upload.").arg(record.bodyFilePath),
                QStringLiteral("missing_upload_body_file"), QStringLiteral("start_upload"));
            co_return;
        }
        // The request is built anew from the file on each attempt, since sending moves it away. A
        // read error is kept as an ordinary failure and so passes through the same retry rules as
        // a network error.
        try {
            request.fileData = files::readAll(*bodyPath);
            request.filename = record.originalFilename.value_or(QStringLiteral("upload.jpg"));
            request.contentType = record.contentTypeHeader;
            request.sourceType = normalizeRemmetSourceType(record.sourceType);
            request.sourceUrl = record.sourceUrl;
            request.metadata = record.metadata;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            try {
                QCoro::Task<RemmetItem> upload = self->m_uploadImage(std::move(request));
                item = co_await std::move(upload);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        if (failure) {
            // The task gets its own copy of the record with the new count, which attemptFailed
            // compares with the limit.
            spawnDetached(QStringLiteral("UploadService.attemptFailed"),
                          [self, record, failure]() { return attemptFailed(self, record, failure); });
            co_return;
        }
        accepted(self, record, *item);
    }

    // The direct path: no record, no files, no notification and no retry. The fresh id serves only
    // to tie the analytics events of this upload together, and the attempt number is fixed at 1.
    static QCoro::Task<RemmetItem> uploadImmediately(Self self, UploadServiceImageUploadRequest request) {
        const QUuid id = QUuid::createUuid();
        // Copied first, because the request is moved into the upload and the closing events still
        // need both values.
        const auto sourceType = request.sourceType;
        const QString contentType = request.contentType;
        trackCreateEvent({VeskCreateAnalyticsEvent::attempted,
                          sourceType,
                          VeskCreateFlow::syncUpload,
                          id,
                          1,
                          std::nullopt,
                          nullptr,
                          std::nullopt,
                          std::nullopt,
                          {}});
        std::exception_ptr failure;
        std::optional<RemmetItem> item;
        try {
            QCoro::Task<RemmetItem> upload = self->m_uploadImage(std::move(request));
            item = co_await std::move(upload);
        } catch (...) {
            failure = std::current_exception();
        }
        const QVariantMap extra{{QStringLiteral("content_type"), contentType}};
        if (failure) {
            trackCreateEvent({VeskCreateAnalyticsEvent::failed, sourceType, VeskCreateFlow::syncUpload, id, 1,
                              std::nullopt, failure, std::nullopt, QStringLiteral("sync_upload"), extra});
            // The failure is reported and then passed on unchanged; handling it is up to the
            // awaiting caller.
            std::rethrow_exception(failure);
        }
        trackCreateEvent({VeskCreateAnalyticsEvent::accepted, sourceType, VeskCreateFlow::syncUpload, id, 1,
                          item->id, nullptr, std::nullopt, std::nullopt, extra});
        co_return std::move(*item);
    }
};

UploadService::UploadService(std::shared_ptr<AuthSessionStoring> sessionStore, UploadImage uploadImage,
                             PhotoSaveHandler photoSaveHandler, Environment environment)
    : m_sessionStore(std::move(sessionStore)), m_uploadImage(std::move(uploadImage)),
      m_photoSaveHandler(std::move(photoSaveHandler)), m_environment(std::move(environment)) {
    // Empty members of the environment are replaced by the real ones here, so the rest of the code
    // can use them without testing for null.
    if (!m_environment.makeNetworkMonitor)
        m_environment.makeNetworkMonitor = [] { return systemNetworkMonitor(); };
    if (!m_environment.sleep)
        m_environment.sleep = &waitOnMainLoop;
    if (!m_environment.clock)
        m_environment.clock = Clock::shared();
    if (!m_environment.notificationCenter)
        m_environment.notificationCenter = &NotificationCenter::defaultCenter();
}

std::shared_ptr<UploadService> UploadService::create(std::shared_ptr<AuthSessionStoring> sessionStore,
                                                     UploadImage uploadImage,
                                                     PhotoSaveHandler photoSaveHandler,
                                                     bool shouldResumePendingUploads,
                                                     Environment environment) {
    // The service must be owned by a shared_ptr from the start, since enqueueing, direct uploads
    // and resuming obtain shared or weak pointers to it from itself.
    std::shared_ptr<UploadService> service(new UploadService(std::move(sessionStore), std::move(uploadImage),
                                                             std::move(photoSaveHandler),
                                                             std::move(environment)));
    if (shouldResumePendingUploads)
        service->resumePendingUploadsIfNeeded(QStringLiteral("app_start"));
    return service;
}

std::shared_ptr<UploadService> UploadService::create(std::shared_ptr<AuthSessionStoring> sessionStore,
                                                     UploadImage uploadImage,
                                                     PhotoSaveHandler photoSaveHandler,
                                                     bool shouldResumePendingUploads) {
    return create(std::move(sessionStore), std::move(uploadImage), std::move(photoSaveHandler),
                  shouldResumePendingUploads, Environment{});
}

QCoro::Task<QUuid> UploadService::enqueueBackgroundUpload(
    QByteArray fileData, QString filename, QString contentType, std::optional<RemmetSourceType> sourceType,
    std::optional<QString> sourceUrl, std::optional<QString> metadata, std::optional<QUuid> uploadId) {
    // Everything this needs after a suspension is held here, not read through `this`.
    const auto self = shared_from_this();
    // A caller may bring its own id to recognise the upload later. Such an id is refused while an
    // earlier upload with it is still scheduled, and becomes free again when finishUpload runs.
    const QUuid id = uploadId ? *uploadId : QUuid::createUuid();
    // Sent before any check, so a refused enqueue shows up as attempted and then failed under the
    // same id.
    trackCreateEvent({VeskCreateAnalyticsEvent::attempted,
                      sourceType,
                      VeskCreateFlow::backgroundUpload,
                      id,
                      0,
                      std::nullopt,
                      nullptr,
                      std::nullopt,
                      std::nullopt,
                      {}});
    // The steps below put their error here instead of throwing, so that the single block after
    // them can report it once before rethrowing. Each step runs only if none before it has failed.
    std::exception_ptr failure;
    if (self->m_scheduledUploadIDs.contains(id))
        failure = std::make_exception_ptr(UploadAlreadyScheduledError(id));
    std::optional<QString> token;
    if (!failure) {
        // Enqueueing demands a token now, which is stricter than a later run: there, a stored
        // session without a token only makes the upload wait.
        token = co_await self->m_sessionStore->accessToken(AccessTokenPolicy::allowCached);
        if (!token)
            failure = std::make_exception_ptr(BackgroundUploadError::missingSession());
    }
    // The id may have been scheduled by another enqueue while the token was fetched.
    if (!failure && self->m_scheduledUploadIDs.contains(id))
        failure = std::make_exception_ptr(UploadAlreadyScheduledError(id));
    const BackgroundUploadStore& store = self->m_environment.store;
    QString bodyPath;
    // The body is stored under the upload's id, so it is written only after the duplicate check; a
    // refused enqueue must not touch the file of the running upload. There is no suspension from
    // that check to the insert below, so the answer still holds when the id is claimed.
    if (!failure) {
        try {
            bodyPath = store.writeBody(fileData, id);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        trackCreateEvent({VeskCreateAnalyticsEvent::failed,
                          sourceType,
                          VeskCreateFlow::backgroundUpload,
                          id,
                          0,
                          std::nullopt,
                          failure,
                          std::nullopt,
                          QStringLiteral("enqueue"),
                          {}});
        std::rethrow_exception(failure);
    }

    // needsProcessing is not set here: the bytes given to an enqueue are sent as they are, without
    // the preparation step.
    PendingUploadRecord record;
    record.id = id;
    record.bodyFilePath = bodyPath;
    record.contentTypeHeader = contentType;
    record.createdAt = self->m_environment.clock->now();
    record.attempts = 0;
    record.originalFilename = filename;
    if (sourceType)
        record.sourceType = rawValue(*sourceType);
    record.sourceUrl = sourceUrl;
    record.metadata = metadata;

    // The id is claimed before the record is stored. A resume pass that runs later and finds the
    // record in the store then skips it instead of starting a second run.
    self->m_scheduledUploadIDs.insert(id);
    store.upsert(record);
    Private::schedule(self, record);
    Private::post(self, VeskUploadNotificationName::veskUploadQueued, Private::payloadFor(record));
    track(UploadAnalyticsEvent::queued,
          {{QStringLiteral("bytes"), qint64(fileData.size())},
           {QStringLiteral("content_type"), contentType},
           {QStringLiteral("source_type"), sourceType ? rawValue(*sourceType) : QStringLiteral("unknown")},
           {QStringLiteral("has_source_url"), sourceUrl.has_value()},
           {QStringLiteral("has_metadata"), metadata.has_value()}});
    co_return id;
}

void UploadService::resumePendingUploadsIfNeeded(const QString& reason) {
    // The flag is never cleared, so a service resumes stored uploads at most once; later calls
    // leave a breadcrumb and do nothing else.
    if (m_hasRequestedPendingUploadResume) {
        addStartupBreadcrumb(QStringLiteral("resume_skipped"),
                             {{QStringLiteral("reason"), reason},
                              {QStringLiteral("state"), QStringLiteral("already_requested")}});
        return;
    }
    m_hasRequestedPendingUploadResume = true;
    addStartupBreadcrumb(QStringLiteral("resume_requested"), {{QStringLiteral("reason"), reason}});
    // The queued callback holds a weak pointer, so it does not prolong the life of a service
    // released before the event loop gets to it; in that case the records stay in the store
    // untouched.
    std::weak_ptr<UploadService> weak = weak_from_this();
    auto work = [weak, reason] {
        const auto self = weak.lock();
        if (!self)
            return;
        // The store is read when the callback runs, not when resuming was requested, so the list
        // may include uploads enqueued in between. Those are already in the set and are skipped.
        const QList<PendingUploadRecord> records = self->m_environment.store.loadRecords();
        QList<PendingUploadRecord> claimed;
        for (const PendingUploadRecord& record : records) {
            if (self->m_scheduledUploadIDs.contains(record.id))
                continue;
            // Claiming an id here blocks an enqueue with the same id, just as a new upload's own
            // claim does. With three stored records of which one is already scheduled, the
            // breadcrumb reports 3 pending and 2 resumed.
            self->m_scheduledUploadIDs.insert(record.id);
            claimed.append(record);
        }
        addStartupBreadcrumb(QStringLiteral("resume_loaded_records"),
                             {{QStringLiteral("pending_record_count"), qint64(records.size())},
                              {QStringLiteral("resume_record_count"), qint64(claimed.size())},
                              {QStringLiteral("reason"), reason}});
        for (const PendingUploadRecord& record : claimed)
            Private::schedule(self, record);
    };
    // Runs from the event loop, after the caller has returned (create() included, so the
    // service is already owned when it looks itself up).
    QTimer::singleShot(0, QCoreApplication::instance(), work);
}

QSet<QUuid> UploadService::pendingBackgroundUploadIDs() {
    return pendingBackgroundUploadIDs(BackgroundUploadStore());
}

// Reads the store without needing a service. A record stays there until its upload has ended, so
// the result covers uploads waiting for a retry or being sent as well as those not yet started.
QSet<QUuid> UploadService::pendingBackgroundUploadIDs(const BackgroundUploadStore& store) {
    QSet<QUuid> ids;
    for (const PendingUploadRecord& record : store.loadRecords())
        ids.insert(record.id);
    return ids;
}

QCoro::Task<QString> UploadService::uploadSync(QByteArray fileData, QString filename, QString contentType,
                                               std::optional<RemmetSourceType> sourceType,
                                               std::optional<QString> sourceUrl,
                                               std::optional<QString> metadata) {
    // Arguments are made before the co_await: GCC 12 destroys temporaries of a co_await
    // expression twice.
    UploadServiceImageUploadRequest request{std::move(fileData), std::move(filename),  std::move(contentType),
                                            sourceType,          std::move(sourceUrl), std::move(metadata)};
    // The task holds its own pointer to the service, so the upload outlives the caller's
    // reference. Errors from it pass through to whoever awaits this coroutine.
    QCoro::Task<RemmetItem> upload = Private::uploadImmediately(shared_from_this(), std::move(request));
    const RemmetItem item = co_await std::move(upload);
    co_return item.id;
}

QCoro::Task<RemmetItem> UploadService::uploadSyncItem(QByteArray fileData, QString filename,
                                                      QString contentType,
                                                      std::optional<RemmetSourceType> sourceType,
                                                      std::optional<QString> sourceUrl,
                                                      std::optional<QString> metadata) {
    // Not a coroutine itself: it returns the inner task, and the request has already been built
    // from the arguments by then.
    return Private::uploadImmediately(shared_from_this(),
                                      {std::move(fileData), std::move(filename), std::move(contentType),
                                       sourceType, std::move(sourceUrl), std::move(metadata)});
}

// No work is tied to the identifier, so the completion, when given, is called before this returns.
void UploadService::handleEvents(const QString& identifier, const std::function<void()>& completion) {
    Q_UNUSED(identifier);
    if (completion)
        completion();
}

} // namespace vesk
