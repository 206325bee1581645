#pragma once
// Where time comes from. Everything that reads "now" goes through a Clock, so tests can hold
// time still or move it on without sleeping.

#include "platform/foundation/Instant.h"

#include <chrono>
#include <memory>

namespace vesk {

class Clock {
public:
    virtual ~Clock();

    // Wall time: may jump when the user or NTP sets the system clock.
    virtual Instant now() const = 0;
    // Monotonic time since an arbitrary origin; keeps counting while the machine is suspended,
    // so durations measured across a sleep stay true. Never goes backwards.
    virtual std::chrono::nanoseconds monotonicNow() const = 0;

    // The process-wide clock (a SystemClock unless a test installed another). Safe from any thread.
    static std::shared_ptr<Clock> shared();
    // Installs a clock for the whole process; nullptr restores the system clock.
    static void setShared(std::shared_ptr<Clock> clock);
};

class SystemClock final : public Clock {
public:
    Instant now() const override;
    // CLOCK_BOOTTIME.
    std::chrono::nanoseconds monotonicNow() const override;
};

} // namespace vesk
