#include "platform/foundation/Clock.h"

#include <atomic>
#include <ctime>

namespace vesk {

namespace {

std::shared_ptr<Clock> systemClock() {
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

std::atomic<std::shared_ptr<Clock>>& installedClock() {
    static std::atomic<std::shared_ptr<Clock>> clock;
    return clock;
}

} // namespace

Clock::~Clock() = default;

std::shared_ptr<Clock> Clock::shared() {
    if (auto clock = installedClock().load())
        return clock;
    return systemClock();
}

void Clock::setShared(std::shared_ptr<Clock> clock) {
    installedClock().store(std::move(clock));
}

Instant SystemClock::now() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return Instant(static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9);
}

std::chrono::nanoseconds SystemClock::monotonicNow() const {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

} // namespace vesk
