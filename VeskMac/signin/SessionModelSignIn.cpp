// The sign-in driver of SessionModel: one road for every way of signing in.
#include "VeskAPI/auth/AuthSessionStoring.h"
#include "VeskAPI/errors/UserDisplayMessage.h"
#include "VeskAPI/telemetry/AnalyticsEvents.h"
#include "VeskAPI/telemetry/AnalyticsService.h"
#include "VeskMac/signin/MacAuthError.h"
#include "VeskMac/signin/SessionModel.h"

#include <QPointer>

namespace vesk {

namespace {

// The failure's error domain and code: the error's own identity when it is one of ours.
std::pair<QString, qint64> errorIdentity(const std::exception_ptr& error) {
    try {
        // An exception_ptr can be inspected only by rethrowing it, so the error must not be null
        // here.
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return {e.domain(), e.code()};
    } catch (...) {
        // Anything not derived from Error, a standard library exception for instance, is reported
        // under this one fixed pair.
        return {QStringLiteral("Swift.Error"), 1};
    }
}

// Gives a code only for a WebSignInError, and even that may carry none. signIn() reads an empty
// result as an ordinary error and a filled one as an answer from the server.
std::optional<PublicErrorPlainCode> webSignInCode(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const WebSignInError& e) {
        return e.serverCode();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

// The user id is part of the key, so accounts used on the same computer keep separate entries:
// user 42 gets "session.42.signInMethod".
QString SessionModel::signInMethodKey(const QString& userID) {
    return QStringLiteral("session.") + userID + QStringLiteral(".signInMethod");
}

// Empty when nobody is signed in, when nothing was stored for this user, or when the stored text
// matches no known method. The signed-in check must come first, since the account is dereferenced
// below.
std::optional<SignInMethod> SessionModel::signInMethod() const {
    if (!isSignedIn()) {
        return std::nullopt;
    }
    const auto stored = m_preferences.string(signInMethodKey(m_state.account()->userID));
    return stored ? fromRawValue<SignInMethod>(*stored) : std::nullopt;
}

QCoro::Task<void> SessionModel::signIn(SignInMethod method, SignInFlow flow, std::optional<QString> firstName,
                                       std::optional<QString> lastName, SignInOperation operation) {
    // Checked and set before the first suspension, so two attempts started back to back
    // cannot both go on.
    if (m_isSigningIn) {
        co_return;
    }
    QPointer<SessionModel> self(this);
    setIsSigningIn(true);
    setSignInError(std::nullopt);
    QVariantMap properties{
        {QStringLiteral("method"), rawValue(method)},
        {QStringLiteral("flow"), rawValue(flow)},
    };
    m_analytics.track(AuthAnalyticsEvent::signInStarted, properties);

    // A local copy, because saveAuthResponse() runs after a suspension and before the check that
    // this model still exists.
    const auto store = m_dependencies.sessionStore;
    const auto preferences = m_preferences;
    std::exception_ptr failure;
    std::optional<AuthSession> session;
    try {
        const AuthResponse response = co_await operation();
        session = co_await store->saveAuthResponse(response, firstName, lastName);
    } catch (...) {
        // Kept rather than handled here, so success and failure both pass the same check of self
        // below.
        failure = std::current_exception();
    }
    if (!self) {
        co_return;
    }
    if (!failure) {
        // Written before activate() suspends, so the method is already on record for this user by
        // then.
        preferences.setString(signInMethodKey(session->userId), rawValue(method));
        co_await activate(*session);
        if (!self) {
            co_return;
        }
        m_analytics.track(AuthAnalyticsEvent::signedIn, properties);
        // Cleared only after activation, so the guard at the top turns away a second attempt until
        // then.
        setIsSigningIn(false);
        co_return;
    }

    // A cancelled attempt leaves no message, report or failure event; the error was already
    // cleared at the start.
    if (MacAuthError::isCancellation(failure)) {
        setIsSigningIn(false);
        co_return;
    }
    setSignInError(userDisplayMessage(failure));
    const auto [domain, code] = errorIdentity(failure);
    properties.insert(QStringLiteral("error_domain"), domain);
    properties.insert(QStringLiteral("error_domain_code"), code);
    // A failure the server answered with a code is reported as a warning, any other as an error.
    const std::optional<PublicErrorPlainCode> serverCode = webSignInCode(failure);
    if (serverCode) {
        properties.insert(QStringLiteral("error_code"), rawValue(*serverCode));
    }
    if (m_dependencies.reportError) {
        m_dependencies.reportError(failure, QStringLiteral("sign_in"),
                                   serverCode ? SentryBootstrap::DiagnosticsLevel::warning
                                              : SentryBootstrap::DiagnosticsLevel::error,
                                   properties);
    }
    m_analytics.track(AuthAnalyticsEvent::signInFailed, properties);
    setIsSigningIn(false);
}

} // namespace vesk
