/*
 * Tells whether some client owns the screen's compositing-manager selection, and emits a signal
 * when that changes. The constructor opens a separate X connection, asks XFixes for owner changes,
 * then reads the present owner; later events arrive through a socket notifier and drain(). Both
 * paths end in setCompositing(), which holds the one shared answer and drops repeats. Off X11, or
 * when the connection cannot be set up, the answer stays at its initial true.
 */
#include "platform/desktop/CompositorWatch.h"

#include "platform/foundation/X11Screen.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>

namespace vesk {

namespace {

// Owns a reply that xcb allocated with malloc, hence free() and no copying. A null value means the
// request failed, which the bool conversion tests.
template <typename T> struct Reply {
    explicit Reply(T* reply) : value(reply) {}
    ~Reply() { std::free(value); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return value; }
    explicit operator bool() const { return value != nullptr; }
    T* value;
};

} // namespace

// A connection of its own: the selection events then reach us without a filter on Qt's.
class CompositorWatch::X11 {
public:
    explicit X11(CompositorWatch& watch) : m_watch(watch) {}
    // The notifier goes first because it watches the descriptor that xcb_disconnect closes.
    ~X11() {
        m_notifier.reset();
        if (m_connection)
            xcb_disconnect(m_connection);
    }

    // A false return may leave m_connection open; the constructor then destroys this object, whose
    // destructor closes it. The callbacks that capture this are set up only on paths that return
    // true, so none outlives a failed attempt.
    bool connect(const QByteArray& display) {
        const std::optional<X11ScreenConnection> screen = connectToX11Screen(display);
        if (!screen)
            return false;
        m_connection = screen->connection;
        const xcb_window_t root = screen->root;
        // Screen 0 gives _NET_WM_CM_S0. The 0 passed to xcb_intern_atom creates the atom if it
        // does not exist yet, so the watch can begin before any compositor has run.
        const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen->screenNumber);
        Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
            m_connection,
            xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(name.size()), name.constData()), nullptr));
        if (!atom)
            return false;
        m_selection = atom->atom;

        // This data belongs to xcb's own cache and must not be freed, so it is not wrapped in
        // Reply.
        const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(m_connection, &xcb_xfixes_id);
        if (fixes && fixes->present) {
            // XFixes expects a client to negotiate the version before its other requests. Without
            // the extension there is no notifier, and the owner read below remains the answer.
            Reply<xcb_xfixes_query_version_reply_t> version(xcb_xfixes_query_version_reply(
                m_connection, xcb_xfixes_query_version(m_connection, 1, 0), nullptr));
            if (version) {
                m_fixesFirstEvent = fixes->first_event;
                xcb_xfixes_select_selection_input(
                    m_connection, root, m_selection,
                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
                m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection),
                                                               QSocketNotifier::Read);
                QObject::connect(m_notifier.get(), &QSocketNotifier::activated, &m_watch,
                                 [this] { drain(); });
            }
        }
        // Asked after selecting the events: a change in between is then not lost.
        Reply<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr));
        m_watch.setCompositing(owner && owner->owner != XCB_NONE);
        // Events read while the reply was awaited sit in xcb's queue, which the notifier does not see.
        QTimer::singleShot(0, &m_watch, [this] { drain(); });
        return true;
    }

private:
    void drain() {
        if (!m_connection)
            return;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            // The mask removes the top bit, which marks events sent by another client. A first
            // event of 0 means XFixes was not set up, and everything read is discarded.
            if (m_fixesFirstEvent &&
                (event->response_type & 0x7f) == m_fixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY) {
                const auto* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
                if (notify->selection == m_selection)
                    m_watch.setCompositing(notify->subtype ==
                                               XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER &&
                                           notify->owner != XCB_NONE);
            }
            std::free(event);
        }
        if (xcb_connection_has_error(m_connection)) {
            // The server went away; nothing more will be told.
            m_notifier.reset();
        }
    }

    CompositorWatch& m_watch;
    xcb_connection_t* m_connection = nullptr;
    xcb_atom_t m_selection = XCB_NONE;
    uint8_t m_fixesFirstEvent = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

CompositorWatch::CompositorWatch(const QByteArray& display, QObject* parent) : QObject(parent) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    m_x11 = std::make_unique<X11>(*this);
    if (!m_x11->connect(display))
        m_x11.reset();
}

CompositorWatch::~CompositorWatch() = default;

// The value is stored before the signal, so a slot that calls isCompositing() gets the new one.
// The first call comes from within the constructor, before anyone can connect: users read
// isCompositing() once, then follow the signal.
void CompositorWatch::setCompositing(bool compositing) {
    if (m_compositing == compositing)
        return;
    m_compositing = compositing;
    Q_EMIT compositingChanged(compositing);
}

} // namespace vesk
