/*
 * Exercises how crash and error reporting is started, what context it attaches, and what finally
 * goes over the wire. Most tests call the SentryBootstrap functions, which act on the currently
 * installed state object, and read the effects from a recording reporter. That state remembers
 * whether reporting has started and which context was last sent, so repeated calls produce no
 * duplicates. The last test uses a real hub and a fake server instead, to look at the bytes that
 * are sent.
 */
#include "VeskAPI/telemetry/SentryBootstrap.h"

#include "platform/foundation/Error.h"
#include "platform/sentry/SentryHub.h"
#include "tests/support/FakeErrorReportServer.h"
#include "tests/support/RecordingErrorReporter.h"
#include "tests/support/RunTask.h"
#include "tests/support/ScopedBundleInfo.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vesk {
namespace {

class SentryBootstrapTest : public ::testing::Test {
protected:
    test::RecordingErrorReporter reporter;
    // Each test starts from nothing started and nothing remembered.
    SentryBootstrapState state;
    // Declared after the state so that it is destroyed first; the installation must not outlive
    // the state it refers to.
    SentryBootstrapState::Installation installed{state};
    test::ScopedBundleInfo bundles;
};

TEST_F(SentryBootstrapTest, StartsOnceAndSetsTheBaseScopeEveryTime) {
    bundles.set(QStringLiteral("Main"),
                {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("example.vesk.mac")},
                 {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1")},
                 {QStringLiteral("CFBundleVersion"), QStringLiteral("77")}});
    SentryBootstrap::startIfNeeded();
    SentryBootstrap::startIfNeeded();
    EXPECT_EQ(reporter.startCount(), 1);
    const SentryOptions options = *reporter.startOptions();
    // The release name is the bundle identifier, "@", the short version, "+" and the build number;
    // dist is the build number alone.
    EXPECT_EQ(options.releaseName, QStringLiteral("example.vesk.mac@2.1+77"));
    EXPECT_EQ(options.dist, QStringLiteral("77"));
    EXPECT_EQ(options.environment, QStringLiteral("production"));
    EXPECT_EQ(options.inAppIncludes.size(), 4);
    EXPECT_EQ(options.failedRequestTargets.size(), 3);
    EXPECT_TRUE(options.beforeSend);
    EXPECT_EQ(reporter.globalScope().tags().value(QStringLiteral("build_configuration")),
              QStringLiteral("release"));
    EXPECT_FALSE(reporter.globalScope().tags().value(QStringLiteral("convex_environment")).isEmpty());
}

TEST_F(SentryBootstrapTest, ReleaseNameFollowsTheBundle) {
    bundles.set(QStringLiteral("Main"), {{QStringLiteral("CFBundleVersion"), QStringLiteral("5")}});
    // A build number without a short version is not enough for a release name.
    EXPECT_FALSE(SentryBootstrap::makeReleaseName().has_value());
    bundles.set(QStringLiteral("Main"),
                {{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("3.0")}});
    // The short version alone is enough: with no build number the "+" part is dropped. Only the
    // ending is compared because this bundle sets no identifier to put before the "@".
    EXPECT_TRUE(SentryBootstrap::makeReleaseName()->endsWith(QStringLiteral("@3.0")));
    // The build number 5 from the earlier call is gone, so setting a bundle replaces its values
    // and does not merge them.
    EXPECT_FALSE(SentryBootstrap::makeOptions().dist.has_value());
}

TEST_F(SentryBootstrapTest, UserContextSignedInAndOut) {
    // The blank email must end up absent and the padded name trimmed to "Ann".
    SentryBootstrap::applyUserContext(QStringLiteral("user-1"), QStringLiteral("  "), QStringLiteral(" Ann "),
                                      true);
    SentryScope scope = reporter.globalScope();
    ASSERT_TRUE(scope.user().has_value());
    EXPECT_FALSE(scope.user()->email.has_value());
    EXPECT_EQ(scope.user()->name, QStringLiteral("Ann"));
    EXPECT_EQ(scope.tags().value(QStringLiteral("is_admin")), QStringLiteral("true"));
    // A missing email leaves its key out of the context entirely; it is not stored as an empty
    // string.
    EXPECT_FALSE(scope.contexts().value(QStringLiteral("vesk")).contains(QStringLiteral("user_email")));
    EXPECT_EQ(scope.contexts().value(QStringLiteral("vesk")).value(QStringLiteral("user_name")),
              QStringLiteral("Ann"));

    SentryBootstrap::clearSessionContext();
    // The scope was copied into a local variable, so it has to be fetched again to see the effect
    // of clearing.
    scope = reporter.globalScope();
    EXPECT_FALSE(scope.user().has_value());
    EXPECT_EQ(scope.tags().value(QStringLiteral("is_admin")), QStringLiteral("false"));
    // Clearing drops the user's entries but not the whole context; two entries remain.
    EXPECT_EQ(scope.contexts().value(QStringLiteral("vesk")).size(), 2);

    // The session comes from a coroutine, so restoring can wait for a lookup before it applies the
    // user.
    test::runTask(
        SentryBootstrap::restoreSessionContext([]() -> QCoro::Task<std::optional<TelemetrySession>> {
            co_return TelemetrySession{QStringLiteral("user-2"), QStringLiteral("b@example.test"),
                                       std::nullopt, false};
        }));
    EXPECT_EQ(reporter.globalScope().user()->userId, QStringLiteral("user-2"));
    // This test never calls startIfNeeded, so the context calls above start reporting by
    // themselves, and only once between them.
    EXPECT_EQ(reporter.startCount(), 1);
}

TEST_F(SentryBootstrapTest, ActiveScreenStackAndTabs) {
    // Screens are tracked by id as well as name, so clearing one takes away that entry and not
    // whichever is on top.
    const QUuid one = QUuid::createUuid();
    const QUuid two = QUuid::createUuid();
    SentryBootstrap::markActiveScreen(QStringLiteral("A"), one);
    SentryBootstrap::markActiveScreen(QStringLiteral("B"), two);
    SentryBootstrap::clearActiveScreen(two);
    SentryBootstrap::markActiveScreen(QStringLiteral("A"), one); // unchanged top: nothing
    SentryBootstrap::clearActiveScreen(one);
    QStringList messages;
    for (const auto& crumb : reporter.breadcrumbs(QStringLiteral("ui.screen"))) {
        messages.append(crumb.message);
    }
    // Five calls give four breadcrumbs: A is entered, B covers it, clearing B uncovers A, marking
    // A again changes nothing, and clearing A leaves "none".
    EXPECT_EQ(messages, (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a"),
                                     QStringLiteral("none")}));
    EXPECT_EQ(reporter.globalScope().tags().value(QStringLiteral("active_screen")), QStringLiteral("none"));

