#pragma once
// The six tabs of the settings window, with their names, symbols and identifiers.

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// In tab-bar order.
enum class SettingsTab { general, account, notifications, setup, help, developer };

namespace SettingsTabs {
const QList<SettingsTab>& allCases();
QString rawValue(SettingsTab tab);
// Exactly one of the six raw values (case-sensitive); nothing for any other text.
std::optional<SettingsTab> fromRawValue(const QString& raw);
QString title(SettingsTab tab);
QString symbolName(SettingsTab tab);
// "settings.<raw>" for the tab's form, "settings.tab.<raw>" for its button.
QString formIdentifier(SettingsTab tab);
QString buttonIdentifier(SettingsTab tab);
} // namespace SettingsTabs

} // namespace vesk
