#pragma once
// The settings window and what it asks of the program: sign out, reload, delete the account,
// the account's settings, the developer resets. The application model creates it and keeps it
// for its own life.

#include "VeskMac/app/SettingsActionHandlers.h"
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
