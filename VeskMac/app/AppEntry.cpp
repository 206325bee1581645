#include "VeskMac/app/AppEntry.h"

#include "VeskAPI/telemetry/SentryBootstrap.h"
#include "VeskConstants/RemmetLog.h"
#include "VeskMac/app/AppDelegate.h"
#include "VeskMac/app/AppStyle.h"
#include "VeskMac/app/CompositionRoot.h"
#include "VeskMac/app/VeskResources.h"
#include "VeskMac/signin/CallbackHandoff.h"
#include "platform/foundation/TerminationSignals.h"
#include "platform/webauth/SingleInstanceChannel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QSslConfiguration>
#include <QThreadPool>
#include <QTimer>

#include <unistd.h>

#include <memory>
#include <optional>

namespace vesk::AppEntry {

namespace {

// The application's activity drives the hang watchdog: hangs count only while it is active.
// context: the connection's lifetime, that of the running program.
void feedApplicationActivity(QGuiApplication& app, QObject* context) {
    SentryBootstrap::setApplicationActiveProbe(
        [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, context,
                     [](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) {
                             SentryBootstrap::applicationDidBecomeActive();
                         } else {
                             SentryBootstrap::applicationWillResignActive();
                         }
                     });
}

} // namespace

int run(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    const QString channelName = CallbackHandoff::channelName();

    // A second launch: the browser's callback, files to open, or a plain reopen.
    {
        QCoreApplication probe(argc, argv);
        if (arguments.contains(QStringLiteral("--install-url-handler"))) {
            return CallbackHandoff::installSchemeHandler(QCoreApplication::applicationFilePath()) ? 0 : 1;
        }
        if (const auto callback = CallbackHandoff::callbackArgument(arguments)) {
            return CallbackHandoff::forward(*callback) ? 0 : 1;
        }
        if (SingleInstanceChannel::send(channelName,
                                        AppDelegate::messageFor(arguments, QDir::currentPath()))) {
            return 0;
        }
    }

    // The library page is another process's X window shown inside the library window, which
    // only X can do: on a Wayland desktop the program runs through XWayland unless told
    // otherwise.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && qEnvironmentVariableIsSet("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("xcb"));
    }
    // No Qt::AA_ShareOpenGLContexts here: it loads the GL driver into every process at start
    // (tens of megabytes and a dozen threads under a software rasteriser). The web engine runs
    // in the library page's own process, which sets up its shared context.
    QApplication app(argc, argv);
    QApplication::setStyle(new AppStyle);
    // The TLS back end (OpenSSL, its configuration and certificates) takes some ten milliseconds
    // to load, and the backend client's socket needs it before the first window shows: it loads
    // on a worker meanwhile, and the socket finds it ready (or waits for the rest).
    QThreadPool::globalInstance()->start([] { QSslConfiguration::defaultConfiguration(); });
    QApplication::setApplicationName(QStringLiteral("Vesk"));
    applyDesktopIdentity();
    QApplication::setQuitOnLastWindowClosed(AppDelegate::shouldTerminateAfterLastWindowClosed());
    // Started as a program, it is the user's: only a test makes an instance passive.
    Instance instance(arguments, false);
    if (instance.handedOver() || instance.handOverFailed()) {
        return instance.handedOver() ? 0 : 1;
    }
    const int result = QApplication::exec();
    return result;
}

void applyDesktopIdentity() {
    QGuiApplication::setDesktopFileName(CallbackHandoff::channelName());
    QApplication::setWindowIcon(VeskResources::applicationIcon());
}

Instance::Instance(const QStringList& arguments, bool passive)
    : m_channel(std::make_unique<SingleInstanceChannel>(CallbackHandoff::channelName())),
      m_context(std::make_unique<QObject>()) {
    const QString channelName = CallbackHandoff::channelName();
    if (!passive) {
        // Awaited in a nested loop: the hand-over below needs the answer before anything starts.
        const auto listening = QCoro::waitFor(m_channel->listen());
        if (listening == SingleInstanceChannel::ListenResult::alreadyRunning) {
            // Another launch won the race: hand the arguments over after all.
            if (SingleInstanceChannel::send(channelName,
                                            AppDelegate::messageFor(arguments, QDir::currentPath()))) {
                m_handedOver = true;
            } else {
                m_handOverFailed = true;
            }
            return;
        }
        if (listening == SingleInstanceChannel::ListenResult::failed) {
            RemmetLog::error(QStringLiteral("The single-instance channel is not available; a second launch "
                                            "cannot reach this one."),
                             QStringLiteral("MacSession"));
        }
        takeTerminationSignals();
        VeskFontFamily::registerAllCustomFonts();
        if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            feedApplicationActivity(*app, m_context.get());
        }
    }

    SingleInstanceChannel* channel = m_channel.get();
    m_delegate = std::make_unique<AppDelegate>(
        [channel]() -> std::unique_ptr<AppComponents> { return std::make_unique<CompositionRoot>(channel); },
        passive);
    m_delegate->attachChannel(channel);
    // Files named on the first launch's command line open as a dock drop once launched.
    QList<QUrl> files;
    const QString message = AppDelegate::messageFor(arguments, QDir::currentPath());
    if (message.startsWith(QStringLiteral("open "))) {
        for (const QString& part : message.mid(5).split(u' ', Qt::SkipEmptyParts)) {
            files << QUrl::fromEncoded(part.toUtf8());
        }
    }
    m_delegate->openURLs(files);
    AppDelegate* delegate = m_delegate.get();
    QTimer::singleShot(0, m_context.get(), [delegate] { delegate->applicationDidFinishLaunching(); });
}

void Instance::takeTerminationSignals() {
    // Log-out (SIGTERM, then SIGHUP), a closed terminal (SIGHUP) and Ctrl+C quit as Quit Vesk
    // does: the page host ends first, an update waiting for the quit is put in place. Taken only
    // once the nested loop above has run, since a quit asked inside it would be lost.
    m_signals = std::make_unique<TerminationSignals>();
    if (!m_signals->isTaking()) {
        RemmetLog::error(QStringLiteral("The signals that end the program cannot be taken; a log-out ends "
                                        "it without its quit."),
                         QStringLiteral("MacApp"));
        return;
    }
    QObject::connect(m_signals.get(), &TerminationSignals::received, m_context.get(), [](int number) {
        RemmetLog::info(QStringLiteral("Quitting at %1.").arg(TerminationSignals::nameOf(number)),
                        QStringLiteral("MacApp"));
        QCoreApplication::quit();
    });
}

Instance::~Instance() {
    m_signals.reset();
    m_context.reset();
    m_delegate.reset();
}

} // namespace vesk::AppEntry
