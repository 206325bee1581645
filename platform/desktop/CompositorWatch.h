#pragma once
// Whether a compositing manager runs on the program's screen, followed as it starts and stops.
// Without one, what a window leaves transparent shows as black, not as the windows below.
//
// On X11 the owner of the screen's _NET_WM_CM_S<n> selection is the compositor; XFixes tells
// of each change of owner. Other display servers composite always: the answer is true there.
// Main thread only; made after the application object, gone before it.

#include <QByteArray>
#include <QObject>

#include <memory>

namespace vesk {

class CompositorWatch final : public QObject {
    Q_OBJECT
public:
    // display: the X display to watch; empty, the program's ($DISPLAY).
    explicit CompositorWatch(const QByteArray& display = {}, QObject* parent = nullptr);
    ~CompositorWatch() override;

    bool isCompositing() const { return m_compositing; }

Q_SIGNALS:
    void compositingChanged(bool compositing);

private:
    class X11;
    void setCompositing(bool compositing);

    bool m_compositing = true;
    std::unique_ptr<X11> m_x11;
};

} // namespace vesk
