#pragma once
// A map-list import as the backend runs it: what starting one answers, and the progress record
// the import-job query and its subscription deliver.

#include "VeskAPI/models/ModelSupport.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/RawValue.h"

#include <QString>

#include <optional>
#include <tuple>

namespace vesk {

enum class ImportJobType { googleMapsImport };
enum class ImportJobStatus { queued, processing, completed, failed, cancelled };

QString rawValue(ImportJobType value);
QString rawValue(ImportJobStatus value);
template <> std::optional<ImportJobType> fromRawValue<ImportJobType>(const QString& raw);
template <> std::optional<ImportJobStatus> fromRawValue<ImportJobStatus>(const QString& raw);

bool isTerminal(ImportJobStatus status);

struct ImportJobStartResult {
    QString importJobId;
    std::optional<QString> destinationListId;
    ImportJobStatus status = ImportJobStatus::queued;
    std::optional<QString> title;
    qint64 totalItems = 0;

    static ImportJobStartResult decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(importJobId, destinationListId, status, title, totalItems); }
    VESK_MEMBERWISE_EQUALITY(ImportJobStartResult)
};

struct ImportJob {
    QString id;
    ImportJobType importType = ImportJobType::googleMapsImport;
    ImportJobStatus status = ImportJobStatus::queued;
    std::optional<QString> destinationListId;
    std::optional<QString> sourceUrl;
    std::optional<QString> resolvedSourceUrl;
    std::optional<QString> title;
    qint64 totalItems = 0;
    qint64 queuedItems = 0;
    qint64 processingItems = 0;
    qint64 completedItems = 0;
    qint64 failedItems = 0;
    qint64 skippedItems = 0;
    // Time stamps as sent, in whatever unit the backend uses.
    std::optional<double> startedAt;
    std::optional<double> completedAt;
    double createdAt = 0;
    double updatedAt = 0;

    // Queued plus processing; saturates instead of overflowing on absurd counters.
    qint64 remainingItems() const;

    static ImportJob decode(const JsonObjectReader& r);
    auto fields() const {
        return std::tie(id, importType, status, destinationListId, sourceUrl, resolvedSourceUrl, title,
                        totalItems, queuedItems, processingItems, completedItems, failedItems, skippedItems,
                        startedAt, completedAt, createdAt, updatedAt);
    }
    VESK_MEMBERWISE_EQUALITY(ImportJob)
};

} // namespace vesk
