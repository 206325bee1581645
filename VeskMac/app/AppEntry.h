#pragma once
// The process entry: hands a second launch's arguments to the running program over the
// single-instance channel and ends, or becomes the running program (QApplication, the
// delegate, the fonts, the application's activity for error reporting) and runs its loop.
// Under the test harness the program starts passive: nothing is built, nothing done.

#include <QObject>
#include <QStringList>

#include <memory>

class QApplication;

namespace vesk {
class AppDelegate;
class SingleInstanceChannel;
class TerminationSignals;
} // namespace vesk

namespace vesk::AppEntry {

int run(int argc, char** argv);

// What the desktop knows the program by: its icon on every window, and the launcher entry
// ("<bundle identifier>.desktop") it matches the program's windows to.
void applyDesktopIdentity();

// The running program inside an application: the single-instance channel, the fonts, the
// delegate and the composition root; launching finishes on the next turn of the event loop.
// Unless passive, the signals that end a program (SIGTERM, SIGHUP, SIGINT) quit it through the
// event loop as Quit does, while it lives.
// Destroying it is quitting the program (the application may go on).
class Instance final {
public:
    // arguments: the command line without the program's name. passive: the test harness's mode.
    Instance(const QStringList& arguments, bool passive);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // Another instance was already listening, and took the arguments (true) or could not.
    bool handedOver() const { return m_handedOver; }
    bool handOverFailed() const { return m_handOverFailed; }

    AppDelegate* delegate() const { return m_delegate.get(); }

private:
    void takeTerminationSignals();

    std::unique_ptr<SingleInstanceChannel> m_channel;
    std::unique_ptr<TerminationSignals> m_signals;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<QObject> m_context;
    bool m_handedOver = false;
    bool m_handOverFailed = false;
};

} // namespace vesk::AppEntry
