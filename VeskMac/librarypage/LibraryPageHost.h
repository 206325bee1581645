#pragma once
// The library page host's end of the channel: the program's pages by number, each a
// LibraryPageContent, and what each says back (its window, route, loads, links for the
// desktop, bridge messages, the shortcuts it leaves to the window). A bridge message waits here
// for the program's answer. The host has nothing left to do once the channel closes.

#include "VeskMac/librarypage/LibraryPageContent.h"
#include "VeskMac/pagechannel/LibraryPageChannel.h"

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

#include <map>
#include <memory>

class QKeyEvent;
class QWindow;

namespace vesk {

class LibraryPageHost final : public QObject {
    Q_OBJECT
public:
    // store: the profile's folder. embed: the pages' windows are shown inside the program's.
    LibraryPageHost(int channelFd, QString store, bool embed, QObject* parent = nullptr);
    ~LibraryPageHost() override;

Q_SIGNALS:
    // Told to quit or the program went: every page is gone and the host can end.
    void finished();

private:
    void handle(const LibraryPageMessage& message);
    void openPage(int page, const LibraryPageMessage& message);
    void sendText(int page, const LibraryPageMessage& message);
    void closePage(int page);
    void finish();
    void reportKeyboard(QWindow* focused);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void send(const LibraryPageMessage& message);
    LibraryPageContent* content(int page) const;
    // The page whose view holds the object, or 0.
    int pageHolding(QObject* object) const;
    // Whether a key is the window's, or the page's (what is no shortcut of the window).
    bool isWindowShortcut(int page, const QKeyEvent& key) const;
    // Gives the pages up one by one, each out of the table before it goes: what it sends as it
    // is destroyed must not find it there.
    void closeAll();

    struct Page {
        std::unique_ptr<LibraryPageContent> content;
        // The keys of the program's window.
        QList<QKeySequence> shortcuts;
        // What the program was last told of the page's keyboard.
        bool hasKeyboard = false;
    };

    LibraryPageChannel* m_channel;
    QString m_store;
    bool m_embed;
    std::map<int, Page> m_pages;
    // The bridge's messages waiting for the program's answer, by request.
    QHash<qint64, LibraryPageContent::Reply> m_pendingReplies;
    qint64 m_nextRequest = 1;
    bool m_finished = false;
};

} // namespace vesk
