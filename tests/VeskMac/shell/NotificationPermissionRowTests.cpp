/*
 * Checks the notification permission row: the wording and switch position for a given status, then
 * what clicks on a live row do. In the widget test the row sits on a real MacPushService whose
 * outside app is a fake, so a click that turns the switch on ends in a stub that counts the
 * request and stores the consent. The row's widgets are found by object name, and its text is
 * compared with the stored result.
 */
#include "VeskMac/shell/NotificationPermissionRow.h"

#include "tests/VeskMac/FakeOutsideApp.h"
#include "tests/support/RunTask.h"

#include <QCheckBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(NotificationPermissionRowTest, StatusTextAndSwitchPerStatus) {
    using A = NotificationAuthorization;
    struct Case {
        A status;
        const char* text;
        bool on;
    };
    // Text and switch are separate decisions: ephemeral reads as allowed, yet its switch stays
    // off.
    for (const Case c : {Case{A::denied, "Turned off in System Settings", false},
                         Case{A::authorized, "Allowed in System Settings", true},
                         Case{A::provisional, "Allowed in System Settings", true},
                         Case{A::ephemeral, "Allowed in System Settings", false},
                         Case{A::notDetermined, "Not set up yet", false}}) {
        EXPECT_EQ(NotificationPermissionRow::statusText(c.status), QString::fromUtf8(c.text));
        EXPECT_EQ(NotificationPermissionRow::isOn(c.status), c.on);
    }
}

class NotificationPermissionRowWidgetTest : public testing::Test {
protected:
    NotificationPermissionRowWidgetTest() {
        outside.setNotificationPermissionRequest([this]() -> QCoro::Task<bool> {
            ++asked;
            // The consent goes into the store as well as being returned, because the notifications
            // object is built on that store.
            store.setString(DesktopNotifications::consentKey(), QStringLiteral("authorized"));
            co_return true;
        });
    }

    QTemporaryDir folder;
    // Members are built in this order, so folder, store, notifications and outside must stay above
    // what uses them.
    Preferences store = Preferences::atPath(folder.path() + QStringLiteral("/prefs.json"));
    DesktopNotifications notifications{store};
    test::FakeOutsideApp outside;
    MacPushService push{notifications, outside, [] { return std::optional<bool>(true); },
                        [](MacAppAnalyticsEvent, const QVariantMap&) {}};
    int asked = 0;
};

TEST_F(NotificationPermissionRowWidgetTest, SwitchingOnAsksAndSwitchingOffRefuses) {
    NotificationPermissionRow row(push);
    row.show();
    auto* toggle = row.findChild<QCheckBox*>(QStringLiteral("settings.notificationsPermission"));
    auto* status = row.findChild<QLabel*>(QStringLiteral("settings.notificationsPermission.status"));
    ASSERT_NE(toggle, nullptr);
    ASSERT_NE(status, nullptr);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(status->text(), QStringLiteral("Not set up yet"));

    toggle->click();
    // The request is a coroutine, so the switch may turn on only after the event loop has run.
    ASSERT_TRUE(test::spinUntil([&] { return toggle->isChecked(); }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(status->text(), QStringLiteral("Allowed in System Settings"));

    toggle->click();
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(status->text(), QStringLiteral("Turned off in System Settings"));
    EXPECT_EQ(push.status(), NotificationAuthorization::denied);
    // Switching off makes no new request, so the count stays at 1.
    EXPECT_EQ(asked, 1);
}

} // namespace
} // namespace vesk
