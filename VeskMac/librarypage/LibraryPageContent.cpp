#include "VeskMac/librarypage/LibraryPageContent.h"

#include "VeskMac/librarypage/LibraryBridgeChannel.h"
#include "VeskMac/pagechannel/LibraryWebProfile.h"
#include "platform/foundation/Files.h"

#include <QChildEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include <functional>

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

// Whether what has focus in the page takes typing: a field, editable content, or a frame (which
// decides for itself).
const char editingSource[] = R"JS((function () {
  var element = document.activeElement;
  if (!element) return false;
  if (element.isContentEditable || element.tagName === 'IFRAME') return true;
  if (element.disabled || element.readOnly) return false;
  if (element.tagName === 'TEXTAREA') return true;
  if (element.tagName !== 'INPUT') return false;
  var type = (element.getAttribute('type') || 'text').toLowerCase();
  return ['text', 'search', 'url', 'tel', 'email', 'password', 'number'].indexOf(type) >= 0;
})())JS";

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

// The one profile of this process, held by every page; it goes with the last one.
std::weak_ptr<QWebEngineProfile>& liveProfile() {
    static std::weak_ptr<QWebEngineProfile> profile;
    return profile;
}

// The shared profile, made over the store when no page holds it.
std::shared_ptr<QWebEngineProfile> sharedProfile(const QString& store, const QString& appVersion) {
    if (auto live = liveProfile().lock())
        return live;
    files::createDirectories(store);
    auto* profile = new QWebEngineProfile(libraryWebProfileName());
    profile->setPersistentStoragePath(store + QStringLiteral("/storage"));
    profile->setCachePath(store + QStringLiteral("/cache"));
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
    profile->setHttpUserAgent(LibraryPageContent::userAgent(profile->httpUserAgent(), appVersion));
    // Links the engine itself cannot load (mailto, tel, any other scheme) come to the
    // navigation hook too, which alone decides; the engine never hands one to the desktop.
    profile->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
    // A load that fails is said by the program's window, with a way to load it again; the
    // engine's own page for it would stay after the server is back.
    profile->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    std::shared_ptr<QWebEngineProfile> shared(profile);
    liveProfile() = shared;
    return shared;
}
} // namespace

class LibraryWebPage final : public QWebEnginePage {
public:
    LibraryWebPage(QWebEngineProfile* profile, LibraryPageContent* content)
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
    LibraryPageContent* m_content;
};

LibraryBridgeChannel::LibraryBridgeChannel(LibraryPageContent* content)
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

LibraryPageContent::LibraryPageContent(Url origin, std::optional<QString> environmentKey, QString appVersion,
                                       QString store, BridgeHandler bridge, OpenExternally openExternally,
                                       QObject* parent)
    : QObject(parent), m_origin(std::move(origin)), m_bridge(std::move(bridge)),
      m_openExternally(std::move(openExternally)) {
    m_loadDeadline.setSingleShot(true);
    m_loadDeadline.setInterval(defaultLoadDeadline);
    connect(&m_loadDeadline, &QTimer::timeout, this, [this] {
        if (m_page)
            m_page->triggerAction(QWebEnginePage::Stop);
        Q_EMIT loadTimedOut();
    });

    m_profile = sharedProfile(store, appVersion);
    m_view = new LibraryWebView();
    m_page = new LibraryWebPage(m_profile.get(), this);
    m_channel = new QWebChannel(this);
    m_channelObject = new LibraryBridgeChannel(this);
    m_channel->registerObject(QStringLiteral("veskBridge"), m_channelObject);
    m_page->setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);
    installScripts(environmentKey);

    m_view->setPage(m_page);
    connect(m_page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) { urlDidChange(url); });
    // The engine takes no deadline of its own for a load: every load of the page gets ours.
    connect(m_page, &QWebEnginePage::loadStarted, &m_loadDeadline, qOverload<>(&QTimer::start));
    connect(m_page, &QWebEnginePage::loadFinished, &m_loadDeadline, &QTimer::stop);
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
            m_failedUrl.clear();
        else if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
            m_failedUrl = info.url();
    });
}

