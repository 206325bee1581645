// The session store against the desktop's Secret Service, across processes. The test scripts
// start a private one; elsewhere these skip when none answers, unless VESK_TEST_SERVICES says
// one must be there. The executable re-runs itself as the other process.

#include "VeskAPI/auth/KeychainSessionStore.h"

#include "platform/keychain/KeychainBackend.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "tests/VeskAPI/auth/AuthTestSupport.h"
#include "tests/support/FreshProcess.h"
#include "tests/support/RunTask.h"

#include <QCoreApplication>
#include <QProcess>

#include <cstdio>

namespace vesk {
namespace {

// Marks a run as the child: its value carries the verb and the service, and an empty value means
// an ordinary run.
const char kChildVariable[] = "VESK_AUTH_KEYCHAIN_CHILD";

// Parent and child both build their store here, so they agree on the account: prefix "session."
// plus environment "prod" gives session.prod, the name the direct read below asks for.
KeychainSessionStore storeFor(const QString& service) {
    return KeychainSessionStore(service, QStringLiteral("session."), [] { return QStringLiteral("prod"); });
}

class KeychainSessionIntegration : public test::SecretServiceFixture {
protected:
    KeychainSessionIntegration()
        : SecretServiceFixture(kChildVariable, QStringLiteral("vesk.tests.session.")) {}

    // Starts this executable again for the child test and returns what it printed between the
    // markers, or "no result" when they are absent, as after a failed start.
    QString runChild(const QString& verb) const {
        QProcess child;
        test::startTestChild(child, QStringLiteral("AuthKeychainChild.Run"),
                             test::environmentWith(QLatin1String(kChildVariable), verb + u':' + service));
        test::endsWithin(child, 30000);
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        const qsizetype start = out.indexOf(QStringLiteral("RESULT<"));
        const qsizetype end = out.indexOf(QStringLiteral(">RESULT"));
        // The opening marker is 7 characters long: for RESULT<saved>RESULT start is 0 and end is
        // 12, so mid(7, 5) gives "saved".
        return start >= 0 && end > start ? out.mid(start + 7, end - start - 7) : QStringLiteral("no result");
    }
};

TEST_F(KeychainSessionIntegration, SavedByOneProcessLoadedByAnotherAndClearedForGood) {
    EXPECT_EQ(runChild(QStringLiteral("save")), QStringLiteral("saved"));
    EXPECT_EQ(runChild(QStringLiteral("load")), QStringLiteral("user-123456789"));

    auto store = storeFor(service);
    ASSERT_EQ(test::runTask(store.load()), test::makeTestSession());
    test::runTask(store.clear());

    EXPECT_EQ(runChild(QStringLiteral("load")), QStringLiteral("none"));
    // A load can also answer none for an item that still exists with empty bytes, so the raw read
    // is what proves the item is gone.
    keychain::SecretServiceKeychain direct;
    EXPECT_EQ(direct.read(keychain::ItemKey{service, QStringLiteral("session.prod"), {}}).status,
              keychain::Status::itemNotFound);
}

// The other process: "save:<service>" or "load:<service>".
TEST(AuthKeychainChild, Run) {
    const QString command = qEnvironmentVariable(kChildVariable);
    if (command.isEmpty()) {
        GTEST_SKIP() << "only run as a child";
    }
    // Takes everything after the first colon, so a service name that held colons itself would
    // arrive whole.
    auto store = storeFor(command.section(u':', 1));
    QString result;
    if (command.startsWith(QLatin1String("save:"))) {
        test::runTask(store.save(test::makeTestSession()));
        result = QStringLiteral("saved");
    } else {
        const auto session = test::runTask(store.load());
        result = session ? session->userId : QStringLiteral("none");
    }
    // The test runner writes to the same output, so the markers let the parent pick out the
    // answer.
    std::printf("RESULT<%s>RESULT\n", result.toUtf8().constData());
}

} // namespace
} // namespace vesk
