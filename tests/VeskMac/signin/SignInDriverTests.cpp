/*
 * Runs SessionModel::signIn through success, overlapping attempts, cancellation and failure. The
 * fixture hands each test a restored, signed-out model with an empty event list. A test passes
 * signIn an operation, a callable whose coroutine either returns an AuthResponse or throws, and
 * then checks what the model did around it: the saved session, the remembered method, the error
 * text, the analytics events and the error reports.
 */
#include "VeskAPI/auth/AuthAPIError.h"
#include "VeskMac/signin/MacAuthError.h"
#include "VeskMac/signin/SessionModel.h"
#include "tests/VeskMac/signin/SignInTestSupport.h"
#include "tests/support/RunTask.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::makeResponse;
using test::runTask;
using test::spinUntil;

// Adds a ready model to the shared session fixture, along with two makers of sign-in operations,
// one that succeeds and one that throws.
class SignInDriverTest : public test::SessionFixture {
protected:
    void SetUp() override {
        model = makeModel();
        // Nothing is stored yet, so this ends signed out. Clearing the events afterwards lets
        // tests compare the whole event list with what signIn alone produced.
        runTask(model->restore());
        analytics.clear();
    }

    static SessionModel::SignInOperation succeeding(const QString& userId = QStringLiteral("user-1")) {
        // The id is captured by value, since the operation is called after the argument it was
        // made from may be gone.
        return [userId]() -> QCoro::Task<AuthResponse> { co_return makeResponse(userId); };
    }
    template <typename E> static SessionModel::SignInOperation failing(E error) {
        return [error]() -> QCoro::Task<AuthResponse> {
            throw error;
            // Never reached, but its presence makes the lambda a coroutine. The error is then
            // thrown where the task is awaited, as with a real operation, and not from the call
            // that creates the task.
            co_return makeResponse();
        };
    }

    // Being a member of the derived class, the model is destroyed before the base fixture's store,
    // preferences and the rest that it works with.
    std::unique_ptr<SessionModel> model;
};

TEST_F(SignInDriverTest, SuccessfulSignInStoresActivatesAndRemembersTheMethod) {
    QStringList order;
    // Checks the order from inside the callback: at that moment no signed-in event may have been
    // recorded yet.
    model->onSignedIn = [&](const Account&) {
        order.append(QStringLiteral("onSignedIn"));
        EXPECT_TRUE(analytics.events(QStringLiteral("auth signed_in")).isEmpty());
    };
    QSignalSpy signingIn(model.get(), &SessionModel::isSigningInChanged);

    runTask(model->signIn(SignInMethod::apple, SignInFlow::native, QStringLiteral("Ada"), std::nullopt,
                          succeeding()));

    EXPECT_EQ(order, QStringList{QStringLiteral("onSignedIn")});
    EXPECT_TRUE(model->isSignedIn());
    EXPECT_FALSE(model->isSigningIn());
    // One change to true at the start and one back to false at the end.
    EXPECT_EQ(signingIn.count(), 2);
    EXPECT_EQ(store->saveCount(), 1);
    // The key contains the user id, so the method is remembered per account.
    EXPECT_EQ(preferences.string(QStringLiteral("session.user-1.signInMethod")),
              QStringLiteral("sign_in_with_apple"));
    EXPECT_EQ(model->signInMethod(), SignInMethod::apple);
    EXPECT_EQ(analytics.eventNames(),
              (QStringList{QStringLiteral("auth sign_in_started"), QStringLiteral("auth signed_in")}));
    const QVariantMap properties{{QStringLiteral("method"), QStringLiteral("sign_in_with_apple")},
                                 {QStringLiteral("flow"), QStringLiteral("native")}};
    // Both events carry exactly these two properties; an extra one would fail the comparison too.
    for (const auto& event : analytics.events()) {
        EXPECT_EQ(event.properties, properties) << event.name.toStdString();
    }

    // The entry outlives sign-out, but nobody is signed in to answer for.
    runTask(model->signOut());
    EXPECT_EQ(model->signInMethod(), std::nullopt);
    EXPECT_TRUE(preferences.contains(QStringLiteral("session.user-1.signInMethod")));
}

