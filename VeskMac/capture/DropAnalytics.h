#pragma once
// The product-analytics events of the drop road, their properties, and the seam they go out
// through. The analytics service queues an event and returns at once, so sending never holds
// up a drop.

#include "VeskMac/capture/DropItem.h"
#include "VeskMac/capture/SaveRecords.h"

#include <QList>
#include <QString>
#include <QVariantMap>

namespace vesk {

class AnalyticsService;

class DropAnalyticsTracking {
public:
    virtual ~DropAnalyticsTracking();
    virtual void track(const QString& eventName, const QVariantMap& properties) = 0;
};

// Hands every event to the analytics service unchanged.
class LiveDropAnalytics final : public DropAnalyticsTracking {
public:
    explicit LiveDropAnalytics(AnalyticsService& service) : m_service(service) {}
    void track(const QString& eventName, const QVariantMap& properties) override;

private:
    AnalyticsService& m_service;
};

namespace DropAnalytics {

inline const QString dropReceived = QStringLiteral("drop received");
inline const QString saveStarted = QStringLiteral("drop save started");
inline const QString saveRejected = QStringLiteral("drop save rejected");
inline const QString saveFailed = QStringLiteral("drop save failed");
inline const QString saveAccepted = QStringLiteral("drop save accepted");
inline const QString undoCompleted = QStringLiteral("drop undo completed");
inline const QString listChanged = QStringLiteral("drop list changed");

// One kind gives it, several "mixed", none "unsupported".
QString dropKind(const QList<DropItem>& items);
QString errorCode(const RejectReason& reason);

QVariantMap received(DropSurface surface, const QList<DropItem>& items);
QVariantMap started(DropSurface surface, const DropItem& item);
QVariantMap rejected(DropSurface surface, const DropItem& item, const RejectReason& reason);
// "status_code" and "reason" only when the failure has them.
QVariantMap failed(DropSurface surface, const DropItem& item, const SaveFailure& failure);
QVariantMap accepted(DropSurface surface, const SavedVesk& saved, bool listSelected);
QVariantMap vesk(const QString& id);

} // namespace DropAnalytics

} // namespace vesk
