/*
 * Converts between Instant's double seconds and text, going by way of day numbers in the proleptic
 * Gregorian calendar. The public parsers share one strict routine and differ only in the fraction
 * policy they pass. It walks the text with a cursor, checks the ranges, and only then computes
 * seconds in whole 64-bit arithmetic, adding the fraction last. Formatting goes the other way:
 * floor to milliseconds, split into days and time of day, then turn the day number into a date.
 * Bare dates take a separate path through QDate and QTimeZone, because the start of a day depends
 * on the zone's rules.
 */
#include "platform/foundation/Instant.h"

#include "platform/foundation/Clock.h"

#include <QDate>
#include <QStringList>
#include <QTimeZone>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace vesk {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
constexpr std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March here, so January and February belong to the year before and the
    // leap day falls at the very end of a year.
    y -= m <= 2 ? 1 : 0;
    // An era is 400 years. C++ division rounds toward zero, so a negative year is shifted first to
    // round down: -1 gives (-1 - 399) / 400 = -1, where plain division would give 0 and make the
    // unsigned yoe wrong.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year, from 0. The 153/5 slope reproduces the 31-30-31-30-31 pattern
    // of month lengths: 1 March gives 2 / 5 = 0, 1 April gives 155 / 5 = 31.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, and 719468 the number from 0000-03-01 to
    // 1970-01-01, so 1970-01-01 comes out as 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// A calendar date with month from 1 and day from 1. The year is 64 bits wide because format
// accepts instants far outside four-digit years.
struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The inverse of daysFromCivil: it shifts to days since 0000-03-01, finds the era with the same
// round-down trick, then the year, month and day inside it.
constexpr Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. Day 1460, the 29 February that ends the
    // first four years, gives (1460 - 1) / 365 = 3 and so stays in year 3 instead of spilling into
    // year 4.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months counted from March, 0 to 11. Day 30 gives 152 / 153 = 0, still March; day 31 gives
    // 157 / 153 = 1, April.
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February were counted with the year before, so the calendar year is one higher
    // for them.
    return {y + (m <= 2 ? 1 : 0), m, d};
}

// Century years are leap only when divisible by 400: 2000 is, 1900 is not.
constexpr bool isLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// m indexes the table and must be 1 to 12; the parser tests the month before it calls this.
constexpr int daysInMonth(int y, int m) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// What a parser does about a ".digits" part: demand it, refuse it, or take it when present.
enum class Fraction { Required, Refused, Optional };

// A forward-only reader over the text. A step that fails leaves the position where it was, and the
// text must outlive the cursor because only a view is held.
class Cursor {
public:
    explicit Cursor(QStringView text) : m_text(text) {}

    bool atEnd() const { return m_pos == m_text.size(); }
    qsizetype pos() const { return m_pos; }

    // Exactly n ASCII digits.
    bool digits(int n, int& out) {
        if (m_pos + n > m_text.size())
            return false;
        int value = 0;
        for (int i = 0; i < n; ++i) {
            const char16_t c = m_text[m_pos + i].unicode();
            // Compared against ASCII directly: QChar::isDigit would also let digits of other
            // scripts through.
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c - u'0');
        }
        m_pos += n;
        out = value;
        return true;
    }

    bool literal(char16_t c) {
        if (m_pos < m_text.size() && m_text[m_pos].unicode() == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    bool peekIs(char16_t c) const { return m_pos < m_text.size() && m_text[m_pos].unicode() == c; }

    // One or more digits after the ".", as the fraction of a second.
    bool fraction(double& out) {
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos].unicode() >= u'0' && m_text[m_pos].unicode() <= u'9')
            ++m_pos;
        if (m_pos == start)
            return false;
        // Digits past the 17th cannot change a double below one second.
        const qsizetype count = std::min<qsizetype>(m_pos - start, 17);
        // At most 17 digits keep both numbers within 10^17, well inside 64 bits. ".789" becomes
        // 789 / 1000, which rounds once, where adding up tenths and hundredths would round at each
        // step.
        std::int64_t numerator = 0;
        std::int64_t denominator = 1;
        for (qsizetype i = 0; i < count; ++i) {
            numerator = numerator * 10 + (m_text[start + i].unicode() - u'0');
            denominator *= 10;
        }
        out = static_cast<double>(numerator) / static_cast<double>(denominator);
        return true;
    }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};

