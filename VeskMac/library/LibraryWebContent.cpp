#include "VeskMac/library/LibraryWebContent.h"

#include "VeskConstants/RemmetLog.h"
#include "VeskMac/library/LibraryPageChannel.h"
#include "platform/foundation/Files.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QFutureInterface>
#include <QGuiApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMouseEvent>
#include <QProcess>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QWindow>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>

namespace vesk {

namespace {

const QString storeName = QStringLiteral("store");
const QString profileStorageName = QStringLiteral("library");
const QString logCategory = QStringLiteral("MacLibrary");

QString& hostProgramOverride() {
    static QString path;
    return path;
}

bool embedsPages() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// The engine keeps a little of every profile (its preferences) in a folder of its own, named
// after the profile, beside the program's data rather than in the profile's folder. The host
// runs under the program's names, so it is the program's data folder.
QString engineRoot() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/QtWebEngine");
}
QString engineFolder() {
    return engineRoot() + u'/' + profileStorageName;
}

// The engine may go on writing a profile's last state for a moment after its process is gone
// (a child of it still exiting): the folder is removed again until it stays gone for a while.
void removeUntilSettled(const QString& path) {
    constexpr int quietRoundsWanted = 4;
    constexpr int maximumRounds = 40;
    int quietRounds = 0;
    for (int round = 0; round < maximumRounds && quietRounds < quietRoundsWanted; ++round) {
        if (QFileInfo::exists(path)) {
            QDir(path).removeRecursively();
            quietRounds = 0;
        } else {
            ++quietRounds;
        }
        QThread::msleep(50);
    }
}

struct WebsiteData {
    // The caches are being removed: no page opens until they are gone.
    int renewing = 0;
    QSet<QString> prunedRoots;
    QFuture<void> removal;
};

WebsiteData& websiteData() {
    static WebsiteData data;
    return data;
}

// Runs on a worker after the removal before it.
QFuture<void> chainRemoval(std::function<void()> work) {
    WebsiteData& data = websiteData();
    QFuture<void> previous = data.removal;
    data.removal = QtConcurrent::run([previous, work = std::move(work)]() mutable {
        previous.waitForFinished();
        work();
    });
    return data.removal;
}

// Folders of the per-launch profiles older versions made, and their engine folders.
QFuture<void> pruneFormerProfiles(const QString& root) {
    const QString store = QDir(root).filePath(storeName);
    return chainRemoval([root, store, engine = engineRoot()] {
        const QDir dir(root);
        for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (dir.filePath(name) != store)
                QDir(dir.filePath(name)).removeRecursively();
        }
        const QDir engineDir(engine);
        for (const QString& name :
             engineDir.entryList({QStringLiteral("library-*")}, QDir::Dirs | QDir::Hidden))
            QDir(engineDir.filePath(name)).removeRecursively();
    });
}

QString fullyEncoded(const QUrl& url) {
    return url.toString(QUrl::FullyEncoded);
}

} // namespace

// The one host of the process and its channel. It starts with the first page, is told to quit
// once no page is left, and a host still ending is waited for before the next one starts (the
// engine lets one process at a time use the profile's folder).
class LibraryPageProcess final : public QObject {
    Q_OBJECT
public:
    static LibraryPageProcess& instance() {
        static auto* process = new LibraryPageProcess(qApp);
        return *process;
    }

    void attach(LibraryWebContent* content) { m_contents.insert(content->m_number, content); }
    void detach(LibraryWebContent* content) {
        m_contents.remove(content->m_number);
        quitWhenIdle();
    }

    void send(const LibraryPageMessage& message) {
        if (m_ending || !m_channel) {
            m_queued.append(message);
            if (!m_ending)
                start();
            return;
        }
        m_channel->send(message);
    }

    // No page left open: the host ends by itself.
    void quitWhenIdle() {
        if (!m_channel || m_ending)
            return;
        for (const QPointer<LibraryWebContent>& content : std::as_const(m_contents)) {
            if (content && content->m_open)
                return;
        }
        askToQuit();
    }

