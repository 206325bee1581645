#include "platform/sentry/AppHangWatchdog.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace vesk {

namespace {
using SteadyClock = std::chrono::steady_clock;
// A thread that does not run its signal handler within this is not sampled.
constexpr std::chrono::milliseconds sampleTimeout{250};
} // namespace

AppHangWatchdog::AppHangWatchdog(std::chrono::milliseconds timeout, Reporter reporter, Detected detected)
    : m_timeout(timeout), m_reporter(std::move(reporter)), m_detected(std::move(detected)) {
    if (auto* app = QCoreApplication::instance()) {
        m_mainContext.moveToThread(app->thread());
        if (QThread::currentThread() == app->thread()) {
            m_mainThread.store(pthread_self());
            m_mainThreadKnown.store(true);
        }
    }
    m_thread = std::thread([this] { run(); });
}

AppHangWatchdog::~AppHangWatchdog() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void AppHangWatchdog::setPaused(bool paused) {
    m_paused.store(paused);
    m_wake.notify_all();
}

void AppHangWatchdog::run() {
    // A few pings per timeout, so a hang is seen soon after it passes the timeout.
    const auto tick = std::max(std::chrono::milliseconds(1), m_timeout / 4);
    std::uint64_t sent = 0;
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        if (m_paused.load()) {
            m_wake.wait(lock, [this] { return m_stop || !m_paused.load(); });
            continue;
        }
        const std::uint64_t ping = ++sent;
        const auto postedAt = SteadyClock::now();
        QMetaObject::invokeMethod(
            &m_mainContext, [this, ping] { answered(ping); }, Qt::QueuedConnection);
        bool hanging = false;
        std::optional<CapturedStack> stack;
        while (!m_stop && m_answered.load() < ping) {
            m_wake.wait_for(lock, tick);
            if (!hanging && !m_paused.load() && SteadyClock::now() - postedAt >= m_timeout) {
                hanging = true;
                // Unlocked: the main thread may come back meanwhile and answer.
                lock.unlock();
                if (m_mainThreadKnown.load()) {
                    stack = StackTraces::sampleThread(m_mainThread.load(), sampleTimeout);
                }
                if (m_detected) {
                    m_detected();
                }
                lock.lock();
            }
        }
        if (m_stop) {
            break;
        }
        const auto duration =
            std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - postedAt);
        if (hanging && !m_paused.load()) {
            QMetaObject::invokeMethod(
                &m_mainContext, [this, hang = AppHang{duration, std::move(stack)}] { m_reporter(hang); },
                Qt::QueuedConnection);
        }
        m_wake.wait_for(lock, tick, [this] { return m_stop; });
    }
}

void AppHangWatchdog::answered(std::uint64_t ping) {
    if (!m_mainThreadKnown.load()) {
        m_mainThread.store(pthread_self());
        m_mainThreadKnown.store(true);
    }
    {
        const std::lock_guard lock(m_mutex);
        if (ping > m_answered.load()) {
            m_answered.store(ping);
        }
    }
    m_wake.notify_all();
}

} // namespace vesk
