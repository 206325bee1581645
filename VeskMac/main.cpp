#include "platform/foundation/BundleInfo.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vesk"));
    const auto version = vesk::BundleInfo::main().string(QStringLiteral("CFBundleShortVersionString"));
    const auto build = vesk::BundleInfo::main().string(QStringLiteral("CFBundleVersion"));
    QCoreApplication::setApplicationVersion(version.value_or(QString()));
    QTextStream(stdout) << "Vesk " << version.value_or(QStringLiteral("?")) << " ("
                        << build.value_or(QStringLiteral("?")) << ")" << Qt::endl;
    return 0;
}
