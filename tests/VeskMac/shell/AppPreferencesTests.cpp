#include "VeskMac/shell/AppPreferences.h"

#include "tests/support/TemporaryXdgHome.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

class AppPreferencesTest : public testing::Test {
protected:
    AppPreferencesTest() {
        outside.setLoginItem(AutostartEntry(QStringLiteral("example.vesk.test"), QStringLiteral("Vesk"),
                                            {QStringLiteral("/usr/bin/vesk")}));
    }

    QString autostartPath() const {
        return home.config() + QStringLiteral("/autostart/example.vesk.test.desktop");
    }
    // Puts a file where the autostart folder goes, so writing an entry fails.
    void blockAutostartFolder() const {
        QDir().mkpath(home.config());
        QFile blocker(home.config() + QStringLiteral("/autostart"));
        blocker.open(QIODevice::WriteOnly);
    }

    test::TemporaryXdgHome home;
    Preferences store = Preferences::atPath(home.root() + QStringLiteral("/prefs.json"));
    DesktopOutsideApp outside;
};

TEST_F(AppPreferencesTest, FreshInstallReadsTrueAndWritesNothing) {
    AppPreferences preferences(store, outside);
    EXPECT_TRUE(preferences.showsShelfWhileDragging());
    EXPECT_TRUE(preferences.showsMenuBarIcon());
    EXPECT_FALSE(preferences.opensAtLogin());
    EXPECT_FALSE(preferences.loginItemError().has_value());
    EXPECT_TRUE(store.allKeys().isEmpty());
}

TEST_F(AppPreferencesTest, OnlyABooleanIsRead) {
    store.setString(AppPreferences::showsShelfWhileDraggingKey(), QStringLiteral("false"));
    store.setInteger(AppPreferences::showsMenuBarIconKey(), 0);
    EXPECT_TRUE(AppPreferences(store, outside).showsShelfWhileDragging());
    EXPECT_TRUE(AppPreferences(store, outside).showsMenuBarIcon());
    store.setBool(AppPreferences::showsShelfWhileDraggingKey(), false);
    store.setBool(AppPreferences::showsMenuBarIconKey(), false);
    EXPECT_FALSE(AppPreferences(store, outside).showsShelfWhileDragging());
    EXPECT_FALSE(AppPreferences(store, outside).showsMenuBarIcon());
}

TEST_F(AppPreferencesTest, EveryAssignmentWritesAndCallsBackButOnlyChangesNotify) {
    struct Case {
        const char* name;
        void (AppPreferences::*set)(bool);
        void (AppPreferences::*changed)(bool);
        std::function<void(bool)> AppPreferences::*callback;
        const QString& key;
    };
    for (const auto& c :
         {Case{"shelf", &AppPreferences::setShowsShelfWhileDragging,
               &AppPreferences::showsShelfWhileDraggingChanged, &AppPreferences::onShelfPreferenceChange,
               AppPreferences::showsShelfWhileDraggingKey()},
          Case{"menu bar", &AppPreferences::setShowsMenuBarIcon, &AppPreferences::showsMenuBarIconChanged,
               &AppPreferences::onMenuBarPreferenceChange, AppPreferences::showsMenuBarIconKey()}}) {
        SCOPED_TRACE(c.name);
        store.removePersistentDomain();
        AppPreferences preferences(store, outside);
        QList<bool> told;
        preferences.*c.callback = [&](bool value) { told.append(value); };
        QSignalSpy changed(&preferences, c.changed);
        (preferences.*c.set)(true);
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(store.object(c.key), QVariant(true));
        (preferences.*c.set)(false);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(store.object(c.key), QVariant(false));
        EXPECT_EQ(told, (QList<bool>{true, false}));
    }
}

TEST_F(AppPreferencesTest, OpensAtLoginMirrorsTheLoginItemAfterEachAttempt) {
    AppPreferences preferences(store, outside);
    QSignalSpy errorChanged(&preferences, &AppPreferences::loginItemErrorChanged);
    blockAutostartFolder();
    preferences.setOpensAtLogin(true);
    ASSERT_TRUE(preferences.loginItemError().has_value());
    EXPECT_FALSE(preferences.loginItemError()->isEmpty());
    EXPECT_FALSE(preferences.opensAtLogin());
    EXPECT_EQ(errorChanged.count(), 1);

    QFile::remove(home.config() + QStringLiteral("/autostart"));
    preferences.setOpensAtLogin(true);
    EXPECT_FALSE(preferences.loginItemError().has_value());
    EXPECT_TRUE(preferences.opensAtLogin());
    EXPECT_TRUE(QFile::exists(autostartPath()));
    // The opening state is never stored.
    EXPECT_TRUE(store.allKeys().isEmpty());

    preferences.setOpensAtLogin(false);
    EXPECT_FALSE(preferences.opensAtLogin());
    EXPECT_FALSE(QFile::exists(autostartPath()));
}

TEST_F(AppPreferencesTest, AnEntryTheUserTurnedOffCountsAsOff) {
    AppPreferences preferences(store, outside);
    preferences.setOpensAtLogin(true);
    QFile file(autostartPath());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("Hidden=true\n");
    file.close();
    EXPECT_FALSE(AppPreferences(store, outside).opensAtLogin());
}

} // namespace
} // namespace vesk
