#include "VeskAPI/core/ConvexCachedAuthBinder.h"

#include "VeskAPI/auth/AuthSessionStoring.h"
#include "VeskAPI/core/ConvexRequestClient.h"
#include "VeskAPI/core/ErrorText.h"
#include "VeskConstants/RemmetLog.h"

namespace vesk {

QCoro::Task<void> ConvexCachedAuthBinder::ensureBound(std::shared_ptr<ConvexRequestClient> client,
                                                      std::shared_ptr<AuthSessionStoring> sessionStore) {
    return ensureBoundOn(shared_from_this(), std::move(client), std::move(sessionStore));
}

QCoro::Task<void> ConvexCachedAuthBinder::ensureBoundOn(std::shared_ptr<ConvexCachedAuthBinder> self,
                                                        std::shared_ptr<ConvexRequestClient> client,
                                                        std::shared_ptr<AuthSessionStoring> sessionStore) {
    if (self->m_binding) {
        // Join the attempt in flight (or just finished); our own client and store are the
        // same objects as its creator's within one catalogue value.
        const SharedTask<void> running = *self->m_binding;
        co_await running.value();
        co_return;
    }
    const SharedTask<void> attempt = SharedTask<void>::start(
        [client = std::move(client), sessionStore = std::move(sessionStore)]() -> QCoro::Task<void> {
            co_await bindCachedSession(client, sessionStore);
        });
    self->m_binding = attempt;
    co_await attempt.value();
    // Only the creator clears the field, and only for its own attempt.
    if (self->m_binding && *self->m_binding == attempt) {
        self->m_binding.reset();
    }
}

QCoro::Task<void> ConvexCachedAuthBinder::bindCachedSession(std::shared_ptr<ConvexRequestClient> client,
                                                            std::shared_ptr<AuthSessionStoring> sessionStore) {
    if (co_await client->isAuthenticated()) {
        co_return;
    }
    if (!(co_await sessionStore->load())) {
        co_return;
    }
    RemmetLog::info(QStringLiteral("Convex client has a cached session but no bound auth; binding before request."),
                    RemmetLogCategory::ConvexRemmetClient);
    const CachedLoginResult result = co_await client->loginFromCache();
    if (!result.succeeded()) {
        const QString description =
            visitError(result.error, [](const Error& e) { return e.localizedDescription(); });
        RemmetLog::info(QStringLiteral("Convex cached auth binding failed: ") + description,
                        RemmetLogCategory::ConvexRemmetClient);
    }
}

} // namespace vesk