    // Returns once no host runs; pages open in it are given back.
    QCoro::Task<void> end() {
        m_queued.clear();
        for (const QPointer<LibraryWebContent>& content : QList(m_contents.values())) {
            if (content)
                content->dropPage();
        }
        if (m_process && m_channel && !m_ending)
            askToQuit();
        // Waited for here, not on the process: it is deleted once it has ended, and a wait
        // still queued on it would never be told. Only this host: one started meanwhile stays.
        const QPointer<QProcess> process = m_process;
        if (process) {
            co_await qCoro(this, &LibraryPageProcess::hostEnded, std::chrono::seconds(15));
            if (process && process == m_process) {
                RemmetLog::error(QStringLiteral("The library page did not end when asked; it is stopped."),
                                 logCategory);
                process->kill();
                co_await qCoro(this, &LibraryPageProcess::hostEnded, std::chrono::seconds(5));
            }
            if (process && process == m_process)
                ended(process);
        }
    }

    qint64 processId() const { return m_process ? m_process->processId() : 0; }

Q_SIGNALS:
    void hostEnded();

public:
    QList<QPointer<LibraryWebContent>> contents() const { return m_contents.values(); }

private:
    explicit LibraryPageProcess(QObject* parent) : QObject(parent) {}

    void askToQuit() {
        m_ending = true;
        m_channel->send({QStringLiteral("quit"), 0, {}});
        m_channel->flush();
    }

    void start() {
        if (m_process)
            return;
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            RemmetLog::error(QStringLiteral("The library page cannot start: no channel."), logCategory);
            m_queued.clear();
            return;
        }
        const int childEnd = fds[1];
        auto* process = new QProcess(this);
        QStringList arguments{QStringLiteral("--channel"),      QString::number(childEnd),
                              QStringLiteral("--store"),        LibraryWebContent::storePath(),
                              QStringLiteral("--name"),         QCoreApplication::applicationName(),
                              QStringLiteral("--organization"), QCoreApplication::organizationName()};
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (embedsPages()) {
            arguments << QStringLiteral("--embed");
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        } else {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        }
        process->setProcessEnvironment(environment);
        process->setProgram(LibraryWebContent::hostProgram());
        process->setArguments(arguments);
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setChildProcessModifier([childEnd] {
            // Only the host's end reaches it, and it ends with this process.
            ::fcntl(childEnd, F_SETFD, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        });
        connect(process, &QProcess::finished, this, [this, process] { ended(process); });
        connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                ended(process);
        });
        m_process = process;
        process->start();
        ::close(childEnd);
        if (m_process != process) {
            // It could not start, and has been told of already.
            ::close(fds[0]);
            return;
        }
        m_channel = new LibraryPageChannel(fds[0], this);
        // A host whose channel broke unasked can do nothing more: it ends, and is told of then.
        // Asked to quit, it closes the channel itself and ends in its own time.
        connect(m_channel, &LibraryPageChannel::closed, process, [this, process] {
            if (!m_ending && process->state() != QProcess::NotRunning)
                process->kill();
        });
        connect(m_channel, &LibraryPageChannel::received, this, [this](const LibraryPageMessage& message) {
            if (const QPointer<LibraryWebContent> content = m_contents.value(message.page))
                content->handle(message);
        });
        const QList<LibraryPageMessage> queued = std::exchange(m_queued, {});
        for (const LibraryPageMessage& message : queued)
            m_channel->send(message);
    }

    void ended(QProcess* process) {
        if (process != m_process)
            return;
        const bool asked = m_ending;
        m_process = nullptr;
        process->deleteLater();
        if (m_channel) {
            m_channel->close();
            m_channel->deleteLater();
            m_channel = nullptr;
        }
        m_ending = false;
        if (!asked) {
            RemmetLog::error(QStringLiteral("The library page ended unexpectedly."), logCategory);
            m_queued.clear();
        }
        // Asked to end: a page open now waits for the next host.
        for (const QPointer<LibraryWebContent>& content : QList(m_contents.values())) {
            if (!asked && content && content->m_open) {
                content->dropPage();
                Q_EMIT content->pageLost();
            }
        }
        // Pages asked for while the host was ending.
        if (!m_queued.isEmpty())
            start();
        Q_EMIT hostEnded();
    }

    QHash<int, QPointer<LibraryWebContent>> m_contents;
    QPointer<QProcess> m_process;
    LibraryPageChannel* m_channel = nullptr;
    bool m_ending = false;
    QList<LibraryPageMessage> m_queued;
};

LibraryPageFrame::LibraryPageFrame(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("library.page"));
    setAcceptDrops(false);
}

