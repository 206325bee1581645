#pragma once
// The model of the map-list import window: checks the pasted shared-list link, starts the
// import on the backend, follows the import job live and turns it into one status line, and
// hands the finished list to its owner.
//
// One import per model: once a start has succeeded the job id is known and no second start
// is offered, even before the first job record arrives (a second press would make a second
// list on the backend). A new import needs a new model.
//
// Made only as a shared pointer: the start and the job subscription run in tasks that keep
// the model alive, so an import started just before its window closed still finishes and
// still reports its list. Closing the window cancels the subscription (cancelStream()).
// Main thread only.

#include "VeskAPI/core/ConvexRemmetClient.h"
#include "VeskAPI/lists/ImportJob.h"
#include "VeskAPI/telemetry/AnalyticsSink.h"
#include "platform/foundation/async/TaskHandle.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class GoogleMapsImportModel final : public QObject,
                                    public std::enable_shared_from_this<GoogleMapsImportModel> {
    Q_OBJECT
public:
    // The backend's import takes at most this many photos per place.
    static constexpr qint64 photoLimit = 4;

    // track: where "mac google maps import started" goes.
    static std::shared_ptr<GoogleMapsImportModel> create(ConvexRemmetClient client, AnalyticsTrack track);
    ~GoogleMapsImportModel() override;

    const QString& urlText() const { return m_urlText; }
    void setUrlText(const QString& text);
    const std::optional<ImportJob>& job() const { return m_job; }
    bool isStarting() const { return m_isStarting; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }
    // The job the model follows, from the moment the backend accepted the start.
    const std::optional<QString>& importJobId() const { return m_importJobId; }

    // Whether the import button may be used: nothing starting or started yet, and the trimmed
    // text is a URL whose scheme begins with "http" as written.
    bool canStart() const;
    QString statusText() const;

    // Starts an import of urlText when canStart() holds, else does nothing. Returns at once.
    void start();
    // Follows the job with that id, replacing any job followed before.
    void observeJob(const QString& importJobId);
    // Ends following the job (the window closed); nothing else changes.
    void cancelStream();
    const TaskHandle& streamTask() const { return m_streamTask; }

    // Called once, when the job completes, with the job's destination list (or none).
    std::function<void(std::optional<QString>)> onFinished = [](std::optional<QString>) {};

Q_SIGNALS:
    void urlTextChanged();
    void jobChanged();
    void isStartingChanged();
    void errorMessageChanged();
    void importJobIdChanged();

private:
    GoogleMapsImportModel(ConvexRemmetClient client, AnalyticsTrack track);

    void setJob(std::optional<ImportJob> job);
    void setIsStarting(bool starting);
    void setErrorMessage(std::optional<QString> message);
    void setImportJobId(std::optional<QString> id);
    void startSucceeded(const ImportJobStartResult& result);
    void startFailed(std::exception_ptr error);

    QString m_urlText;
    std::optional<ImportJob> m_job;
    bool m_isStarting = false;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_importJobId;
    ConvexRemmetClient m_client;
    AnalyticsTrack m_track;
    TaskHandle m_streamTask;
};

} // namespace vesk
