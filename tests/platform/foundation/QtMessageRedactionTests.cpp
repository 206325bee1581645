#include "platform/foundation/QtMessageRedaction.h"

#include "tests/support/CapturedWarnings.h"

#include <QtGlobal>

#include <gtest/gtest.h>

namespace vesk {
namespace {

const QUrl
    kPage(QStringLiteral("https://user:pw@site.example/mac/sign-in?provider=apple&state=SECRET-1#top"));

// Messages naming the page, as Qt words them, lose its query while a redaction lives; the
// rest, and everything after, reach the handler that was there before unchanged.
TEST(QtMessageRedactionTest, OnlyThePagesAddressIsCutAndOnlyWhileItLives) {
    const test::CapturedWarnings warnings;
    {
        const QtMessageRedaction redaction(kPage);
        qWarning("Unable to detect a web browser to launch '%s'", qPrintable(kPage.toString()));
        qWarning("launching %s", kPage.toEncoded().constData());
        qWarning("Something else entirely");
    }
    qWarning("after: %s", qPrintable(kPage.toString()));
    EXPECT_EQ(QtMessageRedaction::shown(kPage), QStringLiteral("https://site.example/mac/sign-in"));
    ASSERT_EQ(warnings.lines().size(), 4);
    EXPECT_EQ(warnings.lines().at(0),
              QStringLiteral("Unable to detect a web browser to launch 'https://site.example/mac/sign-in'"));
    EXPECT_EQ(warnings.lines().at(1), QStringLiteral("launching https://site.example/mac/sign-in"));
    EXPECT_EQ(warnings.lines().at(2), QStringLiteral("Something else entirely"));
    EXPECT_EQ(warnings.lines().at(3), QStringLiteral("after: ") + kPage.toString());
}

} // namespace
} // namespace vesk