void LibraryPageFrame::setPageWindow(QWindow* window) {
    if (m_container) {
        delete m_container.data();
    }
    if (m_window && m_window != window)
        delete m_window.data();
    m_window = window;
    if (m_still) {
        delete m_still;
        m_still = nullptr;
    }
    m_stillShown = false;
    if (!window)
        return;
    m_container = QWidget::createWindowContainer(window, this);
    m_container->setObjectName(QStringLiteral("library.page.window"));
    m_container->setAcceptDrops(false);
    place();
    if (isVisible())
        m_container->show();
    place();
}

QImage LibraryPageFrame::grabPage() const {
    if (!m_window || !m_container || !m_container->isVisible())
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

void LibraryPageFrame::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_container && !m_stillShown) {
        m_container->show();
        place();
    }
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
    // The container keeps the page's window on it as it moves and resizes; this puts it there
    // now as well, wherever the host had it.
    if (m_window && m_container && m_window->parent()) {
        const bool ownWindow = m_window->parent() == m_container->windowHandle();
        const QPoint at = ownWindow ? QPoint() : m_container->mapTo(m_container->window(), QPoint());
        m_window->setGeometry(QRect(at, size()));
    }
}

namespace {
int nextContentNumber = 1;
} // namespace

LibraryWebContent::LibraryWebContent(Url origin, std::optional<QString> environmentKey,
                                     std::shared_ptr<WebAuthBridge> bridge, QString appVersion,
                                     OpenExternally openExternally, QObject* parent)
    : QObject(parent), m_number(nextContentNumber++), m_origin(std::move(origin)),
      m_environmentKey(std::move(environmentKey)), m_bridge(std::move(bridge)), m_shellHandler(m_origin),
      m_openExternally(std::move(openExternally)), m_appVersion(std::move(appVersion)) {
    // The one store of the signed-in user; folders an older version made per launch are
    // removed once, off the main thread.
    const QString root = profilesRoot();
    m_profilePath = storePath();
    WebsiteData& data = websiteData();
    if (!data.prunedRoots.contains(root)) {
        data.prunedRoots.insert(root);
        pruneFormerProfiles(root);
    }
    m_frame = new LibraryPageFrame();
    m_frame->onPageTextRequested = [this] {
        if (m_open)
            LibraryPageProcess::instance().send(
                {QStringLiteral("text"), m_number, {{QStringLiteral("request"), nextTextRequest()}}});
    };
    LibraryPageProcess::instance().attach(this);
    if (embedsPages())
        qApp->installEventFilter(this);
}

LibraryWebContent::~LibraryWebContent() {
    *m_alive = false;
    if (m_open)
        LibraryPageProcess::instance().send({QStringLiteral("close"), m_number, {}});
    m_open = false;
    LibraryPageProcess::instance().detach(this);
    delete m_frame.data();
}

QUrl LibraryWebContent::url(const LibraryRoute& route) const {
    // The route's path is already encoded once; it is taken as it is.
    return QUrl(m_origin.toString() + route.path(), QUrl::StrictMode);
}

void LibraryWebContent::setLoadDeadline(std::chrono::milliseconds deadline) {
    m_loadDeadline = deadline;
    if (m_open)
        LibraryPageProcess::instance().send(
            {QStringLiteral("deadline"), m_number, {{QStringLiteral("ms"), qint64(deadline.count())}}});
}

void LibraryWebContent::sendOpen(const QUrl& target) {
    const QSize size = m_frame ? m_frame->size() : QSize();
    QVariantMap fields{{QStringLiteral("url"), fullyEncoded(target)},
                       {QStringLiteral("width"), size.width()},
                       {QStringLiteral("height"), size.height()},
                       {QStringLiteral("origin"), m_origin.toString()},
                       {QStringLiteral("appVersion"), m_appVersion},
                       {QStringLiteral("deadline"), qint64(m_loadDeadline.count())}};
    if (m_environmentKey)
        fields.insert(QStringLiteral("environmentKey"), *m_environmentKey);
    m_open = true;
    m_requestedUrl = target;
    LibraryPageProcess::instance().send({QStringLiteral("open"), m_number, fields});
}

void LibraryWebContent::open(const LibraryRoute& route) {
    const QUrl target = url(route);
    if (websiteData().renewing > 0) {
        // Opened once the caches are gone.
        m_resumeUrl = target;
        return;
    }
    if (m_open && m_shownUrl == target)
        return;
    sendOpen(target);
}

void LibraryWebContent::reload() {
    if (!m_open)
        return;
    LibraryPageProcess::instance().send({QStringLiteral("reload"), m_number, {}});
}

