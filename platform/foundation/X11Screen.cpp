/*
 * Opens an xcb connection and finds the root window of the screen that the display name selects,
 * disconnecting on each failure path.
 */
#include "platform/foundation/X11Screen.h"

#include <xcb/xcb.h>

namespace vesk {

std::optional<X11ScreenConnection> connectToX11Screen(const QByteArray& display) {
    int screenNumber = 0;
    xcb_connection_t* connection =
        xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    // xcb_connect returns an object even when it fails, and that object still has to be
    // disconnected.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return std::nullopt;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem || !screens.data) {
        xcb_disconnect(connection);
        return std::nullopt;
    }
    return X11ScreenConnection{connection, screens.data->root, screenNumber};
}

} // namespace vesk
