#pragma once
// Builds the real program: every component the application model is made of, the services
// outside it, and the windows it opens. Windows and components that are not part of the
// program yet are absent (the model then opens nothing for them). The model reaches the root
// only through AppComponents and AppWindows and hands each window what it draws; the root
// knows nothing of the model.

#include "VeskAPI/telemetry/AnalyticsSink.h"
#include "VeskMac/app/AppCollaborators.h"
#include "VeskMac/app/AppComponents.h"
#include "VeskMac/app/AppWindows.h"
#include "VeskMac/app/MacDependencies.h"
#include "VeskMac/capture/ListsModel.h"
#include "VeskMac/shell/AppPreferences.h"
#include "VeskMac/shell/MacPushService.h"
#include "VeskMac/shell/OutsideApp.h"
#include "VeskMac/shell/UpdateDriver.h"
#include "VeskMac/shell/UpdateModel.h"
#include "VeskMac/shell/UpdateUserDriver.h"
#include "VeskMac/signin/SystemWebAuthenticationSession.h"
#include "platform/imageloader/ImageLoader.h"
#include "platform/notifications/DesktopNotifications.h"
#include "platform/webauth/SingleInstanceChannel.h"

#include <QObject>
#include <QPointer>

#include <list>
#include <memory>

namespace vesk {

class CompositorWatch;
class HostingWindowController;
class ImageLoader;
class LibraryPageProcess;

class AnalyticsService;

// A track function that hands each event to service from the event loop: nobody waits for it.
AnalyticsTrack trackFromLoop(AnalyticsService& service);

class CompositionRoot final : public QObject, public AppComponents, public AppWindows {
    Q_OBJECT
public:
    // channel: the single-instance channel that carries the sign-in callbacks (may be null).
    explicit CompositionRoot(SingleInstanceChannel* channel, QObject* parent = nullptr);
    ~CompositionRoot() override;

    // AppComponents
    std::unique_ptr<AppPreferences> makePreferences() override;
    std::unique_ptr<ListsModel> makeLists() override;
    std::unique_ptr<AppShelf> makeShelf() override;
    std::unique_ptr<AppDragMonitor> makeDragMonitor() override;
    std::unique_ptr<OnboardingRecords> makeOnboardingRecords() override;
    std::unique_ptr<AppSettingsState> makeSettingsState() override;
    std::unique_ptr<MacPushService> makePush() override;
    std::function<void(const QString&, const std::optional<AuthUser>&, QWidget*)> makeReviewPrompt() override;
    std::shared_ptr<MacDependencies> makeDependencies() override;
    AppVersion readVersion() override;
    std::unique_ptr<UpdateDriving> makeUpdateDriver(const AppVersion& running) override;
    std::unique_ptr<SessionModel> makeSession(const MacDependencies& dependencies) override;
    std::unique_ptr<AppDropPipeline>
    makePipeline(SessionModel& session, ListsModel& lists, AppShelf& shelf,
                 std::function<std::shared_ptr<MacDependencies>()> saverSource) override;
    Preferences standardPreferences() override;
    AppServices services() override;
    AppWindows& windows() override { return *this; }
    std::shared_ptr<SystemWebAuthenticationSession> makeWebAuthenticationSession() override;
    DistributionChannel distributionChannel() override;

    // AppWindows
    std::unique_ptr<AppWindow> makeSignInWindow(SignInActions actions, SessionModel& session,
                                                BrowserSignInStatus& browser) override;
    std::unique_ptr<AppWindow> makeWaysToSaveWindow(SessionModel& session, std::function<void()> done,
                                                    std::function<void()> signOut) override;
    std::unique_ptr<AppWindow>
    makeGoogleMapsImportWindow(ConvexRemmetClient client,
                               std::function<void(const std::optional<QString>&)> onFinished) override;
    std::unique_ptr<AppWindow> makeSettingsWindow(SettingsWindowInputs inputs) override;
    std::unique_ptr<AppOnboardingWindow> makeOnboardingWindow(OnboardingWindowInputs inputs) override;
    std::unique_ptr<AppWindow> makeWelcomeSheet(AppLibraryWindow& library, AppPreferences& preferences,
                                                std::function<void()> showMeHow,
                                                std::function<void()> getStarted) override;
    std::unique_ptr<AppLibraryWindow> makeLibraryWindow(LibraryWindowInputs inputs,
                                                        const MacDependencies& dependencies) override;
    std::unique_ptr<AppStatusItem> makeStatusItem(StatusItemInputs inputs) override;
    void showPhoneQRCodeWindow() override;
    void closeWindow(const QString& identifier) override;
    void openNewListDialog(std::function<void(const std::optional<QString>&)> answered) override;
    void showAbout() override;

    // The content size of each window built here, by identifier; the hosted windows' recipes
    // take theirs from it.
    static const QList<std::pair<QString, QSize>>& windowSizes();

    // The one picture loader of the program's views; made on first use.
    ImageLoader& imageLoader();
    // The library page host of every library window.
    LibraryPageProcess& pageProcess() { return *m_pageProcess; }
    // Whether a compositor runs on the program's screen; made on first use.
    CompositorWatch& compositorWatch();

private:
    QPointer<SingleInstanceChannel> m_channel;
    std::unique_ptr<DesktopNotifications> m_notifications;
    std::unique_ptr<ImageLoader> m_imageLoader;
    std::unique_ptr<CompositorWatch> m_compositorWatch;
    // What a check for updates shows when this build has no updater.
    std::unique_ptr<UpdateDialogs> m_updateDialogs;
    MacErrorReporter m_reporter;
    // The one door to effects outside the program.
    DesktopOutsideApp m_outside;
    std::unique_ptr<LibraryPageProcess> m_pageProcess;
    // Phone-app windows: the model keeps none; each goes when it closes.
    std::list<std::unique_ptr<HostingWindowController>> m_phoneWindows;
};

} // namespace vesk
