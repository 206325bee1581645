// A small drag source for the drag monitor's tests under Xvfb: a window at the screen's
// top-left that starts a real drag of a link when pressed. It watches drags itself too and
// prints "own drag reported" if its own drag ever reaches it, which it must not.
//
// stdout: "ready" once the window is shown, "drag started", "drag finished".

#include "platform/dragmonitor/DragEventSource.h"

#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QRasterWindow>

#include <cstdio>

namespace {

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

class SourceWindow final : public QRasterWindow {
protected:
    void exposeEvent(QExposeEvent* event) override {
        QRasterWindow::exposeEvent(event);
        if (isExposed() && !m_ready) {
            m_ready = true;
            say("ready");
        }
    }
    void mousePressEvent(QMouseEvent*) override {
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setData(QStringLiteral("text/uri-list"), "https://drag.example/page\r\n");
        mime->setData(QStringLiteral("text/x-moz-url"), "https://drag.example/page\nA page");
        mime->setData(QStringLiteral("text/html"), "<a href=\"https://drag.example/page\">A page</a>");
        mime->setText(QStringLiteral("https://drag.example/page"));
        drag->setMimeData(mime);
        say("drag started");
        drag->exec(Qt::CopyAction);
        say("drag finished");
    }

private:
    bool m_ready = false;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    std::unique_ptr<vesk::DragEventSource> own = vesk::makeX11DragEventSource();
    own->install();
    const qint64 baseline = own->dragChangeCount();
    QObject::connect(own.get(), &vesk::DragEventSource::mouseDragged, &app, [&] {
        if (own->dragChangeCount() != baseline)
            say("own drag reported");
    });
    SourceWindow window;
    window.setFlag(Qt::FramelessWindowHint);
    window.setGeometry(0, 0, 200, 200);
    window.show();
    return app.exec();
}
