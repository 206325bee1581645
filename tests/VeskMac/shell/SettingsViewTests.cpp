/*
 * Drives the settings window the way a user does and checks what it shows and what it asks for. A
 * test brings the session, preferences and update model of SettingsFixture into a state, builds a
 * view, then finds controls by identifier and clicks them. Effects are read back from the
 * fixture's lists of calls and opened links, from the models, or from the labels of the current
 * form. The second fixture opens the delete-account sheet first and follows a deletion through
 * failure, retry and cancellation. The last test saves pictures of the tabs and the sheet.
 */
#include "VeskMac/shell/SettingsRows.h"
#include "VeskMac/shell/SettingsView.h"
#include "VeskMac/shell/VeskPalette.h"
#include "tests/VeskMac/AppearanceSwitch.h"
#include "tests/VeskMac/Screenshots.h"
#include "tests/VeskMac/shell/SettingsTestSupport.h"
#include "tests/support/RunTask.h"

#include <QCheckBox>
#include <QDir>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace vesk {
namespace {

using test::SettingsFixture;

// Adds readers for the labels, tab buttons and controls of a view. The lookups return null unless
// exactly one widget has the identifier, so a null result serves the tests as proof that a row is
// absent.
class SettingsViewTest : public SettingsFixture {
protected:
    // Every text of the current form, in widget order.
    static QStringList texts(const SettingsView& view) { return texts(*view.form()); }
    static QStringList texts(const QWidget& widget) {
        QStringList shown;
        for (const QLabel* label : widget.findChildren<QLabel*>()) {
            shown.append(label->text());
        }
        return shown;
    }
    static bool shows(const SettingsView& view, const QString& text) {
        // Compares whole label texts, so part of a sentence doesn't count as shown.
        return texts(*view.form()).contains(text);
    }
    static QStringList tabIdentifiers(const SettingsView& view) {
        QStringList identifiers;
        for (const SettingsTabButton* button : view.tabButtons()) {
            identifiers.append(button->objectName());
        }
        return identifiers;
    }
    static QCheckBox* toggle(SettingsView& view, const char* identifier) {
        return find<QCheckBox>(view, QString::fromLatin1(identifier));
    }
    static QPushButton* button(SettingsView& view, const char* identifier) {
        return find<QPushButton>(view, QString::fromLatin1(identifier));
    }
};

TEST_F(SettingsViewTest, TabBarOffersDeveloperOnlyToAnAdministrator) {
    const QStringList five = {QStringLiteral("settings.tab.general"), QStringLiteral("settings.tab.account"),
                              QStringLiteral("settings.tab.notifications"),
                              QStringLiteral("settings.tab.setup"), QStringLiteral("settings.tab.help")};
    // The view goes by the flag it is given; nobody is signed in here.
    auto plain = makeView(false);
    EXPECT_EQ(tabIdentifiers(*plain), five);
    auto admin = makeView(true);
    EXPECT_EQ(tabIdentifiers(*admin), five + QStringList{QStringLiteral("settings.tab.developer")});
    EXPECT_EQ(plain->size(), QSize(560, 620));
    for (const SettingsTabButton* tab : admin->tabButtons()) {
        EXPECT_EQ(tab->size(), QSize(84, 48));
    }
}

TEST_F(SettingsViewTest, PressingATabSelectsItAndShowsItsForm) {
    // Stays signed out on purpose. With an account, the account line has the same identifier as
    // its form, and the count of one form at the end of the loop would not hold for that tab.
    auto view = makeView(true);
    EXPECT_EQ(view->form()->objectName(), QStringLiteral("settings.general"));
    for (const SettingsTab tab : SettingsTabs::allCases()) {
        click(*view, SettingsTabs::buttonIdentifier(tab));
        EXPECT_EQ(model.tab(), tab);
        EXPECT_EQ(view->form()->objectName(), SettingsTabs::formIdentifier(tab));
        // Exactly one button is selected: the tab's, drawn in the accent colours.
        for (const SettingsTabButton* button : view->tabButtons()) {
            EXPECT_EQ(button->isSelected(), button->tab() == tab);
            EXPECT_EQ(button->foreground(), button->tab() == tab ? VeskPalette::accent().current()
                                                                 : VeskPalette::textSecondary().current());
        }
        // Only the current form is in the window.
        EXPECT_EQ(view->findChildren<QWidget*>(SettingsTabs::formIdentifier(tab)).size(), 1);
    }
}

TEST_F(SettingsViewTest, ATabTheBarDoesNotOfferStillShowsItsFormWithNothingSelected) {
    // Set before the view is built, so the view has to start on a tab that it has no button for.
    model.setTab(SettingsTab::developer);
    auto view = makeView(false);
    EXPECT_EQ(view->form()->objectName(), QStringLiteral("settings.developer"));
    for (const SettingsTabButton* button : view->tabButtons()) {
        EXPECT_FALSE(button->isSelected());
    }
}

QWidget* sectionOf(QWidget* view) {
    // The library section: the one with the reload row and its neighbours.
    QWidget* row = view->findChild<QWidget*>(QStringLiteral("settings.reload"));
    // Climbs from the row to the nearest enclosing section, and ends with null when there is no
    // such ancestor.
    while (row && row->objectName() != QLatin1String("settingsSection"))
        row = row->parentWidget();
    return row;
}

TEST_F(SettingsViewTest, ColoursFollowASwitchFromLightToDark) {
    // The status label exists only while there is a message, so the "status line" case needs one.
    model.setStatusMessage(QStringLiteral("Your Vesks are reloading."));
    // Each case names how to build a view, how to read one colour from it, and the palette entry
    // which that colour must match.
    const auto build = [this]() -> std::unique_ptr<QWidget> { return makeView(); };
    const test::ViewColourCase cases[] = {
        {"window", build, [](QWidget* view) { return view->palette().color(QPalette::Window); },
         VeskPalette::background()},
        {"status line", build,
         [](QWidget* view) {
             return find<QLabel>(*view, QStringLiteral("settings.status"))
                 ->palette()
                 .color(QPalette::WindowText);
         },
         VeskPalette::noticeText()},
        {"row detail", build,
         [](QWidget* view) {
             return test::textColourOf(
                 view, QStringLiteral("Clears what this computer has cached and loads everything again."));
         },
         VeskPalette::textTertiary()},
        {"section box", build,
         [](QWidget* view) {
             // Drawn: the pixel in the section's left margin, beside its rows.
             view->show();
             const QImage image = sectionOf(view)->grab().toImage();
             // An invalid colour stands for a failed grab, so the case fails on the comparison
             // instead of reading a pixel that isn't there.
             return image.isNull() ? QColor() : QColor(image.pixel(6, image.height() / 2));
         },
         VeskPalette::surface()},
        {"line under the tabs", build,
         [](QWidget* view) {
             // Looks at direct children alone, so a thin line deeper inside a form can't be taken
             // for the one under the tabs.
             for (const QFrame* line : view->findChildren<QFrame*>(Qt::FindDirectChildrenOnly)) {
                 if (line->maximumHeight() == 1)
                     return line->palette().color(QPalette::Window);
             }
             return QColor();
         },
         VeskPalette::border()},
    };
    test::expectColoursFollowASwitchFromLightToDark(cases);
}

TEST_F(SettingsViewTest, StatusLineFollowsTheModelAndSurvivesATabChange) {
    auto view = makeView();
    EXPECT_EQ(find<QLabel>(*view, QStringLiteral("settings.status")), nullptr);
    model.setStatusMessage(QStringLiteral("Your Vesks are reloading."));
    auto* status = find<QLabel>(*view, QStringLiteral("settings.status"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), QStringLiteral("Your Vesks are reloading."));
    EXPECT_EQ(status->palette().color(QPalette::WindowText), VeskPalette::noticeText().current());
    click(*view, QStringLiteral("settings.tab.help"));
    // Looked up again instead of reusing the pointer, since the label may have been replaced along
    // with the tab.
    status = find<QLabel>(*view, QStringLiteral("settings.status"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), QStringLiteral("Your Vesks are reloading."));
    model.setStatusMessage(std::nullopt);
    EXPECT_EQ(find<QLabel>(*view, QStringLiteral("settings.status")), nullptr);
}

TEST_F(SettingsViewTest, SaysOnEveryTabWhileTheSettingsCannotBeSaved) {
    auto view = makeView();
    // Searches anew on each call, because the notice comes and goes while the view stays open.
    const auto notice = [&] { return find<QLabel>(*view, QStringLiteral("settings.cannotSave")); };
    EXPECT_EQ(notice(), nullptr);
    // A damaged file whose name leaves no room to keep it aside: it can be neither read nor
    // replaced, whoever runs the test.
    const Preferences unsaved =
        Preferences::atPath(home.root() + u'/' + QString(240, u'p') + QStringLiteral(".json"));
    // Creates the file with a good value first. Its name has 240 + 5 = 245 characters, and with
    // the usual limit of 255 bytes there is room for just ten more. The view was not given this
    // Preferences object, so the notice also has to react to a settings file other than the
    // fixture's.
    unsaved.setBool(QStringLiteral("a"), true);
    {
        // The inner block closes the file, and so flushes the damaged text, before the next write
        // looks at it.
        QFile file(unsaved.filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("damaged");
    }
    // A guard, so the clean-up also runs when a fatal check returns early.
    const auto recover = qScopeGuard([&] {
        // Nothing of this test's stays unsaved for the tests after it.
        QFile::remove(unsaved.filePath());
        unsaved.setBool(QStringLiteral("a"), true);
    });
    // Changes the value from true to false, so there is something to save, and the save fails on
    // the damaged file.
    unsaved.setBool(QStringLiteral("a"), false);
    ASSERT_TRUE(test::spinUntil([&] { return notice() != nullptr; }));
    EXPECT_TRUE(notice()->text().contains(unsaved.filePath())) << notice()->text().toStdString();
    EXPECT_TRUE(notice()->text().contains(QStringLiteral("until Vesk quits")));
    for (const SettingsTab tab : view->visibleTabs()) {
        click(*view, SettingsTabs::buttonIdentifier(tab));
        EXPECT_NE(notice(), nullptr) << SettingsTabs::rawValue(tab).toStdString();
    }

    // With the damaged file gone the next write can succeed, and the notice has to disappear
    // without a new view.
    ASSERT_TRUE(QFile::remove(unsaved.filePath()));
    unsaved.setBool(QStringLiteral("a"), true);
    ASSERT_TRUE(test::spinUntil([&] { return notice() == nullptr; }));
}

TEST_F(SettingsViewTest, ButtonsCallTheirActions) {
    // The sign-out button needs a session, and the update button is enabled only with a driver.
    // The update model is replaced before the view is built, so the view gets the right one.
    signIn();
    deliverUser(user());
    makeUpdates(true);
    struct Case {
        SettingsTab tab;
        const char* identifier;
        const char* action;
    };
    const Case cases[] = {
        {SettingsTab::general, "settings.reload", "reloadVesks"},
        {SettingsTab::account, "settings.signOut", "signOut"},
        {SettingsTab::setup, "settings.phone", "showPhoneQRCode"},
        {SettingsTab::setup, "settings.waysToSave", "showWaysToSave"},
        {SettingsTab::setup, "settings.welcomeTour", "replayWelcome"},
        {SettingsTab::help, "settings.contactSupport", "contactSupport"},
        {SettingsTab::help, "settings.updates", "checkForUpdates"},
        {SettingsTab::developer, "settings.resetOnboarding", "resetOnboarding"},
        {SettingsTab::developer, "settings.resetFresh", "resetFreshInstall"},
    };
    auto view = makeView(true);
    for (const Case& c : cases) {
        calls.clear();
        // Controls are found in the current form only, so the tab comes before the click.
        model.setTab(c.tab);
        click(*view, QString::fromLatin1(c.identifier));
        // Compares the whole list: a second call, or a call of another action, fails as well.
        EXPECT_EQ(calls, QStringList{QString::fromLatin1(c.action)}) << c.identifier;
    }
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(SettingsViewTest, LinkRowsOpenTheirAddresses) {
    struct Case {
        SettingsTab tab;
        const char* identifier;
        const char* url;
    };
    const Case cases[] = {
        {SettingsTab::setup, "settings.chrome", "https://extensions.example.com/vesk"},
        {SettingsTab::setup, "settings.connectAI", "https://vesk.example.com/connect-ai"},
        {SettingsTab::help, "settings.terms", "https://vesk.example.com/terms"},
        {SettingsTab::help, "settings.privacy", "https://vesk.example.com/privacy"},
    };
    auto view = makeView();
    for (const Case& c : cases) {
        opened.clear();
        model.setTab(c.tab);
        click(*view, QString::fromLatin1(c.identifier));
        // One click opens exactly one address; the list is emptied before each case.
        EXPECT_EQ(opened, QList<QUrl>{QUrl(QString::fromLatin1(c.url))}) << c.identifier;
    }
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(SettingsViewTest, ButtonRowsShowTheirDetailOnlyWhenThereIsOne) {
    model.setTab(SettingsTab::help);
    auto view = makeView();
    const auto rowOf = [&](const char* identifier) {
        // The button's direct parent is expected to be its row. The cast gives null for another
        // type, which the checks below catch.
        return qobject_cast<SettingsButtonRow*>(button(*view, identifier)->parentWidget());
    };
    ASSERT_NE(rowOf("settings.terms"), nullptr);
    EXPECT_EQ(rowOf("settings.terms")->detailLabel(), nullptr);
    ASSERT_NE(rowOf("settings.contactSupport")->detailLabel(), nullptr);
    EXPECT_EQ(rowOf("settings.contactSupport")->detailLabel()->text(),
              QStringLiteral("support@vesk.example.com"));
}

TEST_F(SettingsViewTest, DesktopSwitchesWriteThePreferencesBothWays) {
    auto view = makeView();
    // Each case pairs a switch with the getter, the setter and the stored key of the same
    // preference, so one loop can test both directions.
    struct Case {
        const char* identifier;
        std::function<bool()> read;
        std::function<void(bool)> write;
        const char* key;
    };
    const Case cases[] = {
        {"settings.showShelf", [&] { return preferences->showsShelfWhileDragging(); },
         [&](bool on) { preferences->setShowsShelfWhileDragging(on); }, "macos.showsShelfWhileDragging"},
        {"settings.showMenuBar", [&] { return preferences->showsMenuBarIcon(); },
         [&](bool on) { preferences->setShowsMenuBarIcon(on); }, "macos.showsMenuBarIcon"},
    };
    for (const Case& c : cases) {
        ASSERT_NE(toggle(*view, c.identifier), nullptr) << c.identifier;
        // Both preferences are on in a fresh store, so the first click turns them off.
        EXPECT_TRUE(toggle(*view, c.identifier)->isChecked());
        toggle(*view, c.identifier)->click();
        EXPECT_FALSE(c.read()) << c.identifier;
        // Tells a stored false apart from a key that was never written.
        EXPECT_TRUE(store.contains(QString::fromLatin1(c.key)));
        EXPECT_FALSE(store.boolValue(QString::fromLatin1(c.key)));
        EXPECT_FALSE(toggle(*view, c.identifier)->isChecked());
        // A change made elsewhere shows at once.
        c.write(true);
        EXPECT_TRUE(toggle(*view, c.identifier)->isChecked()) << c.identifier;
    }
    EXPECT_TRUE(calls.isEmpty());
    // The tray icon takes no drops, so its row promises none.
    QStringList trayTexts;
    // The switch's parent is its row, so only the labels of that row are collected.
    for (const QLabel* label : toggle(*view, "settings.showMenuBar")->parentWidget()->findChildren<QLabel*>())
        trayTexts << label->text();
    EXPECT_TRUE(trayTexts.contains(QStringLiteral("Click the icon for your latest Vesks.")))
        << trayTexts.join(u'|').toStdString();
    EXPECT_FALSE(trayTexts.join(u' ').contains(QStringLiteral("Drop")));
}

TEST_F(SettingsViewTest, OpenAtLoginShowsTheLoginItemAndItsFailure) {
    auto view = makeView();
    const QString entry = home.config() + QStringLiteral("/autostart/example.vesk.test.desktop");
    // The switch acts on the real autostart entry in the temporary home, so the file's existence
    // is the proof, not just the tick.
    toggle(*view, "settings.openAtLogin")->click();
    EXPECT_TRUE(QFile::exists(entry));
    EXPECT_TRUE(toggle(*view, "settings.openAtLogin")->isChecked());
    toggle(*view, "settings.openAtLogin")->click();
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(toggle(*view, "settings.openAtLogin")->isChecked());

    // A file where the autostart folder goes makes the change fail.
    QDir(home.config()).removeRecursively();
    // The configuration folder itself is put back, which leaves the blocked autostart folder as
    // the one obstacle.
    QDir().mkpath(home.config());
    QFile blocker(home.config() + QStringLiteral("/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    toggle(*view, "settings.openAtLogin")->click();
    // The switch shows the actual state after the failed change, not the state that was asked for.
    EXPECT_FALSE(toggle(*view, "settings.openAtLogin")->isChecked());
    ASSERT_TRUE(preferences->loginItemError().has_value());
    EXPECT_TRUE(shows(*view, *preferences->loginItemError()));
    ASSERT_TRUE(QFile::remove(home.config() + QStringLiteral("/autostart")));
    // A successful retry must also clear the earlier error.
    toggle(*view, "settings.openAtLogin")->click();
    EXPECT_TRUE(toggle(*view, "settings.openAtLogin")->isChecked());
    EXPECT_FALSE(preferences->loginItemError().has_value());
    // filter() matches parts of a text, so a leftover error that mentions the folder would be
    // found.
    EXPECT_EQ(texts(*view).filter(QStringLiteral("autostart")).size(), 0);
}

TEST_F(SettingsViewTest, AccountSwitchesShowTheUserRecordAndOnlyAskForAChange) {
    struct Case {
        SettingsTab tab;
        const char* identifier;
        const char* action;
        // A pointer to the member, so the loop can change the one field of the record that belongs
        // to its switch.
        bool AuthUser::*field;
    };
    const Case cases[] = {
        {SettingsTab::general, "settings.preferSourceImage", "setPreferSourceImage",
         &AuthUser::preferSourceImage},
        {SettingsTab::notifications, "settings.smartReminders", "setAutoEventReminders",
         &AuthUser::autoEventRemindersEnabled},
        {SettingsTab::notifications, "settings.savingSuggestions", "setEngagementPush",
         &AuthUser::engagementPushEnabled},
    };
    // Signed in but without a record at first, which is the state the first loop checks.
    signIn();
    auto view = makeView();
    for (const Case& c : cases) {
        model.setTab(c.tab);
        // No record yet: no switch.
        EXPECT_EQ(toggle(*view, c.identifier), nullptr) << c.identifier;
    }
    AuthUser record = user();
    deliverUser(record);
    for (const Case& c : cases) {
        calls.clear();
        model.setTab(c.tab);
        ASSERT_NE(toggle(*view, c.identifier), nullptr) << c.identifier;
        EXPECT_TRUE(toggle(*view, c.identifier)->isChecked());
        toggle(*view, c.identifier)->click();
        // The click only sends a request, for example "setPreferSourceImage:false"; nothing here
        // changes the record.
        EXPECT_EQ(calls, QStringList{QString::fromLatin1(c.action) + QStringLiteral(":false")});
        // The switch keeps the record's value until the new record arrives.
        EXPECT_TRUE(toggle(*view, c.identifier)->isChecked()) << c.identifier;
        // The change stays in the record for the following cases. That is harmless, as each case
        // reads a different field, which is still true at its turn.
        record.*c.field = false;
        deliverUser(record);
        EXPECT_FALSE(toggle(*view, c.identifier)->isChecked()) << c.identifier;
    }
}

TEST_F(SettingsViewTest, NotificationsTabSectionsFollowTheFlagAndTheRecord) {
    struct Case {
        bool flag;
        bool record;
        bool permissionRow;
        bool settings;
    };
    // The two cases without a record come first, because once the user has signed in the record
    // stays for the rest of the loop.
    for (const Case c : {Case{false, false, false, false}, Case{true, false, true, false},
                         Case{false, true, false, true}, Case{true, true, true, true}}) {
        if (c.record && !session->user()) {
            signIn();
            deliverUser(user());
        }
        model.setTab(SettingsTab::notifications);
        auto view = makeView(false, c.flag);
        EXPECT_EQ(find<QCheckBox>(*view, QStringLiteral("settings.notificationsPermission")) != nullptr,
                  c.permissionRow);
        EXPECT_EQ(shows(*view, QStringLiteral("This computer")), c.permissionRow);
        EXPECT_EQ(toggle(*view, "settings.smartReminders") != nullptr, c.settings);
        EXPECT_EQ(toggle(*view, "settings.savingSuggestions") != nullptr, c.settings);
        EXPECT_EQ(
            shows(*view, QStringLiteral("Smart reminders and Saving suggestions apply on your iPhone and "
                                        "iPad too.")),
            c.settings);
        if (!c.flag && !c.record) {
            // With neither section there is nothing left to label, so the form has no text at all.
            EXPECT_TRUE(texts(*view).isEmpty());
        }
    }
}

TEST_F(SettingsViewTest, AccountLineFallsBackFromTheRecordToTheAccount) {
    struct Case {
        std::optional<QString> accountEmail;
        std::optional<std::optional<QString>> recordEmail; // none: no record yet
        const char* shown;
    };
    const Case cases[] = {
        {QStringLiteral("account@example.com"), std::nullopt, "account@example.com"},
        {std::nullopt, std::nullopt, "Vesk account"},
        {QStringLiteral("account@example.com"), std::optional<QString>(), "account@example.com"},
        {QStringLiteral("account@example.com"), QStringLiteral("record@example.com"), "record@example.com"},
        {std::nullopt, std::optional<QString>(), "Vesk account"},
    };
    model.setTab(SettingsTab::account);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        signIn(c.accountEmail);
        // The outer optional says whether a record is delivered at all, the inner one whether that
        // record has an email. A record without one falls back to the account's email, and then to
        // "Vesk account".
        if (c.recordEmail) {
            deliverUser(user(*c.recordEmail));
        }
        auto view = makeView();
        // The form and the account line share the identifier; the line is the label.
        auto* line = find<QLabel>(*view, QStringLiteral("settings.account"));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->text(), QString::fromLatin1(c.shown));
        view.reset();
        // Ends this session so that the next case restores one with its own email. The view goes
        // first and is built anew each time.
        signOut();
    }
}

TEST_F(SettingsViewTest, SignInMethodLineNamesHowTheAccountSignedIn) {
    struct Case {
        std::optional<SignInMethod> method;
        const char* line;
    };
    const Case cases[] = {{SignInMethod::apple, "Signed in with Apple"},
                          {SignInMethod::google, "Signed in with Google"},
                          {SignInMethod::devToken, "Signed in with a developer token"},
                          {std::nullopt, nullptr}};
    model.setTab(SettingsTab::account);
    for (const Case& c : cases) {
        // signIn() writes the key only when it gets a method. Without this line the last case
        // would still find the developer token stored by the case before it.
        store.remove(SessionModel::signInMethodKey(QStringLiteral("user-1")));
        signIn(QStringLiteral("account@example.com"), false, c.method);
        auto view = makeView();
        // Checks the three lines in each case, so the wrong ones must be absent too. With a null
        // line none of them may show.
        for (const char* other :
             {"Signed in with Apple", "Signed in with Google", "Signed in with a developer token"}) {
            EXPECT_EQ(shows(*view, QString::fromLatin1(other)), c.line && qstrcmp(c.line, other) == 0)
                << other;
        }
        EXPECT_NE(button(*view, "settings.signOut"), nullptr);
        view.reset();
        signOut();
    }
}

TEST_F(SettingsViewTest, AccountTabSwitchesWithTheSession) {
    model.setTab(SettingsTab::account);
    // Restoring counts as signed out.
    auto view = makeView();
    EXPECT_TRUE(shows(*view, QStringLiteral("You’re signed out.")));
    // This button has no identifier, so it is found by its text within the current form.
    const auto signInButton = [&]() -> QPushButton* {
        for (QPushButton* b : view->form()->findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("Sign In")) {
                return b;
            }
        }
        return nullptr;
    };
    ASSERT_NE(signInButton(), nullptr);
    EXPECT_TRUE(signInButton()->objectName().isEmpty());
    signInButton()->click();
    EXPECT_EQ(calls, QStringList{QStringLiteral("signIn")});

    // The view is the same one as before, so the form has to follow the session without being
    // rebuilt by the test.
    signIn();
    EXPECT_FALSE(shows(*view, QStringLiteral("You’re signed out.")));
    EXPECT_NE(button(*view, "settings.signOut"), nullptr);
    EXPECT_EQ(button(*view, "settings.deleteAccount")->text(), QStringLiteral("Delete Account…"));
    signOut();
    EXPECT_TRUE(shows(*view, QStringLiteral("You’re signed out.")));
    EXPECT_EQ(button(*view, "settings.deleteAccount"), nullptr);
}

TEST_F(SettingsViewTest, UpdateRowFollowsTheUpdateState) {
    struct Case {
        const char* name;
        bool driver;
        const char* detail;
        const char* button;
        bool enabled;
    };
    const Case cases[] = {
        {"unavailable", false, "This build can’t check for updates.", "Check for Updates…", false},
        {"current", true, "Vesk checks for updates every hour.", "Check for Updates…", true},
        {"ready", true, "Update ready: version 1.5. It installs the next time you quit and reopen Vesk.",
         "Restart Now", true},
        {"restarting", true, "Restarting to install the update…", "Restart Now", false},
    };
    model.setTab(SettingsTab::help);
    for (const Case& c : cases) {
        // Gives each case a fresh model, so the state of the previous one is gone. "current" is a
        // driver with nothing ready; "ready" and "restarting" build on it with the calls below.
        makeUpdates(c.driver);
        const QString name = QString::fromLatin1(c.name);
        if (name == QLatin1String("ready") || name == QLatin1String("restarting")) {
            makeUpdateReady();
        }
        if (name == QLatin1String("restarting")) {
            startRestart();
        }
        auto view = makeView();
        auto* updatesButton = button(*view, "settings.updates");
        ASSERT_NE(updatesButton, nullptr) << c.name;
        EXPECT_TRUE(shows(*view, QStringLiteral("Vesk for Linux 1.4 (57)"))) << c.name;
        // Decoded as UTF-8 because the texts contain a typographic apostrophe and an ellipsis,
        // which Latin-1 would garble.
        EXPECT_TRUE(shows(*view, QString::fromUtf8(c.detail))) << c.name;
        EXPECT_EQ(updatesButton->text(), QString::fromUtf8(c.button)) << c.name;
        EXPECT_EQ(updatesButton->isEnabled(), c.enabled) << c.name;
        if (c.enabled) {
            calls.clear();
            updatesButton->click();
            // The same button asks for a restart when an update is ready and for a check
            // otherwise. value(0) yields an empty string when nothing was called, so the
            // comparison fails cleanly.
            EXPECT_EQ(calls.value(0), name == QLatin1String("ready") ? QStringLiteral("restartToUpdate")
                                                                     : QStringLiteral("checkForUpdates"));
        }
        EXPECT_FALSE(shows(*view, QStringLiteral("Rate Vesk")));
        if (name == QLatin1String("restarting")) {
            // The view goes before the restart is released and the installation runs.
            view.reset();
            releaseRestart();
        }
    }
}

TEST_F(SettingsViewTest, UpdateRowChangesWhileTheWindowIsOpen) {
    makeUpdates(true);
    model.setTab(SettingsTab::help);
    // Built once, before the update becomes ready, so the changes below must reach an open window.
    auto view = makeView();
    EXPECT_EQ(button(*view, "settings.updates")->text(), QStringLiteral("Check for Updates…"));
    // No loop turn follows, so the row has to change within the call itself.
    makeUpdateReady();
    EXPECT_EQ(button(*view, "settings.updates")->text(), QStringLiteral("Restart Now"));
    EXPECT_TRUE(button(*view, "settings.updates")->isEnabled());
    startRestart();
    EXPECT_FALSE(button(*view, "settings.updates")->isEnabled());
    view.reset();
    releaseRestart();
}

TEST_F(SettingsViewTest, StoreBuildRatesAndShowsItsVersionInsteadOfUpdates) {
    struct Case {
        QString shortVersion;
        QString build;
        const char* text;
    };
    model.setTab(SettingsTab::help);
    // The second case has empty version parts, and each shows as a question mark.
    for (const Case& c :
         {Case{QStringLiteral("1.4"), QStringLiteral("57"), "Vesk for Linux, version 1.4 (57)"},
          Case{QString(), QString(), "Vesk for Linux, version ? (?)"}}) {
        // This local hides the fixture's preferences of the same name within the loop.
        SettingsEnvironment store = environment();
        store.channel = DistributionChannel::appStore;
        store.bundleVersion = AppVersion{c.shortVersion, c.build};
        auto view = makeView(false, false, store);
        EXPECT_EQ(button(*view, "settings.updates"), nullptr);
        auto* version = find<QLabel>(*view, QStringLiteral("settings.version"));
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(version->text(), QString::fromLatin1(c.text));
        opened.clear();
        // The rating row belongs to the store channel; the direct build in the update test must
        // not show it.
        click(*view, QStringLiteral("settings.rate"));
        EXPECT_EQ(opened, QList<QUrl>{*environment().reviewURL});
    }
}

TEST_F(SettingsViewTest, MissingLegalAddressesRemoveTheirRows) {
    model.setTab(SettingsTab::help);
    SettingsEnvironment noTerms = environment();
    noTerms.termsOfServiceURL.reset();
    auto view = makeView(false, false, noTerms);
    // Each address controls its own row: the privacy row stays when the terms are missing. Once
    // both are gone, the section's heading goes too.
    EXPECT_EQ(button(*view, "settings.terms"), nullptr);
    EXPECT_NE(button(*view, "settings.privacy"), nullptr);
    noTerms.privacyPolicyURL.reset();
    view = makeView(false, false, noTerms);
    EXPECT_EQ(button(*view, "settings.privacy"), nullptr);
    EXPECT_FALSE(shows(*view, QStringLiteral("Legal")));
}

TEST_F(SettingsViewTest, DeveloperTabShowsTheServers) {
    model.setTab(SettingsTab::developer);
    auto view = makeView(true);
    const QStringList shown = texts(*view);
    const auto after = [&](const char* label) {
        // A value is the text right after its label. For a missing label indexOf() gives -1, so
        // this returns the first text of the form, which doesn't match the expected value.
        return shown.value(shown.indexOf(QString::fromLatin1(label)) + 1);
    };
    EXPECT_EQ(after("Backend"), QStringLiteral("Production"));
    EXPECT_EQ(after("Web app"), QStringLiteral("https://vesk.example.com"));
    // The two reset rows look alike to a click, so the role is what sets the fresh install apart
    // as destructive.
    EXPECT_EQ(qobject_cast<SettingsButtonRow*>(button(*view, "settings.resetFresh")->parentWidget())->role(),
              SettingsButtonRole::destructive);
    EXPECT_EQ(
        qobject_cast<SettingsButtonRow*>(button(*view, "settings.resetOnboarding")->parentWidget())->role(),
        SettingsButtonRole::none);
}

// No tab tells a user of this desktop to use what it does not have.
TEST_F(SettingsViewTest, NoTabNamesWhatThisDesktopDoesNotHave) {
    signIn();
    // Matches case-sensitively, and "Mac" only as a whole word, so "Machine" would pass.
    const QRegularExpression macOnly(QStringLiteral("\\bMac\\b|Dock|menu bar|Finder"));
    for (const SettingsTab tab : SettingsTabs::allCases()) {
        SCOPED_TRACE(SettingsTabs::rawValue(tab).toStdString());
        model.setTab(tab);
        // Both flags are on, so the developer tab and the permission row are searched as well.
        auto view = makeView(true, true);
        for (const QString& text : texts(*view)) {
            EXPECT_FALSE(macOnly.match(text).hasMatch()) << text.toStdString();
        }
    }
}

// Starts each test with the delete-account sheet open. The tests read the sheet through the view
// instead of keeping a pointer, because cancelling removes it and reopening makes another.
class DeleteAccountSheetTest : public SettingsViewTest {
protected:
    void SetUp() override {
        // Comes first, because the delete button exists only for a signed-in account.
        signIn();
        model.setTab(SettingsTab::account);
        view = makeView();
        click(*view, QStringLiteral("settings.deleteAccount"));
        ASSERT_TRUE(model.showsDeleteSheet());
        ASSERT_NE(view->deleteSheet(), nullptr);
    }
    void TearDown() override { view.reset(); }

    // Valid only while a sheet is open; after a cancel, check view->deleteSheet() instead.
    DeleteAccountSheet& sheet() { return *view->deleteSheet(); }
    void type(const QString& text) { sheet().field()->setText(text); }

    std::unique_ptr<SettingsView> view;
};

TEST_F(DeleteAccountSheetTest, OnlyTheExactWordEnablesDeletion) {
    struct Case {
        const char* typed;
        bool enabled;
    };
    EXPECT_FALSE(sheet().deleteButton()->isEnabled());
    // The comparison neither trims nor folds case. The last case follows an enabled one, so it
    // also shows that the button is disabled again when the word goes away.
    for (const Case c :
         {Case{"delete", false}, Case{"Delete", false}, Case{" DELETE", false}, Case{"DELETE ", false},
          Case{"DELETED", false}, Case{"DELETE", true}, Case{"", false}}) {
        type(QString::fromLatin1(c.typed));
        EXPECT_EQ(sheet().deleteButton()->isEnabled(), c.enabled) << c.typed;
    }
    EXPECT_EQ(sheet().field()->objectName(), QStringLiteral("deleteAccount.field"));
    EXPECT_EQ(sheet().deleteButton()->objectName(), QStringLiteral("deleteAccount.confirm"));
    EXPECT_EQ(sheet().field()->placeholderText(), QStringLiteral("Type DELETE"));
}

TEST_F(DeleteAccountSheetTest, ReturnInTheFieldDeletesNothing) {
    // With the word typed the button is enabled, so an empty call list shows that Return itself
    // starts nothing.
    type(QStringLiteral("DELETE"));
    sheet().show();
    QTest::keyClick(sheet().field(), Qt::Key_Return);
    // Gives an action that was merely queued the chance to run before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(model.showsDeleteSheet());
}

TEST_F(DeleteAccountSheetTest, AFailureKeepsTheSheetOpenWithTheMessage) {
    holdDeletion = true;
    deleteAnswer = QStringLiteral("You're offline.");
    type(QStringLiteral("DELETE"));
    sheet().deleteButton()->click();
    // Once the gate exists the deletion is suspended inside the action, and the sheet can be
    // examined while it is running.
    ASSERT_TRUE(test::spinUntil([&] { return deletionGate.has_value(); }));
    EXPECT_EQ(deleteTexts, QStringList{QStringLiteral("DELETE")});
    EXPECT_TRUE(sheet().isDeleting());
    EXPECT_FALSE(sheet().deleteButton()->isEnabled());
    // The field stays editable while it runs; Cancel too.
    EXPECT_TRUE(sheet().field()->isEnabled());
    EXPECT_TRUE(sheet().cancelButton()->isEnabled());
    deletionGate->resume();
    ASSERT_TRUE(test::spinUntil([&] { return !sheet().isDeleting(); }));
    EXPECT_EQ(sheet().error(), std::optional<QString>(QStringLiteral("You're offline.")));
    // The typed word is still there, so the user can try again straight away.
    EXPECT_TRUE(sheet().deleteButton()->isEnabled());
    EXPECT_TRUE(texts(*view->deleteSheet()).contains(QStringLiteral("You're offline.")));

    // The next attempt clears the message when it succeeds.
    holdDeletion = false;
    // An empty answer stands for success.
    deleteAnswer.reset();
    deletionGate.reset();
    sheet().deleteButton()->click();
    // Waits for the second call as well, since "not deleting" alone would also be true before the
    // new attempt has begun.
    ASSERT_TRUE(test::spinUntil([&] { return deleteTexts.size() == 2 && !sheet().isDeleting(); }));
    EXPECT_FALSE(sheet().error().has_value());
}

TEST_F(DeleteAccountSheetTest, CancelClosesTheSheetAndReopeningStartsFresh) {
    type(QStringLiteral("DELETE"));
    sheet().cancelButton()->click();
    EXPECT_FALSE(model.showsDeleteSheet());
    EXPECT_EQ(view->deleteSheet(), nullptr);
    // Opens a new sheet, so neither the typed word nor an error may carry over from the first.
    click(*view, QStringLiteral("settings.deleteAccount"));
    ASSERT_NE(view->deleteSheet(), nullptr);
    EXPECT_TRUE(sheet().confirmation().isEmpty());
    EXPECT_FALSE(sheet().error().has_value());
    EXPECT_FALSE(sheet().deleteButton()->isEnabled());
}

TEST_F(DeleteAccountSheetTest, CancellingDuringADeletionLetsItFinish) {
    holdDeletion = true;
    type(QStringLiteral("DELETE"));
    sheet().deleteButton()->click();
    ASSERT_TRUE(test::spinUntil([&] { return deletionGate.has_value(); }));
    sheet().cancelButton()->click();
    EXPECT_EQ(view->deleteSheet(), nullptr);
    // Deferred deletions are requested by name so that a sheet waiting for one is destroyed now,
    // while its deletion is still suspended at the gate.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The answer arrives after the sheet is gone.
    deletionGate->resume();
    QCoreApplication::processEvents();
    // The deletion was asked for once, and cancelling neither repeated nor undid it. Resuming must
    // not touch the destroyed sheet.
    EXPECT_EQ(deleteTexts, QStringList{QStringLiteral("DELETE")});
}

TEST_F(DeleteAccountSheetTest, AWindowClosedWithTheSheetUpReopensWithoutIt) {
    // What the application model does when the window closes.
    model.setShowsDeleteSheet(false);
    EXPECT_EQ(view->deleteSheet(), nullptr);
    // The sheet follows the model's flag, which outlives the view, so clearing the flag is what
    // keeps the new window free of it.
    view = makeView();
    EXPECT_EQ(view->deleteSheet(), nullptr);
}

// Renders every tab into settings-<tab>.png, and the delete-account sheet.
//   VESK_TEST_QPA_PLATFORM=xcb VESK_SCREENSHOT_DIR=$PWD/docs/screenshots build/dev/bin/VeskMac_shell_tests
//   --gtest_filter='*SettingsWindowScreenshot*'
TEST_F(SettingsViewTest, SettingsWindowScreenshot) {
    VESK_SCREENSHOT_FOLDER(folder);

    // The account, the record and an update driver are set up so that the pictures show filled
    // tabs with their rows and switches.
    signIn(QStringLiteral("ada@example.com"), true, SignInMethod::google);
    deliverUser(user(QStringLiteral("ada@example.com")));
    makeUpdates(true);
    auto view = makeView(true, true);
    view->setWindowTitle(QStringLiteral("Settings"));
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    for (const SettingsTab tab : SettingsTabs::allCases()) {
        model.setTab(tab);
        // Lets the new form be laid out and painted before it is grabbed.
        QCoreApplication::processEvents();
        const QImage image = view->grab().toImage();
        // The window keeps its size on each tab. The grab is in device pixels, so a ratio of 2
        // gives 1120 x 1240.
        EXPECT_EQ(image.size(), QSize(560, 620) * view->devicePixelRatioF());
        ASSERT_TRUE(image.save(folder + QStringLiteral("/settings-") + SettingsTabs::rawValue(tab) +
                               QStringLiteral(".png")));
    }
    model.setTab(SettingsTab::account);
    model.setShowsDeleteSheet(true);
    ASSERT_NE(view->deleteSheet(), nullptr);
    // Typed so that the picture shows the delete button enabled.
    view->deleteSheet()->field()->setText(QStringLiteral("DELETE"));
    // The sheet is a window of its own and needs its own wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->deleteSheet()));
    ASSERT_TRUE(
        view->deleteSheet()->grab().toImage().save(folder + QStringLiteral("/settings-delete-account.png")));
}

} // namespace
} // namespace vesk
