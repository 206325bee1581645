#pragma once
// What the system tells us of drags in other programs: the left button going down, moving
// while down and coming up anywhere on the screen; a count that grows whenever another
// program puts something on the drag selection; the types it offers; and the pointer.
//
// On X11 this is XInput 2 raw events and XFixes selection-owner events for XdndSelection on
// the root window, read on the main loop: raw motion only while the left button is down, and
// a look at the pointer (for moves that make no raw motion) only while another program's drag
// is on. Drags our own windows start are left out. Where the display server offers no such
// signal (Wayland), install() installs nothing.

#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace vesk {

class DragEventSource : public QObject {
    Q_OBJECT

public:
    enum class Monitor { mouseDown, mouseDragged, mouseUp };

    using QObject::QObject;
    ~DragEventSource() override;

    // Installs what the system allows and answers what was installed; already installed
    // monitors are answered as they are.
    virtual QList<Monitor> install() = 0;
    virtual void uninstall() = 0;

    // Grows each time another program takes the drag selection.
    virtual qint64 dragChangeCount() const = 0;
    // The MIME types the current drag offers, in its order; empty when unknown.
    virtual QStringList dragTypes() const = 0;
    // In screen pixels.
    virtual QPointF pointerLocation() const = 0;

Q_SIGNALS:
    void mouseDown();
    void mouseDragged();
    void mouseUp();
};

struct X11DragEventSourceOptions {
    // Empty: $DISPLAY.
    QByteArray display;
    // Whether a window belongs to this process; its drags are not reported. Unset: the
    // windows of the Qt application's own X connection.
    std::function<bool(std::uint32_t window)> isOwnWindow;
    // Called each time the source is woken on the main loop (X events to read, a look at the
    // pointer); for measuring how often that is.
    std::function<void()> wokeUp;
};

// The X11 source; on a session without X11 its install() installs nothing.
std::unique_ptr<DragEventSource> makeX11DragEventSource(X11DragEventSourceOptions options = {});
// The source for this session: X11 unless the program runs on Wayland, where no source sees
// other programs' drags and install() installs nothing.
std::unique_ptr<DragEventSource> makeSystemDragEventSource();

} // namespace vesk
