// The baseline of the launch benchmarks: a bare QApplication that shows one small QWidget and
// waits until it is stopped, launched the same way as the program.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.resize(320, 200);
    window.show();
    return app.exec();
}
