#include "platform/foundation/Url.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vesk;

namespace {

Url mustParse(const char* text) {
    const auto url = Url::parse(QString::fromUtf8(text));
    EXPECT_TRUE(url.has_value()) << text;
    return url.value_or(*Url::parse(QStringLiteral("about:blank")));
}

QList<UrlQueryItem> items(std::initializer_list<std::pair<const char*, const char*>> list) {
    QList<UrlQueryItem> out;
    for (const auto& [name, value] : list)
        out.append({QString::fromUtf8(name), value ? std::optional(QString::fromUtf8(value)) : std::nullopt});
    return out;
}

QStringList list(const std::vector<const char*>& texts) {
    QStringList out;
    for (const char* text : texts)
        out.append(QString::fromUtf8(text));
    return out;
}

} // namespace

TEST(UrlTests, SchemeAndHostKeepTheirCase) {
    const struct {
        const char* text;
        const char* path;
    } cases[] = {
        {"VESK://Remmet/ABC", "/ABC"},
        {"VESK://Remmet/ABC%20x", "/ABC x"},
    };
    for (const auto& c : cases) {
        const Url url = mustParse(c.text);
        EXPECT_EQ(url.scheme(), QStringLiteral("VESK")) << c.text;
        EXPECT_EQ(url.host(), QStringLiteral("Remmet")) << c.text;
        EXPECT_EQ(url.path(), QString::fromUtf8(c.path)) << c.text;
        EXPECT_EQ(url.toString(), QString::fromUtf8(c.text)) << c.text;
    }
    // Equality is by text, so case matters.
    EXPECT_FALSE(mustParse("VESK://Remmet/ABC") == mustParse("vesk://remmet/ABC"));
    EXPECT_TRUE(mustParse("VESK://Remmet/ABC") == mustParse("VESK://Remmet/ABC"));
}

