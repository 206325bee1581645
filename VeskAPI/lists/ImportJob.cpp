/*
 * Turns import-job JSON into typed records and answers two questions about a job: whether it has
 * ended and how many items are left. Enum text goes through one table per enum, used in both
 * directions, and both decoders rely on it for the status. Nothing here keeps state between calls.
 */
#include "VeskAPI/lists/ImportJob.h"

#include "VeskAPI/models/ModelJson.h"

#include <limits>

namespace vesk {

using namespace Qt::StringLiterals;

namespace {
constexpr std::array<QStringView, 1> importTypes{u"google_maps_import"};
// Tied to ImportJobStatus by position alone, so the order must follow the enum: "failed" is fourth
// in both. A new or moved enumerator needs the same change here.
constexpr std::array<QStringView, 5> statuses{u"queued", u"processing", u"completed", u"failed",
                                              u"cancelled"};
} // namespace

QString rawValue(ImportJobType value) {
    return rawFromTable(importTypes, value);
}
QString rawValue(ImportJobStatus value) {
    return rawFromTable(statuses, value);
}
template <> std::optional<ImportJobType> fromRawValue<ImportJobType>(const QString& raw) {
    return enumFromTable<ImportJobType>(importTypes, raw);
}
template <> std::optional<ImportJobStatus> fromRawValue<ImportJobStatus>(const QString& raw) {
    return enumFromTable<ImportJobStatus>(statuses, raw);
}

bool isTerminal(ImportJobStatus status) {
    switch (status) {
    case ImportJobStatus::completed:
    case ImportJobStatus::failed:
    case ImportJobStatus::cancelled:
        return true;
    case ImportJobStatus::queued:
    case ImportJobStatus::processing:
        return false;
    }
    // Reached only for a value outside the enumerators above, which then counts as not ended.
    return false;
}

qint64 ImportJob::remainingItems() const {
    qint64 sum = 0;
    // The builtin reports overflow without undefined behaviour. 3 queued and 2 processing give 5;
    // the largest qint64 plus 1 overflows with queuedItems positive, so the result stays at the
    // largest value.
    if (!__builtin_add_overflow(queuedItems, processingItems, &sum)) {
        return sum;
    }
    // Both addends share a sign when the sum overflows.
    return queuedItems > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

ImportJobStartResult ImportJobStartResult::decode(const JsonObjectReader& r) {
    return ImportJobStartResult{
        r.required<QString>("importJobId"), r.optional<QString>("destinationListId"),
        r.required("status", models::strictEnum<ImportJobStatus>("ImportJobStatus"_L1)),
        r.optional<QString>("title"), r.required<qint64>("totalItems")};
}

ImportJob ImportJob::decode(const JsonObjectReader& r) {
    // Values fill the members by position, so this list must keep the declaration order. Swapping
    // neighbours of one type, such as sourceUrl and resolvedSourceUrl, would still compile.
    return ImportJob{
        r.required<QString>("id"),
        r.required("importType", models::strictEnum<ImportJobType>("ImportJobType"_L1)),
        r.required("status", models::strictEnum<ImportJobStatus>("ImportJobStatus"_L1)),
        r.optional<QString>("destinationListId"),
        r.optional<QString>("sourceUrl"),
        r.optional<QString>("resolvedSourceUrl"),
        r.optional<QString>("title"),
        r.required<qint64>("totalItems"),
        r.required<qint64>("queuedItems"),
        r.required<qint64>("processingItems"),
        r.required<qint64>("completedItems"),
        r.required<qint64>("failedItems"),
        r.required<qint64>("skippedItems"),
        r.optional<double>("startedAt"),
        r.optional<double>("completedAt"),
        r.required<double>("createdAt"),
        r.required<double>("updatedAt"),
    };
}

} // namespace vesk
