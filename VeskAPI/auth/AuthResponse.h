#pragma once
// The reply of every sign-in and refresh call. Every member is optional; a reply turns into a
// stored session only when it carries both tokens and the access token's lifetime.

#include "VeskAPI/auth/AuthSession.h"
#include "VeskAPI/auth/AuthUser.h"
#include "platform/foundation/Instant.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesk {

class JsonObjectReader;

struct AuthResponse {
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<QString> refreshSessionId;
    std::optional<double> expiresIn;
    std::optional<double> refreshExpiresIn;
    std::optional<AuthUser> user;

    // Throws DecodingError.
    static AuthResponse decode(const JsonObjectReader& reader);
    static AuthResponse fromJson(const QByteArray& bytes);

    // Throws AuthAPIError::missingSession without access token, refresh token or expiresIn.
    // Without a user record the user id is empty, e-mail absent and admin false; the names
    // come from the user record when it has them, else from the arguments.
    AuthSession toSession(Instant now, const std::optional<QString>& userFirstName,
                          const std::optional<QString>& userLastName) const;

    friend bool operator==(const AuthResponse&, const AuthResponse&) = default;
};

} // namespace vesk
