// A small drag source for the tests under Xvfb: a window at the screen's top-left that starts
// a real drag when pressed, of a link as a browser offers it, or of files as a file manager
// does. It watches drags itself too and prints "own drag reported" if its own drag ever
// reaches it, which it must not.
//
//   dragmonitor-drag-source                      drags https://drag.example/page
//   dragmonitor-drag-source --link <url>         drags that link
//   dragmonitor-drag-source --file <path> ...    drags those files
//
// stdout: "ready" once the window is shown, "drag started", "drag finished".

#include "platform/dragmonitor/DragEventSource.h"

#include <QDrag>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QRasterWindow>
#include <QStringList>
#include <QUrl>

#include <cstdio>

namespace {

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

class SourceWindow final : public QRasterWindow {
public:
    SourceWindow(QString link, QStringList files) : m_link(std::move(link)), m_files(std::move(files)) {}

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
        if (m_files.isEmpty()) {
            const QByteArray link = m_link.toUtf8();
            mime->setData(QStringLiteral("text/uri-list"), link + "\r\n");
            mime->setData(QStringLiteral("text/x-moz-url"), link + "\nA page");
            mime->setData(QStringLiteral("text/html"), "<a href=\"" + link + "\">A page</a>");
            mime->setText(m_link);
        } else {
            QList<QUrl> urls;
            for (const QString& file : m_files)
                urls << QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
            mime->setUrls(urls);
        }
        drag->setMimeData(mime);
        say("drag started");
        drag->exec(Qt::CopyAction);
        say("drag finished");
    }

private:
    QString m_link;
    QStringList m_files;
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
    QString link = QStringLiteral("https://drag.example/page");
    QStringList files;
    const QStringList arguments = app.arguments().mid(1);
    for (qsizetype i = 0; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--link"))
            link = arguments[i + 1];
        else if (arguments[i] == QLatin1String("--file"))
            files << arguments[i + 1];
    }
    SourceWindow window(link, files);
    window.setFlag(Qt::FramelessWindowHint);
    window.setGeometry(0, 0, 200, 200);
    window.show();
    return app.exec();
}
