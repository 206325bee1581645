/*
 * Construction and launch are separate steps: the constructor builds the parts and binds their
 * callbacks, and start() shows the tray icon, begins drag watching, updates and push, and queues
 * the session restore. From then on the session's callbacks drive the flow, handleSignedIn()
 * starting the lists and the profile stream and handleSignedOut() undoing that. Latest items
 * travel from a detached fetch through setLatestVesks(), whose signal refreshes the tray menu.
 * m_sessionGeneration ties such a fetch to the session it was started in. Detached tasks that use
 * the model after a wait test their QPointer to it again first.
 */
#include "VeskMac/app/AppModel.h"

#include "VeskMac/pagechannel/LibraryWebOrigin.h"

#include "VeskAPI/auth/SupportEmailComposer.h"
#include "VeskAPI/catalogue/CatalogueSupport.h"
#include "VeskAPI/errors/UserDisplayMessage.h"
#include "VeskAPI/models/RemmetCardV2.h"
#include "VeskAPI/telemetry/AnalyticsEvents.h"
#include "VeskConstants/RemmetLog.h"
#include "VeskConstants/VeskConstants.h"
#include "VeskMac/app/AppComponents.h"
#include "VeskMac/app/AppWindows.h"
#include "VeskMac/app/InteractiveSignIn.h"
#include "VeskMac/app/ListsFlow.h"
#include "VeskMac/app/MacDependencies.h"
#include "VeskMac/app/OnboardingFlow.h"
#include "VeskMac/app/QuitHold.h"
#include "VeskMac/app/SettingsFlow.h"
#include "VeskMac/app/VeskMenuActions.h"
#include "VeskMac/capture/ListsModel.h"
#include "VeskMac/shell/AppPreferences.h"
#include "VeskMac/shell/MacPushService.h"
#include "VeskMac/shell/UpdateModel.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Text.h"
#include "platform/foundation/async/Detached.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vesk {

AppComponents::~AppComponents() = default;

// The drag monitor's observer: forwards to the shelf while the model exists.
class AppModel::DragForwarder final : public DragSessionObserver {
public:
    explicit DragForwarder(AppModel* model) : m_model(model) {}
    void dragSessionDidBegin() override {
        if (m_model) {
            m_model->shelf().dragSessionDidBegin();
        }
    }
    void dragSessionDidMove(double distance) override {
        if (m_model) {
            m_model->shelf().dragSessionDidMove(distance);
        }
    }
    void dragSessionDidEnd() override {
        if (m_model) {
            m_model->shelf().dragSessionDidEnd();
        }
    }

private:
    // The monitor is handed a shared pointer to this observer, so the observer can outlast the
    // model. The guarded pointer then reads null and later drag events do nothing.
    QPointer<AppModel> m_model;
};

namespace {

// Translated at each call rather than stored, so the text follows the translator installed at that
// moment.
QString untitledVesk() {
    return QCoreApplication::translate("VeskMac", "Untitled Vesk");
}

} // namespace

