/*
 * Keeps two stored flags and a mirror of the login item in memory, where the getters read them.
 * The constructor fills all three without a signal. A stored flag's setter updates the member,
 * signals a change, writes the store and then calls its callback, so the callback finds both
 * memory and store up to date. The login setting instead goes out through m_outside and is read
 * back from there.
 */
#include "VeskMac/shell/AppPreferences.h"

#include "platform/foundation/Error.h"

namespace vesk {

const QString& AppPreferences::showsShelfWhileDraggingKey() {
    static const QString key = QStringLiteral("macos.showsShelfWhileDragging");
    return key;
}

const QString& AppPreferences::showsMenuBarIconKey() {
    static const QString key = QStringLiteral("macos.showsMenuBarIcon");
    return key;
}

AppPreferences::AppPreferences(Preferences defaults, OutsideApp& outside, QObject* parent)
    : QObject(parent), m_defaults(std::move(defaults)), m_outside(outside) {
    m_showsShelfWhileDragging = storedFlag(showsShelfWhileDraggingKey());
    m_showsMenuBarIcon = storedFlag(showsMenuBarIconKey());
    m_opensAtLogin = m_outside.opensAtLogin();
}

bool AppPreferences::storedFlag(const QString& key) const {
    const auto stored = m_defaults.object(key);
    // Only a Boolean counts; anything else reads as the default, true.
    if (stored && stored->typeId() == QMetaType::Bool) {
        return stored->toBool();
    }
    return true;
}

void AppPreferences::setShowsShelfWhileDragging(bool value) {
    // The member changes before the signal, so a slot that calls the getter sees the new value.
    if (m_showsShelfWhileDragging != value) {
        m_showsShelfWhileDragging = value;
        Q_EMIT showsShelfWhileDraggingChanged(value);
    }
    m_defaults.setBool(showsShelfWhileDraggingKey(), value);
    onShelfPreferenceChange(value);
}

void AppPreferences::setShowsMenuBarIcon(bool value) {
    if (m_showsMenuBarIcon != value) {
        m_showsMenuBarIcon = value;
        Q_EMIT showsMenuBarIconChanged(value);
    }
    m_defaults.setBool(showsMenuBarIconKey(), value);
    onMenuBarPreferenceChange(value);
}

void AppPreferences::setOpensAtLoginMirror(bool value) {
    if (m_opensAtLogin != value) {
        m_opensAtLogin = value;
        Q_EMIT opensAtLoginChanged(value);
    }
}

void AppPreferences::setLoginItemError(std::optional<QString> error) {
    if (m_loginItemError != error) {
        m_loginItemError = std::move(error);
        Q_EMIT loginItemErrorChanged();
    }
}

void AppPreferences::setOpensAtLogin(bool wanted) {
    // Clearing first makes a repeated failure visible: the same text twice in a row still signals
    // once for the clearing and once for the text.
    setLoginItemError(std::nullopt);
    try {
        m_outside.setOpensAtLogin(wanted);
    } catch (const Error& error) {
        setLoginItemError(error.localizedDescription());
    } catch (const std::exception& error) {
        setLoginItemError(QString::fromUtf8(error.what()));
    }
    // Reads the real state instead of trusting the wanted one, so after a refused request the
    // mirror shows what is in force.
    setOpensAtLoginMirror(m_outside.opensAtLogin());
}

} // namespace vesk
