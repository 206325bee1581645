#include "VeskMac/library/LibraryWebContent.h"

#include "VeskMac/library/LibraryWebsiteData.h"
#include "VeskMac/library/LibraryWindowShortcuts.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWindow>

#include <QCoro/QCoroSignal>

namespace vesk {

namespace fields = LibraryPageFields;

namespace {

QString fullyEncoded(const QUrl& url) {
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

LibraryWebContent::LibraryWebContent(LibraryPageProcess& process, Url origin,
                                     std::optional<QString> environmentKey,
                                     std::shared_ptr<WebAuthBridge> bridge, QString appVersion,
                                     OpenExternally openExternally, QObject* parent)
    : QObject(parent), m_process(process), m_number(process.attach(this)), m_origin(std::move(origin)),
      m_environmentKey(std::move(environmentKey)), m_bridge(std::move(bridge)), m_shellHandler(m_origin),
      m_openExternally(std::move(openExternally)), m_appVersion(std::move(appVersion)) {
    m_frame = new LibraryPageFrame();
    m_frame->onPageTextRequested = [this] {
        if (m_open)
            m_process.send(message(LibraryPageMessageType::requestText)
                               .set(fields::request, m_process.nextTextRequest()));
    };
    m_frame->onReload = [this] { reload(); };
    m_frame->onEditCommand = [this](EditCommand command) {
        if (m_open)
            m_process.send(message(LibraryPageMessageType::edit).set(fields::command, qint64(command)));
    };
}

LibraryWebContent::~LibraryWebContent() {
    *m_alive = false;
    if (m_open)
        m_process.send(message(LibraryPageMessageType::close));
    m_open = false;
    m_process.detach(m_number);
    delete m_frame.data();
}

QUrl LibraryWebContent::url(const LibraryRoute& route) const {
    return libraryPageUrl(m_origin, route);
}

void LibraryWebContent::setLoadDeadline(std::chrono::milliseconds deadline) {
    m_loadDeadline = deadline;
    if (m_open)
        m_process.send(
            message(LibraryPageMessageType::setDeadline).set(fields::deadline, qint64(deadline.count())));
}

void LibraryWebContent::sendOpen(const QUrl& target) {
    const QSize size = m_frame ? m_frame->size() : QSize();
    QWidget* window = m_frame ? m_frame->window() : nullptr;
    LibraryPageMessage open = message(LibraryPageMessageType::open);
    open.set(fields::url, fullyEncoded(target))
        .set(fields::width, size.width())
        .set(fields::height, size.height())
        .set(fields::origin, m_origin.toString())
        .set(fields::appVersion, m_appVersion)
        .set(fields::deadline, qint64(m_loadDeadline.count()))
        .set(fields::shortcuts, window ? LibraryWindowShortcuts::portableText(*window) : QString());
    if (m_environmentKey)
        open.set(fields::environmentKey, *m_environmentKey);
    m_open = true;
    m_requestedUrl = target;
    m_stoppedUrl.clear();
    if (m_frame)
        m_frame->setStopped(LibraryPageFrame::Stop::none);
    m_process.send(open);
}

void LibraryWebContent::open(const LibraryRoute& route) {
    const QUrl target = url(route);
    if (m_process.websiteData().isRenewing()) {
        // Opened once the caches are gone.
        m_resumeUrl = target;
        return;
    }
    if (m_open && m_shownUrl == target)
        return;
    sendOpen(target);
}

void LibraryWebContent::reload() {
    if (!m_open) {
        if (!m_stoppedUrl.isEmpty())
            sendOpen(m_stoppedUrl);
        return;
    }
    if (m_frame && m_frame->pageWindowIsGone()) {
        // Its window went with another that held it: the host makes the page again, with a
        // window of its own.
        const QUrl shown = shownUrl();
        m_process.send(message(LibraryPageMessageType::close));
        dropPage();
        sendOpen(shown);
        return;
    }
    m_process.send(message(LibraryPageMessageType::reload));
}

void LibraryWebContent::dropPage() {
    m_open = false;
    m_loading = false;
    m_loadFailed = false;
    m_requestedUrl.clear();
    m_shownUrl.clear();
    if (m_frame) {
        m_frame->setProperty("pageUrl", QUrl());
        m_frame->setPageWindow(nullptr);
    }
}

void LibraryWebContent::releasePage() {
    if (!m_open)
        return;
    m_process.send(message(LibraryPageMessageType::close));
    dropPage();
    m_process.quitWhenIdle();
}

void LibraryWebContent::hostEnded(End how) {
    const QUrl shown = shownUrl();
    dropPage();
    if (how == End::asked)
        return;
    m_stoppedUrl = shown;
    if (m_frame)
        m_frame->setStopped(how == End::couldNotStart ? LibraryPageFrame::Stop::couldNotStart
                                                      : LibraryPageFrame::Stop::ended);
    Q_EMIT pageLost();
}

void LibraryWebContent::holdForRenewal() {
    m_resumeUrl = shownUrl();
}

void LibraryWebContent::resumeAfterRenewal() {
    const auto shown = std::exchange(m_resumeUrl, std::nullopt);
    if (shown && !shown->isEmpty())
        sendOpen(*shown);
}

void LibraryWebContent::embed(quint64 windowId) {
    if (!m_frame || !LibraryPageProcess::embedsPages())
        return;
    QWindow* window = QWindow::fromWinId(WId(windowId));
    if (!window)
        return;
    m_frame->setPageWindow(window);
}

void LibraryWebContent::received(const LibraryPageMessage& message) {
    if (!m_open)
        return;
    switch (message.type()) {
    case LibraryPageMessageType::window:
        embed(quint64(message.value(fields::windowId)));
        break;
    case LibraryPageMessageType::url:
        m_shownUrl = QUrl(message.value(fields::url), QUrl::StrictMode);
        if (m_frame)
            m_frame->setProperty("pageUrl", m_shownUrl);
        break;
    case LibraryPageMessageType::route:
        onRouteChange(LibraryRoute::fromPath(message.value(fields::path)));
        break;
    case LibraryPageMessageType::signIn:
        onSignInPageShown();
        break;
    case LibraryPageMessageType::loadStarted:
        m_loading = true;
        if (m_frame && m_frame->stopped() == LibraryPageFrame::Stop::couldNotLoad)
            m_frame->setStopped(LibraryPageFrame::Stop::none);
        Q_EMIT loadStarted();
        break;
    case LibraryPageMessageType::loadFinished: {
        m_loading = false;
        const bool ok = message.value(fields::ok);
        m_loadFailed = !ok;
        if (m_frame)
            m_frame->setStopped(ok ? LibraryPageFrame::Stop::none : LibraryPageFrame::Stop::couldNotLoad);
        Q_EMIT loadFinished(ok);
        if (m_frame)
            Q_EMIT m_frame->pageLoadFinished(ok);
        break;
    }
    case LibraryPageMessageType::timedOut:
        Q_EMIT loadTimedOut();
        break;
    case LibraryPageMessageType::external: {
        const QUrl target(message.value(fields::url), QUrl::StrictMode);
        if (m_openExternally && target.isValid())
            m_openExternally(target);
        break;
    }
    case LibraryPageMessageType::bridge:
        answerBridge(message);
        break;
    case LibraryPageMessageType::text: {
        const auto text = message.find(fields::text);
        if (m_frame)
            Q_EMIT m_frame->pageTextArrived(text.value_or(QString()));
        Q_EMIT pageTextArrived(message.value(fields::request), text.value_or(QString()), text.has_value());
        break;
    }
    case LibraryPageMessageType::shortcut: {
        const auto key = Qt::Key(message.value(fields::key));
        const auto modifiers = Qt::KeyboardModifiers(int(message.value(fields::modifiers)));
        triggerShortcut(QKeySequence(QKeyCombination(modifiers, key)));
        break;
    }
    case LibraryPageMessageType::paste:
        onPaste();
        break;
    case LibraryPageMessageType::keyboard:
        if (m_frame)
            m_frame->setPageTookKeyboard(message.value(fields::focused));
        break;
    default:
        // What only the host takes.
        break;
    }
}

void LibraryWebContent::answerBridge(const LibraryPageMessage& message) {
    ScriptMessage script;
    script.isMainFrame = message.value(fields::mainFrame);
    script.scheme = message.value(fields::scheme);
    script.host = message.value(fields::host);
    script.port = int(message.value(fields::port));
    const QByteArray body = message.value(fields::body);
    if (!body.isEmpty())
        script.body = QJsonDocument::fromJson(body).array().at(0);
    const QString name = message.value(fields::name);
    if (name == QLatin1String("veskShell")) {
        m_shellHandler.didReceive(script);
        return;
    }
    if (name != QLatin1String("veskAuth"))
        return;
    const qint64 request = message.value(fields::request);
    // The answer goes to the host that asked, while this page is still open there: a page given
    // back, a host that ended or a user who signed out meanwhile gets nothing.
    const quint64 host = m_process.hostGeneration();
    QPointer<LibraryWebContent> self(this);
    m_bridge->didReceive(script, [self, host, request](const BridgeReply& reply) {
        if (!self || !self->m_open)
            return;
        LibraryPageMessage answer = self->message(LibraryPageMessageType::reply);
        answer.set(fields::request, request);
        if (reply.result)
            answer.set(fields::result, QJsonDocument(*reply.result).toJson(QJsonDocument::Compact));
        else
            answer.set(fields::error, reply.errorMessage.value_or(QString()));
        self->m_process.sendToHost(host, answer);
    });
}

void LibraryWebContent::triggerShortcut(const QKeySequence& sequence) {
    QWidget* window = m_frame ? m_frame->window() : nullptr;
    if (!window)
        return;
    if (QAction* action = LibraryWindowShortcuts::find(*window, sequence))
        action->trigger();
}

QCoro::Task<std::optional<QString>> LibraryWebContent::pageText() {
    if (!m_open)
        co_return std::nullopt;
    const qint64 request = m_process.nextTextRequest();
    QPointer<LibraryWebContent> self(this);
    m_process.send(message(LibraryPageMessageType::requestText).set(fields::request, request));
    while (self) {
        const auto arrived =
            co_await qCoro(self.data(), &LibraryWebContent::pageTextArrived, std::chrono::seconds(10));
        if (!arrived)
            co_return std::nullopt;
        const auto& [answered, text, hasText] = *arrived;
        if (answered == request)
            co_return hasText ? std::optional<QString>(text) : std::nullopt;
    }
    co_return std::nullopt;
}

} // namespace vesk
