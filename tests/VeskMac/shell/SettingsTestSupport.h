#pragma once
// What the settings and tray tests share: a session model over fakes that the test signs in
// and feeds user records, the preferences, push service and update model in a temporary home,
// recording settings actions and a settings window built from all of them.

#include "VeskAPI/auth/AuthAPI.h"
#include "VeskMac/shell/AppPreferences.h"
#include "VeskMac/shell/MacPushService.h"
#include "VeskMac/shell/SettingsModel.h"
#include "VeskMac/shell/SettingsView.h"
#include "VeskMac/shell/UpdateModel.h"
#include "VeskMac/signin/SessionModel.h"
#include "platform/foundation/async/OneShot.h"
#include "tests/support/FakeRealtimeClient.h"
#include "tests/support/FakeSessionStore.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

class QAbstractButton;
class QCheckBox;

namespace vesk::test {

class IdleAuthAPIClient final : public AuthAPIClient {
public:
    QCoro::Task<AuthResponse> signInWithApple(QString, std::optional<QString>, QString,
                                              std::optional<QString>, std::optional<QString>) override;
    QCoro::Task<AuthResponse> signInWithGoogle(QString, std::optional<QString>,
                                               std::optional<QString>) override;
    QCoro::Task<AuthResponse> refresh(QString) override;
    QCoro::Task<void> logout(QString) override { co_return; }
};

// An update driver that starts and counts the checks it is asked for.
class CountingUpdateDriver final : public UpdateDriving {
public:
    explicit CountingUpdateDriver(int* checks) : m_checks(checks) {}
    void start(ReadyHandler, FailureHandler) override {}
    void checkForUpdates() override { ++*m_checks; }

private:
    int* m_checks;
};

class SettingsFixture : public ::testing::Test {
protected:
    SettingsFixture();
    ~SettingsFixture() override;

    // Restores a stored session for the user, so the session model is signed in.
    void signIn(const std::optional<QString>& email = QStringLiteral("account@example.com"),
                bool isAdmin = false, std::optional<SignInMethod> method = std::nullopt);
    void signOut();
    // Delivers the signed-in user's record through the current-user stream.
    void deliverUser(const AuthUser& user);
    AuthUser user(const std::optional<QString>& email = QStringLiteral("record@example.com")) const;

    // The update model with a driver (when asked) and started; ready() makes an update ready.
    void makeUpdates(bool withDriver);
    void makeUpdateReady(const QString& version = QStringLiteral("1.5"));
    // Puts the update model into "restarting" and holds it there until releaseRestart().
    void startRestart();
    void releaseRestart();

    SettingsEnvironment environment() const;
    std::unique_ptr<SettingsView> makeView(bool showsDeveloperTab = false, bool showsPermissionRow = false);
    std::unique_ptr<SettingsView> makeView(bool showsDeveloperTab, bool showsPermissionRow,
                                           SettingsEnvironment environment);

    // Clicks the control with the identifier in the view's current form or tab bar.
    static void click(QWidget& view, const QString& identifier);
    template <typename W> static W* find(QWidget& view, const QString& identifier) {
        const auto found = view.findChildren<W*>(identifier);
        return found.size() == 1 ? found.first() : nullptr;
    }

    TemporaryXdgHome home;
    Preferences store;
    AnalyticsService analytics{test::switchedOffAnalytics()};
    DesktopOutsideApp outside;
    std::unique_ptr<AppPreferences> preferences;
    std::shared_ptr<FakeSessionStore> sessionStore = std::make_shared<FakeSessionStore>();
    std::shared_ptr<FakeRealtimeClient> realtime = std::make_shared<FakeRealtimeClient>();
    QList<AsyncStream<AuthUser>::Continuation> userStreams;
    std::unique_ptr<SessionModel> session;
    std::unique_ptr<DesktopNotifications> notifications;
    std::unique_ptr<MacPushService> push;
    std::unique_ptr<UpdateModel> updates;
    int updateChecks = 0;
    int installs = 0;
    bool savingDuringRestart = true;
    std::optional<OneShot<void>> restartPause;
    SettingsModel model;
    // The names of the actions called, with the value for the switches ("setEngagementPush:true").
    QStringList calls;
    QStringList deleteTexts;
    // What deleteAccount answers; it waits for releaseDeletion() while holdDeletion is set.
    std::optional<QString> deleteAnswer;
    bool holdDeletion = false;
    std::optional<OneShot<void>> deletionGate;
    QList<QUrl> opened;
    SettingsActions actions;
};

} // namespace vesk::test
