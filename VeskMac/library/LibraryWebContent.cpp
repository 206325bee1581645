#include "VeskMac/library/LibraryWebContent.h"

#include "VeskMac/library/LibraryBridgeChannel.h"

#include "platform/foundation/Files.h"

#include <QChildEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QUuid>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

namespace vesk {

namespace {

// The page's side of the bridge, in the main world. It keeps no secret: it only turns
// postMessage into DOM events for the relay and the relay's answers into settled promises.
const char shimSource[] = R"JS((function () {
  'use strict';
  if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.veskAuth) return;
  var pending = {};
  var next = 1;
  document.addEventListener('vesk-bridge-reply', function (event) {
    var detail = event.detail;
    if (typeof detail !== 'string') return;
    var message;
    try { message = JSON.parse(detail); } catch (error) { return; }
    if (!message || typeof message.id !== 'number') return;
    var entry = pending[message.id];
    if (!entry) return;
    delete pending[message.id];
    var reply = message.reply || {};
    if (typeof reply.error === 'string') entry.reject(new Error(reply.error));
    else entry.resolve(reply.result);
  });
  function post(name, body, answered) {
    var id = next++;
    var text;
    try { text = JSON.stringify(body === undefined ? null : body); } catch (error) { text = 'null'; }
    if (typeof text !== 'string') text = 'null';
    var request = JSON.stringify({ id: id, name: name, body: text });
    if (!answered) {
      document.dispatchEvent(new CustomEvent('vesk-bridge-request', { detail: request }));
      return undefined;
    }
    return new Promise(function (resolve, reject) {
      pending[id] = { resolve: resolve, reject: reject };
      document.dispatchEvent(new CustomEvent('vesk-bridge-request', { detail: request }));
    });
  }
  var handlers = Object.freeze({
    veskAuth: Object.freeze({ postMessage: function (body) { return post('veskAuth', body, true); } }),
    veskShell: Object.freeze({ postMessage: function (body) { post('veskShell', body, false); } })
  });
  try {
    Object.defineProperty(window, 'webkit', {
      value: Object.freeze({ messageHandlers: handlers }), enumerable: false, configurable: false, writable: false
    });
  } catch (error) {}
})();
)JS";

// The shell's side, in an isolated world of the main frame: the page's scripts cannot reach
// the channel. The nonce names this document; answers for another document are ignored.
const char relaySource[] = R"JS(
(function () {
  'use strict';
  if (typeof qt === 'undefined' || !qt.webChannelTransport) return;
  var bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  var nonce = Array.prototype.map.call(bytes, function (b) { return ('0' + b.toString(16)).slice(-2); }).join('');
  var bridge = null;
  var waiting = [];
  function forward(message) { bridge.post(nonce, location.origin, message.id, message.name, message.body); }
  new QWebChannel(qt.webChannelTransport, function (channel) {
    bridge = channel.objects.veskBridge;
    bridge.reply.connect(function (forNonce, id, reply) {
      if (forNonce !== nonce) return;
      var parsed;
      try { parsed = JSON.parse(reply); } catch (error) { return; }
      document.dispatchEvent(new CustomEvent('vesk-bridge-reply', { detail: JSON.stringify({ id: id, reply: parsed }) }));
    });
    bridge.hello(nonce);
    var queued = waiting;
    waiting = null;
    queued.forEach(forward);
  });
  document.addEventListener('vesk-bridge-request', function (event) {
    var detail = event.detail;
    if (typeof detail !== 'string') return;
    var message;
    try { message = JSON.parse(detail); } catch (error) { return; }
    if (!message || typeof message.id !== 'number' || typeof message.body !== 'string') return;
    if (message.name !== 'veskAuth' && message.name !== 'veskShell') return;
    if (waiting) waiting.push(message);
    else forward(message);
  });
})();
)JS";

QString webChannelLibrary() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QWebEngineScript documentStartScript(const QString& name, const QString& source, quint32 world) {
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(world);
    script.setRunsOnSubFrames(false);
    return script;
}

std::optional<Url> toUrl(const QUrl& url) {
    if (url.isEmpty())
        return std::nullopt;
    return Url::parse(url.toString(QUrl::FullyEncoded));
}

