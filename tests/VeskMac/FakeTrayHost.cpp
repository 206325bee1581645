#include "tests/VeskMac/FakeTrayHost.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace vesk::test {

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const std::string& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str()),
        nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// The tray protocol's request of an icon that wants a place.
constexpr uint32_t requestDock = 0;

} // namespace

FakeTrayHost::FakeTrayHost(Docking docking) : m_docking(docking) {
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(m_connection)) {
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return;
    }
    m_root = screens.data->root;
    m_screen = QRect(0, 0, screens.data->width_in_pixels, screens.data->height_in_pixels);
    m_window = xcb_generate_id(m_connection);
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, m_root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t selection = atom(m_connection, "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber));
    const xcb_atom_t manager = atom(m_connection, "MANAGER");
    m_opcode = atom(m_connection, "_NET_SYSTEM_TRAY_OPCODE");
    if (selection == XCB_ATOM_NONE || manager == XCB_ATOM_NONE) {
        return;
    }
    xcb_set_selection_owner(m_connection, m_window, selection, XCB_CURRENT_TIME);

    xcb_client_message_event_t announce;
    std::memset(&announce, 0, sizeof announce);
    announce.response_type = XCB_CLIENT_MESSAGE;
    announce.format = 32;
    announce.window = m_root;
    announce.type = manager;
    announce.data.data32[0] = XCB_CURRENT_TIME;
    announce.data.data32[1] = selection;
    announce.data.data32[2] = m_window;
    xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&announce));

    xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
        m_connection, xcb_get_selection_owner(m_connection, selection), nullptr);
    m_running = owner && owner->owner == m_window;
    std::free(owner);
    if (m_running && m_docking != Docking::none) {
        // Dock requests are answered whenever the test's event loop runs, as a panel would.
        m_notifier =
            std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { answerRequests(); });
        answerRequests();
    }
}

FakeTrayHost::~FakeTrayHost() {
    m_notifier.reset();
    if (m_connection) {
        // The selection goes with the window and the connection; the docked icons, in the
        // connection's save set, go back to the root window before the cell goes.
        if (m_window) {
            xcb_destroy_window(m_connection, m_window);
        }
        xcb_disconnect(m_connection);
    }
}

std::optional<QRect> FakeTrayHost::dockedIcon() {
    answerRequests();
    return m_icon;
}

void FakeTrayHost::answerRequests() {
    if (!m_running) {
        return;
    }
    // Dock requests are sent to the selection's window, so they come to this connection.
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event);
            if (message->type == m_opcode && message->data.data32[1] == requestDock &&
                m_docking == Docking::bottomEdge) {
                dock(message->data.data32[2]);
            }
        }
        std::free(event);
    }
}

void FakeTrayHost::dock(uint32_t icon) {
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, icon), nullptr);
    if (!geometry) {
        return;
    }
    const int width = geometry->width;
    const int height = geometry->height;
    std::free(geometry);
    // One cell in the bottom-right corner, flush with the bottom edge. An icon that docks
    // again (the program makes its icon's window anew) takes the cell over.
    const int x = m_screen.right() + 1 - width;
    const int y = m_screen.bottom() + 1 - height;
    if (!m_cell) {
        m_cell = xcb_generate_id(m_connection);
        const uint32_t values[] = {1};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_cell, m_root, int16_t(x), int16_t(y),
                          uint16_t(width), uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
    }
    const uint32_t frame[] = {uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height)};
    xcb_configure_window(m_connection, m_cell,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT,
                         frame);
    xcb_change_save_set(m_connection, XCB_SET_MODE_INSERT, icon);
    xcb_reparent_window(m_connection, icon, m_cell, 0, 0);
    xcb_map_window(m_connection, m_cell);
    xcb_map_window(m_connection, icon);
    const uint32_t above[] = {XCB_STACK_MODE_ABOVE};
    xcb_configure_window(m_connection, icon, XCB_CONFIG_WINDOW_STACK_MODE, above);
    xcb_flush(m_connection);
    m_icon = QRect(x, y, width, height);
}

bool FakeTrayHost::clickIcon(int button) {
    answerRequests();
    if (!m_icon) {
        return false;
    }
    const QPoint centre = m_icon->center();
    xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(centre.x()),
                        int16_t(centre.y()), 0);
    xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, uint8_t(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, uint8_t(button), XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                        0);
    xcb_flush(m_connection);
    return true;
}

QRect FakeTrayHost::geometryOf(uint32_t window) {
    if (!m_running) {
        return {};
    }
    xcb_get_geometry_reply_t* size =
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
    xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
        m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr);
    QRect frame;
    if (size && at) {
        frame = QRect(at->dst_x, at->dst_y, size->width, size->height);
    }
    std::free(size);
    std::free(at);
    return frame;
}

} // namespace vesk::test
