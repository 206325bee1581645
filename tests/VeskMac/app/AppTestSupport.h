/*
 * Gives tests an AppModel whose windows, shelf, pipeline, stores and backend are fakes they can
 * inspect and drive. RecordingComponents implements both factory interfaces, hands each product to
 * its caller as an owning pointer, and has raw pointer fields through which tests reach the
 * products. Tests steer the model through the inputs and callbacks captured when a window is made,
 * then read the shared log or the public fields of the fakes. AppModelFixture ties this together:
 * launch comes first, then waitUntilRestored where the session matters. The fakes hold the log by
 * reference, so the components must outlive the model.
 */
#pragma once
// Recording stand-ins for everything the application model is made of and opens. Every
// construction step, launch step and window event goes into one ordered log, so tests can
// check what happened and in which order. The backend is a FakeConvexRequestClient behind a
// real ConvexRemmetClient; the session model is the real one over a fake store.

#include "VeskMac/app/AppComponents.h"
#include "VeskMac/app/AppModel.h"
#include "VeskMac/app/AppWindows.h"
#include "VeskMac/app/InteractiveSignIn.h"
#include "VeskMac/app/ListsFlow.h"
#include "VeskMac/app/MacDependencies.h"
#include "VeskMac/app/OnboardingFlow.h"
#include "VeskMac/app/SettingsFlow.h"
#include "VeskMac/capture/ListsModel.h"
#include "VeskMac/shell/AppPreferences.h"
#include "VeskMac/shell/MacPushService.h"
#include "VeskMac/shell/UpdateDriver.h"
#include "VeskMac/shell/UpdateModel.h"
#include "VeskMac/signin/SignInActions.h"
#include "VeskMac/signin/SystemWebAuthenticationSession.h"
#include "tests/VeskMac/FakeOutsideApp.h"
#include "tests/support/FakeConvexRequestClient.h"
#include "tests/support/FakeRealtimeClient.h"
#include "tests/support/FakeSessionStore.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/RecordingLogBackend.h"
#include "tests/support/TemporaryXdgHome.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QStringList>

#include <memory>

namespace vesk::test {

// Entries stay in order of arrival and repeats are kept, so a test can check both sequence and
// number. The fakes hold a reference to one log, which therefore has to outlive them.
class EventLog {
public:
    void add(const QString& event) { m_events << event; }
    const QStringList& events() const { return m_events; }
    QStringList matching(const QString& prefix) const;
    // Compares whole strings: after two reloads "library reloaded" counts 2, while "library"
    // counts 0. The cast narrows Qt's size type to int so that tests can compare with plain
    // literals.
    int count(const QString& event) const { return static_cast<int>(m_events.count(event)); }
    bool contains(const QString& event) const { return m_events.contains(event); }
    void clear() { m_events.clear(); }

private:
    QStringList m_events;
};

// A window that logs "<name> shown" / "<name> closed" and runs onClose as a real one does.
class FakeWindow : public AppWindow {
public:
    FakeWindow(QString name, EventLog& log, QWidget* widget = nullptr);
    ~FakeWindow() override;
    void show() override;
    void close() override;
    // The pointer is only lent. m_widget keeps ownership, so the widget dies with the window, and
    // the result is null when the window holds no widget.
    QWidget* widget() const override { return m_widget.get(); }
    int shownCount = 0;
    bool isOpen = false;
    const QString name;

private:
    // A reference, so the log must live longer than the window.
    EventLog& m_log;
    std::unique_ptr<QWidget> m_widget;
};

class FakeOnboardingWindow final : public AppOnboardingWindow {
public:
    // In the initializer list the outer "inputs" is the member and the inner one the parameter,
    // which is moved from and must not be read afterwards.
    FakeOnboardingWindow(EventLog& log, OnboardingWindowInputs inputs)
        : m_log(log), inputs(std::move(inputs)) {}
    void show() override { m_log.add(QStringLiteral("onboarding shown")); }
    void close() override;
    QWidget* widget() const override { return nullptr; }
    // Counted without a log entry, so practice drops don't disturb checks on the order of events.
    void notePracticeDrop() override { ++practiceDrops; }
    int practiceDrops = 0;

private:
    EventLog& m_log;

public:
    // Declared after m_log because members are initialized in declaration order, and this keeps
    // that order the same as in the constructor's list. Tests call the callbacks kept here to act
    // as the user would.
    OnboardingWindowInputs inputs;
};

// Most setters just overwrite a public field, so a test sees the last value the model pushed and
// not how often it was pushed. What matters for ordering goes to the log instead.
class FakeLibraryWindow final : public AppLibraryWindow {
public:
    FakeLibraryWindow(EventLog& log, LibraryWindowInputs inputs);
    void show(const std::optional<LibraryRoute>& route) override;
    void close() override;
    void reload() override { m_log.add(QStringLiteral("library reloaded")); }
    void openRoute(const LibraryRoute& route) override;
    QWidget* window() const override { return m_window.get(); }
    void setLists(const QList<ListTarget>& value) override { lists = value; }
    void setIsEmpty(bool value) override { isEmpty = value; }
    void setGettingStarted(const std::optional<HomeProgressionStatePayload>& state) override {
        gettingStarted = state;
    }
    void setReadyUpdate(const std::optional<AppVersion>& version) override { readyUpdate = version; }
    void setIsRestartingForUpdate(bool value) override { isRestarting = value; }
    std::optional<QString> savingStarterID() const override { return starterID; }
    // Only clearing is logged, and it is logged even when no starter was set. Setting an id leaves
    // the log untouched. The check has to come before the move below, which empties the parameter
    // of its content.
    void setSavingStarterID(std::optional<QString> id) override {
        if (!id) {
            m_log.add(QStringLiteral("starter mark cleared"));
        }
        starterID = std::move(id);
    }