    struct Case {
        QString raw;
        QString normalized;
    };
    // The first value is trimmed and lowered, its space and hyphen become underscores and its
    // slash is dropped. In the second no character survives, which gives "unknown". The third is
    // cut from 70 characters to the limit of 64.
    for (const Case& c :
         {Case{QStringLiteral("  Saved Items-List/Detail "), QStringLiteral("saved_items_listdetail")},
          Case{QStringLiteral("?!/"), QStringLiteral("unknown")},
          Case{QString(70, u'x'), QString(64, u'x')}}) {
        EXPECT_EQ(SentryBootstrap::normalizedContextValue(c.raw), c.normalized);
    }
    SentryBootstrap::markActiveTab(QStringLiteral("Lists"));
    EXPECT_EQ(reporter.globalScope().tags().value(QStringLiteral("active_tab")), QStringLiteral("lists"));
}

TEST_F(SentryBootstrapTest, HangContextSendsOnlyChanges) {
    // QMap iterates in key order, so the message reads "a=1 b=2" even though b is listed first.
    const QMap<QString, QString> context{{QStringLiteral("b"), QStringLiteral("2")},
                                         {QStringLiteral("a"), QStringLiteral("1")}};
    SentryBootstrap::markHangContext(context, QStringLiteral("hang"));
    SentryBootstrap::markHangContext(context, QStringLiteral("hang"));
    // Only a differs from what was last sent, so b=2 is left out of the second breadcrumb.
    SentryBootstrap::markHangContext(
        {{QStringLiteral("a"), QStringLiteral("3")}, {QStringLiteral("b"), QStringLiteral("2")}},
        QStringLiteral("hang"));
    const auto crumbs = reporter.breadcrumbs(QStringLiteral("hang"));
    // Three calls but two breadcrumbs, as the identical second call adds none.
    ASSERT_EQ(crumbs.size(), 2);
    EXPECT_EQ(crumbs.at(0).message, QStringLiteral("a=1 b=2"));
    EXPECT_EQ(crumbs.at(1).message, QStringLiteral("a=3"));
    EXPECT_EQ(reporter.globalScope().tags().value(QStringLiteral("a")), QStringLiteral("3"));
}

