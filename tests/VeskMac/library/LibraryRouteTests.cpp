/*
 * Pins the library's address rules as tables: paths turned into LibraryRoute values and back,
 * origins compared, ports worked out, and a web origin and key picked for a Convex environment.
 * The route tests give text to LibraryRoute::fromPath, then send the result of path() through
 * fromPath again, so the builder and the parser are held to each other. The origin and port tests
 * get their addresses from parsedUrl, the environment tests theirs from option. No state is
 * shared, so the tests can run in any order.
 */
#include "VeskMac/pagechannel/LibraryWebOrigin.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// A text that does not parse fails the test here, but EXPECT does not stop it, so x: is returned
// to keep the caller from reading an empty optional. value_or evaluates its argument either way,
// so x: itself has to parse.
Url parsedUrl(const char* text) {
    const auto parsed = Url::parse(QString::fromUtf8(text));
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(*Url::parse(QStringLiteral("x:")));
}

// Callers choose the kind and the id; the rest is fixed, so a difference between two results comes
// from those two.
ConvexEnvironmentOption option(ConvexEnvironmentKind kind, const char* id) {
    return ConvexEnvironmentOption{QString::fromUtf8(id), QStringLiteral("name"),
                                   *Url::parse(QStringLiteral("https://deployment.example")), kind,
                                   std::nullopt};
}

} // namespace

