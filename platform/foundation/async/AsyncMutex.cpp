#include "platform/foundation/async/AsyncMutex.h"

namespace vesk {

void detail::AsyncMutexState::release() {
    // Ownership passes to the first waiter still waiting; one that gave up refuses it.
    while (!waiters.empty()) {
        OneShot<void> next = std::move(waiters.front());
        waiters.pop_front();
        if (next.resume()) {
            return;
        }
    }
    locked = false;
}

AsyncMutex::Guard& AsyncMutex::Guard::operator=(Guard&& other) noexcept {
    if (this != &other) {
        unlock();
        m_state = std::exchange(other.m_state, nullptr);
    }
    return *this;
}

void AsyncMutex::Guard::unlock() {
    if (auto state = std::exchange(m_state, nullptr)) {
        state->release();
    }
}

AsyncMutex::AsyncMutex() : m_state(std::make_shared<detail::AsyncMutexState>()) {}

AsyncMutex::~AsyncMutex() {
    // Guards and waiters share the state, so they stay safe; a waiter left here would
    // only ever be resumed by a guard that is still out.
    Q_ASSERT_X(m_state->waiters.empty() || m_state->locked, "vesk::AsyncMutex", "destroyed with waiters");
}

QCoro::Task<AsyncMutex::Guard> AsyncMutex::lock(CancellationToken token) {
    return lockOf(m_state, std::move(token));
}

std::optional<AsyncMutex::Guard> AsyncMutex::tryLock() {
    if (m_state->locked) {
        return std::nullopt;
    }
    m_state->locked = true;
    return Guard(m_state);
}

QCoro::Task<AsyncMutex::Guard> AsyncMutex::lockOf(std::shared_ptr<detail::AsyncMutexState> state,
                                                  CancellationToken token) {
    token.throwIfCancelled();
    if (!state->locked) {
        state->locked = true;
        co_return Guard(state);
    }
    OneShot<void> turn;
    state->waiters.push_back(turn);
    co_await turn.wait(std::move(token));
    co_return Guard(state);
}

} // namespace vesk
