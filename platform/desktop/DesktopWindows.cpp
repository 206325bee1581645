#include "platform/desktop/DesktopWindows.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace vesk {

namespace {

xcb_connection_t* x11Connection() {
    auto* app = qGuiApp;
    if (!app)
        return nullptr;
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

constexpr uint32_t everyDesktop = 0xFFFFFFFF;

} // namespace

void keepOnEveryDesktop(QWindow& window) {
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom(connection, "_NET_WM_DESKTOP"),
                        XCB_ATOM_CARDINAL, 32, 1, &everyDesktop);
    // Appended: the toolkit keeps states it does not manage itself when it maps the window.
    const xcb_atom_t states[] = {atom(connection, "_NET_WM_STATE_STICKY"),
                                 atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 atom(connection, "_NET_WM_STATE_SKIP_PAGER")};
    const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
    xcb_delete_property(connection, id, state);
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 3, states);
    xcb_flush(connection);
}

void bringForward(QWidget& window) {
    if (window.isMinimized())
        window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
    xcb_connection_t* connection = x11Connection();
    if (!connection || !window.windowHandle())
        return;
    // Source 2: a direct request of the user's (the tray's item, the launcher, the program started
    // again), which a window manager does not hold back as it may an application's own.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window.winId());
    message.type = atom(connection, "_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2;
    message.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

bool isKeptOnEveryDesktop(QWindow& window) {
    xcb_connection_t* connection = x11Connection();
    if (!connection)
        return false;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const auto read = [&](const char* name, xcb_atom_t type) {
        const auto cookie = xcb_get_property(connection, 0, id, atom(connection, name), type, 0, 32);
        return std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>(
            xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    };
    // A window manager owns both properties once the window is mapped: it says "every desktop"
    // with the desktop number (openbox, which has no sticky state), or with the sticky state.
    const auto desktop = read("_NET_WM_DESKTOP", XCB_ATOM_CARDINAL);
    if (desktop && xcb_get_property_value_length(desktop.get()) == 4 &&
        *static_cast<const uint32_t*>(xcb_get_property_value(desktop.get())) == everyDesktop)
        return true;
    const auto states = read("_NET_WM_STATE", XCB_ATOM_ATOM);
    if (!states)
        return false;
    const xcb_atom_t sticky = atom(connection, "_NET_WM_STATE_STICKY");
    const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(states.get()));
    const int count = xcb_get_property_value_length(states.get()) / 4;
    for (int i = 0; i < count; ++i) {
        if (values[i] == sticky)
            return true;
    }
    return false;
}

} // namespace vesk
