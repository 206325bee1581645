#pragma once
// The library's upload queue for images. A background upload writes the bytes and a pending
// record to disk, returns its id at once and is then uploaded by a task of its own, with
// retries, a wait for connectivity, clean-up, notifications and telemetry; records left by
// an earlier process are taken up again by a resume. An immediate upload hands the bytes
// straight to the upload function.
//
// The service makes no request itself: uploadImage is the owner's (the catalogue's image
// upload). Everything runs on the main thread; a processing task holds the service for as
// long as it runs, the resume does not.

#include "VeskAPI/auth/AuthSessionStoring.h"
#include "VeskAPI/models/RemmetItem.h"
#include "VeskAPI/models/RemmetSourceType.h"
#include "VeskAPI/uploads/BackgroundUploadStore.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/NotificationCenter.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class ConvexNetworkMonitor;

struct UploadServiceImageUploadRequest {
    QByteArray fileData;
    QString filename;
    QString contentType;
    std::optional<RemmetSourceType> sourceType;
    std::optional<QString> sourceUrl;
    std::optional<QString> metadata;
};

// Enqueueing an id whose earlier upload is still running is refused: two runs would upload
// the same bytes twice and remove each other's files.
class UploadAlreadyScheduledError final : public Error {
public:
    explicit UploadAlreadyScheduledError(QUuid id) : m_id(id) {}
    const QUuid& uploadID() const { return m_id; }
    QString typeName() const override { return QStringLiteral("UploadAlreadyScheduledError"); }
    QString description() const override;

private:
    QUuid m_id;
};

class UploadService : public std::enable_shared_from_this<UploadService> {
public:
    using UploadImage = std::function<QCoro::Task<RemmetItem>(UploadServiceImageUploadRequest)>;
    using PhotoSaveHandler = std::function<QCoro::Task<void>(QByteArray)>;
    using Sleep = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    // What the platform gives the service; tests replace any of it.
    struct Environment {
        BackgroundUploadStore store;
        // A new monitor per connectivity wait; the system's (QNetworkInformation, where an
        // unknown state counts as online) unless replaced.
        std::function<std::shared_ptr<ConvexNetworkMonitor>()> makeNetworkMonitor;
        // A wait between attempts; a main-loop timer unless replaced.
        Sleep sleep;
        std::shared_ptr<Clock> clock;
        NotificationCenter* notificationCenter = nullptr;
        // The background-session identifier; only kept.
        QString sessionIdentifier;
    };

    static std::shared_ptr<UploadService> create(std::shared_ptr<AuthSessionStoring> sessionStore,
                                                 UploadImage uploadImage, PhotoSaveHandler photoSaveHandler,
                                                 bool shouldResumePendingUploads, Environment environment);
    static std::shared_ptr<UploadService> create(std::shared_ptr<AuthSessionStoring> sessionStore,
                                                 UploadImage uploadImage, PhotoSaveHandler photoSaveHandler,
                                                 bool shouldResumePendingUploads);

    static constexpr int maxAttempts = 3;

    // The upload id. Throws BackgroundUploadError missingSession, UploadAlreadyScheduledError or
    // the file system's error; nothing is stored or posted then.
    QCoro::Task<QUuid> enqueueBackgroundUpload(QByteArray fileData, QString filename, QString contentType,
                                               std::optional<RemmetSourceType> sourceType,
                                               std::optional<QString> sourceUrl,
                                               std::optional<QString> metadata,
                                               std::optional<QUuid> uploadId = std::nullopt);
    // Once per service; returns at once.
    void resumePendingUploadsIfNeeded(const QString& reason);
    static QSet<QUuid> pendingBackgroundUploadIDs();
    static QSet<QUuid> pendingBackgroundUploadIDs(const BackgroundUploadStore& store);

    // The new item's id, or item; the upload function's error unchanged.
    QCoro::Task<QString> uploadSync(QByteArray fileData, QString filename, QString contentType,
                                    std::optional<RemmetSourceType> sourceType,
                                    std::optional<QString> sourceUrl, std::optional<QString> metadata);
    QCoro::Task<RemmetItem> uploadSyncItem(QByteArray fileData, QString filename, QString contentType,
                                           std::optional<RemmetSourceType> sourceType,
                                           std::optional<QString> sourceUrl, std::optional<QString> metadata);

    // Calls completion at once.
    void handleEvents(const QString& identifier, const std::function<void()>& completion);

    const QString& sessionIdentifier() const { return m_environment.sessionIdentifier; }
    const BackgroundUploadStore& store() const { return m_environment.store; }

private:
    struct Private;
    UploadService(std::shared_ptr<AuthSessionStoring> sessionStore, UploadImage uploadImage,
                  PhotoSaveHandler photoSaveHandler, Environment environment);

    std::shared_ptr<AuthSessionStoring> m_sessionStore;
    UploadImage m_uploadImage;
    PhotoSaveHandler m_photoSaveHandler;
    Environment m_environment;
    bool m_hasRequestedPendingUploadResume = false;
    QSet<QUuid> m_scheduledUploadIDs;
};

} // namespace vesk
