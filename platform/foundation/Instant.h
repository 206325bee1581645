#pragma once
// A point in time as double seconds since 1970-01-01T00:00:00Z, the way the wire and stored
// records carry it. QDateTime keeps only milliseconds, so it is no substitute.

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>

namespace vesk {

class Instant {
public:
    constexpr Instant() = default;
    constexpr explicit Instant(double secondsSince1970) : m_seconds(secondsSince1970) {}

    static constexpr Instant fromSecondsSince1970(double seconds) { return Instant(seconds); }
    static constexpr Instant fromMilliseconds(double milliseconds) { return Instant(milliseconds / 1000.0); }
    // Legacy timestamps were written in either unit: above 1e11 they are milliseconds,
    // otherwise seconds (1e11 itself is seconds).
    static constexpr Instant legacy(double value) {
        return value > 1e11 ? fromMilliseconds(value) : Instant(value);
    }
    // Clock::shared()->now().
    static Instant now();

    constexpr double secondsSince1970() const { return m_seconds; }
    constexpr double milliseconds() const { return m_seconds * 1000.0; }

    // Exact comparison on the double (as Date does); -0.0 equals 0.0 and hashes alike.
    friend constexpr bool operator==(Instant a, Instant b) { return a.m_seconds == b.m_seconds; }
    friend constexpr std::partial_ordering operator<=>(Instant a, Instant b) {
        return a.m_seconds <=> b.m_seconds;
    }

    constexpr Instant operator+(double seconds) const { return Instant(m_seconds + seconds); }
    constexpr Instant operator-(double seconds) const { return Instant(m_seconds - seconds); }
    constexpr Instant& operator+=(double seconds) {
        m_seconds += seconds;
        return *this;
    }
    constexpr Instant& operator-=(double seconds) {
        m_seconds -= seconds;
        return *this;
    }
    // Seconds from b to a.
    friend constexpr double operator-(Instant a, Instant b) { return a.m_seconds - b.m_seconds; }

    // Strict internet date-time (RFC 3339 profile of ISO 8601): "YYYY-MM-DDThh:mm:ss[.f+](Z|±hh:mm)".
    // Upper-case "T" and "Z" only; no blanks, no missing fields, no week or ordinal dates.
    // Fraction digits beyond the millisecond are kept.
    static std::optional<Instant> fromIso8601WithFraction(QStringView text);    // fraction required
    static std::optional<Instant> fromIso8601WithoutFraction(QStringView text); // fraction refused
    // With a fraction first, then without.
    static std::optional<Instant> fromIso8601(QStringView text);

    // "2024-05-01T12:34:56.789Z": UTC, milliseconds truncated toward the past. Empty when not finite.
    QString iso8601() const;
    // "2024-05-01T12:34:56Z".
    QString iso8601WithoutFraction() const;

    // A date alone ("2024-05-01"): split at every "-" dropping empty pieces; exactly three decimal
    // integers (year, month, day) give the start of that day in the IANA zone named (when given
    // and known), else in the system zone. None when the pieces or the date are not valid.
    static std::optional<Instant> fromDateOnly(QStringView text, const std::optional<QString>& timeZoneId);

    // Milliseconds precision only; for display and Qt APIs.
    QDateTime toDateTime() const;
    static Instant fromDateTime(const QDateTime& dateTime);

private:
    double m_seconds = 0.0;
};

size_t qHash(Instant instant, size_t seed = 0) noexcept;

} // namespace vesk

template <> struct std::hash<vesk::Instant> {
    size_t operator()(vesk::Instant instant) const noexcept { return vesk::qHash(instant); }
};
