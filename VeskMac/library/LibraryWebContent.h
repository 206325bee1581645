#pragma once
// The hosted web application of the library window in a QWebEngineView over the one persistent
// profile of the signed-in user (user-agent suffix, the page bridge, the environment key
// script): its cookies, storage and cache outlive a relaunch. Routes load from the one trusted
// origin, every other link is decided by the navigation table, and the page's path is reported
// back as a route or as its sign-in screen.
//
// The page bridge: a main-world shim gives the page window.webkit.messageHandlers.veskAuth
// and .veskShell; it talks over DOM events to a relay in an isolated world of the main frame
// only, which alone holds the web channel. The relay adds its document's origin and a
// per-document nonce; the origin is checked again against the page's URL on receipt and
// before the reply, and a reply goes only to the document that asked.
//
// Nothing here is built before the library window first opens: the web engine starts with the
// first profile. Every page of the process shares that profile (the engine lets only one
// profile at a time use a storage folder); it lives while any content does. A page can be given
// back (its render process ends) and is built again when something is opened.

#include "VeskMac/library/LibraryWebOrigin.h"
#include "VeskMac/library/WebAuthBridge.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWebChannel;
class QWebEngineProfile;

namespace vesk {

enum class LibraryNavigationDecision { allow, openExternally, cancel };

// The web view of the library window; never a drop target, so drags reach the window's.
class LibraryWebView final : public QWebEngineView {
    Q_OBJECT
public:
    explicit LibraryWebView(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refuseDrops(QObject* object);
};

class LibraryWebPage;
class LibraryBridgeChannel;

class LibraryWebContent final : public QObject {
    Q_OBJECT

public:
    using OpenExternally = std::function<void(const QUrl&)>;

    // openExternally: where links for the desktop go (nowhere when empty).
    LibraryWebContent(Url origin, std::optional<QString> environmentKey,
                      std::shared_ptr<WebAuthBridge> bridge, QString appVersion,
                      OpenExternally openExternally = {}, QObject* parent = nullptr);
    ~LibraryWebContent() override;

    // What the window shows: the web view inside, while there is a page.
    QWidget* widget() const { return m_holder; }
    // Both none while the page is given back.
    LibraryWebView* webView() const { return m_view; }
    QWebEnginePage* page() const;
    bool hasPage() const { return m_page != nullptr; }
    const Url& origin() const { return m_origin; }
    ShellMessageHandler& shellHandler() { return m_shellHandler; }
    WebAuthBridge& bridge() { return *m_bridge; }
    // The profile's folder (cookies, storage, caches), removed whole at sign-out.
    QString profilePath() const { return m_profilePath; }

    // Loads the route unless the page shows exactly its URL already; a page given back is
    // built again first.
    void open(const LibraryRoute& route);
    // The page's own reload of what it shows; nothing while the page is given back.
    void reload();
    // Gives the page and its view back, so the engine can end the page's render process; the
    // profile stays. What the page showed is not kept: the next open loads.
    void releasePage();

    // A load of the page that has not finished by then is stopped, as a request that timed
    // out: the page stays as the engine leaves a failed load, and nothing else is reported.
    static constexpr std::chrono::milliseconds defaultLoadDeadline{60000};
    void setLoadDeadline(std::chrono::milliseconds deadline) { m_loadDeadline.setInterval(deadline); }
    std::chrono::milliseconds loadDeadline() const { return m_loadDeadline.intervalAsDuration(); }
    // The route's full URL under the origin.
    QUrl url(const LibraryRoute& route) const;

    // Told when the page moved to another same-origin URL that is not the sign-in page.
    std::function<void(const std::optional<LibraryRoute>&)> onRouteChange =
        [](const std::optional<LibraryRoute>&) {};
    std::function<void()> onSignInPageShown = [] {};

    static LibraryNavigationDecision navigationDecision(const Url& origin, const std::optional<Url>& target,
                                                        bool isMainFrame);
    LibraryNavigationDecision navigationDecision(const std::optional<Url>& target, bool isMainFrame) const {
        return navigationDecision(m_origin, target, isMainFrame);
    }
    // The page's URL as it is now (what the URL observation hands over).
    void urlDidChange(const std::optional<QUrl>& url);

    static QString environmentKeyScript(const QString& key);
    static QString jsonStringLiteral(const QString& text);
    // The user agent: the engine's own followed by " VeskMacShell/<version>".
    static QString userAgent(const QString& defaultUserAgent, const QString& appVersion);

    // Removes the library's website data (cookies, storage, caches of every site) and any
    // folder an older version left; the profile still in use is emptied of cookies and cache
    // now and its folder removed when it goes.
    static QCoro::Task<void> removeAllWebsiteData();
    // Drops the web caches: the pages and the profile go; once its cache folder is gone the
    // profile is built again and each page loads what it showed. Cookies and storage stay.
    static QCoro::Task<void> removeCachedWebsiteData();
    // Returns once a removal still running has finished.
    static QCoro::Task<void> waitForWebsiteDataRemoval();
    // The folder that holds the profile's folder (created 0700).
    static QString profilesRoot();
    // The profile's folder under the root.
    static QString storePath();

Q_SIGNALS:
    // A load was stopped at its deadline.
    void loadTimedOut();

private:
    friend class LibraryWebPage;
    friend class LibraryBridgeChannel;
    void decideNewWindow(const QUrl& url);
    void openOutside(const QUrl& url);
    void installScripts(const std::optional<QString>& environmentKey);
    // View, page and bridge over the shared profile.
    void buildPage();
    // Page, bridge and view go; the profile stays.
    void dropPage();
    // After the caches went: the page is built again and loads what it showed.
    void resumeAfterRenewal();
    void deliver(const QString& nonce, const QString& senderOrigin, int id, const QString& name,
                 const QString& bodyJson);
    // Whether the page still shows a document of the trusted origin.
    bool pageIsTrusted() const;

    Url m_origin;
    std::shared_ptr<WebAuthBridge> m_bridge;
    ShellMessageHandler m_shellHandler;
    OpenExternally m_openExternally;
    std::optional<QString> m_environmentKey;
    QString m_appVersion;
    QString m_profilePath;
    // The page loads afresh after its caches went and has not finished yet.
    bool m_freshLoadPending = false;
    // While the caches are removed: what the page is to load once it is built again.
    std::optional<QUrl> m_resumeUrl;
    std::shared_ptr<QWebEngineProfile> m_profile;
    LibraryWebPage* m_page = nullptr;
    QWebChannel* m_channel = nullptr;
    LibraryBridgeChannel* m_channelObject = nullptr;
    QPointer<QWidget> m_holder;
    QPointer<LibraryWebView> m_view;
    QTimer m_loadDeadline;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vesk
