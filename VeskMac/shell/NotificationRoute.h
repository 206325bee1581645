#pragma once
// Where a clicked notification leads: the library window at a route, the settings window at
// a tab, or a web page in the default browser.

#include "VeskMac/pagechannel/LibraryRoute.h"
#include "VeskMac/shell/SettingsTab.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace vesk {

class NotificationRoute {
public:
    static NotificationRoute library(LibraryRoute route) { return NotificationRoute(std::move(route)); }
    static NotificationRoute settings(SettingsTab tab) { return NotificationRoute(tab); }
    static NotificationRoute browser(QUrl url) { return NotificationRoute(std::move(url)); }

    const LibraryRoute* libraryRoute() const { return std::get_if<LibraryRoute>(&m_value); }
    const SettingsTab* settingsTab() const { return std::get_if<SettingsTab>(&m_value); }
    const QUrl* browserUrl() const { return std::get_if<QUrl>(&m_value); }

    friend bool operator==(const NotificationRoute&, const NotificationRoute&) = default;

private:
    explicit NotificationRoute(std::variant<LibraryRoute, SettingsTab, QUrl> value)
        : m_value(std::move(value)) {}
    std::variant<LibraryRoute, SettingsTab, QUrl> m_value;
};

} // namespace vesk
