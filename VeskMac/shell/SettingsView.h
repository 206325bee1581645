#pragma once
// The settings window: a row of tab buttons, a divider, and the grouped form of the selected
// tab followed by the status line; the delete-account sheet hangs on it while the model says
// so. The content is rebuilt from the observed models whenever one of them changes, so it
// always shows the session, the preferences and the update state as they are. The two
// display flags are fixed for the life of one window. Main thread only.

#include "VeskMac/shell/AppVersion.h"
#include "VeskMac/shell/SettingsModel.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace vesk {

class AppPreferences;
class MacPushService;
class SessionModel;
class SettingsTabButton;
class UpdateModel;

// What the tabs show that comes from the build and its environment rather than from a model.
struct SettingsEnvironment {
    DistributionChannel channel = DistributionChannel::direct;
    QUrl chromeExtensionURL;
    QUrl connectAIGuideURL;
    std::optional<QUrl> termsOfServiceURL;
    std::optional<QUrl> privacyPolicyURL;
    // The store's review page, for "Rate Vesk".
    std::optional<QUrl> reviewURL;
    QString supportRecipient;
    // The bundle's version, shown as it is by an App Store build; empty parts read "?".
    AppVersion bundleVersion;
    // The Developer tab's server rows.
    QString backendName;
    QString webAppOrigin;

    // The build's values; the web application's origin belongs to the library window.
    static SettingsEnvironment current(const QString& webAppOrigin);
};

// The sheet that deletes the account once the user typed "DELETE" exactly. Its state starts
// fresh with every sheet; a failed deletion keeps it open with the message.
class DeleteAccountSheet final : public QDialog {
    Q_OBJECT
public:
    using Delete = std::function<QCoro::Task<std::optional<QString>>(QString)>;

    DeleteAccountSheet(std::function<void()> onCancel, Delete onDelete, QWidget* parent = nullptr);

    QString confirmation() const;
    bool isDeleting() const { return m_isDeleting; }
    const std::optional<QString>& error() const { return m_error; }
    QPushButton* deleteButton() const { return m_delete; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLineEdit* field() const { return m_field; }

    static bool isConfirmed(const QString& confirmation) { return confirmation == QLatin1String("DELETE"); }

protected:
    void reject() override;

private:
    void startDeletion();
    void finishDeletion(std::optional<QString> error);
    void refresh();
    static QCoro::Task<void> runDeletion(QPointer<DeleteAccountSheet> sheet, Delete onDelete, QString text);

    std::function<void()> m_onCancel;
    Delete m_onDelete;
    bool m_isDeleting = false;
    std::optional<QString> m_error;
    QLineEdit* m_field;
    QLabel* m_errorLabel;
    QPushButton* m_cancel;
    QPushButton* m_delete;
};

class SettingsView final : public QWidget {
    Q_OBJECT
public:
    SettingsView(SettingsModel& model, AppPreferences& preferences, SessionModel& session,
                 SettingsActions actions, bool showsDeveloperTab, bool showsNotificationPermissionRow,
                 MacPushService& push, UpdateModel& updates, SettingsEnvironment environment,
                 QWidget* parent = nullptr);
    ~SettingsView() override;

    // Where links go; nowhere until set.
    std::function<void(const QUrl&)> openURL;

    QList<SettingsTab> visibleTabs() const;
    QList<SettingsTabButton*> tabButtons() const;
    // The form of the selected tab ("settings.<tab>").
    QWidget* form() const { return m_form; }
    DeleteAccountSheet* deleteSheet() const { return m_sheet; }

    // The version row's texts and state for an update status (direct builds).
    static QString updateDetail(const UpdateModel& updates);
    static bool updateButtonRestarts(const UpdateModel& updates);
    static bool updateButtonEnabled(const UpdateModel& updates);

private:
    void rebuildTabBar();
    void rebuildForm();
    void presentOrDismissSheet();

    void addGeneralSections(QVBoxLayout* form);
    void addAccountSections(QVBoxLayout* form);
    void addNotificationsSections(QVBoxLayout* form);
    void addSetupSections(QVBoxLayout* form);
    void addHelpSections(QVBoxLayout* form);
    void addDeveloperSections(QVBoxLayout* form);
    void addStatusSection(QVBoxLayout* form);
    void addSavingNotice(QVBoxLayout* form);

    SettingsModel& m_model;
    AppPreferences& m_preferences;
    SessionModel& m_session;
    SettingsActions m_actions;
    const bool m_showsDeveloperTab;
    const bool m_showsNotificationPermissionRow;
    MacPushService& m_push;
    UpdateModel& m_updates;
    SettingsEnvironment m_environment;

    QWidget* m_tabBar;
    QScrollArea* m_scroll;
    QWidget* m_form = nullptr;
    QPointer<DeleteAccountSheet> m_sheet;
};

} // namespace vesk
