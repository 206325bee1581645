#pragma once
// A program as the desktop launches it: its own executable, started as a child process on the
// current X display with a fresh XDG home (data, config, cache and a private runtime folder),
// pointed at a loopback backend that is not there unless told another, so nothing leaves the
// machine. Told when the child maps its first window (a MapNotify on the root window whose
// window names the child's pid), and read from /proc while it runs. Stopped and its home
// removed when destroyed.

#include <QImage>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vesk::bench {

// What /proc says of a running process: resident and proportional set sizes, threads, and the
// web engine's helper processes below it; and the same summed over the process and every
// process below it (children and theirs), with whether a page's render process is among them.
struct ProcessFigures {
    double rssMiB = 0;
    double pssMiB = 0;
    int threads = 0;
    int webEngineHelpers = 0;
    double treeRssMiB = 0;
    double treePssMiB = 0;
    int treeThreads = 0;
    int treeProcesses = 0;
    bool hasRenderer = false;
};

class LaunchedProgram {
public:
    explicit LaunchedProgram(QString program, QStringList arguments = {});
    ~LaunchedProgram();
    LaunchedProgram(const LaunchedProgram&) = delete;
    LaunchedProgram& operator=(const LaunchedProgram&) = delete;

    // Whether there is an X display to launch on; the reason otherwise.
    static std::optional<QString> cannotLaunch();

    // The backend it is pointed at (before start()); a loopback port where nothing listens
    // by default.
    void setBackendUrl(QString url) { m_backendUrl = std::move(url); }

    // Starts the child; false (with errors()) when it cannot.
    bool start();
    // Time from start() until the child's first window was mapped; none when it did not map
    // one within the limit or exited first.
    std::optional<std::chrono::microseconds> waitForFirstWindow(std::chrono::milliseconds limit);
    // Runs the event loop for that long (the child settles meanwhile); false when it exited.
    bool idleFor(std::chrono::milliseconds duration);
    // Runs the event loop until the condition holds (checked every tenth of a second, or as
    // often as asked) or the limit; false at the limit or when the child exited.
    bool idleUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                   std::chrono::milliseconds every = std::chrono::milliseconds(100));
    // Asks the first window to close, as the window manager's close button does.
    bool closeFirstWindow();
    // The first window as the X server shows it now (null while it is not mapped).
    QImage grabFirstWindow() const;
    std::optional<ProcessFigures> figures() const;
    // The resident memory of the child's whole tree with each physical page counted once,
    // however many of its processes map it (summed RSS counts the engine's shared pages in each
    // of its processes, summed PSS shares them with processes outside the tree). None where the
    // kernel gives this process no page frame numbers (it needs CAP_SYS_ADMIN).
    std::optional<double> treeUniqueMiB() const;
    // Launches the program again in the child's environment, as the desktop does for files
    // opened with it (the running child takes them over); true once that launch exited with 0
    // within the limit.
    bool launchAgain(const QStringList& arguments, std::chrono::milliseconds limit);
    // Launches it again with nothing, as the launcher does to bring back its window, and waits
    // until a window of the child is mapped: that one is the first window from then on (a window
    // made anew has another id).
    bool launchAgainForWindow(std::chrono::milliseconds limit);
    qint64 processId() const { return m_process.processId(); }
    // The child's home; its runtime folder is "runtime" inside.
    QString home() const { return m_home.path(); }
    QString errors() const { return m_errors; }

private:
    class MapWatch;
    QString m_program;
    QStringList m_arguments;
    QTemporaryDir m_home;
    QProcess m_process;
    std::unique_ptr<MapWatch> m_watch;
    std::chrono::steady_clock::time_point m_started;
    QString m_errors;
    QString m_backendUrl = QStringLiteral("http://127.0.0.1:9");
    std::uint32_t m_firstWindow = 0;
};

// A positive whole number of seconds from the environment, else the default.
int secondsFromEnvironment(const char* name, int fallback);

// A fresh home for a launched program: data, config (with the app group's suite set to the local
// development backend), cache and a user-only runtime folder. False when one cannot be made.
bool prepareLaunchHome(const QString& home);
// What the desktop would launch the program with: this process's environment on the X display,
// with HOME and the XDG folders in that home and the development backend at that address.
QProcessEnvironment launchEnvironment(const QString& home, const QString& backendUrl);

} // namespace vesk::bench
