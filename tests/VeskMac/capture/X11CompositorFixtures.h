#pragma once
// Stand-ins on the X server of the test services for the compositor watch's tests: a second
// connection that owns the compositor's selection as a compositor does, and a display between
// one client and the X server that holds back the answer to "who owns the selection" while
// the test changes the owner.

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

struct xcb_connection_t;

namespace vesk::test {

// Owns _NET_WM_CM_S<n> of $DISPLAY's screen while taken; leaving closes its connection, as a
// compositor that stops does.
class CompositorStandIn {
public:
    CompositorStandIn();
    ~CompositorStandIn();
    CompositorStandIn(const CompositorStandIn&) = delete;
    CompositorStandIn& operator=(const CompositorStandIn&) = delete;

    bool isConnected() const { return m_connection != nullptr; }
    // Takes the selection; returns once the server has seen it.
    void take();
    void leave();

private:
    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_window = 0;
    std::uint32_t m_selection = 0;
};

// A display of its own (":<n>", an abstract socket, so no file is left behind) that passes one
// client's bytes to $DISPLAY's server and back, on a thread of its own. The server's answer to
// the client's first GetSelectionOwner request is held back while whileHeld runs on that
// thread, then handed over in one piece with what the server sent after it, up to and with the
// first event (or all of it after a few seconds without one). Without whileHeld nothing is held.
class HeldReplyDisplay {
public:
    explicit HeldReplyDisplay(std::function<void()> whileHeld);
    ~HeldReplyDisplay();
    HeldReplyDisplay(const HeldReplyDisplay&) = delete;
    HeldReplyDisplay& operator=(const HeldReplyDisplay&) = delete;

    // Empty when no display could be set up.
    QByteArray name() const { return m_name; }
    // Whether an answer was held.
    bool held() const { return m_held.load(); }

private:
    void run();
    bool fromClient(int client, int server);
    bool fromServer(int client, int server);

    std::function<void()> m_whileHeld;
    QByteArray m_name;
    int m_listener = -1;
    int m_stop[2] = {-1, -1};
    std::atomic<bool> m_held{false};

    // The streams as parsed so far (on the proxy's thread only).
    QByteArray m_requests;
    QByteArray m_answers;
    bool m_setupSent = false;
    bool m_setupAnswered = false;
    quint32 m_sequence = 0;
    int m_ownerAsked = -1;
    enum class Hold { waiting, holding, passed } m_hold = Hold::waiting;
    QByteArray m_heldBytes;

    std::thread m_thread;
};

} // namespace vesk::test
