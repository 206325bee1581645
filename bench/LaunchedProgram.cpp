/*
 * Starts a program as a child process in a throwaway home, times how long it takes to map a window
 * on the X display, and measures its memory and threads from /proc. start() must come first: it
 * prepares the home and environment, opens the X watch, and only then launches the child. The wait
 * for the first window stores that window's id, which the close and grab calls then use;
 * relaunching for a window replaces the id. The measuring calls take the child's pid, walk its
 * process tree and read each member's /proc entries afresh, so every call is a new snapshot.
 * Failures come back as false or an empty optional, in several cases with a reason left in
 * m_errors.
 */
#include "bench/LaunchedProgram.h"

#include "tests/support/ProcessTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcessEnvironment>
#include <QScreen>
#include <QSet>

#include <xcb/xcb.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace vesk::bench {

using Clock = std::chrono::steady_clock;

// Watches the root window for windows being mapped (SubstructureNotify; any number of clients
// may select it) and tells whose they are by their _NET_WM_PID.
class LaunchedProgram::MapWatch {
public:
    MapWatch() : m_connection(xcb_connect(nullptr, nullptr)) {
        // xcb_connect returns a connection object even when it fails, so the error state has to be
        // asked for. Leaving here keeps m_pidAtom at XCB_ATOM_NONE, and xcb_disconnect in the
        // destructor accepts a failed connection too.
        if (xcb_connection_has_error(m_connection))
            return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, screen->root, XCB_CW_EVENT_MASK, &mask);
        const char name[] = "_NET_WM_PID";
        // The 0 passed as only_if_exists makes the server create the atom if no client has named
        // it yet, so the watch can be set up before any window carries the property. The length
        // leaves out the terminating zero.
        xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, sizeof(name) - 1, name), nullptr);
        if (atom) {
            m_pidAtom = atom->atom;
            std::free(atom);
        }
        xcb_flush(m_connection);
    }
    ~MapWatch() { xcb_disconnect(m_connection); }
    MapWatch(const MapWatch&) = delete;
    MapWatch& operator=(const MapWatch&) = delete;

    bool usable() const { return !xcb_connection_has_error(m_connection) && m_pidAtom != XCB_ATOM_NONE; }

    // Waits until a window of that process is mapped, or the deadline; the moment it was seen.
    // alive: false once the process has gone.
    template <typename Alive>
    std::optional<Clock::time_point> waitForMap(qint64 pid, Clock::time_point deadline, Alive alive,
                                                xcb_window_t* mappedWindow = nullptr) {
        while (Clock::now() < deadline && alive()) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                // Taken before pidOf, which waits for a round trip to the server, so that query
                // does not lengthen the measured time.
                const Clock::time_point seen = Clock::now();
                // The top bit marks events another client sent with SendEvent and is masked off:
                // 0x93 becomes 0x13, which is 19, the code of MapNotify.
                const bool mapped = (event->response_type & ~0x80) == XCB_MAP_NOTIFY;
                const xcb_window_t window =
                    mapped ? reinterpret_cast<xcb_map_notify_event_t*>(event)->window : 0;
                std::free(event);
                // The root reports maps of every client's windows, so each is matched by pid. A
                // window without a readable pid gives -1, which matches no child.
                if (mapped && pidOf(window) == pid) {
                    if (mappedWindow)
                        *mappedWindow = window;
                    return seen;
                }
            }
            if (xcb_connection_has_error(m_connection))
                return std::nullopt;
            // A slice, so that the child's exit is noticed too; a map event wakes it at once.
            pollfd descriptor{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&descriptor, 1, 20);
        }
        return std::nullopt;
    }

    // Forgets the maps seen so far.
    void drain() {
        // Takes off the queue what has already arrived and does not wait for more. Each event is
        // allocated by xcb and must be freed by the caller.
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection))
            std::free(event);
    }

    // WM_DELETE_WINDOW through WM_PROTOCOLS, as a window manager sends it.
    bool askToClose(xcb_window_t window) {
        const xcb_atom_t protocols = atom("WM_PROTOCOLS");
        const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
        if (!window || protocols == XCB_ATOM_NONE || deleteWindow == XCB_ATOM_NONE)
            return false;
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols;
        message.data.data32[0] = deleteWindow;
        message.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server delivers the message to the client that created the
        // window, whatever events that client selected.
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        // True means that the request was written to the server, not that the window has closed or
        // will.
        return xcb_flush(m_connection) > 0;
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        // A failed request gives a null reply; free accepts null, and the caller sees
        // XCB_ATOM_NONE.
        std::free(reply);
        return found;
    }

    // Asks for one 32-bit item of the property. If the window is already gone, or the property is
    // missing or of another type, there are not exactly four bytes of value and the result is -1.
    qint64 pidOf(xcb_window_t window) {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1),
            nullptr);
        qint64 pid = -1;
        if (reply && xcb_get_property_value_length(reply) == 4)
            pid = *static_cast<const uint32_t*>(xcb_get_property_value(reply));
        std::free(reply);
        return pid;
    }

    xcb_connection_t* m_connection;
    xcb_atom_t m_pidAtom = XCB_ATOM_NONE;
};

