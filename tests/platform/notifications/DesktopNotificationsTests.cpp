/*
 * Drives DesktopNotifications against a fake notification server that lives in the same process
 * but has its own bus connection. A notification goes out over the bus and is recorded by the
 * server; clicks and closes come back as bus signals, so the tests spin the event loop until their
 * effect shows. The fixture gives each test a fresh preferences file, which is where the user's
 * consent is kept.
 */
#include "FakeNotificationServer.h"

#include "platform/notifications/DesktopNotifications.h"
#include "tests/support/RunTask.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesk {
namespace {

class DesktopNotificationsTest : public testing::Test {
protected:
    void SetUp() override {
        if (!QDBusConnection::sessionBus().isConnected()) {
            GTEST_SKIP() << "needs a session bus: run under tools/with-test-services.sh";
        }
    }

    // The folder has to be declared before the store, since members are initialised in order and
    // the store's path is taken from it.
    QTemporaryDir folder;
    Preferences store = Preferences::atPath(folder.path() + QStringLiteral("/prefs.json"));
};

TEST_F(DesktopNotificationsTest, ANotificationIsSentAndItsClickRoutedBack) {
    test::FakeNotificationServer server;
    if (!server.isRegistered()) {
        GTEST_SKIP() << "another notification server owns the name on this bus";
    }
    DesktopNotifications notifications(store);
    QSignalSpy activated(&notifications, &DesktopNotifications::activated);
    // This map is not sent to the server. It is held on the client side under the notification's
    // id and handed back when that id is clicked.
    const QVariantMap info{{QStringLiteral("remmetId"), QStringLiteral("abc")}};
    const quint32 id =
        test::runTask(notifications.notify(QStringLiteral("Saved"), QStringLiteral("A link"), info));
    ASSERT_EQ(server.received().size(), 1);
    EXPECT_EQ(server.received()[0].summary, QStringLiteral("Saved"));
    EXPECT_EQ(server.received()[0].body, QStringLiteral("A link"));
    // This is the key that click() sends when none is given. value(0) gives an empty string for an
    // empty list, so missing actions fail the comparison without an out-of-range access.
    EXPECT_EQ(server.received()[0].actions.value(0), QStringLiteral("default"));
    // The notification's information stays with us.
    EXPECT_TRUE(server.received()[0].hints.isEmpty());

    // Another action, or an id that is not ours, leads nowhere.
    server.click(id + 100);
    server.click(id, QStringLiteral("other"));
    server.click(id);
    // Signals from one connection arrive in the order sent, so once the valid click is seen the
    // two stray ones have been handled as well. A count of exactly 1 shows they were ignored.
    ASSERT_TRUE(test::spinUntil([&] { return activated.count() > 0; }));
    EXPECT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toMap(), info);
    // Being clicked uses up the entry, just as being closed does below.
    EXPECT_EQ(notifications.pendingCount(), 0);

    // A closed notification is forgotten: a late click leads nowhere.
    const quint32 second = test::runTask(notifications.notify(QStringLiteral("Saved"), QString(), info));
    EXPECT_EQ(notifications.pendingCount(), 1);
    server.close(second);
    ASSERT_TRUE(test::spinUntil([&] { return notifications.pendingCount() == 0; }));
    server.click(second);
    const QVariantMap thirdInfo{{QStringLiteral("remmetId"), QStringLiteral("third")}};
    const quint32 third = test::runTask(notifications.notify(QStringLiteral("Saved"), QString(), thirdInfo));
    server.click(third);
    ASSERT_TRUE(test::spinUntil([&] { return activated.count() == 2; }));
    // Signals arrive in order: the second activation is the third notification's.
    EXPECT_EQ(activated.at(1).at(0).toMap(), thirdInfo);
}

TEST_F(DesktopNotificationsTest, ConsentIsOurOwnStoredAnswer) {
    DesktopNotifications notifications(store);
    EXPECT_EQ(notifications.authorization(), NotificationAuthorization::notDetermined);
    {
        // The server lives only inside this block. Its destructor gives up the bus name, which the
        // last part of the test depends on.
        test::FakeNotificationServer server;
        if (!server.isRegistered()) {
            GTEST_SKIP() << "another notification server owns the name on this bus";
        }
        EXPECT_TRUE(test::runTask(notifications.requestAuthorization()));
        EXPECT_EQ(notifications.authorization(), NotificationAuthorization::authorized);
        // A second object over the same store sees the answer, so it is kept in the preferences
        // and not only in the object that asked.
        EXPECT_EQ(DesktopNotifications(store).authorization(), NotificationAuthorization::authorized);
    }
    notifications.deny();
    EXPECT_EQ(notifications.authorization(), NotificationAuthorization::denied);
    // No server on the bus: asking fails.
    ASSERT_TRUE(test::spinUntil([] {
        return !QDBusConnection::sessionBus().interface()->isServiceRegistered(
            DesktopNotifications::serviceName());
    }));
    EXPECT_THROW(test::runTask(notifications.requestAuthorization(), std::chrono::seconds(10)),
                 NotificationError);
    // The failed request leaves the earlier refusal in place.
    EXPECT_EQ(notifications.authorization(), NotificationAuthorization::denied);
}

// Does not use the fixture, so it runs even where there is no session bus.
TEST(DesktopNotificationsRemoteTest, RemoteRegistrationIsUnsupported) {
    QTemporaryDir folder;
    DesktopNotifications notifications(Preferences::atPath(folder.path() + QStringLiteral("/p.json")));
    try {
        notifications.registerForRemoteNotifications();
        FAIL() << "registered";
    } catch (const NotificationError& error) {
        EXPECT_EQ(error.notificationCode(), NotificationError::remoteNotificationsUnsupported);
    }
}

} // namespace
} // namespace vesk
