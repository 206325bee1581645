/*
 * Checks the support mail draft: the body text, the links for the default mail app and for Gmail,
 * the recipient taken from the build's settings, and the call that opens the draft. Links are
 * compared both as text and as parsed query items, which shows that user data stays inside the
 * body. Opening goes through a callback, so no mail app is started.
 */
#include "VeskAPI/auth/SupportEmailComposer.h"
#include "tests/support/ScopedBundleInfo.h"

#include "platform/foundation/BundleInfo.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace vesk {
namespace {

namespace C = SupportEmailComposer;

TEST(SupportEmailComposer, BodyTrimsAndFillsMissingValues) {
    // The blank lines at the start leave room for the user's own message above the details.
    EXPECT_EQ(C::messageBody({}), QStringLiteral("\n\nUser ID: Not available\nEmail: Not available"));
    // Values are trimmed, and one that is blank after trimming is treated like a missing one.
    EXPECT_EQ(C::messageBody({QStringLiteral("  u-1 \n"), QStringLiteral("   ")}),
              QStringLiteral("\n\nUser ID: u-1\nEmail: Not available"));
}

TEST(SupportEmailComposer, DefaultMailUrl) {
    // The address holds an ampersand on purpose: unescaped it would end the body and start another
    // query item. It must come out as %26, and the item count of 2 below confirms that nothing was
    // split off.
    const auto url =
        C::url(SupportEmailClient::defaultMail, {QStringLiteral("u"), QStringLiteral("a&b+c@x.example")});
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(
        url->toString(),
        QStringLiteral("mailto:support@vesk.example?subject=Vesk%20Support%20Request&body=%0A%0AUser%20ID:"
                       "%20u%0AEmail:%20a%26b+c@x.example"));
    const auto items = url->queryItems();
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 2);
    EXPECT_EQ(items->at(0).name, QStringLiteral("subject"));
    EXPECT_EQ(items->at(1).name, QStringLiteral("body"));
}

// The mailbox is a setting of the build; only a plain address is taken, so the setting cannot
// add anything to the draft's link.
TEST(SupportEmailComposer, RecipientIsTheBuildsPlainAddress) {
    // Every refused value falls back to the default address, not to an empty recipient. That
    // includes a@b, which has an at sign but no dot in its domain.
    const std::pair<const char*, const char*> cases[] = {
        {"help@vesk.example", "help@vesk.example"},
        {"", "support@vesk.example"},
        {"help@vesk.example?cc=evil@x.example", "support@vesk.example"},
        {"no at sign", "support@vesk.example"},
        {"a@b", "support@vesk.example"},
    };
    test::ScopedBundleInfo bundles;
    for (const auto& [configured, expected] : cases) {
        bundles.set(QStringLiteral("Main"),
                    QJsonObject{{QStringLiteral("VeskSupportEmail"), QString::fromLatin1(configured)}});
        EXPECT_EQ(C::recipient(), QString::fromLatin1(expected)) << configured;
    }
    // With no settings for the main bundle at all, the default address is used as well.
    bundles.remove(QStringLiteral("Main"));
    EXPECT_EQ(C::recipient(), QStringLiteral("support@vesk.example"));
}

TEST(SupportEmailComposer, GmailUrl) {
    const auto url = C::url(SupportEmailClient::gmail, {});
    ASSERT_TRUE(url.has_value());
    EXPECT_TRUE(
        url->toString().startsWith(QStringLiteral("googlegmail:///co?to=support@vesk.example&subject=")));
    QStringList names;
    const auto items = url->queryItems();
    ASSERT_TRUE(items.has_value());
    for (const auto& item : *items) {
        names.append(item.name);
    }
    // Gmail's link carries the recipient as a query item, so there are three names here against
    // two for mailto, where the address is in the path.
    EXPECT_EQ(names, (QStringList{QStringLiteral("to"), QStringLiteral("subject"), QStringLiteral("body")}));
    // The availability link is the draft link without its query, so it asks about the same scheme
    // and path that the draft will use.
    EXPECT_EQ(C::gmailAvailabilityURL()->toString(), QStringLiteral("googlegmail:///co"));
}

TEST(SupportEmailComposer, ClientRawValues) {
    EXPECT_EQ(C::allClients(),
              (QList<SupportEmailClient>{SupportEmailClient::defaultMail, SupportEmailClient::gmail}));
    EXPECT_EQ(fromRawValue<SupportEmailClient>(QStringLiteral("gmail")), SupportEmailClient::gmail);
    // Raw values that match no client give none, so a stored choice that is no longer known has to
    // be handled by the caller.
    EXPECT_FALSE(fromRawValue<SupportEmailClient>(QStringLiteral("outlook")).has_value());
}

TEST(SupportEmailComposer, OpensOnlyTheMailtoDraft) {
    QList<QUrl> opened;
    // The callback records each link and reports success, which the call passes on as its result.
    // A single entry shows that no second link is tried after the first one opens.
    EXPECT_TRUE(C::openSupportEmail({QStringLiteral("u"), std::nullopt}, [&](const QUrl& url) {
        opened.append(url);
        return true;
    }));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().scheme(), QStringLiteral("mailto"));
}

} // namespace
} // namespace vesk
