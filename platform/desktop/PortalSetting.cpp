#include "platform/desktop/PortalSetting.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

namespace vesk {

namespace {

const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString changedSignal = QStringLiteral("SettingChanged");
const char* const changedSlot = SLOT(settingChanged(QString, QString, QDBusVariant));

} // namespace

QString PortalSetting::desktopPortal() {
    return QStringLiteral("org.freedesktop.portal.Desktop");
}

QVariant PortalSetting::unwrapped(QVariant value) {
    while (value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

PortalSetting::PortalSetting(QDBusConnection bus, QString service, QString group, QString key,
                             QObject* parent)
    : QObject(parent), m_bus(std::move(bus)), m_service(std::move(service)), m_group(std::move(group)),
      m_key(std::move(key)) {
    if (m_service.isEmpty() || !m_bus.isConnected())
        return;
    // The change signal's slot is matched by its parameters' type names: until QDBusVariant is
    // registered, the connection refuses the slot without a word.
    qRegisterMetaType<QDBusVariant>();
    m_bus.connect(m_service, portalPath, settingsInterface, changedSignal, this, changedSlot);
    QDBusMessage call =
        QDBusMessage::createMethodCall(m_service, portalPath, settingsInterface, QStringLiteral("Read"));
    call << m_group << m_key;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusMessage reply = finished->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            take(reply.arguments().constFirst(), false);
    });
}

PortalSetting::~PortalSetting() {
    if (!m_service.isEmpty() && m_bus.isConnected())
        m_bus.disconnect(m_service, portalPath, settingsInterface, changedSignal, this, changedSlot);
}

void PortalSetting::settingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group == m_group && key == m_key)
        take(value.variant(), true);
}

// A change signal that came before the first answer is newer than that answer.
void PortalSetting::take(const QVariant& value, bool fromChange) {
    if (!fromChange && m_changeSeen)
        return;
    m_changeSeen = m_changeSeen || fromChange;
    m_value = unwrapped(value);
    Q_EMIT changed();
}

} // namespace vesk
