#include "platform/desktop/ReducedMotion.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QVariant>

namespace vesk {

namespace {

// The portal answers a variant holding the setting's variant.
QVariant unwrap(QVariant value) {
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

bool portalDisablesAnimations() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    call << QStringLiteral("org.gnome.desktop.interface") << QStringLiteral("enable-animations");
    // A short wait: this is asked once, before the first animation.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 300);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    const QVariant value = unwrap(reply.arguments().first());
    return value.userType() == QMetaType::Bool && !value.toBool();
}

} // namespace

bool desktopPrefersReducedMotion() {
    if (qEnvironmentVariableIsSet("VESK_REDUCE_MOTION")) {
        const QByteArray value = qgetenv("VESK_REDUCE_MOTION").trimmed().toLower();
        return value == "1" || value == "true" || value == "yes";
    }
    static const bool fromPortal = portalDisablesAnimations();
    return fromPortal;
}

} // namespace vesk
