#pragma once
// A stand-in for the desktop's tray on the test X server: a client that owns the tray
// selection ("_NET_SYSTEM_TRAY_S<screen>") and says so to the root window, as a panel does,
// so the program's tray icon finds a host and shows. It embeds nothing. Gone with the object.

#include <cstdint>

struct xcb_connection_t;

namespace vesk::test {

class FakeTrayHost {
public:
    FakeTrayHost();
    ~FakeTrayHost();
    FakeTrayHost(const FakeTrayHost&) = delete;
    FakeTrayHost& operator=(const FakeTrayHost&) = delete;

    // True once it owns the selection.
    bool isRunning() const { return m_running; }

private:
    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_window = 0;
    bool m_running = false;
};

} // namespace vesk::test
