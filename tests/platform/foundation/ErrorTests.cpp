/*
 * Checks the texts, domains and codes that errors report, and the helpers that quote values for
 * such texts. The expected strings are compared in full or by their fixed parts, so a change of
 * wording in the errors shows up here.
 */
#include "platform/foundation/Error.h"

#include <gtest/gtest.h>

using namespace vesk;

TEST(ErrorTests, UrlErrorDescriptionCarriesDomainAndCode) {
    const struct {
        int code;
        const char* sentence;
    } cases[] = {
        {UrlError::TimedOut, "The request timed out."},
        {UrlError::NotConnectedToInternet, "The Internet connection appears to be offline."},
        {UrlError::CannotConnectToHost, "Could not connect to the server."},
        {UrlError::Cancelled, "cancelled"},
    };
    for (const auto& c : cases) {
        // The address carries a token so that the loop can check that description() leaves it out.
        UrlError error(c.code, QStringLiteral("https://example.com/x?token=SECRET"));
        const QString text = error.description();
        EXPECT_TRUE(text.contains(QStringLiteral("NSURLErrorDomain"))) << c.code;
        EXPECT_TRUE(text.contains(QStringLiteral("Code=%1").arg(c.code))) << c.code;
        EXPECT_FALSE(text.contains(QStringLiteral("SECRET"))) << c.code;
        EXPECT_EQ(error.localizedDescription(), QString::fromUtf8(c.sentence));
        EXPECT_EQ(error.domain(), QStringLiteral("NSURLErrorDomain"));
        EXPECT_EQ(error.code(), c.code);
    }
}

TEST(ErrorTests, DefaultLocalizedDescriptionNamesDomainAndCode) {
    CancellationError error;
    EXPECT_EQ(error.description(), QStringLiteral("CancellationError()"));
    EXPECT_EQ(error.localizedDescription(),
              QStringLiteral("The operation couldn’t be completed. (Swift.CancellationError error 1.)"));
}

TEST(ErrorTests, DescriptionQuotingEscapes) {
    // Five characters, a quote and a backslash among them, become nine: each of those two gains a
    // backslash, and a pair of quotes goes around the text.
    EXPECT_EQ(quotedForDescription(QStringLiteral("a\"b\\c")), QStringLiteral("\"a\\\"b\\\\c\""));
    EXPECT_EQ(optionalForDescription(std::nullopt), QStringLiteral("nil"));
    EXPECT_EQ(optionalForDescription(QStringLiteral("x")), QStringLiteral("Optional(\"x\")"));
}

TEST(ErrorTests, DescribeAnyException) {
    // A CancellationError gives its description(), a std::runtime_error its what(), and an empty
    // exception pointer gives nil.
    EXPECT_EQ(describe(std::make_exception_ptr(CancellationError())), QStringLiteral("CancellationError()"));
    EXPECT_EQ(describe(std::make_exception_ptr(std::runtime_error("boom"))), QStringLiteral("boom"));
    EXPECT_EQ(describe(nullptr), QStringLiteral("nil"));
}
