/*
 * Talks to the X server in two ways. CompositorStandIn is an ordinary xcb client whose window can
 * own the compositor selection. HeldReplyDisplay works below xcb: its constructor finds a free
 * display number and starts a thread, which joins one client's socket to the real server's. That
 * thread cuts both byte streams into X11 messages, finds the sequence number of the first owner
 * request on the client's side, and looks for the reply with that number on the server's side. The
 * hold state moves one way, from waiting to holding to passed, and the parsing state belongs to
 * the thread alone.
 */
#include "X11CompositorFixtures.h"

#include <QStringBuilder>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace vesk::test {

namespace {

constexpr quint8 getSelectionOwnerRequest = 23;
constexpr quint8 errorMessage = 0;
constexpr quint8 replyMessage = 1;
constexpr quint8 genericEvent = 35;
// Seconds an answer is held at most when no event follows it.
constexpr int holdLimitMs = 5000;

// The X11 wire in the byte order our clients speak (least significant byte first).
quint16 u16(const QByteArray& bytes, qsizetype at) {
    // The casts to quint8 come first because char may be signed: a byte of 0xff would otherwise
    // widen to -1 and fill the upper bits.
    return quint16(quint8(bytes[at])) | quint16(quint8(bytes[at + 1])) << 8;
}
quint32 u32(const QByteArray& bytes, qsizetype at) {
    return quint32(u16(bytes, at)) | quint32(u16(bytes, at + 2)) << 16;
}
qsizetype padded(qsizetype length) {
    // Rounds up to the next multiple of four, as X11 pads variable-length fields: 18 becomes 20,
    // 16 stays 16.
    return (length + 3) & ~qsizetype(3);
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A stream socket may take fewer bytes than offered, so the loop goes on from where the
        // last write stopped.
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// The local socket of $DISPLAY (":<n>" or ":<n>.<screen>"); empty for any other display.
QByteArray serverSocketPath() {
    const QByteArray display = qgetenv("DISPLAY");
    if (!display.startsWith(':'))
        return {};
    const qsizetype dot = display.indexOf('.');
    // For ":1.0" the dot is at 2, so mid(1, 1) gives "1"; without a dot the length of -1 takes
    // everything after the colon.
    return "/tmp/.X11-unix/X" + display.mid(1, dot < 0 ? -1 : dot - 1);
}

int connectTo(const QByteArray& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too: the zeroed address then keeps at least one NUL
    // after the copied bytes to end the name.
    if (fd < 0 || path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path)) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

CompositorStandIn::CompositorStandIn() {
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns a connection object even when it fails, and that object still has to be
    // disconnected, which leave() does. The null pointer it leaves behind is what isConnected()
    // and take() test.
    if (xcb_connection_has_error(m_connection)) {
        leave();
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // The screen number from $DISPLAY is an index into the setup's list of roots, which can only
    // be walked one step at a time.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    m_window = xcb_generate_id(m_connection);
    // The window is there only to be named as the selection's owner. It is input-only and is not
    // mapped, so nothing appears on the screen.
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screenNumber);
    // The 0 for only_if_exists makes the server create the atom if no compositor has used the name
    // yet. Waiting for the reply also flushes the window's creation to the server.
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, quint16(name.size()), name.constData()), nullptr);
    if (!atom) {
        leave();
        return;
    }
    m_selection = atom->atom;
    std::free(atom);
}

CompositorStandIn::~CompositorStandIn() {
    leave();
}

void CompositorStandIn::take() {
    if (!m_connection)
        return;
    xcb_set_selection_owner(m_connection, m_window, m_selection, XCB_CURRENT_TIME);
    // A round trip: the server has dealt with the request before its answer comes.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

// When the connection closes, the server destroys its window and the selection loses its owner.
// Clearing the pointer makes a second call harmless, so the destructor can follow an explicit
// leave().
void CompositorStandIn::leave() {
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
}

// Each step that fails returns with m_name still empty and no thread started; the destructor
// closes whatever was opened by then.
HeldReplyDisplay::HeldReplyDisplay(std::function<void()> whileHeld) : m_whileHeld(std::move(whileHeld)) {
    if (serverSocketPath().isEmpty() || ::pipe2(m_stop, O_CLOEXEC) != 0)
        return;
    m_listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Far above the numbers the test services' X server takes; another run may hold one.
    for (int attempt = 0; m_listener >= 0 && attempt < 100 && m_name.isEmpty(); ++attempt) {
        // Numbers fall between 5000 and 8999. With process id 1234 the first try is 6234; the
        // second adds 7919, and 9153 % 4000 gives 6153.
        const int number = 5000 + int((::getpid() + attempt * 7919) % 4000);
        const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // A leading NUL names an abstract socket, where the client library looks first.
        std::memcpy(address.sun_path + 1, path.constData(), size_t(path.size()));
        // An abstract name is made of exactly the bytes the length covers, so it counts the
        // leading NUL and the path but not the unused rest of sun_path. With the whole structure's
        // size the trailing zeros would become part of the name.
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(path.size()));
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(m_listener, 1) == 0)
            m_name = ':' + QByteArray::number(number);
    }
    if (m_name.isEmpty())
        return;
    // Started last, since the thread reads the listener and the stop pipe set up above.
    m_thread = std::thread([this] { run(); });
}

HeldReplyDisplay::~HeldReplyDisplay() {
    // The byte in the pipe wakes whichever poll the thread is in. The descriptors are closed only
    // after the join, because the thread uses them until it returns; a whileHeld still running is
    // waited for.
    if (m_thread.joinable()) {
        (void)::write(m_stop[1], "x", 1);
        m_thread.join();
    }
    for (const int fd : {m_listener, m_stop[0], m_stop[1]}) {
        if (fd >= 0)
            ::close(fd);
    }
}

