#include "VeskAPI/uploads/BackgroundUploadRecord.h"

#include "VeskAPI/uploads/UploadNotifications.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/Json.h"

namespace vesk {
namespace {

QUuid readUuid(const JsonValueReader& v) {
    const QString text = v.toString();
    auto id = uuidFromText(text);
    if (!id)
        json::detail::fail(DecodingError::Kind::dataCorrupted, v.pathNode(),
                           QStringLiteral("Attempted to decode UUID from invalid UUID string."));
    return *id;
}

} // namespace

PendingUploadRecord PendingUploadRecord::decode(const JsonObjectReader& r) {
    PendingUploadRecord record;
    record.id = r.required("id", &readUuid);
    record.bodyFilePath = r.required<QString>("bodyFilePath");
    record.contentTypeHeader = r.required<QString>("contentTypeHeader");
    record.createdAt = Instant(r.required<double>("createdAt") + PendingUploadRecords::referenceDateOffset);
    record.attempts = r.required<qint64>("attempts");
    record.rawImagePath = r.optional<QString>("rawImagePath");
    record.originalFilename = r.optional<QString>("originalFilename");
    record.sourceType = r.optional<QString>("sourceType");
    record.sourceUrl = r.optional<QString>("sourceUrl");
    record.metadata = r.optional<QString>("metadata");
    record.contentTypeIdentifier = r.optional<QString>("contentTypeIdentifier");
    record.needsProcessing = r.optional<bool>("needsProcessing");
    record.saveToPhotos = r.optional<bool>("saveToPhotos");
    return record;
}

void PendingUploadRecord::encode(JsonObjectWriter& w) const {
    w.field("id", uuidText(id))
        .field("bodyFilePath", bodyFilePath)
        .field("contentTypeHeader", contentTypeHeader)
        .field("createdAt", createdAt.secondsSince1970() - PendingUploadRecords::referenceDateOffset)
        .field("attempts", attempts)
        .field("rawImagePath", rawImagePath)
        .field("originalFilename", originalFilename)
        .field("sourceType", sourceType)
        .field("sourceUrl", sourceUrl)
        .field("metadata", metadata)
        .field("contentTypeIdentifier", contentTypeIdentifier)
        .field("needsProcessing", needsProcessing)
        .field("saveToPhotos", saveToPhotos);
}

namespace PendingUploadRecords {

QList<PendingUploadRecord> decode(const QByteArray& json) {
    return json::decode<QList<PendingUploadRecord>>(json, json::listOf(&PendingUploadRecord::decode));
}

QByteArray encode(const QList<PendingUploadRecord>& records) {
    return json::encode(records);
}

} // namespace PendingUploadRecords

} // namespace vesk
