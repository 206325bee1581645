#include "MainRoadSupport.h"

#include "tests/support/EndsWithTest.h"
#include "tests/support/ProcessTable.h"
#include "tests/support/RunTask.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>

#include <algorithm>

namespace vesk::test {

// A false result can leave the process running, for instance when no line came in time; stop(),
// the next start() or the destructor ends it.
bool DevBackendProcess::start(quint16 port) {
    stop();
    QDir().mkpath(m_dataDir);
    m_errors.clear();
    // The same QProcess serves each start, so the connection made by an earlier one is dropped
    // first; otherwise the handlers would pile up with each restart.
    QObject::disconnect(&m_process, nullptr, nullptr, nullptr);
    QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                     [this] { m_errors += QString::fromUtf8(m_process.readAllStandardError()); });
    endWithThisProcess(m_process);
    m_process.start(
        QStringLiteral(VESK_DEVBACKEND_EXECUTABLE),
        {QStringLiteral("--port"), QString::number(port), QStringLiteral("--data-dir"), m_dataDir});
    QByteArray line;
    const bool ready = spinUntil(
        [&] {
            // A process that has ended will print no more, so the wait stops here instead of using
            // up its 20 seconds. The check for a newline below then tells this case from a ready
            // one.
            if (m_process.state() == QProcess::NotRunning)
                return true;
            line += m_process.readAllStandardOutput();
            return line.contains('\n');
        },
        std::chrono::seconds(20));
    if (!ready || !line.contains('\n'))
        return false;
    // Output may arrive in pieces or with more lines behind the first; only the text before the
    // first newline is parsed. Text that is not JSON, or has no "port", yields 0 and so false.
    const QJsonObject announced = QJsonDocument::fromJson(line.left(line.indexOf('\n'))).object();
    m_port = static_cast<quint16>(announced.value(QStringLiteral("port")).toInt());
    return m_port != 0;
}

// Asks first and kills only after ten seconds without an end. The port and the data folder are
// kept, which lets a later start(port()) take up where this one stopped.
void DevBackendProcess::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

namespace {

// Creates the missing parent folders and replaces an existing file. A write that takes fewer bytes
// than given counts as a failure.
bool writeFile(const QString& path, const QByteArray& content, bool executable = false) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// The opener puts the page's address in place of %u, so the program gets it as its first argument.
QByteArray desktopEntry(const QString& name, const QString& exec) {
    return "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=" + QFile::encodeName(exec) +
           " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
}

QByteArray defaultsFor(const QByteArray& entry) {
    return "[Default Applications]\nx-scheme-handler/http=" + entry + "\nx-scheme-handler/https=" + entry +
           "\n";
}

// Setting an XDG search variable replaces its built-in default, so the default has to be spelled
// out when the variable is unset or empty. With XDG_DATA_DIRS unset, the folder "/t/data" gives
// "/t/data:/usr/local/share:/usr/share".
QByteArray prepended(const QString& folder, const char* variable, const char* otherwise) {
    const QByteArray rest = qEnvironmentVariableIsEmpty(variable) ? QByteArray(otherwise) : qgetenv(variable);
    return QFile::encodeName(folder) + ':' + rest;
}

} // namespace

StandInBrowser::StandInBrowser(const QString& standIn, const QString& configHome, const QString& dataHome,
                               const QString& scratch) {
    // Saved before the first qputenv below. A variable that is not set keeps an empty optional,
    // which differs from one set to an empty string.
    for (auto& [name, saved] : m_saved) {
        if (qEnvironmentVariableIsSet(name))
            saved = qgetenv(name);
    }
    // The machine's browser: a default in its system folders, as a browser's package leaves it.
    const QString machine = scratch + QStringLiteral("/machine");
    m_machineLog = machine + QStringLiteral("/pages-opened");
    const QString machineBrowser = machine + QStringLiteral("/machine-browser");
    // The script appends its first argument as a line of its own, so the log holds one line for
    // each page. The chain stops at the first file that fails, and m_ready then stays false.
    const bool machineReady =
        writeFile(machineBrowser, "#!/bin/sh\necho \"$1\" >>" + QFile::encodeName(m_machineLog) + "\n",
                  true) &&
        writeFile(machine + QStringLiteral("/data/applications/machine-browser.desktop"),
                  desktopEntry(QStringLiteral("Machine browser"), machineBrowser)) &&
        writeFile(machine + QStringLiteral("/data/applications/mimeinfo.cache"),
                  "[MIME Cache]\nx-scheme-handler/http=machine-browser.desktop;\n"
                  "x-scheme-handler/https=machine-browser.desktop;\n") &&
        writeFile(machine + QStringLiteral("/config/mimeapps.list"), defaultsFor("machine-browser.desktop"));
    qputenv("XDG_DATA_DIRS",
            prepended(machine + QStringLiteral("/data"), "XDG_DATA_DIRS", "/usr/local/share:/usr/share"));
    qputenv("XDG_CONFIG_DIRS", prepended(machine + QStringLiteral("/config"), "XDG_CONFIG_DIRS", "/etc/xdg"));

    // The user's choice, which xdg-open reads before the system's. A desktop's own opener (gio,
    // kde-open) reads its own caches besides: xdg-open is held to its own reading.
    const bool userReady =
        writeFile(dataHome + QStringLiteral("/applications/vesk-test-browser.desktop"),
                  desktopEntry(QStringLiteral("Vesk test browser"), standIn)) &&
        writeFile(configHome + QStringLiteral("/mimeapps.list"), defaultsFor("vesk-test-browser.desktop"));
    qputenv("XDG_CURRENT_DESKTOP", "X-Generic");
    qputenv("BROWSER", QFile::encodeName(standIn));
    m_ready = machineReady && userReady;
}

