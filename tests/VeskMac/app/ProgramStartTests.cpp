// How the program starts and ends: no GL driver in a process that has not opened the library
// window, and the signals that end a program quit it.
#include "VeskMac/app/AppEntry.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include <poll.h>
#include <signal.h>

namespace vesk {
namespace {

// Whether a window of the process `pid` (by its _NET_WM_PID) is viewable on the X server before
// the deadline: it looks again at every change in the tree, its own or a window manager's frames.
// (xdotool's search gives up with an X error when another client's window goes as it reads it,
// which parallel tests make happen.)
bool waitForAViewableWindowOf(qint64 pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(xcb_connect(nullptr, nullptr),
                                                                              xcb_disconnect);
    if (xcb_connection_has_error(connection.get()))
        return false;
    xcb_connection_t* const c = connection.get();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    static const char pidName[] = "_NET_WM_PID";
    std::unique_ptr<xcb_intern_atom_reply_t, void (*)(void*)> pidAtom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof pidName - 1, pidName), nullptr), std::free);
    if (!pidAtom)
        return false;
    const uint32_t watched = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;

    // One level below the root is a top-level or a frame; a frame holds its client.
    const auto found = [&](auto& self, xcb_window_t window, int depth) -> bool {
        std::unique_ptr<xcb_query_tree_reply_t, void (*)(void*)> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), std::free);
        if (!tree)
            return false; // gone as we looked
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            const xcb_window_t child = children[i];
            if (depth == 0)
                xcb_change_window_attributes(c, child, XCB_CW_EVENT_MASK, &watched);
            std::unique_ptr<xcb_get_window_attributes_reply_t, void (*)(void*)> attributes(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, child), nullptr), std::free);
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
                continue;
            std::unique_ptr<xcb_get_property_reply_t, void (*)(void*)> property(
                xcb_get_property_reply(
                    c, xcb_get_property(c, 0, child, pidAtom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr),
                std::free);
            if (property && xcb_get_property_value_length(property.get()) == 4 &&
                *static_cast<const uint32_t*>(xcb_get_property_value(property.get())) == uint32_t(pid))
                return true;
            if (depth < 2 && self(self, child, depth + 1))
                return true;
        }
        return false;
    };

    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &watched);
    while (!found(found, root, 0)) {
        xcb_flush(c);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // Changes seen while the tree was read count as much as those still to come.
        bool changed = false;
        while (xcb_generic_event_t* event = xcb_poll_for_queued_event(c)) {
            std::free(event); // errors of windows gone as they were read come here too
            changed = true;
        }
        if (changed)
            continue;
        pollfd ready{xcb_get_file_descriptor(c), POLLIN, 0};
        if (::poll(&ready, 1, int(left.count())) <= 0 || xcb_connection_has_error(c))
            return false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c))
            std::free(event);
    }
    return true;
}

// The program launched as a user launches it, signed out, shown: its first window (the sign-in
// window) is on the X server. Ended by a kill when the test is done with it.
class LaunchedProgram {
public:
    LaunchedProgram() {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            m_skipped = "needs an X server (tools/with-test-services.sh)";
            return;
        }
        EXPECT_TRUE(m_runtime.isValid());
        QFile(m_runtime.path())
            .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        // A loopback backend where nothing listens: nothing leaves the machine.
        environment.insert(QStringLiteral("VESK_LOCAL_DEPLOYMENT_URL"), QStringLiteral("http://127.0.0.1:9"));
#if defined(__SANITIZE_ADDRESS__)
        // Under the sanitizer a program that ends its loop leaves the coroutines still waiting
        // (the session's updates) unfreed, and its leak check would make that its status: its
        // memory errors are checked here, its leaks by the folders' tests, which run its units.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                                               QStringLiteral(":detect_leaks=0"));
#endif
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(VESK_MAC_EXECUTABLE), QStringList());
        if (!process.waitForStarted(10000))
            return;
        // Signed out, its first window is the sign-in window.
        m_shown = waitForAViewableWindowOf(process.processId(), std::chrono::seconds(30));
    }
    ~LaunchedProgram() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
    LaunchedProgram(const LaunchedProgram&) = delete;
    LaunchedProgram& operator=(const LaunchedProgram&) = delete;

    const char* skipped() const {
        return m_skipped;
    }
    bool shown() const {
        return m_shown;
    }

    QProcess process;

private:
    test::TemporaryXdgHome m_home;
    QTemporaryDir m_runtime;
    const char* m_skipped = nullptr;
    bool m_shown = false;
};

// The GL driver (Mesa's DRI drivers and the LLVM it compiles shaders with) costs tens of
// megabytes and a dozen threads; the program, shown and idle, must not have loaded it.
TEST(ProgramStartTest, X11ShowsItsFirstWindowWithoutTheGLDriver) {
    LaunchedProgram program;
    if (program.skipped())
        GTEST_SKIP() << program.skipped();
    ASSERT_TRUE(program.shown()) << program.process.readAll().toStdString();

    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.process.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains("libQt6XcbQpa.so")) << "not the X11 platform";
    for (const char* driver : {"_dri.so", "libLLVM", "libGLX_mesa", "libgallium"})
        EXPECT_FALSE(mapped.contains(driver)) << driver;
}

// A log-out (SIGTERM, then SIGHUP), a closed terminal (SIGHUP) and Ctrl+C (SIGINT) quit the
// program as its Quit does: it ends by itself with status 0, not killed by the signal.
TEST(ProgramStartTest, X11EndsAsItQuitsAtTheSignalsThatEndAProgram) {
    for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(signal);
        LaunchedProgram program;
        if (program.skipped())
            GTEST_SKIP() << program.skipped();
        ASSERT_TRUE(program.shown()) << program.process.readAll().toStdString();
        ASSERT_EQ(::kill(pid_t(program.process.processId()), signal), 0);
        ASSERT_TRUE(program.process.waitForFinished(30000)) << "still running";
        const QString said = QString::fromUtf8(program.process.readAll());
        EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << said.toStdString();
        EXPECT_EQ(program.process.exitCode(), 0) << said.toStdString();
    }
}

} // namespace
} // namespace vesk
