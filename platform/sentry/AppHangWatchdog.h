#pragma once
// Hang detection: a watchdog thread posts a ping to the main loop every tick; when a ping
// stays unanswered longer than the timeout, the main thread is hanging, and the watchdog takes
// its stack there and then (StackTraces::sampleThread). Once the loop runs again, the hang is
// reported with how long it lasted and that stack. Paused, it sends no pings.

#include "platform/sentry/StackTrace.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vesk {

struct AppHang {
    std::chrono::milliseconds duration{0};
    // The main thread's stack as the hang passed the timeout; none when it could not be taken.
    std::optional<CapturedStack> mainThreadStack;
};

class AppHangWatchdog {
public:
    // Told on the main thread, after the loop came back, of a hang.
    using Reporter = std::function<void(const AppHang& hang)>;
    // Told on the watchdog's thread as soon as a hang has passed the timeout and the main
    // thread's stack was taken; must not block.
    using Detected = std::function<void()>;

    AppHangWatchdog(std::chrono::milliseconds timeout, Reporter reporter, Detected detected = {});
    ~AppHangWatchdog();

    AppHangWatchdog(const AppHangWatchdog&) = delete;
    AppHangWatchdog& operator=(const AppHangWatchdog&) = delete;

    void setPaused(bool paused);

private:
    void run();
    void answered(std::uint64_t ping);

    const std::chrono::milliseconds m_timeout;
    Reporter m_reporter;
    Detected m_detected;
    QObject m_mainContext;
    // Learnt on the main thread (at construction there, or from the first answered ping).
    std::atomic<bool> m_mainThreadKnown{false};
    std::atomic<pthread_t> m_mainThread{};
    std::atomic<bool> m_paused{false};
    std::atomic<std::uint64_t> m_answered{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace vesk
