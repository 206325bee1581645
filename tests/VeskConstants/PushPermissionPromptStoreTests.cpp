/*
 * Checks a prompt cooldown that doubles in length with each deferral, and the static store built
 * on it, which remembers what asked for the prompt and posts a notification on changes. The
 * cooldown is tested alone on a private preference file. The store keeps its state in the shared
 * app group preferences, so its fixture clears the three keys before and after each test and
 * counts the posts through an observer. The moment is passed in with each call that needs one, so
 * the edges of a cooldown can be tested to the second.
 */
#include "ConstantsTestEnvironment.h"

#include "VeskConstants/PushPermissionPromptStore.h"
#include "VeskConstants/VeskConstants.h"

#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <limits>

namespace vesk {
namespace {

// Seven days in seconds: 7 × 86,400 = 604,800.
constexpr double kWeek = 604800;
// A fixed moment for all tests, so no result depends on the clock.
const Instant kT(1'700'000'000);

// The stored keys as plain text. The tests write and read through them directly, so a renamed key
// in the program makes them fail instead of silently dropping what users have stored.
const QString kPending = QStringLiteral("pushPermissionPrompt.pendingSource");
const QString kDeferredAt = QStringLiteral("pushPermissionPrompt.deferredAt");
const QString kCount = QStringLiteral("pushPermissionPrompt.deferCount");

class CooldownTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QTemporaryDir m_dir;
    Preferences store = Preferences::atPath(m_dir.filePath(QStringLiteral("suite.json")));
    // Built from the store above, so it has to be declared after it.
    ExponentialBackoffPromptCooldown cooldown{store, VeskUserDefaultsKey::pushPermissionPromptDeferredAt,
                                              VeskUserDefaultsKey::pushPermissionPromptDeferCount, kWeek};
};

// An empty store already reports an interval of one week, the length the first deferral will have.
// It still isn't active, because no deferral time is stored.
TEST_F(CooldownTest, emptyStoreHasNoCooldown) {
    EXPECT_EQ(cooldown.deferCount(), 0);
    EXPECT_EQ(cooldown.cooldownInterval(), kWeek);
    EXPECT_FALSE(cooldown.isActive(kT));
    EXPECT_FALSE(cooldown.hasStoredState());
}

TEST_F(CooldownTest, boundariesDoubleWithEachDeferral) {
    // After n deferrals the length is one week times 2 to the power n − 1, so three deferrals give
    // 4 × 604,800 = 2,419,200 seconds.
    const struct {
        int deferrals;
        double length;
    } rows[] = {{1, kWeek}, {2, 2 * kWeek}, {3, 4 * kWeek}, {4, 8 * kWeek}};
    for (const auto& row : rows) {
        // Each row counts from zero; without this the second row would end with 1 + 2 = 3
        // deferrals instead of 2.
        cooldown.reset();
        // Deferring again at the same moment still counts, so a running cooldown doesn't block a
        // further deferral.
        for (int i = 0; i < row.deferrals; ++i)
            cooldown.deferPrompt(kT);
        EXPECT_EQ(cooldown.deferCount(), row.deferrals);
        EXPECT_EQ(cooldown.cooldownInterval(), row.length);
        // The end is exclusive: one second before the full length the cooldown is on, and at
        // exactly the full length it is over.
        EXPECT_TRUE(cooldown.isActive(kT + (row.length - 1))) << row.deferrals;
        EXPECT_FALSE(cooldown.isActive(kT + row.length)) << row.deferrals;
        EXPECT_TRUE(cooldown.isActive(kT - 1000)) << "a deferral in the future keeps it on";
    }
    EXPECT_EQ(store.doubleValue(kDeferredAt), kT.secondsSince1970());
}

TEST_F(CooldownTest, storedValuesOutsideTheUsualRange) {
    // Values written straight into the store. A negative count reads as 0, so the next deferral
    // stores 1. With 50 deferrals the length is 2^49 weeks, about 3.4e20 seconds, yet a deferral
    // time of zero or below counts as none and the cooldown is off. At 1006 the length is 2^1005 ×
    // 604,800, which is beyond the range of a double and becomes infinity, so it never ends. The
    // largest count stays as it is, since adding one would overflow.
    const struct {
        const char* name;
        QVariant count;
        QVariant deferredAt;
        qint64 readCount;
        double length;
        bool activeMuchLater;
        qint64 countAfterDeferral;
    } rows[] = {
        {"negative count", qint64(-5), kT.secondsSince1970(), 0, kWeek, false, 1},
        {"time zero", qint64(50), 0.0, 50, kWeek * std::exp2(49), false, 51},
        {"negative time", qint64(50), -1.0, 50, kWeek * std::exp2(49), false, 51},
        {"count 1006 is for ever", qint64(1006), kT.secondsSince1970(), 1006,
         std::numeric_limits<double>::infinity(), true, 1007},
        {"largest count saturates", std::numeric_limits<qint64>::max(), kT.secondsSince1970(),
         std::numeric_limits<qint64>::max(), std::numeric_limits<double>::infinity(), true,
         std::numeric_limits<qint64>::max()},
    };
    for (const auto& row : rows) {
        store.setValue(kCount, row.count);
        store.setValue(kDeferredAt, row.deferredAt);
        EXPECT_EQ(cooldown.deferCount(), row.readCount) << row.name;
        EXPECT_EQ(cooldown.cooldownInterval(), row.length) << row.name;
        // 1e12 seconds are more than 31,000 years, so only a cooldown without end can still be on.
        EXPECT_EQ(cooldown.isActive(kT + 1e12), row.activeMuchLater) << row.name;
        cooldown.deferPrompt(kT);
        EXPECT_EQ(store.integerValue(kCount), row.countAfterDeferral) << row.name;
    }
}

// Stored state means that a key is present, not that its value matters: a count of 0 reads the
// same as no count, but still counts as stored. Either key is enough on its own, and reset removes
// both.
TEST_F(CooldownTest, resetAndStoredState) {
    store.setDouble(kDeferredAt, 1);
    EXPECT_TRUE(cooldown.hasStoredState());
    cooldown.reset();
    EXPECT_FALSE(cooldown.hasStoredState());
    store.setInteger(kCount, 0);
    EXPECT_TRUE(cooldown.hasStoredState());
    cooldown.reset();
    EXPECT_FALSE(store.contains(kCount));
}

// The shared store, observed through the default notification centre.
class PromptStoreTest : public testing::Test {
protected:
    // Clears first and observes second, so each test starts with an empty store and with no posts
    // counted.
    void SetUp() override {
        clearShared();
        m_token = NotificationCenter::defaultCenter().addObserver(
            PushPermissionPromptStore::didChangeNotification(), [this](const Notification&) {
                ++posts;
                // Posted after the writes: the observer sees the new state.
                seenPending = PushPermissionPromptStore::pendingSource();
                seenCount = PushPermissionPromptStore::deferCount();
            });
    }
    // The observer holds a pointer to this fixture, so the token is released before the fixture
    // goes away and before the last clearing.
    void TearDown() override {
        m_token.reset();
        clearShared();
    }
    // Removes the keys directly from the underlying preferences instead of calling reset(), which
    // is itself under test and posts when it finds something.
    static void clearShared() {
        const auto& shared = PushPermissionPromptStore::cooldown().defaults();
        for (const auto& key : {kPending, kDeferredAt, kCount})
            shared.remove(key);
    }

