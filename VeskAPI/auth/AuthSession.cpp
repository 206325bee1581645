/*
 * Decides when a session counts as expired, builds the display name and converts the session to
 * and from its stored JSON. In memory the times are Instants; only the JSON counts from 2001, so
 * the shift is made in toJson and undone in decode. Updating the user returns a changed copy and
 * leaves the original as it was.
 */
#include "VeskAPI/auth/AuthSession.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Text.h"

#include <QStringList>

namespace vesk {

namespace {

// Unix second 1,000,000,000 is stored as 21,692,800; fromReferenceSeconds adds the same offset
// back.
double toReferenceSeconds(Instant instant) {
    return instant.secondsSince1970() - AuthSession::referenceDateOffset;
}

Instant fromReferenceSeconds(double seconds) {
    return Instant(seconds + AuthSession::referenceDateOffset);
}

Instant readReferenceDate(const JsonValueReader& value) {
    return fromReferenceSeconds(value.toDouble());
}

} // namespace

bool AuthSession::isExpired(Instant now) const {
    // With expiresAt at second 3600 this turns true at second 3000, so a token with exactly 600
    // seconds left is already expired.
    return now >= expiresAt - expirationLeeway;
}

bool AuthSession::isExpired() const {
    return isExpired(Instant::now());
}

std::optional<QString> AuthSession::userName() const {
    QStringList parts;
    for (const auto& name : {userFirstName, userLastName}) {
        if (name) {
            // A name of only spaces adds no part, so " Ada " with a blank last name gives "Ada"
            // without a trailing space.
            const QString trimmed = text::trimmed(*name);
            if (!trimmed.isEmpty()) {
                parts.append(trimmed);
            }
        }
    }
    if (parts.isEmpty()) {
        return std::nullopt;
    }
    return parts.join(QLatin1Char(' '));
}

AuthSession AuthSession::updatingUser(const std::optional<QString>& email,
                                      const std::optional<QString>& firstName,
                                      const std::optional<QString>& lastName,
                                      std::optional<bool> admin) const {
    AuthSession updated = *this;
    if (email) {
        updated.userEmail = email;
    }
    if (admin) {
        updated.isAdmin = *admin;
    }
    // Unlike e-mail and admin, an absent name here erases the old one, so a caller that wants to
    // keep a name must pass it in.
    updated.userFirstName = firstName;
    updated.userLastName = lastName;
    return updated;
}

QByteArray AuthSession::toJson() const {
    // The keys and the time format must match decode, or sessions already stored can no longer be
    // read.
    JsonObjectWriter writer;
    writer.field("accessToken", accessToken)
        .field("refreshToken", refreshToken)
        .field("refreshSessionId", refreshSessionId)
        .field("expiresAt", toReferenceSeconds(expiresAt))
        .field("refreshExpiresAt", refreshExpiresAt, toReferenceSeconds)
        .field("userId", userId)
        .field("userEmail", userEmail)
        .field("userFirstName", userFirstName)
        .field("userLastName", userLastName)
        .field("isAdmin", isAdmin);
    return writer.toJson();
}

AuthSession AuthSession::decode(const JsonObjectReader& r) {
    AuthSession session;
    // Missing tokens, expiry or user id make decoding fail, while a missing isAdmin reads as
    // false.
    session.accessToken = r.required<QString>("accessToken");
    session.refreshToken = r.required<QString>("refreshToken");
    session.refreshSessionId = r.optional<QString>("refreshSessionId");
    session.expiresAt = r.required("expiresAt", readReferenceDate);
    session.refreshExpiresAt = r.optional("refreshExpiresAt", readReferenceDate);
    session.userId = r.required<QString>("userId");
    session.userEmail = r.optional<QString>("userEmail");
    session.userFirstName = r.optional<QString>("userFirstName");
    session.userLastName = r.optional<QString>("userLastName");
    session.isAdmin = r.defaulted<bool>("isAdmin", false);
    return session;
}

AuthSession AuthSession::fromJson(const QByteArray& bytes) {
    return json::decode<AuthSession>(bytes, &AuthSession::decode);
}

} // namespace vesk
