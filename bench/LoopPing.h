#pragma once
// The event loop of another program on the same X display, watched from outside through the
// _NET_WM_PING protocol: a top-level window of Qt's xcb platform that lists _NET_WM_PING in its
// WM_PROTOCOLS answers each ping from its GUI thread's event processing, by sending the message
// back to the root window (with StructureNotify|SubstructureRedirect as the event mask, so any
// client that selects StructureNotify on the root hears it). A thread of our own, on a
// connection of its own, pings one window at a steady pace and notes when each answer arrives;
// a stall of the program's loop shows as a gap between answers.
//
// Beside it, what the bench needs to know of that program's windows: which of its top-level
// windows are mapped (by _NET_WM_PID), their titles and where they are on the screen.

#include <QList>
#include <QRect>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

struct xcb_connection_t;

namespace vesk::bench {

using PingClock = std::chrono::steady_clock;

struct Ping {
    PingClock::time_point sent;
    std::optional<PingClock::time_point> answered;
};

// What the pings of a stretch of time say.
struct LoopFigures {
    int pings = 0;
    int answered = 0;
    // Longest time between two answers in a row (the first one counted from the stretch's
    // start), and when it ended; a stall of the loop shows here, plus at most one period.
    double longestGapMs = 0;
    PingClock::time_point longestGapEnd;
    // A ping's own round trip: the median, and the longest.
    double medianRoundTripMs = 0;
    double longestRoundTripMs = 0;
    // The longest time between two pings we sent: when it is near the gap, our side was late.
    double longestSendGapMs = 0;
};

class LoopPinger {
public:
    // Pings that window every period once start() is called.
    LoopPinger(std::uint32_t window, std::chrono::microseconds period);
    ~LoopPinger();
    LoopPinger(const LoopPinger&) = delete;
    LoopPinger& operator=(const LoopPinger&) = delete;

    // False when the display does not answer or has no _NET_WM_PING atom.
    bool start();
    void stop();
    // What the pings sent in [from, to) say; answers are counted up to `to`.
    LoopFigures figures(PingClock::time_point from, PingClock::time_point to) const;
    std::vector<Ping> pings() const;

private:
    void run();

    std::uint32_t m_window;
    std::chrono::microseconds m_period;
    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
    std::uint32_t m_protocolsAtom = 0;
    std::uint32_t m_pingAtom = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::vector<Ping> m_pings;
};

struct ProgramWindow {
    std::uint32_t id = 0;
    QString title;
    QRect frame;
};

// The top-level windows of one process, as the X server knows them.
class ProgramWindows {
public:
    explicit ProgramWindows(qint64 pid);
    ~ProgramWindows();
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;

    bool usable() const;
    // Its windows that are mapped now, with their titles and frames in root coordinates.
    QList<ProgramWindow> mapped() const;
    // The mapped window with that title, if any.
    std::optional<ProgramWindow> titled(const QString& title) const;
    // Whether the window lists _NET_WM_PING among its WM_PROTOCOLS.
    bool answersPings(std::uint32_t window) const;

private:
    std::uint32_t atom(const char* name) const;
    qint64 m_pid;
    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
};

} // namespace vesk::bench
