// The X11 drag source. X11 headers stay in this file.

#include "platform/dragmonitor/DragEventSource.h"
#include "platform/dragmonitor/DragTypeList.h"
#include "platform/foundation/X11Screen.h"

#include <QGuiApplication>
#include <QHash>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

namespace vesk {

DragEventSource::~DragEventSource() = default;

namespace {

// The windows a connection creates carry its resource-id base.
std::function<bool(std::uint32_t)> ownWindowsOfQt() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app)
        return [](std::uint32_t) { return false; };
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return [](std::uint32_t) { return false; };
    const xcb_setup_t* setup = xcb_get_setup(x11->connection());
    const std::uint32_t base = setup->resource_id_base;
    const std::uint32_t mask = setup->resource_id_mask;
    return [base, mask](std::uint32_t window) { return (window & ~mask) == base; };
}

template <typename T> struct Reply {
    T* value = nullptr;
    explicit Reply(T* v) : value(v) {}
    ~Reply() { std::free(value); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return value; }
    explicit operator bool() const { return value != nullptr; }
};

class X11DragEventSource final : public DragEventSource {
public:
    explicit X11DragEventSource(X11DragEventSourceOptions options) : m_options(std::move(options)) {
        // Pointer moves that make no raw motion (a warped pointer, synthetic input) are caught
        // by looking at the pointer, but only while another program's drag is on and no raw
        // motion came since the press.
        m_pollTimer.setInterval(16);
        QObject::connect(&m_pollTimer, &QTimer::timeout, this, [this] {
            wokeUp();
            pollPointer();
        });
    }
    ~X11DragEventSource() override { uninstall(); }

    QList<Monitor> install() override {
        if (m_connection)
            return m_monitors;
        if (!connect())
            return {};
        m_monitors = {Monitor::mouseDown, Monitor::mouseDragged, Monitor::mouseUp};
        return m_monitors;
    }

    void uninstall() override {
        m_pollTimer.stop();
        m_notifier.reset();
        if (m_connection)
            xcb_disconnect(m_connection);
        m_connection = nullptr;
        m_monitors.clear();
        m_buttonDown = false;
        m_rawMotionSeen = false;
    }

    qint64 dragChangeCount() const override { return m_changeCount; }

    QStringList dragTypes() const override {
        if (!m_connection || m_owner == XCB_NONE)
            return {};
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, m_owner, m_typeListAtom, XCB_ATOM_ATOM, 0, 1024),
            nullptr));
        scheduleDrain();
        if (!reply)
            return {};
        const QList<std::uint32_t> atoms = dragTypeListAtoms(
            reply->format, QByteArrayView(static_cast<const char*>(xcb_get_property_value(reply.value)),
                                          xcb_get_property_value_length(reply.value)));
        // Ask for every unknown name at once, then collect the answers.
        QList<xcb_atom_t> unknown;
        QList<xcb_get_atom_name_cookie_t> cookies;
        for (const xcb_atom_t atom : atoms) {
            if (!m_atomNames.contains(atom) && !unknown.contains(atom)) {
                unknown.append(atom);
                cookies.append(xcb_get_atom_name(m_connection, atom));
            }
        }
        for (qsizetype i = 0; i < unknown.size(); ++i) {
            Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(m_connection, cookies[i], nullptr));
            m_atomNames.insert(unknown[i],
                               name ? QString::fromLatin1(xcb_get_atom_name_name(name.value),
                                                          xcb_get_atom_name_name_length(name.value))
                                    : QString());
        }
        return dragTypeNames(atoms, m_atomNames);
    }

    QPointF pointerLocation() const override {
        if (!m_connection)
            return {};
        Reply<xcb_query_pointer_reply_t> reply(
            xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, m_root), nullptr));
        scheduleDrain();
        if (!reply)
            return {};
        return QPointF(reply->root_x, reply->root_y);
    }