// Puts back the environment only; the files written remain in the folders the caller gave.
StandInBrowser::~StandInBrowser() {
    for (const auto& [name, saved] : m_saved) {
        if (saved)
            qputenv(name, *saved);
        else
            qunsetenv(name);
    }
}

QStringList StandInBrowser::pagesTheMachinesBrowserOpened() const {
    QFile log(m_machineLog);
    // The script creates the log with the first page it is given, so a log that cannot be opened
    // reads as no pages.
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QWidget* visibleControl(const QString& identifier) {
    QWidget* found = nullptr;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (widget->objectName() == identifier && widget->isVisible()) {
            // A second visible match makes the name ambiguous, and null is returned rather than
            // whichever widget came first. Hidden widgets of the same name do not count.
            if (found)
                return nullptr;
            found = widget;
        }
    }
    return found;
}

std::string visibleControls() {
    std::string text;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        text += "\n[" + window->objectName().toStdString() + " " + window->metaObject()->className() + " \"" +
                window->windowTitle().toStdString() + "\"]";
        // The search goes through all levels below the window, so a visible dialog with a parent
        // is listed under that parent as well as on a line of its own.
        for (QWidget* child : window->findChildren<QWidget*>()) {
            if (child->isVisible() && !child->objectName().isEmpty() &&
                !child->objectName().startsWith(QLatin1String("qt_")))
                text += " " + child->objectName().toStdString();
        }
    }
    return text;
}

bool press(const QString& identifier) {
    // Also null when the widget with that name is not a button.
    auto* button = visibleControl<QAbstractButton>(identifier);
    if (!button || !button->isEnabled())
        return false;
    button->click();
    return true;
}

bool pressWhenShown(const QString& identifier, std::chrono::milliseconds limit) {
    const auto ready = [&] {
        auto* button = visibleControl<QAbstractButton>(identifier);
        return button && button->isEnabled();
    };
    // press() looks the button up again instead of using a pointer kept from the wait, as the
    // widget may have been replaced or disabled since.
    return spinUntil(ready, limit) && press(identifier);
}

bool waitForControl(const QString& identifier, std::chrono::milliseconds limit) {
    return spinUntil([&] { return visibleControl(identifier) != nullptr; }, limit);
}

bool Pointer::run(const QStringList& arguments) const {
    // Blocks until xdotool has exited, so the order of the calls is the order of the pointer's
    // steps. A program that cannot be started or crashes gives a negative result, which is false
    // here as well.
    return QProcess::execute(m_xdotool, arguments) == 0;
}
bool Pointer::moveTo(QPoint point) const {
    return run({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
}
bool Pointer::press() const {
    // The button stays down until release(), so moves made in between are a drag.
    return run({QStringLiteral("mousedown"), QStringLiteral("1")});
}
bool Pointer::release() const {
    return run({QStringLiteral("mouseup"), QStringLiteral("1")});
}

QString writePhoto(const QString& folder, QSize size) {
    // Gradients with noise, so the file is as large as a real photo's, not a flat colour's.
    QImage image(size, QImage::Format_RGB32);
    // The fixed seed gives the same noise on each run, so one size always gives the same pixels.
    QRandomGenerator random(7);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int noise = static_cast<int>(random.bounded(40));
            // At width 1600 the red of column 800 is 800 * 255 / 1600 = 127 plus a noise of 0 to
            // 39. Near the right edge 254 + 39 = 293 wraps to 37, which keeps the value within a
            // byte.
            line[x] = qRgb((x * 255 / size.width() + noise) % 256, (y * 255 / size.height() + noise) % 256,
                           (128 + noise) % 256);
        }
    }
    const QString path = folder + QStringLiteral("/Harbour at dusk.jpg");
    return image.save(path, "JPEG", 90) ? path : QString();
}

QString writePdf(const QString& folder) {
    const QString path = folder + QStringLiteral("/Field notes.pdf");
    QPdfWriter writer(path);
    writer.setTitle(QStringLiteral("Field notes"));
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 18));
    painter.drawText(QPointF(200, 400), QStringLiteral("Field notes from the coast"));
    // The painter stays active across the page break and keeps its font, so the second text needs
    // no new setup.
    writer.newPage();
    painter.drawText(QPointF(200, 400), QStringLiteral("Second page"));
    // Ending the painter completes the document on disk; without it the path would be returned
    // while the PDF was still unfinished.
    painter.end();
    return QFileInfo::exists(path) ? path : QString();
}

bool hasWebEngineRenderer(qint64 pid) {
    const QList<ProcessEntry> processes = everyProcess();
    const QList<qint64> tree = processTreeOf(pid, processes);
    // Chromium gives its helper processes their role in a --type argument, which is what tells a
    // renderer from the others. The search begins after the first entry of the tree.
    return std::any_of(tree.cbegin() + 1, tree.cend(),
                       [](qint64 member) { return commandLineOf(member).contains("--type=renderer"); });
}

} // namespace vesk::test
