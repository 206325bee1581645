/*
 * Takes one import from pasted text to a finished list. start() sends the link in a detached task,
 * whose result goes to startSucceeded() or startFailed(); success stores the job id and calls
 * observeJob(), which reads job records from a stream until one is terminal. The records land in
 * m_job, from which statusText() derives its line. Changes go through setters that emit a signal
 * when the value really differs, so a view can redraw on signals alone. canStart() is the gate
 * that keeps a second import from starting.
 */
#include "VeskMac/library/GoogleMapsImportModel.h"

#include "VeskAPI/errors/UserDisplayMessage.h"
#include "VeskAPI/telemetry/AnalyticsEvents.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/async/Detached.h"

namespace vesk {

using localization::VeskMac;

namespace {

// The link as the user means it: surrounding blanks and line breaks are not part of it.
std::optional<Url> linkOf(const QString& text) {
    return Url::parse(text::trimmed(text));
}

} // namespace

std::shared_ptr<GoogleMapsImportModel> GoogleMapsImportModel::create(ConvexRemmetClient client,
                                                                     AnalyticsTrack track) {
    return std::shared_ptr<GoogleMapsImportModel>(
        new GoogleMapsImportModel(std::move(client), std::move(track)));
}

GoogleMapsImportModel::GoogleMapsImportModel(ConvexRemmetClient client, AnalyticsTrack track)
    : m_client(std::move(client)), m_track(std::move(track)) {}

GoogleMapsImportModel::~GoogleMapsImportModel() = default;

void GoogleMapsImportModel::setUrlText(const QString& text) {
    if (text == m_urlText)
        return;
    m_urlText = text;
    Q_EMIT urlTextChanged();
}

bool GoogleMapsImportModel::canStart() const {
    // Each test covers a different stretch: m_isStarting from the press to the backend's reply,
    // m_importJobId from an accepted start onwards, and m_job a job followed through observeJob()
    // without a start.
    if (m_isStarting || m_job || m_importJobId)
        return false;
    const auto url = linkOf(m_urlText);
    if (!url)
        return false;
    const QString scheme = url->scheme();
    // As written: "HTTPS" is refused like "ftp". Whether the link is really a shared list is
    // for the backend to say.
    return !scheme.isEmpty() && scheme.startsWith(QLatin1String("http"));
}

QString GoogleMapsImportModel::statusText() const {
    if (!m_job)
        return localized(VeskMac, "Preparing import");
    switch (m_job->status) {
    case ImportJobStatus::queued:
    case ImportJobStatus::processing:
        if (m_job->title)
            return localizedFormat(VeskMac, "Importing %@", *m_job->title);
        return localized(VeskMac, "Importing Google Maps List");
    case ImportJobStatus::completed:
        // Zero is tested first, as it would otherwise read "Imported 0 places". With 10 items, 7
        // completed gives "Imported 7 of 10 places" and 10 completed gives "Imported 10 places".
        if (m_job->totalItems == 0)
            return localized(VeskMac, "Imported empty list");
        if (m_job->completedItems < m_job->totalItems)
            return localizedFormat(VeskMac, "Imported %lld of %lld places", m_job->completedItems,
                                   m_job->totalItems);
        return localizedFormat(VeskMac, "Imported %lld places", m_job->completedItems);
    case ImportJobStatus::failed:
    case ImportJobStatus::cancelled:
        break;
    }
    return localized(VeskMac, "Something went wrong.");
}

void GoogleMapsImportModel::start() {
    if (!canStart())
        return;
    const auto url = linkOf(m_urlText);
    if (!url)
        return;
    // Set before the task is spawned, so a second press during the request is turned away by
    // canStart().
    setIsStarting(true);
    setErrorMessage(std::nullopt);
    // Not kept and never cancelled: closing the window does not take back an import the
    // backend may already be running.
    spawnDetached(QStringLiteral("GoogleMapsImportModel.start"),
                  [self = shared_from_this(), url = *url]() -> QCoro::Task<void> {
                      // The outcome is carried out of the try block, so an exception thrown by
                      // startSucceeded() is not mistaken for a failed start. The task works on its
                      // own copy of the link, and later edits of the field do not reach it.
                      std::optional<ImportJobStartResult> result;
                      std::exception_ptr failure;
                      try {
                          auto call = self->m_client.startGoogleMapsImport(url, true, photoLimit);
                          result.emplace(co_await call);
                      } catch (...) {
                          failure = std::current_exception();
                      }
                      if (result)
                          self->startSucceeded(*result);
                      else
                          self->startFailed(failure);
                  });
}

void GoogleMapsImportModel::startSucceeded(const ImportJobStartResult& result) {
    if (m_track)
        m_track(analyticsWireName(MacAppAnalyticsEvent::googleMapsImportStarted),
                {{QStringLiteral("import_job_id"), result.importJobId}});
    // The id is stored before m_isStarting is cleared. In the other order the listeners of
    // isStartingChanged could find canStart() true for a moment and offer a second import.
    setImportJobId(result.importJobId);
    observeJob(result.importJobId);
    setIsStarting(false);
}

void GoogleMapsImportModel::startFailed(std::exception_ptr error) {
    // No job: the user may correct the link and start again.
    setErrorMessage(userDisplayMessage(error));
    // With no job id stored, canStart() again depends on the link alone.
    setIsStarting(false);
}

void GoogleMapsImportModel::observeJob(const QString& importJobId) {
    // The former task is cancelled first, so that two loops do not both write to m_job.
    m_streamTask.cancel();
    auto stream = std::make_shared<AsyncStream<ImportJob>>(m_client.streamImportJob(importJobId));
    m_streamTask =
        TaskHandle::start([self = shared_from_this(), stream](CancellationToken token) -> QCoro::Task<void> {
            try {
                for (;;) {
                    auto next = stream->next(token);
                    auto record = co_await next;
                    // The stream ended without a terminal record: the last job stays as it is and
                    // onFinished is not called.
                    if (!record)
                        break;
                    // Status and list id are copied out here because the record is moved from two
                    // lines below.
                    const ImportJobStatus status = record->status;
                    const std::optional<QString> listID = record->destinationListId;
                    // The record is published before onFinished runs, so its receiver finds the
                    // model already showing the completed job.
                    self->setJob(std::move(*record));
                    if (status == ImportJobStatus::completed) {
                        self->onFinished(listID);
                        break;
                    }
                    if (isTerminal(status))
                        break;
                }
            } catch (const CancellationError&) {
                // The window closed: end silently.
            } catch (...) {
                // The last record stays on screen; nothing subscribes again.
                self->setErrorMessage(userDisplayMessage(std::current_exception()));
            }
            // Reached after a normal end, a cancellation and a stream error alike, since the
            // handlers above do not rethrow.
            stream->cancel();
        });
}

void GoogleMapsImportModel::cancelStream() {
    // The running task holds a shared pointer to the model, so dropping the window's pointer alone
    // would not end the subscription.
    m_streamTask.cancel();
}

void GoogleMapsImportModel::setJob(std::optional<ImportJob> job) {
    // A record equal to the last one emits nothing, which spares the view a needless refresh.
    if (job == m_job)
        return;
    m_job = std::move(job);
    Q_EMIT jobChanged();
}

void GoogleMapsImportModel::setIsStarting(bool starting) {
    if (starting == m_isStarting)
        return;
    m_isStarting = starting;
    Q_EMIT isStartingChanged();
}

void GoogleMapsImportModel::setErrorMessage(std::optional<QString> message) {
    if (message == m_errorMessage)
        return;
    m_errorMessage = std::move(message);
    Q_EMIT errorMessageChanged();
}

void GoogleMapsImportModel::setImportJobId(std::optional<QString> id) {
    if (id == m_importJobId)
        return;
    m_importJobId = std::move(id);
    Q_EMIT importJobIdChanged();
}

} // namespace vesk
