#include "platform/desktop/ReducedMotion.h"

#include "platform/desktop/PortalSetting.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QPointer>
#include <QVariant>

namespace vesk {

namespace {

QPointer<DesktopMotionSetting>& processSetting() {
    static QPointer<DesktopMotionSetting> setting;
    return setting;
}

} // namespace

DesktopMotionSetting::DesktopMotionSetting(const QDBusConnection& bus, QObject* parent) : QObject(parent) {
    auto* setting =
        new PortalSetting(bus, PortalSetting::desktopPortal(), QStringLiteral("org.gnome.desktop.interface"),
                          QStringLiteral("enable-animations"), this);
    connect(setting, &PortalSetting::changed, this,
            [this, setting] { take(setting->value().value_or(QVariant())); });
}

void DesktopMotionSetting::take(const QVariant& setting) {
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
