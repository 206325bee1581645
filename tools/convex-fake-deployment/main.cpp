// Serves the fake sync deployment with the peer functions, for the official client's check.
// Prints "LISTENING http://127.0.0.1:<port>" and runs until killed.
#include "tests/support/FakeDeployment.h"

#include <QCoreApplication>
#include <QTextStream>

#include <csignal>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    vesk::test::FakeDeployment deployment;
    deployment.registerPeerFunctions();
    QTextStream(stdout) << "LISTENING " << deployment.url() << Qt::endl;
    return app.exec();
}
