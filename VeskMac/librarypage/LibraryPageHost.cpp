/*
 * Runs web pages for another program, which it talks to over one channel: orders come in through
 * handle, and what the pages do goes back through send. A page is known by the number in the
 * program's messages; the first open builds its content and later ones reuse it. An event filter
 * on the page's widgets sorts keys between page and program and moves the X11 keyboard focus on a
 * click. Answers a page waits for are parked by request number until the reply comes. A quit and a
 * closed channel both end in finish, which closes the pages before the channel.
 */
#include "VeskMac/librarypage/LibraryPageHost.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>
#include <QWindow>

#include <xcb/xcb.h>

namespace vesk {

namespace fields = LibraryPageFields;
using Type = LibraryPageMessageType;

namespace {

// Keys the page keeps for itself whatever the window's shortcuts (editing, moving in text, the
// modifiers alone); the window's other shortcuts go to the window.
bool pageKeepsChord(const QKeyEvent& key) {
    // Shift and the keypad flag are left out, so Ctrl+Shift+Z is kept just as Ctrl+Z is.
    const Qt::KeyboardModifiers mods =
        key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Without Control nothing is kept here: Alt+Left goes on to be looked up among the window's
    // shortcuts.
    if (!(mods & Qt::ControlModifier))
        return false;
    switch (key.key()) {
    case Qt::Key_A:
    case Qt::Key_C:
    case Qt::Key_V:
    case Qt::Key_X:
    case Qt::Key_Y:
    case Qt::Key_Z:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
        return true;
    default:
        return false;
    }
}

bool isModifier(int key) {
    return key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_Super_L || key == Qt::Key_Super_R;
}

// Gives the page's window the keyboard: it is another client's child window, which the window
// manager never focuses on its own.
void takeKeyboardFocus(QWidget* view) {
    // Null when the application does not run on X11. A view without a window handle is left alone
    // too, since winId() would create a native window just to focus it.
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !view->windowHandle())
        return;
    // If the window later stops being viewable, the focus falls back to its parent rather than to
    // nothing.
    xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_PARENT, xcb_window_t(view->winId()),
                        XCB_CURRENT_TIME);
    // xcb only buffers the request; without the flush the focus could move long after the click.
    xcb_flush(x11->connection());
}

} // namespace

LibraryPageHost::LibraryPageHost(int channelFd, QString store, bool embed, QObject* parent)
    : QObject(parent), m_channel(new LibraryPageChannel(channelFd, this)), m_store(std::move(store)),
      m_embed(embed) {
    // Connected before the check below, and finish is queued there rather than called: it emits
    // finished(), which nobody can have connected to while the constructor still runs.
    connect(m_channel, &LibraryPageChannel::received, this, &LibraryPageHost::handle);
    connect(m_channel, &LibraryPageChannel::closed, this, &LibraryPageHost::finish);
    if (!m_channel->isOpen())
        QMetaObject::invokeMethod(this, &LibraryPageHost::finish, Qt::QueuedConnection);
    // The program keeps which of its window's parts has the keyboard from what it is told here:
    // asking the X server at a press would read what a window manager did before it.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &LibraryPageHost::reportKeyboard);
}

// Only changes are sent. When the focus goes from page 1 to page 2, each gets one message, false
// for 1 and true for 2; with no focused window, just the page that had the keyboard is told off.
void LibraryPageHost::reportKeyboard(QWindow* focused) {
    for (auto& [number, page] : m_pages) {
        QWidget* view = page.content->webView();
        const bool has = focused && view && view->windowHandle() == focused;
        if (has != page.hasKeyboard) {
            page.hasKeyboard = has;
            send(LibraryPageMessage(Type::keyboard, number).set(fields::focused, has));
        }
    }
}

LibraryPageHost::~LibraryPageHost() {
    m_pendingReplies.clear();
    closeAll();
}

// The pointer stays owned by m_pages and is good only until closePage; a number that is not open
// gives null.
LibraryPageContent* LibraryPageHost::content(int page) const {
    const auto found = m_pages.find(page);
    return found == m_pages.end() ? nullptr : found->second.content.get();
}

