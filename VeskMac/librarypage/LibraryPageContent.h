#pragma once
// The library page host's side of the library window's web application: a QWebEngineView over
// the one persistent profile of the signed-in user (user-agent suffix, the page bridge, the
// environment key script), whose cookies, storage and cache outlive a relaunch. Routes load from
// the one trusted origin, every other link is decided by the navigation table, and the page's
// path is reported back as a route or as its sign-in screen.
//
// The page bridge: a main-world shim gives the page window.webkit.messageHandlers.veskAuth
// and .veskShell; it talks over DOM events to a relay in an isolated world of the main frame
// only, which alone holds the web channel. The relay adds its document's origin and a
// per-document nonce; the origin is checked again against the page's URL on receipt and
// before the reply, and a reply goes only to the document that asked. What a message asks is
// answered elsewhere (the program, over the host's channel): this side only checks and carries.
//
// Every page of the process shares the one profile (the engine lets only one profile at a time
// use a storage folder); it lives while any page does.

#include "VeskMac/pagechannel/BridgeMessages.h"
#include "VeskMac/pagechannel/EditCommands.h"
#include "VeskMac/pagechannel/LibraryWebOrigin.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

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

class LibraryPageContent final : public QObject {
    Q_OBJECT

public:
    using OpenExternally = std::function<void(const QUrl&)>;
    using Reply = std::function<void(const BridgeReply&)>;
    // A bridge message of the trusted page: its name ("veskAuth", answered once through reply,
    // or "veskShell", never answered) and the message as the web layer hands it over.
    using BridgeHandler = std::function<void(const QString& name, const ScriptMessage& message, Reply reply)>;

    // store: the profile's folder. openExternally: where links for the desktop go (nowhere
    // when empty).
    LibraryPageContent(Url origin, std::optional<QString> environmentKey, QString appVersion, QString store,
                       BridgeHandler bridge, OpenExternally openExternally = {}, QObject* parent = nullptr);
    ~LibraryPageContent() override;

    LibraryWebView* webView() const { return m_view; }
    QWebEnginePage* page() const;
    const Url& origin() const { return m_origin; }

    // Loads the URL unless the page shows exactly it already.
    void open(const QUrl& url);
    void open(const LibraryRoute& route) { open(url(route)); }
    // The page's own reload of what it shows.
    void reload();
    // An Edit menu command, on what the page focuses. A paste where the page does not edit (no
    // field, no editable content has focus) is the window's: told to onPasteOutsideEditing.
    void edit(EditCommand command);
    std::function<void()> onPasteOutsideEditing = [] {};

    // A load of the page that has not finished by then is stopped, as a request that timed
    // out: the page stays as the engine leaves a failed load, and nothing else is reported.
    static constexpr std::chrono::milliseconds defaultLoadDeadline = libraryPageLoadDeadline;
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

Q_SIGNALS:
    // A load was stopped at its deadline.
    void loadTimedOut();

private:
    friend class LibraryWebPage;
    friend class LibraryBridgeChannel;
    void decideNewWindow(const QUrl& url);
    void openOutside(const QUrl& url);
    void installScripts(const std::optional<QString>& environmentKey);
    void deliver(const QString& nonce, const QString& senderOrigin, int id, const QString& name,
                 const QString& bodyJson);
    // Whether the page still shows a document of the trusted origin.
    bool pageIsTrusted() const;

    Url m_origin;
    BridgeHandler m_bridge;
    OpenExternally m_openExternally;
    std::shared_ptr<QWebEngineProfile> m_profile;
    LibraryWebPage* m_page = nullptr;
    // What the last load could not load, if it failed.
    QUrl m_failedUrl;
    QWebChannel* m_channel = nullptr;
    LibraryBridgeChannel* m_channelObject = nullptr;
    QPointer<LibraryWebView> m_view;
    QTimer m_loadDeadline;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vesk
