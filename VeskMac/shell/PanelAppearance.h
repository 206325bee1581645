#pragma once
// Whether the panel that shows the tray icon is light or dark, so the icon can be drawn in the
// colour that reads on it. Qt tells nothing about the panel, so it is judged, in this order:
//   1. the desktop: GNOME Shell's top bar is dark whatever the colour scheme;
//   2. the desktop settings portal's "org.freedesktop.appearance" "color-scheme" (1 prefers
//      dark, 2 prefers light), read asynchronously and followed when it changes;
//   3. the application palette's window colour, followed when it changes.
// Main thread only.

#include "VeskMac/shell/VeskPalette.h"
#include "platform/desktop/PortalSetting.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <optional>

namespace vesk {

class PanelAppearance final : public QObject {
    Q_OBJECT
public:
    struct Sources {
        // The session bus name of the settings portal; empty: no portal is asked.
        QString portalService = PortalSetting::desktopPortal();
        // XDG_CURRENT_DESKTOP's value (a colon-separated list of names).
        QString currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP");
        // The application object whose palette changes are followed; none: the palette is read
        // once, at the start.
        QObject* application = nullptr;
    };

    explicit PanelAppearance(QObject* parent = nullptr);
    explicit PanelAppearance(Sources sources, QObject* parent = nullptr);
    ~PanelAppearance() override;

    AppearanceMatch current() const { return m_current; }
    // The portal's answer so far; none before it answered, without a portal or with no preference.
    std::optional<AppearanceMatch> portalScheme() const { return m_portalScheme; }

    // The rule above, for the given facts.
    static AppearanceMatch resolve(const QString& currentDesktop, std::optional<AppearanceMatch> portalScheme,
                                   const QPalette& palette);
    // The portal's "color-scheme" value (an unsigned number, possibly wrapped in variants).
    static std::optional<AppearanceMatch> fromColorScheme(const QVariant& value);

Q_SIGNALS:
    // current() changed.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();

    Sources m_sources;
    QPointer<QObject> m_application;
    PortalSetting* m_colorScheme = nullptr;
    std::optional<AppearanceMatch> m_portalScheme;
    AppearanceMatch m_current = AppearanceMatch::light;
};

} // namespace vesk
