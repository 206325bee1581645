/*
 * Pins down the settings window's state apart from any widget: the fixed table of tabs with their
 * strings, and the model that holds the current tab, the status message and the delete-sheet flag.
 * The model tests attach signal spies and then set values, some of them twice, to show that a
 * signal marks a change of value and not a call of a setter.
 */
#include "VeskMac/shell/SettingsModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(SettingsTabTest, TabsInBarOrderWithTheirNamesAndIdentifiers) {
    struct Case {
        SettingsTab tab;
        const char* raw;
        const char* title;
        const char* symbol;
    };
    const Case cases[] = {
        {SettingsTab::general, "general", "General", "gearshape"},
        {SettingsTab::account, "account", "Account", "person.crop.circle"},
        {SettingsTab::notifications, "notifications", "Notifications", "bell.badge"},
        {SettingsTab::setup, "setup", "Setup", "sparkles"},
        {SettingsTab::help, "help", "Help", "questionmark.circle"},
        {SettingsTab::developer, "developer", "Developer", "hammer"},
    };
    // Fatal, because the loop below indexes six entries.
    ASSERT_EQ(SettingsTabs::allCases().size(), 6);
    for (int i = 0; i < 6; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(SettingsTabs::allCases()[i], c.tab) << c.raw;
        EXPECT_EQ(SettingsTabs::rawValue(c.tab), QLatin1String(c.raw));
        EXPECT_EQ(SettingsTabs::title(c.tab), QLatin1String(c.title));
        EXPECT_EQ(SettingsTabs::symbolName(c.tab), QLatin1String(c.symbol));
        // The two identifiers differ by one part: "settings.general" names the form,
        // "settings.tab.general" the button that opens it.
        EXPECT_EQ(SettingsTabs::formIdentifier(c.tab), QStringLiteral("settings.") + QLatin1String(c.raw));
        EXPECT_EQ(SettingsTabs::buttonIdentifier(c.tab),
                  QStringLiteral("settings.tab.") + QLatin1String(c.raw));
        EXPECT_EQ(SettingsTabs::fromRawValue(QLatin1String(c.raw)), c.tab);
    }
}

TEST(SettingsTabTest, OnlyTheExactRawValuesMakeATab) {
    // Near misses: wrong case, stray spaces and a form identifier in place of the raw value. The
    // lookup neither trims nor folds case.
    for (const char* raw : {"Developer", "GENERAL", "", " general", "general ", "settings.general", "tab"}) {
        EXPECT_FALSE(SettingsTabs::fromRawValue(QString::fromLatin1(raw)).has_value()) << raw;
    }
}

TEST(SettingsModelTest, StartsOnGeneralWithoutStatusOrSheet) {
    SettingsModel model;
    EXPECT_EQ(model.tab(), SettingsTab::general);
    EXPECT_FALSE(model.statusMessage().has_value());
    EXPECT_FALSE(model.showsDeleteSheet());
}

TEST(SettingsModelTest, ObserversHearOnlyRealChanges) {
    SettingsModel model;
    QSignalSpy tab(&model, &SettingsModel::tabChanged);
    QSignalSpy status(&model, &SettingsModel::statusMessageChanged);
    QSignalSpy sheet(&model, &SettingsModel::showsDeleteSheetChanged);

    // A new model has no message, so clearing it changes nothing. After that the count goes to 1
    // for the first text, 2 for the empty one and 3 for the clearing, while each repeat adds
    // nothing.
    model.setStatusMessage(std::nullopt);
    EXPECT_EQ(status.count(), 0);
    model.setStatusMessage(QStringLiteral("Your Vesks are reloading."));
    model.setStatusMessage(QStringLiteral("Your Vesks are reloading."));
    EXPECT_EQ(status.count(), 1);
    // An empty text is a message, not the absence of one.
    model.setStatusMessage(QString());
    EXPECT_EQ(status.count(), 2);
    model.setStatusMessage(std::nullopt);
    model.setStatusMessage(std::nullopt);
    EXPECT_EQ(status.count(), 3);

    // General is the starting tab, so selecting it is not a change.
    model.setTab(SettingsTab::general);
    EXPECT_EQ(tab.count(), 0);
    model.setTab(SettingsTab::help);
    model.setTab(SettingsTab::help);
    EXPECT_EQ(tab.count(), 1);

    model.setShowsDeleteSheet(false);
    model.setShowsDeleteSheet(true);
    model.setShowsDeleteSheet(true);
    EXPECT_EQ(sheet.count(), 1);
}

} // namespace
} // namespace vesk
