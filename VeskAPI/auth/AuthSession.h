#pragma once
// The signed-in state of one user against one backend environment: the token pair, their
// expiry times and a copy of the account's profile. A plain value, safe to copy between tasks.

#include "platform/foundation/Instant.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace vesk {

class JsonObjectReader;

struct AuthSession {
    // A token that has this long or less to live counts as expired, so callers refresh early.
    static constexpr double expirationLeeway = 600.0;
    // Stored points in time count seconds from 2001-01-01T00:00:00Z.
    static constexpr double referenceDateOffset = 978'307'200.0;

    QString accessToken;
    QString refreshToken;
    std::optional<QString> refreshSessionId;
    Instant expiresAt;
    std::optional<Instant> refreshExpiresAt;
    QString userId;
    std::optional<QString> userEmail;
    std::optional<QString> userFirstName;
    std::optional<QString> userLastName;
    bool isAdmin = false;

    // Expired when `now` is at or after expiresAt minus the leeway.
    bool isExpired(Instant now) const;
    // Against the process clock.
    bool isExpired() const;

    // First and last name, each trimmed, blanks dropped, joined by one space; none when empty.
    std::optional<QString> userName() const;

    // E-mail and admin flag change only when given; both names become exactly what is given.
    AuthSession updatingUser(const std::optional<QString>& email, const std::optional<QString>& firstName,
                             const std::optional<QString>& lastName, std::optional<bool> isAdmin) const;

    // The stored JSON form: compact, absent optionals left out, isAdmin always written.
    QByteArray toJson() const;
    // Throws DecodingError.
    static AuthSession fromJson(const QByteArray& bytes);
    static AuthSession decode(const JsonObjectReader& reader);

    friend bool operator==(const AuthSession&, const AuthSession&) = default;
};

// What the session store announces when the stored session is written or removed.
struct SessionUpdateEvent {
    enum class Case { saved, cleared };

    Case kind = Case::cleared;
    // The stored session, for saved.
    std::optional<AuthSession> session;

    static SessionUpdateEvent saved(AuthSession session) { return {Case::saved, std::move(session)}; }
    static SessionUpdateEvent cleared() { return {Case::cleared, std::nullopt}; }

    friend bool operator==(const SessionUpdateEvent&, const SessionUpdateEvent&) = default;
};

} // namespace vesk
