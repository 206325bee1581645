#include "VeskMac/library/LibraryPageHost.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QWebEngineView>
#include <QWindow>

#include <xcb/xcb.h>

namespace vesk {

namespace {

// Keys the page keeps for itself (editing, moving in text); other chords with Ctrl go to the
// window's menu and shortcuts.
bool pageKeepsChord(const QKeyEvent& key) {
    const Qt::KeyboardModifiers mods =
        key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!(mods & Qt::ControlModifier))
        return true;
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
    case Qt::Key_Control:
    case Qt::Key_Shift:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
        return true;
    default:
        return false;
    }
}

// Gives the page's window the keyboard: it is another client's child window, which the window
// manager never focuses on its own.
void takeKeyboardFocus(QWidget* view) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !view->windowHandle())
        return;
    xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_PARENT, xcb_window_t(view->winId()),
                        XCB_CURRENT_TIME);
    xcb_flush(x11->connection());
}

} // namespace

LibraryPageHost::LibraryPageHost(int channelFd, QString store, bool embed, QObject* parent)
    : QObject(parent), m_channel(new LibraryPageChannel(channelFd, this)), m_store(std::move(store)),
      m_embed(embed) {
    connect(m_channel, &LibraryPageChannel::received, this, &LibraryPageHost::handle);
    connect(m_channel, &LibraryPageChannel::closed, this, &LibraryPageHost::finish);
    if (!m_channel->isOpen())
        QMetaObject::invokeMethod(this, &LibraryPageHost::finish, Qt::QueuedConnection);
}

LibraryPageHost::~LibraryPageHost() {
    m_pendingReplies.clear();
    m_pages.clear();
}

LibraryPageContent* LibraryPageHost::content(int page) const {
    const auto found = m_pages.find(page);
    return found == m_pages.end() ? nullptr : found->second.get();
}

void LibraryPageHost::send(const QString& type, int page, QVariantMap fields) {
    m_channel->send({type, page, std::move(fields)});
}

void LibraryPageHost::handle(const LibraryPageMessage& message) {
    const int page = message.page;
    if (message.type == QLatin1String("open")) {
        openPage(page, message);
    } else if (message.type == QLatin1String("reload")) {
        if (auto* found = content(page))
            found->reload();
    } else if (message.type == QLatin1String("deadline")) {
        if (auto* found = content(page))
            found->setLoadDeadline(
                std::chrono::milliseconds(message.fields.value(QStringLiteral("ms")).toLongLong()));
    } else if (message.type == QLatin1String("reply")) {
        const auto reply =
            m_pendingReplies.take(message.fields.value(QStringLiteral("request")).toLongLong());
        if (!reply)
            return;
        if (message.fields.contains(QStringLiteral("result"))) {
            const auto result =
                QJsonDocument::fromJson(message.fields.value(QStringLiteral("result")).toByteArray());
            reply(BridgeReply::success(result.object()));
        } else {
            reply(BridgeReply::error(message.text(QStringLiteral("error"))));
        }
    } else if (message.type == QLatin1String("text")) {
        sendText(page, message);
    } else if (message.type == QLatin1String("close")) {
        closePage(page);
    } else if (message.type == QLatin1String("quit")) {
        finish();
    }
}

