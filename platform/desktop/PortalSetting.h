#pragma once
// One setting of the desktop's settings portal (org.freedesktop.portal.Settings), followed over a
// bus connection: asked once without waiting, then kept current from the portal's change signal.
// Main thread.

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace vesk {

class PortalSetting final : public QObject {
    Q_OBJECT
public:
    // The desktop's own portal on the session bus.
    static QString desktopPortal();

    // Asks the portal at service for group/key at once, without waiting for its answer.
    PortalSetting(QDBusConnection bus, QString service, QString group, QString key,
                  QObject* parent = nullptr);
    ~PortalSetting() override;

    // The setting's value as the portal gave it, out of the variants it comes wrapped in; none
    // until the portal has answered, and for good when there is no portal.
    const std::optional<QVariant>& value() const { return m_value; }

    // A value out of the variants the portal wraps it in.
    static QVariant unwrapped(QVariant value);

Q_SIGNALS:
    // value() was given or replaced.
    void changed();

private Q_SLOTS:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void take(const QVariant& value, bool fromChange);

    QDBusConnection m_bus;
    QString m_service;
    QString m_group;
    QString m_key;
    std::optional<QVariant> m_value;
    bool m_changeSeen = false;
};

} // namespace vesk
