#pragma once
// Signs the realtime client in from the stored session before a call, with at most one
// cached sign-in in flight: callers arriving while one runs wait for it. Main-thread object;
// its state changes only between suspension points, never while a caller runs.

#include <QCoro/QCoroTask>

#include "platform/foundation/async/SharedTask.h"

#include <memory>
#include <optional>

namespace vesk {

class AuthSessionStoring;
class ConvexRequestClient;

class ConvexCachedAuthBinder : public std::enable_shared_from_this<ConvexCachedAuthBinder> {
public:
    // Returns once the attempt that was running, or that this call started, has finished.
    // Never throws. A waiter that is cancelled does not cancel the attempt.
    QCoro::Task<void> ensureBound(std::shared_ptr<ConvexRequestClient> client,
                                  std::shared_ptr<AuthSessionStoring> sessionStore);

    // One attempt: nothing when already authenticated or when no session is stored.
    static QCoro::Task<void> bindCachedSession(std::shared_ptr<ConvexRequestClient> client,
                                               std::shared_ptr<AuthSessionStoring> sessionStore);

private:
    static QCoro::Task<void> ensureBoundOn(std::shared_ptr<ConvexCachedAuthBinder> self,
                                           std::shared_ptr<ConvexRequestClient> client,
                                           std::shared_ptr<AuthSessionStoring> sessionStore);

    std::optional<SharedTask<void>> m_binding;
};

} // namespace vesk
