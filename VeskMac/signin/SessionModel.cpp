#include "VeskMac/signin/SessionModel.h"

#include "VeskAPI/auth/AuthAPI.h"
#include "VeskAPI/auth/AuthSessionStoring.h"
#include "VeskAPI/core/ConvexRemmetClient.h"
#include "VeskAPI/telemetry/AnalyticsEvents.h"
#include "VeskAPI/telemetry/AnalyticsService.h"
#include "VeskConstants/RemmetLog.h"
#include "platform/convex/RealtimeClient.h"
#include "platform/foundation/async/Detached.h"

#include <QPointer>

namespace vesk {

namespace {

Account accountOf(const AuthSession& session) {
    return Account{session.userId, session.userEmail, session.userName(), session.isAdmin};
}

TelemetrySessionLoader loaderOf(std::shared_ptr<AuthSessionStoring> store) {
    return [store]() -> QCoro::Task<std::optional<TelemetrySession>> {
        const std::optional<AuthSession> session = co_await store->load();
        if (!session) {
            co_return std::nullopt;
        }
        co_return TelemetrySession{session->userId, session->userEmail, session->userName(),
                                   session->isAdmin};
    };
}

} // namespace

std::function<AsyncStream<AuthUser>()>
SessionDependencies::currentUserOf(std::shared_ptr<ConvexRemmetClient> client) {
    return [client] { return client->streamCurrentUser(); };
}

SessionModel::SessionModel(SessionDependencies dependencies, Preferences preferences,
                           AnalyticsService& analytics, QObject* parent)
    : QObject(parent), m_dependencies(std::move(dependencies)), m_preferences(std::move(preferences)),
      m_analytics(analytics) {}

// Waiters still parked simply never resume; the handles cancel both tasks.
SessionModel::~SessionModel() = default;

void SessionModel::setState(SessionState state) {
    const bool changed = !(m_state == state);
    m_state = std::move(state);
    if (changed) {
        Q_EMIT stateChanged();
    }
    if (m_state.kind() != SessionState::Case::restoring) {
        resumeRestorationWaiters();
    }
}

void SessionModel::setUser(std::optional<AuthUser> user) {
    const bool changed = m_user != user;
    m_user = std::move(user);
    if (changed) {
        Q_EMIT userChanged();
    }
    if (m_user) {
        resumeUserWaiters();
    }
}

void SessionModel::setIsSigningIn(bool value) {
    const bool changed = m_isSigningIn != value;
    m_isSigningIn = value;
    if (changed) {
        Q_EMIT isSigningInChanged(value);
    }
}

void SessionModel::setSignInError(std::optional<QString> value) {
    const bool changed = m_signInError != value;
    m_signInError = std::move(value);
    if (changed) {
        Q_EMIT signInErrorChanged();
    }
}

QCoro::Task<void> SessionModel::restore() {
    QPointer<SessionModel> self(this);
    startSessionUpdatesIfNeeded();
    const auto store = m_dependencies.sessionStore;
    const std::optional<AuthSession> session = co_await store->load();
    if (!self) {
        co_return;
    }
    if (!session) {
        setState(SessionState::signedOut());
        co_return;
    }
    co_await activate(*session);
}

QCoro::Task<void> SessionModel::activate(AuthSession session) {
    QPointer<SessionModel> self(this);
    const auto client = m_dependencies.convexClient;
    const auto store = m_dependencies.sessionStore;
    const Account account = accountOf(session);
    setState(SessionState::signedIn(account));
    // Started, not awaited: the stored session is all the signed-in state needs, and the login
    // may wait on the network (a refresh while the auth server is away). After the state is
    // set, so a refused refresh it meets signs out again; before the callback, so what that
    // starts finds the login under way. Its answer is not examined: backend calls bind the
    // cached session again before each request.
    spawnDetached(QStringLiteral("Cached login"), [client]() -> QCoro::Task<void> {
        try {
            co_await client->loginFromCache();
        } catch (...) {
        }
    });
    onSignedIn(account);
    SentryBootstrap::applyUserContext(session.userId, session.userEmail, session.userName(), session.isAdmin);
    const TelemetrySessionLoader loader = loaderOf(store);
    co_await m_analytics.prepareCaptureSession(loader);
    if (!self) {
        co_return;
    }
    startUserStream();
}

void SessionModel::startUserStream() {
    m_userTask.reset();
    if (!m_dependencies.streamCurrentUser) {
        return;
    }
    AsyncStream<AuthUser> stream = m_dependencies.streamCurrentUser();
    m_userTask = TaskHandle::start(
        [model = QPointer<SessionModel>(this), stream = std::move(stream)](CancellationToken token) mutable {
            return followCurrentUser(model, std::move(stream), std::move(token));
        });
}

QCoro::Task<void> SessionModel::followCurrentUser(QPointer<SessionModel> model, AsyncStream<AuthUser> stream,
                                                  CancellationToken token) {
    try {
        for (;;) {
            std::optional<AuthUser> value = co_await stream.next(token);
            if (!value || !model || token.isCancelled()) {
                break;
            }
            model->setUser(std::move(value));
        }
    } catch (...) {
        if (model && !token.isCancelled()) {
            RemmetLog::error(QStringLiteral("Current user stream ended: ") +
                                 localizedDescribe(std::current_exception()),
                             RemmetLogCategory::MacSession);
        }
    }
    // A waiter parked for a record this stream will now never bring gets none, rather than
    // waiting for good. A replaced or cancelled stream leaves the waiters to its successor.
    if (model && !token.isCancelled()) {
        model->resumeUserWaiters();
    }
}

void SessionModel::startSessionUpdatesIfNeeded() {
    if (m_sessionUpdatesTask) {
        return;
    }
    auto store = m_dependencies.sessionStore;
    AsyncStream<SessionUpdateEvent> updates = store->sessionUpdates();
    m_sessionUpdatesTask = TaskHandle::start([model = QPointer<SessionModel>(this), store,
                                              updates = std::move(updates)](CancellationToken token) mutable {
        return followSessionUpdates(model, store, std::move(updates), std::move(token));
    });
}

QCoro::Task<void> SessionModel::followSessionUpdates(QPointer<SessionModel> model,
                                                     std::shared_ptr<AuthSessionStoring> store,
                                                     AsyncStream<SessionUpdateEvent> updates,
                                                     CancellationToken token) {
    Q_UNUSED(store);
    for (;;) {
        std::optional<SessionUpdateEvent> event = co_await updates.next(token);
        if (!event || !model) {
            co_return;
        }
        // A saved session is applied by whoever saved it.
        if (event->kind != SessionUpdateEvent::Case::cleared || !model->isSignedIn()) {
            continue;
        }
        model->m_analytics.reset();
        SentryBootstrap::clearSessionContext();
        model->finishSignOut();
    }
}

QCoro::Task<void> SessionModel::signOut() {
    QPointer<SessionModel> self(this);
    m_userTask.reset();
    const auto store = m_dependencies.sessionStore;
    const auto authAPI = m_dependencies.authAPI;
    const auto client = m_dependencies.convexClient;
    // The service outlives the model, which may go while this runs.
    AnalyticsService& analytics = m_analytics;
    const std::optional<AuthSession> session = co_await store->load();
    if (!self) {
        co_return;
    }
    if (session && authAPI) {
        // Not awaited: the local sign-out never waits for the server.
        spawnDetached(QStringLiteral("Server logout"),
                      [authAPI, refreshToken = session->refreshToken]() -> QCoro::Task<void> {
                          try {
                              co_await authAPI->logout(refreshToken);
                          } catch (...) {
                              // Its outcome is not looked at: the refresh session expires on its own.
                          }
                      });
    }
    if (isSignedIn()) {
        analytics.track(AuthAnalyticsEvent::signedOut);
    }
    co_await store->clear();
    co_await client->logout();
    analytics.reset();
    SentryBootstrap::clearSessionContext();
    if (self) {
        self->finishSignOut();
    }
}

void SessionModel::finishSignOut() {
    if (m_state.kind() == SessionState::Case::signedOut) {
        return;
    }
    m_userTask.reset();
    setUser(std::nullopt);
    setState(SessionState::signedOut());
    resumeUserWaiters();
    onSignedOut();
}

QCoro::Task<void> SessionModel::waitUntilRestored() {
    if (m_state.kind() != SessionState::Case::restoring) {
        co_return;
    }
    const OneShot<void> waiter;
    m_restorationWaiters.append(waiter);
    co_await waiter;
}

QCoro::Task<std::optional<AuthUser>> SessionModel::waitForUser() {
    if (m_user) {
        co_return std::optional<AuthUser>(m_user);
    }
    if (!isSignedIn()) {
        co_return std::nullopt;
    }
    const OneShot<std::optional<AuthUser>> waiter;
    m_userWaiters.append(waiter);
    std::optional<AuthUser> user = co_await waiter;
    co_return user;
}

void SessionModel::resumeRestorationWaiters() {
    const auto waiters = std::exchange(m_restorationWaiters, {});
    for (const auto& waiter : waiters) {
        waiter.resume();
    }
}

void SessionModel::resumeUserWaiters() {
    const auto waiters = std::exchange(m_userWaiters, {});
    for (const auto& waiter : waiters) {
        waiter.resume(m_user);
    }
}

} // namespace vesk
