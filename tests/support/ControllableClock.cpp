#include "tests/support/ControllableClock.h"

namespace vesk::test {

ControllableClock::ControllableClock(Instant wall, std::chrono::nanoseconds monotonic)
    : m_wall(wall), m_monotonic(monotonic) {}

Instant ControllableClock::now() const {
    std::lock_guard lock(m_mutex);
    return m_wall;
}

std::chrono::nanoseconds ControllableClock::monotonicNow() const {
    std::lock_guard lock(m_mutex);
    return m_monotonic;
}

void ControllableClock::setNow(Instant wall) {
    std::lock_guard lock(m_mutex);
    m_wall = wall;
}

void ControllableClock::setMonotonicNow(std::chrono::nanoseconds monotonic) {
    std::lock_guard lock(m_mutex);
    m_monotonic = monotonic;
}

void ControllableClock::advance(std::chrono::nanoseconds by) {
    std::lock_guard lock(m_mutex);
    m_wall += std::chrono::duration<double>(by).count();
    m_monotonic += by;
}

void ControllableClock::advanceSeconds(double seconds) {
    advance(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds)));
}

ScopedSharedClock::ScopedSharedClock(std::shared_ptr<Clock> clock) : m_previous(Clock::shared()) {
    Clock::setShared(std::move(clock));
}

ScopedSharedClock::~ScopedSharedClock() {
    Clock::setShared(std::move(m_previous));
}

} // namespace vesk::test
