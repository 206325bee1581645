// A bare QApplication with one hidden QWidget: after the seconds given, prints the figures
// ShelfIdleBench compares against ("rss_kb hwm_kb 0").
#include "bench/ProcStatus.h"
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget hidden;
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    QTimer::singleShot(seconds * 1000, &app, [&] {
        std::printf("%ld %ld 0\n", procStatusKilobytes("VmRSS:"), procStatusKilobytes("VmHWM:"));
        std::fflush(stdout);
        app.quit();
    });
    return app.exec();
}
