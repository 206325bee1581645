/*
 * Checks the parser that turns a link into the place in the app it opens. A text first becomes a
 * Url, and RemmetDeepLink::target then matches it against a grammar made of the custom scheme, the
 * web host and a path prefix. The table tests pass a fixed grammar, so they don't depend on
 * settings; the later tests leave it out and get the current one, which a scoped bundle can
 * replace. An expected value of nullopt means that the link leads nowhere.
 */
#include "ConstantsTestEnvironment.h"

#include "VeskConstants/RemmetDeepLink.h"
#include "VeskConstants/VeskConstants.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <ostream>

namespace vesk {

// The test library finds this function through the namespace of its argument, so it has to stand
// in vesk and not in the unnamed namespace below. With it a failed comparison shows a readable
// target instead of raw bytes.
void PrintTo(const DeepLinkTarget& target, std::ostream* os) {
    *os << target.description().toStdString();
}

namespace {

using T = DeepLinkTarget;
using Expected = std::optional<DeepLinkTarget>;

// Sixteen hexadecimal digits four times over, so exactly 64 in lower case. The Instagram rows
// shorten, extend or alter it to leave the accepted form by one step.
const QString kHex64 = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// The order is scheme, host, prefix. All three are texts, so swapping two would still compile and
// only show up as failing rows. An empty prefix means that the routes begin at the root of the
// site.
RemmetDeepLink::Grammar grammar(const char* prefix = "") {
    return {QStringLiteral("vesk"), QStringLiteral("vesk.example"), QString::fromUtf8(prefix)};
}

struct Row {
    QString link;
    Expected expected;
};

// The fatal check ends this helper at the first text that doesn't parse, and the rest of the table
// goes unchecked. Each row must therefore be a text that Url::parse accepts, even when no target
// is expected. A wrong target only fails its own row.
void expectRows(const QList<Row>& rows, const RemmetDeepLink::Grammar& g) {
    for (const auto& row : rows) {
        const auto link = Url::parse(row.link);
        ASSERT_TRUE(link.has_value()) << row.link.toStdString();
        EXPECT_EQ(RemmetDeepLink::target(*link, g), row.expected) << row.link.toStdString();
    }
}

// Bytes are read as UTF-8, so an escape such as \xe2\x80\xae becomes one character.
QString s(const char* text) {
    return QString::fromUtf8(text);
}

TEST(RemmetDeepLink, customSchemeRows) {
    // When the route itself gives no target, a later "remmet" or "screenshot" part followed by an
    // id can still decide, as in settings/remmet/ID or other/remmet/ID. Paths are split before
    // they are decoded, so a%2Fb stays one id, "a/b". For a repeated query name the first item
    // counts even if it is blank: %20 followed by x gives no superseded id. A plus sign stays a
    // plus sign.
    expectRows(
        {
            {s("vesk://settings/action-button"), T::settingsActionButton()},
            {s("vesk://settings/share-extension"), T::settingsShareExtension()},
            {s("vesk://settings/siri"), T::settingsSiriSpotlight()},
            {s("vesk://SETTINGS/Siri/extra"), T::settingsSiriSpotlight()},
            {s("vesk://Settings/Reminders?superseded_remmet_id=%20abc%20"), T::settingsReminders(s("abc"))},
            {s("vesk://settings/reminders?superseded_remmet_id="), T::settingsReminders(std::nullopt)},
            {s("vesk://settings/reminders?superseded_remmet_id"), T::settingsReminders(std::nullopt)},
            {s("vesk://settings/reminders"), T::settingsReminders(std::nullopt)},
            {s("vesk://settings/reminders?superseded_remmet_id=%20&superseded_remmet_id=x"),
             T::settingsReminders(std::nullopt)},
            {s("vesk://settings/reminders?Superseded_remmet_id=x"), T::settingsReminders(std::nullopt)},
            {s("vesk://settings/unknown"), std::nullopt},
            {s("vesk://settings"), std::nullopt},
            {s("vesk://settings/remmet/ID"), T::remmet(s("ID"))},
            {s("vesk://upload/photos?source=share_sheet"), T::photoLibraryUpload(s("share_sheet"))},
            {s("vesk://upload/Photos?source=a+b"), T::photoLibraryUpload(s("a+b"))},
            {s("vesk://upload/photos"), T::photoLibraryUpload(std::nullopt)},
            {s("vesk://upload/videos"), std::nullopt},
            {s("vesk://upload/screenshot/ID"), T::remmet(s("ID"))},
            {s("vesk://lists"), T::lists()},
            {s("vesk://lists/anything/else"), T::lists()},
            {s("vesk://list"), std::nullopt},
            {s("vesk://list/AbC"), T::list(s("AbC"))},
            {s("vesk://list/ID/extra"), T::list(s("ID"))},
            {s("vesk://list//ID"), T::list(s("ID"))},
            {s("vesk://join-list/TOKEN"), T::joinList(s("TOKEN"))},
            {s("vesk://join-list"), std::nullopt},
            {s("vesk://wrapped"), T::wrapped()},
            {s("vesk://Wrapped/2025"), T::wrapped()},
            {s("vesk://remmet"), std::nullopt},
            {s("vesk://remmet/"), std::nullopt},
            {s("vesk://remmet/ID"), T::remmet(s("ID"))},
            {s("vesk://REMMET/MixedCase"), T::remmet(s("MixedCase"))},
            {s("vesk://remmet/a%20b"), T::remmet(s("a b"))},
            {s("vesk://remmet/a%2Fb"), T::remmet(s("a/b"))},
            {s("vesk://screenshot/ID"), T::remmet(s("ID"))},
            {s("vesk://screenshot"), std::nullopt},
            {s("vesk:///remmet/ID"), T::remmet(s("ID"))},
            {s("vesk:///Screenshot/ID"), T::remmet(s("ID"))},
            {s("vesk:///remmet"), std::nullopt},
            {s("vesk:remmet/ID"), T::remmet(s("ID"))},
            {s("vesk://other/x"), std::nullopt},
            {s("vesk://other/remmet/ID"), T::remmet(s("ID"))},
            {s("vesk://"), std::nullopt},
            {s("vesk://lists#frag"), T::lists()},
        },
        grammar());
}

// A search link asks either for a text or for a category, never for both. The query text is
// trimmed, so %20green%20tea%0A becomes "green tea", and a blank one means a search without text.
// With several q items the first one counts, so "q=&q=tea" has no text.
TEST(RemmetDeepLink, searchRule) {
    // A category is all or nothing: it has to match a raw value exactly, appear once and have no q
    // beside it, not even an empty one. Otherwise the whole link is refused instead of opening a
    // plain search. An unrelated item such as x=1 does no harm. The search route also settles the
    // matter for search/remmet/ID, so the id in its path isn't looked for.
    expectRows(
        {
            {s("vesk://search"), T::searchVesks(std::nullopt)},
            {s("vesk://search?q=tea"), T::searchVesks(s("tea"))},
            {s("vesk://search?q=%20green%20tea%0A"), T::searchVesks(s("green tea"))},
            {s("vesk://search?q=a+b"), T::searchVesks(s("a+b"))},
            {s("vesk://search?q=&q=tea"), T::searchVesks(std::nullopt)},
            {s("vesk://search?Q=tea"), T::searchVesks(std::nullopt)},
            {s("vesk://search/ignored?q=tea"), T::searchVesks(s("tea"))},
            {s("vesk://search?category=recipe"), T::searchCategory(VeskSearchCategory::recipe)},
            {s("vesk://search?category=tv_show"), T::searchCategory(VeskSearchCategory::tvShow)},
            {s("vesk://search?x=1&category=book"), T::searchCategory(VeskSearchCategory::book)},
            {s("vesk://search?category=Recipe"), std::nullopt},
            {s("vesk://search?category=recipe%20"), std::nullopt},
            {s("vesk://search?category=tvShow"), std::nullopt},
            {s("vesk://search?category="), std::nullopt},
            {s("vesk://search?category"), std::nullopt},
            {s("vesk://search?category=recipe&q="), std::nullopt},
            {s("vesk://search?q=tea&category=recipe"), std::nullopt},
            {s("vesk://search?category=recipe&category=book"), std::nullopt},
            {s("vesk://search?category=recipe&category=recipe"), std::nullopt},
            {s("vesk://search/remmet/ID"), T::searchVesks(std::nullopt)},
        },
        grammar());
}

// Stricter than the other routes: exactly 64 lower-case hexadecimal digits, with nothing after
// them. A further path part refuses the link here, where most routes would ignore it, and
// link/remmet/ID doesn't fall back to the id. Only the route words are free in case.
TEST(RemmetDeepLink, instagramRule) {
    expectRows(
        {
            {s("vesk://link/instagram/") + kHex64, T::linkInstagram(kHex64)},
            {s("vesk://link/Instagram/") + kHex64, T::linkInstagram(kHex64)},
            {s("vesk://link/instagram/") + kHex64.left(63), std::nullopt},
            {s("vesk://link/instagram/") + kHex64 + u"0", std::nullopt},
            {s("vesk://link/instagram/") + kHex64.left(63) + u"A", std::nullopt},
            {s("vesk://link/instagram/") + kHex64.left(63) + u"g", std::nullopt},
            {s("vesk://link/instagram/") + kHex64 + u"/extra", std::nullopt},
            {s("vesk://link/facebook/") + kHex64, std::nullopt},
            {s("vesk://link/instagram"), std::nullopt},
            {s("vesk://link/remmet/ID"), std::nullopt},
            // 64 bytes, but not all hexadecimal digits once decoded.
            {s("vesk://link/instagram/") + kHex64.left(62) + u"%C3%A9", std::nullopt},
        },
        grammar());
}

TEST(RemmetDeepLink, webRows) {
    expectRows(
        {
            {s("https://vesk.example/m/ID"), T::remmet(s("ID"))},
            {s("https://vesk.example/m/ID/"), T::remmet(s("ID"))},
            {s("https://vesk.example/M/MixedID"), T::remmet(s("MixedID"))},
            {s("https://VESK.example//m//ID//x"), T::remmet(s("ID"))},
            {s("HTTP://vesk.example/m/ID"), T::remmet(s("ID"))},
            {s("https://vesk.example:8443/m/ID?x=1#f"), T::remmet(s("ID"))},
            {s("https://vesk.example/m"), std::nullopt},
            {s("https://vesk.example/"), std::nullopt},
            {s("https://vesk.example"), std::nullopt},
            {s("https://vesk.example/l/LID"), T::list(s("LID"))},
            {s("https://vesk.example/list/TOKEN"), T::joinList(s("TOKEN"))},
            {s("https://vesk.example/join-list/TOKEN"), T::joinList(s("TOKEN"))},
            {s("https://vesk.example/s/TOKEN"), T::share(s("TOKEN"))},
            {s("https://vesk.example/s/a%2Fb"), T::share(s("a/b"))},
            {s("https://vesk.example/settings/action-button"), T::settingsActionButton()},
            {s("https://vesk.example/Settings/REMINDERS?superseded_remmet_id=x"),
             T::settingsReminders(s("x"))},
            {s("https://vesk.example/settings/siri"), T::settingsSiriSpotlight()},
            {s("https://vesk.example/settings/share-extension"), std::nullopt},
            {s("https://vesk.example/__setup/share-extension?v=1"), T::shareExtensionSetupComplete()},
            {s("https://vesk.example/upload/photos?source=web"), T::photoLibraryUpload(s("web"))},
            {s("https://vesk.example/upload/other"), std::nullopt},
            {s("https://vesk.example/link/instagram/") + kHex64, T::linkInstagram(kHex64)},
            {s("https://vesk.example/link/instagram/") + kHex64 + u"/x", std::nullopt},
            {s("https://vesk.example/search?q=tea"), std::nullopt},
            {s("https://vesk.example/lists"), std::nullopt},
            {s("https://vesk.example/wrapped"), std::nullopt},
            {s("https://vesk.example/remmet/ID"), std::nullopt},
            {s("https://vesk.example/app"), std::nullopt},
            {s("https://vesk.example/app/search?q=tea"), T::searchVesks(s("tea"))},
            {s("https://vesk.example/APP/Search?q=a+b&q=c"), T::searchVesks(s("a+b"))},
            {s("https://vesk.example/app/lists"), T::lists()},
            {s("https://vesk.example/app/wrapped"), T::wrapped()},
            {s("https://vesk.example/app/settings/share-extension"), T::settingsShareExtension()},
            {s("https://vesk.example/app/remmet/ID"), T::remmet(s("ID"))},
            {s("https://vesk.example/app/remmet/a%2Fb"), T::remmet(s("a/b"))},
            {s("https://vesk.example/app/search?category=movie"),
             T::searchCategory(VeskSearchCategory::movie)},
            {s("https://vesk.example/app/link/instagram/") + kHex64, T::linkInstagram(kHex64)},
            {s("https://vesk.example/app/bad%20host/x"), std::nullopt},
            {s("https://www.vesk.example/m/ID"), std::nullopt},
            {s("https://sub.vesk.example/m/ID"), std::nullopt},
            {s("https://evilvesk.example/m/ID"), std::nullopt},
            {s("ftp://vesk.example/m/ID"), std::nullopt},
            {s("file:///m/ID"), std::nullopt},
            {s("https://vesk.example/local/m/ID"), std::nullopt},
            {s("/m/ID"), std::nullopt},
            {s("mailto:m@vesk.example"), std::nullopt},
        },
        grammar());
}

// With a prefix, web links count only below it. It is compared with case and as a whole path part,
// so /LOCAL and /localx don't match, although the route after it still ignores case: /local/M/ID
// works. The prefix alone leads nowhere, and /app/ comes after it.
TEST(RemmetDeepLink, webRowsUnderThePrefix) {
    expectRows(
        {
            {s("https://vesk.example/local/m/ID/"), T::remmet(s("ID"))},
            {s("https://vesk.example/local/M/ID"), T::remmet(s("ID"))},
            {s("https://vesk.example/m/ID"), std::nullopt},
            {s("https://vesk.example/localx/m/ID"), std::nullopt},
            {s("https://vesk.example/LOCAL/m/ID"), std::nullopt},
            {s("https://vesk.example/local"), std::nullopt},
            {s("https://vesk.example/local/app/lists"), T::lists()},
        },
        grammar("/local"));
}

// The custom scheme has to match letter by letter, unlike the route words and the web schemes,
// where HTTP is accepted.
TEST(RemmetDeepLink, schemeIsComparedWithCase) {
    expectRows({{s("VESK://remmet/ID"), std::nullopt}, {s("Vesk://lists"), std::nullopt}}, grammar());
    // The scheme of the grammar isn't lowered before comparing either: "VeskDev" accepts its own
    // spelling and refuses "veskdev".
    RemmetDeepLink::Grammar upper = grammar();
    upper.scheme = QStringLiteral("VeskDev");
    expectRows({{s("VeskDev://lists"), T::lists()}, {s("veskdev://lists"), std::nullopt}}, upper);
}

// Each text in this list has to end without a target. It may be refused by Url::parse or by the
// link parser; the loop below accepts both and fails only when a target comes out.
TEST(RemmetDeepLink, hostileLinksGiveNoTargetAndNoCrash) {
    QList<QString> links;
    links << s("vesk://remmet/") + QString(200000, u'a') + u"/../x?" + QString(100000, u'q');
    links << s("https://vesk.example/") + QString(50000, u'/') + u"m";
    // A thousand times the same category: too many items, and more than the one category a search
    // allows.
    links << s("vesk://search?") + QStringList(QList<QString>(1000, s("category=recipe"))).join(u'&');
    QStringList many;
    for (int i = 0; i < 1000; ++i)
        many << s("k") + QString::number(i) + u"=%FF%00" + QString::number(i);
    links << s("vesk://settings/x?") + many.join(u'&');
    links << s("https://vesk.example/app/") + QString(10000, u'%');
    // From here on come cut-off or malformed percent escapes, bytes that aren't valid UTF-8 and
    // escapes that decode to control characters. None of them may end up inside an id or token.
    links << s("vesk://remmet/%");
    links << s("vesk://remmet/%G1");
    links << s("vesk://remmet/%C3");
    links << s("vesk://remmet/%00");
    links << s("vesk://remmet/a%0Ab");
    links << s("vesk:///screenshot/%7F");
    links << s("https://vesk.example/m/%1B%5B31m");
    links << s("https://vesk.example/s/%C2%85");
    links << s("vesk://link/instagram/%00%00");
    links << s("vesk://list/\x01\x02");
    links << s("vesk://lis t/x");
    links << s("https://vesk.example/m/\n");
    links << s("https://vesk.example/app/%00/x");
    // The path would end in remmet/x, but the part before it isn't valid UTF-8. The link is
    // refused before that later pair can supply an id.
    links << s("https://vesk.example/app/%FF%FE/remmet/x");
    links << s("https://vesk.example/s/%FF");
    links << s("vesk://[::1/x");
    // This port and the next one lie above 65,535, the largest a port can be.
    links << s("vesk://remmet:99999999/x");
    links << s("https://vesk.example:99999/m/x");
    links << s("vesk://\xe2\x80\xae/remmet");
    links << QString(100000, u'v');
    links << s("https://vesk.example/app/") + QString(100000, u'a');
    links << QString();

    for (const auto& text : links) {
        const auto link = Url::parse(text);
        if (!link)
            continue; // refused at the door: no link, so no target
        const auto target = RemmetDeepLink::target(*link, grammar());
        // Both texts are cut to 80 characters, because some links run to hundreds of thousands and
        // would drown the message.
        if (target)
            ADD_FAILURE() << text.left(80).toStdString() << " gave "
                          << target->description().left(80).toStdString();
    }

    // Long or item-heavy links are refused whole; the limits sit far above the program's own links.
    QStringList items;
    for (int i = 0; i < 1000; ++i)
        items << s("q=") + QString::number(i);
    // The text has to parse, so that the missing target comes from the link parser's own limit and
    // not from Url::parse.
    const auto thousand = Url::parse(s("vesk://search?") + items.join(u'&'));
    ASSERT_TRUE(thousand.has_value());
    EXPECT_EQ(RemmetDeepLink::target(*thousand, grammar()), std::nullopt);
    // The first 64 of the same items are accepted, and the first value, "0", wins. The limit on
    // items thus lies at 64 or above and below 1000; the test doesn't fix it more closely.
    const auto sixtyFour = Url::parse(s("vesk://search?") + items.mid(0, 64).join(u'&'));
    EXPECT_EQ(RemmetDeepLink::target(*sixtyFour, grammar()), T::searchVesks(s("0")));
    // The same kind of bracket for length: an id of 5000 letters is refused and one of 1000 is
    // taken whole.
    const auto longId = Url::parse(s("vesk://remmet/") + QString(5000, u'a'));
    EXPECT_EQ(RemmetDeepLink::target(*longId, grammar()), std::nullopt);
    const auto fitting = Url::parse(s("vesk://remmet/") + QString(1000, u'a'));
    EXPECT_EQ(RemmetDeepLink::target(*fitting, grammar()), T::remmet(QString(1000, u'a')));

    // Random bytes in every position: whatever parses, the parser stays total.
    QRandomGenerator random(7);
    for (int i = 0; i < 2000; ++i) {
        // Odd rounds try the custom scheme and even rounds the web form, so both branches of the
        // parser get about the same share.
        QString text = i % 2 ? s("vesk://") : s("https://vesk.example/");
        const int length = int(random.bounded(60));
        // The upper bound is exclusive, so the characters run from 0x21 to 0x7e: printable ASCII
        // without the space.
        for (int j = 0; j < length; ++j)
            text += QChar(char16_t(random.bounded(0x21, 0x7f)));
        // The result is dropped on purpose, as there is nothing to compare it with. The round
        // fails only if the parser crashes or doesn't return.
        if (const auto link = Url::parse(text))
            (void)RemmetDeepLink::target(*link, grammar());
    }
}

// Only a link that opens a single remmet has such an id; a list link gives none although it
// carries one too. No grammar is passed, so the web row takes its host from VeskConstants instead
// of the fixed host used in the tables.
TEST(RemmetDeepLink, screenshotId) {
    const struct {
        QString link;
        std::optional<QString> id;
    } rows[] = {
        {s("vesk://screenshot/ID"), s("ID")},
        {s("vesk://remmet/ID"), s("ID")},
        {s("vesk:///remmet/ID"), s("ID")},
        {s("https://") + VeskConstants::universalLinkHost() + u"/m/ID", s("ID")},
        {s("vesk://list/ID"), std::nullopt},
        {s("vesk://lists"), std::nullopt},
        {s("https://other.example/m/ID"), std::nullopt},
    };
    for (const auto& row : rows) {
        const auto link = Url::parse(row.link);
        ASSERT_TRUE(link.has_value());
        EXPECT_EQ(RemmetDeepLink::screenshotId(*link), row.id) << row.link.toStdString();
    }
}

TEST(RemmetDeepLink, theLinksTheProgramBuildsParseBack) {
    for (const char* prefix : {"/", "/local"}) {
        // Links are built and read under the same bundle, so a prefix that only one side respected
        // would show up here. It is replaced anew for each prefix and ends with the loop body.
        test::ScopedConstantsBundle bundle(s(prefix));
        // Ids with characters that mean something in a URL. A slash, a question mark or a hash
        // must not split the link, ".." must not be taken as a step up, and "%41" has to be
        // escaped again, or it would come back as "A".
        for (const char* id : {"abc", "k57f3a9XYZ", "a/b", "a b", "x?y#z", "..", "%41"}) {
            const QString text = s(id);
            EXPECT_EQ(RemmetDeepLink::target(VeskConstants::deepLinkURL(text)), T::remmet(text)) << id;
            // The share address is optional, so it is checked before it is dereferenced.
            const auto share = VeskConstants::publicShareURL(text);
            ASSERT_TRUE(share.has_value()) << id;
            EXPECT_EQ(RemmetDeepLink::target(*share), T::share(text)) << prefix << " " << id;
        }
        EXPECT_EQ(RemmetDeepLink::target(VeskConstants::remindersSettingsDeepLinkURL(s("  abc\n"))),
                  T::settingsReminders(s("abc")));
        EXPECT_EQ(RemmetDeepLink::target(VeskConstants::remindersSettingsDeepLinkURL(std::nullopt)),
                  T::settingsReminders(std::nullopt));
        EXPECT_EQ(RemmetDeepLink::target(VeskConstants::shareExtensionSetupSentinelURL()),
                  T::shareExtensionSetupComplete());
        // This link names no place in the app, so the parser has to give no target for it under
        // either prefix.
        EXPECT_EQ(RemmetDeepLink::target(VeskConstants::appOpenURL()), std::nullopt);
    }
}

TEST(RemmetDeepLink, currentGrammarFollowsTheSettings) {
    // Differs from the folder's usual bundle in both scheme and prefix, so a grammar that ignored
    // the settings would fail on each.
    test::ScopedConstantsBundle bundle(test::constantsBundle(s("/local"), s("veskbeta")));
    const auto g = RemmetDeepLink::Grammar::current();
    EXPECT_EQ(g.scheme, s("veskbeta"));
    EXPECT_EQ(g.pathPrefix, s("/local"));
    EXPECT_EQ(g.site, VeskConstants::universalLinkHost());
    EXPECT_EQ(RemmetDeepLink::target(*Url::parse(s("veskbeta://lists"))), T::lists());
    // The scheme of the settings replaces the usual one and isn't accepted in addition to it.
    EXPECT_EQ(RemmetDeepLink::target(*Url::parse(s("vesk://lists"))), std::nullopt);
}

// Two targets are equal when they are of the same case and carry the same value, letter case
// included. The tables above rest on this comparison.
TEST(DeepLinkTarget, equalityIsCaseAndValue) {
    EXPECT_EQ(T::remmet(s("a")), T::remmet(s("a")));
    EXPECT_NE(T::remmet(s("a")), T::remmet(s("A")));
    EXPECT_NE(T::remmet(s("a")), T::list(s("a")));
    // A search without text differs from a search for an empty text, so a blank q that came back
    // as "" would fail the rows above that expect none.
    EXPECT_NE(T::searchVesks(std::nullopt), T::searchVesks(s("")));
    EXPECT_NE(T::searchCategory(VeskSearchCategory::book), T::searchCategory(VeskSearchCategory::movie));
    // These texts are what PrintTo shows in failure messages. A missing value is written as nil,
    // and a category by its raw value, tv_show and not tvShow.
    EXPECT_EQ(T::remmet(s("a")).description(), s("remmet(id: \"a\")"));
    EXPECT_EQ(T::searchVesks(std::nullopt).description(), s("searchVesks(query: nil)"));
    EXPECT_EQ(T::searchCategory(VeskSearchCategory::tvShow).description(), s("searchCategory(.tv_show)"));
    EXPECT_EQ(T::lists().description(), s("lists"));
}

} // namespace
} // namespace vesk