// Checks the whole shape before any range, so by the time numbers are judged the text is known to
// have all its fields and nothing after them.
std::optional<Instant> parseInternetDateTime(QStringView text, Fraction policy) {
    Cursor c(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!c.digits(4, year) || !c.literal(u'-') || !c.digits(2, month) || !c.literal(u'-') ||
        !c.digits(2, day))
        return std::nullopt;
    if (!c.literal(u'T'))
        return std::nullopt;
    if (!c.digits(2, hour) || !c.literal(u':') || !c.digits(2, minute) || !c.literal(u':') ||
        !c.digits(2, second))
        return std::nullopt;
    double fraction = 0.0;
    const bool hasFraction = c.peekIs(u'.');
    if (hasFraction) {
        if (policy == Fraction::Refused)
            return std::nullopt;
        c.literal(u'.');
        if (!c.fraction(fraction))
            return std::nullopt;
    } else if (policy == Fraction::Required) {
        return std::nullopt;
    }
    int offsetSeconds = 0;
    if (c.literal(u'Z')) {
        offsetSeconds = 0;
    } else {
        int sign = 0;
        if (c.literal(u'+'))
            sign = 1;
        else if (c.literal(u'-'))
            sign = -1;
        else
            return std::nullopt;
        int offsetHours = 0, offsetMinutes = 0;
        if (!c.digits(2, offsetHours) || !c.literal(u':') || !c.digits(2, offsetMinutes))
            return std::nullopt;
        // An offset may be as large as 23:59 either way; real zones are not consulted.
        if (offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        // The sign applies to hours and minutes together: "-03:30" is -12600 seconds, not -3 hours
        // plus 30 minutes.
        offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
    }
    if (!c.atEnd())
        return std::nullopt;
    // The month test comes first because daysInMonth indexes a table with it. Years 0000 to 9999
    // all pass, since four digits were read.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return std::nullopt;
    // A leap second written as ":60" is refused.
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    const std::int64_t days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // A local time with a positive offset is ahead of UTC, so the offset is subtracted:
    // "1970-01-01T02:00:00+02:00" gives 7200 - 7200 = 0.
    const std::int64_t whole = days * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
    // Written back in UTC with four-digit years: an offset that moves the instant out of years
    // 0000-9999 ("0000-01-01T00:30:00+02:00") would give text nothing reads.
    constexpr std::int64_t first = daysFromCivil(0, 1, 1) * 86400;
    // Exclusive bound: the first second of year 10000, which would need a fifth digit.
    constexpr std::int64_t end = daysFromCivil(10000, 1, 1) * 86400;
    if (whole < first || whole >= end)
        return std::nullopt;
    return Instant(static_cast<double>(whole) + fraction);
}

QString format(double seconds, bool withFraction) {
    if (!std::isfinite(seconds))
        return {};
    // Truncate toward the past to whole milliseconds, as the old formatter did.
    const double totalMs = std::floor(seconds * 1000.0);
    // Keeps the cast below defined: 9.0e18 is just under the qint64 limit of about 9.22e18.
    if (std::abs(totalMs) > 9.0e18)
        return {};
    const auto ms = static_cast<std::int64_t>(totalMs);
    std::int64_t secs = ms / 1000;
    std::int64_t milli = ms % 1000;
    // Division rounds toward zero, so times before 1970 leave negative remainders that must borrow
    // from the next unit. For -0.5 seconds, ms is -500, which becomes 500 milliseconds and second
    // -1; the day step below then makes 86399 seconds of day -1: 1969-12-31T23:59:59.500Z.
    if (milli < 0) {
        milli += 1000;
        secs -= 1;
    }
    std::int64_t days = secs / 86400;
    std::int64_t rest = secs % 86400;
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }
    const Civil date = civilFromDays(days);
    const int h = static_cast<int>(rest / 3600);
    const int m = static_cast<int>(rest / 60 % 60);
    const int s = static_cast<int>(rest % 60);
    // The limit on totalMs holds the year to nine digits and a sign, so the text fits with room to
    // spare.
    char buffer[64];
    if (withFraction)
        std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ",
                      static_cast<long long>(date.year), date.month, date.day, h, m, s,
                      static_cast<int>(milli));
    else
        std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02d:%02d:%02dZ",
                      static_cast<long long>(date.year), date.month, date.day, h, m, s);
    return QString::fromLatin1(buffer);
}

