/*
 * Sends notifications over D-Bus and remembers, by the server's id, what to hand back on a click.
 * notify() waits for that id and files userInfo under it in m_pending; the server's signals look
 * the id up later, and an entry leaves on its default action or on closing. Consent is kept apart
 * in Preferences: requestAuthorization() and deny() write it, authorization() reads it, and
 * notify() does not consult it.
 */
#include "platform/notifications/DesktopNotifications.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusMessage>
#include <QPointer>

namespace vesk {

namespace {

const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");
// Ids of notifications the server never closed are dropped beyond this many.
constexpr int maximumPending = 256;

} // namespace

QString NotificationError::description() const {
    // Both values go in with one arg() call, so a detail that itself contains "%1" is printed as
    // it stands.
    return QStringLiteral("NotificationError(code: %1, detail: %2)")
        .arg(QString::number(m_code), quotedForDescription(m_detail));
}

std::optional<QString> NotificationError::errorDescription() const {
    switch (m_code) {
    case serviceUnavailable:
        return QStringLiteral("Notifications are not available on this desktop.");
    case notificationRefused:
        return QStringLiteral("The notification could not be shown.");
    case remoteNotificationsUnsupported:
        return QStringLiteral("Remote notifications are not supported.");
    }
    return std::nullopt;
}

const QString& DesktopNotifications::serviceName() {
    static const QString name = QStringLiteral("org.freedesktop.Notifications");
    return name;
}

const QString& DesktopNotifications::objectPath() {
    static const QString path = QStringLiteral("/org/freedesktop/Notifications");
    return path;
}

const QString& DesktopNotifications::consentKey() {
    static const QString key = QStringLiteral("notifications.authorization");
    return key;
}

DesktopNotifications::DesktopNotifications(Preferences store, QDBusConnection connection, QObject* parent)
    : QObject(parent), m_store(std::move(store)), m_connection(std::move(connection)) {
    // Bound to the service's name: signals of any other peer are not delivered.
    m_connection.connect(serviceName(), objectPath(), interfaceName, QStringLiteral("ActionInvoked"), this,
                         SLOT(onActionInvoked(uint, QString)));
    m_connection.connect(serviceName(), objectPath(), interfaceName, QStringLiteral("NotificationClosed"),
                         this, SLOT(onNotificationClosed(uint, uint)));
}

NotificationAuthorization DesktopNotifications::authorization() const {
    // An absent key and any text other than these two both read as notDetermined.
    const auto stored = m_store.string(consentKey());
    if (stored == QLatin1String("authorized")) {
        return NotificationAuthorization::authorized;
    }
    if (stored == QLatin1String("denied")) {
        return NotificationAuthorization::denied;
    }
    return NotificationAuthorization::notDetermined;
}

QCoro::Task<bool> DesktopNotifications::requestAuthorization() {
    const QDBusMessage call = QDBusMessage::createMethodCall(serviceName(), objectPath(), interfaceName,
                                                             QStringLiteral("GetServerInformation"));
    // Copied before the wait: this object may be destroyed while the reply is pending, and after
    // co_await only the local copy is used.
    const Preferences store = m_store;
    const QDBusMessage reply = co_await m_connection.asyncCall(call, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        throw NotificationError(NotificationError::serviceUnavailable, reply.errorName());
    }
    store.setString(consentKey(), QStringLiteral("authorized"));
    co_return true;
}

void DesktopNotifications::deny() {
    m_store.setString(consentKey(), QStringLiteral("denied"));
}

QCoro::Task<quint32> DesktopNotifications::notify(const QString& title, const QString& body,
                                                  const QVariantMap& userInfo) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName(), objectPath(), interfaceName, QStringLiteral("Notify"));
    // Arguments go by position and D-Bus type, hence the casts: uint(0) replaces no earlier
    // notification, int(-1) leaves the display time to the server. The action list pairs a key
    // with its label, and the key must equal the one onActionInvoked() compares.
    call << QStringLiteral("Vesk") << uint(0) << QString() << title << body
         << QStringList{QStringLiteral("default"), QStringLiteral("Open")} << QVariantMap() << int(-1);
    QPointer<DesktopNotifications> self(this);
    const QDBusMessage reply = co_await m_connection.asyncCall(call, 5000);
    // A timeout arrives as an error message and is refused here too; the id is read only from a
    // reply holding exactly one uint.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1 ||
        reply.arguments().constFirst().typeId() != QMetaType::UInt) {
        throw NotificationError(NotificationError::notificationRefused, reply.errorName());
    }
    const quint32 id = reply.arguments().constFirst().toUInt();
    if (self) {
        // Makes room first, so the map stays within 256 entries. QHash keeps no insertion order,
        // so the entry dropped need not be the oldest; a later click on it emits nothing.
        if (self->m_pending.size() >= maximumPending) {
            self->m_pending.erase(self->m_pending.begin());
        }
        self->m_pending.insert(id, userInfo);
    }
    co_return id;
}

void DesktopNotifications::registerForRemoteNotifications() {
    throw NotificationError(NotificationError::remoteNotificationsUnsupported);
}

void DesktopNotifications::onActionInvoked(uint id, const QString& actionKey) {
    const auto found = m_pending.constFind(id);
    if (found == m_pending.constEnd() || actionKey != QLatin1String("default")) {
        return;
    }
    // Copied because remove() invalidates the iterator. The entry goes before the signal, so a
    // second action on the same id finds nothing.
    const QVariantMap userInfo = found.value();
    m_pending.remove(id);
    Q_EMIT activated(userInfo);
}

void DesktopNotifications::onNotificationClosed(uint id, uint) {
    // Removing an id that is not there, such as one already clicked, does nothing.
    m_pending.remove(id);
}

} // namespace vesk