// components is kept by reference and asked again long after construction, for windows,
// preferences and the distribution channel, so it must outlive the model.
AppModel::AppModel(AppComponents& components, QObject* parent)
    : QObject(parent), m_components(components), m_services(components.services()) {
    // The order matters: each step uses only what the ones before built.
    m_preferences = components.makePreferences();
    m_lists = components.makeLists();
    m_shelf = components.makeShelf();
    m_dragMonitor = components.makeDragMonitor();
    m_onboardingStore = components.makeOnboardingRecords();
    m_settingsModel = components.makeSettingsState();
    m_push = components.makePush();
    m_reviewPrompt = components.makeReviewPrompt();
    m_current = std::make_unique<CurrentDependencies>(components.makeDependencies());
    m_version = components.readVersion();
    // The driver may be null, for a build that does not update itself; checkForUpdates() tests for
    // that before using it.
    auto driver = components.makeUpdateDriver(m_version);
    // The callback holds a copy of the track function instead of the model, and turns the event
    // into its wire name before passing it on. Unlike AppModel::track(), it calls the service at
    // once.
    m_updates = std::make_unique<UpdateModel>(
        m_version, std::move(driver), components.standardPreferences(),
        [track = m_services.track](MacAppAnalyticsEvent event, const QVariantMap& properties) {
            track(analyticsWireName(event), properties);
        });
    m_updates->reporter = m_services.reporter.forUpdates();
    m_session = components.makeSession(m_current->value());
    // The closure asks m_current at each call, so the pipeline works with the dependencies current
    // at that time and not with those from construction. m_pipeline is declared after m_current
    // and is therefore destroyed first, which keeps the raw pointer valid for the pipeline's
    // lifetime.
    m_pipeline = components.makePipeline(*m_session, *m_lists, *m_shelf,
                                         [current = m_current.get()] { return current->shared(); });
    // The flows receive the model itself, so they are built after the session and the pipeline
    // they may ask it for. The status item and the library window are still null at this point.
    m_interactiveSignIn = std::make_unique<InteractiveSignIn>(*this);
    m_settingsFlow = std::make_unique<SettingsFlow>(*this);
    m_listsFlow = std::make_unique<ListsFlow>(*this);
    m_onboardingFlow = std::make_unique<OnboardingFlow>(*this);

    // These closures capture a bare this, which is why the destructor replaces them with an empty
    // set. Both library routes go through showLibrary(), so when nobody is signed in they end at
    // the sign-in window.
    DropRoutes routes;
    routes.openVesk = [this](const QString& id) { showLibrary(LibraryRoute::vesk(id)); };
    routes.openLibrary = [this] { showLibrary(LibraryRoute::of(LibraryRoute::Kind::recents)); };
    routes.signIn = [this] { openLibraryOrSignIn(); };
    routes.saved = [this](const QList<SavedVesk>& items, DropSurface surface,
                          const std::optional<QString>& listID) { handleSaved(items, surface, listID); };
    routes.removed = [this](const QStringList& ids) { handleRemoved(ids); };
    m_pipeline->setRoutes(std::move(routes));

    // Latest items that land while the tray menu is open, or after it closed, show at once.
    connect(this, &AppModel::latestVesksChanged, this, [this] {
        if (m_statusItem)
            m_statusItem->refreshMenu();
    });

    // Bound here, before start() queues the restore, so a sign-in reported while the restore runs
    // already finds its handler.
    m_session->onSignedIn = [this](const Account& account) { handleSignedIn(account); };
    m_session->onSignedOut = [this] { handleSignedOut(); };
}

AppModel::~AppModel() {
    // Nothing the model handed out may call back while it goes.
    if (m_session) {
        // Lambdas that do nothing, not null functions: a part that still calls one of these while
        // the members are being destroyed gets a harmless no-op instead of a call into a
        // half-destroyed model.
        m_session->onSignedIn = [](const Account&) {};
        m_session->onSignedOut = [] {};
    }
    if (m_pipeline) {
        m_pipeline->setRoutes({});
        m_pipeline->setOnPractice([] {});
    }
    if (m_preferences) {
        m_preferences->onMenuBarPreferenceChange = [](bool) {};
        m_preferences->onShelfPreferenceChange = [](bool) {};
    }
}

