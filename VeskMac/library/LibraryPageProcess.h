#pragma once
// The library page host (vesk-library-page, beside the program's executable) as the program runs
// it: one host at a time, started with the first page that opens and told to end once no page is
// left open, over a channel only this process can speak on. A host still ending is waited for
// before the next one starts (the engine lets one process at a time use the profile's folder);
// one that does not end by its deadline is killed, so no page waits on it for long. The program
// makes one and hands it to each library window's content. Main thread only.

#include "VeskMac/pagechannel/LibraryPageMessage.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace vesk {

class LibraryPageChannel;
class LibraryWebsiteData;

class LibraryPageProcess final : public QObject {
    Q_OBJECT
public:
    // A page of the program, as the host serves it.
    class Page {
    public:
        virtual ~Page();
        // What the host said of this page.
        virtual void received(const LibraryPageMessage& message) = 0;
        enum class End { asked, died, couldNotStart };
        // The host is gone and the page with it: asked to end, or not (it died, or could not
        // start).
        virtual void hostEnded(End how) = 0;
        // Open in the host, or being opened there.
        virtual bool isOpen() const = 0;
        // While the caches are removed: what the page shows is kept to load again after.
        virtual void holdForRenewal() = 0;
        virtual void resumeAfterRenewal() = 0;
    };

    explicit LibraryPageProcess(QObject* parent = nullptr);
    ~LibraryPageProcess() override;

    // The host's executable: beside the program's own unless set.
    QString hostProgram() const;
    void setHostProgram(const QString& path) { m_hostProgram = path; }
    // Whether the host's pages are shown inside the library window: only on X, where the host's
    // window can be embedded; elsewhere the host draws off screen.
    static bool embedsPages();
    // The host's environment: the program's own unless set (the platform it runs on is added).
    void setHostEnvironment(const QProcessEnvironment& environment) { m_hostEnvironment = environment; }
    // How long a host told to end may take before it is killed.
    static constexpr std::chrono::milliseconds defaultEndingDeadline{5000};
    void setEndingDeadline(std::chrono::milliseconds deadline) { m_endingDeadline.setInterval(deadline); }

    // A page's number, which its messages carry.
    int attach(Page* page);
    void detach(int number);
    QList<Page*> pages() const;

    // To the running host. An open starts one (after a host still ending); anything else for a
    // page that has no host, or that waits for one without an open, is dropped.
    void send(const LibraryPageMessage& message);
    // Which host runs now (0: none); a new one with each start.
    quint64 hostGeneration() const { return m_process ? m_generation : 0; }
    // To that host only, while it runs and is not ending: an answer to what that host asked
    // never starts another.
    void sendToHost(quint64 generation, const LibraryPageMessage& message);

    // No page left open: the host is told to end.
    void quitWhenIdle();
    // Returns once no host runs (the running one told to end, killed past its deadline); its
    // pages are given back.
    QCoro::Task<void> end();

    // The running host's process id, or 0.
    qint64 processId() const;
    // A host is running or starting.
    bool isRunning() const { return m_process != nullptr; }
    // How many hosts were started so far.
    quint64 startedHosts() const { return m_generation; }
    // The page text requests' counter, shared by every page.
    qint64 nextTextRequest() { return m_nextTextRequest++; }

    // The profile's folders and their removal.
    LibraryWebsiteData& websiteData() { return *m_websiteData; }

Q_SIGNALS:
    // A host ended, asked or not.
    void hostEnded();
    // How it ended: its exit code (-1: it never started) and whether it exited by itself rather
    // than by a signal; asked: it had been told to end.
    void hostExited(int exitCode, bool normalExit, bool asked);

private:
    void start();
    void askToQuit();
    void ended(QProcess* process);
    void deliver(const LibraryPageMessage& message);

    QString m_hostProgram;
    std::optional<QProcessEnvironment> m_hostEnvironment;
    QHash<int, Page*> m_pages;
    int m_nextPage = 1;
    QPointer<QProcess> m_process;
    quint64 m_generation = 0;
    LibraryPageChannel* m_channel = nullptr;
    bool m_ending = false;
    bool m_killedAtDeadline = false;
    QTimer m_endingDeadline;
    // What waits for the next host: opens and what follows them for the same pages.
    QList<LibraryPageMessage> m_queued;
    qint64 m_nextTextRequest = 1;
    std::unique_ptr<LibraryWebsiteData> m_websiteData;
};

} // namespace vesk
