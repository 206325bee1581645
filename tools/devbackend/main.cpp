// vesk-devbackend: the local development backend on 127.0.0.1.
//   vesk-devbackend [--port N] [--data-dir DIR] [--max-upload-bytes N] [--peer-functions]
// Data lives in DIR (default $XDG_DATA_HOME/vesk-devbackend). When ready it prints one JSON
// line, {"port":N,"url":"http://127.0.0.1:N","dataDir":"..."}, and serves until SIGTERM or SIGINT.
#include "tools/devbackend/lib/DevBackend.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTextStream>

#include <csignal>

// Exits with 2 on a bad option value, with 1 when the backend cannot start, and otherwise with the
// event loop's result.
int main(int argc, char** argv) {
    // Images and PDFs are read without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Must come before QGuiApplication is constructed, since that is when the platform plugin
        // is chosen. A value already in the environment wins.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vesk-devbackend"));
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The Vesk local development backend"));
    parser.addHelpOption();
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: any)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption dataDir(QStringLiteral("data-dir"), QStringLiteral("Folder of the data."),
                                     QStringLiteral("dir"));
    const QCommandLineOption maxUpload(QStringLiteral("max-upload-bytes"),
                                       QStringLiteral("Largest upload accepted."), QStringLiteral("bytes"));
    const QCommandLineOption peers(QStringLiteral("peer-functions"),
                                   QStringLiteral("Also serve the sync client's peer-check functions."));
    parser.addOptions({port, dataDir, maxUpload, peers});
    // Answers --help and rejects unknown options by ending the process itself, so the code below
    // sees only options declared above.
    parser.process(app);

    vesk::devbackend::DevBackendOptions options;
    bool ok = false;
    // Text, an empty value or a negative number clears ok. The range is checked before the cast to
    // quint16, which would turn 65536 into 0, the value for any port.
    const uint portValue = parser.value(port).toUInt(&ok);
    if (!ok || portValue > 65535) {
        QTextStream(stderr) << "vesk-devbackend: --port takes a number from 0 to 65535\n";
        return 2;
    }
    options.port = quint16(portValue);
    // GenericDataLocation does not include the application's name, so the folder is appended by
    // hand.
    options.dataFolder = parser.isSet(dataDir)
                             ? parser.value(dataDir)
                             : QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                   QStringLiteral("/vesk-devbackend");
    // Without the option the default in DevBackendOptions stands. Zero and negative numbers parse,
    // so they are refused separately.
    if (parser.isSet(maxUpload)) {
        options.maxUploadBytes = parser.value(maxUpload).toLongLong(&ok);
        if (!ok || options.maxUploadBytes <= 0) {
            QTextStream(stderr) << "vesk-devbackend: --max-upload-bytes takes a positive number\n";
            return 2;
        }
    }
    options.peerFunctions = parser.isSet(peers);

    // Declared after app, so it is destroyed first, while the application object still exists.
    vesk::devbackend::DevBackend backend(options);
    if (!backend.start()) {
        QTextStream(stderr) << "vesk-devbackend: " << backend.errorString() << "\n";
        return 1;
    }
    // The port is read from the started backend rather than from options, which may hold 0.
    const QJsonObject ready{{QStringLiteral("port"), backend.port()},
                            {QStringLiteral("url"), backend.url()},
                            {QStringLiteral("dataDir"), options.dataFolder}};
    // Qt::endl flushes, so a parent process reading through a pipe gets the line now and not when
    // the buffer fills.
    QTextStream(stdout) << QJsonDocument(ready).toJson(QJsonDocument::Compact) << Qt::endl;
    return app.exec();
}
