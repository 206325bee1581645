#include "VeskAPI/auth/AuthDiagnostics.h"

#include "tests/VeskAPI/auth/AuthTestSupport.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/RecordingErrorReporter.h"
#include "tests/support/RunTask.h"

namespace vesk {
namespace {

using test::kTestNow;
using test::makeTestSession;

TEST(AuthDiagnostics, WithoutSessionOnlyTheBasicKeys) {
    const auto p = authDiagnosticsProperties(QStringLiteral("r"), QStringLiteral("s"), QStringLiteral("x"),
                                             std::nullopt, 401, kTestNow);
    EXPECT_EQ(p.keys(),
              (QStringList{QStringLiteral("failure_stage"), QStringLiteral("had_session"),
                           QStringLiteral("reason"), QStringLiteral("refresh_token_validity_bucket"),
                           QStringLiteral("status_code"), QStringLiteral("surface")}));
    EXPECT_EQ(p.value(QStringLiteral("had_session")), false);
    EXPECT_EQ(p.value(QStringLiteral("refresh_token_validity_bucket")), QStringLiteral("unknown"));
    EXPECT_EQ(p.value(QStringLiteral("status_code")), qint64(401));
}

TEST(AuthDiagnostics, AccessExpirySecondsRoundDown) {
    struct Case {
        double ahead;
        qint64 seconds;
        bool expired;
    };
    for (const Case& c : {Case{0.4, 0, true}, Case{1.0, 1, false}, Case{-30, -30, true}}) {
        AuthSession s = makeTestSession();
        s.expiresAt = kTestNow + c.ahead;
        const auto p = authDiagnosticsProperties({}, {}, {}, s, std::nullopt, kTestNow);
        EXPECT_EQ(p.value(QStringLiteral("access_token_seconds_until_expiry")), c.seconds) << c.ahead;
        EXPECT_EQ(p.value(QStringLiteral("access_token_expired")), c.expired) << c.ahead;
        EXPECT_EQ(p.value(QStringLiteral("refresh_token_expires_at_known")), false);
    }
}

TEST(AuthDiagnostics, RefreshValidityBuckets) {
    const std::pair<double, const char*> cases[] = {
        {0.5, "expired"},
        {1, "under_1h"},
        {3599.9, "under_1h"},
        {3600, "under_1d"},
        {86400, "under_7d"},
        {604800, "under_30d"},
        {2592000, "months_remaining"},
        {1e300, "months_remaining"},
    };
    for (const auto& [ahead, bucket] : cases) {
        AuthSession s = makeTestSession();
        s.refreshExpiresAt = kTestNow + ahead;
        const auto p = authDiagnosticsProperties({}, {}, {}, s, std::nullopt, kTestNow);
        EXPECT_EQ(p.value(QStringLiteral("refresh_token_validity_bucket")), QLatin1String(bucket)) << ahead;
    }
}

TEST(AuthDiagnostics, PostRefreshStageNeedsText) {
    EXPECT_TRUE(
        isPostRefreshUnauthorized({{QStringLiteral("failure_stage"), QStringLiteral("post_refresh_401")}}));
    EXPECT_FALSE(isPostRefreshUnauthorized({}));
    EXPECT_FALSE(isPostRefreshUnauthorized({{QStringLiteral("failure_stage"), 401}}));
}

TEST(AuthDiagnostics, RefreshSessionIdIsTrimmedOrRemoved) {
    AuthSession s = makeTestSession();
    s.refreshSessionId = QStringLiteral("   ");
    const AuthDiagnostics::Properties with{{QStringLiteral("refresh_session_id"), QStringLiteral("old")}};
    EXPECT_FALSE(addingRefreshSessionID(with, s).contains(QStringLiteral("refresh_session_id")));
    s.refreshSessionId = QStringLiteral(" rs-9 ");
    EXPECT_EQ(addingRefreshSessionID({}, s).value(QStringLiteral("refresh_session_id")),
              QStringLiteral("rs-9"));
}

class ForcedSignOutReport : public test::KeychainFixture {
protected:
    test::RecordingAnalytics analytics{AnalyticsService::shared()};
    test::RecordingErrorReporter reporter;
};

TEST_F(ForcedSignOutReport, OnlyPostRefresh401IsReportedAndOnlyTheReportHasTheSessionId) {
    AuthSession s = makeTestSession();
    s.refreshSessionId = QStringLiteral("rs-1");
    test::runTask(
        reportForcedSignOut(QStringLiteral("missing_refresh_token"), QStringLiteral("missing_refresh_token"),
                            QStringLiteral("auth_session_store"), s, std::nullopt,
                            {{QStringLiteral("refresh_coordinator_scope"), QStringLiteral("process")}}));
    EXPECT_TRUE(reporter.captures().isEmpty());
    ASSERT_EQ(analytics.events(QStringLiteral("auth forced_sign_out")).size(), 1);

    analytics.clear();
    test::runTask(reportForcedSignOut(QStringLiteral("post_refresh_401"), QStringLiteral("post_refresh_401"),
                                      QStringLiteral("auth_http_client"), s, 401, {}));
    const auto captures = reporter.captures();
    ASSERT_EQ(captures.size(), 1);
    const auto& capture = captures.first();
    EXPECT_EQ(capture.message, QStringLiteral("Unexpected auth forced sign-out"));
    EXPECT_EQ(capture.scope.level(), SentryLevel::error);
    EXPECT_EQ(capture.scope.fingerprint(),
              (QStringList{QStringLiteral("vesk"), QStringLiteral("auth_forced_sign_out")}));
    EXPECT_EQ(capture.scope.tags().value(QStringLiteral("issue_kind")),
              QStringLiteral("auth_forced_sign_out"));
    EXPECT_EQ(capture.scope.tags().value(QStringLiteral("area")), QStringLiteral("auth"));
    EXPECT_EQ(capture.scope.tags().value(QStringLiteral("status_code")), QStringLiteral("401"));
    EXPECT_EQ(capture.scope.tags().value(QStringLiteral("surface")), QStringLiteral("auth_http_client"));
    EXPECT_EQ(capture.scope.contexts()
                  .value(QStringLiteral("auth_forced_sign_out"))
                  .value(QStringLiteral("refresh_session_id")),
              QStringLiteral("rs-1"));
    const auto events = analytics.events(QStringLiteral("auth forced_sign_out"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_FALSE(events.first().properties.contains(QStringLiteral("refresh_session_id")));
    EXPECT_EQ(events.first().properties.value(QStringLiteral("reason")), QStringLiteral("post_refresh_401"));
    // Nothing that leaves the process holds a token.
    for (const auto& value : events.first().properties) {
        EXPECT_FALSE(value.toString().contains(QStringLiteral("SECRET")));
    }
}

} // namespace
} // namespace vesk
