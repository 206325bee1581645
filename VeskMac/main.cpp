#include "VeskMac/signin/CallbackHandoff.h"
#include "platform/foundation/BundleInfo.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vesk"));
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    // Started by the browser with a sign-in callback: hand it to the running program.
    if (const auto callback = vesk::CallbackHandoff::callbackArgument(arguments)) {
        return vesk::CallbackHandoff::forward(*callback) ? 0 : 1;
    }
    if (arguments.contains(QStringLiteral("--install-url-handler"))) {
        return vesk::CallbackHandoff::installSchemeHandler(QCoreApplication::applicationFilePath()) ? 0 : 1;
    }
    const auto version = vesk::BundleInfo::main().string(QStringLiteral("CFBundleShortVersionString"));
    const auto build = vesk::BundleInfo::main().string(QStringLiteral("CFBundleVersion"));
    QCoreApplication::setApplicationVersion(version.value_or(QString()));
    QTextStream(stdout) << "Vesk " << version.value_or(QStringLiteral("?")) << " ("
                        << build.value_or(QStringLiteral("?")) << ")" << Qt::endl;
    return 0;
}
