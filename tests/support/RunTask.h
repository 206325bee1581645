#pragma once
// Runs a coroutine to completion on the event loop, for tests: its value comes back,
// what it threw is rethrown, and a hard time-out fails the test (and throws TaskTimedOut)
// instead of hanging it. ASSERT_* cannot be used inside a coroutine; assert on the result.
//
//   const int n = vesk::test::runTask(loadCount());
//   EXPECT_THROW(vesk::test::runTask([&]() -> QCoro::Task<void> { ... }), CancellationError);

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

class QEventLoop;

namespace vesk::test {

class TaskTimedOut : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::chrono::milliseconds defaultTaskTimeout{5000};

namespace detail {

struct RunState {
    QEventLoop* loop = nullptr;
    bool done = false;
    std::exception_ptr error;
    void finished();
};

// Spins an event loop until state.done, or fails on timeout.
void spin(const std::shared_ptr<RunState>& state, std::chrono::milliseconds timeout);

template <typename T> struct TypedRunState : RunState {
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
};

template <typename T> QCoro::Task<void> drive(QCoro::Task<T> task, std::shared_ptr<TypedRunState<T>> state) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            state->value.emplace(co_await task);
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->finished();
}

} // namespace detail

template <typename T> T runTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = defaultTaskTimeout) {
    auto state = std::make_shared<detail::TypedRunState<T>>();
    detail::drive(std::move(task), state);
    detail::spin(state, timeout);
    if (state->error) {
        std::rethrow_exception(state->error);
    }
    if constexpr (!std::is_void_v<T>) {
        return std::move(*state->value);
    }
}

// makeTask: () -> QCoro::Task<T>. The callable (and so a lambda's captures) lives until
// the run ends.
template <typename F>
requires std::is_invocable_v<F&>
auto runTask(F&& makeTask, std::chrono::milliseconds timeout = defaultTaskTimeout) {
    return runTask(std::invoke(makeTask), timeout);
}

// Spins the event loop until done() holds, for at most `limit`; answers done().
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = defaultTaskTimeout);

} // namespace vesk::test
