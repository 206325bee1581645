// The application model's library window and web session.

#include "VeskMac/app/AppModel.h"

#include "VeskMac/app/AppComponents.h"
#include "VeskMac/app/AppWindows.h"
#include "VeskMac/app/MacDependencies.h"
#include "VeskMac/app/OnboardingFlow.h"
#include "VeskMac/app/SettingsFlow.h"
#include "VeskMac/capture/ListsModel.h"
#include "VeskMac/shell/UpdateModel.h"
#include "platform/foundation/async/Detached.h"

#include <QMetaObject>

#include <utility>

namespace vesk {

// Builds the library window the model keeps, feeds it lists, update state and onboarding state,
// and runs the work its page and buttons ask for. libraryWindowController() makes the window on
// first need and hands back the kept one while there is one; most of its inputs are closures that
// call into the model. Questions about the session go through the session store, where a missing
// access token counts as signed out. Starter saves and session recovery run as detached
// coroutines, which hold the model by QPointer and test it again after a wait before using it.
AppWindow::~AppWindow() = default;
AppLibraryWindow::~AppLibraryWindow() = default;
AppStatusItem::~AppStatusItem() = default;
AppWindows::~AppWindows() = default;
AppDropPipeline::~AppDropPipeline() = default;
AppShelf::~AppShelf() = default;
AppDragMonitor::~AppDragMonitor() = default;
OnboardingRecords::~OnboardingRecords() = default;
AppSettingsState::~AppSettingsState() = default;

// Keeps the object alive until control is back in the event loop, so it can be retired from inside
// one of its own callbacks. Of several retired in one turn, the first queued call releases all and
// the later ones find an empty list.
void AppModel::retire(std::shared_ptr<void> object) {
    m_retired.push_back(std::move(object));
    QMetaObject::invokeMethod(
        this, [this] { m_retired.clear(); }, Qt::QueuedConnection);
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
    // The closure owns a copy of the store pointer, so this window goes on asking the store of the
    // environment it was made for, even if m_current changes.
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
    std::shared_ptr<AppLibraryWindow> library =
        m_components.windows().makeLibraryWindow(std::move(inputs), dependencies);
    // m_library is still empty here, so the next call tries again. Callers must expect null.
    if (!library) {
        return nullptr;
    }
    // Later changes reach only a window that exists (see applyListTargets()), so a new one has to
    // be given the current values here.
    library->setLists(m_lists->listTargets());
    library->setIsEmpty(m_isLibraryEmpty);
    const auto pending = pendingUpdateVersion();
    library->setReadyUpdate(pending);
    library->setIsRestartingForUpdate(m_updates->status().kind() == UpdateStatus::Kind::restarting);
    library->setGettingStarted(m_onboardingFlow->gettingStarted());
    // Stored before refreshLibraryState(): with m_library still empty, anything there that asked
    // for the window would build a second one.
    m_library = std::move(library);
    m_onboardingFlow->refreshLibraryState();
    return m_library.get();
}

// Reads m_current at each call, unlike the closure given to the window. After the first wait only
// the local store pointer is used, not the model.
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

// Without a token the session model is signed out too; with one the session stands and the window
// is sent to recents.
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

// The window's saving ID doubles as the lock: while it is set, further requests are dropped. It is
// set before the task starts, and saveStarterItem() must clear it on every path.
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
        // A failed save leaves the list empty, so the code below still clears the saving ID and
        // tracks nothing.
        try {
            saved = co_await pipeline->saveItems(std::move(items), DropSurface::window);
        } catch (...) {
        }
    }
    // The window it was started for, even when it has closed since.
    library->setSavingStarterID(std::nullopt);
    // The model may have gone during the save, and first() needs a list that is not empty.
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

// The shelf takes the recent lists as well as all of them, the window only the full set.
void AppModel::applyListTargets() {
    const QList<ListTarget> all = m_lists->listTargets();
    m_shelf->setListTargets(m_lists->recentTargets(), all);
    if (m_library) {
        m_library->setLists(all);
    }
}

} // namespace vesk