namespace {

// A field of a /proc file of lines "Name:   value ...", as a number; -1 when absent.
long procField(const QString& path, const QByteArray& name) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // The name includes its colon, so "Pss:" does not match a line such as "Pss_Anon:". For
        // "Rss:     2048 kB" the rest is trimmed to "2048 kB" and its first word gives 2048.
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// The physical frames of the pages a process has resident, added to frames (none once it is
// gone); false when the kernel does not say which (frame numbers read as 0 without
// CAP_SYS_ADMIN).
bool addResidentFrames(qint64 pid, QSet<quint64>& frames) {
    // smaps tells which address ranges have resident pages, and pagemap holds one 8-byte entry per
    // virtual page. Reading only the resident ranges avoids walking huge reserved but untouched
    // mappings.
    QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
    QFile pagemap(QStringLiteral("/proc/%1/pagemap").arg(pid));
    if (!smaps.open(QIODevice::ReadOnly) || !pagemap.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return true;
    const quint64 pageSize = quint64(::sysconf(_SC_PAGESIZE));
    // Mappings with resident pages, from smaps' header lines ("start-end perms ...") and their
    // "Rss:" lines.
    QList<std::pair<quint64, quint64>> resident;
    // The range of the latest header line. An "Rss:" line comes after the header it belongs to, so
    // this is the mapping it speaks of.
    std::pair<quint64, quint64> range{0, 0};
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QByteArray first = line.left(line.indexOf(' '));
        if (line.startsWith("Rss:")) {
            if (line.mid(4).trimmed().split(' ').value(0).toLong() > 0)
                resident.append(range);
        } else if (!first.endsWith(':') && first.contains('-')) {
            const qsizetype dash = first.indexOf('-');
            // The addresses are hexadecimal and the end is exclusive: "00400000-00452000" spans
            // 0x52000 bytes, which is 82 pages of 4096.
            range = {first.left(dash).toULongLong(nullptr, 16), first.mid(dash + 1).toULongLong(nullptr, 16)};
        }
    }
    // In a pagemap entry bit 63 says that the page is in memory, and bits 0 to 54 hold its frame
    // number.
    constexpr quint64 present = 1ULL << 63;
    constexpr quint64 frameBits = (1ULL << 55) - 1;
    bool framesGiven = false;
    QByteArray entries;
    for (const auto& [start, end] : resident) {
        for (quint64 page = start / pageSize; page < end / pageSize;) {
            // At most 65536 entries are read at a time, so the buffer stays within 512 KiB however
            // large the mapping is.
            const quint64 count = std::min<quint64>(end / pageSize - page, 64 * 1024);
            if (!pagemap.seek(qint64(page * 8)))
                return true;
            entries = pagemap.read(qint64(count * 8));
            // A short read ends this process's walk without counting as a refusal by the kernel;
            // frames inserted from earlier chunks stay in the set.
            if (entries.size() != qsizetype(count * 8))
                return true;
            const auto* entry = reinterpret_cast<const quint64*>(entries.constData());
            for (quint64 i = 0; i < count; ++i) {
                if ((entry[i] & present) && (entry[i] & frameBits)) {
                    frames.insert(entry[i] & frameBits);
                    framesGiven = true;
                }
            }
            page += count;
        }
    }
    // False only if there were resident mappings and yet no entry carried a frame number. A
    // process with nothing resident is no sign of a refusal.
    return framesGiven || resident.isEmpty();
}

// The web engine's helpers right below the process (its zygote, GPU and render processes).
int webEngineHelpersBelow(qint64 pid) {
    const QList<test::ProcessEntry> processes = test::everyProcess();
    // Matches the direct parent only, so helpers started by another helper or by a host process in
    // between are not counted here.
    return int(std::count_if(processes.cbegin(), processes.cend(), [pid](const test::ProcessEntry& process) {
        return process.parent == pid && process.name.contains("QtWebEngine");
    }));
}

} // namespace

LaunchedProgram::LaunchedProgram(QString program, QStringList arguments)
    : m_program(std::move(program)), m_arguments(std::move(arguments)) {}

// Asks first and kills after ten seconds. This runs before the members are destroyed, so the
// temporary home is still there while the child shuts down.
LaunchedProgram::~LaunchedProgram() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

