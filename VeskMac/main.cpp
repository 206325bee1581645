#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vesk"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VESK_VERSION));
    QTextStream(stdout) << "Vesk " << QCoreApplication::applicationVersion() << Qt::endl;
    return 0;
}