// Returns 0 for an object in no page, and callers test for that, so a page needs a number other
// than 0 to have its keys handled.
int LibraryPageHost::pageHolding(QObject* object) const {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget)
        return 0;
    for (const auto& [number, page] : m_pages) {
        QWidget* view = page.content->webView();
        if (view && (view == widget || view->isAncestorOf(widget)))
            return number;
    }
    return 0;
}

void LibraryPageHost::send(const LibraryPageMessage& message) {
    m_channel->send(message);
}

void LibraryPageHost::handle(const LibraryPageMessage& message) {
    const int page = message.page();
    switch (message.type()) {
    case Type::open:
        openPage(page, message);
        break;
    case Type::reload:
        if (auto* found = content(page))
            found->reload();
        break;
    case Type::setDeadline:
        if (auto* found = content(page))
            found->setLoadDeadline(std::chrono::milliseconds(message.value(fields::deadline)));
        break;
    case Type::reply: {
        // take removes the entry, so a request is answered at most once; an unknown or repeated
        // number yields an empty function and is dropped.
        const auto reply = m_pendingReplies.take(message.value(fields::request));
        if (!reply)
            break;
        // The presence of a result decides for success, not its content: bytes that are no JSON
        // object reach the page as an empty object.
        if (const auto result = message.find(fields::result))
            reply(BridgeReply::success(QJsonDocument::fromJson(*result).object()));
        else
            reply(BridgeReply::error(message.value(fields::error)));
        break;
    }
    case Type::requestText:
        sendText(page, message);
        break;
    case Type::edit: {
        const qint64 command = message.value(fields::command);
        // The range is checked before the cast, so a number that names no command never becomes an
        // EditCommand.
        if (auto* found = content(page); found && command >= 1 && command <= lastEditCommand)
            found->edit(EditCommand(command));
        break;
    }
    case Type::close:
        closePage(page);
        break;
    case Type::quit:
        finish();
        break;
    default:
        // What only the program takes.
        break;
    }
}

