#pragma once
// The request client over the realtime backend client. Everything is observed on the main
// thread, which stands in for the process-wide serial callback queue: a subscription's
// values and its end never run at the same time, and a cancellation is ordered after what
// was already delivered.

#include "VeskAPI/core/ConvexRequestClient.h"

#include <memory>

namespace vesk {

class RealtimeClient;

class LiveConvexRequestClient final : public ConvexRequestClient {
public:
    explicit LiveConvexRequestClient(std::shared_ptr<RealtimeClient> base);

    const std::shared_ptr<RealtimeClient>& base() const { return m_base; }

    // Waits through loading; false when the auth states end.
    QCoro::Task<bool> isAuthenticated() override;
    QCoro::Task<CachedLoginResult> loginFromCache() override;
    QCoro::Task<void> logout() override;
    QCoro::Task<SharedJson> query(QString function, std::optional<ConvexArguments> args,
                                  CancellationToken token) override;
    QCoro::Task<SharedJson> mutation(QString function, std::optional<ConvexArguments> args) override;
    QCoro::Task<SharedJson> action(QString function, std::optional<ConvexArguments> args) override;
    AsyncStream<SharedJson> stream(QString function, std::optional<ConvexArguments> args) override;

    // The one-shot query: resumed exactly once, with the first value, the subscription's
    // error, or CancellationError; the subscription is cancelled once the outcome is known.
    // A subscription that ends without any value fails with an internal client error, so
    // the caller never waits for ever.
    static QCoro::Task<SharedJson> firstValue(std::shared_ptr<RealtimeClient> base, QString function,
                                              std::optional<ConvexArguments> args, CancellationToken token);

    // The internal error's text for a subscription that ended without a value.
    static QString endedWithoutValueMessage();

private:
    std::shared_ptr<RealtimeClient> m_base;
};

} // namespace vesk
