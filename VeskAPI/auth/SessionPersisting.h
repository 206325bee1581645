#pragma once
// Keeping the signed-in session of the current environment and announcing every change.
// The conditional clear and update let a slow refresh or profile update never overwrite or
// remove a session that another task replaced meanwhile.

#include "VeskAPI/auth/AuthSession.h"
#include "platform/foundation/async/AsyncStream.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

class SessionPersisting {
public:
    // Runs while the store's lock is held: synchronous, and must not call back into the store.
    using SessionUpdate = std::function<AuthSession(const AuthSession&)>;

    virtual ~SessionPersisting();

    // Throws the encoding or keychain error; publishes saved on success.
    virtual QCoro::Task<void> save(AuthSession session) = 0;
    // Never throws.
    virtual QCoro::Task<std::optional<AuthSession>> load() = 0;
    // Never throws; always publishes cleared.
    virtual QCoro::Task<void> clear() = 0;
    // Removes the stored session only when it has this user id and still this refresh token.
    virtual QCoro::Task<bool> clearIfCurrentSessionMatches(QString userID, QString refreshToken) = 0;
    // Rewrites the stored session of this user; none when no session of that user is stored.
    // Throws the reading, decoding, encoding or writing error.
    virtual QCoro::Task<std::optional<AuthSession>> updateSessionIfCurrent(QString userID,
                                                                           SessionUpdate update) = 0;
    virtual AsyncStream<SessionUpdateEvent> sessionUpdates() = 0;
};

} // namespace vesk