private:
    xcb_atom_t internAtom(const char* name) {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(strlen(name)), name),
            nullptr));
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    bool connect() {
        const std::optional<X11ScreenConnection> screen = connectToX11Screen(m_options.display);
        if (!screen)
            return false;
        m_connection = screen->connection;
        m_root = screen->root;

        const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(m_connection, &xcb_xfixes_id);
        const xcb_query_extension_reply_t* input = xcb_get_extension_data(m_connection, &xcb_input_id);
        if (!fixes || !fixes->present || !input || !input->present) {
            uninstall();
            return false;
        }
        Reply<xcb_xfixes_query_version_reply_t> fixesVersion(xcb_xfixes_query_version_reply(
            m_connection, xcb_xfixes_query_version(m_connection, 5, 0), nullptr));
        // Raw events reach every client that selects them, grabs or not, from XInput 2.1 on.
        Reply<xcb_input_xi_query_version_reply_t> inputVersion(xcb_input_xi_query_version_reply(
            m_connection, xcb_input_xi_query_version(m_connection, 2, 2), nullptr));
        if (!fixesVersion || fixesVersion->major_version < 1 || !inputVersion ||
            inputVersion->major_version < 2 ||
            (inputVersion->major_version == 2 && inputVersion->minor_version < 1)) {
            uninstall();
            return false;
        }
        m_fixesFirstEvent = fixes->first_event;
        m_inputOpcode = input->major_opcode;
        m_selectionAtom = internAtom("XdndSelection");
        m_typeListAtom = internAtom("XdndTypeList");
        if (!m_options.isOwnWindow)
            m_options.isOwnWindow = ownWindowsOfQt();

        xcb_xfixes_select_selection_input(m_connection, m_root, m_selectionAtom,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
        selectRawEvents(false);

        m_notifier =
            std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { drain(); });
        return true;
    }

    // Buttons always; motion only while the button is down, so pointer moves wake us only
    // then. Master devices only: each press or move then comes once, not again for its
    // physical device.
    void selectRawEvents(bool withMotion) {
        struct {
            xcb_input_event_mask_t head;
            uint32_t mask;
        } mask{};
        mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
        mask.head.mask_len = 1;
        mask.mask = XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE;
        if (withMotion)
            mask.mask |= XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;
        xcb_input_xi_select_events(m_connection, m_root, 1, &mask.head);
        xcb_flush(m_connection);
    }

    void wokeUp() const {
        if (m_options.wokeUp)
            m_options.wokeUp();
    }

    // Events read while a reply was awaited sit in xcb's queue, which the socket notifier
    // does not see.
    void scheduleDrain() const {
        QTimer::singleShot(0, const_cast<X11DragEventSource*>(this),
                           [this] { const_cast<X11DragEventSource*>(this)->drain(); });
    }

    void drain() {
        if (!m_connection)
            return;
        wokeUp();
        bool motion = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            handle(event, motion);
            std::free(event);
            if (!m_connection)
                return;
        }
        if (motion)
            Q_EMIT mouseDragged();
        if (m_connection && xcb_connection_has_error(m_connection))
            uninstall();
    }

    // Runs of motion collapse into one dragged report, emitted before the next other event.
    void handle(xcb_generic_event_t* event, bool& motion) {
        const uint8_t type = event->response_type & 0x7f;
        if (type == XCB_GE_GENERIC) {
            const auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
            if (generic->extension != m_inputOpcode)
                return;
            if (generic->event_type == XCB_INPUT_RAW_MOTION) {
                // Motion still queued from before the release is dropped.
                if (m_buttonDown) {
                    motion = true;
                    // The device reports its moves: no need to look at the pointer.
                    m_rawMotionSeen = true;
                    m_pollTimer.stop();
                }
                return;
            }
            const auto* button = reinterpret_cast<xcb_input_raw_button_press_event_t*>(event);
            if (button->detail != 1)
                return;
            flushMotion(motion);
            if (generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
                if (!m_buttonDown)
                    selectRawEvents(true);
                m_buttonDown = true;
                m_rawMotionSeen = false;
                m_lastPolled.reset();
                m_pollTimer.stop();
                Q_EMIT mouseDown();
            } else if (generic->event_type == XCB_INPUT_RAW_BUTTON_RELEASE) {
                if (m_buttonDown)
                    selectRawEvents(false);
                m_buttonDown = false;
                m_pollTimer.stop();
                Q_EMIT mouseUp();
            }
            return;
        }
        if (type == m_fixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY) {
            const auto* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
            if (notify->selection != m_selectionAtom || notify->owner == XCB_NONE)
                return;
            if (m_options.isOwnWindow && m_options.isOwnWindow(notify->owner))
                return;
            flushMotion(motion);
            m_owner = notify->owner;
            ++m_changeCount;
            // Another program's drag began: follow the pointer if the device does not.
            if (m_buttonDown && !m_rawMotionSeen && !m_pollTimer.isActive()) {
                m_lastPolled = pointerLocation();
                m_pollTimer.start();
            }
        }
    }

    void pollPointer() {
        if (!m_connection || !m_buttonDown || m_rawMotionSeen) {
            m_pollTimer.stop();
            return;
        }
        const QPointF location = pointerLocation();
        const bool moved = m_lastPolled && *m_lastPolled != location;
        m_lastPolled = location;
        if (moved)
            Q_EMIT mouseDragged();
    }

    void flushMotion(bool& motion) {
        if (motion) {
            motion = false;
            Q_EMIT mouseDragged();
        }
    }

    X11DragEventSourceOptions m_options;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QList<Monitor> m_monitors;
    uint8_t m_fixesFirstEvent = 0;
    uint8_t m_inputOpcode = 0;
    xcb_atom_t m_selectionAtom = XCB_ATOM_NONE;
    xcb_atom_t m_typeListAtom = XCB_ATOM_NONE;
    xcb_window_t m_owner = XCB_NONE;
    qint64 m_changeCount = 0;
    bool m_buttonDown = false;
    QTimer m_pollTimer;
    std::optional<QPointF> m_lastPolled;
    bool m_rawMotionSeen = false;
    mutable QHash<xcb_atom_t, QString> m_atomNames;
};

class NoDragEventSource final : public DragEventSource {
public:
    QList<Monitor> install() override { return {}; }
    void uninstall() override {}
    qint64 dragChangeCount() const override { return 0; }
    QStringList dragTypes() const override { return {}; }
    QPointF pointerLocation() const override { return {}; }
};

} // namespace

std::unique_ptr<DragEventSource> makeX11DragEventSource(X11DragEventSourceOptions options) {
    return std::make_unique<X11DragEventSource>(std::move(options));
}

std::unique_ptr<DragEventSource> makeSystemDragEventSource() {
    if (QGuiApplication::platformName().startsWith(QStringLiteral("wayland")))
        return std::make_unique<NoDragEventSource>();
    return makeX11DragEventSource();
}

} // namespace vesk