void AppModel::start(VeskMenuActions* menuTarget) {
    const DistributionChannel channel = m_components.distributionChannel();
    const QString channelText = rawValue(channel);
    m_services.registerAnalyticsProperties({{QStringLiteral("platform"), QStringLiteral("macos")},
                                            {QStringLiteral("distribution_channel"), channelText}});
    m_services.startErrorReporting();
    m_services.setErrorScopeTags({{QStringLiteral("distribution_channel"), channelText}});
    // The analytics set-up runs after the launch work, which does not wait for it.
    QMetaObject::invokeMethod(
        this, [setup = m_services.setupAnalytics] { setup(); }, Qt::QueuedConnection);
    m_services.pruneDropCache(m_services.now());

    m_menuTarget = menuTarget;
    // Kept in a QPointer as a sign that the target is still alive. setStatusItemVisible() makes no
    // tray icon while this is null, so both target fields must be set before the call below.
    m_menuTargetObject = menuTarget ? menuTarget->menuTargetObject() : nullptr;

    if (m_preferences->showsMenuBarIcon()) {
        setStatusItemVisible(true);
    }
    // Bound after the stored preference was applied above; the callback covers later changes.
    m_preferences->onMenuBarPreferenceChange = [this](bool visible) { setStatusItemVisible(visible); };
    // The observer is in place before the monitor may start below, so the first drag is already
    // forwarded.
    m_dragObserver = std::make_shared<DragForwarder>(this);
    m_dragMonitor->setObserver(m_dragObserver);
    m_preferences->onShelfPreferenceChange = [this](bool on) { setShelfWhileDragging(on); };
    if (m_preferences->showsShelfWhileDragging()) {
        m_dragMonitor->start();
    }

    // The lists observation: the shelf and the library sidebar follow the lists model.
    applyListTargets();
    connect(m_lists.get(), &ListsModel::listsChanged, this, &AppModel::applyListTargets);
    connect(m_lists.get(), &ListsModel::recentTargetsChanged, this, &AppModel::applyListTargets);

    // The library-state observation: the user record and the number of lists.
    m_onboardingFlow->refreshLibraryState();
    const auto refreshLibraryState = [this] { m_onboardingFlow->refreshLibraryState(); };
    // Queued, so the refresh runs on a later turn, when the sender has finished the change it is
    // announcing. The direct call above covers the state that exists before any signal.
    connect(m_session.get(), &SessionModel::userChanged, this, refreshLibraryState, Qt::QueuedConnection);
    connect(m_lists.get(), &ListsModel::listsChanged, this, refreshLibraryState, Qt::QueuedConnection);

    bindUpdates();

    // Set before start(), so a notification route delivered while push starts up has somewhere to
    // go.
    m_push->onRoute = [this](const NotificationRoute& route) { handleNotificationRoute(route); };
    m_push->start([this](QString token) { return registerPushToken(std::move(token)); });

    // The restore runs after the launch work has returned, like the analytics set-up.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The restore can take a while, so the model is tested again once it returns. The
            // sign-in window opens here if the restore left nobody signed in; otherwise
            // handleSignedIn() decides where the user lands.
            spawnDetached(QStringLiteral("session restore"),
                          [model = QPointer<AppModel>(this)]() -> QCoro::Task<void> {
                              if (!model) {
                                  co_return;
                              }
                              SessionModel* session = &model->session();
                              co_await session->restore();
                              if (model && !model->isSignedIn()) {
                                  model->interactiveSignIn().openSignInWindow();
                              }
                          });
        },
        Qt::QueuedConnection);
}

Url AppModel::webOrigin(const ConvexEnvironmentOption& environment) {
    return libraryWebOrigin(environment);
}

std::optional<QString> AppModel::webEnvironmentKey(const ConvexEnvironmentOption& environment) {
    // The qualifier selects the free function. Unqualified, the name would find this member first
    // and the call would recurse without end.
    return vesk::webEnvironmentKey(environment);
}

QString AppModel::encodedPathSegment(const QString& id) {
    // Everything but the unreserved characters is encoded, "/" included, so an id is always
    // exactly one segment; "." and ".." are encoded too so they never name a folder.
    if (id == QLatin1String(".") || id == QLatin1String("..")) {
        // Dots are unreserved characters, which percent-encoding leaves alone, so these two ids
        // need their own step: ".." becomes "%2E%2E".
        return QString(id).replace(u'.', QStringLiteral("%2E"));
    }
    // Encoding works on the UTF-8 bytes, so one character can give several escapes: "é/1" becomes
    // "%C3%A9%2F1". The result is plain ASCII, which makes the Latin-1 conversion lossless.
    return QString::fromLatin1(id.toUtf8().toPercentEncoding());
}

// The scheme is compared in lower case, and a host is required because a URL such as "https:page"
// parses as valid without one. Schemes such as file or mailto are refused.
bool AppModel::isOpenableWebLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool AppModel::isSignedIn() const {
    return m_session->state().kind() == SessionState::Case::signedIn;
}

