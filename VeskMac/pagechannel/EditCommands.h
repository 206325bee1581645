#pragma once
// The Edit menu's commands, and the part of a window that takes them itself while it has the
// keyboard (the library window's page, which is another process's window: no widget of this
// process has focus there). The menu asks such a part of the active window before the focused
// widget.

#include <QtGlobal>

namespace vesk {

enum class EditCommand : quint8 { undo = 1, redo, cut, copy, paste, selectAll };
inline constexpr quint8 lastEditCommand = quint8(EditCommand::selectAll);

class EditCommandTarget {
public:
    virtual ~EditCommandTarget() = default;
    // Takes the command when it has the keyboard; false leaves it to the focused widget.
    virtual bool performEditCommand(EditCommand command) = 0;
    // Whether it has its window's keyboard, though the X focus is in another client's window.
    virtual bool holdsKeyboard() const = 0;
};

} // namespace vesk
