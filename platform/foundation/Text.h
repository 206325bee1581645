#pragma once
// The text rules stored data and the backend expect: Unicode trimming, canonical equality and
// ordering, capitalisation, user-perceived characters, and the shortest double text.

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <compare>
#include <cstddef>

namespace vesk::text {

// Removes Unicode white space and line breaks (Zs, Zl, Zp, U+0009-U+000D, U+0085) at both ends.
QString trimmed(QStringView text);
// True when nothing is left after trimmed().
bool isBlank(QStringView text);

// Full Unicode lower-casing, locale-independent.
QString lowercased(QStringView text);
// True when the text holds no upper-case letter (it equals its own lower-cased form).
bool isLowercase(QStringView text);

// Canonical equivalence: equal after NFC ("é" precomposed equals "e" + U+0301).
bool canonicallyEqual(QStringView a, QStringView b);
// A hash that agrees with canonicallyEqual.
size_t canonicalHash(QStringView text, size_t seed = 0);
// Orders by Unicode scalar values after NFC (never by UTF-16 code units, which misorder
// characters beyond U+FFFF against U+E000-U+FFFF). Case-sensitive: "B" < "a".
std::strong_ordering canonicalCompare(QStringView a, QStringView b);
inline bool canonicallyLess(QStringView a, QStringView b) {
    return canonicalCompare(a, b) < 0;
}

// Function objects for std::unordered_map / std::set keyed by canonical text.
struct CanonicalHash {
    size_t operator()(const QString& text) const { return canonicalHash(text); }
};
struct CanonicalEqual {
    bool operator()(const QString& a, const QString& b) const { return canonicallyEqual(a, b); }
};
struct CanonicalLess {
    bool operator()(const QString& a, const QString& b) const { return canonicallyLess(a, b); }
};

// Standard capitalisation: the first letter of every word in title case, every other letter in
// lower case. A word starts at a letter that follows a non-letter; apostrophes and combining
// marks do not end a word ("it's" -> "It's", "1st" -> "1St").
QString capitalized(QStringView text);

// User-perceived characters (extended grapheme clusters), in order.
QStringList graphemeClusters(QStringView text);
// True when the cluster's first scalar is a letter or a number (general category L* or N*).
bool isLetterOrNumber(QStringView cluster);

// The shortest text that reads back as the same double, as descriptions write a double:
// always with a fraction or an exponent ("40.0", "215000.0", "0.1", "0.0001", "1e-05",
// "1e+16", "-0.0", "inf", "nan"). Exponential for |x| > 2^53 and for |x| < 1e-4.
QString doubleDescription(double value);
// A whole number in decimal, without grouping, whatever the locale.
QString integerText(qint64 value);

} // namespace vesk::text
