#pragma once
// A notification server for tests, on its own connection to the session bus (the private
// one tools/with-test-services.sh starts): it answers Notify and GetServerInformation and
// can click a notification's action.

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace vesk::test {

struct ReceivedNotification {
    QString appName;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
};

class FakeNotificationServer final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    FakeNotificationServer();
    ~FakeNotificationServer() override;

    // Whether the service name could be taken on the bus.
    bool isRegistered() const { return m_registered; }
    const QList<ReceivedNotification>& received() const { return m_received; }
    void click(uint id, const QString& actionKey = QStringLiteral("default"));
    // As the server does once a notification is dismissed or clicked.
    void close(uint id);

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);

Q_SIGNALS:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    QDBusConnection m_connection;
    bool m_registered = false;
    uint m_nextId = 1;
    QList<ReceivedNotification> m_received;
};

} // namespace vesk::test