    LibraryWindowInputs inputs;
    // The entries are optional so that a show without a route can be told apart from a show with
    // one.
    QList<std::optional<LibraryRoute>> shownRoutes;
    QList<ListTarget> lists;
    bool isEmpty = false;
    std::optional<HomeProgressionStatePayload> gettingStarted;
    std::optional<AppVersion> readyUpdate;
    bool isRestarting = false;
    std::optional<QString> starterID;

private:
    EventLog& m_log;
    std::unique_ptr<QWidget> m_window;
};

class FakeStatusItem final : public AppStatusItem {
public:
    // The initializers follow declaration order: inputs is a public member declared ahead of
    // m_log.
    FakeStatusItem(EventLog& log, StatusItemInputs inputs) : inputs(std::move(inputs)), m_log(log) {}
    void remove() override { m_log.add(QStringLiteral("status item removed")); }
    bool showsUpdateDot() const override { return dot; }
    // Counts real changes only. Starting from false, the calls true, true, false leave
    // imageChanges at 2, so a test can tell a redundant update from one that would redraw the
    // icon.
    void setShowsUpdateDot(bool shows) override {
        if (shows != dot) {
            dot = shows;
            ++imageChanges;
        }
    }
    // Nothing is rebuilt here; a test that wants the menu's content calls the state callback in
    // inputs itself.
    void refreshMenu() override { ++menuRefreshes; }
    StatusItemInputs inputs;
    bool dot = false;
    int imageChanges = 0;
    int menuRefreshes = 0;

private:
    EventLog& m_log;
};

// Stands where the real drop pipeline would, so the model's wiring can be tested without reading
// or saving a drop. The routes and callbacks the model installs are kept in public fields, where a
// test can call them as if a save had finished.
class FakePipeline final : public AppDropPipeline {
public:
    explicit FakePipeline(EventLog& log) : m_log(log) {}
    void handleDrop(const DropPasteboard&, DropSurface surface,
                    const std::optional<QString>& listID) override;
    void process(QList<DropPasteboardEntry> entries, DropSurface surface,
                 std::optional<QString> listID) override;
    QCoro::Task<QList<SavedVesk>> saveItems(QList<DropItem> items, DropSurface surface) override;
    // Replaces the whole set of routes; nothing from an earlier call is merged in.
    void setRoutes(DropRoutes value) override { routes = std::move(value); }
    void setPracticeLink(std::optional<Url> link) override { practiceLink = std::move(link); }
    void setOnPractice(std::function<void()> value) override { onPractice = std::move(value); }

