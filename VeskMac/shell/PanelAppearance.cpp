#include "VeskMac/shell/PanelAppearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QGuiApplication>

namespace vesk {

namespace {

const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kAppearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString kColorScheme = QStringLiteral("color-scheme");

// GNOME Shell's top bar; its Classic and Flashback sessions draw a panel of the theme instead.
bool isGnomeShell(const QString& currentDesktop) {
    const QStringList names = currentDesktop.split(u':', Qt::SkipEmptyParts);
    for (const QString& name : names) {
        if (name.compare(QLatin1String("GNOME-Classic"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("GNOME-Flashback"), Qt::CaseInsensitive) == 0)
            return false;
    }
    for (const QString& name : names) {
        if (name.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QPalette applicationPalette() {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return {};
    return QGuiApplication::palette();
}

} // namespace

PanelAppearance::PanelAppearance(QObject* parent) : PanelAppearance(Sources{}, parent) {}

PanelAppearance::PanelAppearance(Sources sources, QObject* parent)
    : QObject(parent), m_sources(std::move(sources)) {
    m_current = resolve(m_sources.currentDesktop, m_portalScheme, applicationPalette());
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
    readPortal();
}

PanelAppearance::~PanelAppearance() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
    if (!m_sources.portalService.isEmpty()) {
        QDBusConnection::sessionBus().disconnect(m_sources.portalService, kPortalPath, kSettingsInterface,
                                                 QStringLiteral("SettingChanged"), this,
                                                 SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    }
}

AppearanceMatch PanelAppearance::resolve(const QString& currentDesktop,
                                         std::optional<AppearanceMatch> portalScheme,
                                         const QPalette& palette) {
    if (isGnomeShell(currentDesktop))
        return AppearanceMatch::dark;
    if (portalScheme)
        return *portalScheme;
    return appearanceOf(palette);
}

std::optional<AppearanceMatch> PanelAppearance::fromColorScheme(const QVariant& value) {
    QVariant inner = value;
    // The portal's Read answers the setting's variant inside a variant.
    while (inner.userType() == qMetaTypeId<QDBusVariant>())
        inner = inner.value<QDBusVariant>().variant();
    if (inner.userType() != QMetaType::UInt)
        return std::nullopt;
    switch (inner.toUInt()) {
    case 1:
        return AppearanceMatch::dark;
    case 2:
        return AppearanceMatch::light;
    default:
        // 0: no preference.
        return std::nullopt;
    }
}

bool PanelAppearance::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance())
        update();
    return false;
}

void PanelAppearance::portalSettingChanged(const QString& group, const QString& key,
                                           const QDBusVariant& value) {
    if (group != kAppearanceGroup || key != kColorScheme)
        return;
    m_portalChanged = true;
    m_portalScheme = fromColorScheme(value.variant());
    update();
}

void PanelAppearance::update() {
    const AppearanceMatch next = resolve(m_sources.currentDesktop, m_portalScheme, applicationPalette());
    if (next == m_current)
        return;
    m_current = next;
    Q_EMIT changed();
}

void PanelAppearance::readPortal() {
    if (m_sources.portalService.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The slot is matched by its parameters' type names, which must be known by then.
    qRegisterMetaType<QDBusVariant>();
    bus.connect(m_sources.portalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"),
                this, SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage call = QDBusMessage::createMethodCall(m_sources.portalService, kPortalPath,
                                                       kSettingsInterface, QStringLiteral("Read"));
    call << kAppearanceGroup << kColorScheme;
    // Never waited for: the icon is drawn from the palette until the answer comes.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusMessage reply = finished->reply();
        // A change that came first is newer than this answer.
        if (m_portalChanged || reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        m_portalScheme = fromColorScheme(reply.arguments().constFirst());
        update();
    });
}

} // namespace vesk
