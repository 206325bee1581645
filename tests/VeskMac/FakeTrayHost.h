#pragma once
// A stand-in for the desktop's tray on the test X server: a client that owns the tray
// selection ("_NET_SYSTEM_TRAY_S<screen>") and says so to the root window, as a panel does,
// so the program's tray icon finds a host and shows. By default it embeds nothing; told to,
// it docks the icon that asks into a cell in the bottom-right corner of the screen, as a
// bottom panel's tray does, and clicks it as the user would (the X server's test extension
// moves the one pointer). One icon at a time. Gone with the object.

#include <QRect>

#include <cstdint>
#include <memory>
#include <optional>

class QSocketNotifier;
struct xcb_connection_t;

namespace vesk::test {

class FakeTrayHost {
public:
    enum class Docking { none, bottomEdge };

    explicit FakeTrayHost(Docking docking = Docking::none);
    ~FakeTrayHost();
    FakeTrayHost(const FakeTrayHost&) = delete;
    FakeTrayHost& operator=(const FakeTrayHost&) = delete;

    // True once it owns the selection.
    bool isRunning() const { return m_running; }
    // The screen's size as the X server has it.
    QRect screenGeometry() const { return m_screen; }

    // Where the docked icon is on the screen; none until an icon is docked.
    std::optional<QRect> dockedIcon();
    // Presses and releases the pointer button (1 left, 3 right) over the docked icon.
    bool clickIcon(int button);
    // Where a window is on the screen and how large, as the X server has it; empty when it
    // has no such window.
    QRect geometryOf(std::uint32_t window);

private:
    void answerRequests();
    void dock(std::uint32_t icon);

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_root = 0;
    std::uint32_t m_window = 0;
    std::uint32_t m_opcode = 0;
    Docking m_docking = Docking::none;
    QRect m_screen;
    bool m_running = false;
    // The window the docked icon sits in.
    std::uint32_t m_cell = 0;
    std::optional<QRect> m_icon;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace vesk::test
