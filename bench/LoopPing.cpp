#include "bench/LoopPing.h"

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vesk::bench {

namespace {

struct Free {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T> using Reply = std::unique_ptr<T, Free>;

std::uint32_t internAtom(xcb_connection_t* connection, const char* name) {
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : std::uint32_t(XCB_ATOM_NONE);
}

double milliseconds(PingClock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

} // namespace

LoopPinger::LoopPinger(std::uint32_t window, std::chrono::microseconds period)
    : m_window(window), m_period(period) {}

LoopPinger::~LoopPinger() {
    stop();
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool LoopPinger::start() {
    m_connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(m_connection))
        return false;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    m_protocolsAtom = internAtom(m_connection, "WM_PROTOCOLS");
    m_pingAtom = internAtom(m_connection, "_NET_WM_PING");
    if (m_protocolsAtom == XCB_ATOM_NONE || m_pingAtom == XCB_ATOM_NONE)
        return false;
    // The answers go to the root window for whoever selects StructureNotify there. Selecting it
    // adds to the root's mask for this connection alone.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);
    m_thread = std::thread([this] { run(); });
    return true;
}

void LoopPinger::stop() {
    m_stopping = true;
    if (m_thread.joinable())
        m_thread.join();
}

void LoopPinger::run() {
    const int descriptor = xcb_get_file_descriptor(m_connection);
    PingClock::time_point next = PingClock::now();
    std::uint32_t sequence = 0;
    while (!m_stopping && !xcb_connection_has_error(m_connection)) {
        const PingClock::time_point now = PingClock::now();
        if (now >= next) {
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = m_window;
            event.type = m_protocolsAtom;
            event.data.data32[0] = m_pingAtom;
            // The timestamp's place, which the answer carries back unchanged: our ping's number.
            event.data.data32[1] = sequence++;
            event.data.data32[2] = m_window;
            {
                const std::lock_guard lock(m_mutex);
                m_pings.push_back({now, std::nullopt});
            }
            // No event mask: it goes to the client that made the window.
            xcb_send_event(m_connection, 0, m_window, XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&event));
            xcb_flush(m_connection);
            // Late (this thread was not run in time): the next one a period from now, no burst.
            next = std::max(next + m_period, now);
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            const PingClock::time_point arrived = PingClock::now();
            const Reply<xcb_generic_event_t> owned(event);
            if ((event->response_type & ~0x80) != XCB_CLIENT_MESSAGE)
                continue;
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (message->window != m_root || message->type != m_protocolsAtom ||
                message->data.data32[0] != m_pingAtom || message->data.data32[2] != m_window)
                continue;
            const std::uint32_t number = message->data.data32[1];
            const std::lock_guard lock(m_mutex);
            if (number < m_pings.size() && !m_pings[number].answered)
                m_pings[number].answered = arrived;
        }
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(next - PingClock::now());
        if (wait.count() > 0) {
            pollfd watched{descriptor, POLLIN, 0};
            const timespec timeout{0, long(std::min<std::int64_t>(wait.count(), 999'999'999))};
            ::ppoll(&watched, 1, &timeout, nullptr);
        }
    }
}

std::vector<Ping> LoopPinger::pings() const {
    const std::lock_guard lock(m_mutex);
    return m_pings;
}

LoopFigures LoopPinger::figures(PingClock::time_point from, PingClock::time_point to) const {
    const std::vector<Ping> all = pings();
    LoopFigures figures;
    std::vector<PingClock::time_point> answers;
    std::vector<double> roundTrips;
    bool unanswered = false;
    std::optional<PingClock::time_point> lastSent;
    for (const Ping& ping : all) {
        if (ping.sent < from || ping.sent >= to)
            continue;
        ++figures.pings;
        if (lastSent)
            figures.longestSendGapMs =
                std::max(figures.longestSendGapMs, milliseconds(ping.sent - *lastSent));
        lastSent = ping.sent;
        if (ping.answered && *ping.answered <= to) {
            ++figures.answered;
            answers.push_back(*ping.answered);
            roundTrips.push_back(milliseconds(*ping.answered - ping.sent));
        } else {
            unanswered = true;
        }
    }
    std::sort(answers.begin(), answers.end());
    PingClock::time_point previous = from;
    const auto consider = [&](PingClock::time_point at) {
        const double gap = milliseconds(at - previous);
        if (gap > figures.longestGapMs) {
            figures.longestGapMs = gap;
            figures.longestGapEnd = at;
        }
        previous = at;
    };
    for (const PingClock::time_point answer : answers)
        consider(answer);
    // A ping still waiting at the end: the loop has been stuck since the last answer.
    if (unanswered)
        consider(to);
    if (!roundTrips.empty()) {
        std::sort(roundTrips.begin(), roundTrips.end());
        figures.medianRoundTripMs = roundTrips[roundTrips.size() / 2];
        figures.longestRoundTripMs = roundTrips.back();
    }
    return figures;
}

ProgramWindows::ProgramWindows(qint64 pid) : m_pid(pid), m_connection(xcb_connect(nullptr, nullptr)) {
    if (!xcb_connection_has_error(m_connection))
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

ProgramWindows::~ProgramWindows() {
    xcb_disconnect(m_connection);
}

bool ProgramWindows::usable() const {
    return !xcb_connection_has_error(m_connection);
}

std::uint32_t ProgramWindows::atom(const char* name) const {
    return internAtom(m_connection, name);
}

QList<ProgramWindow> ProgramWindows::mapped() const {
    QList<ProgramWindow> windows;
    if (!usable())
        return windows;
    const std::uint32_t pidAtom = atom("_NET_WM_PID");
    const std::uint32_t nameAtom = atom("_NET_WM_NAME");
    const std::uint32_t utf8Atom = atom("UTF8_STRING");
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
    if (!tree)
        return windows;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t window = children[i];
        const Reply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr));
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        const Reply<xcb_get_property_reply_t> pid(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1),
            nullptr));
        if (!pid || xcb_get_property_value_length(pid.get()) != 4 ||
            *static_cast<const std::uint32_t*>(xcb_get_property_value(pid.get())) != m_pid)
            continue;
        ProgramWindow found;
        found.id = window;
        const Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, nameAtom, utf8Atom, 0, 256), nullptr));
        if (name)
            found.title = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name.get())),
                                            xcb_get_property_value_length(name.get()));
        const Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
        const Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr));
        if (geometry && origin)
            found.frame = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        windows.append(found);
    }
    return windows;
}

std::optional<ProgramWindow> ProgramWindows::titled(const QString& title) const {
    for (const ProgramWindow& window : mapped()) {
        if (window.title == title)
            return window;
    }
    return std::nullopt;
}

bool ProgramWindows::answersPings(std::uint32_t window) const {
    const std::uint32_t protocols = atom("WM_PROTOCOLS");
    const std::uint32_t ping = atom("_NET_WM_PING");
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, protocols, XCB_ATOM_ATOM, 0, 32), nullptr));
    if (!reply)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / int(sizeof(xcb_atom_t));
    return std::find(atoms, atoms + count, ping) != atoms + count;
}

} // namespace vesk::bench
