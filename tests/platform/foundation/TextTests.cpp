#include "platform/foundation/Text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <unordered_set>

using namespace vesk;

namespace {

QString u8(const char* text) {
    return QString::fromUtf8(text);
}

} // namespace

TEST(TextTests, TrimsUnicodeWhiteSpaceAndLineBreaks) {
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"  abc  ", "abc"},
        {"\t\n\r\v\f abc \n", "abc"},
        {"\u00A0\u2003abc\u3000", "abc"},       // no-break, em and ideographic spaces
        {"\u0085\u2028abc\u2029", "abc"},       // NEL, line and paragraph separators
        {"a b\nc", "a b\nc"},                   // inside stays
        {"\u200Babc\u200B", "\u200Babc\u200B"}, // zero-width space is no white space
        {"   ", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::trimmed(u8(c.input)), u8(c.expected)) << c.input;
        EXPECT_EQ(text::isBlank(u8(c.input)), u8(c.expected).isEmpty()) << c.input;
    }
}

TEST(TextTests, Lowercasing) {
    EXPECT_EQ(text::lowercased(u8("ÀÉÎ ΣΑΣ ABC")), u8("àéî σασ abc"));
    EXPECT_EQ(text::lowercased(u8("İ")), u8("i\u0307")); // full mapping, no Turkish locale
    EXPECT_EQ(text::lowercased(u8("𐐀")), u8("𐐨"));       // beyond the BMP
    EXPECT_TRUE(text::isLowercase(u8("hip hop 90s")));
    EXPECT_FALSE(text::isLowercase(u8("Hip hop")));
}

TEST(TextTests, CanonicalEqualityAndHash) {
    const QString precomposed = u8("caf\u00E9");
    const QString decomposed = u8("cafe\u0301");
    ASSERT_NE(precomposed, decomposed);
    EXPECT_TRUE(text::canonicallyEqual(precomposed, decomposed));
    EXPECT_EQ(text::canonicalHash(precomposed), text::canonicalHash(decomposed));
    EXPECT_FALSE(text::canonicallyEqual(u8("cafe"), precomposed));
    EXPECT_FALSE(text::canonicallyEqual(u8("Cafe"), u8("cafe"))); // case matters

    std::unordered_set<QString, text::CanonicalHash, text::CanonicalEqual> set{precomposed};
    EXPECT_EQ(set.count(decomposed), 1u);
    // Hangul syllable against its jamo.
    EXPECT_TRUE(text::canonicallyEqual(u8("\uD55C"), u8("\u1112\u1161\u11AB")));
}

TEST(TextTests, CanonicalOrderingByScalars) {
    const struct {
        const char* a;
        const char* b;
        std::strong_ordering expected;
    } cases[] = {
        {"B", "a", std::strong_ordering::less}, // upper case first
        {"a", "b", std::strong_ordering::less},
        {"ab", "a", std::strong_ordering::greater},
        {"cafe\u0301", "caf\u00E9", std::strong_ordering::equal},
        // U+FF5E (BMP, above the surrogates) sorts before U+1F600; a UTF-16 compare gets this wrong.
        {"\uFF5E", "😀", std::strong_ordering::less},
        {"\uE000", "𐐀", std::strong_ordering::less},
        {"", "a", std::strong_ordering::less},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::canonicalCompare(u8(c.a), u8(c.b)), c.expected) << c.a << " vs " << c.b;
        EXPECT_EQ(text::canonicalCompare(u8(c.b), u8(c.a)), 0 <=> c.expected) << c.b << " vs " << c.a;
    }
    std::set<QString, text::CanonicalLess> sorted{u8("😀"), u8("\uFF5E"), u8("a"), u8("B")};
    EXPECT_EQ(QStringList(sorted.begin(), sorted.end()),
              (QStringList{u8("B"), u8("a"), u8("\uFF5E"), u8("😀")}));
}

TEST(TextTests, Capitalized) {
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"hip hop", "Hip Hop"},
        {"HIP HOP", "Hip Hop"},
        {"rock-n-roll", "Rock-N-Roll"},
        {"it's done", "It's Done"},
        {"1st place", "1St Place"},
        {"élan vital", "Élan Vital"},
        {"e\u0301lan", "E\u0301lan"},
        {"  two  spaces ", "  Two  Spaces "},
        {"ǆungla", "ǅungla"}, // title case, not upper case
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::capitalized(u8(c.input)), u8(c.expected)) << c.input;
}

TEST(TextTests, GraphemeClustersAndLetterTest) {
    const struct {
        const char* input;
        QList<bool> letterOrNumber;
    } cases[] = {
        {"k17:ab/c", {true, true, true, false, true, true, false, true}},
        {"e\u0301x", {true, true}},    // one cluster for e + combining acute
        {"👍🏽!", {false, false}}, // emoji with skin tone is one cluster
        {"🇩🇪", {false}},               // flag: one cluster
        {"٣中ß", {true, true, true}},  // other scripts' digits and letters
        {"\r\n", {false}},             // CR LF is one cluster
        {"", {}},
    };
    for (const auto& c : cases) {
        const QStringList clusters = text::graphemeClusters(u8(c.input));
        ASSERT_EQ(clusters.size(), c.letterOrNumber.size()) << c.input;
        EXPECT_EQ(clusters.join(QString()), u8(c.input));
        for (qsizetype i = 0; i < clusters.size(); ++i)
            EXPECT_EQ(text::isLetterOrNumber(clusters[i]), c.letterOrNumber[i]) << c.input << " #" << i;
    }
    EXPECT_TRUE(text::isLetterOrNumber(u8("𝐀"))); // astral letter, first scalar read whole
    EXPECT_FALSE(text::isLetterOrNumber(QString()));
}

TEST(TextTests, DoubleDescriptionAsSwiftWritesIt) {
    const struct {
        double value;
        const char* expected;
    } cases[] = {
        {40.0, "40.0"},
        {215000.0, "215000.0"},
        {0.1, "0.1"},
        {-73.9857, "-73.9857"},
        {40.748817, "40.748817"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {0.00001, "1e-05"},
        {1e-7, "1e-07"},
        {1.5e-7, "1.5e-07"},
        {5e-324, "5e-324"},
        {1e15, "1000000000000000.0"},
        {9007199254740992.0, "9007199254740992.0"}, // 2^53 still in full
        {9007199254740994.0, "9.007199254740994e+15"},
        {1e16, "1e+16"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {123456.789, "123456.789"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {-2.5, "-2.5"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases) {
        const QString text = text::doubleDescription(c.value);
        EXPECT_EQ(text, u8(c.expected)) << c.expected;
        if (std::isfinite(c.value)) {
            EXPECT_EQ(text.toDouble(), c.value) << c.expected; // round trip
        }
    }
    EXPECT_EQ(text::integerText(-1234567), u8("-1234567"));
}
