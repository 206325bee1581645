#pragma once
// Connects the program to desktop notifications: keeps the permission status observable,
// asks for permission, hands a device token on (there is none here: remote registration is
// unsupported and only logged), and turns a clicked notification into a NotificationRoute.
// Registration, token hand-off and the permission request only happen while the feature
// flag "mac_push_registration" is on. Main thread only.

#include "VeskAPI/telemetry/AnalyticsEvents.h"
#include "VeskMac/shell/NotificationRoute.h"
#include "VeskMac/shell/OutsideApp.h"
#include "platform/notifications/DesktopNotifications.h"

#include <QObject>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace vesk {

class MacPushService final : public QObject {
    Q_OBJECT
public:
    static const QString& registrationFlag();

    // flagValue: the registration flag's value, nothing while it has not arrived (which counts
    // as off); track: where the service's analytics events go.
    MacPushService(DesktopNotifications& notifications, OutsideApp& outside,
                   std::function<std::optional<bool>()> flagValue,
                   std::function<void(MacAppAnalyticsEvent, const QVariantMap&)> track,
                   QObject* parent = nullptr);

    NotificationAuthorization status() const { return m_status; }

    std::function<void(const NotificationRoute&)> onRoute = [](const NotificationRoute&) {};
    std::function<QCoro::Task<void>(QString)> registerToken = [](QString) -> QCoro::Task<void> { co_return; };

    // Keeps the function, routes clicked notifications here, points the facade's permission
    // request at the notification layer, and refreshes the status.
    void start(std::function<QCoro::Task<void>(QString)> registerToken);
    QCoro::Task<void> refreshStatus();
    // Whether permission was granted; never throws.
    QCoro::Task<bool> requestPermission();
    // The user switched notifications off in the program: the consent becomes a refusal.
    void revokePermission();
    void didRegister(const QByteArray& deviceToken);
    // A clicked notification's information.
    void didReceive(const QVariantMap& userInfo);

    static std::optional<NotificationRoute> route(const QVariantMap& userInfo);
    // Each byte as two lower-case hexadecimal digits.
    static QString tokenText(const QByteArray& deviceToken);

Q_SIGNALS:
    void statusChanged();

private:
    bool flagIsOn() const;
    void setStatus(NotificationAuthorization status);

    DesktopNotifications& m_notifications;
    OutsideApp& m_outside;
    std::function<std::optional<bool>()> m_flagValue;
    std::function<void(MacAppAnalyticsEvent, const QVariantMap&)> m_track;
    NotificationAuthorization m_status = NotificationAuthorization::notDetermined;
};

} // namespace vesk
