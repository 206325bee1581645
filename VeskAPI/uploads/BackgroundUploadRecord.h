#pragma once
// One pending upload as the queue stores it. createdAt is written as seconds since
// 2001-01-01 00:00:00 UTC; optional fields that are absent are left out.

#include "platform/foundation/Instant.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesk {

class JsonObjectReader;
class JsonObjectWriter;

struct PendingUploadRecord {
    QUuid id;
    QString bodyFilePath;
    QString contentTypeHeader;
    Instant createdAt;
    qint64 attempts = 0;
    std::optional<QString> rawImagePath;
    std::optional<QString> originalFilename;
    std::optional<QString> sourceType;
    std::optional<QString> sourceUrl;
    std::optional<QString> metadata;
    std::optional<QString> contentTypeIdentifier;
    std::optional<bool> needsProcessing;
    std::optional<bool> saveToPhotos;

    static PendingUploadRecord decode(const JsonObjectReader& r);
    void encode(JsonObjectWriter& w) const;
    friend bool operator==(const PendingUploadRecord&, const PendingUploadRecord&) = default;
};

namespace PendingUploadRecords {
// Seconds from 1970 to 2001-01-01 00:00:00 UTC.
inline constexpr double referenceDateOffset = 978307200.0;
// Throws DecodingError.
QList<PendingUploadRecord> decode(const QByteArray& json);
QByteArray encode(const QList<PendingUploadRecord>& records);
} // namespace PendingUploadRecords

} // namespace vesk
