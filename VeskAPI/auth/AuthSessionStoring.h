#pragma once
// The contract through which every other component reaches the signed-in session. Clients
// hold this interface, never the implementation. Main thread only.
//
// What every client may rely on:
//   load() returns the session stored for the current environment, or none; never throws.
//   accessToken(policy) never throws: none means "treat the user as signed out";
//     with AccessTokenPolicy::forceRefresh it never answers from a cache.
//   clear() removes the stored session and never throws; listeners then receive cleared.
//   sessionUpdates() is a new stream of the events published after it was made, none before.

#include "VeskAPI/auth/AuthResponse.h"
#include "VeskAPI/auth/AuthSession.h"
#include "platform/foundation/async/AsyncStream.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace vesk {

enum class AccessTokenPolicy { allowCached, forceRefresh };

class AuthSessionStoring {
public:
    virtual ~AuthSessionStoring();

    // Throws the storage error.
    virtual QCoro::Task<void> save(AuthSession session) = 0;
    virtual QCoro::Task<std::optional<AuthSession>> load() = 0;
    virtual QCoro::Task<void> clear() = 0;
    virtual AsyncStream<SessionUpdateEvent> sessionUpdates() = 0;
    // Throws AuthAPIError::missingSession or the storage error.
    virtual QCoro::Task<AuthSession> saveAuthResponse(AuthResponse response,
                                                      std::optional<QString> userFirstName,
                                                      std::optional<QString> userLastName) = 0;
    // None when no session of that user is stored. Throws the storage error.
    virtual QCoro::Task<std::optional<AuthSession>>
    updateCachedUser(QString expectedUserID, std::optional<QString> email, std::optional<QString> firstName,
                     std::optional<QString> lastName, std::optional<bool> isAdmin) = 0;
    // The bearer token to use now (trimmed), or none.
    virtual QCoro::Task<std::optional<QString>> accessToken(AccessTokenPolicy policy) = 0;
    // Throws AuthAPIError, AuthSessionRefreshError, transport and storage errors.
    virtual QCoro::Task<AuthSession> refreshSession(QString refreshToken) = 0;
};

} // namespace vesk