std::optional<Account> AppModel::signedInAccount() const {
    return isSignedIn() ? m_session->state().account() : std::nullopt;
}

// The const_cast is there because invokeMethod takes a non-const context object; the queued
// closure works on its own copies and does not touch the model. Qt drops the queued call if the
// model is destroyed before its turn comes.
void AppModel::track(const QString& event, const QVariantMap& properties) const {
    // Analytics go out on a later turn; nothing here waits for them.
    QMetaObject::invokeMethod(
        const_cast<AppModel*>(this),
        [track = m_services.track, event, properties] { track(event, properties); }, Qt::QueuedConnection);
}

// Routes and session hand-over.

void AppModel::showLibrary(const std::optional<LibraryRoute>& route) {
    // The route is not handed to the sign-in window, so a request made while signed out ends here.
    if (!isSignedIn()) {
        m_interactiveSignIn->openSignInWindow();
        return;
    }
    if (AppLibraryWindow* library = libraryWindowController()) {
        library->show(route);
    }
}

void AppModel::openLibraryOrSignIn() {
    if (isSignedIn()) {
        showLibrary(std::nullopt);
    } else {
        m_interactiveSignIn->openSignInWindow();
    }
}

// A save proves that the library holds something, so the empty flag is cleared at once, without
// waiting for a fetch.
void AppModel::handleSaved(const QList<SavedVesk>&, DropSurface, const std::optional<QString>& listID) {
    setLibraryEmpty(false);
    if (isSignedIn()) {
        startLatestVesksFetch();
    }
    m_onboardingFlow->refreshLibraryState();
    // The list decides the trigger name: a save into a list reports "vesk_added_to_list", one
    // without a list "vesk_count_milestone". The parent window is null while no library window
    // exists.
    m_reviewPrompt(listID ? QStringLiteral("vesk_added_to_list") : QStringLiteral("vesk_count_milestone"),
                   m_session->user(), m_library ? m_library->window() : nullptr);
}

void AppModel::handleRemoved(const QStringList& ids) {
    // The menu never offers an item that is gone, not even until the refresh answers.
    QList<StatusMenuState::LatestVesk> kept;
    // With a, b and c shown and b removed, the menu offers a and c right away; the fetch below
    // then brings the list up to date.
    for (const auto& item : m_latestVesks) {
        if (!ids.contains(item.id))
            kept.append(item);
    }
    setLatestVesks(std::move(kept));
    if (isSignedIn())
        startLatestVesksFetch();
    m_onboardingFlow->refreshLibraryState();
}

void AppModel::setLibraryEmpty(bool isEmpty) {
    m_isLibraryEmpty = isEmpty;
    if (m_library) {
        m_library->setIsEmpty(isEmpty);
    }
}

void AppModel::handleSignedIn(const Account& account) {
    // The recent lists store is created anew for the user ID of this account. This comes before
    // the routing below, so the lists model is already started when the routing runs.
    m_lists->start(m_current->value().remmetClient,
                   RecentListsStore(m_components.standardPreferences(), account.userID));
    m_interactiveSignIn->finishInteractiveSignIn();
    m_onboardingFlow->startProfileStream();
    // The account is captured by value because the task can go on after this call has returned and
    // the caller's reference has ended.
    spawnDetached(QStringLiteral("post-sign-in routing"),
                  [model = QPointer<AppModel>(this), account]() -> QCoro::Task<void> {
                      if (model) {
                          co_await model->onboardingFlow().routeSignedInUser(account);
                      }
                  });
}