TEST(UrlTests, ParseAcceptsAndRejects) {
    const struct {
        const char* text;
        bool accepted;
    } cases[] = {
        {"https://example.com", true},
        {"https://example.com/a/b?x=1#frag", true},
        {"about:blank", true},
        {"mailto:someone@example.com", true},
        {"googlegmail:///co?to=a", true},
        {"https://[::1]:8080/x", true},
        {"http://127.0.0.1:0/", true},
        {"http://a:65535/", true},
        {"/relative/path", true},
        {"relative", true},
        {"https://a/%41%2f", true},
        {"", false},
        {"https://example.com/a b", false},
        {" https://example.com", false},
        {"https://example.com/%zz", false},
        {"https://example.com/%2", false},
        {"https://example.com/%", false},
        {"https://example.com/\t", false},
        {"https://example.com/\n", false},
        {"https://example.com/é", false},
        {"https://exa mple.com", false},
        {"https://[::1/", false},
        {"http://a:65536/", false},
        {"http://a:999999999999/", false},
        {"https://a/\"quote\"", false},
        {"https://a/<tag>", false},
        {"ht tp://a", false},
        {"1http://a", false},
        // An IP address followed by more host text must not split into host and path.
        {"http://127.0.0.1.evil/", false},
        {"http://1.2.3.4x/", false},
        {"http://1.2.3.4:80x/", false},
        {"http://[::1]x/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Url::parse(QString::fromUtf8(c.text)).has_value(), c.accepted) << c.text;
    EXPECT_FALSE(Url::parse(QStringLiteral("https://a/") + QChar(0)).has_value());
    EXPECT_FALSE(Url::parse(QStringLiteral("https://a/") + QChar(0x7F)).has_value());
}

TEST(UrlTests, Accessors) {
    const Url url = mustParse("https://us%40er:p%3Ass@Example.COM:8443/a%2Fb/c/?q=1&r#Top");
    EXPECT_EQ(url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(url.host(), QStringLiteral("Example.COM"));
    EXPECT_EQ(url.port(), 8443);
    EXPECT_EQ(url.user(), QStringLiteral("us@er"));
    EXPECT_EQ(url.password(), QStringLiteral("p:ss"));
    EXPECT_EQ(url.percentEncodedPath(), QStringLiteral("/a%2Fb/c/"));
    EXPECT_EQ(url.path(), QStringLiteral("/a/b/c/"));
    EXPECT_EQ(url.pathComponents(), (QStringList{QStringLiteral("/"), QStringLiteral("a"),
                                                 QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(url.pathSegments(), (QStringList{QStringLiteral("a/b"), QStringLiteral("c"), QString()}));
    EXPECT_EQ(url.query(), QStringLiteral("q=1&r"));
    EXPECT_EQ(url.fragment(), QStringLiteral("Top"));

    const Url bare = mustParse("mailto:a@b.c");
    EXPECT_EQ(bare.host(), std::nullopt);
    EXPECT_EQ(bare.port(), std::nullopt);
    EXPECT_EQ(bare.query(), std::nullopt);
    EXPECT_EQ(bare.queryItems(), std::nullopt);
    EXPECT_EQ(bare.fragment(), std::nullopt);
    EXPECT_EQ(bare.path(), QStringLiteral("a@b.c"));

    EXPECT_EQ(mustParse("file:///tmp/x").host(), std::nullopt);
    EXPECT_EQ(mustParse("http://[::1]:80/").host(), QStringLiteral("::1"));
    EXPECT_EQ(mustParse("http://a:/").port(), std::nullopt);
}

TEST(UrlTests, PathComponentsAndSegments) {
    const struct {
        const char* text;
        std::vector<const char*> components;
        std::vector<const char*> segments;
    } cases[] = {
        {"https://a", {}, {}},
        {"https://a/", {"/"}, {}},
        {"https://a/b/c", {"/", "b", "c"}, {"b", "c"}},
        {"https://a/b//c/", {"/", "b", "c"}, {"b", "", "c", ""}},
        {"VESK://settings/Reminders", {"/", "Reminders"}, {"Reminders"}},
        {"VESK:remmet/ID", {"remmet", "ID"}, {"remmet", "ID"}},
    };
    for (const auto& c : cases) {
        const Url url = mustParse(c.text);
        EXPECT_EQ(url.pathComponents(), list(c.components)) << c.text;
        EXPECT_EQ(url.pathSegments(), list(c.segments)) << c.text;
    }
    EXPECT_EQ(mustParse("https://a/b/c.json").lastPathComponent(), QStringLiteral("c.json"));
}

TEST(UrlTests, QueryItemsKeepOrderPlusAndMissingValues) {
    const struct {
        const char* text;
        std::optional<QList<UrlQueryItem>> expected;
    } cases[] = {
        {"x://h/?a=1&b=2&a=3", items({{"a", "1"}, {"b", "2"}, {"a", "3"}})},
        {"x://h/?q=a+b&r=%20c%20", items({{"q", "a+b"}, {"r", " c "}})},
        {"x://h/?flag&empty=", items({{"flag", nullptr}, {"empty", ""}})},
        {"x://h/?a=b=c", items({{"a", "b=c"}})},
        {"x://h/?a=%26%3D", items({{"a", "&="}})},
        {"x://h/?a&&b", items({{"a", nullptr}, {"", nullptr}, {"b", nullptr}})},
        {"x://h/?", QList<UrlQueryItem>{}},
        {"x://h/", std::nullopt},
        {"x://h/?a=%FF", std::nullopt}, // not UTF-8: the query cannot be read
    };
    for (const auto& c : cases)
        EXPECT_EQ(mustParse(c.text).queryItems(), c.expected) << c.text;
}

TEST(UrlTests, AppendingPathComponentPutsExactlyOneSlash) {
    const struct {
        const char* base;
        const char* component;
        const char* expected;
    } cases[] = {
        {"https://x.site", "auth", "https://x.site/auth"},
        {"https://x.site/", "auth", "https://x.site/auth"},
        {"https://x.site/api", "auth", "https://x.site/api/auth"},
        {"https://x.site/api/", "auth", "https://x.site/api/auth"},
        {"https://x.site/api?k=v#f", "auth", "https://x.site/api/auth?k=v#f"},
        {"https://x.site", "a b/c?d#e", "https://x.site/a%20b%2Fc%3Fd%23e"},
        {"https://x.site", "ümlaut", "https://x.site/%C3%BCmlaut"},
        {"https://x.site", "%41", "https://x.site/%2541"},
    };
    for (const auto& c : cases) {
        const Url url = mustParse(c.base).appendingPathComponent(QString::fromUtf8(c.component));
        EXPECT_EQ(url.toString(), QString::fromUtf8(c.expected)) << c.base << " + " << c.component;
    }
    const Url twice = mustParse("https://x.site")
                          .appendingPathComponent(QStringLiteral("attribution"))
                          .appendingPathComponent(QStringLiteral("app-open"));
    EXPECT_EQ(twice.toString(), QStringLiteral("https://x.site/attribution/app-open"));
    EXPECT_EQ(mustParse("https://x.site/a").appendingPathComponent(QStringLiteral("b/c")).pathSegments(),
              (QStringList{QStringLiteral("a"), QStringLiteral("b/c")}));

    EXPECT_EQ(mustParse("https://x.site").appendingPathSegmentEncoded(QStringLiteral("a%20b"))->toString(),
              QStringLiteral("https://x.site/a%20b"));
    EXPECT_FALSE(mustParse("https://x.site").appendingPathSegmentEncoded(QStringLiteral("a/b")).has_value());
    EXPECT_FALSE(mustParse("https://x.site").appendingPathSegmentEncoded(QStringLiteral("a b")).has_value());
    EXPECT_FALSE(mustParse("https://x.site").appendingPathSegmentEncoded(QStringLiteral("%zz")).has_value());
}

TEST(UrlTests, ComponentsEncodeEachPart) {
    UrlComponents mail;
    mail.setScheme(QStringLiteral("mailto"))
        .setPath(QStringLiteral("a+b@example.com"))
        .setQueryItems(QList<UrlQueryItem>{{QStringLiteral("subject"), QStringLiteral("Hi & bye = ok?")},
                                           {QStringLiteral("body"), QStringLiteral("line1\nline2 +:@/?")}});
    EXPECT_EQ(mail.url()->toString(),
              QStringLiteral(
                  "mailto:a+b@example.com?subject=Hi%20%26%20bye%20%3D%20ok?&body=line1%0Aline2%20+:@/?"));

    UrlComponents gmail;
    gmail.setScheme(QStringLiteral("googlegmail"))
        .setHost(QString())
        .setPath(QStringLiteral("/co"))
        .setQueryItems(QList<UrlQueryItem>{{QStringLiteral("to"), QStringLiteral("a@b.c")}});
    EXPECT_EQ(gmail.url()->toString(), QStringLiteral("googlegmail:///co?to=a@b.c"));

    UrlComponents share;
    share.setScheme(QStringLiteral("https"))
        .setHost(QStringLiteral("Site.example"))
        .setPathSegments({QStringLiteral("s"), QStringLiteral("id/with space#x")})
        .setQueryItems(QList<UrlQueryItem>{{QStringLiteral("token"), QStringLiteral("a&b=c d")}});
    const auto built = share.url();
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(built->toString(),
              QStringLiteral("https://Site.example/s/id%2Fwith%20space%23x?token=a%26b%3Dc%20d"));
    EXPECT_EQ(built->queryItems(), items({{"token", "a&b=c d"}}));
    EXPECT_EQ(built->pathSegments(), (QStringList{QStringLiteral("s"), QStringLiteral("id/with space#x")}));

    UrlComponents emptyItems;
    emptyItems.setScheme(QStringLiteral("https"))
        .setHost(QStringLiteral("a"))
        .setQueryItems(QList<UrlQueryItem>{});
    EXPECT_EQ(emptyItems.url()->toString(), QStringLiteral("https://a?"));
}

TEST(UrlTests, ComponentsRoundTripAnExistingUrl) {
    const Url original = mustParse("https://u:p@Host.Example:8080/a%20b/?x=1&y#frag");
    EXPECT_EQ(UrlComponents(original).url(), original);

    UrlComponents moved(original);
    moved.setHost(QStringLiteral("other.example")).setQueryItems(std::nullopt).setFragment(std::nullopt);
    EXPECT_EQ(moved.url()->toString(), QStringLiteral("https://u:p@other.example:8080/a%20b/"));
}

TEST(UrlTests, ComponentsKeepAnEmptyPortAsWritten) {
    for (const char* text : {"http://h:/x", "http://u@h:", "ws://[::1]:/a?b#c"}) {
        const Url original = mustParse(text);
        EXPECT_EQ(UrlComponents(original).url(), original) << text;
    }
    UrlComponents given(mustParse("http://h:/x"));
    given.setPort(8080);
    EXPECT_EQ(given.url()->toString(), QStringLiteral("http://h:8080/x"));
    given.setPort(std::nullopt);
    EXPECT_EQ(given.url()->toString(), QStringLiteral("http://h/x"));
}

TEST(UrlTests, ComponentsThatCannotFormAUrlGiveNone) {
    const auto build = [](const QString& scheme, std::optional<QString> host, const QString& path) {
        UrlComponents c;
        c.setScheme(scheme).setHost(host).setPercentEncodedPath(path);
        return c.url();
    };
    EXPECT_FALSE(build(QStringLiteral("1bad"), QStringLiteral("a"), QString()).has_value());
    EXPECT_FALSE(build(QStringLiteral("ht tp"), QStringLiteral("a"), QString()).has_value());
    EXPECT_FALSE(build(QStringLiteral("https"), QStringLiteral("bad host"), QString()).has_value());
    EXPECT_FALSE(build(QStringLiteral("https"), QStringLiteral("a/b"), QString()).has_value());
    EXPECT_FALSE(build(QStringLiteral("https"), QStringLiteral("a"), QStringLiteral("no-slash")).has_value());
    EXPECT_FALSE(
        build(QStringLiteral("https"), std::nullopt, QStringLiteral("//looks-like-host")).has_value());
    EXPECT_FALSE(build(QString(), std::nullopt, QStringLiteral("a:b")).has_value());
    EXPECT_FALSE(build(QStringLiteral("https"), QStringLiteral("a"), QStringLiteral("/a b")).has_value());
    EXPECT_FALSE(build(QStringLiteral("https"), QStringLiteral("[::1"), QString()).has_value());
    EXPECT_TRUE(build(QStringLiteral("https"), QStringLiteral("[::1]"), QStringLiteral("/")).has_value());

    UrlComponents port;
    port.setScheme(QStringLiteral("http")).setHost(QStringLiteral("a")).setPort(70000);
    EXPECT_FALSE(port.url().has_value());
}

TEST(UrlTests, Loopback) {
    const struct {
        const char* text;
        bool loopback;
    } cases[] = {
        {"http://127.0.0.1:1234/", true}, {"http://127.255.0.9/", true},     {"http://[::1]:80/", true},
        {"ws://localhost/", true},        {"ws://LocalHost:8/", true},       {"http://128.0.0.1/", false},
        {"http://[::2]/", false},         {"http://localhost.evil/", false}, {"http://example.com/", false},
        {"mailto:localhost", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mustParse(c.text).isLoopback(), c.loopback) << c.text;
}

// The one rule for plain http and ws. Anything a second parser could read as another host is
// refused: inet_aton reads "0177.0.0.1" as 127.0.0.1 but "127.1" and "2130706433" are names to
// a strict parser, and a name may resolve anywhere; a trailing dot or a subdomain of localhost
// is left to the resolver. IPv4-mapped and zoned IPv6 addresses are refused too: nothing of
// ours needs them, and refusing only ever forbids plain traffic.
TEST(UrlTests, LoopbackHostRule) {
    const struct {
        const char* host;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},
        {"127.0.0.2", true},
        {"127.255.255.255", true},
        {"localhost", true},
        {"LocalHost", true},
        {"::1", true},
        {"[::1]", true},
        {"0:0:0:0:0:0:0:1", true},
        {"[0000::0001]", true},
        {"128.0.0.1", false},
        {"126.255.255.255", false},
        {"0.0.0.0", false},
        {"127.1", false},
        {"0177.0.0.1", false},
        {"127.0.0.01", false},
        {"2130706433", false},
        {"127.0.0.1.", false},
        {"127.0.0.256", false},
        {"localhost.", false},
        {"localhost.evil", false},
        {"sub.localhost", false},
        {"::2", false},
        {"::", false},
        {"::ffff:127.0.0.1", false},
        {"::1%lo", false},
        {"[::1", false},
        {"", false},
        {"example.com", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(url::isLoopbackHost(QString::fromLatin1(c.host)), c.loopback) << c.host;
}

TEST(UrlTests, PercentDecoding) {
    const struct {
        const char* input;
        std::optional<QString> expected;
    } cases[] = {
        {"a%20b", QStringLiteral("a b")},
        {"%C3%BC😀x", QString::fromUtf8("ü😀x")},
        {"%2b+", QStringLiteral("++")},
        {"%C3", std::nullopt}, // cut UTF-8 sequence
        {"%FF", std::nullopt},
        {"%g0", std::nullopt},
        {"%4", std::nullopt},
        {"", QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(url::percentDecode(QString::fromUtf8(c.input)), c.expected) << c.input;
}

TEST(UrlTests, ToQUrlForNetworking) {
    const QUrl qurl = mustParse("https://Example.com:8443/a%20b?x=1").toQUrl();
    EXPECT_TRUE(qurl.isValid());
    EXPECT_EQ(qurl.port(), 8443);
    EXPECT_EQ(qurl.host(), QStringLiteral("example.com"));
}

TEST(UrlTests, HostileInputDoesNotCrash) {
    QString longPath = QStringLiteral("https://a/");
    for (int i = 0; i < 100000; ++i)
        longPath += QStringLiteral("seg%20/");
    const auto longUrl = Url::parse(longPath);
    ASSERT_TRUE(longUrl.has_value());
    EXPECT_EQ(longUrl->pathSegments().size(), 100001);

    QString manyItems = QStringLiteral("x://h/?");
    for (int i = 0; i < 1000; ++i)
        manyItems += QStringLiteral("k%1=v%1&").arg(i);
    const auto manyUrl = Url::parse(manyItems);
    ASSERT_TRUE(manyUrl.has_value());
    ASSERT_TRUE(manyUrl->queryItems().has_value());
    EXPECT_EQ(manyUrl->queryItems()->size(), 1001);

    const char* odd[] = {"https://a/%",
                         "https://a/%%",
                         "https://a/%%%41",
                         "https://a/%4",
                         "https://a/%G0",
                         "https://a/?%",
                         "https://a/#%zz",
                         "https://%zz/",
                         "https://a:b:c@d/",
                         "https://@/",
                         "https://[v1.x]/",
                         "https://[",
                         "::::",
                         "//",
                         "?",
                         "#",
                         "%00",
                         "x:%00"};
    for (const char* text : odd) {
        const auto url = Url::parse(QString::fromUtf8(text));
        if (url) {
            (void)url->host();
            (void)url->path();
            (void)url->pathComponents();
            (void)url->queryItems();
            (void)url->appendingPathComponent(QStringLiteral("z"));
            (void)url->isLoopback();
            (void)UrlComponents(*url).url();
        }
    }
    for (char16_t c = 0; c < 0x20; ++c)
        EXPECT_FALSE(Url::parse(QStringLiteral("https://a/") + QChar(c)).has_value()) << int(c);

    const auto nul = Url::parse(QStringLiteral("https://a/%00b"));
    ASSERT_TRUE(nul.has_value());
    EXPECT_EQ(nul->path().size(), 3);
}
