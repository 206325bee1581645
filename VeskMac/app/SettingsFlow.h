#pragma once
// The settings window and what it asks of the program: sign out, reload, delete the account,
// the account's settings, the developer resets. The application model creates it and keeps it
// for its own life.

#include "VeskMac/shell/SettingsTab.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class AppModel;
class AppWindow;
class ConvexRemmetClient;

// The settings window's actions, bound to the model.
struct SettingsActionHandlers {
    std::function<void()> signIn;
    std::function<void()> showWaysToSave;
    std::function<void()> contactSupport;
    std::function<void()> checkForUpdates;
    std::function<void()> restartToUpdate;
    std::function<void()> signOut;
    std::function<void()> reloadVesks;
    // The text to show in the delete sheet, or none on success.
    std::function<QCoro::Task<std::optional<QString>>(QString confirmationText)> deleteAccount;
    std::function<void(bool)> setAutoEventReminders;
    std::function<void(bool)> setEngagementPush;
    std::function<void(bool)> setPreferSourceImage;
    std::function<void()> showPhoneQRCode;
    std::function<void()> replayWelcome;
    std::function<void()> resetOnboarding;
    std::function<void()> resetFreshInstall;
};

class SettingsFlow final {
public:
    explicit SettingsFlow(AppModel& model);
    ~SettingsFlow();
    SettingsFlow(const SettingsFlow&) = delete;
    SettingsFlow& operator=(const SettingsFlow&) = delete;

    void showSettings(SettingsTab tab);
    // A "show settings" message of the library page, with the tab's raw value.
    void handleShellMessage(const QString& tab);
    SettingsActionHandlers makeSettingsActions();
    void showPhoneQRCode();
    void closePhoneQRCodeWindow();

    QCoro::Task<std::optional<QString>> deleteAccount(QString confirmationText);
    void setAutoEventReminders(bool enabled);
    void setEngagementPush(bool enabled);
    void setPreferSourceImage(bool enabled);
    QCoro::Task<void> reloadVesks();
    void replayWelcome();
    void resetOnboarding();
    QCoro::Task<void> resetFreshInstall();

    AppWindow* settingsWindow() const { return m_settingsWindow.get(); }

private:
    void runSettingsMutation(std::function<QCoro::Task<void>(ConvexRemmetClient)> mutation);

    AppModel& m_model;
    std::unique_ptr<AppWindow> m_settingsWindow;
};

} // namespace vesk
