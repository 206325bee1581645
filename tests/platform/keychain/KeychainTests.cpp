/*
 * Runs the same read, write and remove calls against two keychains, one in memory with injectable
 * faults and one backed by the desktop's Secret Service. The integration fixture first writes a
 * probe item to learn whether a service answers, and skips or fails on the result. The
 * cross-process cases start this executable again with a command in VESK_KEYCHAIN_CHILD; the child
 * makes one keychain call and prints the outcome between markers, and the parent cuts it out of
 * the output and compares it.
 */
#include "platform/keychain/InMemoryKeychain.h"
#include "platform/keychain/SecretServiceKeychain.h"
#include "tests/support/FreshProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <qt6keychain/keychain.h>

using namespace vesk::keychain;

namespace {

// Items made here share one service name, so tests that use the real service need unique accounts
// to stay apart. With an empty group serviceName gives plain vesk.tests; with group g it gives
// g/vesk.tests.
ItemKey key(const QString& account, const QString& group = {}) {
    return ItemKey{QStringLiteral("vesk.tests"), account, group};
}

} // namespace

TEST(InMemoryKeychainTests, ReadsWritesAndReplaces) {
    InMemoryKeychain keychain;
    EXPECT_EQ(keychain.read(key(QStringLiteral("a"))).status, Status::itemNotFound);
    EXPECT_EQ(keychain.remove(key(QStringLiteral("a"))), Status::itemNotFound);

    EXPECT_EQ(keychain.write(key(QStringLiteral("a")), QByteArray("one")), Status::success);
    EXPECT_EQ(keychain.write(key(QStringLiteral("a")), QByteArray("two")), Status::success);
    EXPECT_EQ(keychain.itemCount(), 1);
    EXPECT_EQ(keychain.read(key(QStringLiteral("a"))).data, QByteArray("two"));

    EXPECT_EQ(keychain.remove(key(QStringLiteral("a"))), Status::success);
    EXPECT_EQ(keychain.itemCount(), 0);
}

TEST(InMemoryKeychainTests, AccessGroupsNeedEntitlement) {
    InMemoryKeychain keychain;
    const auto grouped = key(QStringLiteral("a"), QStringLiteral("group.vesk"));
    // The group has not been allowed yet, so both calls are refused and the count below stays at
    // 0.
    EXPECT_EQ(keychain.write(grouped, QByteArray("x")), Status::missingEntitlement);
    EXPECT_EQ(keychain.read(grouped).status, Status::missingEntitlement);
    EXPECT_EQ(keychain.itemCount(), 0);

    keychain.allowAccessGroup(QStringLiteral("group.vesk"));
    EXPECT_EQ(keychain.write(grouped, QByteArray("x")), Status::success);
    EXPECT_EQ(keychain.read(grouped).data, QByteArray("x"));
    // The group is part of the item's identity.
    EXPECT_EQ(keychain.read(grouped.withoutAccessGroup()).status, Status::itemNotFound);
}

TEST(InMemoryKeychainTests, InjectedFaultsChangeNothing) {
    using Op = InMemoryKeychain::Operation;
    InMemoryKeychain keychain;
    keychain.write(key(QStringLiteral("a")), QByteArray("kept"));

    keychain.failNext(Op::write, Status::authFailed);
    EXPECT_EQ(keychain.write(key(QStringLiteral("a")), QByteArray("lost")), Status::authFailed);
    // stored() looks at the item without making a read call, so it neither meets an injected read
    // fault nor adds to callCount.
    EXPECT_EQ(keychain.stored(key(QStringLiteral("a"))), QByteArray("kept"));

    // The last argument is how many calls fail: two removes return the error and leave the item in
    // place, and the third goes through.
    keychain.failNext(Op::remove, Status::internalComponent, 2);
    EXPECT_EQ(keychain.remove(key(QStringLiteral("a"))), Status::internalComponent);
    EXPECT_EQ(keychain.remove(key(QStringLiteral("a"))), Status::internalComponent);
    EXPECT_EQ(keychain.stored(key(QStringLiteral("a"))), QByteArray("kept"));
    EXPECT_EQ(keychain.remove(key(QStringLiteral("a"))), Status::success);

    keychain.failAlways(Op::read, Status::notAvailable);
    EXPECT_EQ(keychain.read(key(QStringLiteral("a"))).status, Status::notAvailable);
    EXPECT_EQ(keychain.read(key(QStringLiteral("a"))).status, Status::notAvailable);
    // Setting success lifts the standing fault. The next read then reaches the store and finds
    // nothing, because the item was removed above.
    keychain.failAlways(Op::read, Status::success);
    EXPECT_EQ(keychain.read(key(QStringLiteral("a"))).status, Status::itemNotFound);
    // Two failed reads and one that found nothing make three: calls that end in an injected fault
    // are counted too.
    EXPECT_EQ(keychain.callCount(Op::read), 3);

    // A read can succeed and still carry no data, so callers have to check data as well as status.
    keychain.setNonDataResult(key(QStringLiteral("b")));
    const ReadResult nonData = keychain.read(key(QStringLiteral("b")));
    EXPECT_EQ(nonData.status, Status::success);
    EXPECT_FALSE(nonData.data.has_value());
}

