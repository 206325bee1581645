#pragma once
// One run of a piece of work that any number of callers join: the stand-in for a shared
// in-flight Task that later callers await. The run starts at once, on its own: it belongs
// to no caller, so a caller that stops waiting (its token) throws CancellationError on
// its own and cancels neither the run nor the other waiters. Every waiter gets a copy of
// the same value, or the same error. Copies of a SharedTask share the run.
//
// Main-thread confined, like the objects that keep one; only waiters' tokens may fire
// on other threads.

#include "platform/foundation/async/Cancellation.h"
#include "platform/foundation/async/OneShot.h"

#include <QCoro/QCoroTask>

#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace vesk {

namespace detail {

template <typename T> class SharedTaskState {
public:
    using Value = ValueOrMonostate<T>;

    void succeed(Value value) {
        m_value.emplace(std::move(value));
        settle();
    }
    void fail(std::exception_ptr error) {
        m_error = std::move(error);
        settle();
    }

    bool isFinished() const { return m_finished; }

    // Either the outcome now, or a one-shot that the outcome will resume.
    std::optional<OneShot<T>> join() {
        if (m_finished) {
            return std::nullopt;
        }
        std::erase_if(m_waiters, [](const OneShot<T>& waiter) { return waiter.isResumed(); });
        m_waiters.emplace_back();
        return m_waiters.back();
    }

    T outcome() const {
        if (m_error) {
            std::rethrow_exception(m_error);
        }
        if constexpr (!std::is_void_v<T>) {
            return *m_value;
        }
    }

    void whenFinished(std::function<void()> callback) {
        if (m_finished) {
            callback();
        } else {
            m_onFinished.push_back(std::move(callback));
        }
    }

    CancellationSource source;

private:
    void settle() {
        m_finished = true;
        // Waiters that stopped waiting refuse their resume; the others each get a copy.
        for (auto& waiter : std::exchange(m_waiters, {})) {
            if (m_error) {
                waiter.resumeThrowing(m_error);
            } else if constexpr (std::is_void_v<T>) {
                waiter.resume();
            } else {
                waiter.resume(static_cast<const T&>(*m_value));
            }
        }
        for (auto& callback : std::exchange(m_onFinished, {})) {
            callback();
        }
    }

    bool m_finished = false;
    std::optional<Value> m_value;
    std::exception_ptr m_error;
    std::vector<OneShot<T>> m_waiters;
    std::vector<std::function<void()>> m_onFinished;
};

template <typename F>
concept TakesCancellationToken = std::invocable<F&, CancellationToken>;

template <typename F> struct SharedWorkResultOf {
    using type = typename std::invoke_result_t<F&>::value_type;
};
template <TakesCancellationToken F> struct SharedWorkResultOf<F> {
    using type = typename std::invoke_result_t<F&, CancellationToken>::value_type;
};

} // namespace detail

template <typename T = void> class SharedTask {
    using State = detail::SharedTaskState<T>;

public:
    using value_type = T;

    // No run; valid() is false.
    SharedTask() = default;

    // Starts work now. work: () -> QCoro::Task<T>, or (CancellationToken) -> QCoro::Task<T>
    // with the token that cancel() fires. The run owns work, so its captures live as long
    // as the run.
    template <typename F> static SharedTask start(F work) {
        SharedTask task;
        task.m_state = std::make_shared<State>();
        run(std::move(work), task.m_state);
        return task;
    }

    bool valid() const { return m_state != nullptr; }
    bool isFinished() const { return m_state && m_state->isFinished(); }

    // Joins the run: its value or its error. The token ends only this wait.
    QCoro::Task<T> value(CancellationToken waiter = {}) const { return valueOf(m_state, std::move(waiter)); }

    // Asks the run itself to stop (the token its work was given); all waiters then get
    // whatever the run ends with.
    void cancel() const {
        if (m_state) {
            m_state->source.cancel();
        }
    }
    bool isCancelled() const { return m_state && m_state->source.isCancelled(); }

    // Runs callback on the main thread when the run ends (at once when it has).
    void whenFinished(std::function<void()> callback) const {
        Q_ASSERT(m_state);
        m_state->whenFinished(std::move(callback));
    }

    friend bool operator==(const SharedTask& a, const SharedTask& b) { return a.m_state == b.m_state; }

private:
    template <typename F> static QCoro::Task<void> run(F work, std::shared_ptr<State> state) {
        try {
            if constexpr (std::is_void_v<T>) {
                if constexpr (detail::TakesCancellationToken<F>) {
                    co_await std::invoke(work, state->source.token());
                } else {
                    co_await std::invoke(work);
                }
                state->succeed(std::monostate{});
            } else {
                if constexpr (detail::TakesCancellationToken<F>) {
                    state->succeed(co_await std::invoke(work, state->source.token()));
                } else {
                    state->succeed(co_await std::invoke(work));
                }
            }
        } catch (...) {
            state->fail(std::current_exception());
        }
    }

    static QCoro::Task<T> valueOf(std::shared_ptr<State> state, CancellationToken waiter) {
        Q_ASSERT_X(state, "vesk::SharedTask", "value() of an empty SharedTask");
        waiter.throwIfCancelled();
        if (auto pending = state->join()) {
            co_return co_await pending->wait(std::move(waiter));
        }
        co_return state->outcome();
    }

    std::shared_ptr<State> m_state;
};

template <typename F> SharedTask<typename detail::SharedWorkResultOf<F>::type> startShared(F work) {
    return SharedTask<typename detail::SharedWorkResultOf<F>::type>::start(std::move(work));
}

} // namespace vesk