std::optional<QString> LaunchedProgram::cannotLaunch() {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return QStringLiteral("no X display (run under tools/with-test-services.sh)");
    // Opens a connection of its own just for the test and closes it at the end of the expression.
    if (!MapWatch().usable())
        return QStringLiteral("the X display does not answer");
    return std::nullopt;
}

bool LaunchedProgram::start() {
    if (!m_home.isValid()) {
        m_errors = QStringLiteral("no temporary home");
        return false;
    }
    // The development backend's environment, on a loopback port where nothing listens.
    if (!prepareLaunchHome(m_home.path())) {
        m_errors = QStringLiteral("cannot write the preferences");
        return false;
    }
    m_process.setProcessEnvironment(launchEnvironment(m_home.path(), m_backendUrl));
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(QProcess::nullDevice());

    // The watch has to be listening before the child starts; a window mapped earlier than that
    // would go unnoticed.
    m_watch = std::make_unique<MapWatch>();
    if (!m_watch->usable()) {
        m_errors = QStringLiteral("the X display does not answer");
        return false;
    }
    // Read before the process is created, so the time to the first window includes creating and
    // loading it.
    m_started = Clock::now();
    m_process.start(m_program, m_arguments);
    if (!m_process.waitForStarted(10000)) {
        m_errors = m_process.errorString();
        return false;
    }
    return true;
}

std::optional<std::chrono::microseconds>
LaunchedProgram::waitForFirstWindow(std::chrono::milliseconds limit) {
    if (!m_watch)
        return std::nullopt;
    const qint64 pid = m_process.processId();
    // The limit counts from start(), not from this call: with 60 s, a call made 2 s after the
    // start waits at most 58 s.
    const auto mapped = m_watch->waitForMap(
        pid, m_started + limit,
        [&] {
            // QProcess learns of the child's exit through the event loop; without this the state
            // would stay Running until the deadline.
            QCoreApplication::processEvents();
            return m_process.state() == QProcess::Running;
        },
        &m_firstWindow);
    if (!mapped) {
        m_errors = m_process.state() == QProcess::Running ? QStringLiteral("no window within the limit")
                                                          : QStringLiteral("the program exited");
        return std::nullopt;
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(*mapped - m_started);
}

bool LaunchedProgram::idleFor(std::chrono::milliseconds duration) {
    const Clock::time_point until = Clock::now() + duration;
    while (Clock::now() < until && m_process.state() == QProcess::Running) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        // Waits in slices of at most 100 ms and returns early if the child ends, so 250 ms takes
        // about three. The lower bound matters: under a millisecond left rounds to 0, and a
        // negative timeout would make waitForFinished wait without end.
        m_process.waitForFinished(int(std::clamp<long long>(left.count(), 1, 100)));
    }
    return m_process.state() == QProcess::Running;
}

bool LaunchedProgram::launchAgain(const QStringList& arguments, std::chrono::milliseconds limit) {
    QProcess again;
    // The same home and runtime folder as the running child, so that the second launch can find
    // it.
    again.setProcessEnvironment(m_process.processEnvironment());
    again.setStandardOutputFile(QProcess::nullDevice());
    again.setStandardErrorFile(QProcess::nullDevice());
    again.start(m_program, arguments);
    if (!again.waitForFinished(int(limit.count()))) {
        m_errors = QStringLiteral("a second launch did not end within the limit");
        again.kill();
        again.waitForFinished(5000);
        return false;
    }
    // The exit code means something only after a normal exit, so the status is tested first.
    if (again.exitStatus() != QProcess::NormalExit || again.exitCode() != 0) {
        m_errors = QStringLiteral("a second launch failed");
        return false;
    }
    return true;
}

bool LaunchedProgram::launchAgainForWindow(std::chrono::milliseconds limit) {
    if (!m_watch)
        return false;
    // Fixed before the launch, so one limit covers both steps: if the launch takes 2 s of 30, 28
    // remain for the window.
    const Clock::time_point deadline = Clock::now() + limit;
    // Maps from before the launch are dropped, or an old one would pass for the returning window.
    // Those arriving while the launch runs stay queued for waitForMap.
    m_watch->drain();
    if (!launchAgain({}, limit))
        return false;
    xcb_window_t window = 0;
    const auto mapped = m_watch->waitForMap(
        m_process.processId(), deadline, [&] { return m_process.state() == QProcess::Running; }, &window);
    if (!mapped) {
        m_errors = QStringLiteral("no window came back within the limit");
        return false;
    }
    // Closing and grabbing act on this id from now on; on failure the earlier id is kept.
    m_firstWindow = window;
    return true;
}

