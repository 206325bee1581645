#pragma once
// The signals by which the system asks a program to end: SIGTERM (log-out, a service manager),
// SIGHUP (the terminal went away, and after SIGTERM at log-out) and SIGINT (Ctrl+C). Left alone,
// each ends the process on the spot, past everything that must end first. Taken here, each is
// told on the event loop's thread as `received`, so the program can quit as it does otherwise.
// The handler only writes the signal's number into a pipe, about the one thing a handler may
// safely do; a notifier on the pipe's other end reads it in the loop. One at a time in a
// process; the handlers that were there come back when it goes. Main thread only.

#include <QList>
#include <QObject>

#include <signal.h>

class QSocketNotifier;

namespace vesk {

class TerminationSignals final : public QObject {
    Q_OBJECT
public:
    // Takes the signals from now on: one that comes before the loop turns is told once it does.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // The signals taken.
    static QList<int> signalNumbers();
    // False when they could not be taken (no pipe, or another instance has them): each then
    // keeps what it did before.
    bool isTaking() const { return m_notifier != nullptr; }

    // "SIGTERM" and so on, for the log.
    static QString nameOf(int signalNumber);

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readPipe();

    int m_readEnd = -1;
    int m_writeEnd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QList<struct sigaction> m_former;
};

} // namespace vesk