void AppModel::handleSignedOut() {
    m_lists->stop();
    m_onboardingFlow->stopProfileStream();
    m_isLibraryEmpty = false;
    // What the status menu showed belongs to the account that left.
    ++m_sessionGeneration;
    setLatestVesks({});
    m_onboardingFlow->dismissWelcomeSheet();
    if (m_library) {
        // m_library is emptied before the window closes, so code that runs during the close finds
        // no library window. The local share keeps the window alive until the close returns, and a
        // starter save still running may hold it longer.
        auto library = std::move(m_library);
        library->close();
    }
    m_onboardingFlow->refreshLibraryState();
    // The three pointers are read before the first window closes, and null ones are skipped. The
    // cast gives the braced list a single element type, without which it could not be deduced.
    for (AppWindow* window : {m_onboardingFlow->firstRunWindow(), m_settingsFlow->settingsWindow(),
                              static_cast<AppWindow*>(m_onboardingFlow->onboardingWindow())}) {
        if (window) {
            window->close();
        }
    }
    m_onboardingFlow->tearDownOnboarding();
    m_shelf->dismiss();
    // Detached, so the sign-in window below opens without waiting for the removal to finish.
    spawnDetached(QStringLiteral("website data removal"), m_services.removeAllWebsiteData);
    m_interactiveSignIn->openSignInWindow();
}

// Ends the session and nothing more; the clean-up of lists, windows and tray is in
// handleSignedOut(), bound to the session's onSignedOut.
QCoro::Task<void> AppModel::signOut() {
    SessionModel* session = m_session.get();
    co_await session->signOut();
}

// Status item, preferences, updates, push.

std::optional<AppVersion> AppModel::pendingUpdateVersion() const {
    // Restarting counts as pending too, so the update dot and the menu's version stay in place
    // after the user has chosen to restart.
    const UpdateStatus& status = m_updates->status();
    if (status.kind() == UpdateStatus::Kind::ready || status.kind() == UpdateStatus::Kind::restarting) {
        return status.version();
    }
    return std::nullopt;
}

void AppModel::setStatusItemVisible(bool visible) {
    if (!visible) {
        if (m_statusItem) {
            m_statusItem->remove();
            m_statusItem.reset();
        }
        return;
    }
    // A second call with true keeps the existing icon, so callers need not know the present state.
    if (m_statusItem || !m_menuTargetObject) {
        return;
    }
    StatusItemInputs inputs;
    inputs.menuTarget = m_menuTarget;
    inputs.dropHandler = m_pipeline.get();
    // The menu asks for its state through this closure instead of holding a copy, so it gets the
    // values of the moment. Opening it also starts a fetch, whose answer arrives later through
    // latestVesksChanged.
    inputs.menuState = [this] { return statusMenuState(); };
    inputs.onMenuWillOpen = [this] { refreshLatestVesks(); };
    m_statusItem = m_components.windows().makeStatusItem(std::move(inputs));
    if (m_statusItem) {
        // An update may have become ready while the icon was hidden, so a new icon takes the
        // current state here instead of waiting for the next status change.
        m_statusItem->setShowsUpdateDot(pendingUpdateVersion().has_value());
    }
}

void AppModel::setShelfWhileDragging(bool on) {
    if (on) {
        m_dragMonitor->start();
    } else {
        m_dragMonitor->stop();
    }
}

StatusMenuState AppModel::statusMenuState() const {
    StatusMenuState content;
    content.isSignedIn = m_session->isSignedIn();
    content.latestVesks = m_latestVesks;
    content.showsShelf = m_preferences->showsShelfWhileDragging();
    content.readyUpdate = pendingUpdateVersion();
    content.isRestartingForUpdate = m_updates->status().kind() == UpdateStatus::Kind::restarting;
    return content;
}

void AppModel::setLatestVesks(QList<StatusMenuState::LatestVesk> items) {
    // Opening the menu starts a fetch, and often the answer is what is already shown. Stopping
    // here spares an open menu a refresh that would change nothing.
    if (items == m_latestVesks) {
        return;
    }
    m_latestVesks = std::move(items);
    Q_EMIT latestVesksChanged();
}

void AppModel::refreshLatestVesks() {
    if (!isSignedIn()) {
        return;
    }
    startLatestVesksFetch();
}

