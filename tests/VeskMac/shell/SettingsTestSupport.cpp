/*
 * Builds the world in which the settings tests run: real preferences, session, push and update
 * models over a temporary home, fake stores and a fake realtime client. Settings actions and
 * opened links are recorded in lists instead of being carried out. Deletion and restart can be
 * held at a gate, so a test can look at the state in between and then let them go on. A test signs
 * in first, then delivers user records, and replaces the update model before it builds a view.
 */
#include "tests/VeskMac/shell/SettingsTestSupport.h"

#include "VeskAPI/auth/AuthAPIError.h"
#include "platform/foundation/async/Detached.h"
#include "tests/support/RunTask.h"

#include <QAbstractButton>
#include <QCoreApplication>

namespace vesk::test {

QCoro::Task<AuthResponse> IdleAuthAPIClient::signInWithApple(QString, std::optional<QString>, QString,
                                                             std::optional<QString>, std::optional<QString>) {
    // Sign-in through this client fails. The co_return after the throw is unreachable but makes
    // the function a coroutine, so the error surfaces when the task is awaited and not at the
    // call.
    throw AuthAPIError::invalidResponse();
    co_return AuthResponse{};
}

QCoro::Task<AuthResponse> IdleAuthAPIClient::signInWithGoogle(QString, std::optional<QString>,
                                                              std::optional<QString>) {
    throw AuthAPIError::invalidResponse();
    co_return AuthResponse{};
}

QCoro::Task<AuthResponse> IdleAuthAPIClient::refresh(QString) {
    throw AuthAPIError::invalidResponse();
    co_return AuthResponse{};
}

SettingsFixture::SettingsFixture() : store(Preferences::atPath(home.root() + QStringLiteral("/prefs.json"))) {
    // The identifier becomes the name of the autostart file that the login-item test looks for.
    outside.setLoginItem(AutostartEntry(QStringLiteral("example.vesk.test"), QStringLiteral("Vesk"),
                                        {QStringLiteral("/usr/bin/vesk")}));
    preferences = std::make_unique<AppPreferences>(store, outside);

    SessionDependencies dependencies;
    dependencies.sessionStore = sessionStore;
    dependencies.authAPI = std::make_shared<IdleAuthAPIClient>();
    dependencies.convexClient = realtime;
    dependencies.streamCurrentUser = [this] {
        auto [continuation, stream] = makeStream<AuthUser>();
        // Each subscription adds its continuation, so the last entry belongs to the newest one.
        userStreams.append(continuation);
        // A structured binding is not moved implicitly on return, hence the explicit move.
        return std::move(stream);
    };
    dependencies.reportError = [](const std::exception_ptr&, const QString&,
                                  SentryBootstrap::DiagnosticsLevel, const QVariantMap&) {};
    session = std::make_unique<SessionModel>(std::move(dependencies), store, analytics);

    notifications = std::make_unique<DesktopNotifications>(store);
    push = std::make_unique<MacPushService>(
        *notifications, outside, [] { return std::optional<bool>(true); },
        [](MacAppAnalyticsEvent, const QVariantMap&) {});
    // Starts without a driver; a test that needs update checks calls makeUpdates(true), which
    // replaces this model.
    makeUpdates(false);

    const auto record = [this](const char* name) {
        // Keeps the bare pointer, which is fine for the string literals passed below because they
        // live as long as the program.
        return [this, name] { calls.append(QString::fromLatin1(name)); };
    };
    const auto recordSetting = [this](const char* name) {
        return [this, name](bool on) {
            calls.append(QString::fromLatin1(name) +
                         (on ? QStringLiteral(":true") : QStringLiteral(":false")));
        };
    };
    actions.signOut = record("signOut");
    actions.signIn = record("signIn");
    actions.reloadVesks = record("reloadVesks");
    actions.deleteAccount = [this](QString confirmation) -> QCoro::Task<std::optional<QString>> {
        calls.append(QStringLiteral("deleteAccount"));
        deleteTexts.append(confirmation);
        if (holdDeletion) {
            // The gate's existence tells the test that the deletion has been reached. The
            // coroutine awaits its own copy, which the test releases through the member.
            deletionGate.emplace();
            const OneShot<void> gate = *deletionGate;
            co_await gate;
        }
        // Read after the gate, so a test can still change the answer while the deletion is held.
        co_return deleteAnswer;
    };
    actions.setAutoEventReminders = recordSetting("setAutoEventReminders");
    actions.setEngagementPush = recordSetting("setEngagementPush");
    actions.setPreferSourceImage = recordSetting("setPreferSourceImage");
    actions.showPhoneQRCode = record("showPhoneQRCode");
    actions.showWaysToSave = record("showWaysToSave");
    actions.replayWelcome = record("replayWelcome");
    actions.contactSupport = record("contactSupport");
    actions.resetOnboarding = record("resetOnboarding");
    actions.resetFreshInstall = record("resetFreshInstall");
    actions.checkForUpdates = record("checkForUpdates");
    actions.restartToUpdate = record("restartToUpdate");
}

// Cancelled tasks of the models wind down on the next turns of the loop.
SettingsFixture::~SettingsFixture() {
    for (auto& stream : userStreams) {
        stream.finish();
    }
    if (restartPause) {
        // Cleared before the resume, so that isSaving answers false if the restart asks again.
        savingDuringRestart = false;
        restartPause->resume();
    }
    if (deletionGate) {
        deletionGate->resume();
    }
    // The session model's own subscriptions end once it is gone, on the next turns of the loop.
    session.reset();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void SettingsFixture::signIn(const std::optional<QString>& email, bool isAdmin,
                             std::optional<SignInMethod> method) {
    AuthSession stored;
    stored.accessToken = QStringLiteral("access-token");
    stored.refreshToken = QStringLiteral("refresh-token");
    // Lies ahead of now, because a session that needed refreshing would run into the client that
    // throws.
    stored.expiresAt = Instant::now() + 3600;
    stored.userId = QStringLiteral("user-1");
    stored.userEmail = email;
    stored.isAdmin = isAdmin;
    if (method) {
        // Written before the restore, so the method is already there when the session comes back.
        // Without a method nothing is written, and an entry from an earlier sign-in stays.
        store.setString(SessionModel::signInMethodKey(stored.userId), rawValue(*method));
    }
    sessionStore->setSession(stored);
    runTask(session->restore());
    // A fatal failure in this helper returns from the helper, not from the test that called it.
    ASSERT_TRUE(session->isSignedIn());
}

void SettingsFixture::signOut() {
    runTask(session->signOut());
    // The store's "cleared" update follows on a later turn; let it land before a new sign-in.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void SettingsFixture::deliverUser(const AuthUser& record) {
    // Needs a signIn() before it, which opens the stream.
    ASSERT_FALSE(userStreams.isEmpty());
    userStreams.last().yield(record);
    // The record arrives asynchronously, so this turns the loop until the session holds it. A
    // record equal to the current one ends the wait at once.
    ASSERT_TRUE(spinUntil([&] { return session->user() == record; }));
}

AuthUser SettingsFixture::user(const std::optional<QString>& email) const {
    AuthUser record;
    // The same id that signIn() stores.
    record.id = QStringLiteral("user-1");
    record.email = email;
    return record;
}

void SettingsFixture::makeUpdates(bool withDriver) {
    std::unique_ptr<UpdateDriving> driver;
    if (withDriver) {
        driver = std::make_unique<CountingUpdateDriver>(&updateChecks);
    }
    // Destroys the previous model. A view is handed the model when it is built, so build views
    // after this call.
    updates = std::make_unique<UpdateModel>(AppVersion{QStringLiteral("1.4"), QStringLiteral("57")},
                                            std::move(driver), store,
                                            [](MacAppAnalyticsEvent, const QVariantMap&) {});
    // Both hooks are set before start(), so the model doesn't run without them.
    updates->isSaving = [this]() -> QCoro::Task<bool> { co_return savingDuringRestart; };
    updates->wait = [this](std::chrono::milliseconds, CancellationToken) -> QCoro::Task<void> {
        // Ignores the requested duration: the wait ends when the test resumes the gate, and no
        // real time has to pass.
        restartPause.emplace();
        const OneShot<void> pause = *restartPause;
        co_await pause;
    };
    updates->start();
}

void SettingsFixture::makeUpdateReady(const QString& version) {
    updates->handleReady(AppVersion{version, QStringLiteral("60")}, [this] { ++installs; });
}

void SettingsFixture::startRestart() {
    detached(QStringLiteral("restart"), updates->restartToInstall());
    // A gate here means that the restart has reached its wait, which is the state the test wants
    // to look at.
    ASSERT_TRUE(spinUntil([&] { return restartPause.has_value(); }));
}

void SettingsFixture::releaseRestart() {
    savingDuringRestart = false;
    restartPause->resume();
    // Expects a total of exactly one install, so this fits the first restart of a test.
    ASSERT_TRUE(spinUntil([&] { return installs == 1; }));
    restartPause.reset();
}

SettingsEnvironment SettingsFixture::environment() const {
    SettingsEnvironment environment;
    environment.channel = DistributionChannel::direct;
    environment.chromeExtensionURL = QUrl(QStringLiteral("https://extensions.example.com/vesk"));
    environment.connectAIGuideURL = QUrl(QStringLiteral("https://vesk.example.com/connect-ai"));
    environment.termsOfServiceURL = QUrl(QStringLiteral("https://vesk.example.com/terms"));
    environment.privacyPolicyURL = QUrl(QStringLiteral("https://vesk.example.com/privacy"));
    environment.reviewURL =
        QUrl(QStringLiteral("macappstore://apps.apple.com/app/id123?action=write-review"));
    environment.supportRecipient = QStringLiteral("support@vesk.example.com");
    environment.bundleVersion = AppVersion{QStringLiteral("1.4"), QStringLiteral("57")};
    environment.backendName = QStringLiteral("Production");
    environment.webAppOrigin = QStringLiteral("https://vesk.example.com");
    return environment;
}

std::unique_ptr<SettingsView> SettingsFixture::makeView(bool showsDeveloperTab, bool showsPermissionRow) {
    return makeView(showsDeveloperTab, showsPermissionRow, environment());
}

std::unique_ptr<SettingsView> SettingsFixture::makeView(bool showsDeveloperTab, bool showsPermissionRow,
                                                        SettingsEnvironment settingsEnvironment) {
    auto view =
        std::make_unique<SettingsView>(model, *preferences, *session, actions, showsDeveloperTab,
                                       showsPermissionRow, *push, *updates, std::move(settingsEnvironment));
    // Records links instead of handing them to the desktop.
    view->openURL = [this](const QUrl& url) { opened.append(url); };
    return view;
}

void SettingsFixture::click(QWidget& view, const QString& identifier) {
    auto* button = find<QAbstractButton>(view, identifier);
    // find() also returns null when several widgets share the identifier, so a duplicate fails
    // here just like a missing control.
    ASSERT_NE(button, nullptr) << identifier.toStdString();
    // Clicking a disabled button does nothing in Qt, which would otherwise show up later as a
    // puzzling missing call.
    ASSERT_TRUE(button->isEnabled()) << identifier.toStdString();
    button->click();
}

} // namespace vesk::test