void HeldReplyDisplay::run() {
    pollfd arrival[] = {{m_listener, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
    while (::poll(arrival, 2, -1) < 0 && errno == EINTR) {
    }
    // Woken by the stop pipe alone: the display is going away before a client came.
    if (!(arrival[0].revents & POLLIN))
        return;
    const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    const int server = connectTo(serverSocketPath());
    while (client >= 0 && server >= 0) {
        pollfd ready[] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        // The time limit applies only while an answer is held, and starts anew at each poll, so
        // traffic in either direction extends the hold.
        const int count = ::poll(ready, 3, m_hold == Hold::holding ? holdLimitMs : -1);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 || ready[2].revents)
            break;
        if (count == 0) {
            // No event came: what was held goes as it is.
            m_hold = Hold::passed;
            if (!writeAll(client, m_heldBytes))
                break;
            continue;
        }
        // The client is served before the server, so a request has been counted before its answer
        // is looked at. A hang-up also sets revents; the read then returns 0 and ends the loop.
        if (ready[0].revents && !fromClient(client, server))
            break;
        if (ready[1].revents && !fromServer(client, server))
            break;
    }
    for (const int fd : {client, server}) {
        if (fd >= 0)
            ::close(fd);
    }
}

// Passes on at once what the client sent, counting its requests to know which answer is the
// owner's.
bool HeldReplyDisplay::fromClient(int client, int server) {
    char buffer[65536];
    const ssize_t n = ::read(client, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    const QByteArray bytes(buffer, n);
    if (!writeAll(server, bytes))
        return false;
    m_requests += bytes;
    for (;;) {
        qsizetype size = 0;
        if (!m_setupSent) {
            if (m_requests.size() < 12)
                break;
            // The setup request is 12 fixed bytes plus the authorization name and data, each
            // padded. A name of 18 bytes and data of 16 make 12 + 20 + 16 = 48.
            size = 12 + padded(u16(m_requests, 6)) + padded(u16(m_requests, 8));
        } else {
            if (m_requests.size() < 4)
                break;
            // Requests give their length in units of four bytes, header included.
            size = qsizetype(u16(m_requests, 2)) * 4;
            if (size == 0) {
                // A big request: its length follows.
                if (m_requests.size() < 8)
                    break;
                size = qsizetype(u32(m_requests, 4)) * 4;
            }
        }
        if (m_requests.size() < size)
            break;
        if (m_setupSent) {
            // X11 numbers requests from 1 after the setup and does not send the number; both ends
            // count. Replies carry only the low 16 bits, hence the mask below.
            ++m_sequence;
            if (quint8(m_requests[0]) == getSelectionOwnerRequest && m_ownerAsked < 0)
                m_ownerAsked = int(m_sequence & 0xffff);
        }
        m_setupSent = true;
        m_requests.remove(0, size);
    }
    return true;
}

// Passes on what the server sent, a whole message at a time, but for the owner's answer and
// what follows it up to the first event.
bool HeldReplyDisplay::fromServer(int client, int server) {
    char buffer[65536];
    const ssize_t n = ::read(server, buffer, sizeof buffer);
    if (n <= 0)
        return false;
    m_answers += QByteArray(buffer, n);
    for (;;) {
        qsizetype size = 0;
        if (!m_setupAnswered) {
            if (m_answers.size() < 8)
                break;
            size = 8 + qsizetype(u16(m_answers, 6)) * 4;
        } else {
            if (m_answers.size() < 32)
                break;
            const quint8 type = quint8(m_answers[0]) & 0x7f;
            // Errors and plain events are 32 bytes. Replies and generic events add a length in
            // four-byte units: a value of 2 makes 32 + 8 = 40.
            size = type == replyMessage || type == genericEvent ? 32 + qsizetype(u32(m_answers, 4)) * 4 : 32;
        }
        if (m_answers.size() < size)
            break;
        const QByteArray message = m_answers.left(size);
        m_answers.remove(0, size);
        const bool setup = !m_setupAnswered;
        m_setupAnswered = true;
        // The top bit marks an event sent by another client with SendEvent; masking it leaves the
        // event's own code.
        const quint8 type = quint8(message[0]) & 0x7f;
        switch (m_hold) {
        case Hold::waiting:
            // The setup answer must be ruled out because its first byte is 1 on success, the same
            // as a reply's.
            if (m_whileHeld && !setup && type == replyMessage && m_ownerAsked >= 0 &&
                u16(message, 2) == m_ownerAsked) {
                // whileHeld runs on this thread, so nothing is read or passed on in either
                // direction until it returns. What the server sends meanwhile waits in the socket
                // and is added to the held bytes afterwards.
                m_hold = Hold::holding;
                m_heldBytes = message;
                m_held = true;
                m_whileHeld();
            } else if (!writeAll(client, message)) {
                return false;
            }
            break;
        case Hold::holding:
            m_heldBytes += message;
            // Anything that is neither a reply nor an error is an event, which ends the hold. It
            // goes out in the same buffer as the held answer, behind it.
            if (type != replyMessage && type != errorMessage) {
                m_hold = Hold::passed;
                if (!writeAll(client, m_heldBytes))
                    return false;
            }
            break;
        case Hold::passed:
            if (!writeAll(client, message))
                return false;
            break;
        }
    }
    return true;
}

} // namespace vesk::test
