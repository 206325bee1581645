// Quitting while keychain calls are queued, running or just being made: the process ends within
// a bounded time and every call is answered (by the keychain, or "not available" once the
// application has gone). The executable re-runs itself as the process that quits; each run
// quits at another moment of the work.

#include "VeskAPI/auth/KeychainStore.h"
#include "platform/keychain/KeychainBackend.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "tests/VeskAPI/auth/AuthTestSupport.h"
#include "tests/support/FreshProcess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace vesk {
namespace {

const char kChildVariable[] = "VESK_AUTH_KEYCHAIN_QUIT_CHILD";

class KeychainQuit : public test::SecretServiceFixture {
protected:
    KeychainQuit() : SecretServiceFixture(kChildVariable, QStringLiteral("vesk.tests.quit.")) {}
};

// Runs the quitting process once and checks that it ended in time, normally, with every call it
// started answered by one of `allowed`.
void quitOnce(const QString& service, int quitAfterMs, const QProcessEnvironment& extra,
              const QList<int>& allowed) {
    SCOPED_TRACE(testing::Message() << "quitting after " << quitAfterMs << " ms");
    QProcess child;
    QElapsedTimer elapsed;
    elapsed.start();
    test::startTestChild(child, QStringLiteral("AuthKeychainQuitChild.Run"),
                         test::environmentWith(QLatin1String(kChildVariable),
                                               QString::number(quitAfterMs) + u':' + service, extra));
    const bool finished = test::endsWithin(child, 20000);
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    const QString err = QString::fromUtf8(child.readAllStandardError());
    ASSERT_TRUE(finished) << "still running after " << elapsed.elapsed() << " ms\n" << out.toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << err.toStdString();
    EXPECT_FALSE(err.contains(QLatin1String("pure virtual"))) << err.toStdString();
    const qsizetype started = out.count(QLatin1String("STARTED\n"));
    EXPECT_GT(started, 0) << out.toStdString();
    EXPECT_EQ(out.count(QLatin1String("ANSWERED ")), started) << out.toStdString();
    for (const QString& line : out.split(u'\n')) {
        if (line.startsWith(QLatin1String("ANSWERED "))) {
            EXPECT_TRUE(allowed.contains(line.section(u' ', 1, 1).toInt())) << line.toStdString();
        }
    }
}

TEST_F(KeychainQuit, QuittingMidJobEndsPromptlyAndAnswersEveryCall) {
    for (int run = 0; run < 24; ++run) {
        // From quitting at once to quitting after the first jobs ran.
        quitOnce(service, run % 8 * 8, {},
                 {keychain::Status::success, keychain::Status::itemNotFound, keychain::Status::notAvailable});
    }
    keychain::SecretServiceKeychain direct;
    for (int i = 0; i < 4; ++i) {
        direct.remove(keychain::ItemKey{service, QStringLiteral("item-%1").arg(i), {}});
    }
}

// A session bus that takes the connection and never says a word: nothing is ever answered by
// the keychain, and quitting still answers every call.
TEST(KeychainQuitSilentBus, QuittingWhileTheBusNeverAnswersEndsPromptly) {
    if (!qEnvironmentVariableIsEmpty(kChildVariable)) {
        GTEST_SKIP() << "child process";
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QLocalServer bus;
    bus.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(bus.listen(dir.filePath(QStringLiteral("bus"))));
    QProcessEnvironment env;
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=") + bus.fullServerName());
    for (const int quitAfterMs : {0, 20, 60}) {
        quitOnce(QStringLiteral("vesk.tests.quit.silent"), quitAfterMs, env,
                 {keychain::Status::notAvailable});
    }
}

void say(const QByteArray& line) {
    std::fputs(line.constData(), stdout);
    std::fflush(stdout);
}

// A keychain call as the library makes it; prints how it was answered.
void call(const QString& service, int i) {
    int status = keychain::Status::success;
    try {
        const QString account = QStringLiteral("item-%1").arg(i % 4);
        if (i % 2 == 0) {
            KeychainStore::save(QByteArray("secret"), service, account);
        } else if (!KeychainStore::read(service, account)) {
            status = keychain::Status::itemNotFound;
        }
    } catch (const KeychainStore::KeychainError& e) {
        status = e.status();
    }
    say("ANSWERED " + QByteArray::number(status) + '\n');
}

// The process that quits: "<ms before quitting>:<service>". It queues work on the keychain queue
// and the thread pool, and keeps making calls from a thread of its own while the application
// goes; the application object is destroyed right after this returns.
TEST(AuthKeychainQuitChild, Run) {
    const QString command = qEnvironmentVariable(kChildVariable);
    if (command.isEmpty()) {
        GTEST_SKIP() << "only run as a child";
    }
    const int quitAfterMs = command.section(u':', 0, 0).toInt();
    const QString service = command.section(u':', 1);
    for (int i = 0; i < 6; ++i) {
        say("STARTED\n");
        (void)KeychainStore::queue().run([service, i] { call(service, i); });
    }
    say("STARTED\n");
    (void)QtConcurrent::run([service] { call(service, 1); });
    // Calls made while the application is torn down, until one is answered "not available".
    // Joined at static destruction, so that its last call is seen through.
    struct Caller {
        std::thread thread;
        ~Caller() { thread.join(); }
    };
    static Caller caller;
    caller.thread = std::thread([service] {
        for (;;) {
            say("STARTED\n");
            int status = keychain::Status::success;
            try {
                (void)KeychainStore::read(service, QStringLiteral("item-0"));
            } catch (const KeychainStore::KeychainError& e) {
                status = e.status();
            }
            say("ANSWERED " + QByteArray::number(status) + '\n');
            if (status == keychain::Status::notAvailable) {
                return;
            }
        }
    });
    if (quitAfterMs > 0) {
        QThread::msleep(quitAfterMs); // quits at another point of the work on each run
    }
}

} // namespace
} // namespace vesk
