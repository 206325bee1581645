/*
 * Checks the links, bundle settings, build number and app-group container lookup that
 * VeskConstants offers. Most tests are tables: a row may install a bundle with its own path
 * prefix, call one function and compare the whole result. The prefix rules are tested first on
 * LinkPaths with the prefix as an argument, then through VeskConstants, which takes it from the
 * installed bundle, so a scoped bundle must be alive while the call runs. The closing tests count
 * calls to a fake file manager to show when the container cache asks again.
 */
#include "ConstantsTestEnvironment.h"

#include "VeskConstants/LinkPaths.h"
#include "VeskConstants/VeskConstants.h"

#include "tests/support/ScopedBundleInfo.h"

#include <gtest/gtest.h>

#include <QJsonObject>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace vesk {
namespace {

using test::ScopedConstantsBundle;

// Expected links are built from the program's own host value, so the tables need no edit when that
// value changes.
QString host() {
    return VeskConstants::universalLinkHost();
}

// The prefix matches whole segments and is case-sensitive. "/local/s/abc" already carries "/local"
// and stays as it is, but "/localx" and "/Local/s" merely resemble it and become "/local/localx"
// and "/local/Local/s". A missing leading slash is added, so an empty path without a prefix gives
// "/".
TEST(LinkPaths, buildPrefixedPathAddsThePrefixOnce) {
    const struct {
        const char* prefix;
        const char* path;
        const char* expected;
    } rows[] = {
        {"", "s/abc", "/s/abc"},
        {"", "/s/abc", "/s/abc"},
        {"", "", "/"},
        {"/local", "/s/abc", "/local/s/abc"},
        {"/local", "s/abc", "/local/s/abc"},
        {"/local", "/local/s/abc", "/local/s/abc"},
        {"/local", "/local", "/local"},
        {"/local", "/localx", "/local/localx"},
        {"/local", "", "/local/"},
        {"/local", "/Local/s", "/local/Local/s"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(LinkPaths::buildPrefixedPath(QString::fromUtf8(row.path), QString::fromUtf8(row.prefix)),
                  QString::fromUtf8(row.expected))
            << row.prefix << " " << row.path;
    }
}

// The reverse of building: "/local/s/abc" under "/local" gives "/s/abc", and the bare prefix gives
// "/". No value means that the path belongs to another build, which is not the same as an empty
// path. That also holds without a prefix: "/local" and paths below it are refused then, while
// "/localx" and "/Local/s/abc" pass unchanged.
TEST(LinkPaths, canonicalPathRemovesThePrefixOrRefuses) {
    const struct {
        const char* prefix;
        const char* path;
        std::optional<const char*> expected;
    } rows[] = {
        {"", "/s/abc", "/s/abc"},
        {"", "", ""},
        {"", "/localx", "/localx"},
        {"", "/local", std::nullopt},
        {"", "/local/s/abc", std::nullopt},
        {"", "/Local/s/abc", "/Local/s/abc"},
        {"/local", "/local/s/abc", "/s/abc"},
        {"/local", "/local", "/"},
        {"/local", "/local/", "/"},
        {"/local", "/s/abc", std::nullopt},
        {"/local", "/localx", std::nullopt},
        {"/local", "/LOCAL/s", std::nullopt},
        {"/beta", "/beta/m/x", "/m/x"},
        {"/beta", "/local/m/x", std::nullopt},
    };
    for (const auto& row : rows) {
        const auto got =
            LinkPaths::canonicalUniversalLinkPath(QString::fromUtf8(row.path), QString::fromUtf8(row.prefix));
        // Both sides must be optional QStrings; comparing the row's char pointer would not compare
        // text.
        const std::optional<QString> expected =
            row.expected ? std::optional(QString::fromUtf8(*row.expected)) : std::nullopt;
        EXPECT_EQ(got, expected) << row.prefix << " " << row.path;
    }
}

TEST(VeskConstantsSettings, prefixSettingSlashMeansNoPrefix) {
    const struct {
        const char* setting;
        const char* prefix;
        const char* built;
    } rows[] = {
        {"/", "", "/s/abc"}, {"/local", "/local", "/local/s/abc"}, {"/beta/x", "/beta/x", "/beta/x/s/abc"}};
    for (const auto& row : rows) {
        // Lives for one row, so the next setting starts without this one in place.
        ScopedConstantsBundle bundle(QString::fromUtf8(row.setting));
        EXPECT_EQ(VeskConstants::universalLinkPathPrefix(), QString::fromUtf8(row.prefix));
        EXPECT_EQ(VeskConstants::buildPrefixedPath(QStringLiteral("s/abc")), QString::fromUtf8(row.built));
    }
    // Read after the loop's bundles are gone, so these values come from the bundle that the test
    // environment installs.
    EXPECT_EQ(VeskConstants::deepLinkScheme(), QStringLiteral("vesk"));
    EXPECT_EQ(VeskConstants::appGroupIdentifier(), QString::fromLatin1(test::kTestAppGroup));
}

TEST(VeskConstantsSettingsDeathTest, aMissingEmptyOrNonTextSettingStopsTheProgram) {
    // In this style the child process starts the test binary afresh instead of continuing from a
    // fork, which is the dependable choice once other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* key;
        QJsonValue value;
    } rows[] = {
        {"VESKDeepLinkScheme", QJsonValue(QString())},
        {"VESKDeepLinkScheme", QJsonValue(QJsonValue::Undefined)},
        {"VESKAppGroupIdentifier", QJsonValue(42)},
        {"VESKUniversalLinkPathPrefix", QJsonValue(QString())},
        {"VESKUniversalLinkPathPrefix", QJsonValue(QJsonValue::Null)},
    };
    // Each row spoils one setting of an otherwise complete bundle, so that setting alone can be
    // the cause of death.
    for (const auto& row : rows) {
        QJsonObject bundle = test::constantsBundle(QStringLiteral("/"));
        const QString key = QString::fromLatin1(row.key);
        // Undefined stands for an absent key, whereas null is stored and tests a key that is
        // present without text.
        if (row.value.isUndefined())
            bundle.remove(key);
        else
            bundle.insert(key, row.value);
        // The statement runs in the child process, so the spoiled bundle never replaces the one in
        // this process. It reads the three settings in turn, and whichever is bad must end the
        // program. The empty pattern accepts any error output, so the wording is not tested.
        EXPECT_DEATH(
            {
                const test::ScopedConstantsBundle scoped(bundle);
                (void)VeskConstants::deepLinkScheme();
                (void)VeskConstants::appGroupIdentifier();
                (void)VeskConstants::universalLinkPathPrefix();
            },
            "")
            << row.key;
    }
}

TEST(VeskConstantsLinks, publicShareUrlUnderEachPrefix) {
    const struct {
        const char* setting;
        const char* id;
        const char* expected;
    } rows[] = {
        {"/", "abc", "/s/abc"},
        {"/local", "abc", "/local/s/abc"},
        // Ids are one segment, "/" included: they can never leave "/s/".
        {"/", "a/b", "/s/a%2Fb"},
        {"/", "../terms", "/s/..%2Fterms"},
        {"/local", "x?y#z", "/local/s/x%3Fy%23z"},
        {"/", "has space", "/s/has%20space"},
        {"/", "", "/s/"},
    };
    for (const auto& row : rows) {
        ScopedConstantsBundle bundle(QString::fromUtf8(row.setting));
        const auto link = VeskConstants::publicShareURL(QString::fromUtf8(row.id));
        // Even an empty id must give a link, "/s/". The check is fatal because the lines below
        // dereference the result.
        ASSERT_TRUE(link.has_value()) << row.id;
        EXPECT_EQ(link->scheme(), QStringLiteral("https"));
        EXPECT_EQ(link->host(), host());
        // Compared in encoded form: once decoded, "%2F" would look like a real separator and "a/b"
        // could not be told from two segments.
        EXPECT_EQ(link->percentEncodedPath(), QString::fromUtf8(row.expected)) << row.id;
        // The "?" in "x?y#z" has to stay inside the path as "%3F" and must not open a query.
        EXPECT_FALSE(link->query().has_value());
    }
}

TEST(VeskConstantsLinks, deepLinkAndAppOpen) {
    // The id is again a single path segment: "a/b" becomes "a%2Fb" and "a b#c" becomes
    // "a%20b%23c". Two dots stay as they are and are not resolved away, and an empty id keeps the
    // slash after the host.
    const struct {
        const char* id;
        const char* expected;
    } rows[] = {
        {"abc", "vesk://remmet/abc"},   {"k57f3a9XYZ", "vesk://remmet/k57f3a9XYZ"},
        {"a/b", "vesk://remmet/a%2Fb"}, {"a b#c", "vesk://remmet/a%20b%23c"},
        {"..", "vesk://remmet/.."},     {"", "vesk://remmet/"},
    };
    for (const auto& row : rows) {
        const Url link = VeskConstants::deepLinkURL(QString::fromUtf8(row.id));
        EXPECT_EQ(link.toString(), QString::fromUtf8(row.expected)) << row.id;
        // An id must not be able to move the host, whatever characters it holds.
        EXPECT_EQ(link.host(), QStringLiteral("remmet"));
    }
    EXPECT_EQ(VeskConstants::appOpenURL().toString(), QStringLiteral("vesk://"));
}

TEST(VeskConstantsLinks, remindersLinkTrimsTheId) {
    // Trimming comes before the test for emptiness: "  abc\n" gives "abc", while " \t\n" shrinks
    // to nothing and is treated like no id, leaving out the query altogether instead of sending an
    // empty value. Inner spaces are kept and encoded, and "&" becomes "%26" so that it cannot
    // start a second parameter.
    const struct {
        std::optional<const char*> id;
        std::optional<const char*> query;
    } rows[] = {
        {"  abc\n", "superseded_remmet_id=abc"},
        {"abc", "superseded_remmet_id=abc"},
        {"a b&c", "superseded_remmet_id=a%20b%26c"},
        {" \t\n", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        const auto id = row.id ? std::optional(QString::fromUtf8(*row.id)) : std::nullopt;
        const Url link = VeskConstants::remindersSettingsDeepLinkURL(id);
        EXPECT_EQ(link.scheme(), QStringLiteral("vesk"));
        EXPECT_EQ(link.host(), QStringLiteral("settings"));
        EXPECT_EQ(link.path(), QStringLiteral("/reminders"));
        EXPECT_EQ(link.query(), row.query ? std::optional(QString::fromUtf8(*row.query)) : std::nullopt);
    }
    // Called without an argument, the function gives the same plain link as an empty id.
    EXPECT_EQ(VeskConstants::remindersSettingsDeepLinkURL().toString(),
              QStringLiteral("vesk://settings/reminders"));
}

TEST(VeskConstantsLinks, sentinelUrlAndItsTest) {
    {
        // Building and recognising must agree under the environment's own bundle, before the table
        // installs others.
        const Url sentinel = VeskConstants::shareExtensionSetupSentinelURL();
        EXPECT_EQ(sentinel.toString(), QStringLiteral("https://") + host() + u"/__setup/share-extension?v=1");
        EXPECT_TRUE(VeskConstants::isShareExtensionSetupSentinel(sentinel));
    }
    const QString base = QStringLiteral("https://") + host();
    const struct {
        const char* setting;
        QString link;
        bool sentinel;
    } rows[] = {
        {"/", base + u"/__setup/share-extension?v=1", true},
        {"/", base + u"/__setup/share-extension?v=2", false},
        {"/", base + u"/__setup/share-extension?v", false},
        {"/", base + u"/__setup/share-extension?v=", false},
        {"/", base + u"/__setup/share-extension", false},
        {"/", base + u"/__setup/share-extension?x=1", false},
        {"/", base + u"/__setup/share-extension?x=1&v=1", true},
        {"/", base + u"/__setup/share-extension?v=1&v=2", true},
        {"/", base + u"/__setup/share-extension?v=2&v=1", false},
        {"/", QStringLiteral("https://www.") + host() + u"/__setup/share-extension?v=1", false},
        {"/", QStringLiteral("https://") + host().toUpper() + u"/__setup/share-extension?v=1", true},
        {"/", base + u"/__setup/share-extension/?v=1", false},
        {"/", base + u"/local/__setup/share-extension?v=1", false},
        {"/local", base + u"/local/__setup/share-extension?v=1", true},
        {"/local", base + u"/__setup/share-extension?v=1", false},
    };
    for (const auto& row : rows) {
        ScopedConstantsBundle bundle(QString::fromUtf8(row.setting));
        const auto link = Url::parse(row.link);
        ASSERT_TRUE(link.has_value()) << row.link.toStdString();
        EXPECT_EQ(VeskConstants::isShareExtensionSetupSentinel(*link), row.sentinel)
            << row.setting << " " << row.link.toStdString();
    }
    // The builder must add the prefix too, or a build with "/local" would not recognise its own
    // sentinel.
    ScopedConstantsBundle local(QStringLiteral("/local"));
    EXPECT_EQ(VeskConstants::shareExtensionSetupSentinelURL().percentEncodedPath(),
              QStringLiteral("/local/__setup/share-extension"));
}

TEST(VeskConstantsLinks, isVeskLinkLooksAtTheHostOnly) {
    const struct {
        QString link;
        bool vesk;
    } rows[] = {
        {QStringLiteral("https://") + host() + u"/m/x", true},
        {QStringLiteral("https://") + host().toUpper(), true},
        {QStringLiteral("http://www.") + host() + u":8080/", true},
        {QStringLiteral("ftp://WWW.") + host().toUpper(), true},
        {QStringLiteral("http://localhost:3000/x"), true},
        {QStringLiteral("https://evil") + host(), false},
        {QStringLiteral("https://sub.") + host(), false},
        {QStringLiteral("https://") + host() + u".evil.example", false},
        {QStringLiteral("mailto:someone@") + host(), false},
        {QStringLiteral("/m/x"), false},
        {QStringLiteral("vesk:///remmet/x"), false},
    };
    for (const auto& row : rows) {
        const auto link = Url::parse(row.link);
        ASSERT_TRUE(link.has_value()) << row.link.toStdString();
        EXPECT_EQ(VeskConstants::isVeskLink(*link), row.vesk) << row.link.toStdString();
    }
}

TEST(VeskConstantsLinks, universalLinkForCurrentBuild) {
    const QString site = QStringLiteral("https://") + host();
    const struct {
        const char* setting;
        QString link;
        QString expected;
    } rows[] = {
        {"/local", QStringLiteral("https://other.example/s/abc?x=1"),
         QStringLiteral("https://other.example/s/abc?x=1")},
        {"/local", QStringLiteral("https://www.") + host() + u"/s/abc",
         QStringLiteral("https://www.") + host() + u"/s/abc"},
        {"/local", site + u"/s/abc?x=1&y=2#f", site + u"/local/s/abc?x=1&y=2#f"},
        {"/local", site + u"/local/s/abc?x=1", site + u"/local/s/abc?x=1"},
        {"/local", QStringLiteral("https://") + host().toUpper() + u":8443/l/1",
         QStringLiteral("https://") + host().toUpper() + u":8443/local/l/1"},
        {"/local", site, site + u"/local/"},
        {"/", site + u"/s/abc?x=1", site + u"/s/abc?x=1"},
        {"/", site + u"/s/a%20b", site + u"/s/a%20b"},
        {"/", QStringLiteral("vesk://remmet/abc"), QStringLiteral("vesk://remmet/abc")},
    };
    for (const auto& row : rows) {
        ScopedConstantsBundle bundle(QString::fromUtf8(row.setting));
        const auto link = Url::parse(row.link);
        ASSERT_TRUE(link.has_value()) << row.link.toStdString();
        const auto carried = VeskConstants::universalLinkURLForCurrentBuild(*link);
        // A link that needs no change is still returned, so an empty result is a failure in these
        // rows.
        ASSERT_TRUE(carried.has_value()) << row.link.toStdString();
        EXPECT_EQ(carried->toString(), row.expected) << row.link.toStdString();
    }
}

TEST(VeskConstantsLinks, fixedAddressesParse) {
    EXPECT_EQ(VeskConstants::termsOfServiceURL()->toString(),
              QStringLiteral("https://") + host() + u"/terms");
    EXPECT_EQ(VeskConstants::privacyPolicyURL()->toString(),
              QStringLiteral("https://") + host() + u"/privacy");
    const auto review = VeskConstants::appStoreWriteReviewURL();
    ASSERT_TRUE(review.has_value());
    EXPECT_EQ(review->path(), QStringLiteral("/app/id") + VeskConstants::appStoreAppID());
    // Ties the query to the review form; without it the address would be just the app's page.
    EXPECT_EQ(review->query(), QStringLiteral("action=write-review"));
    EXPECT_EQ(VeskConstants::connectAIGuideURL().toString(),
              QStringLiteral("https://") + host() +
                  u"/connect?utm_source=vesk_ios&utm_medium=app&utm_campaign=settings_connect_ai");
    EXPECT_TRUE(VeskConstants::chromeExtensionWebStoreURL().path().startsWith(u"/detail/vesk/"));
    EXPECT_TRUE(Url::parse(VeskConstants::shortcutShareURLString())->path().startsWith(u"/shortcuts/"));
    // The id is pasted straight after "/app/id" in the review link, so it must consist of digits.
    for (const QChar c : VeskConstants::appStoreAppID())
        EXPECT_TRUE(c.isDigit());
    // The tables above use host().toUpper() as the differing spelling and expect links with the
    // plain value, which relies on this being lower case.
    EXPECT_EQ(host(), host().toLower());
}

TEST(VeskConstantsLinks, bundleBuildNumberReadsWholeNumbersOnly) {
    // Accepted text is one optional sign and then ASCII digits, with nothing around them; leading
    // zeros are fine, so "007" gives 7. Both ends of the 64-bit range still fit, and one step past
    // either gives no value instead of wrapping or clamping. Dots, spaces, hexadecimal, a lone or
    // doubled sign and digits of other scripts are refused.
    const struct {
        std::optional<const char*> version;
        std::optional<qint64> number;
    } rows[] = {
        {"42", 42},
        {"+7", 7},
        {"-3", -3},
        {"0", 0},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"12345678901234567890", std::nullopt},
        {"1.0", std::nullopt},
        {"1.2", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {" 42", std::nullopt},
        {"42 ", std::nullopt},
        {"4 2", std::nullopt},
        {"+-1", std::nullopt},
        {"0x1F", std::nullopt},
        {"\xd9\xa4\xd9\xa2", std::nullopt}, // Arabic-Indic digits
        {std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        const auto version = row.version ? std::optional(QString::fromUtf8(*row.version)) : std::nullopt;
        // An absent version is allowed as input and gives no number, just like unreadable text.
        EXPECT_EQ(VeskConstants::parseBuildNumber(version), row.number) << row.version.value_or("(none)");
    }
}

TEST(VeskConstantsLinks, bundleVersionComesFromTheMainBundle) {
    test::ScopedBundleInfo bundles(QStringLiteral("Main"),
                                   QJsonObject{{QStringLiteral("CFBundleVersion"), QStringLiteral("815")}});
    EXPECT_EQ(VeskConstants::bundleVersion(), QStringLiteral("815"));
    EXPECT_EQ(VeskConstants::bundleBuildNumber(), 815);
    // Replaces the bundle's contents in mid-test: the number 815 is not text, so the version is
    // absent, and the build number derived from it is absent too. It also shows that the earlier
    // answers were not remembered.
    bundles.set(QStringLiteral("Main"), QJsonObject{{QStringLiteral("CFBundleVersion"), 815}});
    EXPECT_EQ(VeskConstants::bundleVersion(), std::nullopt);
    EXPECT_EQ(VeskConstants::bundleBuildNumber(), std::nullopt);
}

// Answers every lookup with the value given at construction and records the calls, so a test can
// tell a remembered answer from a new one.
class CountingFileManager final : public FileManager {
public:
    explicit CountingFileManager(std::optional<QString> answer) : m_answer(std::move(answer)) {}
    std::optional<QString> containerPath(const QString& groupIdentifier) const override {
        ++calls;
        lastGroup = groupIdentifier;
        return m_answer;
    }
    // Mutable because containerPath is const, and atomic because the threaded test may count from
    // several threads. lastGroup has no such protection and relies on lookups not overlapping.
    mutable std::atomic<int> calls = 0;
    mutable QString lastGroup;

private:
    std::optional<QString> m_answer;
};

TEST(AppGroupContainerURLCache, asksItsOwnManagerOnceAndOthersEveryTime) {
    // Run once with a path and once without: "no container" is an answer as well and must be
    // remembered, not asked for again.
    for (const auto& answer :
         {std::optional<QString>(QStringLiteral("/data/group")), std::optional<QString>()}) {
        CountingFileManager cached(answer);
        CountingFileManager other(QStringLiteral("/other"));
        AppGroupContainerURLCache cache(cached);
        EXPECT_EQ(cache.containerURL(cached, QStringLiteral("g")), answer);
        EXPECT_EQ(cache.containerURL(cached, QStringLiteral("g")), answer);
        EXPECT_EQ(cached.calls, 1);
        // A different manager bypasses the cache in both directions: it gets its own "/other" and
        // not the stored answer, and its second call reaches it again, giving a count of 2.
        EXPECT_EQ(cache.containerURL(other, QStringLiteral("g")), QStringLiteral("/other"));
        EXPECT_EQ(cache.containerURL(other, QStringLiteral("g")), QStringLiteral("/other"));
        EXPECT_EQ(other.calls, 2);
    }
}

TEST(AppGroupContainerURLCache, concurrentFirstCallersAskOnce) {
    CountingFileManager cached(QStringLiteral("/data/group"));
    AppGroupContainerURLCache cache(cached);
    std::vector<std::thread> threads;
    // The threads count wrong answers here, and the main thread does the checking once they have
    // finished.
    std::atomic<int> wrong = 0;
    // Eight callers race for the first lookup. Those that lose must wait for the answer and return
    // it, not ask again or see an unfilled cache.
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            if (cache.containerURL(cached, QStringLiteral("g")) != QStringLiteral("/data/group"))
                ++wrong;
        });
    }
    // Joining comes before the counts are read, and it must happen before the vector goes away,
    // since destroying a joinable std::thread ends the program.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(cached.calls, 1);
    EXPECT_EQ(wrong, 0);
}

TEST(AppGroupContainerURLCache, publicLookupPassesTheAppGroup) {
    // This manager is not the one behind the shared cache, so the call reaches it and its
    // lastGroup shows which identifier was passed.
    CountingFileManager other(QStringLiteral("/x"));
    EXPECT_EQ(VeskConstants::appGroupContainerURL(other), QStringLiteral("/x"));
    EXPECT_EQ(other.lastGroup, QString::fromLatin1(test::kTestAppGroup));
    // Without an argument the real container is looked up; its value depends on the machine, so
    // the test asks just that two calls agree.
    const auto first = VeskConstants::appGroupContainerURL();
    EXPECT_EQ(VeskConstants::appGroupContainerURL(), first);
}

} // namespace
} // namespace vesk