bool LaunchedProgram::idleUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                                std::chrono::milliseconds every) {
    const Clock::time_point until = Clock::now() + limit;
    // The condition is tested before the time, so one that already holds returns without waiting,
    // and it gets a last test after the final pause. The call can therefore overrun the limit by
    // about one pause and one test.
    while (m_process.state() == QProcess::Running && !condition()) {
        if (Clock::now() >= until)
            return false;
        idleFor(every);
    }
    // The loop ends either because the condition held or because the child exited; the state tells
    // which.
    return m_process.state() == QProcess::Running;
}

std::optional<double> LaunchedProgram::treeUniqueMiB() const {
    // One set for the whole tree, so a frame mapped by several processes is counted once. With
    // 4096-byte pages, 25600 frames make 100 MiB.
    QSet<quint64> frames;
    for (const qint64 member : test::processTreeOf(m_process.processId())) {
        if (!addResidentFrames(member, frames))
            return std::nullopt;
    }
    return double(frames.size()) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

bool LaunchedProgram::closeFirstWindow() {
    // There is no watch before start(), and a window id of 0, before any map was seen, makes
    // askToClose return false.
    return m_watch && m_watch->askToClose(m_firstWindow);
}

QImage LaunchedProgram::grabFirstWindow() const {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen && m_firstWindow ? screen->grabWindow(WId(m_firstWindow)).toImage() : QImage();
}

std::optional<ProcessFigures> LaunchedProgram::figures() const {
    const QString proc = QStringLiteral("/proc/%1/").arg(m_process.processId());
    const long rss = procField(proc + QStringLiteral("smaps_rollup"), "Rss:");
    const long pss = procField(proc + QStringLiteral("smaps_rollup"), "Pss:");
    const long threads = procField(proc + QStringLiteral("status"), "Threads:");
    if (rss < 0 || pss < 0 || threads < 0)
        return std::nullopt;
    // Sets the first four fields; the tree sums keep their zero defaults and are built up below.
    // The kernel gives kB, so 204800 becomes 200 MiB.
    ProcessFigures figures{rss / 1024.0, pss / 1024.0, int(threads),
                           webEngineHelpersBelow(m_process.processId())};
    for (const qint64 member : test::processTreeOf(m_process.processId())) {
        const QString path = QStringLiteral("/proc/%1/").arg(member);
        const long memberRss = procField(path + QStringLiteral("smaps_rollup"), "Rss:");
        const long memberPss = procField(path + QStringLiteral("smaps_rollup"), "Pss:");
        const long memberThreads = procField(path + QStringLiteral("status"), "Threads:");
        // A process may end between the listing and the reading. It is then left out of the sums
        // and of treeProcesses.
        if (memberRss < 0 || memberPss < 0)
            continue;
        figures.treeRssMiB += memberRss / 1024.0;
        figures.treePssMiB += memberPss / 1024.0;
        // The status file can vanish after the memory was read; its -1 must not take a thread off
        // the sum.
        figures.treeThreads += int(std::max(0L, memberThreads));
        ++figures.treeProcesses;
        QFile command(path + QStringLiteral("cmdline"));
        if (command.open(QIODevice::ReadOnly) && command.readAll().contains("--type=renderer"))
            figures.hasRenderer = true;
    }
    return figures;
}

bool prepareLaunchHome(const QString& home) {
    for (const char* folder : {"data", "config", "cache", "runtime", "config/Vesk/suites"})
        QDir().mkpath(home + u'/' + QLatin1String(folder));
    // The XDG rules require the runtime folder to be accessible to its owner alone.
    QFile(home + QStringLiteral("/runtime"))
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile suite(home + QStringLiteral("/config/Vesk/suites/") + QStringLiteral(VESK_BENCH_APP_GROUP) +
                QStringLiteral(".json"));
    // Opening for writing empties an existing file, so a repeated call leaves the same content. If
    // the suites folder could not be created, the open fails and the result is false.
    return suite.open(QIODevice::WriteOnly) && suite.write(R"({"remmet_convex_environment": "local"})") > 0;
}

QProcessEnvironment launchEnvironment(const QString& home, const QString& backendUrl) {
    // Starting from this process's own environment passes on DISPLAY; the inserts below replace
    // values it already has, so the user's real home and XDG folders are not handed to the child.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("VESK_LOCAL_DEPLOYMENT_URL"), backendUrl);
    return environment;
}

int secondsFromEnvironment(const char* name, int fallback) {
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue(name, &ok);
    // Unset, "abc", "0" and "-5" all give the fallback; "15" gives 15.
    return ok && seconds > 0 ? seconds : fallback;
}

} // namespace vesk::bench
