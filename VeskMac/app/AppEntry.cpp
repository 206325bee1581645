#include "VeskMac/app/AppEntry.h"

#include "VeskAPI/telemetry/SentryBootstrap.h"
#include "VeskConstants/RemmetLog.h"
#include "VeskMac/app/AppDelegate.h"
#include "VeskMac/app/CompositionRoot.h"
#include "VeskMac/app/VeskResources.h"
#include "VeskMac/signin/CallbackHandoff.h"
#include "platform/webauth/SingleInstanceChannel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <memory>
#include <optional>

namespace vesk::AppEntry {

namespace {

// The application's activity drives the hang watchdog: hangs count only while it is active.
void feedApplicationActivity(QGuiApplication& app) {
    SentryBootstrap::setApplicationActiveProbe(
        [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; });
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &app, [](Qt::ApplicationState state) {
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

    // The library's web engine shares GL contexts with the widgets; set before the application.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vesk"));
    QApplication::setQuitOnLastWindowClosed(AppDelegate::shouldTerminateAfterLastWindowClosed());
    const bool underTest = AppDelegate::isRunningUnderTestHarness();

    SingleInstanceChannel channel(channelName);
    if (!underTest) {
        const auto listening = channel.listen();
        if (listening == SingleInstanceChannel::ListenResult::alreadyRunning) {
            // Another launch won the race: hand the arguments over after all.
            return SingleInstanceChannel::send(channelName,
                                               AppDelegate::messageFor(arguments, QDir::currentPath()))
                       ? 0
                       : 1;
        }
        if (listening == SingleInstanceChannel::ListenResult::failed) {
            RemmetLog::error(QStringLiteral("The single-instance channel is not available; a second launch "
                                            "cannot reach this one."),
                             QStringLiteral("MacSession"));
        }
        VeskFontFamily::registerAllCustomFonts();
        feedApplicationActivity(app);
    }

    CompositionRoot* root = nullptr;
    AppDelegate delegate(
        [&root, &channel]() -> std::unique_ptr<AppComponents> {
            auto made = std::make_unique<CompositionRoot>(&channel);
            root = made.get();
            return made;
        },
        underTest);
    delegate.attachChannel(&channel);
    // Files named on the first launch's command line open as a dock drop once launched.
    QList<QUrl> files;
    const QString message = AppDelegate::messageFor(arguments, QDir::currentPath());
    if (message.startsWith(QStringLiteral("open "))) {
        for (const QString& part : message.mid(5).split(u' ', Qt::SkipEmptyParts)) {
            files << QUrl::fromEncoded(part.toUtf8());
        }
    }
    delegate.openURLs(files);
    QTimer::singleShot(0, &delegate, [&delegate, &root] {
        delegate.applicationDidFinishLaunching();
        if (root && delegate.model()) {
            root->setModel(delegate.model());
        }
    });
    return QApplication::exec();
}

} // namespace vesk::AppEntry