LibraryPageContent::~LibraryPageContent() {
    *m_alive = false;
    m_loadDeadline.stop();
    // The view before its page, the page before its profile.
    delete m_view.data();
    delete m_page;
    delete m_channel;
    delete m_channelObject;
    m_profile.reset();
}

QWebEnginePage* LibraryPageContent::page() const {
    return m_page;
}

void LibraryPageContent::installScripts(const std::optional<QString>& environmentKey) {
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

QUrl LibraryPageContent::url(const LibraryRoute& route) const {
    return libraryPageUrl(m_origin, route);
}

void LibraryPageContent::open(const QUrl& target) {
    if (m_page->url() == target)
        return;
    m_page->load(target);
}

void LibraryPageContent::reload() {
    // A load that failed left nothing to reload: it is tried again.
    if (m_failedUrl.isValid()) {
        m_page->load(m_failedUrl);
        return;
    }
    m_page->triggerAction(QWebEnginePage::Reload);
}

void LibraryPageContent::edit(EditCommand command) {
    switch (command) {
    case EditCommand::undo:
        m_page->triggerAction(QWebEnginePage::Undo);
        return;
    case EditCommand::redo:
        m_page->triggerAction(QWebEnginePage::Redo);
        return;
    case EditCommand::cut:
        m_page->triggerAction(QWebEnginePage::Cut);
        return;
    case EditCommand::copy:
        m_page->triggerAction(QWebEnginePage::Copy);
        return;
    case EditCommand::selectAll:
        m_page->triggerAction(QWebEnginePage::SelectAll);
        return;
    case EditCommand::paste:
        m_page->runJavaScript(QString::fromUtf8(editingSource), QWebEngineScript::ApplicationWorld,
                              [this, alive = std::weak_ptr<bool>(m_alive)](const QVariant& editing) {
                                  if (alive.expired())
                                      return;
                                  if (editing.toBool())
                                      m_page->triggerAction(QWebEnginePage::Paste);
                                  else
                                      onPasteOutsideEditing();
                              });
        return;
    }
}

LibraryNavigationDecision LibraryPageContent::navigationDecision(const Url& origin,
                                                                 const std::optional<Url>& target,
                                                                 bool isMainFrame) {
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

void LibraryPageContent::decideNewWindow(const QUrl& url) {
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

void LibraryPageContent::openOutside(const QUrl& url) {
    if (m_openExternally)
        m_openExternally(url);
}

void LibraryPageContent::urlDidChange(const std::optional<QUrl>& url) {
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

bool LibraryPageContent::pageIsTrusted() const {
    return m_page && isSameOrigin(toUrl(m_page->url()), std::optional<Url>(m_origin));
}

void LibraryPageContent::deliver(const QString& nonce, const QString& senderOrigin, int id,
                                 const QString& name, const QString& bodyJson) {
    // A document that is gone, or a relay that never announced itself.
    if (!m_channelObject || nonce.isEmpty() || nonce != m_channelObject->currentNonce())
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

    if (name != QLatin1String("veskShell") && name != QLatin1String("veskAuth"))
        return;
    QPointer<LibraryBridgeChannel> channel = m_channelObject;
    m_bridge(name, message,
             [this, alive = std::weak_ptr<bool>(m_alive), channel, nonce, id](const BridgeReply& reply) {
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
                 Q_EMIT channel->reply(
                     nonce, id, QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
             });
}

QString LibraryPageContent::jsonStringLiteral(const QString& text) {
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    if (json.size() < 2)
        return QStringLiteral("\"\"");
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

QString LibraryPageContent::environmentKeyScript(const QString& key) {
    return QStringLiteral("try { localStorage.setItem(") +
           jsonStringLiteral(QStringLiteral("vesk_web_env_key")) + QStringLiteral(", ") +
           jsonStringLiteral(key) + QStringLiteral(") } catch (error) {}");
}

QString LibraryPageContent::userAgent(const QString& defaultUserAgent, const QString& appVersion) {
    return defaultUserAgent + QStringLiteral(" VeskMacShell/") + appVersion;
}

} // namespace vesk