    int posts = 0;
    std::optional<PushPermissionPromptSource> seenPending;
    // A count never reads as negative, so −1 means that no post has been seen yet.
    qint64 seenCount = -1;

private:
    ObserverToken m_token;
};

// The shared cooldown has to sit on the same file as the app group preferences, which is why the
// file paths are compared.
TEST_F(PromptStoreTest, constantsAndSharedSuite) {
    EXPECT_EQ(PushPermissionPromptStore::didChangeNotification(),
              QStringLiteral("PushPermissionPromptStore.didChange"));
    EXPECT_EQ(PushPermissionPromptStore::initialCooldown, kWeek);
    const auto& cooldown = PushPermissionPromptStore::cooldown();
    EXPECT_EQ(cooldown.defaults().filePath(), VeskConstants::appGroupDefaults().filePath());
    EXPECT_EQ(cooldown.deferredAtKey(), VeskUserDefaultsKey::pushPermissionPromptDeferredAt);
    EXPECT_EQ(cooldown.deferCountKey(), VeskUserDefaultsKey::pushPermissionPromptDeferCount);
    EXPECT_EQ(cooldown.initialCooldown(), kWeek);
}

TEST_F(PromptStoreTest, emptyStore) {
    EXPECT_EQ(PushPermissionPromptStore::deferCount(), 0);
    EXPECT_EQ(PushPermissionPromptStore::cooldownInterval(), kWeek);
    EXPECT_FALSE(PushPermissionPromptStore::isCooldownActive(kT));
    EXPECT_EQ(PushPermissionPromptStore::pendingSource(), std::nullopt);
    PushPermissionPromptStore::clearPending();
    PushPermissionPromptStore::reset();
    EXPECT_EQ(posts, 0) << "nothing changed, so nothing is posted";
}

TEST_F(PromptStoreTest, postsOnlyOnChange) {
    using S = PushPermissionPromptSource;
    // The later request replaces the earlier one, and the replacement is a change that posts as
    // well.
    PushPermissionPromptStore::markPendingIfEligible(S::appCreate, kT);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(seenPending, S::appCreate);
    PushPermissionPromptStore::markPendingIfEligible(S::shortcutCreate, kT);
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(PushPermissionPromptStore::pendingSource(), S::shortcutCreate);

    // One deferral clears the pending source and raises the count, but posts once. The observer
    // sees both changes in that single post.
    PushPermissionPromptStore::deferPrompt(kT);
    EXPECT_EQ(posts, 3);
    EXPECT_EQ(seenPending, std::nullopt);
    EXPECT_EQ(seenCount, 1);
    EXPECT_TRUE(PushPermissionPromptStore::isCooldownActive(kT + (kWeek - 1)));
    EXPECT_FALSE(PushPermissionPromptStore::isCooldownActive(kT + kWeek));

    // During the cooldown nothing is recorded and nothing posted.
    PushPermissionPromptStore::markPendingIfEligible(S::appCreate, kT + 10);
    EXPECT_EQ(posts, 3);
    EXPECT_EQ(PushPermissionPromptStore::pendingSource(), std::nullopt);
    // The deferral has already removed the pending source, so there is nothing to clear and
    // nothing to post.
    PushPermissionPromptStore::clearPending();
    EXPECT_EQ(posts, 3);

    // After it, a request is recorded again; a deferral always posts.
    PushPermissionPromptStore::markPendingIfEligible(S::onboardingFirstVesk, kT + kWeek);
    EXPECT_EQ(posts, 4);
    PushPermissionPromptStore::clearPending();
    EXPECT_EQ(posts, 5);
    // Two deferrals at the same moment post twice, taking posts from 5 to 7. Together with the
    // first one the count is 3, which makes the interval 2 × 2 = 4 weeks.
    PushPermissionPromptStore::deferPrompt(kT + kWeek);
    PushPermissionPromptStore::deferPrompt(kT + kWeek);
    EXPECT_EQ(posts, 7);
    EXPECT_EQ(PushPermissionPromptStore::deferCount(), 3);
    EXPECT_EQ(PushPermissionPromptStore::cooldownInterval(), 4 * kWeek);

    // Removes pending source, time and count with one post, and a second call finds nothing left
    // and stays silent.
    PushPermissionPromptStore::reset();
    EXPECT_EQ(posts, 8);
    EXPECT_EQ(seenCount, 0);
    EXPECT_FALSE(PushPermissionPromptStore::isCooldownActive(kT + kWeek));
    PushPermissionPromptStore::reset();
    EXPECT_EQ(posts, 8);
}

TEST_F(PromptStoreTest, resetPostsWhenOnlyPartOfTheStateIsStored) {
    const auto& shared = PushPermissionPromptStore::cooldown().defaults();
    // Each key is stored alone, with a text that is neither a known source nor a number. Reset
    // must go by the presence of a key, because reading "x" as a value would make the store look
    // empty.
    for (const auto& key : {kPending, kDeferredAt, kCount}) {
        shared.setString(key, QStringLiteral("x"));
        // Posts add up over the three rounds, so each round compares with the count at its own
        // start.
        const int before = posts;
        PushPermissionPromptStore::reset();
        EXPECT_EQ(posts, before + 1) << key.toStdString();
        EXPECT_FALSE(shared.contains(key));
    }
}

TEST_F(PromptStoreTest, pendingSourceReadsExactRawValuesOnly) {
    const auto& shared = PushPermissionPromptStore::cooldown().defaults();
    // The stored text has to match a raw value exactly, case included. A number or a boolean isn't
    // turned into a source either; it reads as nothing.
    const struct {
        QVariant stored;
        std::optional<PushPermissionPromptSource> read;
    } rows[] = {
        {QStringLiteral("share_extension_create"), PushPermissionPromptSource::shareExtensionCreate},
        {QStringLiteral("action_extension_create"), PushPermissionPromptSource::actionExtensionCreate},
        {QStringLiteral("APP_CREATE"), std::nullopt},
        {QStringLiteral("App_create"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {qint64(1), std::nullopt},
        {true, std::nullopt},
    };
    for (const auto& row : rows) {
        shared.setValue(kPending, row.stored);
        EXPECT_EQ(PushPermissionPromptStore::pendingSource(), row.read)
            << row.stored.toString().toStdString();
    }
    // Something is stored, so clearing it posts even when it read as nothing.
    PushPermissionPromptStore::clearPending();
    // Writing straight to the preferences in the loop posted nothing, so the one post comes from
    // clearPending, which removed the value of the last row.
    EXPECT_EQ(posts, 1);
}

} // namespace
} // namespace vesk
