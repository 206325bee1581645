#pragma once
// The backend side of a desktop save: what the backend is told about it (capture source, the
// surface the drop came from, "macos_app", the moment in milliseconds), media clean-up, list
// membership, deletion and the item's details while the backend reads it. No retries here.

#include "VeskAPI/core/ConvexRemmetClient.h"
#include "VeskMac/capture/CaptureErrorReporting.h"
#include "VeskMac/capture/VeskSaving.h"

#include <memory>

namespace vesk {

class Clock;
struct ClientSourceEvidence;

class ConvexVeskSaver final : public VeskSaving {
public:
    // clock: where each create's capture time is read.
    ConvexVeskSaver(ConvexRemmetClient client, std::shared_ptr<CaptureErrorReporting> reporter,
                    std::shared_ptr<const Clock> clock);

    QCoro::Task<BackendSaveResult> saveLink(DroppedLink link, DropSurface surface) override;
    QCoro::Task<QString> uploadImage(PreparedImage image, int index, std::optional<Url> sourceURL,
                                     CancellationToken token = {}) override;
    QCoro::Task<BackendSaveResult> createImageItem(QStringList mediaIDs, std::optional<Url> sourceURL,
                                                   DropSurface surface) override;
    QCoro::Task<void> discardUploadedMedia(QStringList mediaIDs) override;
    QCoro::Task<void> addToList(QString itemID, QString listID) override;
    QCoro::Task<void> removeFromList(QString itemID, QString listID) override;
    QCoro::Task<void> deleteItem(QString id) override;
    AsyncStream<VeskSnapshot> snapshots(QString itemID) override;

    // Built anew for each create; capturedAt is read from the saver's clock.
    ClientSourceEvidence evidence(DropSurface surface, std::optional<QString> sourceURL) const;

private:
    ConvexRemmetClient m_client;
    std::shared_ptr<CaptureErrorReporting> m_reporter;
    std::shared_ptr<const Clock> m_clock;
};

} // namespace vesk