// Origin, environment key, deadline and size count only when the page is first made. A later open
// of the same number just replaces the shortcuts and loads the URL.
void LibraryPageHost::openPage(int page, const LibraryPageMessage& message) {
    LibraryPageContent* found = content(page);
    if (!found) {
        // Checked before anything is stored, so an origin that does not parse leaves no entry
        // behind.
        const auto origin = Url::parse(message.value(fields::origin));
        if (!origin)
            return;
        auto bridge = [this, page](const QString& name, const ScriptMessage& script,
                                   LibraryPageContent::Reply reply) {
            // Every message uses up a number, but only a veskAuth one is parked; a reply to any
            // other number finds nothing to call.
            const qint64 request = m_nextRequest++;
            if (name == QLatin1String("veskAuth"))
                m_pendingReplies.insert(request, std::move(reply));
            // The body travels inside a one-element array because a JSON document holds only an
            // array or object at its top: the string "x" goes as ["x"], the number 5 as [5].
            // Undefined goes as empty bytes, which keeps it apart from null, sent as [null].
            send(LibraryPageMessage(Type::bridge, page)
                     .set(fields::request, request)
                     .set(fields::name, name)
                     .set(fields::mainFrame, script.isMainFrame)
                     .set(fields::scheme, script.scheme)
                     .set(fields::host, script.host)
                     .set(fields::port, script.port)
                     .set(fields::body,
                          script.body.isUndefined()
                              ? QByteArray()
                              : QJsonDocument(QJsonArray{script.body}).toJson(QJsonDocument::Compact)));
        };
        auto outside = [this, page](const QUrl& url) {
            send(LibraryPageMessage(Type::external, page).set(fields::url, url.toString(QUrl::FullyEncoded)));
        };
        auto made = std::make_unique<LibraryPageContent>(*origin, message.find(fields::environmentKey),
                                                         message.value(fields::appVersion), m_store,
                                                         std::move(bridge), std::move(outside));
        found = made.get();
        m_pages[page].content = std::move(made);
        // The callbacks and connections are in place before the first load at the end of this
        // method, so its events are reported as well. A URL that is no route sends nothing here,
        // but still goes out as a plain URL below.
        found->onRouteChange = [this, page](const std::optional<LibraryRoute>& route) {
            if (route)
                send(LibraryPageMessage(Type::route, page).set(fields::path, route->path()));
        };
        found->onSignInPageShown = [this, page] { send(LibraryPageMessage(Type::signIn, page)); };
        found->onPasteOutsideEditing = [this, page] { send(LibraryPageMessage(Type::paste, page)); };
        connect(found, &LibraryPageContent::loadTimedOut, this,
                [this, page] { send(LibraryPageMessage(Type::timedOut, page)); });
        QWebEnginePage* webPage = found->page();
        connect(webPage, &QWebEnginePage::urlChanged, this, [this, page](const QUrl& url) {
            send(LibraryPageMessage(Type::url, page).set(fields::url, url.toString(QUrl::FullyEncoded)));
        });
        connect(webPage, &QWebEnginePage::loadStarted, this,
                [this, page] { send(LibraryPageMessage(Type::loadStarted, page)); });
        connect(webPage, &QWebEnginePage::loadingChanged, this,
                [this, page](const QWebEngineLoadingInfo& info) {
                    // The start is already reported through loadStarted; passing it on here would
                    // announce a finished load at its beginning.
                    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
                        return;
                    // Failed is what never reached the page: not an answer of the server's, whatever its
                    // status, nor a load that another one took the place of.
                    constexpr int abortedByAnother = -3;
                    // A load that ends with HTTP status 404 is sent as ok, one replaced by another
                    // (-3) too; a host name that cannot be resolved is sent as not ok.
                    const bool failed = info.status() != QWebEngineLoadingInfo::LoadSucceededStatus &&
                                        info.errorDomain() != QWebEngineLoadingInfo::HttpStatusCodeDomain &&
                                        info.errorCode() != abortedByAnother;
                    send(LibraryPageMessage(Type::loadFinished, page).set(fields::ok, !failed));
                });
        if (const auto deadline = message.find(fields::deadline))
            found->setLoadDeadline(std::chrono::milliseconds(*deadline));
        LibraryWebView* view = found->webView();
        view->installEventFilter(this);
        if (m_embed) {
            // Shown at once, far outside the screen and past the window manager, until the
            // program has put it into its window.
            view->setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
            view->move(-32000, -32000);
            const QSize size(int(message.value(fields::width)), int(message.value(fields::height)));
            // A width or height of 0 or less leaves the view at its own size.
            if (!size.isEmpty())
                view->resize(size);
            view->show();
            send(LibraryPageMessage(Type::window, page).set(fields::windowId, qint64(view->winId())));
        }
    }
    // Replaced on every open, also for a page that exists. The text is a list such as "Ctrl+F;
    // Ctrl+L", in the portable form that does not depend on the user's language.
    m_pages[page].shortcuts =
        QKeySequence::listFromString(message.value(fields::shortcuts), QKeySequence::PortableText);
    const QUrl url(message.value(fields::url), QUrl::StrictMode);
    // An empty or malformed URL loads nothing, so an open can serve to update the shortcuts alone.
    if (url.isValid() && !url.isEmpty())
        found->open(url);
}

// What the page keeps is ruled out first, so Ctrl+C stays with the page even if the program lists
// it.
bool LibraryPageHost::isWindowShortcut(int page, const QKeyEvent& key) const {
    if (isModifier(key.key()) || pageKeepsChord(key))
        return false;
    const auto found = m_pages.find(page);
    if (found == m_pages.end())
        return false;
    // The keypad flag is removed so that Ctrl+5 matches from either block of keys. The rest must
    // match exactly: Ctrl+Shift+F is not Ctrl+F.
    const QKeySequence pressed(QKeyCombination(key.modifiers() & ~Qt::KeypadModifier, Qt::Key(key.key())));
    return found->second.shortcuts.contains(pressed);
}

