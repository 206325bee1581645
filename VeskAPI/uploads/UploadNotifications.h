#pragma once
// What the background upload queue tells the rest of an application, on the default
// notification centre: an upload was queued, accepted (an item was created), or given up.

#include "VeskAPI/errors/VeskCreateFailureReason.h"
#include "platform/foundation/NotificationCenter.h"

#include <QString>
#include <QUuid>
#include <QVariantMap>

#include <optional>

namespace vesk {

namespace VeskUploadNotificationName {
inline const QString veskUploadQueued = QStringLiteral("veskUploadQueued");
inline const QString veskUploadAccepted = QStringLiteral("veskUploadAccepted");
inline const QString veskUploadFailed = QStringLiteral("veskUploadFailed");
} // namespace VeskUploadNotificationName

namespace VeskUploadNotificationUserInfoKey {
inline const QString uploadID = QStringLiteral("upload_id");
inline const QString veskID = QStringLiteral("vesk_id");
inline const QString errorMessage = QStringLiteral("error_message");
inline const QString createFailureReason = QStringLiteral("create_failure_reason");
} // namespace VeskUploadNotificationUserInfoKey

struct VeskUploadNotificationPayload {
    QUuid uploadID;
    std::optional<QString> veskID;
    std::optional<QString> errorMessage;
    std::optional<VeskCreateFailureReason> createFailureReason;

    // Every value is text; absent fields leave no key.
    QVariantMap userInfo() const;
    // None without a text "upload_id" that is a UUID.
    static std::optional<VeskUploadNotificationPayload> fromNotification(const Notification& notification);

    friend bool operator==(const VeskUploadNotificationPayload&,
                           const VeskUploadNotificationPayload&) = default;
};

// The canonical upper-case text of a UUID.
QString uuidText(const QUuid& id);
// A UUID from its text in either case; none otherwise.
std::optional<QUuid> uuidFromText(const QString& text);

} // namespace vesk
