#pragma once
// The program's one source of truth about who is signed in. A main-thread object created at
// launch in the restoring state and kept for the life of the process: it restores the stored
// session, turns a stored or new session into the signed-in state, keeps the account's user
// record current through a live subscription, follows the session store's updates (a session
// cleared anywhere signs the program out), signs the user out, and lets others wait until
// restoration is over or the user record is known.
//
// The four observed properties notify only on a real change; their side effects (resuming
// waiters) run on every assignment. Tasks it starts hold it through a QPointer, so values
// that arrive after it is gone have no effect.
//
// Suspension points (store, realtime client, analytics) let other main-thread work in;
// finishSignOut()'s guard makes a sign-out and a concurrent "cleared" update converge on
// one transition, so onSignedOut fires once per sign-out.

#include "VeskAPI/auth/AuthResponse.h"
#include "VeskAPI/auth/AuthSession.h"
#include "VeskAPI/auth/AuthUser.h"
#include "VeskAPI/telemetry/SentryBootstrap.h"
#include "VeskMac/signin/SessionState.h"
#include "platform/foundation/Preferences.h"
#include "platform/foundation/async/AsyncStream.h"
#include "platform/foundation/async/OneShot.h"
#include "platform/foundation/async/TaskHandle.h"

#include <QList>
#include <QObject>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class AnalyticsService;
class AuthAPIClient;
class AuthSessionStoring;
class ConvexRemmetClient;
class RealtimeClient;

// What the model uses of the environment's services.
struct SessionDependencies {
    using ErrorReport =
        std::function<void(const std::exception_ptr& error, const QString& area,
                           SentryBootstrap::DiagnosticsLevel level, const QVariantMap& context)>;

    std::shared_ptr<AuthSessionStoring> sessionStore;
    std::shared_ptr<AuthAPIClient> authAPI;
    // The realtime client, authenticated through MacConvexAuthProvider.
    std::shared_ptr<RealtimeClient> convexClient;
    // The backend's current-user subscription (ConvexRemmetClient::streamCurrentUser).
    std::function<AsyncStream<AuthUser>()> streamCurrentUser;
    // The program's error reporter (area "sign_in").
    ErrorReport reportError;

    // The current-user subscription of a backend client, for streamCurrentUser.
    static std::function<AsyncStream<AuthUser>()> currentUserOf(std::shared_ptr<ConvexRemmetClient> client);
};

class SessionModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY stateChanged)
    Q_PROPERTY(bool isSigningIn READ isSigningIn WRITE setIsSigningIn NOTIFY isSigningInChanged)
    Q_PROPERTY(QString signInErrorText READ signInErrorText NOTIFY signInErrorChanged)

public:
    using SignInOperation = std::function<QCoro::Task<AuthResponse>()>;

    // preferences: where the sign-in method of each account is kept; analytics: where the
    // sign-in events go and whose identified session follows the signed-in account.
    SessionModel(SessionDependencies dependencies, Preferences preferences, AnalyticsService& analytics,
                 QObject* parent = nullptr);
    ~SessionModel() override;

    const SessionState& state() const { return m_state; }
    const std::optional<AuthUser>& user() const { return m_user; }
    bool isSigningIn() const { return m_isSigningIn; }
    const std::optional<QString>& signInError() const { return m_signInError; }
    QString signInErrorText() const { return m_signInError.value_or(QString()); }
    bool isSignedIn() const { return m_state.kind() == SessionState::Case::signedIn; }

    void setIsSigningIn(bool value);
    void setSignInError(std::optional<QString> value);

    // Installed by the application after construction.
    std::function<void(const Account&)> onSignedIn = [](const Account&) {};
    std::function<void()> onSignedOut = [] {};

    // Once, at launch.
    QCoro::Task<void> restore();
    QCoro::Task<void> signOut();
    QCoro::Task<void> waitUntilRestored();
    // The user record; while signed in, waits for it. None once nobody is signed in, or when
    // the current-user subscription ends before it delivered a record.
    QCoro::Task<std::optional<AuthUser>> waitForUser();

    // Every sign-in ends here: guards against a second attempt, tracks it, stores the new
    // session, remembers the method, activates the session, and turns a failure into
    // signInError, a report and an event. A cancellation ends it silently.
    QCoro::Task<void> signIn(SignInMethod method, SignInFlow flow, std::optional<QString> firstName,
                             std::optional<QString> lastName, SignInOperation operation);
    // How the signed-in account last signed in on this computer; none while signed out.
    std::optional<SignInMethod> signInMethod() const;
    static QString signInMethodKey(const QString& userID);

    const SessionDependencies& dependencies() const { return m_dependencies; }

Q_SIGNALS:
    void stateChanged();
    void userChanged();
    void isSigningInChanged(bool isSigningIn);
    void signInErrorChanged();

private:
    void setState(SessionState state);
    void setUser(std::optional<AuthUser> user);

    QCoro::Task<void> activate(AuthSession session);
    void startUserStream();
    void startSessionUpdatesIfNeeded();
    void finishSignOut();
    void resumeRestorationWaiters();
    void resumeUserWaiters();

    static QCoro::Task<void> followSessionUpdates(QPointer<SessionModel> model,
                                                  std::shared_ptr<AuthSessionStoring> store,
                                                  AsyncStream<SessionUpdateEvent> updates,
                                                  CancellationToken token);
    static QCoro::Task<void> followCurrentUser(QPointer<SessionModel> model, AsyncStream<AuthUser> stream,
                                               CancellationToken token);

    SessionDependencies m_dependencies;
    Preferences m_preferences;
    AnalyticsService& m_analytics;
    SessionState m_state = SessionState::restoring();
    std::optional<AuthUser> m_user;
    bool m_isSigningIn = false;
    std::optional<QString> m_signInError;
    TaskHandle m_userTask;
    TaskHandle m_sessionUpdatesTask;
    QList<OneShot<void>> m_restorationWaiters;
    QList<OneShot<std::optional<AuthUser>>> m_userWaiters;
};

} // namespace vesk
