#include "VeskMac/shell/MacPushService.h"

#include "FakeNotificationServer.h"
#include "tests/VeskMac/FakeOutsideApp.h"
#include "tests/support/RunTask.h"

#include <QDBusConnection>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using Route = NotificationRoute;
using LR = LibraryRoute;

TEST(NotificationRouteTest, UserInformationToRoute) {
    struct Case {
        const char* name;
        QVariantMap info;
        std::optional<Route> route;
    };
    const auto s = [](const char* text) { return QString::fromUtf8(text); };
    const Case cases[] = {
        {"saved item link", {{s("deeplink"), s("vesk://remmet/abc")}}, Route::library(LR::vesk(s("abc")))},
        {"list link", {{s("deeplink"), s("vesk://list/L1")}}, Route::library(LR::list(s("L1")))},
        {"reminder settings",
         {{s("deeplink"), s("vesk://settings/reminders?superseded_remmet_id=x")}},
         Route::settings(SettingsTab::notifications)},
        {"search without query",
         {{s("deeplink"), s("vesk://search")}},
         Route::library(LR::of(LR::Kind::search))},
        {"search with query",
         {{s("deeplink"), s("vesk://search?q=tea")}},
         Route::library(LR::of(LR::Kind::recents))},
        {"other target", {{s("deeplink"), s("vesk://lists")}}, Route::library(LR::of(LR::Kind::recents))},
        {"web page",
         {{s("deeplink"), s("https://vesk.example/news")}},
         Route::browser(QUrl(s("https://vesk.example/news")))},
        {"web page with a capital scheme",
         {{s("deeplink"), s("HTTPS://vesk.example/news")}},
         Route::browser(QUrl(s("HTTPS://vesk.example/news")))},
        {"rejected custom link falls back to the id",
         {{s("deeplink"), s("vesk://settings/unknown")}, {s("remmetId"), s("r1")}},
         Route::library(LR::vesk(s("r1")))},
        {"link that is not text",
         {{s("deeplink"), 42}, {s("remmetId"), s("r2")}},
         Route::library(LR::vesk(s("r2")))},
        {"other scheme and no id", {{s("deeplink"), s("ftp://vesk.example/x")}}, std::nullopt},
        {"empty id", {{s("remmetId"), s("")}}, std::nullopt},
        {"id kept as written", {{s("remmetId"), s(" r3 ")}}, Route::library(LR::vesk(s(" r3 ")))},
        {"nothing", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MacPushService::route(c.info), c.route) << c.name;
    }
}

TEST(NotificationRouteTest, TokenTextIsLowerCaseHex) {
    EXPECT_EQ(MacPushService::tokenText(QByteArray::fromHex("00ff10ab")), QStringLiteral("00ff10ab"));
    EXPECT_EQ(MacPushService::tokenText({}), QString());
}

class MacPushServiceTest : public testing::Test {
protected:
    void setFlag(std::optional<bool> value) { flag = value; }

    QTemporaryDir folder;
    Preferences store = Preferences::atPath(folder.path() + QStringLiteral("/prefs.json"));
    DesktopNotifications notifications{store};
    test::FakeOutsideApp outside;
    std::optional<bool> flag;
    QList<std::pair<MacAppAnalyticsEvent, QVariantMap>> tracked;
    MacPushService push{notifications, outside, [this] { return flag; },
                        [this](MacAppAnalyticsEvent event, const QVariantMap& properties) {
                            tracked.append({event, properties});
                        }};
};

TEST_F(MacPushServiceTest, FlagOffNeverAsksAndDropsTokens) {
    for (const auto value : {std::optional<bool>(), std::optional<bool>(false)}) {
        setFlag(value);
        int asked = 0;
        outside.setNotificationPermissionRequest([&]() -> QCoro::Task<bool> {
            ++asked;
            co_return true;
        });
        EXPECT_FALSE(test::runTask(push.requestPermission()));
        EXPECT_EQ(asked, 0);
        EXPECT_TRUE(tracked.isEmpty());
        int tokens = 0;
        push.registerToken = [&](QString) -> QCoro::Task<void> {
            ++tokens;
            co_return;
        };
        push.didRegister(QByteArray::fromHex("abcd"));
        QCoreApplication::processEvents();
        EXPECT_EQ(tokens, 0);
    }
    // The status is still refreshed.
    store.setString(DesktopNotifications::consentKey(), QStringLiteral("denied"));
    test::runTask(push.refreshStatus());
    EXPECT_EQ(push.status(), NotificationAuthorization::denied);
}

TEST_F(MacPushServiceTest, AFailedRequestCountsAsRefusedAndIsStillTracked) {
    setFlag(true);
    outside.setNotificationPermissionRequest([]() -> QCoro::Task<bool> {
        throw NotificationError(NotificationError::serviceUnavailable);
        co_return true;
    });
    EXPECT_FALSE(test::runTask(push.requestPermission()));
    ASSERT_EQ(tracked.size(), 1);
    EXPECT_EQ(tracked[0].first, MacAppAnalyticsEvent::notificationPermissionAnswered);
    EXPECT_EQ(tracked[0].second.value(QStringLiteral("granted")), false);
    EXPECT_EQ(push.status(), NotificationAuthorization::notDetermined);
}

TEST_F(MacPushServiceTest, TokenIsHandedOnAsHexWhileTheFlagIsOn) {
    setFlag(true);
    QStringList tokens;
    push.registerToken = [&](QString token) -> QCoro::Task<void> {
        tokens.append(token);
        co_return;
    };
    push.didRegister(QByteArray::fromHex("0a0b"));
    EXPECT_TRUE(tokens.isEmpty()); // the caller does not wait
    ASSERT_TRUE(test::spinUntil([&] { return !tokens.isEmpty(); }));
    EXPECT_EQ(tokens, QStringList{QStringLiteral("0a0b")});
}

TEST_F(MacPushServiceTest, PermissionAndAClickedNotificationOverTheBus) {
    if (!QDBusConnection::sessionBus().isConnected()) {
        GTEST_SKIP() << "needs a session bus: run under tools/with-test-services.sh";
    }
    test::FakeNotificationServer server;
    if (!server.isRegistered()) {
        GTEST_SKIP() << "another notification server owns the name on this bus";
    }
    setFlag(true);
    QList<NotificationRoute> routes;
    push.onRoute = [&](const NotificationRoute& route) { routes.append(route); };
    push.start([](QString) -> QCoro::Task<void> { co_return; });
    EXPECT_TRUE(test::runTask(push.requestPermission()));
    EXPECT_EQ(push.status(), NotificationAuthorization::authorized);
    ASSERT_EQ(tracked.size(), 1);
    EXPECT_EQ(tracked[0].second.value(QStringLiteral("granted")), true);

    const quint32 id =
        test::runTask(notifications.notify(QStringLiteral("Your Vesk is ready"), QString(),
                                           {{QStringLiteral("remmetId"), QStringLiteral("abc")}}));
    const quint32 noRoute = test::runTask(notifications.notify(QStringLiteral("Hello"), QString(), {}));
    server.click(noRoute);
    server.click(id);
    ASSERT_TRUE(test::spinUntil([&] { return !routes.isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(routes, QList<NotificationRoute>{Route::library(LR::vesk(QStringLiteral("abc")))});
}

} // namespace
} // namespace vesk
