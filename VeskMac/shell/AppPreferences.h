#pragma once
// The program's own preferences: whether the shelf slides in while dragging, whether the icon
// stays in the tray (both in the preferences store under "macos." keys), and whether the
// program opens at login, which is never stored: it mirrors the login item after each change.
// Observers are told only of real changes; the two stored values are written, and their
// callbacks called, on every assignment. Main thread only.

#include "VeskMac/shell/OutsideApp.h"
#include "platform/foundation/Preferences.h"

#include <QObject>

#include <functional>
#include <optional>

namespace vesk {

class AppPreferences final : public QObject {
    Q_OBJECT
public:
    static const QString& showsShelfWhileDraggingKey();
    static const QString& showsMenuBarIconKey();

    AppPreferences(Preferences defaults, OutsideApp& outside, QObject* parent = nullptr);

    std::function<void(bool)> onShelfPreferenceChange = [](bool) {};
    std::function<void(bool)> onMenuBarPreferenceChange = [](bool) {};

    bool showsShelfWhileDragging() const { return m_showsShelfWhileDragging; }
    void setShowsShelfWhileDragging(bool value);
    bool showsMenuBarIcon() const { return m_showsMenuBarIcon; }
    void setShowsMenuBarIcon(bool value);

    bool opensAtLogin() const { return m_opensAtLogin; }
    // Only the mirror; changes go through setOpensAtLogin.
    void setOpensAtLoginMirror(bool value);
    const std::optional<QString>& loginItemError() const { return m_loginItemError; }
    // Asks for the change, keeps the failure's text, then mirrors whatever the login item is.
    void setOpensAtLogin(bool wanted);

Q_SIGNALS:
    void showsShelfWhileDraggingChanged(bool value);
    void showsMenuBarIconChanged(bool value);
    void opensAtLoginChanged(bool value);
    void loginItemErrorChanged();

private:
    bool storedFlag(const QString& key) const;
    void setLoginItemError(std::optional<QString> error);

    Preferences m_defaults;
    OutsideApp& m_outside;
    bool m_showsShelfWhileDragging = true;
    bool m_showsMenuBarIcon = true;
    bool m_opensAtLogin = false;
    std::optional<QString> m_loginItemError;
};

} // namespace vesk
