#pragma once
// Input as a user gives it, through the X server's test extension (clicks, keys, the pointer),
// and what the X server says of windows and the keyboard's focus.

#include <QPoint>
#include <QRect>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <initializer_list>
#include <iterator>
#include <vector>

namespace vesk::test {

// Input as a user gives it, through the X server's test extension, on a connection of its own.
class XInput {
public:
    XInput() : m_connection(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        m_root = xcb_setup_roots_iterator(setup).data->root;
        m_firstKeycode = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
            m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, count), nullptr);
        if (mapping) {
            m_perKeycode = mapping->keysyms_per_keycode;
            const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
            m_keysyms.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(mapping));
            free(mapping);
        }
    }
    ~XInput() { xcb_disconnect(m_connection); }
    bool isUsable() const { return !xcb_connection_has_error(m_connection) && !m_keysyms.empty(); }

    void moveTo(QPoint global) {
        xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, global.x(),
                            global.y(), 0);
        xcb_flush(m_connection);
    }
    WId focused() {
        xcb_get_input_focus_reply_t* focus =
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
        const WId window = focus ? WId(focus->focus) : 0;
        free(focus);
        return window;
    }
    // What a window manager does for the window it activates.
    void focus(WId window) {
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window), XCB_CURRENT_TIME);
        xcb_flush(m_connection);
    }
    void pressButton() {
        xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_connection);
    }
    void releaseButton() {
        xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_connection);
    }
    void click(QPoint global) {
        moveTo(global);
        xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_connection);
    }
    // Each key of the sequence pressed in turn, all released after, last first.
    void press(std::initializer_list<xcb_keysym_t> keys) {
        for (xcb_keysym_t key : keys)
            xcb_test_fake_input(m_connection, XCB_KEY_PRESS, keycode(key), XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                                0);
        for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
            xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, keycode(*key), XCB_CURRENT_TIME, XCB_NONE, 0,
                                0, 0);
        xcb_flush(m_connection);
    }
    // What another client may do to a window: with its parent, the X server destroys every window
    // inside it, whoever made them.
    void destroy(WId window) {
        xcb_destroy_window(m_connection, xcb_window_t(window));
        xcb_flush(m_connection);
    }
    // The window's state as its window manager has set it (WM_STATE): 1 normal, 3 iconic, 0 none.
    int windowState(WId window) {
        const char name[] = "WM_STATE";
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, sizeof(name) - 1, name), nullptr);
        if (!atom)
            return 0;
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, xcb_window_t(window), atom->atom, atom->atom, 0, 2), nullptr);
        free(atom);
        int state = 0;
        if (property && xcb_get_property_value_length(property) >= 4)
            state = int(*static_cast<const uint32_t*>(xcb_get_property_value(property)));
        free(property);
        return state;
    }
    // Where the window is on the screen and how large, as the X server has it.
    QRect geometry(WId window) {
        QRect frame;
        xcb_get_geometry_reply_t* size = xcb_get_geometry_reply(
            m_connection, xcb_get_geometry(m_connection, xcb_window_t(window)), nullptr);
        xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, xcb_window_t(window), m_root, 0, 0),
            nullptr);
        if (size && at)
            frame = QRect(at->dst_x, at->dst_y, size->width, size->height);
        free(size);
        free(at);
        return frame;
    }

private:
    xcb_keycode_t keycode(xcb_keysym_t keysym) const {
        for (size_t i = 0; i < m_keysyms.size(); ++i) {
            if (m_keysyms[i] == keysym)
                return xcb_keycode_t(m_firstKeycode + int(i / m_perKeycode));
        }
        return 0;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = XCB_NONE;
    int m_firstKeycode = 0;
    int m_perKeycode = 1;
    std::vector<xcb_keysym_t> m_keysyms;
};

constexpr xcb_keysym_t keyControl = 0xffe3;
constexpr xcb_keysym_t keyShift = 0xffe1;
constexpr xcb_keysym_t keyEnd = 0xff57;
constexpr xcb_keysym_t keyEscape = 0xff1b;

} // namespace vesk::test