void LibraryPageHost::openPage(int page, const LibraryPageMessage& message) {
    LibraryPageContent* found = content(page);
    if (!found) {
        const auto origin = Url::parse(message.text(QStringLiteral("origin")));
        if (!origin)
            return;
        std::optional<QString> environmentKey;
        if (message.fields.contains(QStringLiteral("environmentKey")))
            environmentKey = message.text(QStringLiteral("environmentKey"));
        auto bridge = [this, page](const QString& name, const ScriptMessage& script,
                                   LibraryPageContent::Reply reply) {
            const qint64 request = m_nextRequest++;
            if (name == QLatin1String("veskAuth"))
                m_pendingReplies.insert(request, std::move(reply));
            send(QStringLiteral("bridge"), page,
                 {{QStringLiteral("request"), request},
                  {QStringLiteral("name"), name},
                  {QStringLiteral("mainFrame"), script.isMainFrame},
                  {QStringLiteral("scheme"), script.scheme},
                  {QStringLiteral("host"), script.host},
                  {QStringLiteral("port"), script.port},
                  {QStringLiteral("body"),
                   script.body.isUndefined()
                       ? QByteArray()
                       : QJsonDocument(QJsonArray{script.body}).toJson(QJsonDocument::Compact)}});
        };
        auto outside = [this, page](const QUrl& url) {
            send(QStringLiteral("external"), page,
                 {{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}});
        };
        auto made = std::make_unique<LibraryPageContent>(*origin, environmentKey,
                                                         message.text(QStringLiteral("appVersion")), m_store,
                                                         std::move(bridge), std::move(outside));
        found = made.get();
        m_pages[page] = std::move(made);
        found->onRouteChange = [this, page](const std::optional<LibraryRoute>& route) {
            if (route)
                send(QStringLiteral("route"), page, {{QStringLiteral("path"), route->path()}});
        };
        found->onSignInPageShown = [this, page] { send(QStringLiteral("signIn"), page); };
        connect(found, &LibraryPageContent::loadTimedOut, this,
                [this, page] { send(QStringLiteral("timedOut"), page); });
        QWebEnginePage* webPage = found->page();
        connect(webPage, &QWebEnginePage::urlChanged, this, [this, page](const QUrl& url) {
            send(QStringLiteral("url"), page, {{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}});
        });
        connect(webPage, &QWebEnginePage::loadStarted, this,
                [this, page] { send(QStringLiteral("loadStarted"), page); });
        connect(webPage, &QWebEnginePage::loadFinished, this, [this, page](bool ok) {
            send(QStringLiteral("loadFinished"), page, {{QStringLiteral("ok"), ok}});
        });
        if (message.fields.contains(QStringLiteral("deadline")))
            found->setLoadDeadline(
                std::chrono::milliseconds(message.fields.value(QStringLiteral("deadline")).toLongLong()));
        LibraryWebView* view = found->webView();
        view->installEventFilter(this);
        if (m_embed) {
            // Shown at once, far outside the screen and past the window manager, until the
            // program has put it into its window.
            view->setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
            view->move(-32000, -32000);
            const QSize size(message.fields.value(QStringLiteral("width")).toInt(),
                             message.fields.value(QStringLiteral("height")).toInt());
            if (!size.isEmpty())
                view->resize(size);
            view->show();
            send(QStringLiteral("window"), page, {{QStringLiteral("id"), quint64(view->winId())}});
        }
    }
    const QUrl url(message.text(QStringLiteral("url")), QUrl::StrictMode);
    if (url.isValid() && !url.isEmpty())
        found->open(url);
}

bool LibraryPageHost::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::WinIdChange && m_embed) {
        // Made again after all: the program shows the new one.
        for (const auto& [page, content] : m_pages) {
            if (content->webView() == watched && content->webView()->internalWinId())
                send(QStringLiteral("window"), page,
                     {{QStringLiteral("id"), quint64(content->webView()->winId())}});
        }
    } else if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
        // The engine's render widget, which takes the clicks and keys.
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
            child->installEventFilter(this);
    } else if (event->type() == QEvent::MouseButtonPress) {
        if (auto* widget = qobject_cast<QWidget*>(watched))
            takeKeyboardFocus(widget->window());
    } else if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!pageKeepsChord(*key)) {
            if (event->type() == QEvent::KeyPress) {
                for (const auto& [page, content] : m_pages) {
                    if (content->webView() &&
                        content->webView()->isAncestorOf(qobject_cast<QWidget*>(watched))) {
                        send(QStringLiteral("shortcut"), page,
                             {{QStringLiteral("key"), key->key()},
                              {QStringLiteral("modifiers"), int(key->modifiers())}});
                        break;
                    }
                }
            }
            event->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void LibraryPageHost::sendText(int page, const LibraryPageMessage& message) {
    LibraryPageContent* found = content(page);
    const qint64 request = message.fields.value(QStringLiteral("request")).toLongLong();
    if (!found) {
        send(QStringLiteral("text"), page, {{QStringLiteral("request"), request}});
        return;
    }
    QPointer<LibraryPageHost> self(this);
    found->page()->runJavaScript(
        QStringLiteral("document.body ? document.body.innerText : ''"),
        [self, page, request](const QVariant& text) {
            if (self)
                self->send(QStringLiteral("text"), page,
                           {{QStringLiteral("request"), request}, {QStringLiteral("text"), text.toString()}});
        });
}

void LibraryPageHost::closePage(int page) {
    m_pages.erase(page);
}

void LibraryPageHost::finish() {
    if (std::exchange(m_finished, true))
        return;
    m_pendingReplies.clear();
    // The pages go, and with the last one the profile, which writes its cookies and storage out.
    m_pages.clear();
    m_channel->flush();
    m_channel->close();
    Q_EMIT finished();
}

} // namespace vesk
