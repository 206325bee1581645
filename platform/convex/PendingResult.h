#pragma once
// A result that one coroutine awaits and a callback completes, once. The waiter is resumed
// from the event loop, never from inside the completing call, so a caller that issues the
// next request on resumption cannot re-enter the client's message handling.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>

namespace vesk::convexdetail {

template <class T> class PendingResult : public std::enable_shared_from_this<PendingResult<T>> {
public:
    bool isDone() const { return m_value.has_value() || m_error != nullptr; }

    void resolve(T value) {
        if (isDone()) {
            return;
        }
        m_value = std::move(value);
        wake();
    }
    void reject(std::exception_ptr error) {
        if (isDone()) {
            return;
        }
        m_error = std::move(error);
        wake();
    }

    auto operator co_await() {
        struct Awaiter {
            std::shared_ptr<PendingResult> state;
            bool await_ready() const noexcept { return state->isDone(); }
            void await_suspend(std::coroutine_handle<> handle) noexcept { state->m_waiter = handle; }
            T await_resume() {
                state->m_waiter = {};
                if (state->m_error) {
                    std::rethrow_exception(state->m_error);
                }
                return std::move(*state->m_value);
            }
            Awaiter(std::shared_ptr<PendingResult> s) : state(std::move(s)) {}
            Awaiter(const Awaiter&) = delete;
            Awaiter& operator=(const Awaiter&) = delete;
            // The awaiting frame went away: nobody is left to resume.
            ~Awaiter() {
                if (state) {
                    state->m_waiter = {};
                }
            }
        };
        return Awaiter{this->shared_from_this()};
    }

private:
    void wake() {
        if (!m_waiter) {
            return;
        }
        QTimer::singleShot(0, [self = this->shared_from_this()] {
            if (auto handle = std::exchange(self->m_waiter, {})) {
                handle.resume();
            }
        });
    }

    std::optional<T> m_value;
    std::exception_ptr m_error;
    std::coroutine_handle<> m_waiter;
};

} // namespace vesk::convexdetail
