// vesk-library-page: the library window's web engine, in a process of its own that the program
// starts with its first page and that ends when the program lets its last page go (or goes
// itself). The engine's browser side and GPU work cannot be shut down once started inside a
// process, so this is how a closed library window gives its memory back.
//
//   vesk-library-page --channel FD --store PATH [--embed] [--name NAME] [--organization NAME]
#include "VeskMac/librarypage/LibraryPageEngine.h"
#include "VeskMac/librarypage/LibraryPageHost.h"
#include "platform/foundation/TerminationSignals.h"

#include <QApplication>
#include <QByteArray>
#include <QLoggingCategory>
#include <QStringList>
#include <QtGlobal>

#include <csignal>
#include <cstdio>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

QString argumentAfter(const QStringList& arguments, const QString& name) {
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

// Read by the engine when its first profile starts.
void prepareEngine() {
    vesk::LibraryPageEngine::prepareSandbox();
    vesk::LibraryPageEngine::quiet();
    // The page's window is made for GL composition from the start: otherwise it is made again
    // (with another id) once the engine's render widget comes in, and the program would show a
    // window that is gone.
    if (!qEnvironmentVariableIsSet("QT_WIDGETS_RHI")) {
        qputenv("QT_WIDGETS_RHI", QByteArrayLiteral("1"));
        qputenv("QT_WIDGETS_RHI_BACKEND", QByteArrayLiteral("opengl"));
    }
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer: the engine's own code deletes some of its objects through a base of
// another size (inside Chromium, not ours), and it is built without frame pointers, so a leak's
// origin is found only by the slow unwinder.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
    return "new_delete_type_mismatch=0:fast_unwind_on_malloc=0";
}
#endif

int main(int argc, char** argv) {
    // Never outlives the program that started it, not even stopped: SIGKILL is the one death
    // signal a stopped process cannot hold off. The engine's own processes end with their
    // channels to this one.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    bool fdOk = false;
    const int fd = argumentAfter(arguments, QStringLiteral("--channel")).toInt(&fdOk);
    const QString store = argumentAfter(arguments, QStringLiteral("--store"));
    if (!fdOk || fd < 0 || store.isEmpty()) {
        std::fprintf(stderr, "vesk-library-page is started by Vesk for its library window\n");
        return 2;
    }
    prepareEngine();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // The engine keeps a profile's preferences under the application's data folder: the same as
    // the program's, which removes them with the website data.
    if (const QString name = argumentAfter(arguments, QStringLiteral("--name")); !name.isEmpty())
        QCoreApplication::setApplicationName(name);
    QCoreApplication::setOrganizationName(argumentAfter(arguments, QStringLiteral("--organization")));
    QApplication::setQuitOnLastWindowClosed(false);

    vesk::LibraryPageHost host(fd, store, arguments.contains(QStringLiteral("--embed")));
    QObject::connect(&host, &vesk::LibraryPageHost::finished, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // A log-out sends SIGTERM to every process of the session, this one with its program, and
    // Ctrl+C SIGINT to every process of the terminal: the host leaves its end to the program,
    // which tells it to quit as it quits itself (or goes, and takes the host with it).
    const vesk::TerminationSignals leftToTheProgram;
    return QApplication::exec();
}
