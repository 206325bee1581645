/*
 * Holds one token with its expiry and environment id. A failed lookup leaves the entry in place,
 * so only update or invalidate changes it.
 */
#include "VeskAPI/auth/AccessTokenCache.h"

#include "platform/foundation/Text.h"

namespace vesk {

AccessTokenCache::AccessTokenCache(std::function<QString()> environmentID)
    : m_environmentID(std::move(environmentID)) {}

std::optional<QString> AccessTokenCache::token() const {
    if (!m_entry || m_entry->environmentID != m_environmentID()) {
        return std::nullopt;
    }
    // Strict comparison: at exactly expiresAt minus the leeway the token already counts as stale.
    if (Instant::now() < m_entry->expiresAt - AuthSession::expirationLeeway) {
        return m_entry->token;
    }
    return std::nullopt;
}

void AccessTokenCache::update(const AuthSession& session) {
    const QString trimmed = text::trimmed(session.accessToken);
    if (!trimmed.isEmpty() && !session.isExpired()) {
        m_entry = Entry{trimmed, session.expiresAt, m_environmentID()};
    } else {
        m_entry.reset();
    }
}

} // namespace vesk