// The profiles of this process, and the removal still running.
struct WebsiteData {
    QSet<QString> live;
    QSet<QString> removeWhenGone;
    // Folders of profiles released by this process, not removed yet.
    QSet<QString> released;
    QList<QPointer<QWebEngineProfile>> liveProfiles;
    QList<QPointer<LibraryWebContent>> liveContents;
    QSet<QString> prunedRoots;
    QFuture<void> removal;
};

WebsiteData& websiteData() {
    static WebsiteData data;
    return data;
}

QString profileStorageName(const QString& profilePath) {
    return QStringLiteral("library-") + QFileInfo(profilePath).fileName();
}

// The engine keeps a little of every profile (its preferences) in a folder of its own, named
// after the profile, beside the program's data rather than in the profile's folder.
QString engineFolderOf(const QString& profilePath) {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/QtWebEngine/") + profileStorageName(profilePath);
}

void removeFolders(const QString& root, const QString& engineRoot, const QSet<QString>& keep) {
    const QDir dir(root);
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString path = dir.filePath(name);
        if (!keep.contains(path))
            QDir(path).removeRecursively();
    }
    const QDir engine(engineRoot);
    for (const QString& name : engine.entryList({QStringLiteral("library-*")}, QDir::Dirs | QDir::Hidden)) {
        if (!keep.contains(dir.filePath(name.mid(8))))
            QDir(engine.filePath(name)).removeRecursively();
    }
}

// The engine goes on writing a released profile's last state (cache index, network state)
// for a moment after the profile object is gone, and has no signal for when it is done: the
// folder is removed again until it stays gone for a while.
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

// Removes every profile folder not in use, after the removal before it; the folders of
// profiles this process released are watched until the engine has let go of them.
QFuture<void> startRemoval(const QString& root) {
    WebsiteData& data = websiteData();
    const QSet<QString> keep = data.live;
    QStringList released;
    for (const QString& path : std::exchange(data.released, {}))
        released << path << engineFolderOf(path);
    const QString engineRoot =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/QtWebEngine");
    QFuture<void> previous = data.removal;
    data.removal = QtConcurrent::run([root, engineRoot, keep, released, previous]() mutable {
        previous.waitForFinished();
        removeFolders(root, engineRoot, keep);
        for (const QString& path : released)
            removeUntilSettled(path);
    });
    return data.removal;
}

// A profile's former cache folder, once the engine has let go of it.
void removeCacheFolder(const QString& path) {
    WebsiteData& data = websiteData();
    QFuture<void> previous = data.removal;
    data.removal = QtConcurrent::run([path, previous]() mutable {
        previous.waitForFinished();
        removeUntilSettled(path);
    });
}

void removeOneFolder(const QString& path) {
    WebsiteData& data = websiteData();
    QFuture<void> previous = data.removal;
    const QString engineFolder = engineFolderOf(path);
    data.removal = QtConcurrent::run([path, engineFolder, previous]() mutable {
        previous.waitForFinished();
        removeUntilSettled(path);
        removeUntilSettled(engineFolder);
    });
}

} // namespace

class LibraryWebPage final : public QWebEnginePage {
public:
    LibraryWebPage(QWebEngineProfile* profile, LibraryWebContent* content)
        : QWebEnginePage(profile, content), m_content(content) {
        connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
            m_content->decideNewWindow(request.requestedUrl());
        });
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        switch (m_content->navigationDecision(toUrl(url), isMainFrame)) {
        case LibraryNavigationDecision::allow:
            return true;
        case LibraryNavigationDecision::openExternally:
            m_content->openOutside(url);
            return false;
        case LibraryNavigationDecision::cancel:
            return false;
        }
        return false;
    }

    // The page's console stays out of our logs: it may echo what the bridge carried.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {}

private:
    LibraryWebContent* m_content;
};

LibraryBridgeChannel::LibraryBridgeChannel(LibraryWebContent* content)
    : QObject(content), m_content(content) {}

void LibraryBridgeChannel::post(const QString& nonce, const QString& origin, int id, const QString& name,
                                const QString& body) {
    m_content->deliver(nonce, origin, id, name, body);
}

LibraryWebView::LibraryWebView(QWidget* parent) : QWebEngineView(parent) {
    setAcceptDrops(false);
}

