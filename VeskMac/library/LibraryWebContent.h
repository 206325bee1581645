#pragma once
// The library window's web application, as the program sees it. The page itself lives in the
// library page host (vesk-library-page, beside the program's executable): a process of its own
// that runs the web engine over the one persistent profile of the signed-in user, started with
// the first page and told to end once no page is left, so a window whose page was given back
// costs the program no engine at all. Under X11 the page's window is shown inside widget().
//
// The host carries the page's bridge messages over a channel only this process can speak on;
// they are answered here (the session and the token never leave the program but to the page
// that asked). A host that ends unasked is logged once and the window shows no page; the next
// open starts another.

#include "VeskMac/library/LibraryWebOrigin.h"
#include "VeskMac/library/WebAuthBridge.h"

#include <QImage>
#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace vesk {

struct LibraryPageMessage;

// Where the page shows in the window: the host's page window inside while there is a page, or
// a still image of it (while something is painted over the page: a native child window would
// cover the parent's painting).
class LibraryPageFrame final : public QWidget {
    Q_OBJECT
public:
    explicit LibraryPageFrame(QWidget* parent = nullptr);

    // The page's window, or none.
    void setPageWindow(QWindow* window);
    QWidget* container() const { return m_container; }
    QWindow* pageWindow() const { return m_window; }
    // The page as it shows now, from the X server (null without a page window).
    QImage grabPage() const;
    // A still of the page takes its place, or the live page comes back.
    void setShowsStill(bool still);
    bool showsStill() const { return m_still != nullptr && m_stillShown; }

    // For checks from outside the library window's module, by name: the page's text is asked of
    // the host and arrives in pageTextArrived; the "pageUrl" property holds what the host said.
    Q_INVOKABLE void requestPageText() { onPageTextRequested(); }
    std::function<void()> onPageTextRequested = [] {};
    // The page's window over the whole frame.
    void place();

Q_SIGNALS:
    void pageTextArrived(const QString& text);
    void pageLoadFinished(bool ok);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<QWindow> m_window;
    QPointer<QWidget> m_container;
    QLabel* m_still = nullptr;
    bool m_stillShown = false;
};

class LibraryWebContent final : public QObject {
    Q_OBJECT

public:
    using OpenExternally = std::function<void(const QUrl&)>;

    // openExternally: where links for the desktop go (nowhere when empty).
    LibraryWebContent(Url origin, std::optional<QString> environmentKey,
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
    // The profile's folder (cookies, storage, caches), removed whole at sign-out.
    QString profilePath() const { return m_profilePath; }

    // Loads the route unless the page shows exactly its URL already; a page given back is
    // opened again first.
    void open(const LibraryRoute& route);
    // The page's own reload of what it shows; nothing while the page is given back.
    void reload();
    // Gives the page back: the host ends with the last page. What the page showed is not kept:
    // the next open loads.
    void releasePage();

    // A load of the page that has not finished by then is stopped, as a request that timed
    // out: the page stays as the engine leaves a failed load, and nothing else is reported.
    static constexpr std::chrono::milliseconds defaultLoadDeadline{60000};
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
    // The text of the page's document (for checks from outside); none without a page.
    QCoro::Task<std::optional<QString>> pageText();

    // Told when the page moved to another same-origin URL that is not the sign-in page.
    std::function<void(const std::optional<LibraryRoute>&)> onRouteChange =
        [](const std::optional<LibraryRoute>&) {};
    std::function<void()> onSignInPageShown = [] {};

    // Removes the library's website data (cookies, storage, caches of every site) and any
    // folder an older version left; the host ends first.
    static QCoro::Task<void> removeAllWebsiteData();
    // Drops the web caches: the host ends, its cache folder goes, and a new host loads in each
    // page what it showed. Cookies and storage stay.
    static QCoro::Task<void> removeCachedWebsiteData();
    // Returns once a removal still running has finished.
    static QCoro::Task<void> waitForWebsiteDataRemoval();
    // The folder that holds the profile's folder (created 0700).
    static QString profilesRoot();
    // The profile's folder under the root.
    static QString storePath();
    // The host's executable: beside the program's own unless set.
    static QString hostProgram();
    static void setHostProgram(const QString& path);
    // The running host's process id, or 0.
    static qint64 hostProcessId();
    // The text request's counter, shared by every content.
    static qint64 nextTextRequest();

Q_SIGNALS:
    // A load was stopped at its deadline.
    void loadTimedOut();
    void loadStarted();
    void loadFinished(bool ok);
    // The host that showed the page ended unasked.
    void pageLost();
    void pageTextArrived(qint64 request, const QString& text, bool hasText);

private:
    friend class LibraryPageProcess;
    void handle(const LibraryPageMessage& message);
    void embed(quint64 windowId);
    void dropPage();
    void sendOpen(const QUrl& url);
    void answerBridge(const LibraryPageMessage& message);
    void triggerShortcut(const QKeySequence& sequence);
    bool eventFilter(QObject* watched, QEvent* event) override;

    int m_number;
    Url m_origin;
    std::optional<QString> m_environmentKey;
    std::shared_ptr<WebAuthBridge> m_bridge;
    ShellMessageHandler m_shellHandler;
    OpenExternally m_openExternally;
    QString m_appVersion;
    QString m_profilePath;
    std::chrono::milliseconds m_loadDeadline = defaultLoadDeadline;
    bool m_open = false;
    bool m_loading = false;
    QUrl m_requestedUrl;
    QUrl m_shownUrl;
    // While the caches are removed: what the page is to load once the host is back.
    std::optional<QUrl> m_resumeUrl;
    QPointer<LibraryPageFrame> m_frame;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace vesk