void LibraryWebContent::dropPage() {
    m_open = false;
    m_loading = false;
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
    LibraryPageProcess::instance().send({QStringLiteral("close"), m_number, {}});
    dropPage();
    LibraryPageProcess::instance().quitWhenIdle();
}

void LibraryWebContent::embed(quint64 windowId) {
    if (!m_frame || !embedsPages())
        return;
    QWindow* window = QWindow::fromWinId(WId(windowId));
    if (!window)
        return;
    m_frame->setPageWindow(window);
}

void LibraryWebContent::handle(const LibraryPageMessage& message) {
    if (!m_open)
        return;
    const QString& type = message.type;
    if (type == QLatin1String("window")) {
        embed(message.fields.value(QStringLiteral("id")).toULongLong());
    } else if (type == QLatin1String("url")) {
        m_shownUrl = QUrl(message.text(QStringLiteral("url")), QUrl::StrictMode);
        if (m_frame)
            m_frame->setProperty("pageUrl", m_shownUrl);
    } else if (type == QLatin1String("route")) {
        onRouteChange(LibraryRoute::fromPath(message.text(QStringLiteral("path"))));
    } else if (type == QLatin1String("signIn")) {
        onSignInPageShown();
    } else if (type == QLatin1String("loadStarted")) {
        m_loading = true;
        Q_EMIT loadStarted();
    } else if (type == QLatin1String("loadFinished")) {
        m_loading = false;
        const bool ok = message.fields.value(QStringLiteral("ok")).toBool();
        Q_EMIT loadFinished(ok);
        if (m_frame)
            Q_EMIT m_frame->pageLoadFinished(ok);
    } else if (type == QLatin1String("timedOut")) {
        Q_EMIT loadTimedOut();
    } else if (type == QLatin1String("external")) {
        const QUrl target(message.text(QStringLiteral("url")), QUrl::StrictMode);
        if (m_openExternally && target.isValid())
            m_openExternally(target);
    } else if (type == QLatin1String("bridge")) {
        answerBridge(message);
    } else if (type == QLatin1String("text")) {
        if (m_frame)
            Q_EMIT m_frame->pageTextArrived(message.text(QStringLiteral("text")));
        Q_EMIT pageTextArrived(message.fields.value(QStringLiteral("request")).toLongLong(),
                               message.text(QStringLiteral("text")),
                               message.fields.contains(QStringLiteral("text")));
    } else if (type == QLatin1String("shortcut")) {
        const int key = message.fields.value(QStringLiteral("key")).toInt();
        const auto modifiers =
            Qt::KeyboardModifiers(message.fields.value(QStringLiteral("modifiers")).toInt());
        triggerShortcut(QKeySequence(QKeyCombination(modifiers, Qt::Key(key))));
    }
}

void LibraryWebContent::answerBridge(const LibraryPageMessage& message) {
    ScriptMessage script;
    script.isMainFrame = message.fields.value(QStringLiteral("mainFrame")).toBool();
    script.scheme = message.text(QStringLiteral("scheme"));
    script.host = message.text(QStringLiteral("host"));
    script.port = message.fields.value(QStringLiteral("port")).toInt();
    const QByteArray body = message.fields.value(QStringLiteral("body")).toByteArray();
    if (!body.isEmpty())
        script.body = QJsonDocument::fromJson(body).array().at(0);
    const QString name = message.text(QStringLiteral("name"));
    if (name == QLatin1String("veskShell")) {
        m_shellHandler.didReceive(script);
        return;
    }
    if (name != QLatin1String("veskAuth"))
        return;
    const qint64 request = message.fields.value(QStringLiteral("request")).toLongLong();
    const int page = m_number;
    m_bridge->didReceive(
        script, [alive = std::weak_ptr<bool>(m_alive), request, page](const BridgeReply& reply) {
            if (alive.expired())
                return;
            QVariantMap fields{{QStringLiteral("request"), request}};
            if (reply.result)
                fields.insert(QStringLiteral("result"),
                              QJsonDocument(*reply.result).toJson(QJsonDocument::Compact));
            else
                fields.insert(QStringLiteral("error"), reply.errorMessage.value_or(QString()));
            LibraryPageProcess::instance().send({QStringLiteral("reply"), page, fields});
        });
}

