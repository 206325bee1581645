#pragma once
// Desktop notifications over D-Bus (org.freedesktop.Notifications), in place of the platform's
// user-notification centre. A notification carries a "default" action; when the user clicks
// it, the server's ActionInvoked signal comes back and the notification's own information
// (kept here, never sent to the server) is handed on through activated().
//
// Whether the user allows notifications is our own stored consent: asking for it records
// "authorized" when a notification server answers, and fails when none does. There is no
// remote push here: registering for it always fails as unsupported. Main thread only.

#include "platform/foundation/Error.h"
#include "platform/foundation/Preferences.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QVariantMap>

#include <QCoro/QCoroTask>

namespace vesk {

class NotificationError final : public Error {
public:
    enum Code : int { serviceUnavailable = 1, notificationRefused = 2, remoteNotificationsUnsupported = 3 };
    explicit NotificationError(Code code, QString detail = {}) : m_code(code), m_detail(std::move(detail)) {}

    Code notificationCode() const { return m_code; }
    QString typeName() const override { return QStringLiteral("NotificationError"); }
    QString description() const override;
    std::optional<QString> errorDescription() const override;
    QString domain() const override { return QStringLiteral("VeskNotifications.NotificationError"); }
    qint64 code() const override { return m_code; }

private:
    Code m_code;
    QString m_detail;
};

enum class NotificationAuthorization { notDetermined, denied, authorized, provisional, ephemeral };

class DesktopNotifications final : public QObject {
    Q_OBJECT
public:
    static const QString& serviceName();
    static const QString& objectPath();
    static const QString& consentKey();

    explicit DesktopNotifications(Preferences store,
                                  QDBusConnection connection = QDBusConnection::sessionBus(),
                                  QObject* parent = nullptr);

    // The stored consent; not determined until the user answered.
    NotificationAuthorization authorization() const;
    // Records the user's consent when a notification server answers; throws
    // NotificationError(serviceUnavailable) when none does.
    QCoro::Task<bool> requestAuthorization();
    // Records a refusal (the user switched notifications off in the program).
    void deny();

    // Shows a notification with a default action; its id. Throws NotificationError.
    QCoro::Task<quint32> notify(const QString& title, const QString& body, const QVariantMap& userInfo);
    // Always throws NotificationError(remoteNotificationsUnsupported).
    void registerForRemoteNotifications();

    int pendingCount() const { return static_cast<int>(m_pending.size()); }

Q_SIGNALS:
    // A notification of ours was clicked: its information.
    void activated(const QVariantMap& userInfo);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    Preferences m_store;
    QDBusConnection m_connection;
    QHash<quint32, QVariantMap> m_pending;
};

} // namespace vesk
