#include "VeskMac/library/LibraryPageFrame.h"

#include "VeskMac/shell/VeskPalette.h"
#include "VeskMac/shell/VeskStyles.h"
#include "platform/foundation/Localization.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlatformSurfaceEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <xcb/xcb.h>

namespace vesk {

namespace {

QString text(const char* key) {
    return localized(localization::VeskMac, key);
}

xcb_connection_t* xConnection() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The window that has the X input focus, or none (also while the focus follows the pointer).
xcb_window_t inputFocus(xcb_connection_t* connection) {
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const xcb_window_t window =
        focus && focus->focus > XCB_INPUT_FOCUS_POINTER_ROOT ? focus->focus : XCB_NONE;
    free(focus);
    return window;
}

bool isInMenuBar(QWidget* widget) {
    for (; widget; widget = widget->parentWidget()) {
        if (qobject_cast<QMenuBar*>(widget))
            return true;
    }
    return false;
}

} // namespace

LibraryPageFrame::LibraryPageFrame(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("library.page"));
    setAcceptDrops(false);

    m_stoppedNotice = new QWidget(this);
    m_stoppedNotice->setObjectName(QStringLiteral("library.page.stopped"));
    setPaletteColor(m_stoppedNotice, QPalette::Window, VeskPalette::background());
    m_stoppedNotice->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(m_stoppedNotice);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(12);
    m_stoppedText = new QLabel(m_stoppedNotice);
    m_stoppedText->setObjectName(QStringLiteral("library.page.stopped.text"));
    m_stoppedText->setFont(systemFont(15, QFont::DemiBold));
    m_stoppedText->setAlignment(Qt::AlignCenter);
    setTextColor(m_stoppedText, VeskPalette::textPrimary());
    column->addWidget(m_stoppedText, 0, Qt::AlignHCenter);
    auto* reload = new QPushButton(text("Reload"), m_stoppedNotice);
    reload->setObjectName(QStringLiteral("library.page.reload"));
    connect(reload, &QPushButton::clicked, this, [this] { onReload(); });
    column->addWidget(reload, 0, Qt::AlignHCenter);
    m_stoppedNotice->hide();

    m_keyboardRetry.setSingleShot(true);
    m_keyboardRetry.setInterval(25);
    connect(&m_keyboardRetry, &QTimer::timeout, this, &LibraryPageFrame::tryReturnKeyboard);
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        qApp->installEventFilter(this);
        qApp->installNativeEventFilter(this);
    }
}

LibraryPageFrame::~LibraryPageFrame() {
    if (qApp)
        qApp->removeEventFilter(this);
}

void LibraryPageFrame::setPageWindow(QWindow* window) {
    delete m_container.data();
    if (m_window && m_window != window)
        delete m_window.data();
    if (m_window != window)
        m_pageKeyboard = false;
    m_window = window;
    m_pageWindowId = window ? window->winId() : 0;
    delete m_still;
    m_still = nullptr;
    m_stillShown = false;
    // Put into a frame that is hidden, the page's window could not be seen, and a frame drawn into
    // it as it goes in crashes the software GL rasteriser: it goes in once the frame shows, and
    // waits where the host keeps it, outside the screen.
    if (window && isVisible())
        embedPageWindow();
}

void LibraryPageFrame::parkPageWindow() {
    // Qt destroys a window's native window when it closes, and the X server every window inside
    // it, whoever made it: the page's window goes to the root first, where the host keeps it until
    // the frame shows again.
    xcb_connection_t* connection = xConnection();
    if (!connection || !m_pageWindowId)
        return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_unmap_window(connection, xcb_window_t(m_pageWindowId));
    xcb_reparent_window(connection, xcb_window_t(m_pageWindowId), root, -32000, -32000);
    xcb_flush(connection);
    // The container and the page's window object go with it, once Qt is done destroying.
    if (QWidget* container = std::exchange(m_container, nullptr).data()) {
        // Hidden for good: shown again with the window before it goes, it would take the page's
        // window back from the next container.
        container->hide();
        container->deleteLater();
    }
    m_window = nullptr;
}

void LibraryPageFrame::embedPageWindow() {
    if (!m_window && m_pageWindowId)
        m_window = QWindow::fromWinId(m_pageWindowId);
    if (!m_window)
        return;
    m_container = QWidget::createWindowContainer(m_window, this);
    m_container->setObjectName(QStringLiteral("library.page.window"));
    m_container->setAcceptDrops(false);
    m_container->show();
    place();
}

QImage LibraryPageFrame::grabPage() const {
    if (!pageShown())
        return {};
    QScreen* screen = m_container->screen();
    if (!screen)
        return {};
    return screen->grabWindow(m_window->winId()).toImage();
}

