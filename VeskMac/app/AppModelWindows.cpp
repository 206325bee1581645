// The application model's library window, web session, onboarding and getting started.

#include "VeskConstants/RemmetLog.h"
#include "VeskConstants/VeskConstants.h"
#include "VeskMac/app/AppModel.h"
#include "platform/foundation/async/Detached.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <utility>

namespace vesk {

AppWindow::~AppWindow() = default;
AppLibraryWindow::~AppLibraryWindow() = default;
AppStatusItem::~AppStatusItem() = default;
AppWindows::~AppWindows() = default;
AppDropPipeline::~AppDropPipeline() = default;
AppShelf::~AppShelf() = default;
AppDragMonitor::~AppDragMonitor() = default;
OnboardingRecords::~OnboardingRecords() = default;
AppSettingsState::~AppSettingsState() = default;

namespace {

Url practiceLink() {
    return *Url::parse(QStringLiteral("https://") + VeskConstants::universalLinkHost() +
                       QStringLiteral("/how-it-works"));
}

} // namespace

void AppModel::retire(std::shared_ptr<void> object) {
    m_retired.push_back(std::move(object));
    QMetaObject::invokeMethod(
        this, [this] { m_retired.clear(); }, Qt::QueuedConnection);
}

// Windows and dialogs.

void AppModel::showWaysToSaveWindow() {
    if (!isSignedIn()) {
        m_interactiveSignIn->openSignInWindow();
        return;
    }
    if (!m_firstRunWindow) {
        m_firstRunWindow = m_components.windows().makeWaysToSaveWindow([this] { finishWaysToSave(); },
                                                                       [this] { signOutFromWaysToSave(); });
        if (!m_firstRunWindow) {
            return;
        }
        m_firstRunWindow->onClose = [this] { forget(m_firstRunWindow); };
    }
    show(*m_firstRunWindow);
}

// Library window and web session.

AppLibraryWindow* AppModel::libraryWindowController() {
    if (m_library) {
        return m_library.get();
    }
    const MacDependencies& dependencies = m_current->value();
    LibraryWindowInputs inputs;
    inputs.origin = webOrigin(dependencies.environment);
    inputs.environmentKey = webEnvironmentKey(dependencies.environment);
    inputs.appVersion = m_version.shortVersion.isEmpty() ? QStringLiteral("1") : m_version.shortVersion;
    inputs.sessionProvider = [store =
                                  dependencies.sessionStore]() -> QCoro::Task<std::optional<AuthSession>> {
        const auto token = co_await store->accessToken(AccessTokenPolicy::allowCached);
        if (!token) {
            co_return std::nullopt;
        }
        co_return co_await store->load();
    };
    inputs.dropHandler = m_pipeline.get();
    inputs.onSignInPageShown = [this] { webSignInPageShown(); };
    inputs.onShowSettings = [this] { m_settingsFlow->showSettings(m_settingsModel->tab()); };
    inputs.onRestartToUpdate = [this] { restartToUpdate(); };
    inputs.onShowSettingsMessage = [this](const QString& tab) { m_settingsFlow->handleShellMessage(tab); };
    inputs.saveStarter = [this](const RecentStarterVesk& starter) { saveStarter(starter); };
    inputs.chooseFile = [this] { saveChosenFiles(); };
    inputs.paste = [this] { pasteIntoLibrary(); };
    inputs.signOut = m_settingsFlow->makeSettingsActions().signOut;
    inputs.installMenuBar = [this](QWidget& window) { installMenuBar(window); };
    std::shared_ptr<AppLibraryWindow> library = m_components.windows().makeLibraryWindow(std::move(inputs));
    if (!library) {
        return nullptr;
    }
    library->setLists(m_lists->listTargets());
    library->setIsEmpty(m_isLibraryEmpty);
    const auto pending = pendingUpdateVersion();
    library->setReadyUpdate(pending);
    library->setIsRestartingForUpdate(m_updates->status().kind() == UpdateStatus::Kind::restarting);
    library->setGettingStarted(m_gettingStarted);
    m_library = std::move(library);
    refreshLibraryState();
    return m_library.get();
}

QCoro::Task<std::optional<AuthSession>> AppModel::webSessionProvider() {
    const std::shared_ptr<AuthSessionStoring> store = m_current->value().sessionStore;
    const auto token = co_await store->accessToken(AccessTokenPolicy::allowCached);
    if (!token) {
        co_return std::nullopt;
    }
    co_return co_await store->load();
}

void AppModel::webSignInPageShown() {
    spawnDetached(QStringLiteral("web session recovery"),
                  [model = QPointer<AppModel>(this)]() -> QCoro::Task<void> {
                      if (model) {
                          co_await model->recoverWebSession();
                      }
                  });
}

QCoro::Task<void> AppModel::recoverWebSession() {
    QPointer<AppModel> self(this);
    const std::shared_ptr<AuthSessionStoring> store = m_current->value().sessionStore;
    const auto token = co_await store->accessToken(AccessTokenPolicy::allowCached);
    if (!self) {
        co_return;
    }
    if (!token) {
        SessionModel* session = self->m_session.get();
        co_await session->signOut();
        co_return;
    }
    if (self->m_library) {
        self->m_library->openRoute(LibraryRoute::of(LibraryRoute::Kind::recents));
    }
}

void AppModel::saveStarter(const RecentStarterVesk& starter) {
    if (!m_library || m_library->savingStarterID()) {
        return;
    }
    m_library->setSavingStarterID(starter.id);
    DropItem item = DropItem::link(DroppedLink{starter.url, starter.title, std::nullopt});
    detached(QStringLiteral("starter save"),
             saveStarterItem(QPointer<AppModel>(this), m_library, starter, std::move(item)));
}

QCoro::Task<void> AppModel::saveStarterItem(QPointer<AppModel> model,
                                            std::shared_ptr<AppLibraryWindow> library,
                                            RecentStarterVesk starter, DropItem item) {
    QList<SavedVesk> saved;
    if (model) {
        AppDropPipeline* pipeline = &model->pipeline();
        QList<DropItem> items;
        items.append(std::move(item));
        try {
            saved = co_await pipeline->saveItems(std::move(items), DropSurface::window);
        } catch (...) {
        }
    }
    // The window it was started for, even when it has closed since.
    library->setSavingStarterID(std::nullopt);
    if (model && !saved.isEmpty()) {
        model->trackStarterSaved(saved.first().id, starter.id);
    }
}

void AppModel::trackStarterSaved(const QString& veskID, const QString& starterID) {
    track(QStringLiteral("home progression starter vesk created"),
          {{QStringLiteral("vesk_id"), veskID}, {QStringLiteral("starter_id"), starterID}});
}

void AppModel::pasteIntoLibrary() {
    m_pipeline->handleDrop(m_services.generalPasteboard(), DropSurface::window, std::nullopt);
}

// Post-sign-in routing, onboarding, welcome sheet.

QCoro::Task<void> AppModel::routeSignedInUser(Account account) {
    QPointer<AppModel> self(this);
    SessionModel* session = m_session.get();
    const std::optional<AuthUser> user = co_await session->waitForUser();
    if (!self) {
        co_return;
    }
    const auto current = self->signedInAccount();
    if (!current || current->userID != account.userID) {
        co_return;
    }
    OnboardingRecords& store = *self->m_onboardingStore;
    const bool complete = store.isComplete(account.userID);
    const bool welcomeSeen = store.welcomeSeen(account.userID);
    const bool hasStep = store.hasStoredStep(account.userID);
    const bool isNewUser =
        !user || !user->lifetimeProcessedOwnedVeskCount || *user->lifetimeProcessedOwnedVeskCount < 2;
    if (hasStep && !complete) {
        self->showOnboarding(account.userID, user);
    } else if (complete) {
        self->showLibrary(LibraryRoute::of(LibraryRoute::Kind::recents));
    } else if (isNewUser) {
        self->showOnboarding(account.userID, user);
    } else {
        self->showLibrary(LibraryRoute::of(LibraryRoute::Kind::recents));
        if (!welcomeSeen) {
            self->showWelcomeSheet(account.userID);
        }
    }
}

void AppModel::showOnboarding(const QString& userID, const std::optional<AuthUser>& user) {
    if (m_onboardingWindow) {
        m_onboardingWindow->close();
    }
    OnboardingWindowInputs inputs;
    inputs.userID = userID;
    inputs.user = user;
    inputs.offersPushPermission = shouldOfferPushPermission();
    CurrentDependencies* current = m_current.get();
    inputs.remmetClient = [current] { return current->value().remmetClient; };
    inputs.coordinator = [current] { return current->value().saveCoordinator; };
    inputs.saver = [current]() -> std::shared_ptr<VeskSaving> { return current->value().saver; };
    inputs.onFinished = [this](const std::optional<QString>& firstVeskID) { finishOnboarding(firstVeskID); };
    inputs.requestNotifications = [push = m_push.get()]() -> QCoro::Task<void> {
        co_await push->requestPermission();
    };
    m_onboardingWindow = m_components.windows().makeOnboardingWindow(std::move(inputs));
    if (!m_onboardingWindow) {
        return;
    }
    m_pipeline->setPracticeLink(practiceLink());
    m_pipeline->setOnPractice([model = QPointer<AppModel>(this)] {
        if (model && model->m_onboardingWindow) {
            model->m_onboardingWindow->notePracticeDrop();
        }
    });
    m_onboardingWindow->onClose = [this] { tearDownOnboarding(); };
    show(*m_onboardingWindow);
}

void AppModel::finishOnboarding(const std::optional<QString>& firstVeskID) {
    if (m_onboardingWindow) {
        m_onboardingWindow->close();
    }
    tearDownOnboarding();
    track(QStringLiteral("first run completed"));
    showLibrary(firstVeskID ? LibraryRoute::vesk(*firstVeskID)
                            : LibraryRoute::of(LibraryRoute::Kind::recents));
}

void AppModel::tearDownOnboarding() {
    forget(m_onboardingWindow);
    m_pipeline->setPracticeLink(std::nullopt);
    m_pipeline->setOnPractice([] {});
}

void AppModel::startProfileStream() {
    m_profileTask.reset();
    AsyncStream<UserProfile> stream = m_current->value().remmetClient.streamUserProfile();
    m_profileTask = TaskHandle::start([model = QPointer<AppModel>(this), stream = std::move(stream)](
                                          CancellationToken token) mutable -> QCoro::Task<void> {
        try {
            while (true) {
                std::optional<UserProfile> profile = co_await stream.next(token);
                // Nobody to tell any more: end the subscription with the owner.
                if (!profile || !model) {
                    break;
                }
                model->handleProfile(*profile);
            }
        } catch (const CancellationError&) {
        } catch (...) {
            RemmetLog::error(QStringLiteral("Profile stream ended: ") +
                                 localizedDescribe(std::current_exception()),
                             QStringLiteral("MacLibrary"));
        }
    });
}

void AppModel::handleProfile(const UserProfile& profile) {
    setLibraryEmpty(profile.remmetCount == 0);
    // The checklist's steps follow what the library holds (a first item, one dragged in, five),
    // which the load key's processed count catches only once processing ends, if ever: a
    // changed number of items loads it again.
    const std::optional<qint64> before = std::exchange(m_profileItemCount, profile.remmetCount);
    if (before && *before != profile.remmetCount) {
        m_gettingStartedKey.reset();
        refreshLibraryState();
    }
}

void AppModel::showWelcomeSheet(const QString& userID) {
    if (m_welcomeSheet) {
        return;
    }
    AppLibraryWindow* library = libraryWindowController();
    if (!library || !library->window()) {
        return;
    }
    m_welcomeSheet = m_components.windows().makeWelcomeSheet(
        *library, [this, userID] { finishWelcomeSheet(true, userID); },
        [this, userID] { finishWelcomeSheet(false, userID); });
    if (!m_welcomeSheet) {
        return;
    }
    m_welcomeSheet->onClose = [this] { forget(m_welcomeSheet); };
    m_welcomeSheet->show();
    track(QStringLiteral("mac welcome shown"));
}

void AppModel::finishWelcomeSheet(bool showMeHow, const QString& userID) {
    m_onboardingStore->setWelcomeSeen(userID);
    if (m_welcomeSheet) {
        m_welcomeSheet->close();
        forget(m_welcomeSheet);
    }
    if (showMeHow) {
        showWaysToSaveWindow();
    }
}

void AppModel::finishWaysToSave() {
    track(QStringLiteral("mac ways to save closed"));
    if (m_firstRunWindow) {
        m_firstRunWindow->close();
    }
}

void AppModel::signOutFromWaysToSave() {
    if (m_firstRunWindow) {
        m_firstRunWindow->close();
    }
    m_settingsFlow->makeSettingsActions().signOut();
}

// Library state and getting started.

QString AppModel::gettingStartedLoadKey(const AuthUser& user, qsizetype listCount) {
    return user.id + u'|' + QString::number(user.lifetimeProcessedOwnedVeskCount.value_or(0)) + u'|' +
           QString::number(listCount);
}

void AppModel::refreshLibraryState() {
    const auto& user = m_session->user();
    if (!user) {
        resetGettingStarted();
    } else {
        refreshGettingStarted(*user);
    }
}

void AppModel::resetGettingStarted() {
    m_gettingStartedTask.reset();
    m_gettingStartedKey.reset();
    m_gettingStarted.reset();
    if (m_library) {
        m_library->setGettingStarted(std::nullopt);
    }
}

void AppModel::refreshGettingStarted(const AuthUser& user) {
    const QString key = gettingStartedLoadKey(user, m_lists->lists().size());
    if (m_gettingStartedKey == key) {
        return;
    }
    m_gettingStartedKey = key;
    m_gettingStartedTask.reset();
    loadGettingStarted();
}

void AppModel::loadGettingStarted() {
    m_gettingStartedTask = TaskHandle::start(
        [model = QPointer<AppModel>(this), client = m_current->value().remmetClient](
            CancellationToken token) { return loadGettingStartedTask(model, client, token); });
}

QCoro::Task<void> AppModel::loadGettingStartedTask(QPointer<AppModel> model, ConvexRemmetClient client,
                                                   CancellationToken token) {
    std::optional<HomeProgressionStatePayload> payload;
    std::exception_ptr failure;
    try {
        payload = co_await client.fetchHomeProgressionState(token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (token.isCancelled() || !model) {
        co_return;
    }
    if (failure) {
        model->m_gettingStartedKey.reset();
        RemmetLog::error(QStringLiteral("Home progression failed to load: ") + localizedDescribe(failure),
                         QStringLiteral("MacGettingStarted"));
        co_return;
    }
    const std::optional<HomeProgressionStatePayload> state =
        payload->isHidden ? std::nullopt : std::optional<HomeProgressionStatePayload>(*payload);
    model->m_gettingStarted = state;
    if (model->m_library) {
        model->m_library->setGettingStarted(state);
    }
    if (payload->isComplete && !payload->completedAt) {
        co_await completeGettingStarted(model, payload->totalVeskCount, token);
    }
}

QCoro::Task<void> AppModel::completeGettingStarted(QPointer<AppModel> model, qint64 totalItems,
                                                   CancellationToken token) {
    if (!model) {
        co_return;
    }
    const ConvexRemmetClient client = model->m_current->value().remmetClient;
    std::optional<HomeProgressionCompletionResponse> response;
    std::exception_ptr failure;
    try {
        response = co_await client.markHomeProgressComplete(token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!model || token.isCancelled()) {
        co_return;
    }
    if (failure) {
        RemmetLog::error(QStringLiteral("Home progression failed to complete: ") + localizedDescribe(failure),
                         QStringLiteral("MacGettingStarted"));
        co_return;
    }
    model->track(QStringLiteral("home progression completed"),
                 {{QStringLiteral("total_items"), totalItems},
                  {QStringLiteral("already_completed"), response->alreadyCompleted}});
    model->m_gettingStarted.reset();
    if (model->m_library) {
        model->m_library->setGettingStarted(std::nullopt);
    }
}

void AppModel::applyListTargets() {
    const QList<ListTarget> all = m_lists->listTargets();
    m_shelf->setListTargets(m_lists->recentTargets(), all);
    if (m_library) {
        m_library->setLists(all);
    }
}

} // namespace vesk
