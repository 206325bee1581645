#include "VeskMac/app/OnboardingFlow.h"

#include "VeskConstants/RemmetLog.h"
#include "VeskConstants/VeskConstants.h"
#include "VeskMac/app/AppComponents.h"
#include "VeskMac/app/AppModel.h"
#include "VeskMac/app/AppWindows.h"
#include "VeskMac/app/InteractiveSignIn.h"
#include "VeskMac/app/MacDependencies.h"
#include "VeskMac/app/SettingsFlow.h"
#include "VeskMac/capture/ListsModel.h"
#include "VeskMac/capture/ShelfVisibility.h"
#include "VeskMac/shell/AppPreferences.h"
#include "VeskMac/shell/MacPushService.h"

#include <utility>

namespace vesk {

namespace {

Url practiceLink() {
    return *Url::parse(QStringLiteral("https://") + VeskConstants::universalLinkHost() +
                       QStringLiteral("/how-it-works"));
}

} // namespace

OnboardingFlow::OnboardingFlow(AppModel& model) : m_model(model) {}

OnboardingFlow::~OnboardingFlow() {
    for (AppWindow* window :
         {m_firstRunWindow.get(), static_cast<AppWindow*>(m_onboardingWindow.get()), m_welcomeSheet.get()}) {
        if (window) {
            window->onClose = [] {};
        }
    }
    m_profileTask.reset();
    m_gettingStartedTask.reset();
}

void OnboardingFlow::showWaysToSaveWindow() {
    if (!m_model.isSignedIn()) {
        m_model.interactiveSignIn().openSignInWindow();
        return;
    }
    if (!m_firstRunWindow) {
        m_firstRunWindow = m_model.components().windows().makeWaysToSaveWindow(
            m_model.session(), [this] { finishWaysToSave(); }, [this] { signOutFromWaysToSave(); });
        if (!m_firstRunWindow) {
            return;
        }
        m_firstRunWindow->onClose = [this] { m_model.forget(m_firstRunWindow); };
    }
    m_firstRunWindow->show();
}

// Post-sign-in routing, onboarding, welcome sheet.

QCoro::Task<void> OnboardingFlow::routeSignedInUser(Account account) {
    QPointer<AppModel> self(&m_model);
    // A finished onboarding sends the user to the library whatever the user record says, so
    // that road waits for no record: with the backend away it would not come.
    if (m_model.onboardingStore().isComplete(account.userID)) {
        m_model.showLibrary(LibraryRoute::of(LibraryRoute::Kind::recents));
        co_return;
    }
    SessionModel* session = &m_model.session();
    const std::optional<AuthUser> user = co_await session->waitForUser();
    if (!self) {
        co_return;
    }
    const auto current = self->signedInAccount();
    if (!current || current->userID != account.userID) {
        co_return;
    }
    OnboardingRecords& store = self->onboardingStore();
    const bool complete = store.isComplete(account.userID);
    const bool welcomeSeen = store.welcomeSeen(account.userID);
    const bool hasStep = store.hasStoredStep(account.userID);
    const bool isNewUser =
        !user || !user->lifetimeProcessedOwnedVeskCount || *user->lifetimeProcessedOwnedVeskCount < 2;
    if (hasStep && !complete) {
        self->onboardingFlow().showOnboarding(account.userID, user);
    } else if (complete) {
        // Finished while the record was on its way.
        self->showLibrary(LibraryRoute::of(LibraryRoute::Kind::recents));
    } else if (isNewUser) {
        self->onboardingFlow().showOnboarding(account.userID, user);
    } else {
        self->showLibrary(LibraryRoute::of(LibraryRoute::Kind::recents));
        if (!welcomeSeen) {
            self->onboardingFlow().showWelcomeSheet(account.userID);
        }
    }
}

void OnboardingFlow::showOnboarding(const QString& userID, const std::optional<AuthUser>& user) {
    if (m_onboardingWindow) {
        m_onboardingWindow->close();
    }
    OnboardingWindowInputs inputs;
    inputs.userID = userID;
    inputs.user = user;
    inputs.offersPushPermission = m_model.shouldOfferPushPermission();
    CurrentDependencies* current = &m_model.current();
    inputs.remmetClient = [current] { return current->value().remmetClient; };
    inputs.coordinator = [current] { return current->value().saveCoordinator; };
    inputs.saver = [current]() -> std::shared_ptr<VeskSaving> { return current->value().saver; };
    inputs.onFinished = [this](const std::optional<QString>& firstVeskID) { finishOnboarding(firstVeskID); };
    inputs.requestNotifications = [push = &m_model.push()]() -> QCoro::Task<void> {
        co_await push->requestPermission();
    };
    inputs.preferences = &m_model.preferences();
    inputs.onPracticeDrag = [model = QPointer<AppModel>(&m_model)](bool dragging) {
        if (model) {
            model->onboardingFlow().practiceDrag(dragging);
        }
    };
    m_onboardingWindow = m_model.components().windows().makeOnboardingWindow(std::move(inputs));
    if (!m_onboardingWindow) {
        return;
    }
    m_model.pipeline().setPracticeLink(practiceLink());
    m_model.pipeline().setOnPractice([model = QPointer<AppModel>(&m_model)] {
        if (model && model->onboardingFlow().m_onboardingWindow) {
            model->onboardingFlow().m_onboardingWindow->notePracticeDrop();
        }
    });
    m_onboardingWindow->onClose = [this] { tearDownOnboarding(); };
    m_onboardingWindow->show();
}

void OnboardingFlow::finishOnboarding(const std::optional<QString>& firstVeskID) {
    if (m_onboardingWindow) {
        m_onboardingWindow->close();
    }
    tearDownOnboarding();
    m_model.track(QStringLiteral("first run completed"));
    m_model.showLibrary(firstVeskID ? LibraryRoute::vesk(*firstVeskID)
                                    : LibraryRoute::of(LibraryRoute::Kind::recents));
}

void OnboardingFlow::practiceDrag(bool dragging) {
    // Our own window's drags escape the desktop's drag monitor: the shelf comes in for the
    // practice chip's drag as for any other program's, and only when it comes in for drags.
    if (!m_model.preferences().showsShelfWhileDragging()) {
        return;
    }
    if (dragging) {
        m_model.shelf().dragSessionDidBegin();
        m_model.shelf().dragSessionDidMove(ShelfVisibility::minimumDragDistance);
    } else {
        m_model.shelf().dragSessionDidEnd();
    }
}

void OnboardingFlow::tearDownOnboarding() {
    m_model.forget(m_onboardingWindow);
    m_model.pipeline().setPracticeLink(std::nullopt);
    m_model.pipeline().setOnPractice([] {});
}

void OnboardingFlow::startProfileStream() {
    m_profileTask.reset();
    AsyncStream<UserProfile> stream = m_model.current().value().remmetClient.streamUserProfile();
    m_profileTask = TaskHandle::start([model = QPointer<AppModel>(&m_model), stream = std::move(stream)](
                                          CancellationToken token) mutable -> QCoro::Task<void> {
        try {
            while (true) {
                std::optional<UserProfile> profile = co_await stream.next(token);
                // Nobody to tell any more: end the subscription with the owner.
                if (!profile || !model) {
                    break;
                }
                model->onboardingFlow().handleProfile(*profile);
            }
        } catch (const CancellationError&) {
        } catch (...) {
            RemmetLog::error(QStringLiteral("Profile stream ended: ") +
                                 localizedDescribe(std::current_exception()),
                             QStringLiteral("MacLibrary"));
        }
    });
}

void OnboardingFlow::stopProfileStream() {
    m_profileTask.reset();
    m_profileItemCount.reset();
}

void OnboardingFlow::handleProfile(const UserProfile& profile) {
    m_model.setLibraryEmpty(profile.remmetCount == 0);
    // The checklist's steps follow what the library holds (a first item, one dragged in, five),
    // which the load key's processed count catches only once processing ends, if ever: a
    // changed number of items loads it again.
    const std::optional<qint64> before = std::exchange(m_profileItemCount, profile.remmetCount);
    if (before && *before != profile.remmetCount) {
        m_gettingStartedKey.reset();
        refreshLibraryState();
    }
}

void OnboardingFlow::showWelcomeSheet(const QString& userID) {
    if (m_welcomeSheet) {
        return;
    }
    AppLibraryWindow* library = m_model.libraryWindowController();
    if (!library || !library->window()) {
        return;
    }
    m_welcomeSheet = m_model.components().windows().makeWelcomeSheet(
        *library, m_model.preferences(), [this, userID] { finishWelcomeSheet(true, userID); },
        [this, userID] { finishWelcomeSheet(false, userID); });
    if (!m_welcomeSheet) {
        return;
    }
    m_welcomeSheet->onClose = [this] { m_model.forget(m_welcomeSheet); };
    m_welcomeSheet->show();
    m_model.track(QStringLiteral("mac welcome shown"));
}

void OnboardingFlow::finishWelcomeSheet(bool showMeHow, const QString& userID) {
    m_model.onboardingStore().setWelcomeSeen(userID);
    if (m_welcomeSheet) {
        m_welcomeSheet->close();
        m_model.forget(m_welcomeSheet);
    }
    if (showMeHow) {
        showWaysToSaveWindow();
    }
}

void OnboardingFlow::dismissWelcomeSheet() {
    if (m_welcomeSheet) {
        auto sheet = std::move(m_welcomeSheet);
        sheet->onClose = [] {};
        sheet->close();
    }
}

void OnboardingFlow::finishWaysToSave() {
    m_model.track(QStringLiteral("mac ways to save closed"));
    if (m_firstRunWindow) {
        m_firstRunWindow->close();
    }
}

void OnboardingFlow::signOutFromWaysToSave() {
    if (m_firstRunWindow) {
        m_firstRunWindow->close();
    }
    m_model.settingsFlow().makeSettingsActions().signOut();
}

// Library state and getting started.

QString OnboardingFlow::gettingStartedLoadKey(const AuthUser& user, qsizetype listCount) {
    return user.id + u'|' + QString::number(user.lifetimeProcessedOwnedVeskCount.value_or(0)) + u'|' +
           QString::number(listCount);
}

void OnboardingFlow::refreshLibraryState() {
    const auto& user = m_model.session().user();
    if (!user) {
        resetGettingStarted();
    } else {
        refreshGettingStarted(*user);
    }
}

void OnboardingFlow::resetGettingStarted() {
    m_gettingStartedTask.reset();
    m_gettingStartedKey.reset();
    m_gettingStarted.reset();
    if (AppLibraryWindow* library = m_model.library()) {
        library->setGettingStarted(std::nullopt);
    }
}

void OnboardingFlow::refreshGettingStarted(const AuthUser& user) {
    const QString key = gettingStartedLoadKey(user, m_model.lists().lists().size());
    if (m_gettingStartedKey == key) {
        return;
    }
    m_gettingStartedKey = key;
    m_gettingStartedTask.reset();
    loadGettingStarted();
}

void OnboardingFlow::loadGettingStarted() {
    m_gettingStartedTask = TaskHandle::start(
        [model = QPointer<AppModel>(&m_model), client = m_model.current().value().remmetClient](
            CancellationToken token) { return loadGettingStartedTask(model, client, token); });
}

QCoro::Task<void> OnboardingFlow::loadGettingStartedTask(QPointer<AppModel> model, ConvexRemmetClient client,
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
    OnboardingFlow& flow = model->onboardingFlow();
    if (failure) {
        flow.m_gettingStartedKey.reset();
        RemmetLog::error(QStringLiteral("Home progression failed to load: ") + localizedDescribe(failure),
                         QStringLiteral("MacGettingStarted"));
        co_return;
    }
    const std::optional<HomeProgressionStatePayload> state =
        payload->isHidden ? std::nullopt : std::optional<HomeProgressionStatePayload>(*payload);
    flow.m_gettingStarted = state;
    if (model->library()) {
        model->library()->setGettingStarted(state);
    }
    if (payload->isComplete && !payload->completedAt) {
        co_await completeGettingStarted(model, payload->totalVeskCount, token);
    }
}

QCoro::Task<void> OnboardingFlow::completeGettingStarted(QPointer<AppModel> model, qint64 totalItems,
                                                         CancellationToken token) {
    if (!model) {
        co_return;
    }
    const ConvexRemmetClient client = model->current().value().remmetClient;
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
    model->onboardingFlow().m_gettingStarted.reset();
    if (model->library()) {
        model->library()->setGettingStarted(std::nullopt);
    }
}

} // namespace vesk