    DropRoutes routes;
    std::optional<Url> practiceLink;
    // Starts as an empty lambda and not as an empty std::function, because calling the latter
    // throws. A test may therefore call it before the model has installed its own.
    std::function<void()> onPractice = [] {};
    QList<QStringList> processedFiles;
    QList<DropSurface> surfaces;
    // What saveItems answers; it waits while held.
    QList<SavedVesk> saveAnswer;
    OneShot<void> saveGate;
    bool holdSaves = false;

private:
    EventLog& m_log;
};

class FakeShelf final : public AppShelf {
public:
    explicit FakeShelf(EventLog& log) : m_log(log) {}
    // Counts the updates and drops both lists, so this fake can show that the shelf was told but
    // not what it was told.
    void setListTargets(const QList<ListTarget>&, const QList<ListTarget>&) override { ++listUpdates; }
    // The message follows a fixed prefix, so a test can look for the exact text or collect
    // failures through the prefix.
    void showFailure(const QString& message) override {
        m_log.add(QStringLiteral("shelf failed: ") + message);
    }
    void dismiss() override { m_log.add(QStringLiteral("shelf dismissed")); }
    void dragSessionDidBegin() override { m_log.add(QStringLiteral("drag began")); }
    // Moves and ends are kept outside the log while the beginning of a drag is logged, so the log
    // shows where a drag started among other events but not where it ended.
    void dragSessionDidMove(double distance) override { dragMoves << distance; }
    void dragSessionDidEnd() override { ++dragEnds; }
    int listUpdates = 0;
    QList<double> dragMoves;
    int dragEnds = 0;

private:
    EventLog& m_log;
};

class FakeDragMonitor final : public AppDragMonitor {
public:
    explicit FakeDragMonitor(EventLog& log) : m_log(log) {}
    // Held weakly: the fake doesn't keep the observer alive. A test has to lock it before
    // reporting a drag and gets null once the owner has let go.
    void setObserver(std::weak_ptr<DragSessionObserver> value) override { observer = std::move(value); }
    void start() override { m_log.add(QStringLiteral("drag monitor started")); }
    void stop() override { m_log.add(QStringLiteral("drag monitor stopped")); }
    std::weak_ptr<DragSessionObserver> observer;

private:
    EventLog& m_log;
};

// Onboarding progress in three sets of user ids. No method here adds to complete or step, so a
// test fills those directly to describe a user who has finished or stopped midway.
class MemoryOnboardingRecords final : public OnboardingRecords {
public:
    bool isComplete(const QString& id) const override { return complete.contains(id); }
    bool welcomeSeen(const QString& id) const override { return seen.contains(id); }
    void setWelcomeSeen(const QString& id) override { seen.insert(id); }
    bool hasStoredStep(const QString& id) const override { return step.contains(id); }
    // Clears the id from all three sets and notes the call even if the id was in none of them, so
    // resets counts requests and not effects.
    void reset(const QString& id) override {
        complete.remove(id);
        seen.remove(id);
        step.remove(id);
        resets << id;
    }
    QSet<QString> complete, seen, step;
    QStringList resets;
};

// The recording components; windows are made on demand and kept reachable by name.
class RecordingComponents final : public AppComponents, public AppWindows {
public:
    RecordingComponents();
    ~RecordingComponents() override;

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
    makePipeline(SessionModel&, ListsModel&, AppShelf&,
                 std::function<std::shared_ptr<MacDependencies>()> source) override;
    Preferences standardPreferences() override { return preferences; }
    AppServices services() override;
    // One object serves as both factories, so construction steps and window events land in the
    // same log and their order can be compared.
    AppWindows& windows() override { return *this; }
    std::shared_ptr<SystemWebAuthenticationSession> makeWebAuthenticationSession() override {
        // The function is tested first because calling an empty std::function throws.
        return webAuthentication ? webAuthentication() : nullptr;
    }
    DistributionChannel distributionChannel() override { return channel; }

    std::unique_ptr<AppWindow> makeSignInWindow(SignInActions actions, SessionModel& session,
                                                BrowserSignInStatus& browser) override;
    std::unique_ptr<AppWindow> makeWaysToSaveWindow(SessionModel& session, std::function<void()> done,
                                                    std::function<void()> signOut) override;
    std::unique_ptr<AppWindow>
    makeGoogleMapsImportWindow(ConvexRemmetClient client,
                               std::function<void(const std::optional<QString>&)> onFinished) override;
    std::unique_ptr<AppWindow> makeSettingsWindow(SettingsWindowInputs inputs) override;
    std::unique_ptr<AppOnboardingWindow> makeOnboardingWindow(OnboardingWindowInputs inputs) override;
    std::unique_ptr<AppWindow> makeWelcomeSheet(AppLibraryWindow&, AppPreferences& preferences,
                                                std::function<void()> showMeHow,
                                                std::function<void()> getStarted) override;
    std::unique_ptr<AppLibraryWindow> makeLibraryWindow(LibraryWindowInputs inputs,
                                                        const MacDependencies& dependencies) override;
    std::unique_ptr<AppStatusItem> makeStatusItem(StatusItemInputs inputs) override;
    void showPhoneQRCodeWindow() override { log.add(QStringLiteral("phone window shown")); }
    // Builds the same "<name> closed" text that FakeWindow logs, so a window closed by identifier
    // reads like one closed directly.
    void closeWindow(const QString& identifier) override { log.add(identifier + QStringLiteral(" closed")); }
    // By default the callback runs before this method returns, with newListAnswer, which is empty
    // unless a test sets it. With answersNewListAtOnce false the callback is parked instead, and a
    // second dialog would replace the one already waiting.
    void openNewListDialog(std::function<void(const std::optional<QString>&)> answered) override {
        log.add(QStringLiteral("new list dialog"));
        if (answersNewListAtOnce) {
            answered(newListAnswer);
        } else {
            newListAnswered = std::move(answered);
        }
    }
    void showAbout() override { log.add(QStringLiteral("about shown")); }

