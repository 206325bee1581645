#pragma once
// The library window's web application, as the program sees it: one page of the library page
// host (LibraryPageProcess), shown in the window's LibraryPageFrame. The page opens with the
// first route and is given back when the window has been closed a while (the host ends with the
// last page); the next open loads it again.
//
// The host carries the page's bridge messages; they are answered here (the session and the token
// never leave the program but to the page that asked, and an answer for a page or host that is
// gone is dropped). A host that ends unasked is logged once and the frame says the page stopped;
// a reload, or the next open, starts another on what the page showed.

#include "VeskMac/library/LibraryPageFrame.h"
#include "VeskMac/library/LibraryPageProcess.h"
#include "VeskMac/library/WebAuthBridge.h"
#include "VeskMac/pagechannel/LibraryWebOrigin.h"

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class LibraryWebContent final : public QObject, private LibraryPageProcess::Page {
    Q_OBJECT

public:
    using OpenExternally = std::function<void(const QUrl&)>;

    // process: the program's page host, which outlives the content. openExternally: where links
    // for the desktop go (nowhere when empty).
    LibraryWebContent(LibraryPageProcess& process, Url origin, std::optional<QString> environmentKey,
                      std::shared_ptr<WebAuthBridge> bridge, QString appVersion,
                      OpenExternally openExternally = {}, QObject* parent = nullptr);
    ~LibraryWebContent() override;

    // What the window shows: the page inside, while there is one.
    QWidget* widget() const { return m_frame; }
    LibraryPageFrame* frame() const { return m_frame; }
    // A page is open in the host (or being opened).
    bool hasPage() const { return m_open; }
    const Url& origin() const { return m_origin; }
    ShellMessageHandler& shellHandler() { return m_shellHandler; }
    WebAuthBridge& bridge() { return *m_bridge; }
    LibraryPageProcess& process() { return m_process; }

    // Loads the route unless the page shows exactly its URL already; a page given back or
    // stopped is opened again first.
    void open(const LibraryRoute& route);
    // The page's own reload of what it shows; a stopped page loads again what it showed.
    // Nothing while the page is given back.
    void reload();
    // Gives the page back: the host ends with the last page. What the page showed is not kept:
    // the next open loads.
    void releasePage();

    // A load of the page that has not finished by then is stopped, as a request that timed
    // out: the page stays as the engine leaves a failed load, and nothing else is reported.
    static constexpr std::chrono::milliseconds defaultLoadDeadline = libraryPageLoadDeadline;
    void setLoadDeadline(std::chrono::milliseconds deadline);
    std::chrono::milliseconds loadDeadline() const { return m_loadDeadline; }
    // The route's full URL under the origin.
    QUrl url(const LibraryRoute& route) const;
    // What the page shows as the host last said, else what it was asked to load; empty without
    // a page.
    QUrl shownUrl() const { return m_shownUrl.isEmpty() ? m_requestedUrl : m_shownUrl; }
    // The page's URL as the host last said (empty until it does).
    QUrl pageUrl() const { return m_shownUrl; }
    bool isLoading() const { return m_loading; }
    // The page's last load failed (the window says so in its place).
    bool loadFailed() const { return m_open && m_loadFailed; }
    // The text of the page's document (for checks from outside); none without a page.
    QCoro::Task<std::optional<QString>> pageText();

    // Told when the page moved to another same-origin URL that is not the sign-in page.
    std::function<void(const std::optional<LibraryRoute>&)> onRouteChange =
        [](const std::optional<LibraryRoute>&) {};
    std::function<void()> onSignInPageShown = [] {};
    // The page was asked to paste where it does not edit: the window's paste.
    std::function<void()> onPaste = [] {};

Q_SIGNALS:
    // A load was stopped at its deadline.
    void loadTimedOut();
    void loadStarted();
    void loadFinished(bool ok);
    // The host that showed the page ended unasked, or could not start.
    void pageLost();
    void pageTextArrived(qint64 request, const QString& text, bool hasText);

private:
    // LibraryPageProcess::Page
    void received(const LibraryPageMessage& message) override;
    void hostEnded(End how) override;
    bool isOpen() const override { return m_open; }
    void holdForRenewal() override;
    void resumeAfterRenewal() override;

    LibraryPageMessage message(LibraryPageMessageType type) const {
        return LibraryPageMessage(type, m_number);
    }
    void embed(quint64 windowId);
    void dropPage();
    void sendOpen(const QUrl& url);
    void answerBridge(const LibraryPageMessage& message);
    void triggerShortcut(const QKeySequence& sequence);

    LibraryPageProcess& m_process;
    int m_number;
    Url m_origin;
    std::optional<QString> m_environmentKey;
    std::shared_ptr<WebAuthBridge> m_bridge;
    ShellMessageHandler m_shellHandler;
    OpenExternally m_openExternally;
    QString m_appVersion;
    std::chrono::milliseconds m_loadDeadline = defaultLoadDeadline;
    bool m_open = false;
    bool m_loading = false;
    bool m_loadFailed = false;
    QUrl m_requestedUrl;
    QUrl m_shownUrl;
    // What a stopped page showed, loaded again by a reload.
    QUrl m_stoppedUrl;
    // While the caches are removed: what the page is to load once the host is back.
    std::optional<QUrl> m_resumeUrl;
    QPointer<LibraryPageFrame> m_frame;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vesk