void AppModel::startLatestVesksFetch() {
    // Client and generation are captured at the start. If a fetch begins in generation 4 and the
    // user signs out, the counter moves to 5 and the answer is dropped, even when the same user
    // has signed in again by then.
    spawnDetached(QStringLiteral("latest vesks"),
                  [model = QPointer<AppModel>(this), client = m_current->value().remmetClient,
                   generation = m_sessionGeneration]() -> QCoro::Task<void> {
                      std::optional<Page<RemmetCardV2>> page;
                      try {
                          page = co_await client.fetchRemmetTimeline(3, std::nullopt);
                      } catch (...) {
                          // The menu keeps what it showed.
                          co_return;
                      }
                      // An answer for the account that has since signed out is dropped.
                      if (!model || model->m_sessionGeneration != generation) {
                          co_return;
                      }
                      QList<StatusMenuState::LatestVesk> items;
                      for (const RemmetCardV2& card : page->items) {
                          // A missing title and one made of blanks both end up empty and take the
                          // placeholder; " Trip " is shown as "Trip".
                          const QString title = card.title ? text::trimmed(*card.title) : QString();
                          items.append({card.id, title.isEmpty() ? untitledVesk() : title});
                      }
                      model->setLatestVesks(std::move(items));
                  });
}

void AppModel::bindUpdates() {
    // Both callbacks are set before start(), so a status change during start-up is seen. The
    // refresh after it covers a status that was already there.
    m_updates->isSaving = [this] { return isSaving(); };
    m_updates->onStatusChange = [this](const UpdateStatus&) { refreshUpdateIndicators(); };
    m_updates->start();
    refreshUpdateIndicators();
    // "It installs the next time you quit and reopen": put in place as the program quits, after
    // the library page host has ended. The install runs on the updater's worker while the event
    // loop goes on, and the program ends only once the new version is in place.
    m_quitHold = std::make_unique<QuitHold>([updates = QPointer<UpdateModel>(m_updates.get()),
                                             endPage = m_services.endLibraryPage]() -> QCoro::Task<void> {
        // The update model is tested after this wait, not before it, since it may be destroyed
        // while the page is ending.
        co_await endPage();
        if (updates)
            co_await updates->installOnQuit();
    });
}

QCoro::Task<bool> AppModel::isSaving() {
    const std::shared_ptr<SaveCoordinator> coordinator = m_current->value().saveCoordinator;
    // Having no coordinator counts as not saving. The local shared pointer keeps the coordinator
    // alive while it is asked, even if the current dependencies are replaced.
    co_return coordinator && coordinator->savesInProgress() > 0;
}

void AppModel::refreshUpdateIndicators() {
    const auto pending = pendingUpdateVersion();
    if (m_statusItem) {
        m_statusItem->setShowsUpdateDot(pending.has_value());
    }
    if (m_library) {
        m_library->setReadyUpdate(pending);
        m_library->setIsRestartingForUpdate(m_updates->status().kind() == UpdateStatus::Kind::restarting);
    }
}

// The token is taken by value because a coroutine's reference parameter could dangle once it
// suspends. When signed out, the token is dropped; a failed registration is logged and not
// rethrown, so the caller sees a normal finish.
QCoro::Task<void> AppModel::registerPushToken(QString token) {
    if (!isSignedIn()) {
        co_return;
    }
    const ConvexRemmetClient client = m_current->value().remmetClient;
    try {
        co_await client.registerDevicePushToken(token, QStringLiteral("production"), false, std::nullopt,
                                                QStringLiteral("macos"));
    } catch (...) {
        RemmetLog::error(QStringLiteral("Registering the Mac push token failed: ") +
                             localizedDescribe(std::current_exception()),
                         QStringLiteral("MacPush"));
    }
}

void AppModel::handleNotificationRoute(const NotificationRoute& route) {
    track(QStringLiteral("mac notification opened"));
    // The first kind of target present wins: library, then settings tab, then web link. A route
    // with none of them leaves just the analytics event.
    if (const LibraryRoute* library = route.libraryRoute()) {
        showLibrary(*library);
    } else if (const SettingsTab* tab = route.settingsTab()) {
        m_settingsFlow->showSettings(*tab);
    } else if (const QUrl* url = route.browserUrl()) {
        if (isOpenableWebLink(*url)) {
            m_services.openURL(*url);
        } else {
            // Without its query, which may carry what the link was for.
            RemmetLog::info(
                QStringLiteral("Ignored a notification link that is not a web page. url=") +
                    url->toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo),
                QStringLiteral("MacPush"));
        }
    }
}

