#pragma once
// A value or an error delivered exactly once to one awaiting coroutine: the stand-in for
// a checked continuation. Copies share one state, so a copy can be handed to a callback
// (on any thread) while the owner awaits it. The first resume wins; later resumes are
// ignored and answer false. A cancellation token given to wait() is one more contender:
// when it fires first the waiter throws CancellationError and later resumes answer false.

#include "platform/foundation/Error.h"
#include "platform/foundation/async/Cancellation.h"
#include "platform/foundation/async/Resume.h"

#include <QtGlobal>

#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace vesk {

namespace detail {

template <typename T> using ValueOrMonostate = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

template <typename T> class OneShotState {
public:
    using Value = ValueOrMonostate<T>;

    // Stores the value (built from args inside the lock, so nothing is moved from a
    // value that is refused) or the error, and wakes the waiter. False when already done.
    template <typename... Args> bool complete(std::exception_ptr error, Args&&... args) {
        std::coroutine_handle<> waiter;
        QObject* context = nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (m_completed) {
                return false;
            }
            m_completed = true;
            if (error) {
                m_error = std::move(error);
            } else {
                m_value.emplace(std::forward<Args>(args)...);
            }
            waiter = std::exchange(m_waiter, {});
            context = m_context;
        }
        if (waiter) {
            postResume(context, waiter);
        }
        return true;
    }

    bool cancel() { return complete(std::make_exception_ptr(CancellationError())); }

    bool isCompleted() const {
        std::lock_guard lock(m_mutex);
        return m_completed;
    }

    // False when already completed: the caller goes on without suspending.
    bool suspend(std::coroutine_handle<> waiter) {
        std::lock_guard lock(m_mutex);
        Q_ASSERT_X(!m_awaited, "vesk::OneShot", "awaited twice");
        m_awaited = true;
        if (m_completed) {
            return false;
        }
        m_waiter = waiter;
        m_context = resumeContext();
        return true;
    }

    // The awaiting frame is going away without having been resumed.
    void forget(std::coroutine_handle<> waiter) {
        std::lock_guard lock(m_mutex);
        if (m_waiter == waiter) {
            m_waiter = {};
        }
    }

    T take() {
        std::lock_guard lock(m_mutex);
        Q_ASSERT(m_completed);
        if (m_error) {
            std::rethrow_exception(m_error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*m_value);
        }
    }

private:
    mutable std::mutex m_mutex;
    bool m_completed = false;
    bool m_awaited = false;
    std::optional<Value> m_value;
    std::exception_ptr m_error;
    std::coroutine_handle<> m_waiter;
    QObject* m_context = nullptr;
};

} // namespace detail

template <typename T = void> class OneShot {
    using State = detail::OneShotState<T>;

public:
    class Awaiter {
    public:
        Awaiter(std::shared_ptr<State> state, CancellationToken token)
            : m_state(std::move(state)), m_token(std::move(token)) {}
        Awaiter(const Awaiter&) = delete;
        Awaiter& operator=(const Awaiter&) = delete;
        Awaiter(Awaiter&&) noexcept = default;
        Awaiter& operator=(Awaiter&&) noexcept = default;
        ~Awaiter() {
            m_registration.reset();
            if (m_state && m_waiter) {
                m_state->forget(m_waiter);
            }
        }

        bool await_ready() {
            if (m_token.isCancelled()) {
                m_state->cancel();
            }
            return false;
        }

        bool await_suspend(std::coroutine_handle<> waiter) {
            if (!m_state->suspend(waiter)) {
                return false;
            }
            m_waiter = waiter;
            if (m_token.canBeCancelled()) {
                // Runs on the cancelling thread; the state decides which contender wins.
                m_registration = m_token.onCancel([state = m_state] { state->cancel(); });
            }
            return true;
        }

        T await_resume() {
            m_registration.reset();
            m_waiter = {};
            return m_state->take();
        }

    private:
        std::shared_ptr<State> m_state;
        CancellationToken m_token;
        CancellationRegistration m_registration;
        std::coroutine_handle<> m_waiter;
    };

    OneShot() : m_state(std::make_shared<State>()) {}

    // Delivers the value. False when this one-shot was already resumed (or cancelled);
    // a refused value is left untouched, even when passed as an rvalue.
    template <typename U = T>
    requires(!std::is_void_v<T> && std::is_constructible_v<T, U&&>) bool resume(U&& value) const {
        return m_state->complete(nullptr, std::forward<U>(value));
    }
    bool resume() const requires std::is_void_v<T> { return m_state->complete(nullptr); }

    bool resumeThrowing(std::exception_ptr error) const {
        Q_ASSERT(error);
        return m_state->complete(std::move(error));
    }
    template <typename E>
    requires std::is_base_of_v<std::exception, std::decay_t<E>>
    bool resumeThrowing(E&& error) const {
        return resumeThrowing(std::make_exception_ptr(std::forward<E>(error)));
    }

    bool isResumed() const { return m_state->isCompleted(); }

    // One coroutine may await a one-shot, once.
    Awaiter operator co_await() const { return Awaiter(m_state, CancellationToken()); }
    // Like co_await, but throws CancellationError at once when the token is cancelled first.
    Awaiter wait(CancellationToken token) const { return Awaiter(m_state, std::move(token)); }

private:
    std::shared_ptr<State> m_state;
};

} // namespace vesk