void LibraryWebContent::triggerShortcut(const QKeySequence& sequence) {
    QWidget* window = m_frame ? m_frame->window() : nullptr;
    if (!window)
        return;
    QList<QAction*> actions = window->actions();
    actions += window->findChildren<QAction*>();
    for (QAction* action : std::as_const(actions)) {
        if (action->isEnabled() && action->shortcuts().contains(sequence)) {
            action->trigger();
            return;
        }
    }
}

bool LibraryWebContent::eventFilter(QObject* watched, QEvent* event) {
    // A click into the window's own widgets takes the keyboard back from the page's window (which
    // took it on its own click), as the window still counts as active.
    if (event->type() == QEvent::MouseButtonPress && m_frame && m_frame->container()) {
        auto* widget = qobject_cast<QWidget*>(watched);
        QWidget* window = m_frame->window();
        if (widget && widget->window() == window) {
            auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
            if (x11) {
                xcb_connection_t* connection = x11->connection();
                const auto cookie = xcb_get_input_focus(connection);
                xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(connection, cookie, nullptr);
                if (focus && focus->focus != xcb_window_t(window->winId())) {
                    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, xcb_window_t(window->winId()),
                                        XCB_CURRENT_TIME);
                    xcb_flush(connection);
                }
                free(focus);
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

qint64 LibraryWebContent::nextTextRequest() {
    static qint64 next = 1;
    return next++;
}

QCoro::Task<std::optional<QString>> LibraryWebContent::pageText() {
    if (!m_open)
        co_return std::nullopt;
    const qint64 request = nextTextRequest();
    QPointer<LibraryWebContent> self(this);
    LibraryPageProcess::instance().send(
        {QStringLiteral("text"), m_number, {{QStringLiteral("request"), request}}});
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

QString LibraryWebContent::hostProgram() {
    if (!hostProgramOverride().isEmpty())
        return hostProgramOverride();
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vesk-library-page");
}

void LibraryWebContent::setHostProgram(const QString& path) {
    hostProgramOverride() = path;
}

qint64 LibraryWebContent::hostProcessId() {
    return LibraryPageProcess::instance().processId();
}

QString LibraryWebContent::profilesRoot() {
    const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/Vesk/LibraryWeb");
    files::createDirectories(root);
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return root;
}

QString LibraryWebContent::storePath() {
    return QDir(profilesRoot()).filePath(storeName);
}

QCoro::Task<void> LibraryWebContent::removeAllWebsiteData() {
    const QString root = profilesRoot();
    const QString store = storePath();
    // A new window waits for the removal, the host's end included.
    QFutureInterface<void> hostGone;
    hostGone.reportStarted();
    chainRemoval([gone = hostGone.future()]() mutable { gone.waitForFinished(); });
    {
        // Told however this ends, or the removals after it would wait forever.
        const auto told = qScopeGuard([&hostGone] { hostGone.reportFinished(); });
        co_await LibraryPageProcess::instance().end();
    }
    pruneFormerProfiles(root);
    QFuture<void> removal = chainRemoval([store, engine = engineFolder()] {
        removeUntilSettled(store);
        removeUntilSettled(engine);
    });
    co_await removal;
}

QCoro::Task<void> LibraryWebContent::removeCachedWebsiteData() {
    WebsiteData& data = websiteData();
    ++data.renewing;
    // What each page showed, loaded again once the caches are gone.
    QList<QPointer<LibraryWebContent>> contents;
    for (const QPointer<LibraryWebContent>& content : LibraryPageProcess::instance().contents()) {
        if (content && content->m_open) {
            content->m_resumeUrl = content->shownUrl();
            contents.append(content);
        }
    }
    co_await LibraryPageProcess::instance().end();
    const QString cache = storePath() + QStringLiteral("/cache");
    QFuture<void> removal = chainRemoval([cache] { removeUntilSettled(cache); });
    co_await removal;
    --data.renewing;
    if (data.renewing > 0)
        co_return;
    for (const QPointer<LibraryWebContent>& content : QList(LibraryPageProcess::instance().contents())) {
        if (!content)
            continue;
        const auto shown = std::exchange(content->m_resumeUrl, std::nullopt);
        if (shown && !shown->isEmpty())
            content->sendOpen(*shown);
    }
}

QCoro::Task<void> LibraryWebContent::waitForWebsiteDataRemoval() {
    QFuture<void> removal = websiteData().removal;
    if (!removal.isFinished())
        co_await removal;
}

} // namespace vesk

#include "LibraryWebContent.moc"
