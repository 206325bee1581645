/*
 * Checks the static keychain helpers beneath the session store against an in-memory keychain: how
 * an access group is chosen from the main bundle's settings, what save, read and delete do when
 * the keychain refuses, and how work and errors travel through the background queue. The group is
 * looked up again on each call, so a test can change it between two saves. Grouped and ungrouped
 * items have separate keys, and the fake refuses a group until it is allowed.
 */
#include "VeskAPI/auth/KeychainStore.h"

#include "platform/keychain/KeychainBackend.h"
#include "tests/VeskAPI/auth/AuthTestSupport.h"
#include "tests/support/RunTask.h"

#include <QJsonObject>

namespace vesk {
namespace {

using keychain::InMemoryKeychain;
using keychain::ItemKey;
namespace Status = keychain::Status;

const QString kService = QStringLiteral("example.vesk.session");
const QString kAccount = QStringLiteral("session.prod");

class KeychainStoreTest : public test::KeychainFixture {
protected:
    // Takes a JSON value rather than text, so a test can also configure something that isn't a
    // string.
    void setGroup(const QJsonValue& value) {
        bundles->set(QStringLiteral("Main"),
                     QJsonObject{{QStringLiteral("RemmetKeychainAccessGroup"), value}});
    }
};

TEST_F(KeychainStoreTest, AccessGroupCountsOnlyNonBlankText) {
    EXPECT_FALSE(KeychainStore::accessGroup().has_value());
    // Surrounding whitespace, including the line break, is trimmed off; a value that is blank
    // after trimming, or not text, counts as no group.
    setGroup(QStringLiteral("  team.group \n"));
    EXPECT_EQ(KeychainStore::accessGroup(), QStringLiteral("team.group"));
    setGroup(QStringLiteral("   "));
    EXPECT_FALSE(KeychainStore::accessGroup().has_value());
    setGroup(42);
    EXPECT_FALSE(KeychainStore::accessGroup().has_value());
}

TEST_F(KeychainStoreTest, ReadMissingIsNoneAndDeleteMissingIsSilent) {
    EXPECT_FALSE(KeychainStore::read(kService, kAccount).has_value());
    KeychainStore::delete_(kService, kAccount);
    EXPECT_TRUE(KeychainStore::deleteReportingFailure(kService, kAccount));
}

TEST_F(KeychainStoreTest, SavingTwiceLeavesOneItemWithTheSecondBytes) {
    KeychainStore::save("one", kService, kAccount);
    KeychainStore::save("two", kService, kAccount);
    EXPECT_EQ(keychain->itemCount(), 1);
    EXPECT_EQ(KeychainStore::read(kService, kAccount), QByteArray("two"));
}

TEST_F(KeychainStoreTest, AFailedSaveKeepsTheOldItem) {
    KeychainStore::save("old", kService, kAccount);
    // Refuses just the next write, so the read at the end works normally and shows what survived.
    keychain->failNext(InMemoryKeychain::Operation::write, Status::authFailed);
    try {
        KeychainStore::save("new", kService, kAccount);
        ADD_FAILURE() << "save should have failed";
    } catch (const KeychainStore::KeychainError& e) {
        EXPECT_EQ(e.status(), Status::authFailed);
    }
    EXPECT_EQ(KeychainStore::read(kService, kAccount), QByteArray("old"));
    // The save never deletes before writing.
    EXPECT_EQ(keychain->callCount(InMemoryKeychain::Operation::remove), 0);
}

TEST_F(KeychainStoreTest, UnentitledGroupFallsBackToTheProcessItems) {
    // The fake has not been told to allow this group, so the save falls back to the item without a
    // group, and the read finds it there although the group is still configured.
    setGroup(QStringLiteral("team.group"));
    KeychainStore::save("bytes", kService, kAccount);
    EXPECT_EQ(keychain->stored(ItemKey{kService, kAccount, {}}), QByteArray("bytes"));
    EXPECT_EQ(KeychainStore::read(kService, kAccount), QByteArray("bytes"));
}

TEST_F(KeychainStoreTest, EntitledGroupSaveRemovesTheUngroupedVariantAfterWriting) {
    keychain->allowAccessGroup(QStringLiteral("team.group"));
    // Saved before a group is configured, so this item sits under the ungrouped key and the next
    // save has an older variant to remove.
    KeychainStore::save("old", kService, kAccount);
    setGroup(QStringLiteral("team.group"));
    KeychainStore::save("new", kService, kAccount);
    EXPECT_EQ(keychain->stored(ItemKey{kService, kAccount, QStringLiteral("team.group")}), QByteArray("new"));
    // A leftover here would be an outdated copy that a later read without the group could return.
    EXPECT_FALSE(keychain->stored(ItemKey{kService, kAccount, {}}).has_value());
}

TEST_F(KeychainStoreTest, MissingEntitlementWithoutGroupFails) {
    // Each failure waits for its own operation: the save in pass 0 uses up the write failure, the
    // read in pass 1 the other. With no group configured there is no ungrouped item to fall back
    // to, so the error reaches the caller.
    keychain->failNext(InMemoryKeychain::Operation::write, Status::missingEntitlement);
    keychain->failNext(InMemoryKeychain::Operation::read, Status::missingEntitlement);
    for (int i = 0; i < 2; ++i) {
        try {
            if (i == 0) {
                KeychainStore::save("x", kService, kAccount);
            } else {
                KeychainStore::read(kService, kAccount);
            }
            ADD_FAILURE() << "expected a keychain error";
        } catch (const KeychainStore::KeychainError& e) {
            EXPECT_EQ(e.status(), -34018);
            EXPECT_EQ(e.localizedDescription(), QStringLiteral("Keychain error: -34018"));
        }
    }
}

TEST_F(KeychainStoreTest, ReadWithoutBytesIsNone) {
    // The lookup succeeds but yields no bytes, which is a different path from an item that isn't
    // found.
    keychain->setNonDataResult(ItemKey{kService, kAccount, {}});
    EXPECT_FALSE(KeychainStore::read(kService, kAccount).has_value());
}

TEST_F(KeychainStoreTest, RunOffMainCarriesValuesAndErrorsInOrder) {
    QList<int> order;
    std::mutex mutex;
    auto job = [&](int n) {
        // n is copied because job's parameter is gone by the time the queue runs this; the list
        // and the mutex outlive both tasks. The lock is needed since the body runs off the main
        // thread.
        return KeychainStore::runOffMain([&, n] {
            std::lock_guard lock(mutex);
            order.append(n);
            return n;
        });
    };
    // Both jobs are queued before either is awaited, so the recorded order comes from the queue
    // and not from the awaits. The sum 1 + 2 shows that each task returns its own value.
    EXPECT_EQ(test::runTask([&]() -> QCoro::Task<int> {
                  auto a = job(1);
                  auto b = job(2);
                  co_return co_await a + co_await b;
              }),
              3);
    EXPECT_EQ(order, (QList<int>{1, 2}));
    // An exception thrown on the queue's thread comes out at the await in the caller, with its
    // type kept.
    EXPECT_THROW(test::runTask(KeychainStore::runOffMain(
                     [] { throw KeychainStore::KeychainError::unexpectedStatus(-1); })),
                 KeychainStore::KeychainError);
}

} // namespace
} // namespace vesk
