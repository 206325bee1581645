/*
 * Works on text at three levels: UTF-16 units for trimming, Unicode scalars for ordering and
 * capitalising, and grapheme clusters for what a reader sees as one character. Equality, hashing
 * and ordering all pass through the same NFC helper, which skips normalising when every unit is
 * below U+0300. Number text is built from shortest round-trip digits, laid out by hand. The
 * functions keep no state between calls.
 */
#include "platform/foundation/Text.h"

#include <QHashFunctions>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

namespace vesk::text {

namespace {

// Callers pass single UTF-16 units. A surrogate is never a space, so trimming cannot split a pair.
bool isTrimmable(char32_t c) {
    // QChar::isSpace is exactly Zs, Zl, Zp, U+0009-U+000D and U+0085: white space and line
    // breaks. Every such character is in the BMP.
    return c <= 0xFFFF && QChar::isSpace(c);
}

// Characters that neither start nor end a word for capitalisation: marks, format characters,
// modifier letters and symbols, and the apostrophes.
bool isCaseIgnorable(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
    case QChar::Other_Format:
    case QChar::Letter_Modifier:
    case QChar::Symbol_Modifier:
        return true;
    default:
        return c == U'\'' || c == U'\u2019' || c == U'\u00AD';
    }
}

void appendScalar(QString& out, char32_t c) {
    if (QChar::requiresSurrogates(c)) {
        out.append(QChar(QChar::highSurrogate(c)));
        out.append(QChar(QChar::lowSurrogate(c)));
    } else {
        out.append(QChar(static_cast<char16_t>(c)));
    }
}

// Every character below U+0300 is unchanged by NFC and composes with nothing before it.
bool isTriviallyNfc(QStringView text) {
    // Surrogates lie above U+0300, so text with characters beyond the BMP takes the full
    // normalisation.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x300; });
}

QString nfc(QStringView text) {
    if (isTriviallyNfc(text))
        return text.toString();
    return text.toString().normalized(QString::NormalizationForm_C);
}

} // namespace

QString trimmed(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimmable(text[begin].unicode()))
        ++begin;
    while (end > begin && isTrimmable(text[end - 1].unicode()))
        --end;
    return text.mid(begin, end - begin).toString();
}

bool isBlank(QStringView text) {
    // Empty text counts as blank, as all_of is true for an empty range.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return isTrimmable(c.unicode()); });
}

QString lowercased(QStringView text) {
    return text.toString().toLower();
}

bool isLowercase(QStringView text) {
    // Text without cased letters, such as "123" or empty text, also passes.
    return lowercased(text) == text;
}

bool canonicallyEqual(QStringView a, QStringView b) {
    if (a == b)
        return true;
    return nfc(a) == nfc(b);
}

size_t canonicalHash(QStringView text, size_t seed) {
    // Both branches must give equal texts one hash: "e" + U+0301 is composed to U+00E9 first,
    // while a precomposed U+00E9 is hashed as it stands.
    if (isTriviallyNfc(text))
        return qHash(text, seed);
    return qHash(nfc(text), seed);
}

std::strong_ordering canonicalCompare(QStringView a, QStringView b) {
    if (a == b)
        return std::strong_ordering::equal;
    const QList<uint> left = nfc(a).toUcs4();
    const QList<uint> right = nfc(b).toUcs4();
    return std::lexicographical_compare_three_way(left.begin(), left.end(), right.begin(), right.end());
}

QString capitalized(QStringView text) {
    QString out;
    out.reserve(text.size());
    bool inWord = false;
    const QList<uint> scalars = text.toUcs4();
    for (const uint scalar : scalars) {
        const auto c = static_cast<char32_t>(scalar);
        // inWord describes the characters before this one, so it is updated only after the
        // character is written.
        if (inWord) {
            QString piece;
            appendScalar(piece, c);
            // Lower-cased as a string because one character may become several: U+0130 gives "i" +
            // U+0307.
            out.append(piece.toLower());
        } else {
            appendScalar(out, QChar::toTitleCase(c));
        }
        // Ignorable characters leave the state alone. In "o'neil-SMITH" the apostrophe keeps the
        // word open and the hyphen closes it, giving "O'neil-Smith".
        if (!isCaseIgnorable(c))
            inWord = QChar::isLetter(c);
    }
    return out;
}

QStringList graphemeClusters(QStringView text) {
    QStringList clusters;
    if (text.isEmpty())
        return clusters;
    const QString owned = text.toString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, owned);
    qsizetype start = 0;
    // The finder starts at position 0, so the first call already yields the first cluster's end;
    // "e" + U+0301 comes out as one cluster of two units.
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start)
            clusters.append(owned.mid(start, end - start));
        start = end;
    }
    return clusters;
}

bool isLetterOrNumber(QStringView cluster) {
    if (cluster.isEmpty())
        return false;
    char32_t first = cluster[0].unicode();
    if (cluster.size() > 1 && cluster[0].isHighSurrogate() && cluster[1].isLowSurrogate())
        first = QChar::surrogateToUcs4(cluster[0], cluster[1]);
    // An unpaired surrogate reaches this unchanged and is neither letter nor number.
    return QChar::isLetterOrNumber(first);
}

QString doubleDescription(double value) {
    if (std::isnan(value))
        return std::signbit(value) ? QStringLiteral("-nan") : QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // Zero is answered here because the sign test further down, value < 0, is false for -0.0 and
    // would lose the minus.
    if (value == 0.0)
        return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // Shortest round-trip digits, closest to the value, from the scientific form "d.ddde±x".
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, std::abs(value), std::chars_format::scientific);
    const std::string scientific(buffer, result.ptr);
    const auto e = scientific.find('e');
    std::string digits;
    for (std::size_t i = 0; i < e; ++i)
        if (scientific[i] != '.')
            digits.push_back(scientific[i]);
    // The exponent is the power of ten of the first digit: 215000 is "2.15e+05", so digits "215"
    // and exponent 5.
    const int exponent = std::stoi(scientific.substr(e + 1));
    const int digitCount = static_cast<int>(digits.size());

    std::string out = value < 0 ? "-" : "";
    // Integral values up to 2^53 are written out in full; beyond that, and below 1e-4, exponential.
    const bool exponential = exponent < -4 || std::abs(value) > 9007199254740992.0;
    if (exponential) {
        out += digits[0];
        if (digitCount > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        const int magnitude = std::abs(exponent);
        // At least two exponent digits are written: 1.5e-7 becomes "1.5e-07".
        if (magnitude < 10)
            out += '0';
        out += std::to_string(magnitude);
    } else if (exponent < 0) {
        out += "0.";
        // For 0.00012, digits "12" and exponent -4 give three zeros after the point.
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    } else if (exponent + 1 < digitCount) {
        // The point falls inside the digits: 12.5 has digits "125" and exponent 1, so two go
        // before it.
        out += digits.substr(0, static_cast<std::size_t>(exponent + 1));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(exponent + 1));
    } else {
        out += digits;
        // Zeros fill up to the units place: 215000 needs 5 + 1 - 3 = 3 of them.
        out.append(static_cast<std::size_t>(exponent + 1 - digitCount), '0');
        out += ".0";
    }
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

QString integerText(qint64 value) {
    return QString::number(value);
}

} // namespace vesk::text