TEST_F(SignInDriverTest, StoredMethodReadsBackEveryKnownValueAndNothingElse) {
    // signInMethod() answers only for a signed-in account, so one has to be signed in before the
    // stored values are swapped underneath it.
    runTask(model->signIn(SignInMethod::google, SignInFlow::web, std::nullopt, std::nullopt, succeeding()));
    const QString key = SessionModel::signInMethodKey(QStringLiteral("user-1"));
    EXPECT_EQ(preferences.string(key), QStringLiteral("sign_in_with_google"));
    // Matching is exact: the variant with a capital S reads back as none even though it differs in
    // one letter only.
    const QList<std::pair<QString, std::optional<SignInMethod>>> cases{
        {QStringLiteral("sign_in_with_apple"), SignInMethod::apple},
        {QStringLiteral("sign_in_with_google"), SignInMethod::google},
        {QStringLiteral("dev_token"), SignInMethod::devToken},
        {QStringLiteral("Sign_in_with_apple"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
    };
    for (const auto& [stored, expected] : cases) {
        preferences.setString(key, stored);
        EXPECT_EQ(model->signInMethod(), expected) << stored.toStdString();
    }
    // A missing entry gives none as well, even with the account still signed in.
    preferences.remove(key);
    EXPECT_EQ(model->signInMethod(), std::nullopt);
}

TEST_F(SignInDriverTest, SecondAttemptWhileOneRunsDoesNothing) {
    // Keeps the first attempt in flight for as long as the test needs. The coroutine works on
    // copies of the gate, and resuming the original releases them.
    OneShot<void> gate;
    bool firstDone = false;
    // The flag is passed by reference to a local of the test, so the gate has to be resumed and
    // the coroutine finished before the test returns.
    [](SessionModel& m, OneShot<void> g, bool& done) -> QCoro::Task<void> {
        // A named operation: GCC 12 mishandles a lambda temporary inside a co_await expression.
        const SessionModel::SignInOperation operation = [g]() -> QCoro::Task<AuthResponse> {
            co_await g;
            co_return makeResponse();
        };
        co_await m.signIn(SignInMethod::google, SignInFlow::native, std::nullopt, std::nullopt, operation);
        done = true;
    }(*model, gate, firstDone);
    // Holds without spinning, because the coroutine runs right away up to the closed gate.
    ASSERT_TRUE(model->isSigningIn());
    // An attempt that really starts clears the previous error, so this text surviving shows that
    // the second call returned before touching anything.
    model->setSignInError(QStringLiteral("left from before"));

    bool secondRan = false;
    runTask(model->signIn(SignInMethod::apple, SignInFlow::web, std::nullopt, std::nullopt,
                          [&]() -> QCoro::Task<AuthResponse> {
                              secondRan = true;
                              co_return makeResponse();
                          }));
    EXPECT_FALSE(secondRan);
    EXPECT_EQ(model->signInError(), QStringLiteral("left from before"));
    // Only the first attempt was counted as started.
    EXPECT_EQ(analytics.events(QStringLiteral("auth sign_in_started")).size(), 1);

    gate.resume();
    ASSERT_TRUE(spinUntil([&] { return firstDone; }));
    EXPECT_FALSE(model->isSigningIn());
}

// A cancelled attempt still clears the old error and counts as started, but leaves no failure
// event, no report and no new message.
TEST_F(SignInDriverTest, CancellationEndsSilently) {
    model->setSignInError(QStringLiteral("old"));
    runTask(model->signIn(SignInMethod::google, SignInFlow::web, std::nullopt, std::nullopt,
                          failing(MacAuthError::cancelled())));
    EXPECT_FALSE(model->isSigningIn());
    EXPECT_EQ(model->signInError(), std::nullopt);
    EXPECT_EQ(analytics.eventNames(), QStringList{QStringLiteral("auth sign_in_started")});
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_FALSE(model->isSignedIn());
}

TEST_F(SignInDriverTest, FailuresSetTheMessageReportAndTrack) {
    // An empty message means any non-empty text will do, and an empty domain skips the check of
    // both domain and code. failSave makes the store refuse the session, so that attempt fails
    // after its operation has succeeded.
    struct Case {
        const char* name;
        SessionModel::SignInOperation operation;
        bool failSave;
        QString message;
        QString domain;
        qint64 code;
        std::optional<QString> errorCode;
        SentryBootstrap::DiagnosticsLevel level;
    };
    // The cases cover a refusal with a public code, one without, a network error and a failed
    // save. Only the first carries an error_code and is reported as a warning; the others are
    // errors.
    const QList<Case> cases{
        {"web sign-in server error",
         failing(WebSignInError::server(PublicErrorPlainCode::authSignInUnavailable)), false,
         localizedMessage(PublicErrorPlainCode::authSignInUnavailable),
         QStringLiteral("VeskMac.WebSignInError"), 0, QStringLiteral("auth.sign_in_unavailable"),
         SentryBootstrap::DiagnosticsLevel::warning},
        {"auth server refusal", failing(AuthAPIError::requestFailed(401, QStringLiteral("Bad token"))), false,
         QString(), QStringLiteral("VeskAPI.AuthAPIError"), 0, std::nullopt,
         SentryBootstrap::DiagnosticsLevel::error},
        {"offline", failing(UrlError(UrlError::NotConnectedToInternet)), false, QString(),
         QStringLiteral("NSURLErrorDomain"), UrlError::NotConnectedToInternet, std::nullopt,
         SentryBootstrap::DiagnosticsLevel::error},
        {"session not stored", succeeding(), true, QString(), QString(), 0, std::nullopt,
         SentryBootstrap::DiagnosticsLevel::error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Events and reports are emptied for each case, so the exact event list and the single
        // report below belong to this attempt alone.
        analytics.clear();
        reports.clear();
        store->failSaves(c.failSave);
        runTask(
            model->signIn(SignInMethod::google, SignInFlow::web, std::nullopt, std::nullopt, c.operation));
        store->failSaves(false);

        EXPECT_FALSE(model->isSigningIn());
        EXPECT_FALSE(model->isSignedIn());
        // Has to be an ASSERT, because the lines after it dereference the optional.
        ASSERT_TRUE(model->signInError().has_value());
        EXPECT_FALSE(model->signInError()->isEmpty());
        if (!c.message.isEmpty()) {
            EXPECT_EQ(*model->signInError(), c.message);
        }
        EXPECT_EQ(analytics.eventNames(), (QStringList{QStringLiteral("auth sign_in_started"),
                                                       QStringLiteral("auth sign_in_failed")}));
        const QVariantMap failed = analytics.events(QStringLiteral("auth sign_in_failed")).at(0).properties;
        EXPECT_EQ(failed.value(QStringLiteral("method")), QStringLiteral("sign_in_with_google"));
        EXPECT_EQ(failed.value(QStringLiteral("flow")), QStringLiteral("web"));
        EXPECT_TRUE(failed.contains(QStringLiteral("error_domain")));
        EXPECT_TRUE(failed.contains(QStringLiteral("error_domain_code")));
        if (!c.domain.isEmpty()) {
            EXPECT_EQ(failed.value(QStringLiteral("error_domain")), c.domain);
            EXPECT_EQ(failed.value(QStringLiteral("error_domain_code")).toLongLong(), c.code);
        }
        // Compares presence in both directions: a case without a code must not have the key at
        // all, not even with an empty value.
        EXPECT_EQ(failed.contains(QStringLiteral("error_code")), c.errorCode.has_value());
        if (c.errorCode) {
            EXPECT_EQ(failed.value(QStringLiteral("error_code")), *c.errorCode);
        }
        ASSERT_EQ(reports.size(), 1);
        EXPECT_EQ(reports.at(0).area, QStringLiteral("sign_in"));
        EXPECT_EQ(reports.at(0).level, c.level);
        // The report carries the same properties as the failure event, so the two can be matched.
        EXPECT_EQ(reports.at(0).context, failed);
    }
}

// Tokens, codes and verifiers never reach a log line, a report or an event.
TEST_F(SignInDriverTest, SecretsStayOutOfLogsReportsAndEvents) {
    // The test tokens contain a marker word. A success, a sign-out and a failure are run first, so
    // the search for the marker below covers what all three left behind.
    runTask(model->signIn(SignInMethod::google, SignInFlow::web, std::nullopt, std::nullopt, succeeding()));
    runTask(model->signOut());
    runTask(model->signIn(SignInMethod::google, SignInFlow::web, std::nullopt, std::nullopt,
                          failing(AuthAPIError::requestFailed(400, QStringLiteral("Bad code")))));
    for (const auto& line : log->messages()) {
        EXPECT_FALSE(line.contains(QStringLiteral("SECRET"))) << line.toStdString();
    }
    for (const auto& event : analytics.events()) {
        for (const auto& value : event.properties) {
            EXPECT_FALSE(value.toString().contains(QStringLiteral("SECRET")));
        }
    }
    for (const auto& report : reports) {
        EXPECT_FALSE(report.description.contains(QStringLiteral("SECRET")));
    }
}

} // namespace
} // namespace vesk