TEST(LibraryRouteTest, ParsesPaths) {
    struct Case {
        const char* path;
        std::optional<LibraryRoute> route;
    };
    // Segments are split at slashes before escapes are decoded: a%2Fb is one segment and gives the
    // id a/b, while a/b is two and no route. Decoding happens once, so a%2525 gives a%25 and not
    // a%. The fixed words are compared with case, and empty segments at either end are dropped.
    const Case cases[] = {
        {"/my", LibraryRoute::recents()},
        {"/my/", LibraryRoute::recents()},
        {"//my//", LibraryRoute::recents()},
        {"my", LibraryRoute::recents()},
        {"/my/map", LibraryRoute::map()},
        {"/my/map/", LibraryRoute::map()},
        {"/my/upcoming", LibraryRoute::upcoming()},
        {"/my/search", LibraryRoute::search()},
        {"/my/lists/abc", LibraryRoute::list(QStringLiteral("abc"))},
        {"/my/vesks/abc", LibraryRoute::vesk(QStringLiteral("abc"))},
        {"/my/lists/a%2Fb", LibraryRoute::list(QStringLiteral("a/b"))},
        {"/my/lists/a%20b", LibraryRoute::list(QStringLiteral("a b"))},
        {"/my/lists/a%2525", LibraryRoute::list(QStringLiteral("a%25"))},
        // An invalid escape keeps the segment unchanged.
        {"/my/lists/a%zz", LibraryRoute::list(QStringLiteral("a%zz"))},
        {"/my/lists/ABC", LibraryRoute::list(QStringLiteral("ABC"))},
        {"/My", std::nullopt},
        {"/my/Map", std::nullopt},
        {"/my/Lists/abc", std::nullopt},
        {"/my/list/abc", std::nullopt},
        {"/my/lists", std::nullopt},
        {"/my/lists/a/b", std::nullopt},
        {"/my/lists/a/b/c", std::nullopt},
        {"/my/other", std::nullopt},
        {"/your/lists/abc", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
        {"/login", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LibraryRoute::fromPath(QString::fromUtf8(c.path)), c.route) << c.path;
}

TEST(LibraryRouteTest, BuildsPathsAndRoundTripsIds) {
    EXPECT_EQ(LibraryRoute::recents().path(), QStringLiteral("/my"));
    EXPECT_EQ(LibraryRoute::map().path(), QStringLiteral("/my/map"));
    EXPECT_EQ(LibraryRoute::upcoming().path(), QStringLiteral("/my/upcoming"));
    EXPECT_EQ(LibraryRoute::search().path(), QStringLiteral("/my/search"));
    EXPECT_EQ(LibraryRoute::list(QStringLiteral("abc")).path(), QStringLiteral("/my/lists/abc"));
    EXPECT_EQ(LibraryRoute::vesk(QStringLiteral("k1")).path(), QStringLiteral("/my/vesks/k1"));
    // A bare slash in an id would make two segments, which fromPath refuses.
    EXPECT_EQ(LibraryRoute::list(QStringLiteral("a/b")).path(), QStringLiteral("/my/lists/a%2Fb"));
    // The percent sign is escaped too, or the id a%2Fb would come back as a/b.
    EXPECT_EQ(escapedPathComponent(QStringLiteral("a b%?#")), QStringLiteral("a%20b%25%3F%23"));
    EXPECT_EQ(escapedPathComponent(QStringLiteral("a-._~!$&'()*+,;=:@z")),
              QStringLiteral("a-._~!$&'()*+,;=:@z"));

    // Every id comes back unchanged, also those that need escaping.
    for (const char* id : {"abc", "a/b", "a%2Fb", "100%", "a b", "ü-ß", "x?y#z", "a%zz", "::@"}) {
        for (const LibraryRoute& route :
             {LibraryRoute::list(QString::fromUtf8(id)), LibraryRoute::vesk(QString::fromUtf8(id))}) {
            // The id a%2Fb travels as a%252Fb, and the single decoding in fromPath restores it.
            EXPECT_EQ(LibraryRoute::fromPath(route.path()), route) << id;
        }
    }
}

TEST(LibraryRouteTest, EqualityAndHashingKeepCasesApart) {
    EXPECT_NE(LibraryRoute::list(QStringLiteral("a")), LibraryRoute::vesk(QStringLiteral("a")));
    EXPECT_NE(LibraryRoute::list(QStringLiteral("a")), LibraryRoute::list(QStringLiteral("A")));
    EXPECT_EQ(LibraryRoute::list(QStringLiteral("a")), LibraryRoute::list(QStringLiteral("a")));
    // Equality and hash have to agree here: the second recents falls together with the first,
    // while the list and the vesk with the same id stay apart, so four go in and three remain.
    const QSet<LibraryRoute> routes{LibraryRoute::recents(), LibraryRoute::list(QStringLiteral("a")),
                                    LibraryRoute::vesk(QStringLiteral("a")), LibraryRoute::recents()};
    EXPECT_EQ(routes.size(), 3);
}

TEST(LibraryRouteTest, SameOriginTable) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Scheme, host and port have to match, the first two without regard to case. A missing port
    // counts as 443 for https and 80 for http; custom has no such default, so host:1 and host
    // differ.
    const Case cases[] = {
        {"https://vesk.example/my", "HTTPS://VESK.Example:443/other?q", true},
        {"http://localhost:3000/", "http://LOCALHOST:3000/my", true},
        {"http://vesk.example/", "http://vesk.example:80/", true},
        {"http://vesk.example/", "https://vesk.example/", false},
        {"https://vesk.example/", "https://vesk.example:8443/", false},
        {"https://vesk.example/", "https://other.example/", false},
        {"https://vesk.example/", "https://sub.vesk.example/", false},
        {"http://localhost:3000/", "http://localhost:3001/", false},
        {"http://localhost:3000/", "http://127.0.0.1:3000/", false},
        {"custom://host/a", "custom://HOST/b", true},
        {"custom://host:1/a", "custom://host/b", false},
        {"https://vesk.example/", "mailto:someone@vesk.example", false},
        {"file:///a", "file:///b", true},
        {"file:///a", "https://vesk.example/", false},
        {"/relative", "https://vesk.example/", false},
    };
    for (const Case& c : cases) {
        // Asked in both orders, since the answer must not depend on which address comes first.
        EXPECT_EQ(isSameOrigin(parsedUrl(c.a), parsedUrl(c.b)), c.same) << c.a << " vs " << c.b;
        EXPECT_EQ(isSameOrigin(parsedUrl(c.b), parsedUrl(c.a)), c.same) << c.b << " vs " << c.a;
    }
}

TEST(LibraryRouteTest, EffectivePorts) {
    EXPECT_EQ(effectivePort(parsedUrl("https://a/")), 443);
    EXPECT_EQ(effectivePort(parsedUrl("HTTP://a/")), 80);
    // A port in the address wins over the scheme's default, which would be 443.
    EXPECT_EQ(effectivePort(parsedUrl("https://a:80/")), 80);
    EXPECT_EQ(effectivePort(parsedUrl("ftp://a:21/")), 21);
    // No default is filled in for ftp, so without a port in the address there is none to report.
    EXPECT_EQ(effectivePort(parsedUrl("ftp://a/")), std::nullopt);
    EXPECT_EQ(effectivePort(parsedUrl("/path")), std::nullopt);
}

TEST(LibraryRouteTest, OriginAndEnvironmentKeyByEnvironment) {
    const Url development = libraryWebOrigin(option(ConvexEnvironmentKind::development, "dev-alice"));
    EXPECT_EQ(development.scheme(), QStringLiteral("http"));
    EXPECT_EQ(development.port(), 3000);
    EXPECT_TRUE(development.isLoopback());
    EXPECT_EQ(development.path(), QString());
    const Url production = libraryWebOrigin(option(ConvexEnvironmentKind::production, "prod"));
    EXPECT_EQ(production.scheme(), QStringLiteral("https"));
    EXPECT_EQ(effectivePort(production), 443);
    EXPECT_TRUE(production.host().has_value());

    struct Case {
        ConvexEnvironmentKind kind;
        const char* id;
        std::optional<QString> key;
    };
    // The key is what follows dev-, compared with case, and a production environment has none even
    // when its id starts that way. An id that ends at dev- has a key that is present but empty,
    // which is not the same as nullopt.
    const Case cases[] = {
        {ConvexEnvironmentKind::development, "dev-alice", QStringLiteral("alice")},
        {ConvexEnvironmentKind::development, "dev-", QString()},
        {ConvexEnvironmentKind::development, "Dev-alice", std::nullopt},
        {ConvexEnvironmentKind::development, "local", std::nullopt},
        {ConvexEnvironmentKind::production, "dev-alice", std::nullopt},
        {ConvexEnvironmentKind::production, "prod", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(webEnvironmentKey(option(c.kind, c.id)), c.key) << c.id;
}
