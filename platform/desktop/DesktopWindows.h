#pragma once
// Window hints the toolkit does not offer. On X11: on every virtual desktop
// (_NET_WM_DESKTOP 0xFFFFFFFF, _NET_WM_STATE_STICKY), and kept out of the task bar and the
// pager. Elsewhere these do nothing, and the reading answers false.

class QWidget;
class QWindow;

namespace vesk {

// Call while the window is not shown: window managers read these when a window is mapped.
void keepOnEveryDesktop(QWindow& window);
// Shows the window as a desktop program brings one back: restored from minimized, raised, and the
// window manager asked to activate it (_NET_ACTIVE_WINDOW, as the user's own request). Qt's own
// show() and activateWindow() leave a minimized window iconic.
void bringForward(QWidget& window);
// Whether the window is on every desktop, as the window manager has it (or as the hints above
// say where none runs; X11 only).
bool isKeptOnEveryDesktop(QWindow& window);

} // namespace vesk
