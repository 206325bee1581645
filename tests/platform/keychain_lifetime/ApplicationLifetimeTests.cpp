// The keychain across applications made one after another in one process, as the program does
// when it first looks for a running instance. Its own main: each test makes its applications.
#include "platform/keychain/KeychainBackend.h"
#include "platform/keychain/SecretServiceKeychain.h"

#include <QCoreApplication>
#include <QUuid>

#include <gtest/gtest.h>

#include <optional>

namespace {

using vesk::keychain::ItemKey;
using vesk::keychain::SecretServiceKeychain;
namespace Status = vesk::keychain::Status;

int argc = 1;
char name[] = "keychain_lifetime_tests";
char* argv[] = {name, nullptr};

TEST(KeychainApplicationLifetime, WorksInEachApplicationMadeInTurn) {
    if (qEnvironmentVariableIsEmpty("VESK_TEST_SERVICES")) {
        GTEST_SKIP() << "needs the test services' Secret Service";
    }
    SecretServiceKeychain keychain;
    const ItemKey item{QStringLiteral("vesk.tests"),
                       QStringLiteral("lifetime-") + QUuid::createUuid().toString(QUuid::WithoutBraces),
                       {}};

    // Without an application nothing would run the job.
    EXPECT_EQ(keychain.read(item).status, Status::notAvailable);
    {
        // A first application that makes no call at all, then one that writes.
        QCoreApplication probe(argc, argv);
    }
    {
        QCoreApplication first(argc, argv);
        ASSERT_EQ(keychain.write(item, QByteArray("kept")), Status::success);
    }
    // Between applications calls answer at once, and nothing is lost.
    EXPECT_EQ(keychain.read(item).status, Status::notAvailable);
    {
        QCoreApplication second(argc, argv);
        const auto read = keychain.read(item);
        EXPECT_EQ(read.status, Status::success);
        EXPECT_EQ(read.data, std::optional<QByteArray>(QByteArray("kept")));
        EXPECT_EQ(keychain.remove(item), Status::success);
        EXPECT_EQ(keychain.read(item).status, Status::itemNotFound);
    }
}

} // namespace

int main(int count, char** values) {
    testing::InitGoogleTest(&count, values);
    return RUN_ALL_TESTS();
}
