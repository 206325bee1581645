/*
 * Plays the desktop's notification service on a bus connection of its own. The constructor exports
 * the object and takes the well-known name, Notify records what arrives and hands out an id, and
 * click and close emit the signals a client listens for. Neither checks the id, so tests can send
 * stray ones.
 */
#include "FakeNotificationServer.h"

#include <QDBusConnectionInterface>

namespace vesk::test {

FakeNotificationServer::FakeNotificationServer()
    : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                 QStringLiteral("vesk-fake-notifications"))) {
    if (!m_connection.isConnected()) {
        return;
    }
    // The object is exported before the name is taken, so a client that sees the name also finds
    // the object. If another server owns the name, this ends up false.
    m_registered =
        m_connection.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
        m_connection.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

FakeNotificationServer::~FakeNotificationServer() {
    if (m_registered) {
        m_connection.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    }
    m_connection.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    // Connection names are shared across the process, so two of these servers alive at once would
    // use, and close, the same connection.
    QDBusConnection::disconnectFromBus(QStringLiteral("vesk-fake-notifications"));
}

uint FakeNotificationServer::Notify(const QString& appName, uint, const QString&, const QString& summary,
                                    const QString& body, const QStringList& actions, const QVariantMap& hints,
                                    int) {
    m_received.append({appName, summary, body, actions, hints});
    // The id to replace is ignored: each call gets a new id, counting from 1.
    return m_nextId++;
}

QString FakeNotificationServer::GetServerInformation(QString& vendor, QString& version,
                                                     QString& specVersion) {
    vendor = QStringLiteral("Vesk tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("fake-notifications");
}

void FakeNotificationServer::click(uint id, const QString& actionKey) {
    Q_EMIT ActionInvoked(id, actionKey);
}

void FakeNotificationServer::close(uint id) {
    Q_EMIT NotificationClosed(id, 2);
}

} // namespace vesk::test
