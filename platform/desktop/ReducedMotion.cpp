#include "platform/desktop/ReducedMotion.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>
#include <QVariant>

namespace vesk {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString interfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

// The portal answers a variant holding the setting's variant.
QVariant unwrap(QVariant value) {
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

// Receives the portal's change signal, which QtDBus delivers to a slot only.
class SettingChangedListener final : public QObject {
    Q_OBJECT
public:
    explicit SettingChangedListener(DesktopMotionSetting* owner) : QObject(owner), m_owner(owner) {}

public Q_SLOTS:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
        if (group == interfaceGroup && key == animationsKey)
            m_owner->take(value.variant(), true);
    }

private:
    DesktopMotionSetting* m_owner;
};

QPointer<DesktopMotionSetting>& processSetting() {
    static QPointer<DesktopMotionSetting> setting;
    return setting;
}

} // namespace

DesktopMotionSetting::DesktopMotionSetting(const QDBusConnection& bus, QObject* parent) : QObject(parent) {
    QDBusConnection connection = bus;
    if (!connection.isConnected())
        return;
    // The change signal's slot takes a QDBusVariant: until that type is registered, the bus
    // connection refuses the slot without a word.
    qRegisterMetaType<QDBusVariant>();
    connection.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                       new SettingChangedListener(this),
                       SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << interfaceGroup << animationsKey;
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *finished;
        if (!reply.isError())
            take(reply.argumentAt(0), false);
    });
}

// A change signal that came before the first answer is newer than that answer.
void DesktopMotionSetting::take(const QVariant& value, bool replacing) {
    if (m_disables && !replacing)
        return;
    const QVariant setting = unwrap(value);
    if (setting.userType() != QMetaType::Bool)
        return;
    const bool disables = !setting.toBool();
    if (m_disables == disables)
        return;
    m_disables = disables;
    Q_EMIT changed();
}

void watchDesktopMotionSetting() {
    QPointer<DesktopMotionSetting>& setting = processSetting();
    // Made again should the application object it lives under be replaced.
    if (!setting && QCoreApplication::instance())
        setting = new DesktopMotionSetting(QDBusConnection::sessionBus(), QCoreApplication::instance());
}

bool desktopPrefersReducedMotion() {
    if (qEnvironmentVariableIsSet("VESK_REDUCE_MOTION")) {
        const QByteArray value = qgetenv("VESK_REDUCE_MOTION").trimmed().toLower();
        return value == "1" || value == "true" || value == "yes";
    }
    watchDesktopMotionSetting();
    const QPointer<DesktopMotionSetting>& setting = processSetting();
    return setting && setting->disablesAnimations().value_or(false);
}

} // namespace vesk

#include "ReducedMotion.moc"