bool LibraryWebView::event(QEvent* event) {
    // The engine puts its render widget in as a child, which would take drops itself.
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished)
        refuseDrops(static_cast<QChildEvent*>(event)->child());
    return QWebEngineView::event(event);
}

bool LibraryWebView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished)
        refuseDrops(static_cast<QChildEvent*>(event)->child());
    return QWebEngineView::eventFilter(watched, event);
}

void LibraryWebView::refuseDrops(QObject* object) {
    if (auto* widget = qobject_cast<QWidget*>(object)) {
        widget->setAcceptDrops(false);
        widget->installEventFilter(this);
        for (QWidget* child : widget->findChildren<QWidget*>())
            child->setAcceptDrops(false);
    }
}

LibraryWebContent::LibraryWebContent(Url origin, std::optional<QString> environmentKey,
                                     std::shared_ptr<WebAuthBridge> bridge, QString appVersion,
                                     OpenExternally openExternally, QObject* parent)
    : QObject(parent), m_origin(std::move(origin)), m_bridge(std::move(bridge)), m_shellHandler(m_origin),
      m_openExternally(std::move(openExternally)), m_environmentKey(std::move(environmentKey)),
      m_appVersion(std::move(appVersion)) {

    // One profile per generation, in a fresh folder; folders a former process left are
    // removed once, off the main thread.
    const QString root = profilesRoot();
    m_profilePath = QDir(root).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    files::createDirectories(m_profilePath);
    WebsiteData& data = websiteData();
    data.live.insert(m_profilePath);
    if (!data.prunedRoots.contains(root)) {
        data.prunedRoots.insert(root);
        startRemoval(root);
    }

    data.liveContents.append(this);
    m_view = new LibraryWebView();
    buildPage();

    m_loadDeadline.setSingleShot(true);
    m_loadDeadline.setInterval(defaultLoadDeadline);
    connect(&m_loadDeadline, &QTimer::timeout, this, [this] {
        m_page->triggerAction(QWebEnginePage::Stop);
        Q_EMIT loadTimedOut();
    });
}

void LibraryWebContent::buildPage() {
    WebsiteData& data = websiteData();
    m_profile = new QWebEngineProfile(profileStorageName(m_profilePath), this);
    m_profile->setPersistentStoragePath(m_profilePath + QStringLiteral("/storage"));
    m_profile->setCachePath(cachePath());
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    m_profile->setHttpUserAgent(userAgent(m_profile->httpUserAgent(), m_appVersion));
    data.liveProfiles.append(m_profile);

    // Links the engine itself cannot load (mailto, tel, any other scheme) come to the
    // navigation hook too, which alone decides; the engine never hands one to the desktop.
    m_profile->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
    m_page = new LibraryWebPage(m_profile, this);
    m_channel = new QWebChannel(this);
    m_channelObject = new LibraryBridgeChannel(this);
    m_channel->registerObject(QStringLiteral("veskBridge"), m_channelObject);
    m_page->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);
    installScripts(m_environmentKey);

    m_view->setPage(m_page);
    connect(m_page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) { urlDidChange(url); });
    // The engine takes no deadline of its own for a load: every load of the page gets ours.
    connect(m_page, &QWebEnginePage::loadStarted, &m_loadDeadline, qOverload<>(&QTimer::start));
    connect(m_page, &QWebEnginePage::loadFinished, &m_loadDeadline, &QTimer::stop);
    connect(m_page, &QWebEnginePage::loadFinished, this, [this] { m_freshLoadPending = false; });
}

QString LibraryWebContent::cachePath() const {
    return m_profilePath + (m_cacheGeneration == 0 ? QStringLiteral("/cache")
                                                   : QStringLiteral("/cache-%1").arg(m_cacheGeneration));
}