TEST_F(SentryBootstrapTest, StartupPhaseAndAttributionReport) {
    // The caller's data holds its own "phase" entry, and the phase argument must win over it.
    SentryBootstrap::markStartupPhase(QStringLiteral("launch_ui"),
                                      {{QStringLiteral("phase"), QStringLiteral("old")}});
    const auto crumb = reporter.breadcrumbs(QStringLiteral("startup")).at(0);
    EXPECT_EQ(crumb.data->value(QStringLiteral("phase")), QStringLiteral("launch_ui"));
    EXPECT_TRUE(crumb.data->contains(QStringLiteral("convex_environment")));

    SentryBootstrap::reportAppsFlyerIdentitySyncFailure(QStringLiteral("user-3"), QStringLiteral("http_500"),
                                                        QStringLiteral("detail"));
    ASSERT_EQ(reporter.captures().size(), 1);
    const auto capture = reporter.captures().at(0);
    EXPECT_EQ(capture.message, QStringLiteral("AppsFlyer identity sync to backend failed"));
    // Sentry groups events by fingerprint. This fixed pair holds neither the user nor the reason,
    // so these failures fall into one group.
    EXPECT_EQ(capture.scope.fingerprint(),
              (QStringList{QStringLiteral("vesk"), QStringLiteral("appsflyer_identity_sync_failed")}));
    EXPECT_EQ(capture.scope.tags().value(QStringLiteral("area")), QStringLiteral("attribution"));
    EXPECT_EQ(capture.scope.level(), SentryLevel::error);
    EXPECT_EQ(capture.scope.contexts()
                  .value(QStringLiteral("appsflyer_identity_sync"))
                  .value(QStringLiteral("detail")),
              QStringLiteral("detail"));
}

TEST_F(SentryBootstrapTest, CountBuckets) {
    using namespace SentryBootstrap;
    // Values sit on the bucket edges: 7 ends one range and 8 begins the next, 64 is the last exact
    // range and 65 the first open one. A negative count lands in the open top bucket, not in "0".
    const QList<QPair<qint64, QString>> items{
        {0, QStringLiteral("0")},      {7, QStringLiteral("1_7")},      {8, QStringLiteral("8_16")},
        {64, QStringLiteral("33_64")}, {65, QStringLiteral("65_plus")}, {-1, QStringLiteral("65_plus")}};
    for (const auto& [n, bucket] : items) {
        EXPECT_EQ(recentsItemCountBucket(n), bucket) << n;
    }
    EXPECT_EQ(recentsProcessingCountBucket(3), QStringLiteral("1_3"));
    EXPECT_EQ(recentsProcessingCountBucket(9), QStringLiteral("9_plus"));
    // Unlike the processing buckets, where 1 to 3 share a range, here a single item has a bucket
    // of its own.
    EXPECT_EQ(detailContentCountBucket(1), QStringLiteral("1"));
    EXPECT_EQ(detailContentCountBucket(4), QStringLiteral("2_4"));
    EXPECT_EQ(detailContentCountBucket(9), QStringLiteral("9_plus"));
}

TEST_F(SentryBootstrapTest, HangTrackingFollowsApplicationActivity) {
    // The probe tells startup whether the application is active. Answering false must leave hang
    // tracking paused from the start, so that time in the background is not taken for a hang.
    SentryBootstrap::setApplicationActiveProbe([] { return false; });
    SentryBootstrap::startIfNeeded();
    EXPECT_EQ(reporter.appHangTrackingPaused(), true);
    // The probe still answers false here, so it is the notification itself that resumes tracking.
    SentryBootstrap::applicationDidBecomeActive();
    EXPECT_EQ(reporter.appHangTrackingPaused(), false);
    SentryBootstrap::applicationWillResignActive();
    EXPECT_EQ(reporter.appHangTrackingPaused(), true);
    // An empty function removes the fixed answer so that it cannot carry over into another test.
    SentryBootstrap::setApplicationActiveProbe({});
}

