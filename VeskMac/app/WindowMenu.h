#pragma once
// The program's own windows at the end of its Window menu. No desktop here lists a program's
// windows for it, so the menu does: one item per window shown, the one in front checked;
// choosing one brings that window forward. Main thread only.

#include <QList>

class QMenu;
class QWidget;

namespace vesk {

// Restores the window from minimized, shows and raises it, and asks the window manager to make
// it the active window (on X through _NET_ACTIVE_WINDOW): show, raise and activate alone leave
// a minimized window iconic.
void bringForward(QWidget* window);

namespace WindowMenu {

// The windows of the program the user sees: ordinary windows and dialogs that are shown,
// minimized ones included; not menus, tool tips, the shelf's panel nor the tray icon's widget.
// In the order of their titles.
QList<QWidget*> openWindows();

// The one of them in front: the active window, else the one of them that was active last (the
// library window while its page, another process's window, has the keyboard); none when
// neither is open.
QWidget* frontWindow();

// Lists openWindows() at the end of the menu, after a separator, each time the menu is about
// to show. Each item is checkable, named "menu.window." and the window's object name, and
// titled by the window's title.
void listWindowsIn(QMenu& menu);

} // namespace WindowMenu

} // namespace vesk
