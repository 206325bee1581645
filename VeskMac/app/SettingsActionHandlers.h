#pragma once
// What the settings window asks of the program, bound to the application model: the settings
// flow fills it in, the window's presenter hands it to the view. Apart from the flow, so the
// presenter's side needs none of it.

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace vesk {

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

} // namespace vesk
