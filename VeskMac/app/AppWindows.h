#pragma once
// The windows the application model opens, reached through one presenter so the model never
// builds a widget itself. The model keeps what the presenter hands back (a window it shows
// again, closes, and forgets when its onClose runs); the composition root's presenter builds
// the real windows, tests record. Each recipe is handed the parts it draws, which the model
// owns and which outlive the window: the presenter never reaches back into the model.

#include "VeskAPI/auth/AuthSession.h"
#include "VeskAPI/auth/AuthUser.h"
#include "VeskAPI/features/HomeProgression.h"
#include "VeskAPI/features/SampleScreenshot.h"
#include "VeskMac/app/SettingsActionHandlers.h"
#include "VeskMac/capture/DropItem.h"
#include "VeskMac/capture/ListTarget.h"
#include "VeskMac/shell/AppVersion.h"
#include "VeskMac/shell/NotificationRoute.h"
#include "VeskMac/shell/StatusMenu.h"
#include "platform/foundation/Url.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace vesk {

class AppPreferences;
class AppSettingsState;
class BrowserSignInStatus;
class ConvexRemmetClient;
class MacPushService;
class SaveCoordinator;
class SessionModel;
class UpdateModel;
class VeskSaving;
class VeskMenuActions;
struct MacDependencies;
struct SignInActions;

// A window the model keeps. close() closes it as the user would: onClose runs once, as the
// window goes.
class AppWindow {
public:
    virtual ~AppWindow();
    // Shows it, makes it key, brings it to the front and activates the program.
    virtual void show() = 0;
    virtual void close() = 0;
    // The top-level widget; none for windows that are not widgets.
    virtual QWidget* widget() const = 0;

    std::function<void()> onClose = [] {};
};

// What the library window tells the model.
struct LibraryWindowInputs {
    std::optional<Url> origin;
    std::optional<QString> environmentKey;
    QString appVersion;
    // What the hosted page gets when it asks for the session.
    std::function<QCoro::Task<std::optional<AuthSession>>()> sessionProvider;
    // Drops on the window (held weakly).
    DropHandling* dropHandler = nullptr;
    std::function<void()> onSignInPageShown = [] {};
    std::function<void()> onShowSettings = [] {};
    std::function<void()> onRestartToUpdate = [] {};
    // A "show settings" message of the page, with the tab's raw value.
    std::function<void(const QString& tab)> onShowSettingsMessage = [](const QString&) {};
    // The empty library's actions.
    std::function<void(const RecentStarterVesk&)> saveStarter = [](const RecentStarterVesk&) {};
    std::function<void()> chooseFile = [] {};
    std::function<void()> paste = [] {};
    std::function<void()> signOut = [] {};
    // Gives the window the program's menu bar, once it exists.
    std::function<void(QWidget& window)> installMenuBar = [](QWidget&) {};
};

class AppLibraryWindow {
public:
    virtual ~AppLibraryWindow();
    // Loads the route (none keeps or reloads the current page), shows and activates.
    virtual void show(const std::optional<LibraryRoute>& route) = 0;
    virtual void close() = 0;
    // Reloads the web view's current page.
    virtual void reload() = 0;
    // Sets the sidebar's route (told only on change) and loads it in the web content.
    virtual void openRoute(const LibraryRoute& route) = 0;
    virtual QWidget* window() const = 0;

    virtual void setLists(const QList<ListTarget>& lists) = 0;
    virtual void setIsEmpty(bool isEmpty) = 0;
    // The checklist; none hides it.
    virtual void setGettingStarted(const std::optional<HomeProgressionStatePayload>& state) = 0;
    virtual void setReadyUpdate(const std::optional<AppVersion>& version) = 0;
    virtual void setIsRestartingForUpdate(bool restarting) = 0;
    virtual std::optional<QString> savingStarterID() const = 0;
    virtual void setSavingStarterID(std::optional<QString> id) = 0;
};

struct StatusItemInputs {
    VeskMenuActions* menuTarget = nullptr;
    // Drops on the icon (held weakly; the surface is menuBar).
    DropHandling* dropHandler = nullptr;
    // What the tray menu shows, asked for as it opens.
    std::function<StatusMenuState()> menuState;
    std::function<void()> onMenuWillOpen = [] {};
};

