#include "VeskAPI/core/ConvexCachedAuthBinder.h"

#include "VeskAPI/auth/AuthSessionStoring.h"
#include "VeskAPI/core/ConvexRequestClient.h"
#include "VeskAPI/core/ConvexRequestSupport.h"
#include "VeskAPI/errors/ErrorText.h"
#include "VeskConstants/RemmetLog.h"

namespace vesk {

QCoro::Task<void> ConvexCachedAuthBinder::ensureBound(std::shared_ptr<ConvexRequestClient> client,
                                                      std::shared_ptr<AuthSessionStoring> sessionStore) {
    return ensureBoundOn(shared_from_this(), std::move(client), std::move(sessionStore));
}

QCoro::Task<void> ConvexCachedAuthBinder::ensureBoundOn(std::shared_ptr<ConvexCachedAuthBinder> self,
                                                        std::shared_ptr<ConvexRequestClient> client,
                                                        std::shared_ptr<AuthSessionStoring> sessionStore) {
    // Join the attempt in flight (or just finished): within one catalogue value its client
    // and store are the same objects as ours.
    SharedTask<void> attempt;
    bool created = false;
    if (self->m_binding) {
        attempt = *self->m_binding;
    } else {
        attempt = SharedTask<void>::start(
            [client = std::move(client), sessionStore = std::move(sessionStore)]() -> QCoro::Task<void> {
                co_await bindCachedSession(client, sessionStore);
            });
        // Stored before waiting, so every caller arriving while it runs joins it.
        self->m_binding = attempt;
        created = true;
    }
    co_await attempt.value();
    // Only the creator clears the field, and only for its own attempt.
    if (created && self->m_binding && *self->m_binding == attempt) {
        self->m_binding.reset();
    }
}

QCoro::Task<void>
ConvexCachedAuthBinder::bindCachedSession(std::shared_ptr<ConvexRequestClient> client,
                                          std::shared_ptr<AuthSessionStoring> sessionStore) {
    // Awaited results go into locals first: GCC 12 mis-handles a co_await inside an if
    // condition when the body awaits too.
    const bool authenticated = co_await client->isAuthenticated();
    if (authenticated) {
        co_return;
    }
    const std::optional<AuthSession> stored = co_await sessionStore->load();
    if (!stored) {
        co_return;
    }
    RemmetLog::info(
        QStringLiteral("Convex client has a cached session but no bound auth; binding before request."),
        RemmetLogCategory::ConvexRemmetClient);
    const CachedLoginResult result = co_await client->loginFromCache();
    if (!result.succeeded()) {
        const QString description =
            visitError(result.error, [](const Error& e) { return e.localizedDescription(); });
        RemmetLog::info(QStringLiteral("Convex cached auth binding failed: ") +
                            redactingURLQueries(description),
                        RemmetLogCategory::ConvexRemmetClient);
    }
}

} // namespace vesk
