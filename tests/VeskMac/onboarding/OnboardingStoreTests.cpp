// The per-user onboarding keys: what a record reads back, what save writes and removes,
// completion, reset of one user beside another, and ids that would otherwise split keys.

#include "VeskMac/onboarding/OnboardingStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace Qt::StringLiterals;

// Members are built in declaration order: the folder, then preferences on a file inside it, then
// the store over those preferences. Reordering them would use a member before it exists. gtest
// builds a new fixture for each test, so no key carries over.
class OnboardingStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Preferences defaults = Preferences::atPath(dir.filePath(u"prefs.json"_s));
    OnboardingStore store{defaults};
};

TEST_F(OnboardingStoreTest, KeysPerUserAndField) {
    struct Case {
        QString user;
        const char* field;
        QString key;
    };
    // Dots pass through as they are, while slash, backslash and the percent sign become %2F, %5C
    // and %25. Escaping the percent sign too is what keeps an id that already holds "%2F" apart
    // from one that holds a slash.
    const Case cases[] = {
        {u"u1"_s, "complete", u"onboarding.u1.complete"_s},
        {u"u1"_s, "step", u"onboarding.u1.step"_s},
        {u"user.with.dots"_s, "firstVeskID", u"onboarding.user.with.dots.firstVeskID"_s},
        {u"a/b"_s, "hasOwnVesk", u"onboarding.a%2Fb.hasOwnVesk"_s},
        {u"a\\b"_s, "startedWithoutVesks", u"onboarding.a%5Cb.startedWithoutVesks"_s},
        {u"50%/x"_s, "welcomeSeen", u"onboarding.50%25%2Fx.welcomeSeen"_s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(OnboardingStore::key(c.user, c.field), c.key);
    }
}

TEST_F(OnboardingStoreTest, EmptyRecordForAnUnknownUser) {
    EXPECT_EQ(store.record(u"nobody"_s), OnboardingRecord{});
    EXPECT_FALSE(store.isComplete(u"nobody"_s));
    EXPECT_FALSE(store.welcomeSeen(u"nobody"_s));
}

TEST_F(OnboardingStoreTest, SaveWritesTheWholeRecordAndRemovesWhatIsNone) {
    const OnboardingRecord full{OnboardingStep::shelf, u"v1"_s, true, true};
    store.save(full, u"u1"_s);
    EXPECT_EQ(store.record(u"u1"_s), full);
    // The stored text is "mac_shelf", not the enumerator's name. Changing it would turn steps
    // already on disk into unknown ones, which read as none.
    EXPECT_EQ(defaults.string(u"onboarding.u1.step"_s), u"mac_shelf"_s);

    // Saving an empty record over a full one must take the old step and item id away, or the next
    // read would bring them back.
    store.save(OnboardingRecord{}, u"u1"_s);
    EXPECT_FALSE(defaults.contains(u"onboarding.u1.step"_s));
    EXPECT_FALSE(defaults.contains(u"onboarding.u1.firstVeskID"_s));
    // The flags are written also when false.
    EXPECT_EQ(defaults.object(u"onboarding.u1.hasOwnVesk"_s), QVariant(false));
    EXPECT_EQ(defaults.object(u"onboarding.u1.startedWithoutVesks"_s), QVariant(false));
}

TEST_F(OnboardingStoreTest, UnknownStoredStepReadsAsNone) {
    // Written past the store, because save takes only real steps. "reveal" matches none of them
    // and must read as no step rather than fail.
    defaults.setString(u"onboarding.u1.step"_s, u"reveal"_s);
    EXPECT_EQ(store.record(u"u1"_s).step, std::nullopt);
}

TEST_F(OnboardingStoreTest, MarkCompleteKeepsTheFirstItem) {
    store.save({OnboardingStep::phone, u"v1"_s, true, false}, u"u1"_s);
    store.markComplete(u"u1"_s);
    EXPECT_TRUE(store.isComplete(u"u1"_s));
    // Completion clears the step but leaves the item id and both flags. The flags differ here, so
    // a swap of the two would show.
    EXPECT_EQ(store.record(u"u1"_s), (OnboardingRecord{std::nullopt, u"v1"_s, true, false}));
}

TEST_F(OnboardingStoreTest, ResetRemovesOneUsersSixKeysOnly) {
    for (const auto& user : {u"u1"_s, u"u2"_s}) {
        store.save({OnboardingStep::intent, u"v"_s, true, true}, user);
        store.markComplete(user);
        // markComplete removed the step key, so the record is saved again to have all six keys
        // present before the reset.
        store.save({OnboardingStep::intent, u"v"_s, true, true}, user);
        store.setWelcomeSeen(user);
    }
    const auto before = defaults.allKeys();
    // Two users with six keys each: step, firstVeskID, hasOwnVesk, startedWithoutVesks, complete
    // and welcomeSeen.
    ASSERT_EQ(before.size(), 12);

    store.reset(u"u1"_s);
    for (const auto& key : defaults.allKeys())
        EXPECT_TRUE(key.startsWith(u"onboarding.u2."_s)) << key.toStdString();
    EXPECT_EQ(defaults.allKeys().size(), 6);
    EXPECT_FALSE(store.welcomeSeen(u"u1"_s));
    EXPECT_TRUE(store.welcomeSeen(u"u2"_s));
    EXPECT_EQ(store.record(u"u1"_s), OnboardingRecord{});
}

TEST_F(OnboardingStoreTest, IdsWithSeparatorsStayApart) {
    // Unescaped, "a/b" would be group "onboarding.a" with key "b.step" and could meet "a".
    const QString ids[] = {u"a/b"_s, u"a"_s, u"a\\b"_s, u"a%2Fb"_s};
    // All four ids are saved before one is read, each with its own index as the item id. Two ids
    // sharing a key would show as the later index under the earlier id.
    for (int i = 0; i < 4; ++i)
        store.save({allOnboardingSteps().at(i), QString::number(i), false, false}, ids[i]);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(store.record(ids[i]).firstVeskID, QString::number(i)) << ids[i].toStdString();
    for (const auto& key : defaults.allKeys()) {
        EXPECT_FALSE(key.contains(u'/')) << key.toStdString();
        EXPECT_FALSE(key.contains(u'\\')) << key.toStdString();
    }
    store.reset(u"a/b"_s);
    EXPECT_EQ(store.record(u"a"_s).firstVeskID, u"1"_s);
}

} // namespace
} // namespace vesk
