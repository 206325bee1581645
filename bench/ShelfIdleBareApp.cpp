// A bare QApplication with one hidden QWidget: after the seconds given, prints the figures
// ShelfIdleBench compares against ("rss_kb hwm_kb 0").
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

long statusKilobytes(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(std::strlen(field))).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget hidden;
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    QTimer::singleShot(seconds * 1000, &app, [&] {
        std::printf("%ld %ld 0\n", statusKilobytes("VmRSS:"), statusKilobytes("VmHWM:"));
        std::fflush(stdout);
        app.quit();
    });
    return app.exec();
}
