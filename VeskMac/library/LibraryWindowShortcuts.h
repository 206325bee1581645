#pragma once
// The keys a library window answers itself: its own actions and its widgets', and the items of
// the menus its bar shows (which the program's one menu bar owns). The page keeps every other
// chord; these it hands to the window, whose actions they trigger as if typed in the sidebar.

#include <QKeySequence>
#include <QList>

class QAction;
class QWidget;

namespace vesk::LibraryWindowShortcuts {

// Every action that answers a key in the window, the Edit menu's excepted (they act on what has
// the keyboard, the page included).
QList<QAction*> actions(const QWidget& window);
// The enabled one of them whose shortcuts hold the sequence, or none.
QAction* find(const QWidget& window, const QKeySequence& sequence);
// Their shortcuts, in the portable text form the page host reads.
QString portableText(const QWidget& window);

} // namespace vesk::LibraryWindowShortcuts