// All three conditions must hold. The permission must still be undecided because macOS does not
// show its prompt again once the user has answered.
bool AppModel::shouldOfferPushPermission() const {
    return m_services.flag(MacPushService::registrationFlag()) == true &&
           m_push->status() == NotificationAuthorization::notDetermined &&
           !m_services.isPushCooldownActive(m_services.now());
}

// Menu commands.

void AppModel::saveChosenFiles() {
    spawnDetached(QStringLiteral("file choice"),
                  [model = QPointer<AppModel>(this), choose = m_services.chooseFiles]() -> QCoro::Task<void> {
                      const QList<QUrl> chosen = co_await choose();
                      // A cancelled choice arrives as an empty list. The model is tested here
                      // because the dialog can stay open for long.
                      if (!model || chosen.isEmpty()) {
                          co_return;
                      }
                      QStringList paths;
                      for (const QUrl& url : chosen) {
                          paths << (url.isLocalFile() ? url.toLocalFile() : url.toString());
                      }
                      model->m_pipeline->process(DropPasteboardEntry::entries(paths), DropSurface::window,
                                                 std::nullopt);
                  });
}

void AppModel::openFiles(const QStringList& paths) {
    if (paths.isEmpty()) {
        return;
    }
    m_pipeline->process(DropPasteboardEntry::entries(paths), DropSurface::dock, std::nullopt);
}

void AppModel::newVeskFromClipboard() {
    m_pipeline->handleDrop(m_services.generalPasteboard(), DropSurface::window, std::nullopt);
}

void AppModel::contactSupport() {
    const auto account = signedInAccount();
    SupportEmailContext context;
    if (account) {
        context.userId = account->userID;
    }
    const auto& user = m_session->user();
    // The user record's address takes precedence over the account's, which fills in when the
    // record is missing or has no address. When signed out without a user record, the message is
    // still composed, with neither ID nor address.
    if (user && user->email) {
        context.email = user->email;
    } else if (account) {
        context.email = account->email;
    }
    if (const auto url = SupportEmailComposer::url(SupportEmailClient::defaultMail, context)) {
        m_services.openURL(QUrl(url->toString()));
    }
}

void AppModel::checkForUpdates() {
    if (UpdateDriving* driver = m_updates->driver()) {
        driver->checkForUpdates();
        return;
    }
    // The user asked: say what the settings window says rather than nothing.
    RemmetLog::info(QStringLiteral("Check for updates asked for, but this build does not update itself"),
                    QStringLiteral("MacUpdates"));
    m_services.showUpdatesUnavailable();
}

void AppModel::restartToUpdate() {
    spawnDetached(QStringLiteral("restart to update"),
                  [model = QPointer<AppModel>(this)]() -> QCoro::Task<void> {
                      if (model) {
                          UpdateModel* updates = &model->updates();
                          co_await updates->restartToInstall();
                      }
                  });
}

void AppModel::reloadLibrary() {
    if (m_library) {
        m_library->reload();
    }
}

void AppModel::toggleShelf() {
    // Changes the preference alone; the drag monitor follows through onShelfPreferenceChange,
    // which calls setShelfWhileDragging().
    m_preferences->setShowsShelfWhileDragging(!m_preferences->showsShelfWhileDragging());
}

void AppModel::openLatestVesk(const QVariant& representedObject) {
    // The type must be exactly a string, since toString() would also convert other values: a
    // number 7 would otherwise be opened as the id "7".
    if (representedObject.typeId() != QMetaType::QString) {
        return;
    }
    showLibrary(LibraryRoute::vesk(representedObject.toString()));
}

void AppModel::reopen(bool hasVisibleWindows) {
    if (!hasVisibleWindows) {
        openLibraryOrSignIn();
    }
}

void AppModel::showAbout() {
    m_components.windows().showAbout();
}

} // namespace vesk