    // Signs the session in as userID through the real sign-in driver.
    void signIn(AppModel& model, const QString& userID);
    // Delivers the user record on the newest current-user stream.
    void deliverUser(const AuthUser& user);
    // Ends every stream the fakes keep open.
    void finishStreams();

    // Declared first so that it is in place before the preferences and stores below are
    // constructed and is destroyed after them.
    TemporaryXdgHome home;
    ScopedRecordingLog logs;
    EventLog log;
    Preferences preferences;
    DistributionChannel channel = DistributionChannel::direct;
    // Shared ownership lets a test go on scripting and inspecting the same backend that clients
    // are using.
    std::shared_ptr<FakeConvexRequestClient> backend = std::make_shared<FakeConvexRequestClient>();
    std::shared_ptr<FakeSessionStore> store = std::make_shared<FakeSessionStore>();
    std::shared_ptr<FakeRealtimeClient> realtime = std::make_shared<FakeRealtimeClient>();
    QList<AsyncStream<AuthUser>::Continuation> userStreams;
    std::unique_ptr<DesktopNotifications> notifications;
    // What the preferences and the push service do outside the program.
    FakeOutsideApp outside;
    AnalyticsService analytics{switchedOffAnalytics()};
    QList<std::pair<QString, QVariantMap>> tracked;
    QList<std::pair<QString, QVariantMap>> captures;
    QStringList reportLines;
    QStringList reviewReasons;
    QList<QUrl> opened;
    QList<QUrl> chosenFiles;
    std::optional<QString> newListAnswer;
    // When false the dialog stays open: newListAnswered answers it.
    bool answersNewListAtOnce = true;
    // Whether signIn() signs in an administrator.
    bool signInAsAdmin = false;
    std::function<void(const std::optional<QString>&)> newListAnswered;
    std::optional<bool> pushFlag;
    // Gives no update driver by default; a test that needs updates replaces the function before
    // launch.
    std::function<std::unique_ptr<UpdateDriving>()> driver = [] { return nullptr; };
    // Browser sign-in attempts; none (nothing starts) unless a test gives them.
    std::function<std::shared_ptr<SystemWebAuthenticationSession>()> webAuthentication;

    // What was made, for the tests to reach.
    FakePipeline* pipeline = nullptr;
    // This and the neighbouring raw pointers own nothing. They are null until the matching part is
    // made, and are valid only as long as the model keeps that part.
    FakeDragMonitor* dragMonitor = nullptr;
    MemoryOnboardingRecords* onboarding = nullptr;
    FakeLibraryWindow* library = nullptr;
    FakeStatusItem* statusItem = nullptr;
    FakeOnboardingWindow* onboardingWindow = nullptr;
    QList<FakeWindow*> windowsMade;
    SignInActions signInActions;
    std::function<void()> welcomeShowMeHow;
    std::function<void()> welcomeGetStarted;
    std::function<void()> waysToSaveDone;
    std::function<void(const std::optional<QString>&)> importFinished;
    bool settingsDeveloperTab = false;
    // The parts each window was handed, for the tests to check against the model's own.
    struct WindowParts {
        // Addresses for identity checks only: a test compares them with the model's own objects to
        // prove that a window shares them. A part that a window isn't given stays null.
        SessionModel* session = nullptr;
        BrowserSignInStatus* browser = nullptr;
        AppPreferences* preferences = nullptr;
        const MacDependencies* dependencies = nullptr;
    };
    QMap<QString, WindowParts> windowParts;
    // Empty until a settings window has been requested, which also lets a test tell that none was.
    std::optional<SettingsWindowInputs> settingsInputs;
};

// A model over recording components, launched; the fixture ends the fakes' streams.
class AppModelFixture : public ::testing::Test {
protected:
    // Constructor and destructor are defined out of line because MenuTarget is incomplete here,
    // and destroying a unique_ptr needs the full type.
    AppModelFixture();
    ~AppModelFixture() override;

    struct MenuTarget;
    // Builds and starts the model; with a stored session for userID, it restores signed in.
    void launch(std::optional<QString> storedUser = std::nullopt);
    // Call after launch. Without it a test may act while the stored session is still being
    // restored.
    void waitUntilRestored();
    FakeWindow* window(const QString& name) const;

    // The order of these three matters. Members are destroyed in reverse, so the model goes first,
    // then the menu target, and last the components whose log the fakes refer to.
    RecordingComponents components;
    std::unique_ptr<MenuTarget> target;
    std::unique_ptr<AppModel> model;
};

AuthSession makeSession(const QString& userId);
AuthResponse makeResponse(const QString& userId);
AuthUser makeUser(const QString& id, std::optional<qint64> processed);

} // namespace vesk::test