// What a state remembers stays with it: a newer one starts afresh, the older one still knows.
TEST_F(SentryBootstrapTest, EachStateRemembersItsOwnStartAndContext) {
    SentryBootstrap::startIfNeeded();
    SentryBootstrap::markActiveTab(QStringLiteral("Lists"));
    {
        // Both states report to the same recorder, so its counts are totals across the two.
        SentryBootstrapState fresh;
        // Declared after the fresh state, so at the end of the block it goes first and makes the
        // outer state current again.
        const SentryBootstrapState::Installation freshInstalled(fresh);
        EXPECT_EQ(&SentryBootstrapState::current(), &fresh);
        SentryBootstrap::startIfNeeded();
        EXPECT_EQ(reporter.startCount(), 2);
        SentryBootstrap::markActiveTab(QStringLiteral("Lists")); // new to this state: reported
        EXPECT_EQ(reporter.breadcrumbs(QStringLiteral("ui.tab")).size(), 2);
    }
    EXPECT_EQ(&SentryBootstrapState::current(), &state);
    SentryBootstrap::startIfNeeded();
    // The outer state still remembers this tab and its own start, so both totals stay at two.
    SentryBootstrap::markActiveTab(QStringLiteral("Lists"));
    EXPECT_EQ(reporter.startCount(), 2);
    EXPECT_EQ(reporter.breadcrumbs(QStringLiteral("ui.tab")).size(), 2);
}

// The whole road, live client to the fake service: no secret leaves in a report.
TEST(SentryReports, NoSecretLeaves) {
    test::FakeErrorReportServer server;
    SentryHub hub;
    // Starting from makeOptions puts the application's own settings under test; just the
    // destination and the hang timeout are replaced.
    SentryOptions options = SentryBootstrap::makeOptions();
    options.dsn = server.dsn();
    options.appHangTimeout = std::chrono::milliseconds(0);
    hub.start(options);
    // Each planted value has its own number, so the bytes printed on failure show which route
    // leaked. These four sit in a URL query, a header-like key and a nested map. A breadcrumb is
    // not sent alone but travels with a later event.
    hub.addBreadcrumb(
        QStringLiteral("auth.http"), QStringLiteral("request"), SentryLevel::info,
        {{QStringLiteral("url"), QStringLiteral("https://bucket.example/o?X-Amz-Signature=SECRET-1")},
         {QStringLiteral("authorization"), QStringLiteral("Bearer SECRET-2")},
         {QStringLiteral("nested"),
          QVariantMap{{QStringLiteral("query"), QStringLiteral("token=SECRET-3")},
                      {QStringLiteral("cookie"), QStringLiteral("sid=SECRET-4")}}}});
    // These cover values under a telling key, inside a URL under a plain key, in a tag, and in
    // JSON text stored as a string.
    hub.captureMessage(QStringLiteral("failure"), [](SentryScope& s) {
        s.setExtra(QStringLiteral("refresh_token"), QStringLiteral("SECRET-5"));
        s.setExtra(QStringLiteral("upload"),
                   QStringLiteral("https://b.example/put?x-id=PutObject&sig=SECRET-6"));
        s.setTag(QStringLiteral("url"), QStringLiteral("https://api.example/items?access_token=SECRET-7"));
        s.setContext(QStringLiteral("request_info"),
                     {{QStringLiteral("body"), QStringLiteral("{\"password\":\"SECRET-8\"}")}});
    });
    // The request block is written straight into the payload, so it does not pass through the
    // scope setters used above.
    SentryEvent withRequest;
    withRequest.payload.insert(
        QStringLiteral("request"),
        QJsonObject{{QStringLiteral("url"), QStringLiteral("https://h.example/p?k=SECRET-9")},
                    {QStringLiteral("query_string"), QStringLiteral("k=SECRET-10")},
                    {QStringLiteral("headers"),
                     QJsonObject{{QStringLiteral("Authorization"), QStringLiteral("Bearer SECRET-11")}}},
                    {QStringLiteral("cookies"), QStringLiteral("sid=SECRET-12")},
                    {QStringLiteral("data"), QStringLiteral("SECRET-13")}});
    hub.captureEvent(withRequest);
    // Sending happens in the background, so the queue must drain before the server's record is
    // read.
    ASSERT_TRUE(test::spinUntil([&] { return !hub.hasPendingSends(); }, std::chrono::seconds(5)));
    // Both captures must have arrived, or the search below would pass simply because nothing was
    // sent.
    ASSERT_EQ(server.events().size(), 2);
    // The search covers everything the server received, not just the parsed events, and matches
    // the prefix shared by all planted values.
    EXPECT_FALSE(server.allRequestBytes().contains("SECRET")) << server.allRequestBytes().toStdString();
}

} // namespace
} // namespace vesk
