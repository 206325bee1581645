/*
 * Builds client errors and compares three readings of each: the numeric code, the description that
 * shows the case with its values, and the sentence in errorDescription. The code depends on the
 * case alone, so the three HTTP errors share code 1 whatever their status or message.
 */
#include "VeskAPI/models/RemmetClientError.h"

#include <gtest/gtest.h>

namespace vesk::test {
namespace {

struct ClientErrorCase {
    RemmetClientError error;
    qint64 code;
    const char* description;
    std::optional<QString> errorDescription;
};

TEST(RemmetClientErrorTest, CodesDescriptionsAndSentences) {
    // A message that is absent or empty falls back to a sentence with the status, such as "Server
    // error (502).". The description still tells the two apart, as nil and Optional(""), so a null
    // QString inside the optional counts as present.
    const ClientErrorCase cases[] = {
        {RemmetClientError::rejectedUpload(QStringLiteral("Too big")), 0,
         R"(rejectedUpload(message: "Too big"))", QStringLiteral("Too big")},
        {RemmetClientError::httpError(500, QStringLiteral("x")), 1,
         R"(httpError(statusCode: 500, message: Optional("x")))", QStringLiteral("x")},
        {RemmetClientError::httpError(500, std::nullopt), 1, "httpError(statusCode: 500, message: nil)",
         QStringLiteral("Server error (500).")},
        {RemmetClientError::httpError(502, QString()), 1,
         R"(httpError(statusCode: 502, message: Optional("")))", QStringLiteral("Server error (502).")},
        {RemmetClientError::invalidShareURL(), 2, "invalidShareURL", QStringLiteral("Invalid share URL.")},
        {RemmetClientError::missingSession(), 3, "missingSession",
         QStringLiteral("You need to sign in before uploading.")},
        {RemmetClientError::invalidServerResponse(), 4, "invalidServerResponse",
         QStringLiteral("Invalid server response.")},
        {RemmetClientError::unauthorized(), 5, "unauthorized",
         QStringLiteral("Your session expired. Please sign in again.")},
    };
    for (const auto& c : cases) {
        // Names the failing row, since the rows share the same three checks.
        SCOPED_TRACE(c.description);
        EXPECT_EQ(c.error.code(), c.code);
        EXPECT_EQ(c.error.description(), QString::fromUtf8(c.description));
        EXPECT_EQ(c.error.errorDescription(), c.errorDescription);
    }
}

} // namespace
} // namespace vesk::test