void LibraryWebContent::renewWithoutCache() {
    const QUrl shown = m_page->url();
    m_loadDeadline.stop();
    // The engine's own cache clearing has no end to wait for, and a page cannot leave its
    // profile: page, bridge and profile go, in that order, and a new profile starts with an
    // empty cache folder; cookies and storage stay in the profile's storage folder.
    const QString formerCache = cachePath();
    delete m_page;
    m_page = nullptr;
    delete m_channel;
    m_channel = nullptr;
    delete m_channelObject;
    m_channelObject = nullptr;
    delete m_profile;
    m_profile = nullptr;
    websiteData().liveProfiles.removeAll(nullptr);
    QDir(formerCache).removeRecursively();
    // The engine may still write the former folder's index for a moment.
    removeCacheFolder(formerCache);
    ++m_cacheGeneration;
    buildPage();
    if (!shown.isEmpty()) {
        m_freshLoadPending = true;
        m_page->load(shown);
    }
}

LibraryWebContent::~LibraryWebContent() {
    *m_alive = false;
    // The page goes before its profile, the profile before its folder.
    delete m_view.data();
    delete m_page;
    m_page = nullptr;
    delete m_profile;
    m_profile = nullptr;
    WebsiteData& data = websiteData();
    data.live.remove(m_profilePath);
    data.liveProfiles.removeAll(nullptr);
    data.liveContents.removeAll(this);
    data.liveContents.removeAll(nullptr);
    if (data.removeWhenGone.remove(m_profilePath))
        removeOneFolder(m_profilePath);
    else
        data.released.insert(m_profilePath);
}

QWebEnginePage* LibraryWebContent::page() const {
    return m_page;
}

void LibraryWebContent::installScripts(const std::optional<QString>& environmentKey) {
    QWebEngineScriptCollection& scripts = m_page->scripts();
    scripts.insert(documentStartScript(QStringLiteral("vesk-shim"), QString::fromUtf8(shimSource),
                                       QWebEngineScript::MainWorld));
    scripts.insert(documentStartScript(QStringLiteral("vesk-relay"),
                                       webChannelLibrary() + QString::fromUtf8(relaySource),
                                       QWebEngineScript::ApplicationWorld));
    if (environmentKey) {
        scripts.insert(documentStartScript(QStringLiteral("vesk-environment-key"),
                                           environmentKeyScript(*environmentKey),
                                           QWebEngineScript::MainWorld));
    }
}

QUrl LibraryWebContent::url(const LibraryRoute& route) const {
    // The route's path is already encoded once; it is taken as it is.
    return QUrl(m_origin.toString() + route.path(), QUrl::StrictMode);
}

void LibraryWebContent::open(const LibraryRoute& route) {
    const QUrl target = url(route);
    if (m_page->url() == target)
        return;
    m_page->load(target);
}

void LibraryWebContent::reload() {
    // Right after the caches went the page is already loading afresh.
    if (m_freshLoadPending)
        return;
    m_page->triggerAction(QWebEnginePage::Reload);
}

LibraryNavigationDecision
LibraryWebContent::navigationDecision(const Url& origin, const std::optional<Url>& target, bool isMainFrame) {
    if (!target)
        return LibraryNavigationDecision::cancel;
    if (isSameOrigin(*target, origin))
        return LibraryNavigationDecision::allow;
    const QString scheme = target->scheme().toLower();
    if (scheme.isEmpty())
        return LibraryNavigationDecision::cancel;
    if (scheme == QLatin1String("about") || scheme == QLatin1String("blob") ||
        scheme == QLatin1String("data"))
        return LibraryNavigationDecision::allow;
    static const QSet<QString> outside{QStringLiteral("http"), QStringLiteral("https"),
                                       QStringLiteral("mailto"), QStringLiteral("tel"),
                                       QStringLiteral("maps")};
    if (outside.contains(scheme))
        return isMainFrame ? LibraryNavigationDecision::openExternally : LibraryNavigationDecision::allow;
    return LibraryNavigationDecision::cancel;
}

void LibraryWebContent::decideNewWindow(const QUrl& url) {
    if (url.isEmpty())
        return;
    const auto target = toUrl(url);
    if (target && isSameOrigin(*target, m_origin)) {
        m_page->load(url);
        return;
    }
    if (navigationDecision(target, true) == LibraryNavigationDecision::openExternally)
        openOutside(url);
}

void LibraryWebContent::openOutside(const QUrl& url) {
    if (m_openExternally)
        m_openExternally(url);
}

