#pragma once
// What the end-to-end test stands on: the local development backend as a child process, and
// finding the program's controls by their identifiers in whatever window shows them.

#include <QDir>
#include <QPoint>
#include <QProcess>
#include <QSize>
#include <QString>
#include <QWidget>

#include <array>
#include <chrono>
#include <optional>
#include <utility>

namespace vesk::test {

// vesk-devbackend on 127.0.0.1 with a data folder that outlives a stop, so a restart on the same
// port finds its users and items again.
class DevBackendProcess {
public:
    explicit DevBackendProcess(QString dataDir) : m_dataDir(std::move(dataDir)) {}
    ~DevBackendProcess() { stop(); }
    DevBackendProcess(const DevBackendProcess&) = delete;
    DevBackendProcess& operator=(const DevBackendProcess&) = delete;

    // Starts it (port 0 picks a free one) and waits for its ready line; false on failure.
    bool start(quint16 port = 0);
    void stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    quint16 port() const { return m_port; }
    qint64 processId() const { return m_process.processId(); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    QString errors() const { return m_errors; }

private:
    QString m_dataDir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_errors;
};

// The browser pages open in while it lives: the stand-in, named where xdg-open looks first (the
// user's mimeapps.list and desktop entry under the XDG home, on xdg-open's own path rather than a
// desktop's opener), and as $BROWSER for Qt when xdg-open is not installed. Beside it the
// machine has a browser of its own registered for web pages in its system folders, as any
// desktop with a browser installed does, which notes each page it is given and must stay unused.
class StandInBrowser {
public:
    // configHome, dataHome: the test's XDG home; scratch: a folder for the machine's browser.
    StandInBrowser(const QString& standIn, const QString& configHome, const QString& dataHome,
                   const QString& scratch);
    ~StandInBrowser();
    StandInBrowser(const StandInBrowser&) = delete;
    StandInBrowser& operator=(const StandInBrowser&) = delete;

    // False when its files could not be written.
    bool isReady() const { return m_ready; }
    // The pages the machine's own browser was asked to open.
    QStringList pagesTheMachinesBrowserOpened() const;

private:
    bool m_ready = false;
    QString m_machineLog;
    std::array<std::pair<const char*, std::optional<QByteArray>>, 4> m_saved{
        {{"XDG_CONFIG_DIRS", {}}, {"XDG_DATA_DIRS", {}}, {"XDG_CURRENT_DESKTOP", {}}, {"BROWSER", {}}}};
};

// The visible widget with that identifier in any window, if there is exactly one.
QWidget* visibleControl(const QString& identifier);
template <typename T> T* visibleControl(const QString& identifier) {
    return qobject_cast<T*>(visibleControl(identifier));
}
// The identifiers of what is visible now, window by window: for failure messages.
std::string visibleControls();

// Presses the visible button with that identifier, as a click would; false when none is there
// or it is disabled.
bool press(const QString& identifier);
// Waits (at most the limit) for that button to show enabled, then presses it.
bool pressWhenShown(const QString& identifier, std::chrono::milliseconds limit = std::chrono::seconds(10));
// Waits (at most the limit) for a visible control with that identifier.
bool waitForControl(const QString& identifier, std::chrono::milliseconds limit = std::chrono::seconds(10));

// The X pointer, driven with xdotool as a person would.
class Pointer {
public:
    explicit Pointer(QString xdotool) : m_xdotool(std::move(xdotool)) {}
    bool moveTo(QPoint point) const;
    bool press() const;
    bool release() const;

private:
    bool run(const QStringList& arguments) const;
    QString m_xdotool;
};

// Whether a web engine renderer process runs below that process (its children or theirs).
bool hasWebEngineRenderer(qint64 pid);

// A small JPEG photo and a two-page PDF with text, written into the folder.
QString writePhoto(const QString& folder, QSize size);
QString writePdf(const QString& folder);

} // namespace vesk::test
