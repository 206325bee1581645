#pragma once
// Input as a user gives it, through the X server's test extension (clicks, keys, the pointer),
// and what the X server says of windows and the keyboard's focus.

#include <QPoint>
#include <QRect>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

#include <poll.h>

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

    // Whether a window of the process `pid` (by its _NET_WM_PID) is viewable on the X server before
    // the deadline: it looks again at every change in the tree, its own or a window manager's frames.
    // (xdotool's search gives up with an X error when another client's window goes as it reads it,
    // which parallel tests make happen.)
    bool waitForAViewableWindowOf(qint64 pid, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        xcb_connection_t* const c = m_connection;
        if (xcb_connection_has_error(c))
            return false;
        const xcb_window_t root = m_root;
        static const char pidName[] = "_NET_WM_PID";
        std::unique_ptr<xcb_intern_atom_reply_t, void (*)(void*)> pidAtom(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof pidName - 1, pidName), nullptr), std::free);
        if (!pidAtom)
            return false;
        const uint32_t watched = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;

        // One level below the root is a top-level or a frame; a frame holds its client.
        const auto found = [&](auto& self, xcb_window_t window, int depth) -> bool {
            std::unique_ptr<xcb_query_tree_reply_t, void (*)(void*)> tree(
                xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), std::free);
            if (!tree)
                return false; // gone as we looked
            const xcb_window_t* children = xcb_query_tree_children(tree.get());
            for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
                const xcb_window_t child = children[i];
                if (depth == 0)
                    xcb_change_window_attributes(c, child, XCB_CW_EVENT_MASK, &watched);
                std::unique_ptr<xcb_get_window_attributes_reply_t, void (*)(void*)> attributes(
                    xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, child), nullptr),
                    std::free);
                if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                    continue;
                std::unique_ptr<xcb_get_property_reply_t, void (*)(void*)> property(
                    xcb_get_property_reply(
                        c, xcb_get_property(c, 0, child, pidAtom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr),
                    std::free);
                if (property && xcb_get_property_value_length(property.get()) == 4 &&
                    *static_cast<const uint32_t*>(xcb_get_property_value(property.get())) == uint32_t(pid))
                    return true;
                if (depth < 2 && self(self, child, depth + 1))
                    return true;
            }
            return false;
        };

        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &watched);
        while (!found(found, root, 0)) {
            xcb_flush(c);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            // Changes seen while the tree was read count as much as those still to come.
            bool changed = false;
            while (xcb_generic_event_t* event = xcb_poll_for_queued_event(c)) {
                std::free(event); // errors of windows gone as they were read come here too
                changed = true;
            }
            if (changed)
                continue;
            pollfd ready{xcb_get_file_descriptor(c), POLLIN, 0};
            if (::poll(&ready, 1, int(left.count())) <= 0 || xcb_connection_has_error(c))
                return false;
            while (xcb_generic_event_t* event = xcb_poll_for_event(c))
                std::free(event);
        }
        return true;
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