void LibraryWebContent::urlDidChange(const std::optional<QUrl>& url) {
    if (!url)
        return;
    const auto target = toUrl(*url);
    if (!target || !isSameOrigin(*target, m_origin))
        return;
    // The encoded path: the route decodes its id once.
    const QString path = url->path(QUrl::FullyEncoded);
    if (path == QLatin1String("/login") || path.startsWith(QLatin1String("/login/"))) {
        onSignInPageShown();
        return;
    }
    onRouteChange(LibraryRoute::fromPath(path));
}

bool LibraryWebContent::pageIsTrusted() const {
    return m_page && isSameOrigin(toUrl(m_page->url()), std::optional<Url>(m_origin));
}

void LibraryWebContent::deliver(const QString& nonce, const QString& senderOrigin, int id,
                                const QString& name, const QString& bodyJson) {
    // A document that is gone, or a relay that never announced itself.
    if (nonce.isEmpty() || nonce != m_channelObject->currentNonce())
        return;
    ScriptMessage message;
    const auto sender = Url::parse(senderOrigin);
    if (sender) {
        message.scheme = sender->scheme();
        message.host = sender->host().value_or(QString());
        message.port = sender->port().value_or(0);
    }
    // The relay runs in the main frame only; its document must still be the page's.
    message.isMainFrame = sender && isSameOrigin(sender, toUrl(m_page->url()));
    message.body = scriptMessageBody(bodyJson);

    if (name == QLatin1String("veskShell")) {
        m_shellHandler.didReceive(message);
        return;
    }
    if (name != QLatin1String("veskAuth"))
        return;
    QPointer<LibraryBridgeChannel> channel = m_channelObject;
    m_bridge->didReceive(
        message, [this, alive = std::weak_ptr<bool>(m_alive), channel, nonce, id](const BridgeReply& reply) {
            if (alive.expired() || !channel)
                return;
            // Checked again now: the page may have moved to another document or origin meanwhile.
            if (nonce != channel->currentNonce())
                return;
            if (reply.result && !pageIsTrusted())
                return;
            QJsonObject answer;
            if (reply.result)
                answer.insert(QStringLiteral("result"), *reply.result);
            else
                answer.insert(QStringLiteral("error"), reply.errorMessage.value_or(QString()));
            Q_EMIT channel->reply(nonce, id,
                                  QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
        });
}

QString LibraryWebContent::jsonStringLiteral(const QString& text) {
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    if (json.size() < 2)
        return QStringLiteral("\"\"");
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

QString LibraryWebContent::environmentKeyScript(const QString& key) {
    return QStringLiteral("try { localStorage.setItem(") +
           jsonStringLiteral(QStringLiteral("vesk_web_env_key")) + QStringLiteral(", ") +
           jsonStringLiteral(key) + QStringLiteral(") } catch (error) {}");
}

QString LibraryWebContent::userAgent(const QString& defaultUserAgent, const QString& appVersion) {
    return defaultUserAgent + QStringLiteral(" VeskMacShell/") + appVersion;
}

QString LibraryWebContent::profilesRoot() {
    const QString root = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/Vesk/LibraryWeb");
    files::createDirectories(root);
    QFile::setPermissions(root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return root;
}

QCoro::Task<void> LibraryWebContent::removeAllWebsiteData() {
    WebsiteData& data = websiteData();
    data.liveProfiles.removeAll(nullptr);
    for (const QPointer<QWebEngineProfile>& profile : data.liveProfiles) {
        profile->cookieStore()->deleteAllCookies();
        profile->clearHttpCache();
    }
    // A folder in use is removed when its profile goes.
    data.removeWhenGone.unite(data.live);
    QFuture<void> removal = startRemoval(profilesRoot());
    co_await removal;
}

QCoro::Task<void> LibraryWebContent::removeCachedWebsiteData() {
    WebsiteData& data = websiteData();
    data.liveContents.removeAll(nullptr);
    for (const QPointer<LibraryWebContent>& content : QList(data.liveContents))
        content->renewWithoutCache();
    co_return;
}

QCoro::Task<void> LibraryWebContent::waitForWebsiteDataRemoval() {
    QFuture<void> removal = websiteData().removal;
    if (!removal.isFinished())
        co_await removal;
}

} // namespace vesk
