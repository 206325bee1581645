#pragma once
// What a signed-in user is led through until they find their way: where they land after a
// sign-in (onboarding, the library, the welcome sheet on it), the onboarding window, the
// welcome sheet, the ways-to-save window, and the library's getting-started checklist with the
// profile stream that keeps it and the empty library current. The application model creates
// it and keeps it for its own life.

#include "VeskAPI/features/HomeProgression.h"
#include "platform/foundation/async/TaskHandle.h"

#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace vesk {

class AppModel;
class AppOnboardingWindow;
class AppWindow;
class ConvexRemmetClient;
struct Account;
struct AuthUser;
struct UserProfile;

class OnboardingFlow final {
public:
    explicit OnboardingFlow(AppModel& model);
    ~OnboardingFlow();
    OnboardingFlow(const OnboardingFlow&) = delete;
    OnboardingFlow& operator=(const OnboardingFlow&) = delete;

    // Post-sign-in routing, onboarding, welcome sheet.
    QCoro::Task<void> routeSignedInUser(Account account);
    void showOnboarding(const QString& userID, const std::optional<AuthUser>& user);
    void finishOnboarding(const std::optional<QString>& firstVeskID);
    void tearDownOnboarding();
    // The onboarding window's practice chip is dragged (true) or let go (false).
    void practiceDrag(bool dragging);
    void startProfileStream();
    // The session ended: the stream stops, and the next session counts its items afresh.
    void stopProfileStream();
    void handleProfile(const UserProfile& profile);
    void showWelcomeSheet(const QString& userID);
    void finishWelcomeSheet(bool showMeHow, const QString& userID);
    // The sheet goes without its onClose (the session ended under it).
    void dismissWelcomeSheet();
    void showWaysToSaveWindow();
    void finishWaysToSave();
    void signOutFromWaysToSave();

    // Library state and getting started.
    void refreshLibraryState();
    void resetGettingStarted();
    void refreshGettingStarted(const AuthUser& user);
    static QString gettingStartedLoadKey(const AuthUser& user, qsizetype listCount);

    AppWindow* firstRunWindow() const { return m_firstRunWindow.get(); }
    AppOnboardingWindow* onboardingWindow() const { return m_onboardingWindow.get(); }
    AppWindow* welcomeSheet() const { return m_welcomeSheet.get(); }
    const std::optional<HomeProgressionStatePayload>& gettingStarted() const { return m_gettingStarted; }
    const std::optional<QString>& gettingStartedKey() const { return m_gettingStartedKey; }
    bool isGettingStartedLoading() const { return m_gettingStartedTask.isRunning(); }
    bool isProfileStreaming() const { return m_profileTask.isRunning(); }

private:
    void loadGettingStarted();
    static QCoro::Task<void> loadGettingStartedTask(QPointer<AppModel> model, ConvexRemmetClient client,
                                                    CancellationToken token);
    static QCoro::Task<void> completeGettingStarted(QPointer<AppModel> model, qint64 totalItems,
                                                    CancellationToken token);

    AppModel& m_model;
    std::unique_ptr<AppWindow> m_firstRunWindow;
    std::unique_ptr<AppOnboardingWindow> m_onboardingWindow;
    std::unique_ptr<AppWindow> m_welcomeSheet;
    TaskHandle m_profileTask;
    // The number of items in the last profile of this session; none before the first.
    std::optional<qint64> m_profileItemCount;
    std::optional<HomeProgressionStatePayload> m_gettingStarted;
    std::optional<QString> m_gettingStartedKey;
    TaskHandle m_gettingStartedTask;
};

} // namespace vesk
