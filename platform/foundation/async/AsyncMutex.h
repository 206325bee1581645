#pragma once
// A lock held across suspensions, for main-thread objects whose operations must not
// interleave at their suspension points (one operation's critical section). FIFO and not
// reentrant: releasing hands the lock straight to the first waiter, so no newcomer can
// slip in between. Waiting can be given up with a token (CancellationError).

#include "platform/foundation/async/Cancellation.h"
#include "platform/foundation/async/OneShot.h"

#include <QCoro/QCoroTask>

#include <deque>
#include <memory>
#include <optional>

namespace vesk {

namespace detail {
struct AsyncMutexState {
    bool locked = false;
    std::deque<OneShot<void>> waiters;
    void release();
};
} // namespace detail

class AsyncMutex {
public:
    // Holds the lock until destroyed, moved from or unlock()ed.
    class Guard {
    public:
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard(Guard&& other) noexcept : m_state(std::exchange(other.m_state, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept;
        ~Guard() { unlock(); }

        void unlock();
        bool ownsLock() const { return m_state != nullptr; }

    private:
        friend class AsyncMutex;
        explicit Guard(std::shared_ptr<detail::AsyncMutexState> state) : m_state(std::move(state)) {}
        std::shared_ptr<detail::AsyncMutexState> m_state;
    };

    AsyncMutex();
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;
    ~AsyncMutex();

    // The lock, in the order asked for. Throws CancellationError when the token fires
    // before the lock is handed over.
    QCoro::Task<Guard> lock(CancellationToken token = {});
    // The lock if it is free now.
    std::optional<Guard> tryLock();

    bool isLocked() const { return m_state->locked; }

private:
    static QCoro::Task<Guard> lockOf(std::shared_ptr<detail::AsyncMutexState> state, CancellationToken token);
    std::shared_ptr<detail::AsyncMutexState> m_state;
};

} // namespace vesk
