#pragma once
// A clock that tests set and move by hand; wall and monotonic time advance together.

#include "platform/foundation/Clock.h"

#include <chrono>
#include <memory>
#include <mutex>

namespace vesk::test {

class ControllableClock final : public Clock {
public:
    explicit ControllableClock(Instant wall = Instant(1'700'000'000.0),
                               std::chrono::nanoseconds monotonic = std::chrono::hours(1));

    Instant now() const override;
    std::chrono::nanoseconds monotonicNow() const override;

    // Sets wall time only (as when the system clock is changed); monotonic time stays.
    void setNow(Instant wall);
    void setMonotonicNow(std::chrono::nanoseconds monotonic);
    // Moves both clocks on.
    void advance(std::chrono::nanoseconds by);
    void advanceSeconds(double seconds);

private:
    mutable std::mutex m_mutex;
    Instant m_wall;
    std::chrono::nanoseconds m_monotonic;
};

// Installs a clock as Clock::shared() for one scope and restores the previous one.
class ScopedSharedClock {
public:
    explicit ScopedSharedClock(std::shared_ptr<Clock> clock);
    ~ScopedSharedClock();
    ScopedSharedClock(const ScopedSharedClock&) = delete;
    ScopedSharedClock& operator=(const ScopedSharedClock&) = delete;

private:
    std::shared_ptr<Clock> m_previous;
};

} // namespace vesk::test
