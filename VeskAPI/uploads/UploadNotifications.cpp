/*
 * Converts upload notifications to and from the string-keyed map that the notification centre
 * carries. The sender calls userInfo, and the receiver calls fromNotification, which reads the
 * same keys back. Reading is tolerant of everything but the upload id: a bad optional value
 * becomes an absent field, while a bad id rejects the whole notification.
 */
#include "VeskAPI/uploads/UploadNotifications.h"

#include "platform/foundation/Text.h"

namespace vesk {
namespace {

// Blank text counts as absent and padding is removed, so a message of spaces written by userInfo
// comes back as nullopt.
std::optional<QString> trimmedText(const QVariant& value) {
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    QString trimmed = text::trimmed(value.toString());
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace

QString uuidText(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromText(const QString& text) {
    // Only the bare 36-character form; QUuid would also take braces.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // fromString reports a parse failure by returning the null UUID, so a null result is accepted
    // only when the text really spells it.
    if (id.isNull() && text != u"00000000-0000-0000-0000-000000000000")
        return std::nullopt;
    return id;
}

QVariantMap VeskUploadNotificationPayload::userInfo() const {
    namespace Key = VeskUploadNotificationUserInfoKey;
    QVariantMap info{{Key::uploadID, uuidText(uploadID)}};
    if (veskID)
        info.insert(Key::veskID, *veskID);
    if (errorMessage)
        info.insert(Key::errorMessage, *errorMessage);
    if (createFailureReason)
        info.insert(Key::createFailureReason, rawValue(*createFailureReason));
    return info;
}

std::optional<VeskUploadNotificationPayload>
VeskUploadNotificationPayload::fromNotification(const Notification& notification) {
    namespace Key = VeskUploadNotificationUserInfoKey;
    const QVariantMap& info = notification.userInfo;
    // A missing key gives an invalid QVariant, whose type is not QString, so the type test covers
    // absence too.
    const QVariant id = info.value(Key::uploadID);
    if (id.typeId() != QMetaType::QString)
        return std::nullopt;
    auto uploadID = uuidFromText(id.toString());
    if (!uploadID)
        return std::nullopt;
    VeskUploadNotificationPayload payload;
    payload.uploadID = *uploadID;
    payload.veskID = trimmedText(info.value(Key::veskID));
    payload.errorMessage = trimmedText(info.value(Key::errorMessage));
    const QVariant reason = info.value(Key::createFailureReason);
    if (reason.typeId() == QMetaType::QString)
        payload.createFailureReason = fromRawValue<VeskCreateFailureReason>(reason.toString());
    return payload;
}

} // namespace vesk