class AppStatusItem {
public:
    virtual ~AppStatusItem();
    // Takes the icon out of the tray.
    virtual void remove() = 0;
    virtual bool showsUpdateDot() const = 0;
    // Replaces the icon's image only when the value changes.
    virtual void setShowsUpdateDot(bool shows) = 0;
    // Rebuilds the menu from the current state without asking for a new one.
    virtual void refreshMenu() = 0;
};

// What the onboarding flow is given.
struct OnboardingWindowInputs {
    QString userID;
    std::optional<AuthUser> user;
    bool offersPushPermission = false;
    // Read when called: the services of the environment the model holds then.
    std::function<ConvexRemmetClient()> remmetClient;
    std::function<std::shared_ptr<SaveCoordinator>()> coordinator;
    std::function<std::shared_ptr<VeskSaving>()> saver;
    std::function<void(const std::optional<QString>& firstVeskID)> onFinished =
        [](const std::optional<QString>&) {};
    std::function<QCoro::Task<void>()> requestNotifications = []() -> QCoro::Task<void> { co_return; };
    // What the shelf step's views read and change.
    AppPreferences* preferences = nullptr;
    // The practice chip is being dragged (true) or was let go (false).
    std::function<void(bool dragging)> onPracticeDrag = [](bool) {};
};

// What the settings window draws and changes.
struct SettingsWindowInputs {
    // The window's own state, which the model also writes.
    AppSettingsState* state = nullptr;
    AppPreferences* preferences = nullptr;
    SessionModel* session = nullptr;
    MacPushService* push = nullptr;
    UpdateModel* updates = nullptr;
    SettingsActionHandlers actions;
    // The web app of the environment held as the window opens.
    QString webAppOrigin;
    // Both fixed for the life of the window.
    bool showsDeveloperTab = false;
    bool showsNotificationPermissionRow = false;
};

class AppOnboardingWindow : public AppWindow {
public:
    // The practice drop of the shelf step arrived.
    virtual void notePracticeDrop() = 0;
};

class AppWindows {
public:
    virtual ~AppWindows();

    // browser: what the browser sign-in in progress waits for.
    virtual std::unique_ptr<AppWindow> makeSignInWindow(SignInActions actions, SessionModel& session,
                                                        BrowserSignInStatus& browser) = 0;
    // "Ways to save": done and sign-out.
    virtual std::unique_ptr<AppWindow> makeWaysToSaveWindow(SessionModel& session, std::function<void()> done,
                                                            std::function<void()> signOut) = 0;
    // Closing it stops the import it runs before onClose. client: the environment's, as it opens.
    virtual std::unique_ptr<AppWindow>
    makeGoogleMapsImportWindow(ConvexRemmetClient client,
                               std::function<void(const std::optional<QString>& listID)> onFinished) = 0;
    virtual std::unique_ptr<AppWindow> makeSettingsWindow(SettingsWindowInputs inputs) = 0;
    virtual std::unique_ptr<AppOnboardingWindow> makeOnboardingWindow(OnboardingWindowInputs inputs) = 0;
    // A sheet on the library window; close() ends it. Its login-item row is over preferences.
    virtual std::unique_ptr<AppWindow> makeWelcomeSheet(AppLibraryWindow& library,
                                                        AppPreferences& preferences,
                                                        std::function<void()> showMeHow,
                                                        std::function<void()> getStarted) = 0;
    // dependencies: the environment's services as the window opens (its backend, its sessions).
    virtual std::unique_ptr<AppLibraryWindow> makeLibraryWindow(LibraryWindowInputs inputs,
                                                                const MacDependencies& dependencies) = 0;
    virtual std::unique_ptr<AppStatusItem> makeStatusItem(StatusItemInputs inputs) = 0;

    // A new phone-app window at every call; the model keeps none.
    virtual void showPhoneQRCodeWindow() = 0;
    // Closes the first open window with that identifier.
    virtual void closeWindow(const QString& identifier) = 0;
    // Shows the "New List" dialog and returns at once; answered gets the typed name when
    // "Create List" ends it, none when it is cancelled.
    virtual void openNewListDialog(std::function<void(const std::optional<QString>&)> answered) = 0;
    virtual void showAbout() = 0;
};

} // namespace vesk
