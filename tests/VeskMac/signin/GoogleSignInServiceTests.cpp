/*
 * Exercises the Google sign-in service against a fake client that records each configuration and
 * presentation, then answers with a preset user or throws a preset error. The fixture builds a new
 * service for every call, all over the one fake client, so the recorded calls add up through a
 * test. A sign-in is followed from the lookup of the environment's identifiers, through the
 * client's answer, to a trimmed result or a mapped error.
 */
#include "VeskMac/signin/GoogleSignInService.h"

#include "VeskMac/signin/MacAuthError.h"
#include "tests/support/RunTask.h"

#include <QHash>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::runTask;

// A set error wins over the user, and both stay in place between sign-ins until a test changes
// them.
class FakeGoogleClient final : public GoogleSignInClient {
public:
    void setConfiguration(const GoogleSignInConfiguration& configuration) override {
        configurations.append(configuration);
    }
    QCoro::Task<GoogleSignInUser> signIn(QWidget*) override {
        // Counted before the error is thrown, so a failing attempt counts as a presentation too.
        ++presentations;
        if (error) {
            // Rethrowing the stored pointer keeps the exception's own type, which the mapping
            // tests depend on.
            std::rethrow_exception(error);
        }
        // A copy: co_return moves from what it is given.
        GoogleSignInUser answer = user;
        co_return answer;
    }

    QList<GoogleSignInConfiguration> configurations;
    int presentations = 0;
    // The padding is deliberate: the trimming test expects "SECRET-id-token" and "Ada" from these
    // values.
    GoogleSignInUser user{QStringLiteral("  SECRET-id-token\n"), QStringLiteral(" Ada "),
                          QStringLiteral("Lovelace")};
    std::exception_ptr error;
};

// The four values differ, so a key read for the wrong environment or role shows up in the
// comparison. The spaces around prod-client check that identifiers are trimmed.
const QHash<QString, QString> kInfo{
    {QStringLiteral("VESKGoogleProdClientID"), QStringLiteral(" prod-client ")},
    {QStringLiteral("VESKGoogleProdServerClientID"), QStringLiteral("prod-server")},
    {QStringLiteral("VESKGoogleDevClientID"), QStringLiteral("dev-client")},
    {QStringLiteral("VESKGoogleDevServerClientID"), QStringLiteral("dev-server")},
};

class GoogleSignInServiceTest : public ::testing::Test {
protected:
    // The lookup holds its own copy of the table, so a test may alter or drop its table
    // afterwards. An absent key gives nullopt, which keeps it distinct from a key whose value is
    // blank.
    GoogleSignInService service(ConvexEnvironmentKind kind, QHash<QString, QString> info = kInfo) {
        return GoogleSignInService{client, kind, [info](const QString& key) -> std::optional<QString> {
                                       if (!info.contains(key)) {
                                           return std::nullopt;
                                       }
                                       return info.value(key);
                                   }};
    }
    std::shared_ptr<FakeGoogleClient> client = std::make_shared<FakeGoogleClient>();
};

TEST_F(GoogleSignInServiceTest, EachEnvironmentReadsItsOwnKeys) {
    EXPECT_EQ(service(ConvexEnvironmentKind::production).makeConfiguration(),
              (GoogleSignInConfiguration{QStringLiteral("prod-client"), QStringLiteral("prod-server")}));
    EXPECT_EQ(service(ConvexEnvironmentKind::development).makeConfiguration(),
              (GoogleSignInConfiguration{QStringLiteral("dev-client"), QStringLiteral("dev-server")}));
}

TEST_F(GoogleSignInServiceTest, MissingOrBlankIdentifiersFailBeforeAnythingIsShown) {
    // Four runs: either production identifier, removed or set to whitespace, and each must end in
    // the same error.
    for (const auto& key :
         {QStringLiteral("VESKGoogleProdServerClientID"), QStringLiteral("VESKGoogleProdClientID")}) {
        for (const bool blank : {false, true}) {
            auto info = kInfo;
            if (blank) {
                info.insert(key, QStringLiteral("  \n"));
            } else {
                info.remove(key);
            }
            try {
                runTask(service(ConvexEnvironmentKind::production, info).signIn(nullptr));
                ADD_FAILURE() << "no error";
            } catch (const GoogleSignInError& error) {
                EXPECT_EQ(error.kind(), GoogleSignInError::Case::missingConfiguration);
                EXPECT_EQ(
                    error.localizedDescription(),
                    QStringLiteral("Google sign in isn\u2019t available right now. Please try again later."));
            }
        }
    }
    // Still zero after all four runs, so the identifiers are checked before the client is asked to
    // present anything.
    EXPECT_EQ(client->presentations, 0);
}

TEST_F(GoogleSignInServiceTest, ReturnsTheTrimmedTokenAndNames) {
    const auto result = runTask(service(ConvexEnvironmentKind::production).signIn(nullptr));
    EXPECT_EQ(result, (GoogleSignInResult{QStringLiteral("SECRET-id-token"), QStringLiteral("Ada"),
                                          QStringLiteral("Lovelace")}));
    ASSERT_EQ(client->configurations.size(), 1);

    // A missing name and a blank one must look alike to the caller: " " trims to nothing and
    // becomes nullopt, not an empty string.
    client->user.familyName = std::nullopt;
    client->user.givenName = QStringLiteral(" ");
    const auto noNames = runTask(service(ConvexEnvironmentKind::production).signIn(nullptr));
    EXPECT_EQ(noNames.firstName, std::nullopt);
    EXPECT_EQ(noNames.lastName, std::nullopt);
    // Configured again at every sign-in.
    EXPECT_EQ(client->configurations.size(), 2);
}

TEST_F(GoogleSignInServiceTest, ErrorMapping) {
    // Here the client does answer, but without a usable token: none at all, or " \n", which is
    // empty once trimmed.
    for (const auto& token : {std::optional<QString>(), std::optional<QString>(QStringLiteral(" \n"))}) {
        client->user.idToken = token;
        try {
            runTask(service(ConvexEnvironmentKind::production).signIn(nullptr));
            ADD_FAILURE() << "no error";
        } catch (const GoogleSignInError& error) {
            EXPECT_EQ(error.kind(), GoogleSignInError::Case::missingIdentityToken);
            EXPECT_EQ(error.localizedDescription(),
                      QStringLiteral("Vesk couldn\u2019t verify your Google sign in. Please try again."));
        }
    }
    // The user's token is still blank from the loop above, but the fake throws before it answers,
    // so only the client's error counts.
    client->error = std::make_exception_ptr(GoogleSignInClientError(GoogleSignInClientError::canceledCode));
    try {
        runTask(service(ConvexEnvironmentKind::production).signIn(nullptr));
        ADD_FAILURE() << "no error";
    } catch (const MacAuthError& error) {
        EXPECT_EQ(error.kind(), MacAuthError::Case::cancelled);
        EXPECT_EQ(error.errorDescription(), std::nullopt);
    }
    // A client error with a code other than the cancellation one keeps its type and reaches the
    // caller unmapped, as does the URL error below.
    client->error = std::make_exception_ptr(GoogleSignInClientError(-4));
    EXPECT_THROW(runTask(service(ConvexEnvironmentKind::production).signIn(nullptr)),
                 GoogleSignInClientError);
    client->error = std::make_exception_ptr(UrlError(UrlError::TimedOut));
    EXPECT_THROW(runTask(service(ConvexEnvironmentKind::production).signIn(nullptr)), UrlError);
}

} // namespace
} // namespace vesk