bool LibraryPageHost::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::WinIdChange:
        if (m_embed) {
            // Made again after all: the program shows the new one.
            if (const int page = pageHolding(watched);
                page && content(page)->webView() == watched && content(page)->webView()->internalWinId())
                send(LibraryPageMessage(Type::window, page)
                         .set(fields::windowId, qint64(content(page)->webView()->winId())));
        }
        break;
    // A child may still be under construction when it is added, and the cast to QWidget then
    // fails; the polished event comes once it is complete. Installing the filter twice does no
    // harm, as Qt keeps it once. Through the child's own filter, its children are reached in turn.
    case QEvent::ChildAdded:
    case QEvent::ChildPolished:
        // The engine's render widget, which takes the clicks and keys.
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            child->installEventFilter(this);
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A press that ends a double click comes as the latter alone.
        if (auto* widget = qobject_cast<QWidget*>(watched))
            takeKeyboardFocus(widget->window());
        break;
    // One key stroke can arrive twice, first as ShortcutOverride, then as KeyPress. Both are
    // claimed, the first so that Qt does not use the key for a shortcut of its own, but only the
    // press acts, so the program hears of it once. Returning true keeps the key from the page.
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        const int page = pageHolding(watched);
        if (!page)
            break;
        const bool press = event->type() == QEvent::KeyPress;
        // Tested before the shortcuts, because pageKeepsChord would leave Ctrl+V to the page. It
        // covers the platform's other paste keys too, such as Shift+Insert.
        if (key->matches(QKeySequence::Paste)) {
            // The page's own paste where it edits, the window's elsewhere.
            if (press)
                content(page)->edit(EditCommand::paste);
            event->accept();
            return true;
        }
        if (isWindowShortcut(page, *key)) {
            if (press)
                send(LibraryPageMessage(Type::shortcut, page)
                         .set(fields::key, key->key())
                         .set(fields::modifiers, int(key->modifiers() & ~Qt::KeypadModifier)));
            event->accept();
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void LibraryPageHost::sendText(int page, const LibraryPageMessage& message) {
    LibraryPageContent* found = content(page);
    const qint64 request = message.value(fields::request);
    // An unknown page is still answered, without a text, so that the program does not wait on the
    // request.
    if (!found) {
        send(LibraryPageMessage(Type::text, page).set(fields::request, request));
        return;
    }
    // The script's result comes later, when the host may be gone; the guarded pointer is null by
    // then.
    QPointer<LibraryPageHost> self(this);
    found->page()->runJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"),
                                 [self, page, request](const QVariant& text) {
                                     if (self)
                                         self->send(LibraryPageMessage(Type::text, page)
                                                        .set(fields::request, request)
                                                        .set(fields::text, text.toString()));
                                 });
}

void LibraryPageHost::closePage(int page) {
    // Taken out of the map before the content is destroyed, so events raised while it goes down
    // find no such page, and reportKeyboard does not touch a half-destroyed one.
    auto node = m_pages.extract(page);
    if (node.empty())
        return;
    if (QWidget* view = node.mapped().content->webView())
        view->removeEventFilter(this);
    node.mapped().content.reset();
}

void LibraryPageHost::closeAll() {
    // The first entry is looked up afresh each time, as closePage removes it from the map.
    while (!m_pages.empty())
        closePage(m_pages.begin()->first);
}

void LibraryPageHost::finish() {
    // Marked at the start, so a second call, such as the channel's closed signal after a quit,
    // does nothing and finished() is emitted once.
    if (std::exchange(m_finished, true))
        return;
    m_pendingReplies.clear();
    // The pages go, and with the last one the profile, which writes its cookies and storage out.
    closeAll();
    // After the pages, since closing them can still send messages, and before the close, which
    // ends the way out for them.
    m_channel->flush();
    m_channel->close();
    Q_EMIT finished();
}

} // namespace vesk
