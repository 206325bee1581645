#pragma once
// The backend operations one save needs. ConvexVeskSaver is the implementation; the save
// coordinator and the drop pipeline see only this.

#include "VeskMac/capture/DropItem.h"
#include "VeskMac/capture/ImagePreparer.h"
#include "VeskMac/capture/SaveRecords.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/async/AsyncStream.h"
#include "platform/foundation/async/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

class VeskSaving {
public:
    virtual ~VeskSaving();

    virtual QCoro::Task<BackendSaveResult> saveLink(DroppedLink link, DropSurface surface) = 0;
    // The media identifier. The token is cancelled when the upload's group has failed.
    virtual QCoro::Task<QString> uploadImage(PreparedImage image, int index, std::optional<Url> sourceURL,
                                             CancellationToken token = {}) = 0;
    virtual QCoro::Task<BackendSaveResult> createImageItem(QStringList mediaIDs, std::optional<Url> sourceURL,
                                                           DropSurface surface) = 0;
    // Never throws: a failed deletion is reported and the rest are still tried.
    virtual QCoro::Task<void> discardUploadedMedia(QStringList mediaIDs) = 0;
    virtual QCoro::Task<void> addToList(QString itemID, QString listID) = 0;
    virtual QCoro::Task<void> removeFromList(QString itemID, QString listID) = 0;
    virtual QCoro::Task<void> deleteItem(QString id) = 0;
    // Subscribes at once; the stream ends when the subscription does.
    virtual AsyncStream<VeskSnapshot> snapshots(QString itemID) = 0;
};

} // namespace vesk