void LibraryPageFrame::setShowsStill(bool still) {
    if (still == m_stillShown || !m_container)
        return;
    if (still) {
        const QImage image = grabPage();
        if (!m_still) {
            m_still = new QLabel(this);
            m_still->setObjectName(QStringLiteral("library.page.still"));
            m_still->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        m_still->setPixmap(QPixmap::fromImage(image));
        m_still->setGeometry(rect());
        m_still->show();
        m_still->lower();
        m_container->hide();
    } else {
        if (m_still)
            m_still->hide();
        if (isVisible())
            m_container->show();
    }
    m_stillShown = still;
}

void LibraryPageFrame::setStopped(Stop stop) {
    m_stop = stop;
    switch (stop) {
    case Stop::couldNotStart:
        m_stoppedText->setText(text("The page could not be started."));
        break;
    case Stop::couldNotLoad:
        m_stoppedText->setText(text("The page could not be loaded."));
        break;
    default:
        m_stoppedText->setText(text("The page stopped unexpectedly."));
        break;
    }
    m_stoppedNotice->setGeometry(rect());
    m_stoppedNotice->setVisible(stop != Stop::none);
    m_stoppedNotice->raise();
    // The page's own window, still there after a failed load, would cover the notice.
    if (m_container && !m_stillShown)
        m_container->setVisible(stop == Stop::none && isVisible());
}

bool LibraryPageFrame::pageWindowIsGone() const {
    xcb_connection_t* connection = xConnection();
    if (!connection || !m_pageWindowId)
        return false;
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(
        connection, xcb_get_geometry(connection, xcb_window_t(m_pageWindowId)), nullptr);
    free(geometry);
    return geometry == nullptr;
}

bool LibraryPageFrame::pageShown() const {
    return m_window && m_container && m_container->isVisible();
}

bool LibraryPageFrame::pageHasKeyboard() const {
    return m_pageKeyboard && pageShown();
}

void LibraryPageFrame::setPageTookKeyboard(bool took) {
    // Losing the X focus gives nothing back: a window manager takes it for its frame at every
    // press, and a menu for its popup.
    if (took && pageShown())
        m_pageKeyboard = true;
}

bool LibraryPageFrame::performEditCommand(EditCommand command) {
    if (!pageHasKeyboard())
        return false;
    // The page gets its keyboard back before the command, which acts on what has focus there.
    returnKeyboard();
    onEditCommand(command);
    return true;
}

void LibraryPageFrame::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if ((m_window || m_pageWindowId) && !m_container)
        embedPageWindow();
    if (m_container && !m_stillShown && m_stop == Stop::none)
        m_container->show();
    place();
}

void LibraryPageFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void LibraryPageFrame::place() {
    if (m_container)
        m_container->setGeometry(rect());
    if (m_still)
        m_still->setGeometry(rect());
    m_stoppedNotice->setGeometry(rect());
    // The container keeps the page's window on it as it moves and resizes; this puts it there
    // now as well, wherever the host had it.
    if (m_window && m_container && m_window->parent()) {
        const bool ownWindow = m_window->parent() == m_container->windowHandle();
        const QPoint at = ownWindow ? QPoint() : m_container->mapTo(m_container->window(), QPoint());
        m_window->setGeometry(QRect(at, size()));
    }
}

bool LibraryPageFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::PlatformSurface &&
        static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
            QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
        parkPageWindow();
    // A press that ends a double click comes as the latter alone.
    const bool press =
        event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    if (press && m_container)
        takeKeyboardBack(qobject_cast<QWidget*>(watched));
    // Qt gives the window the X focus while one of its menus is open, and a window manager gives
    // it to the window as it activates it: the page gets it back once the last menu has gone
    // (after the chosen command ran), or the window is active again.
    if (m_pageKeyboard && ((event->type() == QEvent::Hide && qobject_cast<QMenu*>(watched)) ||
                           (event->type() == QEvent::WindowActivate && watched == window())))
        returnKeyboardSoon();
    return QWidget::eventFilter(watched, event);
}

bool LibraryPageFrame::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // The X focus came to the window itself (a window manager activating it, Qt after a menu):
    // the page, which has the window's keyboard, gets it.
    if (!m_pageKeyboard || eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_FOCUS_IN)
        return false;
    const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
    if (focus->event == xcb_window_t(window()->internalWinId()) &&
        focus->detail != XCB_NOTIFY_DETAIL_INFERIOR && focus->detail != XCB_NOTIFY_DETAIL_POINTER)
        returnKeyboardSoon();
    return false;
}

void LibraryPageFrame::returnKeyboard() {
    m_keyboardTries = 0;
    tryReturnKeyboard();
}

void LibraryPageFrame::returnKeyboardSoon() {
    // A menu that closes, or a window manager that activates the window, settles the X focus in
    // its own time: asked again for a moment until it is on the window.
    m_keyboardTries = 40;
    m_keyboardRetry.start();
}

void LibraryPageFrame::tryReturnKeyboard() {
    if (!pageHasKeyboard())
        return;
    // A menu closed by a key is still the active popup as it hides.
    const QWidget* popup = QApplication::activePopupWidget();
    xcb_connection_t* connection = xConnection();
    // Only from the window itself: another window or program that has the X focus keeps it.
    if (!connection || (popup && popup->isVisible()) ||
        inputFocus(connection) != xcb_window_t(window()->winId())) {
        if (m_keyboardTries-- > 0)
            m_keyboardRetry.start();
        return;
    }
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, xcb_window_t(m_window->winId()),
                        XCB_CURRENT_TIME);
    xcb_flush(connection);
}

void LibraryPageFrame::takeKeyboardBack(QWidget* pressed) {
    // A click into the window's own widgets takes the keyboard back from the page's window (which
    // took it on its own click), as the window still counts as active. The menu bar is not one:
    // its Edit commands are for whatever had the keyboard.
    QWidget* window = this->window();
    if (!pressed || pressed->window() != window || isInMenuBar(pressed))
        return;
    m_pageKeyboard = false;
    xcb_connection_t* connection = xConnection();
    if (!connection)
        return;
    if (inputFocus(connection) != xcb_window_t(window->winId())) {
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()),
                            XCB_CURRENT_TIME);
        xcb_flush(connection);
    }
}

} // namespace vesk
