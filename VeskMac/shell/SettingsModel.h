#pragma once
// What the settings window shares with the application model: the tabs, the observed window
// state (selected tab, status line, whether the delete-account sheet is up) and the record of
// closures through which every row reaches the application model. Main thread only.

#include "VeskMac/shell/SettingsTab.h"
#include "platform/foundation/NotificationCenter.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace vesk {

// One instance, owned by the application model for the life of the process. Each field tells
// its observers only when it really changes.
class SettingsModel final : public QObject {
    Q_OBJECT
public:
    explicit SettingsModel(QObject* parent = nullptr);

    SettingsTab tab() const { return m_tab; }
    void setTab(SettingsTab tab);
    const std::optional<QString>& statusMessage() const { return m_statusMessage; }
    void setStatusMessage(std::optional<QString> message);
    bool showsDeleteSheet() const { return m_showsDeleteSheet; }
    void setShowsDeleteSheet(bool shows);
    // The preferences files this run cannot write (their settings last until the program
    // quits), as the preferences store reports them.
    const QStringList& unsavedPreferenceFiles() const { return m_unsavedPreferenceFiles; }

Q_SIGNALS:
    void tabChanged();
    void statusMessageChanged();
    void showsDeleteSheetChanged();
    void unsavedPreferenceFilesChanged();

private:
    void refreshUnsavedPreferenceFiles();

    ObserverToken m_unsavedObserver;
    QStringList m_unsavedPreferenceFiles;
    SettingsTab m_tab = SettingsTab::general;
    std::optional<QString> m_statusMessage;
    bool m_showsDeleteSheet = false;
};

// Built by the application model for each settings window; the window only calls them and
// shows what comes back through the model and the observed session, preferences, push and
// update state. Every closure is synchronous except deleteAccount, whose answer is the
// message to show, none when the account was deleted.
struct SettingsActions {
    using Action = std::function<void()>;
    using Setting = std::function<void(bool)>;

    Action signOut = [] {};
    Action signIn = [] {};
    Action reloadVesks = [] {};
    std::function<QCoro::Task<std::optional<QString>>(QString confirmationText)> deleteAccount =
        [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
    Setting setAutoEventReminders = [](bool) {};
    Setting setEngagementPush = [](bool) {};
    Setting setPreferSourceImage = [](bool) {};
    Action showPhoneQRCode = [] {};
    Action showWaysToSave = [] {};
    Action replayWelcome = [] {};
    Action contactSupport = [] {};
    Action resetOnboarding = [] {};
    Action resetFreshInstall = [] {};
    Action checkForUpdates = [] {};
    Action restartToUpdate = [] {};
};

} // namespace vesk
