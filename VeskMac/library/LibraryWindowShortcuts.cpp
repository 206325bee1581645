/*
 * Collects the actions that answer keys in a window from its own actions, its child objects and
 * the menus its bars show. Both the lookup and the text form build this list anew on each call, so
 * changed shortcuts are picked up.
 */
#include "VeskMac/library/LibraryWindowShortcuts.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <functional>

namespace vesk::LibraryWindowShortcuts {

namespace {

// Window and application shortcuts; widget shortcuts (the Edit menu's) answer only in their own
// widget.
bool answersKeys(const QAction* action) {
    return !action->shortcuts().isEmpty() && action->shortcutContext() != Qt::WidgetShortcut &&
           action->shortcutContext() != Qt::WidgetWithChildrenShortcut;
}

} // namespace

QList<QAction*> actions(const QWidget& window) {
    QList<QAction*> found;
    const auto add = [&found](QAction* action) {
        // An action that is both a child of the window and added to it, as the controller's Paste
        // is, turns up in two passes and is kept once.
        if (answersKeys(action) && !found.contains(action))
            found.append(action);
    };
    for (QAction* action : window.actions())
        add(action);
    for (QAction* action : window.findChildren<QAction*>())
        add(action);
    // Through what each bar shows, not whose children the items are.
    std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& items) {
        for (QAction* item : items) {
            // An item that opens a submenu stands for its contents and is not added itself.
            if (QMenu* menu = item->menu())
                walk(menu->actions());
            else
                add(item);
        }
    };
    for (const QMenuBar* bar : window.findChildren<QMenuBar*>())
        walk(bar->actions());
    return found;
}

QAction* find(const QWidget& window, const QKeySequence& sequence) {
    for (QAction* action : actions(window)) {
        // A disabled action does not end the search, so an enabled one further on with the same
        // keys can still answer.
        if (action->isEnabled() && action->shortcuts().contains(sequence))
            return action;
    }
    return nullptr;
}

QString portableText(const QWidget& window) {
    QList<QKeySequence> sequences;
    // Disabled actions are listed too, though find() passes over them.
    for (const QAction* action : actions(window))
        sequences += action->shortcuts();
    return QKeySequence::listToString(sequences, QKeySequence::PortableText);
}

} // namespace vesk::LibraryWindowShortcuts
