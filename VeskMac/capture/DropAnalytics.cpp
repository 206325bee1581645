/*
 * Builds the property maps that go out with the drop events, and forwards finished events to the
 * analytics service. The builders keep no state and send nothing themselves: a caller pairs a
 * returned map with an event name and passes both to track(). Maps about a drop or an item start
 * from base(), so they share the surface and item_kind keys; vesk() carries an id alone.
 */
#include "VeskMac/capture/DropAnalytics.h"

#include "VeskAPI/telemetry/AnalyticsService.h"

#include <set>

namespace vesk {

DropAnalyticsTracking::~DropAnalyticsTracking() = default;

void LiveDropAnalytics::track(const QString& eventName, const QVariantMap& properties) {
    // Held by reference, so the service has to outlive this object.
    m_service.track(eventName, properties);
}

namespace DropAnalytics {

namespace {

// The kind is text rather than a DropItemKind because dropKind() can also answer "mixed".
QVariantMap base(DropSurface surface, const QString& kind) {
    return {{QStringLiteral("surface"), rawValue(surface)}, {QStringLiteral("item_kind"), kind}};
}

} // namespace

QString dropKind(const QList<DropItem>& items) {
    // The set drops repeats: three items of one kind leave one entry, while two of one kind and
    // one of another leave two and give "mixed".
    std::set<DropItemKind> kinds;
    for (const DropItem& item : items)
        kinds.insert(item.itemKind());
    if (kinds.empty())
        return rawValue(DropItemKind::unsupported);
    if (kinds.size() > 1)
        return QStringLiteral("mixed");
    return rawValue(*kinds.begin());
}

QString errorCode(const RejectReason& reason) {
    switch (reason.kind()) {
    case RejectReason::Case::unsupportedFile:
        return QStringLiteral("unsupported_file");
    case RejectReason::Case::lockedPDF:
        return QStringLiteral("locked_pdf");
    case RejectReason::Case::unreadableFile:
        return QStringLiteral("unreadable_file");
    case RejectReason::Case::tooManyItems:
        return QStringLiteral("too_many_items");
    case RejectReason::Case::backend:
        // Passed through as it came, so the possible codes are not limited to the literals here.
        return reason.backendReason();
    case RejectReason::Case::textWithoutLink:
        return QStringLiteral("text_without_link");
    // One reject case splits into two codes, keeping a full disk apart from other failures to
    // write the copy.
    case RejectReason::Case::uncopiedFile:
        return reason.isDiskFull() ? QStringLiteral("disk_full") : QStringLiteral("cache_unwritable");
    }
    // Reaching this is undefined behaviour, so a new reject case needs its own branch above.
    Q_UNREACHABLE();
}

QVariantMap received(DropSurface surface, const QList<DropItem>& items) {
    // Describes the drop as a whole, unlike the per-item maps below: three items give one map with
    // item_count 3.
    QVariantMap properties = base(surface, dropKind(items));
    properties.insert(QStringLiteral("item_count"), int(items.size()));
    return properties;
}

QVariantMap started(DropSurface surface, const DropItem& item) {
    return base(surface, rawValue(item.itemKind()));
}

QVariantMap rejected(DropSurface surface, const DropItem& item, const RejectReason& reason) {
    QVariantMap properties = base(surface, rawValue(item.itemKind()));
    properties.insert(QStringLiteral("error_code"), errorCode(reason));
    return properties;
}

QVariantMap failed(DropSurface surface, const DropItem& item, const SaveFailure& failure) {
    QVariantMap properties = base(surface, rawValue(item.itemKind()));
    properties.insert(QStringLiteral("failure_stage"), rawValue(failure.stage()));
    // An absent value leaves its key out, so a failure without a status cannot be mistaken for
    // status 0.
    if (failure.statusCode())
        properties.insert(QStringLiteral("status_code"), *failure.statusCode());
    if (failure.reason())
        properties.insert(QStringLiteral("reason"), rawValue(*failure.reason()));
    return properties;
}

QVariantMap accepted(DropSurface surface, const SavedVesk& saved, bool listSelected) {
    // The kind comes from the saved record, since no dropped item is passed in.
    QVariantMap properties = base(surface, rawValue(saved.itemKind));
    properties.insert(QStringLiteral("vesk_id"), saved.id);
    properties.insert(QStringLiteral("list_selected"), listSelected);
    return properties;
}

QVariantMap vesk(const QString& id) {
    return {{QStringLiteral("vesk_id"), id}};
}

} // namespace DropAnalytics

} // namespace vesk
