// Authentication: the token the provider gives, its confirmation by the server, refreshes and
// refusals, sign-in and sign-out.

#include "platform/convex/ConvexClient.h"

#include "platform/foundation/async/Detached.h"
#include "platform/foundation/async/OneShot.h"

#include <QPointer>

namespace vesk {

IdTokenCallback ConvexClient::tokenCallback() {
    QPointer<ConvexClient> self(this);
    return [self](std::optional<QString> token) {
        if (!self || self->m_closedForGood) {
            return;
        }
        if (token && !token->isEmpty()) {
            if (self->m_token && *self->m_token != *token) {
                self->setToken(*token);
            }
        } else if (self->m_token) {
            self->signOutOnServer();
            self->clearAuth(QStringLiteral("The auth provider signed out"));
        }
    };
}

void ConvexClient::setToken(const QString& token) {
    m_token = token;
    m_authConfirmed = false;
    m_refreshTimer.stop(); // armed again once the server confirms this token
    if (isOpen()) {
        const quint32 base = m_authPendingBase ? *m_authPendingBase + 1 : m_remote.identity;
        send(convex::Authenticate{base, convex::Authenticate::TokenType::User, token});
        m_authPendingBase = base;
    }
}

void ConvexClient::signOutOnServer() {
    if (!isOpen()) {
        return; // a new socket starts without identity anyway
    }
    const quint32 base = m_authPendingBase ? *m_authPendingBase + 1 : m_remote.identity;
    send(convex::Authenticate{base, convex::Authenticate::TokenType::None_, {}});
    m_authPendingBase = base;
}

void ConvexClient::confirmAuth() {
    m_authPendingBase.reset();
    if (!m_token) {
        return; // a sign-out was confirmed
    }
    m_authConfirmed = true;
    m_tokenRefusals = 0;
    scheduleTokenRefresh(TokenOrigin::confirmed);
    if (m_loginResult) {
        setAuthState(AuthState::authenticated(m_loginResult));
    }
    for (auto& waiter : std::exchange(m_authWaiters, {})) {
        waiter(nullptr);
    }
}

void ConvexClient::failAuthWaiters(const ConvexClientError& error) {
    for (auto& waiter : std::exchange(m_authWaiters, {})) {
        waiter(std::make_exception_ptr(error));
    }
}

void ConvexClient::clearAuth(const QString& why) {
    m_token.reset();
    m_loginResult.reset();
    m_authConfirmed = false;
    m_refreshTimer.stop();
    ++m_authEpoch;
    failAuthWaiters(ConvexClientError::server(why));
    setAuthState(AuthState::unauthenticated());
}

void ConvexClient::handleAuthError(const convex::AuthError& error) {
    if (error.authUpdateAttempted == false && m_authPendingBase) {
        return; // about the identity being replaced, not the token we just sent
    }
    if (error.baseVersion && *error.baseVersion + 1 < m_remote.identity) {
        return; // stale
    }
    if (!m_token) {
        return;
    }
    const QString refused = *m_token;
    ++m_tokenRefusals;
    if (m_tokenRefusals > m_options.maxTokenRefusals) {
        m_tokenRefusals = 0;
        clearAuth(error.error);
        resetConnection(QStringLiteral("AuthError"), ConvexCloseCause::authRestart);
        return;
    }
    m_fetchingFreshToken = true;
    resetConnection(QStringLiteral("AuthError"), ConvexCloseCause::authRestart);
    detached(QStringLiteral("ConvexClient.freshToken"), fetchFreshTokenAfterRefusal(refused, error.error));
}

QCoro::Task<void> ConvexClient::fetchFreshTokenAfterRefusal(QString refused, QString serverError) {
    QPointer<ConvexClient> self(this);
    const quint64 epoch = m_authEpoch;
    auto provider = m_provider;
    AuthLoginResult result;
    try {
        result = co_await provider->loginFromCache(tokenCallback());
    } catch (...) {
        result.reset();
    }
    if (!self) {
        co_return;
    }
    m_fetchingFreshToken = false;
    if (epoch == m_authEpoch) {
        const QString token = result ? provider->extractIdToken(result) : QString();
        if (token.isEmpty() || token == refused) {
            clearAuth(serverError);
        } else {
            m_loginResult = result;
            m_token = token;
            m_authConfirmed = false;
        }
    }
    connectSocket(); // sends Connect, Authenticate (when signed in), then the whole query set
}

double ConvexClient::serverNow() const {
    // The server's clock as the last Transition let us estimate it (our Connect.clientTs
    // against its clock on receipt); our own clock until one did.
    return (m_clock->now().milliseconds() - m_clockSkewMs.value_or(0.0)) / 1000.0;
}

void ConvexClient::scheduleTokenRefresh(TokenOrigin origin) {
    m_refreshTimer.stop();
    if (!m_token) {
        return;
    }
    const auto delay = convexTokenRefreshDelay(*m_token, m_options.refreshLeeway, serverNow());
    // A kept token already due means the provider has nothing newer: leave it to the server,
    // whose AuthError leads to a fresh token or to signing out, rather than ask again at once.
    if (!delay || (origin == TokenOrigin::keptOnRefresh && delay->count() == 0)) {
        return;
    }
    m_refreshTimer.start(*delay);
}

QCoro::Task<void> ConvexClient::refreshToken() {
    QPointer<ConvexClient> self(this);
    const quint64 epoch = m_authEpoch;
    auto provider = m_provider;
    AuthLoginResult result;
    try {
        result = co_await provider->loginFromCache(tokenCallback());
    } catch (...) {
        co_return; // keep the current token; the server says when it stops accepting it
    }
    if (!self || epoch != m_authEpoch || !m_token || !result) {
        co_return;
    }
    const QString token = provider->extractIdToken(result);
    m_loginResult = result;
    if (!token.isEmpty() && token != *m_token) {
        setToken(token); // confirmed by the server, then scheduled from its own iat/exp
    } else {
        scheduleTokenRefresh(TokenOrigin::keptOnRefresh);
    }
}

QCoro::Task<AuthLoginResult> ConvexClient::login() {
    return runLogin(false);
}

QCoro::Task<AuthLoginResult> ConvexClient::loginFromCache() {
    return runLogin(true);
}

QCoro::Task<AuthLoginResult> ConvexClient::runLogin(bool fromCache) {
    QPointer<ConvexClient> self(this);
    const quint64 epoch = ++m_authEpoch;
    failAuthWaiters(ConvexClientError::server(ConvexClientError::authenticationChanged()));
    auto provider = m_provider;
    setAuthState(AuthState::loading());
    AuthLoginResult result;
    std::exception_ptr failure;
    try {
        // if/else, not ?: — GCC evaluates both awaits of a conditional expression.
        if (fromCache) {
            result = co_await provider->loginFromCache(tokenCallback());
        } else {
            result = co_await provider->login(tokenCallback());
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        throw ConvexClientError::internal(QStringLiteral("The client was closed"));
    }
    if (epoch != m_authEpoch) {
        throw ConvexClientError::server(ConvexClientError::authenticationChanged());
    }
    if (failure) {
        setAuthState(m_token ? m_authState : AuthState::unauthenticated());
        std::rethrow_exception(failure);
    }
    const QString token = result ? provider->extractIdToken(result) : QString();
    if (token.isEmpty()) {
        clearAuth(QStringLiteral("The auth provider gave no ID token"));
        throw ConvexClientError::internal(QStringLiteral("The auth provider gave no ID token"));
    }
    m_loginResult = result;
    m_tokenRefusals = 0;
    setToken(token);
    // A cached login needs the stored session only: the server's answer may be a reconnect
    // away, and it arrives as the auth state (authenticated, or a refusal handled as ever).
    if (fromCache) {
        co_return result;
    }
    OneShot<> confirmed;
    m_authWaiters.push_back([confirmed](std::exception_ptr error) {
        error ? confirmed.resumeThrowing(error) : confirmed.resume();
    });
    co_await confirmed;
    co_return result;
}

QCoro::Task<void> ConvexClient::logout() {
    QPointer<ConvexClient> self(this);
    auto provider = m_provider;
    if (m_token) {
        signOutOnServer();
    }
    clearAuth(ConvexClientError::authenticationChanged());
    try {
        co_await provider->logout();
    } catch (...) {
        // Signing out never fails for the caller; the client has already dropped the token.
    }
    (void)self;
}

} // namespace vesk
