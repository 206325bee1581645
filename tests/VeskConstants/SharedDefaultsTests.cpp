/*
 * Checks how two Boolean settings are kept across the app-group suite and the standard
 * preferences. The first, saveToPhotos, is read from the suite, falls back to the standard store
 * and is then copied into the suite; setting it writes both. The second lives in the suite alone
 * and is on when nothing is stored. The fixture works on two files in a temporary directory, while
 * the SharedDefaults tests touch the shared stores and so remove their keys at the end.
 */
#include "ConstantsTestEnvironment.h"

#include "VeskConstants/VeskConstants.h"
#include "VeskConstants/VeskProcessingDefaults.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace vesk {
namespace {

const QString kSaveToPhotos = QStringLiteral("saveToPhotos");

class SaveToPhotosTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Declared first because the two stores below take their paths from it during construction; it
    // is also destroyed after them.
    QTemporaryDir m_dir;
    Preferences appGroup = Preferences::atPath(m_dir.filePath(QStringLiteral("suite.json")));
    Preferences standard = Preferences::atPath(m_dir.filePath(QStringLiteral("standard.json")));
};

TEST_F(SaveToPhotosTest, readMigrateAndWrite) {
    // Reading and migrating differ when the suite holds text: a read leaves Boolean true in place
    // of the text "true", while migration keeps the text because the key is already filled.
    const struct {
        const char* name;
        QVariant suite;    // invalid: nothing stored
        QVariant standard; // invalid: nothing stored
        bool read;
        QVariant suiteAfterRead;
        QVariant suiteAfterMigration;
    } rows[] = {
        {"suite wins", true, false, true, true, true},
        {"legacy copied", {}, false, false, false, false},
        {"legacy true copied", {}, true, true, true, true},
        {"legacy text read as Boolean", {}, QStringLiteral("YES"), true, true, true},
        {"legacy number read as Boolean", {}, qint64(0), false, false, false},
        {"nothing anywhere", {}, {}, false, {}, {}},
        {"text in the suite is no Boolean", QStringLiteral("true"), true, true, true, QStringLiteral("true")},
        {"migration keeps the suite value", false, true, false, false, false},
    };
    for (const auto& row : rows) {
        // Reading may itself fill the suite, so both paths start from cleared stores instead of
        // running one after the other.
        for (const bool migrateFirst : {false, true}) {
            appGroup.removePersistentDomain();
            standard.removePersistentDomain();
            appGroup.setValue(kSaveToPhotos, row.suite);
            standard.setValue(kSaveToPhotos, row.standard);
            if (migrateFirst) {
                VeskProcessingDefaults::migrateLegacySaveToPhotosIfNeeded(appGroup, standard);
                // A missing key becomes an invalid QVariant, which is how a row spells nothing
                // stored.
                EXPECT_EQ(appGroup.object(kSaveToPhotos).value_or(QVariant()), row.suiteAfterMigration)
                    << row.name;
            } else {
                EXPECT_EQ(VeskProcessingDefaults::saveToPhotos(appGroup, standard), row.read) << row.name;
                EXPECT_EQ(appGroup.object(kSaveToPhotos).value_or(QVariant()), row.suiteAfterRead)
                    << row.name;
            }
            // Neither path may change the legacy value: "YES" stays text here although the suite
            // receives true.
            EXPECT_EQ(standard.object(kSaveToPhotos).value_or(QVariant()), row.standard) << row.name;
        }
    }
}

TEST_F(SaveToPhotosTest, settingWritesBothPlaces) {
    VeskProcessingDefaults::setSaveToPhotos(true, appGroup, standard);
    EXPECT_EQ(appGroup.object(kSaveToPhotos), QVariant(true));
    EXPECT_EQ(standard.object(kSaveToPhotos), QVariant(true));
    VeskProcessingDefaults::setSaveToPhotos(false, appGroup, standard);
    EXPECT_FALSE(VeskProcessingDefaults::saveToPhotos(appGroup, standard));
    EXPECT_EQ(standard.object(kSaveToPhotos), QVariant(false));
}

TEST(SharedDefaults, sharedStoresAreTheSuiteAndTheStandardPreferences) {
    const auto suite = VeskConstants::appGroupDefaults();
    const auto standard = Preferences::standard();
    EXPECT_FALSE(suite.isStandard());
    EXPECT_NE(suite.filePath(), standard.filePath());
    suite.remove(kSaveToPhotos);
    standard.remove(kSaveToPhotos);
    // Without store arguments the call must reach the same two stores that were opened above.
    VeskProcessingDefaults::setSaveToPhotos(true);
    EXPECT_EQ(suite.object(kSaveToPhotos), QVariant(true));
    EXPECT_EQ(standard.object(kSaveToPhotos), QVariant(true));
    EXPECT_TRUE(VeskProcessingDefaults::saveToPhotos());
    suite.remove(kSaveToPhotos);
    standard.remove(kSaveToPhotos);
}

TEST(SharedDefaults, autoEventRemindersDefaultsOnAndLivesInTheSuiteOnly) {
    const QString key = QStringLiteral("autoEventReminders.enabled");
    const auto suite = VeskConstants::appGroupDefaults();
    const auto standard = Preferences::standard();
    suite.remove(key);
    // The opposite value in the standard store shows that it is not consulted: the result below
    // stays true.
    standard.setBool(key, false);
    EXPECT_TRUE(VeskConstants::autoEventRemindersEnabled());
    VeskConstants::setAutoEventRemindersEnabled(false);
    EXPECT_FALSE(VeskConstants::autoEventRemindersEnabled());
    EXPECT_EQ(suite.object(key), QVariant(false));
    standard.setBool(key, true);
    EXPECT_FALSE(VeskConstants::autoEventRemindersEnabled());
    VeskConstants::setAutoEventRemindersEnabled(true);
    EXPECT_TRUE(VeskConstants::autoEventRemindersEnabled());
    EXPECT_EQ(standard.object(key), QVariant(true));
    // Here text does count as a Boolean, so "NO" reads as false, unlike text in the suite for
    // saveToPhotos.
    suite.setString(key, QStringLiteral("NO"));
    EXPECT_FALSE(VeskConstants::autoEventRemindersEnabled());
    suite.remove(key);
    standard.remove(key);
}

} // namespace
} // namespace vesk
