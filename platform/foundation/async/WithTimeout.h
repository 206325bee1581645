#pragma once
// Runs a piece of work against a deadline. The work gets a token that is cancelled when
// the deadline passes or the caller's token is cancelled; the caller is released at
// that moment, without waiting for the work to wind down. The work therefore owns
// (captures by value) whatever it touches after a suspension.

#include "platform/foundation/Error.h"
#include "platform/foundation/async/Cancellation.h"
#include "platform/foundation/async/OneShot.h"

#include <QCoro/QCoroTask>
#include <QTimer>

#include <chrono>
#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>

namespace vesk {

// What withTimeout throws when its deadline passes first.
class TimeoutError final : public Error {
public:
    explicit TimeoutError(std::chrono::milliseconds timeout) : m_timeout(timeout) {}

    std::chrono::milliseconds timeout() const { return m_timeout; }

    QString typeName() const override { return QStringLiteral("TimeoutError"); }
    // "TimeoutError(milliseconds: 2000)"
    QString description() const override {
        return QStringLiteral("TimeoutError(milliseconds: %1)").arg(m_timeout.count());
    }
    QString domain() const override { return QStringLiteral("VeskFoundation.TimeoutError"); }

private:
    std::chrono::milliseconds m_timeout;
};

namespace detail {

template <typename F>
using TimedWorkResult = typename std::invoke_result_t<F&, CancellationToken>::value_type;

// Owns the work (its captures live in this frame) and reports its outcome once.
template <typename F, typename R>
QCoro::Task<void> runInto(F work, CancellationToken token, OneShot<R> outcome) {
    try {
        if constexpr (std::is_void_v<R>) {
            co_await std::invoke(work, token);
            outcome.resume();
        } else {
            outcome.resume(co_await std::invoke(work, token));
        }
    } catch (...) {
        outcome.resumeThrowing(std::current_exception());
    }
}

} // namespace detail

// work: (CancellationToken) -> QCoro::Task<R>. Returns its value or rethrows its error;
// throws TimeoutError after `timeout`, CancellationError when `token` is cancelled first.
template <typename F>
requires std::invocable<F&, CancellationToken> QCoro::Task<detail::TimedWorkResult<F>>
withTimeout(std::chrono::milliseconds timeout, F work, CancellationToken token = {}) {
    using R = detail::TimedWorkResult<F>;
    token.throwIfCancelled();
    auto inner = std::make_shared<LinkedCancellationSource>(token);
    OneShot<R> outcome;
    detail::runInto<F, R>(std::move(work), inner->token(), outcome);

    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &deadline,
                     [outcome, timeout] { outcome.resumeThrowing(TimeoutError(timeout)); });
    deadline.start(std::max(timeout, std::chrono::milliseconds(0)));

    try {
        co_return co_await outcome.wait(token);
    } catch (...) {
        // The deadline or the caller won: the work is told to stop and left to end on its own.
        inner->cancel();
        throw;
    }
}

} // namespace vesk
