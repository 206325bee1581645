#pragma once
// A connection of one's own to an X display, with the screen it names: for the platform layers
// that watch the desktop beside Qt's connection, whose events then need no filter on Qt's. No
// X11 header here: the connection is xcb's opaque type, the root window its 32-bit id.

#include <QByteArray>

#include <cstdint>
#include <optional>

struct xcb_connection_t;

namespace vesk {

struct X11ScreenConnection {
    // The caller's, to disconnect.
    xcb_connection_t* connection = nullptr;
    std::uint32_t root = 0;
    int screenNumber = 0;
};

// Connects to the display (empty: $DISPLAY) and finds its screen; none, with nothing left open,
// when the display does not answer or has no such screen.
std::optional<X11ScreenConnection> connectToX11Screen(const QByteArray& display = {});

} // namespace vesk
