/*
 * Keeps the fixed table behind the settings tabs and the setters that change the window's state.
 * Each table row ties a tab to its raw name, English title and symbol, and the lookups reach it by
 * position or by raw name. The model's setters store a value first and then signal, and only on a
 * real change, so a view can rebuild itself on a signal. The list of unwritable files has no
 * public setter: it is read at construction and again whenever the preferences store posts its
 * notification.
 */
#include "VeskMac/shell/SettingsModel.h"

#include "platform/foundation/Localization.h"
#include "platform/foundation/Preferences.h"

namespace vesk {

namespace {

struct TabRow {
    SettingsTab tab;
    const char* raw;
    const char* title;
    const char* symbol;
};

constexpr TabRow tabRows[] = {
    {SettingsTab::general, "general", "General", "gearshape"},
    {SettingsTab::account, "account", "Account", "person.crop.circle"},
    {SettingsTab::notifications, "notifications", "Notifications", "bell.badge"},
    {SettingsTab::setup, "setup", "Setup", "sparkles"},
    {SettingsTab::help, "help", "Help", "questionmark.circle"},
    {SettingsTab::developer, "developer", "Developer", "hammer"},
};

const TabRow& rowOf(SettingsTab tab) {
    // The enum value is the index, so the table must keep the order in which SettingsTab declares
    // its values. SettingsTab::setup is 3 and has to find its row fourth.
    return tabRows[static_cast<int>(tab)];
}

} // namespace

namespace SettingsTabs {

const QList<SettingsTab>& allCases() {
    static const QList<SettingsTab> cases = [] {
        QList<SettingsTab> list;
        for (const TabRow& row : tabRows) {
            list.append(row.tab);
        }
        return list;
    }();
    return cases;
}

QString rawValue(SettingsTab tab) {
    return QString::fromLatin1(rowOf(tab).raw);
}

std::optional<SettingsTab> fromRawValue(const QString& raw) {
    for (const TabRow& row : tabRows) {
        if (raw == QLatin1String(row.raw)) {
            return row.tab;
        }
    }
    return std::nullopt;
}

QString title(SettingsTab tab) {
    return localized(localization::VeskMac, rowOf(tab).title);
}

QString symbolName(SettingsTab tab) {
    return QString::fromLatin1(rowOf(tab).symbol);
}

QString formIdentifier(SettingsTab tab) {
    return QStringLiteral("settings.") + rawValue(tab);
}

QString buttonIdentifier(SettingsTab tab) {
    return QStringLiteral("settings.tab.") + rawValue(tab);
}

} // namespace SettingsTabs

SettingsModel::SettingsModel(QObject* parent)
    : QObject(parent), m_unsavedPreferenceFiles(Preferences::unsavedFilePaths()) {
    m_unsavedObserver = NotificationCenter::defaultCenter().addObserver(
        Preferences::unsavedFilesChangedNotification, this,
        [this](const Notification&) { refreshUnsavedPreferenceFiles(); });
}

void SettingsModel::refreshUnsavedPreferenceFiles() {
    QStringList files = Preferences::unsavedFilePaths();
    // The notification's content is ignored and the paths are read afresh. Lists with equal paths
    // in the same order count as unchanged, which spares the view a rebuild.
    if (files == m_unsavedPreferenceFiles) {
        return;
    }
    m_unsavedPreferenceFiles = std::move(files);
    Q_EMIT unsavedPreferenceFilesChanged();
}

void SettingsModel::setTab(SettingsTab tab) {
    if (m_tab == tab) {
        return;
    }
    // Stored before the signal, because the slots read tab() back to build the new bar and form.
    m_tab = tab;
    Q_EMIT tabChanged();
}

void SettingsModel::setStatusMessage(std::optional<QString> message) {
    if (m_statusMessage == message) {
        return;
    }
    m_statusMessage = std::move(message);
    Q_EMIT statusMessageChanged();
}

void SettingsModel::setShowsDeleteSheet(bool shows) {
    if (m_showsDeleteSheet == shows) {
        return;
    }
    m_showsDeleteSheet = shows;
    Q_EMIT showsDeleteSheetChanged();
}

} // namespace vesk