// A decimal integer as Int(String) reads one: an optional "+", then ASCII digits only.
std::optional<int> decimalInteger(QStringView piece) {
    // One plus is dropped; a second plus or a minus then fails the digit test below.
    if (piece.startsWith(u'+'))
        piece = piece.mid(1);
    // Nine digits reach at most 999999999, so value cannot overflow an int. Longer text is refused
    // even when it is only leading zeros.
    if (piece.isEmpty() || piece.size() > 9)
        return std::nullopt;
    int value = 0;
    for (const QChar ch : piece) {
        if (ch.unicode() < u'0' || ch.unicode() > u'9')
            return std::nullopt;
        value = value * 10 + (ch.unicode() - u'0');
    }
    return value;
}

} // namespace

Instant Instant::now() {
    return Clock::shared()->now();
}

std::optional<Instant> Instant::fromIso8601WithFraction(QStringView text) {
    return parseInternetDateTime(text, Fraction::Required);
}

std::optional<Instant> Instant::fromIso8601WithoutFraction(QStringView text) {
    return parseInternetDateTime(text, Fraction::Refused);
}

// A text can pass only one of the two parsers, so the order affects speed and not the result.
std::optional<Instant> Instant::fromIso8601(QStringView text) {
    if (auto withFraction = fromIso8601WithFraction(text))
        return withFraction;
    return fromIso8601WithoutFraction(text);
}

QString Instant::iso8601() const {
    return format(m_seconds, true);
}

QString Instant::iso8601WithoutFraction() const {
    return format(m_seconds, false);
}

// Dropping empty pieces means "-2024-05-01" and "2024--05-01" both read as 2024-05-01, and a year
// is taken as written: "24-5-1" is the year 24.
std::optional<Instant> Instant::fromDateOnly(QStringView text, const std::optional<QString>& timeZoneId) {
    const auto pieces = text.split(u'-', Qt::SkipEmptyParts);
    if (pieces.size() != 3)
        return std::nullopt;
    const auto year = decimalInteger(pieces[0]);
    const auto month = decimalInteger(pieces[1]);
    const auto day = decimalInteger(pieces[2]);
    if (!year || !month || !day)
        return std::nullopt;
    // QDate settles what the integers alone cannot: month 13, 30 February and the year 0 are all
    // invalid.
    const QDate date(*year, *month, *day);
    if (!date.isValid())
        return std::nullopt;
    QTimeZone zone;
    // An unknown identifier leaves zone invalid, so it ends in the system zone just like no
    // identifier at all, without an error.
    if (timeZoneId) {
        const QByteArray id = timeZoneId->toUtf8();
        if (QTimeZone::isTimeZoneIdAvailable(id))
            zone = QTimeZone(id);
    }
    if (!zone.isValid())
        zone = QTimeZone::systemTimeZone();
    // startOfDay copes with zones whose clocks skip midnight.
    const QDateTime start = date.startOfDay(zone);
    if (!start.isValid())
        return std::nullopt;
    return fromDateTime(start);
}

// Floors as format does, so an instant before 1970 shows the same millisecond in both.
QDateTime Instant::toDateTime() const {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(m_seconds * 1000.0)),
                                          QTimeZone::utc());
}

Instant Instant::fromDateTime(const QDateTime& dateTime) {
    return fromMilliseconds(static_cast<double>(dateTime.toMSecsSinceEpoch()));
}

// Equality compares the doubles by value while this hashes their bits, so any two different bit
// patterns that compare equal have to be made the same first.
size_t qHash(Instant instant, size_t seed) noexcept {
    double value = instant.secondsSince1970();
    if (value == 0.0)
        value = 0.0; // -0.0 and 0.0 are equal, so they must hash alike
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return ::qHash(bits, seed);
}

} // namespace vesk
