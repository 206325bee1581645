#pragma once
// Hang detection: a watchdog thread posts a ping to the main loop every tick; when a ping
// stays unanswered longer than the timeout, the main thread is hanging. Once the loop runs
// again, the hang is reported with how long it lasted. Paused, it sends no pings.

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vesk {

class AppHangWatchdog {
public:
    // Told on the main thread, after the loop came back, of a hang that lasted duration.
    using Reporter = std::function<void(std::chrono::milliseconds duration)>;

    AppHangWatchdog(std::chrono::milliseconds timeout, Reporter reporter);
    ~AppHangWatchdog();

    AppHangWatchdog(const AppHangWatchdog&) = delete;
    AppHangWatchdog& operator=(const AppHangWatchdog&) = delete;

    void setPaused(bool paused);

private:
    void run();
    void answered(std::uint64_t ping);

    const std::chrono::milliseconds m_timeout;
    Reporter m_reporter;
    QObject m_mainContext;
    std::atomic<bool> m_paused{false};
    std::atomic<std::uint64_t> m_answered{0};
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace vesk
