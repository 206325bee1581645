/*
 * Checks the conversions of Instant, a point in time given as seconds since 1970: from
 * milliseconds, from ISO 8601 text and back, and from a bare date in a time zone. Tables of inputs
 * run through one or more functions, and the results are compared as seconds, instants or text.
 * Where rounding can enter, a tolerance of 1e-6 covers it, as doubles near kBase lie about 2.4e-7
 * apart.
 */
#include "platform/foundation/Instant.h"

#include "tests/support/ControllableClock.h"

#include <QHash>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <unordered_set>

using namespace vesk;

namespace {

// 2024-05-01T12:34:56Z
constexpr double kBase = 1714566896.0;

} // namespace

TEST(InstantTests, UnitsAndLegacyRule) {
    EXPECT_EQ(Instant::fromMilliseconds(500).secondsSince1970(), 0.5);
    EXPECT_EQ(Instant::fromMilliseconds(1714566896789.25).secondsSince1970(), 1714566896.78925);
    // One raw number may mean seconds or milliseconds and is told apart by size: strictly above
    // 1e11 it is divided by 1000. As seconds 1e11 falls in the year 5138, as milliseconds in 1973,
    // so present-day values land on the right side either way: 1714566896.5 stays, 1714566896789
    // becomes 1714566896.789.
    const struct {
        double raw;
        double seconds;
    } cases[] = {
        {1e11, 1e11},                      // exactly 1e11 is seconds
        {1e11 + 1, (1e11 + 1) / 1000},     // above is milliseconds
        {1714566896.5, 1714566896.5},      // seconds keep their fraction
        {1714566896789.0, 1714566896.789}, // milliseconds
        {0, 0},
        {-5, -5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Instant::legacy(c.raw).secondsSince1970(), c.seconds) << c.raw;
}

TEST(InstantTests, ExactEqualityHashAndArithmetic) {
    const Instant a(kBase + 0.0001);
    const Instant b(kBase + 0.0002);
    EXPECT_NE(a, b); // sub-millisecond differences count
    EXPECT_LT(a, b);
    // Both sides add the same numbers in the same order, so they round alike and compare exactly.
    // The difference b - a on the next line carries the rounding of both instants, up to about
    // 2.4e-7, and needs a tolerance.
    EXPECT_EQ(a + 0.0001, Instant(kBase + 0.0001 + 0.0001));
    EXPECT_NEAR(b - a, 0.0001, 1e-6);
    Instant c = a;
    // Adding 60 loses no bits at this size, so the difference is exactly 60 and subtracting brings
    // back a.
    c += 60;
    EXPECT_EQ(c - a, 60.0);
    c -= 60;
    EXPECT_EQ(c, a);

    EXPECT_EQ(Instant(0.0), Instant(-0.0));
    // Equal instants must hash alike. The two zeros differ in their sign bit, so a hash over the
    // raw bits could put them in different buckets and the set lookup below would miss.
    EXPECT_EQ(qHash(Instant(0.0)), qHash(Instant(-0.0)));
    std::unordered_set<Instant> set{a, b, Instant(0.0)};
    EXPECT_EQ(set.count(Instant(-0.0)), 1u);
    EXPECT_EQ(set.size(), 3u);
    QHash<Instant, int> hash;
    hash.insert(a, 1);
    EXPECT_EQ(hash.value(Instant(kBase + 0.0001)), 1);
}

TEST(InstantTests, NowComesFromTheSharedClock) {
    auto clock = std::make_shared<test::ControllableClock>(Instant(kBase));
    test::ScopedSharedClock installed(clock);
    EXPECT_EQ(Instant::now(), Instant(kBase));
    clock->advanceSeconds(1.5);
    EXPECT_EQ(Instant::now(), Instant(kBase + 1.5));
}

TEST(InstantTests, Iso8601AcceptAndReject) {
    // Two strict readers share the table: a row gives a value for at most one of them, as a
    // fraction is required by the first and refused by the second. Offsets are taken off to reach
    // UTC: 14:34:56+02:00 and 07:04:56.5-05:30 give 12:34:56 and 12:34:56.5. The range applies to
    // the UTC time: 00:34:55+02:00 on the first day of year 0 falls into the year before, and
    // 23:30-01:00 on the last day of 9999 falls into year 10000, so both are refused.
    const struct {
        const char* text;
        std::optional<double> withFraction;    // fraction required
        std::optional<double> withoutFraction; // fraction refused
    } cases[] = {
        {"2024-05-01T12:34:56.789Z", kBase + 0.789, std::nullopt},
        {"2024-05-01T12:34:56Z", std::nullopt, kBase},
        {"2024-05-01T12:34:56.7Z", kBase + 0.7, std::nullopt},
        {"2024-05-01T12:34:56.123456Z", kBase + 0.123456, std::nullopt},
        {"2024-05-01T14:34:56+02:00", std::nullopt, kBase},
        {"2024-05-01T07:04:56.5-05:30", kBase + 0.5, std::nullopt},
        {"2024-05-01T12:34:56+00:00", std::nullopt, kBase},
        {"2024-02-29T00:00:00Z", std::nullopt, 1709164800.0},
        {"1969-12-31T23:59:59Z", std::nullopt, -1.0},
        {"1970-01-01T00:00:00.000Z", 0.0, std::nullopt},
        // rejected by both
        {"2024-05-01 12:34:56Z", std::nullopt, std::nullopt},
        {"2024-05-01t12:34:56Z", std::nullopt, std::nullopt},
        {"2024-05-01T12:34:56z", std::nullopt, std::nullopt},
        {"2024-05-01T12:34:56", std::nullopt, std::nullopt},
        {"2024-05-01T12:34Z", std::nullopt, std::nullopt},
        {"2024-05-01", std::nullopt, std::nullopt},
        {"20240501T123456Z", std::nullopt, std::nullopt},
        {"2024-05-01T123456Z", std::nullopt, std::nullopt},
        {"2024-5-01T12:34:56Z", std::nullopt, std::nullopt},
        {"2024-05-01T12:34:56.Z", std::nullopt, std::nullopt},
        {"2024-05-01T12:34:56+0200", std::nullopt, std::nullopt},
        {"2024-05-01T12:34:56+02", std::nullopt, std::nullopt},
        {"2024-05-01T12:34:56+24:00", std::nullopt, std::nullopt},
        {"2024-05-01T12:34:56+02:60", std::nullopt, std::nullopt},
        {"2024-13-01T12:34:56Z", std::nullopt, std::nullopt},
        {"2024-00-01T12:34:56Z", std::nullopt, std::nullopt},
        {"2023-02-29T12:34:56Z", std::nullopt, std::nullopt},
        {"2024-04-31T12:34:56Z", std::nullopt, std::nullopt},
        {"2024-05-01T24:00:00Z", std::nullopt, std::nullopt},
        {"2024-05-01T12:60:00Z", std::nullopt, std::nullopt},
        {"2024-05-01T12:34:60Z", std::nullopt, std::nullopt},
        {" 2024-05-01T12:34:56Z", std::nullopt, std::nullopt},
        {"2024-05-01T12:34:56Z ", std::nullopt, std::nullopt},
        {"+2024-05-01T12:34:56Z", std::nullopt, std::nullopt},
        {"２０２４-05-01T12:34:56Z", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        // Only what can be written back in UTC with four-digit years.
        {"0000-01-01T00:34:55+02:00", std::nullopt, std::nullopt},
        {"9999-12-31T23:30:00-01:00", std::nullopt, std::nullopt},
        {"0000-01-01T00:00:00Z", std::nullopt, -62167219200.0},
        {"9999-12-31T23:59:59Z", std::nullopt, 253402300799.0},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const auto with = Instant::fromIso8601WithFraction(text);
        const auto without = Instant::fromIso8601WithoutFraction(text);
        const auto either = Instant::fromIso8601(text);
        // Stops the test on a mismatch, since the lines below dereference the expected value
        // whenever a result is present.
        ASSERT_EQ(with.has_value(), c.withFraction.has_value()) << c.text;
        ASSERT_EQ(without.has_value(), c.withoutFraction.has_value()) << c.text;
        if (with) {
            EXPECT_NEAR(with->secondsSince1970(), *c.withFraction, 1e-6) << c.text;
        }
        if (without) {
            EXPECT_EQ(without->secondsSince1970(), *c.withoutFraction) << c.text;
        }
        // fromIso8601 takes what either strict reader takes, and nothing else from this table.
        EXPECT_EQ(either.has_value(), with.has_value() || without.has_value()) << c.text;
    }
}

TEST(InstantTests, Iso8601Formatting) {
    // Digits past the milliseconds are cut, toward the earlier time also before 1970: -0.5 s is
    // half a second before midnight, so the form without a fraction gives 23:59:59 and not
    // 00:00:00.
    const struct {
        double seconds;
        const char* withFraction;
        const char* withoutFraction;
    } cases[] = {
        {kBase + 0.789, "2024-05-01T12:34:56.789Z", "2024-05-01T12:34:56Z"},
        {kBase, "2024-05-01T12:34:56.000Z", "2024-05-01T12:34:56Z"},
        {kBase + 0.9999, "2024-05-01T12:34:56.999Z", "2024-05-01T12:34:56Z"}, // truncated, never rounded up
        {0.0, "1970-01-01T00:00:00.000Z", "1970-01-01T00:00:00Z"},
        {-0.5, "1969-12-31T23:59:59.500Z", "1969-12-31T23:59:59Z"},
        {951782400.0, "2000-02-29T00:00:00.000Z", "2000-02-29T00:00:00Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Instant(c.seconds).iso8601(), QString::fromUtf8(c.withFraction)) << c.seconds;
        EXPECT_EQ(Instant(c.seconds).iso8601WithoutFraction(), QString::fromUtf8(c.withoutFraction))
            << c.seconds;
    }
    // NaN and infinity have no calendar date, so the text is empty.
    EXPECT_TRUE(Instant(std::nan("")).iso8601().isEmpty());
    EXPECT_TRUE(Instant(INFINITY).iso8601WithoutFraction().isEmpty());

    // What we write, we read back.
    const Instant written(kBase + 0.123);
    // The double nearest to kBase + 0.123 lies about 1e-7 below it. The text must still read .123:
    // cutting to .122 would miss by a thousand times the tolerance.
    EXPECT_NEAR(Instant::fromIso8601(written.iso8601())->secondsSince1970(), kBase + 0.123, 1e-6);
}

TEST(InstantTests, DateOnlyFallback) {
    const auto tokyoMidnight = [](int y, int m, int d) {
        return Instant::fromDateTime(QDateTime(QDate(y, m, d), QTime(0, 0), QTimeZone("Asia/Tokyo")));
    };
    // The text has to give exactly three parts between hyphens, with empty parts skipped, so
    // doubled, leading and trailing hyphens pass while 2024-05 and 2024-05-01-02 do not. A part is
    // read as a number: 5 and +5 pass, x1 and a leading space fail. The date must then exist,
    // which rules out 29 February 2023.
    const struct {
        const char* text;
        std::optional<QString> zone;
        std::optional<Instant> expected;
    } cases[] = {
        {"2024-05-01", QStringLiteral("Asia/Tokyo"), tokyoMidnight(2024, 5, 1)},
        {"2024--05--01", QStringLiteral("Asia/Tokyo"), tokyoMidnight(2024, 5, 1)},
        {"-2024-05-01-", QStringLiteral("Asia/Tokyo"), tokyoMidnight(2024, 5, 1)},
        {"2024-5-1", QStringLiteral("Asia/Tokyo"), tokyoMidnight(2024, 5, 1)},
        {"2024-+5-01", QStringLiteral("Asia/Tokyo"), tokyoMidnight(2024, 5, 1)},
        {"2024-05-01", QStringLiteral("UTC"), Instant(1714521600.0)},
        {"2024-05", QStringLiteral("UTC"), std::nullopt},
        {"2024-05-01-02", QStringLiteral("UTC"), std::nullopt},
        {"2024-05-x1", QStringLiteral("UTC"), std::nullopt},
        {"2024-05- 1", QStringLiteral("UTC"), std::nullopt},
        {"2024-13-01", QStringLiteral("UTC"), std::nullopt},
        {"2023-02-29", QStringLiteral("UTC"), std::nullopt},
        {"2024-05-01T00:00", QStringLiteral("UTC"), std::nullopt},
        {"", QStringLiteral("UTC"), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Instant::fromDateOnly(QString::fromUtf8(c.text), c.zone), c.expected) << c.text;

    // An unknown or absent zone falls back to the system zone.
    const Instant systemMidnight =
        Instant::fromDateTime(QDate(2024, 5, 1).startOfDay(QTimeZone::systemTimeZone()));
    EXPECT_EQ(Instant::fromDateOnly(u"2024-05-01", QStringLiteral("Not/AZone")), systemMidnight);
    EXPECT_EQ(Instant::fromDateOnly(u"2024-05-01", std::nullopt), systemMidnight);

    // A zone whose clocks skip midnight gives the first moment of the day.
    const auto skipped = Instant::fromDateOnly(u"2018-11-04", QStringLiteral("America/Sao_Paulo"));
    ASSERT_TRUE(skipped.has_value());
    // In São Paulo the clocks went from 00:00 to 01:00 that night, so the day begins at one
    // o'clock.
    EXPECT_EQ(skipped->toDateTime().toTimeZone(QTimeZone("America/Sao_Paulo")).time(), QTime(1, 0));
}
