/*
 * Runs an AppModel over recording fakes, so a test can drive the app and then check what it did
 * and in what order. AppModelFixture hands RecordingComponents to the model, which obtains its
 * parts from the factories and its outside calls from services(). The fakes write to one shared
 * EventLog, while arguments and callbacks are kept in fields of RecordingComponents for the test
 * to inspect or call. A test calls launch first, since the model does not exist before it; signIn
 * then opens a user stream, and deliverUser feeds the newest one. The streams have to be finished
 * before the model is destroyed, which the fixture's destructor sees to.
 */
#include "tests/VeskMac/app/AppTestSupport.h"

#include "VeskMac/app/VeskMenuActions.h"
#include "tests/support/RunTask.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QVBoxLayout>
#include <QWidget>

namespace vesk::test {

// Keeps the log's order and its repeats, so a test can compare the result with an exact sequence.
// The prefix "library" finds "library made" as well as "library shown none".
QStringList EventLog::matching(const QString& prefix) const {
    QStringList found;
    for (const QString& event : m_events) {
        if (event.startsWith(prefix)) {
            found << event;
        }
    }
    return found;
}

// The window writes to the caller's log, which therefore has to outlive it.
FakeWindow::FakeWindow(QString name, EventLog& log, QWidget* widget)
    : name(std::move(name)), m_log(log), m_widget(widget) {}

FakeWindow::~FakeWindow() = default;

// Each call counts and logs, even when the window is already open, so a test can tell one show
// from two.
void FakeWindow::show() {
    ++shownCount;
    isOpen = true;
    m_log.add(name + QStringLiteral(" shown"));
}

void FakeWindow::close() {
    // A window that was never shown closes silently, without a log line or a callback. After one
    // show, shownCount stays above zero, so a further close logs and runs onClose again.
    if (!isOpen && shownCount == 0) {
        return;
    }
    isOpen = false;
    m_log.add(name + QStringLiteral(" closed"));
    // The callback may destroy this window, and the stored function with it. Running a local copy
    // keeps the function alive until it returns, and no member is touched afterwards.
    const auto run = onClose;
    run();
}

// Unlike FakeWindow, this logs and runs the callback on every close, whether or not the window was
// shown. The callback is copied first for the same reason as there.
void FakeOnboardingWindow::close() {
    m_log.add(QStringLiteral("onboarding closed"));
    const auto run = onClose;
    run();
}

namespace {

// A route as the logs name it: its kind, and its id after a colon.
QString routeName(const LibraryRoute& route) {
    // Indexed by the integer value of the route's kind, so the order here must follow the enum's.
    // The entry at index 4 with the id "abc" gives "list:abc"; without an id it is just "list".
    static const QStringList kinds{QStringLiteral("recents"),  QStringLiteral("map"),
                                   QStringLiteral("upcoming"), QStringLiteral("search"),
                                   QStringLiteral("list"),     QStringLiteral("vesk")};
    return kinds.at(int(route.kind())) + (route.id().isEmpty() ? QString() : u':' + route.id());
}

} // namespace

FakeLibraryWindow::FakeLibraryWindow(EventLog& log, LibraryWindowInputs in)
    : inputs(std::move(in)), m_log(log), m_window(std::make_unique<QWidget>()) {
    // Built as the real window is: named, laid out, and given the menu bar once it exists.
    m_window->setObjectName(QStringLiteral("library"));
    // The layout belongs to the widget it is given, so no pointer to it needs keeping.
    new QVBoxLayout(m_window.get());
    m_window->resize(640, 400);
    // This runs inside the constructor, so while the menu bar is being installed
    // RecordingComponents::library does not yet point to this window.
    inputs.installMenuBar(*m_window);
}

// The route is kept as it came, absent ones included, so shownRoutes has one entry for each show.
// Showing without a route logs "library shown none".
void FakeLibraryWindow::show(const std::optional<LibraryRoute>& route) {
    shownRoutes << route;
    m_log.add(QStringLiteral("library shown ") + (route ? routeName(*route) : QStringLiteral("none")));
}

void FakeLibraryWindow::close() {
    m_log.add(QStringLiteral("library closed"));
}

void FakeLibraryWindow::openRoute(const LibraryRoute& route) {
    m_log.add(QStringLiteral("library opened route ") + routeName(route));
}

// Only the surface is recorded; the pasteboard and the id are ignored and nothing is saved.
void FakePipeline::handleDrop(const DropPasteboard&, DropSurface surface, const std::optional<QString>&) {
    surfaces << surface;
    m_log.add(QStringLiteral("drop ") + rawValue(surface));
}

void FakePipeline::process(QList<DropPasteboardEntry> entries, DropSurface surface, std::optional<QString>) {
    QStringList files;
    for (const auto& entry : entries) {
        // An entry without a file URL adds an empty string instead of being skipped, so positions
        // in the list match those of the entries.
        files << entry.fileURL.value_or(QString());
    }
    processedFiles << files;
    surfaces << surface;
    m_log.add(QStringLiteral("process ") + rawValue(surface));
}

// The request is logged before any waiting, so a test can see that a save was asked for while it
// is still held.
QCoro::Task<QList<SavedVesk>> FakePipeline::saveItems(QList<DropItem>, DropSurface surface) {
    m_log.add(QStringLiteral("save items ") + rawValue(surface));
    if (holdSaves) {
        // The wait has a token of its own, so cancelling the caller's work does not open the gate.
        // The answer is read after it, so a test may set saveAnswer while the save is held.
        co_await saveGate.wait(CancellationToken());
    }
    co_return saveAnswer;
}

// The user id is worked into both tokens and the address, so the sessions of two users differ in
// each of them. The expiry lies ahead of now, so the session counts as current when it is
// restored.
AuthSession makeSession(const QString& userId) {
    AuthSession session;
    session.accessToken = QStringLiteral("SECRET-access-") + userId;
    session.refreshToken = QStringLiteral("SECRET-refresh-") + userId;
    session.expiresAt = Instant::now() + 3600;
    session.userId = userId;
    session.userEmail = userId + QStringLiteral("@example.com");
    return session;
}

// These tokens are the same for every user and end in "new", which tells a session made by signing
// in from one stored by makeSession.
AuthResponse makeResponse(const QString& userId) {
    AuthResponse response;
    response.accessToken = QStringLiteral("SECRET-access-new");
    response.refreshToken = QStringLiteral("SECRET-refresh-new");
    response.refreshSessionId = QStringLiteral("SECRET-refresh-session");
    response.expiresIn = 3600;
    response.user = makeUser(userId, 5);
    return response;
}

// Passing no count leaves it absent, which is distinct from a count of zero.
AuthUser makeUser(const QString& id, std::optional<qint64> processed) {
    AuthUser user;
    user.id = id;
    user.email = id + QStringLiteral("@example.com");
    user.lifetimeProcessedOwnedVeskCount = processed;
    return user;
}

// The preferences path is read from home, so home has to be declared before preferences in the
// class: members are initialised in the order of declaration.
RecordingComponents::RecordingComponents()
    : preferences(Preferences::atPath(home.config() + QStringLiteral("/preferences.json"))) {
    // Streams the model opens stay open until the test ends them.
    backend->scriptStream(QStringLiteral("queries/listMyLists:listMyLists"), {}, nullptr, true);
    backend->scriptStream(QStringLiteral("queries/getUserProfile:getUserProfile"), {}, nullptr, true);
    // Answers of the calls every signed-in session makes, unless a test scripts its own.
    backend->setReply(QStringLiteral("v2/remmets/listRemmets:listRemmets"),
                      QJsonObject{{QStringLiteral("items"), QJsonArray()}, {QStringLiteral("isDone"), true}});
    // The progression is answered as hidden and without steps.
    backend->setReply(QStringLiteral("queries/getHomeProgressionState:getHomeProgressionState"),
                      QJsonObject{{QStringLiteral("is_hidden"), true},
                                  {QStringLiteral("is_complete"), false},
                                  {QStringLiteral("total_vesk_count"), 0.0},
                                  {QStringLiteral("has_external_save"), false},
                                  {QStringLiteral("steps"), QJsonArray()}});
}

RecordingComponents::~RecordingComponents() {
    finishStreams();
}

// The fixture's destructor calls this and the destructor above calls it again, so finishing a
// stream that has already ended must do no harm.
void RecordingComponents::finishStreams() {
    // These have to be the paths the constructor scripts as open streams. One added there and not
    // here would leave its readers waiting at the end of a test.
    for (const QString& path : {QStringLiteral("queries/listMyLists:listMyLists"),
                                QStringLiteral("queries/getUserProfile:getUserProfile")}) {
        for (const auto& feed : backend->streamFeeds(path)) {
            feed.finish();
        }
    }
    for (auto& stream : userStreams) {
        stream.finish();
    }
}

std::unique_ptr<AppPreferences> RecordingComponents::makePreferences() {
    log.add(QStringLiteral("make preferences"));
    return std::make_unique<AppPreferences>(preferences, outside);
}

std::unique_ptr<ListsModel> RecordingComponents::makeLists() {
    log.add(QStringLiteral("make lists"));
    return std::make_unique<ListsModel>();
}

std::unique_ptr<AppShelf> RecordingComponents::makeShelf() {
    log.add(QStringLiteral("make shelf"));
    return std::make_unique<FakeShelf>(log);
}

std::unique_ptr<AppDragMonitor> RecordingComponents::makeDragMonitor() {
    log.add(QStringLiteral("make drag monitor"));
    auto made = std::make_unique<FakeDragMonitor>(log);
    // The caller gets ownership and the test keeps a plain pointer, good only while the model
    // holds the object. The onboarding records, pipeline, library, onboarding window and status
    // item are handed over in the same way.
    dragMonitor = made.get();
    return made;
}

std::unique_ptr<OnboardingRecords> RecordingComponents::makeOnboardingRecords() {
    log.add(QStringLiteral("make onboarding store"));
    auto made = std::make_unique<MemoryOnboardingRecords>();
    onboarding = made.get();
    return made;
}

std::unique_ptr<AppSettingsState> RecordingComponents::makeSettingsState() {
    log.add(QStringLiteral("make settings model"));
    return std::make_unique<PlainSettingsState>();
}

std::unique_ptr<MacPushService> RecordingComponents::makePush() {
    log.add(QStringLiteral("make push"));
    // No bus connection is registered under this name, so the object is disconnected and posts
    // nothing to the real desktop. It is kept in a member because the push service is given the
    // object without its ownership.
    notifications =
        std::make_unique<DesktopNotifications>(preferences, QDBusConnection(QStringLiteral("none")));
    // The flag is read each time the service asks, so a test may change pushFlag after the service
    // is made. Its analytics events are dropped.
    return std::make_unique<MacPushService>(
        *notifications, outside, [this] { return pushFlag; },
        [](MacAppAnalyticsEvent, const QVariantMap&) {});
}

std::function<void(const QString&, const std::optional<AuthUser>&, QWidget*)>
RecordingComponents::makeReviewPrompt() {
    log.add(QStringLiteral("make review prompt"));
    return [this](const QString& reason, const std::optional<AuthUser>&, QWidget* presenting) {
        // The suffix records whether a presenting widget was passed: the reason "saved" becomes
        // "saved in library" with one and "saved alone" with null.
        reviewReasons << reason + (presenting ? QStringLiteral(" in library") : QStringLiteral(" alone"));
    };
}

std::shared_ptr<MacDependencies> RecordingComponents::makeDependencies() {
    log.add(QStringLiteral("make dependencies"));
    // The result of parsing is dereferenced at once, so the literal has to stay a well-formed URL.
    ConvexEnvironmentOption environment{QStringLiteral("dev-otter"), QStringLiteral("Otter"),
                                        *Url::parse(QStringLiteral("https://otter.convex.example")),
                                        ConvexEnvironmentKind::development, std::nullopt};
    // Writes to the same two lists as the reporter in services(), so a test finds reports from
    // either route in one place.
    MacErrorReporter reporter([this](const QString& line) { reportLines << line; },
                              [this](const std::exception& error, SentryBootstrap::DiagnosticsLevel,
                                     const QMap<QString, QString>&, const QVariantMap& extras) {
                                  captures.append({QString::fromUtf8(error.what()), extras});
                              });
    // The last argument takes a duration and finishes at once, so code that awaits it continues
    // without real time passing.
    return MacDependencies::over(environment, nullptr, store, realtime, ConvexRemmetClient(backend, store),
                                 reporter, [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
}

AppVersion RecordingComponents::readVersion() {
    log.add(QStringLiteral("read version"));
    return {QStringLiteral("2.1"), QStringLiteral("210")};
}

// The version is ignored. What is returned comes from driver(), called afresh for each request.
std::unique_ptr<UpdateDriving> RecordingComponents::makeUpdateDriver(const AppVersion&) {
    log.add(QStringLiteral("make update driver"));
    return driver();
}

std::unique_ptr<SessionModel> RecordingComponents::makeSession(const MacDependencies& dependencies) {
    log.add(QStringLiteral("make session"));
    SessionDependencies session;
    session.sessionStore = dependencies.sessionStore;
    session.convexClient = dependencies.convexClient;
    // Each call opens a new stream and appends its sending end to userStreams. The count shows
    // signIn that the session is listening, and the last entry is the one deliverUser feeds.
    session.streamCurrentUser = [this] {
        auto [continuation, stream] = makeStream<AuthUser>();
        userStreams.append(continuation);
        // A structured binding is not moved implicitly on return, so the move has to be written
        // out.
        return std::move(stream);
    };
    session.reportError = [](const std::exception_ptr&, const QString&, SentryBootstrap::DiagnosticsLevel,
                             const QVariantMap&) {};
    return std::make_unique<SessionModel>(std::move(session), preferences, analytics);
}

std::unique_ptr<AppDropPipeline>
RecordingComponents::makePipeline(SessionModel&, ListsModel&, AppShelf&,
                                  std::function<std::shared_ptr<MacDependencies>()>) {
    log.add(QStringLiteral("make pipeline"));
    auto made = std::make_unique<FakePipeline>(log);
    pipeline = made.get();
    return made;
}

// The functions capture this object, so it must outlive whoever holds them. They read fields such
// as pushFlag and chosenFiles when called, which lets a test change those after launch.
AppServices RecordingComponents::services() {
    AppServices services;
    services.registerAnalyticsProperties = [this](const QMap<QString, QString>& properties) {
        log.add(QStringLiteral("register analytics properties ") +
                properties.value(QStringLiteral("platform")) + u' ' +
                properties.value(QStringLiteral("distribution_channel")));
    };
    services.startErrorReporting = [this] { log.add(QStringLiteral("start error reporting")); };
    services.setErrorScopeTags = [this](const QMap<QString, QString>& tags) {
        log.add(QStringLiteral("error scope ") + tags.value(QStringLiteral("distribution_channel")));
    };
    services.setupAnalytics = [this] { log.add(QStringLiteral("set up analytics")); };
    services.pruneDropCache = [this](Instant) { log.add(QStringLiteral("prune drop cache")); };
    services.track = [this](const QString& event, const QVariantMap& properties) {
        tracked.append({event, properties});
    };
    // Only this one key follows pushFlag; any other flag is answered as unset.
    services.flag = [this](const QString& key) {
        return key == QLatin1String("mac_push_registration") ? pushFlag : std::nullopt;
    };
    // The task starts when called and waits for nothing, so its line is in the log before the
    // caller awaits it. That keeps the log in the order of the calls.
    services.removeAllWebsiteData = [this]() -> QCoro::Task<void> {
        log.add(QStringLiteral("website data removed"));
        co_return;
    };
    services.removeCachedWebsiteData = [this]() -> QCoro::Task<void> {
        log.add(QStringLiteral("web caches removed"));
        co_return;
    };
    services.removePreferencesDomain = [this] { log.add(QStringLiteral("preferences domain removed")); };
    services.openURL = [this](const QUrl& url) { opened << url; };
    services.showUpdatesUnavailable = [this] { log.add(QStringLiteral("updates unavailable shown")); };
    services.chooseFiles = [this]() -> QCoro::Task<QList<QUrl>> { co_return QList<QUrl>(chosenFiles); };
    services.reporter =
        MacErrorReporter([this](const QString& line) { reportLines << line; },
                         [this](const std::exception& error, SentryBootstrap::DiagnosticsLevel,
                                const QMap<QString, QString>&, const QVariantMap& extras) {
                             captures.append({QString::fromUtf8(error.what()), extras});
                         });
    return services;
}

std::unique_ptr<AppWindow> RecordingComponents::makeSignInWindow(SignInActions actions, SessionModel& session,
                                                                 BrowserSignInStatus& browser) {
    signInActions = std::move(actions);
    // The slots are session, browser status, preferences and dependencies, with null for what a
    // window was not given. Inserting under the same name replaces the entry, so the parts are
    // those of the latest window of that name.
    windowParts.insert(QStringLiteral("sign-in"), {&session, &browser, nullptr, nullptr});
    // This window gets a real widget, unlike the other FakeWindows made here.
    auto window = std::make_unique<FakeWindow>(QStringLiteral("sign-in"), log, new QWidget());
    windowsMade << window.get();
    return window;
}

// Of the two callbacks only the first is kept, for the test to call as the window would when the
// user is done.
std::unique_ptr<AppWindow> RecordingComponents::makeWaysToSaveWindow(SessionModel& session,
                                                                     std::function<void()> done,
                                                                     std::function<void()>) {
    waysToSaveDone = std::move(done);
    windowParts.insert(QStringLiteral("ways-to-save"), {&session, nullptr, nullptr, nullptr});
    auto window = std::make_unique<FakeWindow>(QStringLiteral("ways-to-save"), log);
    windowsMade << window.get();
    return window;
}

std::unique_ptr<AppWindow> RecordingComponents::makeGoogleMapsImportWindow(
    ConvexRemmetClient, std::function<void(const std::optional<QString>&)> onFinished) {
    // No import runs here. The test ends one by calling importFinished, with or without an id.
    importFinished = std::move(onFinished);
    auto window = std::make_unique<FakeWindow>(QStringLiteral("import"), log);
    windowsMade << window.get();
    return window;
}

std::unique_ptr<AppWindow> RecordingComponents::makeSettingsWindow(SettingsWindowInputs inputs) {
    // Read before the inputs are moved away on the next line.
    settingsDeveloperTab = inputs.showsDeveloperTab;
    settingsInputs = std::move(inputs);
    auto window = std::make_unique<FakeWindow>(QStringLiteral("settings"), log);
    windowsMade << window.get();
    return window;
}

// This window goes into onboardingWindow and not windowsMade, so the fixture's window() does not
// find it.
std::unique_ptr<AppOnboardingWindow>
RecordingComponents::makeOnboardingWindow(OnboardingWindowInputs inputs) {
    log.add(QStringLiteral("onboarding made"));
    // The preferences pointer has to be taken before the inputs are moved into the window below.
    windowParts.insert(QStringLiteral("onboarding"), {nullptr, nullptr, inputs.preferences, nullptr});
    auto window = std::make_unique<FakeOnboardingWindow>(log, std::move(inputs));
    onboardingWindow = window.get();
    return window;
}

std::unique_ptr<AppWindow> RecordingComponents::makeWelcomeSheet(AppLibraryWindow&,
                                                                 AppPreferences& preferences,
                                                                 std::function<void()> showMeHow,
                                                                 std::function<void()> getStarted) {
    windowParts.insert(QStringLiteral("welcome"), {nullptr, nullptr, &preferences, nullptr});
    // The two choices of the sheet are kept apart, so a test can take either by calling its
    // function.
    welcomeShowMeHow = std::move(showMeHow);
    welcomeGetStarted = std::move(getStarted);
    auto window = std::make_unique<FakeWindow>(QStringLiteral("welcome"), log);
    windowsMade << window.get();
    return window;
}

std::unique_ptr<AppLibraryWindow>
RecordingComponents::makeLibraryWindow(LibraryWindowInputs inputs, const MacDependencies& dependencies) {
    log.add(QStringLiteral("library made"));
    windowParts.insert(QStringLiteral("library"), {nullptr, nullptr, nullptr, &dependencies});
    auto made = std::make_unique<FakeLibraryWindow>(log, std::move(inputs));
    library = made.get();
    return made;
}

std::unique_ptr<AppStatusItem> RecordingComponents::makeStatusItem(StatusItemInputs inputs) {
    log.add(QStringLiteral("status item made"));
    auto made = std::make_unique<FakeStatusItem>(log, std::move(inputs));
    statusItem = made.get();
    return made;
}

void RecordingComponents::signIn(AppModel& model, const QString& userID) {
    // Counted before signing in, because the new stream may open while the task runs. If a
    // restored session already holds one stream, the wait below ends at two.
    const auto streamsBefore = userStreams.size();
    runTask(model.session().signIn(SignInMethod::apple, SignInFlow::web, std::nullopt, std::nullopt,
                                   [userID, admin = signInAsAdmin]() -> QCoro::Task<AuthResponse> {
                                       AuthResponse response = makeResponse(userID);
                                       // makeResponse always fills in the user, so it can be
                                       // dereferenced. The admin choice was copied when the
                                       // sign-in began.
                                       response.user->isAdmin = admin;
                                       co_return response;
                                   }));
    // The session follows the new account's user record on a stream of its own.
    ASSERT_TRUE(spinUntil([&] { return userStreams.size() > streamsBefore; }));
}

// Only the newest stream gets the record, so after a second sign-in the earlier session's stream
// hears nothing. A failed check ends this function, not the calling test.
void RecordingComponents::deliverUser(const AuthUser& user) {
    ASSERT_FALSE(userStreams.isEmpty());
    userStreams.last().yield(user);
}

// Gives the model a complete menu target whose actions do nothing. It serves as its own QObject,
// as the menus ask for one through menuTargetObject.
struct AppModelFixture::MenuTarget final : QObject, VeskMenuActions {
    QObject* menuTargetObject() override { return this; }
    void newVeskFromClipboard() override {}
    void newVeskFromFile() override {}
    void newList() override {}
    void importGoogleMapsList() override {}
    void openVeskWindow() override {}
    void showSettings() override {}
    void showHowToSave() override {}
    void showAbout() override {}
    void checkForUpdates() override {}
    void restartToUpdate() override {}
    void showRecents() override {}
    void showMap() override {}
    void showUpcoming() override {}
    void reloadLibrary() override {}
    void contactSupport() override {}
    void toggleShelf() override {}
    void signIn() override {}
    void openLatestVesk(const QVariant&) override {}
};

// MenuTarget is defined only in this file, so the constructor and destructor, which need the full
// type to make and delete it, are here too.
AppModelFixture::AppModelFixture() : target(std::make_unique<MenuTarget>()) {}

AppModelFixture::~AppModelFixture() {
    // Ending the streams resumes the tasks that wait on them. They have to run while the model
    // exists, so this comes before the reset.
    components.finishStreams();
    // Tasks parked on those streams (the routing waiting for the user record) end first.
    for (int i = 0; i < 5; ++i) {
        // Several rounds are run because a task resumed in one may post work for the next.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    // Destroyed here and not with the other members, so the components and the menu target it was
    // given are still alive.
    model.reset();
    // Work posted while the model was being destroyed is run now, before the components go.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void AppModelFixture::launch(std::optional<QString> storedUser) {
    if (storedUser) {
        // Stored before the model is made, so that its start finds a session to restore. Without a
        // user the store is left as it is.
        components.store->setSession(makeSession(*storedUser));
    }
    // On a second launch the new model is built before the old one is destroyed.
    model = std::make_unique<AppModel>(components);
    model->start(target.get());
}

// Any state other than restoring ends the wait, so the caller still has to check which one was
// reached.
void AppModelFixture::waitUntilRestored() {
    ASSERT_TRUE(spinUntil([&] { return model->session().state().kind() != SessionState::Case::restoring; }));
}

FakeWindow* AppModelFixture::window(const QString& name) const {
    // Searched from the newest back, so if settings was opened twice the second window is
    // returned. A name that was never made gives null.
    for (auto it = components.windowsMade.rbegin(); it != components.windowsMade.rend(); ++it) {
        if ((*it)->name == name) {
            return *it;
        }
    }
    return nullptr;
}

} // namespace vesk::test
