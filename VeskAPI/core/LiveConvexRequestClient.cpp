#include "VeskAPI/core/LiveConvexRequestClient.h"

#include "platform/convex/RealtimeClient.h"

namespace vesk {

ConvexRequestClient::~ConvexRequestClient() = default;

LiveConvexRequestClient::LiveConvexRequestClient(std::shared_ptr<RealtimeClient> base)
    : m_base(std::move(base)) {}

QString LiveConvexRequestClient::endedWithoutValueMessage() {
    return QStringLiteral("Subscription ended without a value");
}

QCoro::Task<bool> LiveConvexRequestClient::isAuthenticated() {
    const auto base = m_base;
    auto states = base->authStates();
    // The first state is the current one; loading waits for the next.
    for (;;) {
        const std::optional<AuthState> state = co_await states.next();
        if (!state || state->kind == AuthState::Kind::unauthenticated) {
            co_return false;
        }
        if (state->kind == AuthState::Kind::authenticated) {
            co_return true;
        }
    }
}

QCoro::Task<CachedLoginResult> LiveConvexRequestClient::loginFromCache() {
    const auto base = m_base;
    try {
        co_return CachedLoginResult::success(co_await base->loginFromCache());
    } catch (...) {
        co_return CachedLoginResult::failure(std::current_exception());
    }
}

QCoro::Task<void> LiveConvexRequestClient::logout() {
    const auto base = m_base;
    co_await base->logout();
}

QCoro::Task<SharedJson> LiveConvexRequestClient::firstValue(std::shared_ptr<RealtimeClient> base,
                                                            QString function,
                                                            std::optional<ConvexArguments> args,
                                                            CancellationToken token) {
    // Already cancelled: no subscription is opened.
    token.throwIfCancelled();
    AsyncStream<SharedJson> subscription = base->subscribe(function, args);
    // next() with a cancelled token stops the stream (cancelling the subscription) and
    // answers nothing; the subscription's error is thrown from it unchanged.
    std::optional<SharedJson> value = co_await subscription.next(token);
    subscription.cancel();
    if (value) {
        co_return *std::move(value);
    }
    token.throwIfCancelled();
    throw ConvexClientError::internal(endedWithoutValueMessage());
}

QCoro::Task<SharedJson> LiveConvexRequestClient::query(QString function, std::optional<ConvexArguments> args,
                                                       CancellationToken token) {
    return firstValue(m_base, std::move(function), std::move(args), std::move(token));
}

QCoro::Task<SharedJson> LiveConvexRequestClient::mutation(QString function,
                                                          std::optional<ConvexArguments> args) {
    const auto base = m_base;
    co_return co_await base->mutation(function, args);
}

QCoro::Task<SharedJson> LiveConvexRequestClient::action(QString function,
                                                        std::optional<ConvexArguments> args) {
    const auto base = m_base;
    co_return co_await base->action(function, args);
}

AsyncStream<SharedJson> LiveConvexRequestClient::stream(QString function,
                                                        std::optional<ConvexArguments> args) {
    return m_base->subscribe(function, args);
}

} // namespace vesk
