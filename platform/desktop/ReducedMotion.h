#pragma once
// Whether the desktop asks for less motion. VESK_REDUCE_MOTION decides when set ("1", "true"
// or "yes" for less motion, anything else for full motion); otherwise the desktop settings
// portal's "org.gnome.desktop.interface" "enable-animations" (false means less motion). The
// portal is never waited for: it is asked once, asynchronously, and its change signal followed;
// until it has answered, and without a portal, motion is full.

#include <QObject>
#include <QVariant>

#include <optional>

class QDBusConnection;

namespace vesk {

// The portal's animation setting, followed over one bus connection. Main thread.
class DesktopMotionSetting final : public QObject {
    Q_OBJECT
public:
    // Asks the portal at once, without waiting for its answer.
    explicit DesktopMotionSetting(const QDBusConnection& bus, QObject* parent = nullptr);

    // Whether the desktop turned animations off; none before the portal has answered or when
    // it never does.
    std::optional<bool> disablesAnimations() const { return m_disables; }

Q_SIGNALS:
    void changed();

private:
    void take(const QVariant& value);

    std::optional<bool> m_disables;
};

// Starts following the session bus's portal for this process, when not started already (the
// shelf does so when it is made, long before its first animation). Main thread.
void watchDesktopMotionSetting();
bool desktopPrefersReducedMotion();

} // namespace vesk