TEST(SecretServiceKeychainTests, JobErrorsMapToStatusCodes) {
    // The mapping is not one to one: CouldNotDeleteEntry and OtherError both become
    // internalComponent, so the job error cannot be recovered from the status.
    const struct {
        QKeychain::Error error;
        int status;
    } cases[] = {
        {QKeychain::NoError, Status::success},
        {QKeychain::EntryNotFound, Status::itemNotFound},
        {QKeychain::CouldNotDeleteEntry, Status::internalComponent},
        {QKeychain::AccessDeniedByUser, Status::userCanceled},
        {QKeychain::AccessDenied, Status::authFailed},
        {QKeychain::NoBackendAvailable, Status::notAvailable},
        {QKeychain::NotImplemented, Status::unimplemented},
        {QKeychain::OtherError, Status::internalComponent},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SecretServiceKeychain::statusForJobError(c.error), c.status) << c.error;
    }
    EXPECT_EQ(SecretServiceKeychain::serviceName(key(QStringLiteral("a"), QStringLiteral("g"))),
              QStringLiteral("g/vesk.tests"));
    EXPECT_EQ(SecretServiceKeychain::serviceName(key(QStringLiteral("a"))), QStringLiteral("vesk.tests"));
}

// Against the desktop's Secret Service. The test scripts start a private one; elsewhere these
// skip when none answers, unless VESK_TEST_SERVICES says one must be there.
class SecretServiceIntegration : public testing::Test {
protected:
    void SetUp() override {
        // Leaving before probe is assigned keeps its account empty, which TearDown relies on.
        if (!qEnvironmentVariableIsEmpty("VESK_KEYCHAIN_CHILD")) {
            GTEST_SKIP() << "child process";
        }
        // A random account keeps runs that share one desktop service from meeting each other's
        // items.
        probe = key(QStringLiteral("probe-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
        const int status = keychain.write(probe, QByteArray("probe"));
        // A failed write skips the test only while VESK_TEST_SERVICES is empty. With it set,
        // control falls through to the assertion and the test fails.
        if (status != Status::success && qEnvironmentVariableIsEmpty("VESK_TEST_SERVICES")) {
            GTEST_SKIP() << "no Secret Service on this session bus";
        }
        ASSERT_EQ(status, Status::success);
    }
    void TearDown() override {
        // TearDown runs even when SetUp skipped, and an empty account then means there is no probe
        // to remove.
        if (!probe.account.isEmpty()) {
            keychain.remove(probe);
        }
    }

    // Runs this executable's child mode and returns what it printed.
    static QString runChild(const QString& command, const QProcessEnvironment& extra = {}) {
        QProcess child;
        vesk::test::startTestChild(
            child, QStringLiteral("SecretServiceChild.Run"),
            vesk::test::environmentWith(QStringLiteral("VESK_KEYCHAIN_CHILD"), command, extra));
        vesk::test::endsWithin(child, 30000);
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        // The markers separate the result from what the test framework prints around it. In
        // "RESULT<0:abc>RESULT" start is 0 and end is 12, so 5 characters are taken from position
        // 7, the length of the opening marker.
        const qsizetype start = out.indexOf(QStringLiteral("RESULT<"));
        const qsizetype end = out.indexOf(QStringLiteral(">RESULT"));
        return start >= 0 && end > start ? out.mid(start + 7, end - start - 7) : QStringLiteral("no result");
    }

    SecretServiceKeychain keychain;
    ItemKey probe;
};

TEST_F(SecretServiceIntegration, StoresBinaryDataAndReplacesAndDeletes) {
    // The explicit length is needed because the data begins with a zero byte, where a plain C
    // string would end. One zero, one 0x01, six letters, 0xff and a last zero make 10.
    const QByteArray binary("\x00\x01secret\xff\x00", 10);
    const auto item = key(QStringLiteral("binary-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    EXPECT_EQ(keychain.read(item).status, Status::itemNotFound);
    EXPECT_EQ(keychain.write(item, QByteArray("first")), Status::success);
    EXPECT_EQ(keychain.write(item, binary), Status::success);
    EXPECT_EQ(keychain.read(item).data, binary);
    EXPECT_EQ(keychain.remove(item), Status::success);
    EXPECT_EQ(keychain.read(item).status, Status::itemNotFound);
    // Deleting what is gone is not a failure.
    const int again = keychain.remove(item);
    EXPECT_TRUE(again == Status::success || again == Status::itemNotFound) << again;
}

TEST_F(SecretServiceIntegration, AnotherProcessReadsTheItem) {
    const auto item = key(QStringLiteral("shared-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    ASSERT_EQ(keychain.write(item, QByteArray("from the parent")), Status::success);
    // The child answers with the status number, a colon and then the data, so a leading 0 is
    // success.
    EXPECT_EQ(runChild(QStringLiteral("read:") + item.account), QStringLiteral("0:from the parent"));
    EXPECT_EQ(runChild(QStringLiteral("remove:") + item.account), QStringLiteral("0:"));
    EXPECT_EQ(keychain.read(item).status, Status::itemNotFound);
}

TEST_F(SecretServiceIntegration, WithoutSecretServiceNothingIsWrittenElsewhere) {
    QTemporaryDir home;
    QProcessEnvironment env;
    // No socket exists at this path, so the child cannot reach a session bus. The home and XDG
    // folders point into the temporary directory so that a file written as a fallback would turn
    // up in the search below.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/vesk-bus"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    const QString result = runChild(QStringLiteral("write:offline"), env);
    EXPECT_FALSE(result.startsWith(QStringLiteral("0:"))) << result.toStdString();
    // Without QDir::Hidden the search would pass over dot files, a likely form for a fallback
    // store.
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // next() is evaluated only when the expectation fails, and then there is a file to name.
    EXPECT_FALSE(files.hasNext()) << files.next().toStdString();
}

// The child side of the cross-process tests: "read:<account>", "remove:<account>", "write:<account>".
TEST(SecretServiceChild, Run) {
    const QString command = qEnvironmentVariable("VESK_KEYCHAIN_CHILD");
    if (command.isEmpty()) {
        GTEST_SKIP() << "only run as a child";
    }
    SecretServiceKeychain keychain;
    const QString verb = command.section(u':', 0, 0);
    // Everything after the first colon is the account, so "read:a:b" gives the account a:b.
    const auto item = key(command.section(u':', 1));
    QString result;
    if (verb == QStringLiteral("read")) {
        const ReadResult read = keychain.read(item);
        // A read without data still prints its status and the colon, with nothing after them.
        result = QString::number(read.status) + u':' + QString::fromUtf8(read.data.value_or(QByteArray()));
    } else if (verb == QStringLiteral("remove")) {
        result = QString::number(keychain.remove(item)) + u':';
    } else {
        // Any verb other than read and remove ends up here and writes.
        result = QString::number(keychain.write(item, QByteArray("offline secret"))) + u':';
    }
    printf("RESULT<%s>RESULT\n", result.toUtf8().constData());
}
