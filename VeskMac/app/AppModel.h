#pragma once
// The program's application model: one main-thread object, created when launching finished
// and kept for the life of the process. It owns every model, service and window, builds them
// in a fixed order, binds their callbacks to itself and runs the launch work; then it decides
// where the user lands (library or sign-in), follows the session's turns, the update state and
// the lists, and answers the menu, the tray and notifications. The interactive sign-in, the
// settings actions, the lists actions and the onboarding (what follows a sign-in, the
// getting-started checklist) are flows of their own that it creates, wires and reaches
// through a getter.
//
// Windows and the components built elsewhere are reached through AppWindows and the seams
// of AppCollaborators.h; what it is made of comes from AppComponents. The parts it holds are
// only named here: a unit includes the headers of the parts it reaches. Tasks it starts hold
// it through a QPointer and stop once it is gone.

#include "VeskMac/app/AppCollaborators.h"
#include "VeskMac/shell/AppVersion.h"
#include "VeskMac/shell/StatusMenu.h"

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace vesk {

class AppComponents;
class AppLibraryWindow;
class AppOnboardingWindow;
class AppPreferences;
class AppStatusItem;
class AppWindow;
class CurrentDependencies;
class DropItem;
class InteractiveSignIn;
class LibraryRoute;
class ListsFlow;
class ListsModel;
class MacPushService;
class OnboardingFlow;
class SessionModel;
class SettingsFlow;
class UpdateModel;
class Url;
class VeskMenuActions;
struct Account;
struct AuthSession;
struct ConvexEnvironmentOption;
struct RecentStarterVesk;

class QuitHold;

class AppModel final : public QObject {
    Q_OBJECT
public:
    explicit AppModel(AppComponents& components, QObject* parent = nullptr);
    ~AppModel() override;

    // The launch work; once, after the main menu is installed.
    void start(VeskMenuActions* menuTarget);

    // Web addresses of the library and the browser sign-in.
    static Url webOrigin(const ConvexEnvironmentOption& environment);
    // The development environment's name the page is told; only for ids "dev-<name>".
    static std::optional<QString> webEnvironmentKey(const ConvexEnvironmentOption& environment);
    // A route id as one percent-encoded path segment ("a/b c" -> "a%2Fb%20c").
    static QString encodedPathSegment(const QString& id);
    // What the library's web content loads for a route, under the origin ("/my...").
    static QString webPath(const LibraryRoute& route);
    // Whether a link from a notification or the backend may be opened (http, https).
    static bool isOpenableWebLink(const QUrl& url);

    // Routes and session hand-over.
    void showLibrary(const std::optional<LibraryRoute>& route);
    void openLibraryOrSignIn();
    void handleSaved(const QList<SavedVesk>& items, DropSurface surface,
                     const std::optional<QString>& listID);
    void setLibraryEmpty(bool isEmpty);
    void handleSignedIn(const Account& account);
    void handleSignedOut();
    QCoro::Task<void> signOut();

    // Windows and dialogs.
    void showAbout();

    // Menu commands that need more than a route.
    void saveChosenFiles();
    void newVeskFromClipboard();
    void contactSupport();
    void checkForUpdates();
    void restartToUpdate();
    void reloadLibrary();
    void toggleShelf();
    void openLatestVesk(const QVariant& representedObject);
    void reopen(bool hasVisibleWindows);
    // Files opened from outside (a second launch, the file manager): one drop on the dock surface.
    void openFiles(const QStringList& paths);

    // Status item, preferences, updates, push.
    void setStatusItemVisible(bool visible);
    void setShelfWhileDragging(bool on);
    StatusMenuState statusMenuState() const;
    void refreshLatestVesks();
    // An undo deleted these items: the tray forgets them at once and asks again.
    void handleRemoved(const QStringList& ids);
    void bindUpdates();
    QCoro::Task<bool> isSaving();
    void refreshUpdateIndicators();
    QCoro::Task<void> registerPushToken(QString token);
    void handleNotificationRoute(const NotificationRoute& route);
    bool shouldOfferPushPermission() const;

    void applyListTargets();

    // Library window and web session.
    // None when no library window can be built.
    AppLibraryWindow* libraryWindowController();
    QCoro::Task<std::optional<AuthSession>> webSessionProvider();
    void webSignInPageShown();
    QCoro::Task<void> recoverWebSession();
    void saveStarter(const RecentStarterVesk& starter);
    void pasteIntoLibrary();

    // The flows the model coordinates.
    InteractiveSignIn& interactiveSignIn() const { return *m_interactiveSignIn; }
    ListsFlow& listsFlow() const { return *m_listsFlow; }
    SettingsFlow& settingsFlow() const { return *m_settingsFlow; }
    OnboardingFlow& onboardingFlow() const { return *m_onboardingFlow; }

    // What the flows reach of the model.
    AppComponents& components() const { return m_components; }
    AppServices& services() { return m_services; }
    const std::function<void(const QString&, const std::optional<AuthUser>&, QWidget*)>&
    reviewPrompt() const {
        return m_reviewPrompt;
    }
    bool isSignedIn() const;
    std::optional<Account> signedInAccount() const;
    void track(const QString& event, const QVariantMap& properties = {}) const;
    // Lets go of a window whose close may still be running: deleted on a later turn.
    template <typename T> void forget(std::unique_ptr<T>& field) {
        if (field) {
            retire(std::shared_ptr<void>(std::move(field)));
        }
    }
    void retire(std::shared_ptr<void> object);

    // Read access, for the delegate, the flows and tests.
    AppPreferences& preferences() const { return *m_preferences; }
    SessionModel& session() const { return *m_session; }
    ListsModel& lists() const { return *m_lists; }
    AppShelf& shelf() const { return *m_shelf; }
    AppDropPipeline& pipeline() const { return *m_pipeline; }
    CurrentDependencies& current() const { return *m_current; }
    UpdateModel& updates() const { return *m_updates; }
    MacPushService& push() const { return *m_push; }
    AppSettingsState& settingsModel() const { return *m_settingsModel; }
    OnboardingRecords& onboardingStore() const { return *m_onboardingStore; }
    AppStatusItem* statusItem() const { return m_statusItem.get(); }
    AppLibraryWindow* library() const { return m_library.get(); }
    const QList<StatusMenuState::LatestVesk>& latestVesks() const { return m_latestVesks; }
    bool isLibraryEmpty() const { return m_isLibraryEmpty; }
    // Gives a window the program's menu bar (the delegate installs it; nothing by default).
    std::function<void(QWidget& window)> installMenuBar = [](QWidget&) {};
    VeskMenuActions* menuTarget() const { return m_menuTarget; }

Q_SIGNALS:
    void latestVesksChanged();

private:
    class DragForwarder;

    std::optional<AppVersion> pendingUpdateVersion() const;
    void trackStarterSaved(const QString& veskID, const QString& starterID);
    void setLatestVesks(QList<StatusMenuState::LatestVesk> items);
    void startLatestVesksFetch();

    static QCoro::Task<void> saveStarterItem(QPointer<AppModel> model,
                                             std::shared_ptr<AppLibraryWindow> library,
                                             RecentStarterVesk starter, DropItem item);

    AppComponents& m_components;
    AppServices m_services;
    std::unique_ptr<AppPreferences> m_preferences;
    std::unique_ptr<ListsModel> m_lists;
    std::unique_ptr<AppShelf> m_shelf;
    std::unique_ptr<AppDragMonitor> m_dragMonitor;
    std::shared_ptr<DragForwarder> m_dragObserver;
    std::unique_ptr<OnboardingRecords> m_onboardingStore;
    std::unique_ptr<AppSettingsState> m_settingsModel;
    std::unique_ptr<MacPushService> m_push;
    std::function<void(const QString&, const std::optional<AuthUser>&, QWidget*)> m_reviewPrompt;
    std::unique_ptr<CurrentDependencies> m_current;
    AppVersion m_version;
    std::unique_ptr<UpdateModel> m_updates;
    std::unique_ptr<QuitHold> m_quitHold;
    std::unique_ptr<SessionModel> m_session;
    std::unique_ptr<AppDropPipeline> m_pipeline;

    std::unique_ptr<AppStatusItem> m_statusItem;
    QPointer<QObject> m_menuTargetObject;
    VeskMenuActions* m_menuTarget = nullptr;
    QList<StatusMenuState::LatestVesk> m_latestVesks;
    // Shared: a starter save still running keeps the window it was started for.
    std::shared_ptr<AppLibraryWindow> m_library;
    bool m_isLibraryEmpty = false;
    // Bumped at every sign-out: a latest-items answer of an earlier session is dropped.
    quint64 m_sessionGeneration = 0;
    // After the windows and state above: a flow goes first and may still reach them as it goes.
    std::unique_ptr<InteractiveSignIn> m_interactiveSignIn;
    std::unique_ptr<SettingsFlow> m_settingsFlow;
    std::unique_ptr<ListsFlow> m_listsFlow;
    std::unique_ptr<OnboardingFlow> m_onboardingFlow;
    std::vector<std::shared_ptr<void>> m_retired;
};

} // namespace vesk
