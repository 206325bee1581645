#include "VeskMac/shell/PanelAppearance.h"

#include <QDBusConnection>
#include <QEvent>
#include <QGuiApplication>

namespace vesk {

namespace {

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
    // Without a GUI platform (a plain core application) there is no palette to read.
    if (QGuiApplication::platformName().isEmpty())
        return {};
    return QGuiApplication::palette();
}

} // namespace

PanelAppearance::PanelAppearance(QObject* parent) : PanelAppearance(Sources{}, parent) {}

PanelAppearance::PanelAppearance(Sources sources, QObject* parent)
    : QObject(parent), m_sources(std::move(sources)) {
    m_current = resolve(m_sources.currentDesktop, m_portalScheme, applicationPalette());
    m_application = m_sources.application;
    if (m_application)
        m_application->installEventFilter(this);
    // Never waited for: the icon is drawn from the palette until the portal answers.
    m_colorScheme = new PortalSetting(QDBusConnection::sessionBus(), m_sources.portalService,
                                      kAppearanceGroup, kColorScheme, this);
    connect(m_colorScheme, &PortalSetting::changed, this, [this] {
        m_portalScheme = fromColorScheme(m_colorScheme->value().value_or(QVariant()));
        update();
    });
}

PanelAppearance::~PanelAppearance() {
    if (m_application)
        m_application->removeEventFilter(this);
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
    const QVariant inner = PortalSetting::unwrapped(value);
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
    if (event->type() == QEvent::ApplicationPaletteChange && watched == m_application)
        update();
    return false;
}

void PanelAppearance::update() {
    const AppearanceMatch next = resolve(m_sources.currentDesktop, m_portalScheme, applicationPalette());
    if (next == m_current)
        return;
    m_current = next;
    Q_EMIT changed();
}

} // namespace vesk
