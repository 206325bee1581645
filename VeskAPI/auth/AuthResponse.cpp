/*
 * Reads a sign-in or refresh reply from JSON and turns it into a session. Decoding accepts absent
 * members; the test for a complete token pair waits until toSession, which also turns lifetimes
 * into points in time.
 */
#include "VeskAPI/auth/AuthResponse.h"

#include "VeskAPI/auth/AuthAPIError.h"
#include "platform/foundation/Json.h"

namespace vesk {

AuthResponse AuthResponse::decode(const JsonObjectReader& r) {
    AuthResponse response;
    response.accessToken = r.optional<QString>("accessToken");
    response.refreshToken = r.optional<QString>("refreshToken");
    response.refreshSessionId = r.optional<QString>("refreshSessionId");
    response.expiresIn = r.optional<double>("expiresIn");
    response.refreshExpiresIn = r.optional<double>("refreshExpiresIn");
    response.user = r.optional("user", &AuthUser::decode);
    return response;
}

AuthResponse AuthResponse::fromJson(const QByteArray& bytes) {
    return json::decode<AuthResponse>(bytes, &AuthResponse::decode);
}

AuthSession AuthResponse::toSession(Instant now, const std::optional<QString>& userFirstName,
                                    const std::optional<QString>& userLastName) const {
    // Only presence is tested. A token that is present but empty passes, and the session store's
    // accessToken deals with blanks later.
    if (!accessToken || !refreshToken || !expiresIn) {
        throw AuthAPIError::missingSession();
    }
    AuthSession session;
    session.accessToken = *accessToken;
    session.refreshToken = *refreshToken;
    session.refreshSessionId = refreshSessionId;
    // With expiresIn 3600 the session ends at now + 3600, and the 600 second leeway makes it count
    // as expired from now + 3000.
    session.expiresAt = now + *expiresIn;
    if (refreshExpiresIn) {
        session.refreshExpiresAt = now + *refreshExpiresIn;
    }
    if (user) {
        session.userId = user->id;
        session.userEmail = user->email;
        session.isAdmin = user->isAdmin.value_or(false);
        // Each name falls back separately, and an empty name in the user record still wins over
        // the argument.
        session.userFirstName = user->firstName ? user->firstName : userFirstName;
        session.userLastName = user->lastName ? user->lastName : userLastName;
    } else {
        session.isAdmin = false;
        session.userFirstName = userFirstName;
        session.userLastName = userLastName;
    }
    return session;
}

} // namespace vesk
