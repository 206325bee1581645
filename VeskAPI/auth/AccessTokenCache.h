#pragma once
// The last good access token of one session store service, stamped with the environment it
// belongs to, so a token request normally costs no keychain read. Main thread only.

#include "VeskAPI/auth/AuthSession.h"

#include <QString>

#include <functional>
#include <optional>

namespace vesk {

class AccessTokenCache {
public:
    struct Entry {
        QString token; // trimmed, never empty
        Instant expiresAt;
        QString environmentID;
    };

    explicit AccessTokenCache(std::function<QString()> environmentID);

    // The token while fresh (now before expiresAt minus the leeway) and of the current environment.
    std::optional<QString> token() const;
    // Keeps the session's trimmed token when it is not blank and not expired, else empties.
    void update(const AuthSession& session);
    void invalidate() { m_entry.reset(); }

    const std::optional<Entry>& entry() const { return m_entry; }

private:
    std::function<QString()> m_environmentID;
    std::optional<Entry> m_entry;
};

} // namespace vesk
