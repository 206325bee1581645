/*
 * Reads and writes JSON for the typed readers. Text is parsed in one pass into a flat tape of
 * nodes, and readers look values up there by index; the same readers also work on Qt's own JSON
 * values, so most accessors have a branch for each. Every failure goes through one function that
 * turns the chain of path nodes into a coding path and throws a DecodingError. The tape keeps
 * pointers and offsets into its source text, so that text has to stay alive and unchanged as long
 * as the tape. Output is appended to a byte array piece by piece, with QJsonDocument used only for
 * whole arrays and objects.
 */
#include "platform/foundation/Json.h"

#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace vesk {

namespace {

// How the platform's decoder names a JSON value's type in messages.
QLatin1StringView foundTypeText(QJsonValue::Type type) {
    switch (type) {
    case QJsonValue::Null:
        return QLatin1StringView("null");
    case QJsonValue::Bool:
        return QLatin1StringView("bool");
    case QJsonValue::Double:
        return QLatin1StringView("a number");
    case QJsonValue::String:
        return QLatin1StringView("a string");
    case QJsonValue::Array:
        return QLatin1StringView("an array");
    case QJsonValue::Object:
        return QLatin1StringView("a dictionary");
    case QJsonValue::Undefined:
        break;
    }
    return QLatin1StringView("nothing");
}

// The exact whole number a JSON number holds, when it holds one that fits qint64.
// QJsonValue keeps integers written without a fraction as qint64, so toInteger is exact for
// them; for doubles it succeeds only for whole values in range.
template <class Value> std::optional<qint64> exactInteger(const Value& value) {
    // toInteger answers the minimum for NaN, which would pass for a whole number.
    if (std::isnan(value.toDouble())) {
        return std::nullopt;
    }
    // Zero is both the fallback and a real answer, so the test below tells them apart: 1.5 gives 0
    // but is not 0.0 and yields nothing, while a true 0 passes.
    const qint64 whole = value.toInteger(0);
    if (whole != 0 || value.toDouble() == 0.0) {
        return whole;
    }
    return std::nullopt;
}

// Number text for error messages: 3.0 shows as "3", 1.5 as "1.5", with the fewest digits that read
// back to the same double.
QString numberText(const QJsonValue& value) {
    if (auto whole = exactInteger(value)) {
        return QString::number(*whole);
    }
    return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
}

constexpr char kHex[] = "0123456789abcdef";

// The escaped body of a JSON string, without the quotes.
void writeUtf8Body(QByteArray& out, const QByteArray& utf8) {
    out.reserve(out.size() + utf8.size() + 2);
    for (const char c : utf8) {
        // char may be signed; without the cast, bytes of 0x80 and up would compare as negative and
        // be escaped as control characters.
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (u < 0x20) {
                out += "\\u00";
                out += kHex[u >> 4];
                out += kHex[u & 0xf];
            } else {
                out += c;
            }
        }
    }
}

// utf8 must already be well-formed: nothing here checks it.
void writeUtf8String(QByteArray& out, const QByteArray& utf8) {
    out += '"';
    writeUtf8Body(out, utf8);
    out += '"';
}

// An unpaired surrogate has no UTF-8 form: it goes out as its \u escape, so the text reads
// back exactly as it was.
void writeUtf16String(QByteArray& out, QStringView text) {
    out += '"';
    // Text from runStart up to i is waiting to be converted. Runs are converted whole, so only an
    // unpaired surrogate causes a break.
    qsizetype runStart = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        // A proper pair stays in the run, and both halves are stepped over so that the low one is
        // not taken for an unpaired surrogate on the next turn.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i;
            continue;
        }
        if (!QChar::isSurrogate(c)) {
            continue;
        }
        writeUtf8Body(out, text.mid(runStart, i - runStart).toUtf8());
        out += "\\u";
        // Four hex digits, highest first: the shifts 12, 8, 4, 0 write 0xd83d as "d83d".
        for (int shift = 12; shift >= 0; shift -= 4) {
            out += kHex[(c >> shift) & 0xf];
        }
        runStart = i + 1;
    }
    writeUtf8Body(out, text.mid(runStart).toUtf8());
    out += '"';
}

// 2^63 as a double: the first value past the qint64 range.
constexpr double kTwoTo63 = 9223372036854775808.0;

// A double's exact whole value, when it is whole and fits qint64 (as QJsonValue::toInteger).
std::optional<qint64> wholeValue(double d) {
    // The range is tested before the cast, which would be undefined outside it. NaN fails the
    // comparisons. -2^63 is a valid qint64 and a double holds it exactly, so the lower bound is
    // inclusive and the upper one is not. -0.0 becomes plain 0.
    if (d >= -kTwoTo63 && d < kTwoTo63 && d == std::trunc(d)) {
        return static_cast<qint64>(d);
    }
    return std::nullopt;
}

// A code point as UTF-8; a surrogate as its own 3-byte sequence.
void appendCodePoint(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        // U+00E9 gives 0xc0 | 3 = 0xc3 and 0x80 | 0x29 = 0xa9.
        out += char(0xc0 | (c >> 6));
        out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        // Surrogates land in this branch, so U+D800 becomes ed a0 80, which strict UTF-8 decoders
        // reject. That is why strings holding one are flagged and decoded by fromWtf8.
        out += char(0xe0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    } else {
        out += char(0xf0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3f));
        out += char(0x80 | ((c >> 6) & 0x3f));
        out += char(0x80 | (c & 0x3f));
    }
}

// UTF-16 text as UTF-8, an unpaired surrogate as its own 3-byte sequence (the tape's form).
void appendWtf8(std::string& out, QStringView text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        // Pairs must be joined here: the parser stores them as one 4-byte sequence, and key lookup
        // compares bytes.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            c = QChar::surrogateToUcs4(char16_t(c), text[i + 1].unicode());
            ++i;
        }
        appendCodePoint(out, c);
    }
}

// The tape's form back to UTF-16 (only for strings with unpaired surrogates or a leading
// byte-order mark; the rest goes through QString::fromUtf8). The parser checked or wrote the bytes, so
// they are well formed.
QString fromWtf8(const char* data, qsizetype size) {
    QString out;
    // Enough for any input: no sequence has more UTF-16 units than bytes, and a 4-byte one gives
    // two units.
    out.reserve(size);
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* end = p + size;
    while (p < end) {
        char32_t c = *p++;
        // Lead bytes are tested from the longest form down, and ASCII falls through untouched. No
        // bounds are checked, so a truncated sequence would read past the end.
        if (c >= 0xf0) {
            c = ((c & 0x07) << 18) | ((p[0] & 0x3f) << 12) | ((p[1] & 0x3f) << 6) | (p[2] & 0x3f);
            p += 3;
        } else if (c >= 0xe0) {
            c = ((c & 0x0f) << 12) | ((p[0] & 0x3f) << 6) | (p[1] & 0x3f);
            p += 2;
        } else if (c >= 0xc0) {
            c = ((c & 0x1f) << 6) | (p[0] & 0x3f);
            p += 1;
        }
        if (c >= 0x10000) {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(char16_t(c));
        }
    }
    return out;
}

} // namespace

namespace json::detail {

// Nodes link from the innermost outward, so each step is put in front. A node with neither index
// nor key is the root and adds nothing to the path.
CodingPath codingPath(const PathNode* node) {
    CodingPath path;
    for (; node; node = node->parent) {
        if (node->index >= 0) {
            path.prepend(CodingKey::index(node->index));
        } else if (node->key) {
            path.prepend(CodingKey::key(node->key->toString()));
        }
    }
    return path;
}

// Always throws. The keys are copied into the coding path first, because path nodes are often
// locals of the calling functions and are gone once the stack unwinds.
void fail(DecodingError::Kind kind, const PathNode* node, const QString& debugDescription) {
    throw DecodingError(kind, codingPath(node), debugDescription);
}

// Any size other than 1, 2 or 4 bytes is named as 64-bit.
QLatin1StringView integerTypeName(bool isSigned, int bytes) {
    switch (bytes) {
    case 1:
        return isSigned ? QLatin1StringView("Int8") : QLatin1StringView("UInt8");
    case 2:
        return isSigned ? QLatin1StringView("Int16") : QLatin1StringView("UInt16");
    case 4:
        return isSigned ? QLatin1StringView("Int32") : QLatin1StringView("UInt32");
    default:
        return isSigned ? QLatin1StringView("Int64") : QLatin1StringView("UInt64");
    }
}

// Does not return, as dataCorrupted throws; the integer conversions below end with this call and
// have no value to give after it.
void integerOutOfRange(const JsonValueReader& v, QLatin1StringView typeName) {
    v.dataCorrupted(
        QStringLiteral("Parsed JSON number <%1> does not fit in %2.").arg(numberText(v.raw()), typeName));
}

void writeString(QByteArray& out, QStringView text) {
    writeUtf16String(out, text);
}

// Latin-1 has no surrogates, so the plain UTF-8 route is enough. The step through QString turns
// each byte of 0x80 and up into its two-byte UTF-8 form.
void writeString(QByteArray& out, QLatin1StringView text) {
    writeUtf8String(out, QString(text).toUtf8());
}

void writeDouble(QByteArray& out, double value) {
    // JSON has no notation for NaN or infinity, so they are written as null and read back as a
    // missing value rather than a number.
    if (!std::isfinite(value)) {
        out += "null";
    } else if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
        writeInteger(out, static_cast<qint64>(value));
    } else {
        out += QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
    }
}

void writeInteger(QByteArray& out, qint64 value) {
    out += QByteArray::number(value);
}

void writeUnsigned(QByteArray& out, quint64 value) {
    out += QByteArray::number(value);
}

void writeJson(QByteArray& out, const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out += "null";
        break;
    case QJsonValue::Bool:
        out += value.toBool() ? "true" : "false";
        break;
    case QJsonValue::Double:
        // Tried before the double route because integers above 2^53 would lose digits there:
        // 9007199254740993 would come out as 9007199254740992.
        if (auto whole = exactInteger(value)) {
            writeInteger(out, *whole);
        } else {
            writeDouble(out, value.toDouble());
        }
        break;
    case QJsonValue::String:
        writeString(out, value.toString());
        break;
    case QJsonValue::Array:
        // Inside containers QJsonDocument does the writing, so its own rules for numbers, escapes
        // and key order apply there, not the ones above.
        out += QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
        break;
    case QJsonValue::Object:
        out += QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// The tape: one pass over the text, accepting exactly what QJsonDocument accepts (its number
// scanner, its lenient escapes, its UTF-8 checks and nesting limit).

namespace {

// The number of containers that may be open at once; opening one more makes the text invalid.
constexpr qsizetype kNestingLimit = 1024;

// All syntax errors end here with the same message and an empty path, since no reader exists yet
// to say where in the document they are.
[[noreturn]] void invalidJson() {
    fail(DecodingError::Kind::dataCorrupted, nullptr, QStringLiteral("The given data was not valid JSON."));
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // Setting bit 0x20 turns 'A' to 'F' into lower case, so one range test serves both. No other
    // byte is moved into that range except its own upper-case letter.
    const char lower = char(c | 0x20);
    if (lower >= 'a' && lower <= 'f') {
        return lower - 'a' + 10;
    }
    return -1;
}

// Four hex digits at p (which has at least four bytes), or -1.
int hex4(const char* p) {
    // The result lies between 0 and 65535, so -1 cannot be mistaken for a value: "00e9" gives 233.
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexValue(p[i]);
        if (digit < 0) {
            return -1;
        }
        value = value << 4 | digit;
    }
    return value;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Bytes that end a plain run inside a string: the quote, the backslash and every non-ASCII
// byte (raw control characters are taken as they are, as QJsonDocument does).
constexpr auto kStringStops = [] {
    // Indexed by the byte as unsigned char; a plain char could be negative and read outside the
    // table.
    std::array<bool, 256> stops{};
    stops['"'] = true;
    stops['\\'] = true;
    for (int c = 0x80; c < 0x100; ++c) {
        stops[c] = true;
    }
    return stops;
}();

} // namespace

// Builds the tape with an explicit stack of open containers instead of recursion, so nesting uses
// no call stack. Nodes are stored in document order, a container before its contents, and an
// object's children alternate key, value. {"a":[1]} gives 0 object, 1 "a", 2 array, 3 integer;
// both containers get size 4, the index just past their last descendant, which is how a whole
// subtree is skipped.
class TapeParser {
public:
    TapeParser(Tape& tape, const QByteArray& bytes)
        : m_tape(tape), m_nodes(tape.m_nodes), m_begin(bytes.constData()), m_p(m_begin),
          m_end(m_begin + bytes.size()) {}

    void run() {
        // A guess of one node for every six bytes, to avoid repeated growth; the vector still
        // grows when the text is denser.
        m_nodes.reserve(std::size_t(m_end - m_begin) / 6 + 4);
        m_open.reserve(16);
        Step step = Step::value;
        for (;;) {
            switch (step) {
            case Step::value:
                step = value();
                break;
            case Step::afterValue:
                skipSpace();
                // With nothing open, the top-level value is complete, so only white space may
                // follow.
                if (m_open.empty()) {
                    if (m_p != m_end) {
                        invalidJson();
                    }
                    return;
                }
                if (m_p == m_end) {
                    invalidJson();
                }
                // After a comma the next step insists on a key or a value and accepts no closing
                // bracket, so "[1,]" and {"a":1,} are refused.
                if (*m_p == ',') {
                    ++m_p;
                    step = m_open.back().isObject ? Step::key : Step::value;
                } else if (*m_p == (m_open.back().isObject ? '}' : ']')) {
                    // Moves past the bracket before closing, because close records the current
                    // offset as the container's end.
                    ++m_p;
                    close();
                } else {
                    invalidJson();
                }
                break;
            case Step::key:
                skipSpace();
                if (m_p == m_end || *m_p != '"') {
                    invalidJson();
                }
                ++m_p;
                string();
                // Has to follow string() directly: it takes the last node on the tape to be the
                // key.
                noteKey();
                skipSpace();
                if (m_p == m_end || *m_p != ':') {
                    invalidJson();
                }
                ++m_p;
                step = Step::value;
                break;
            }
        }
    }

private:
    enum class Step { value, afterValue, key };
    // A container not closed yet. It keeps the node's index and not its address, since adding
    // nodes can move the whole vector.
    struct Open {
        quint32 index;
        bool isObject;
        bool mayRepeatKeys;
        quint64 keyBits; // a small filter of the keys seen so far
    };

    // The reference is good only until the next add, which may reallocate the nodes.
    TapeNode& add(TapeNode::Kind kind, quint8 flags = 0) {
        TapeNode& node = m_nodes.emplace_back();
        node.kind = kind;
        node.flags = flags;
        return node;
    }
    // Fits 32 bits because ParsedText refuses text above Tape::kMaxSize before parsing starts.
    quint32 offset() const { return quint32(m_p - m_begin); }

    void skipSpace() {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t')) {
            ++m_p;
        }
    }

    // One value, or the opening of a container; gives what comes next.
    Step value() {
        skipSpace();
        if (m_p == m_end) {
            invalidJson();
        }
        switch (*m_p) {
        case '{':
        case '[': {
            const bool isObject = *m_p == '{';
            if (qsizetype(m_open.size()) == kNestingLimit) {
                invalidJson();
            }
            // The start is taken at the opening bracket, before the step past it, so the recorded
            // span is the container's complete text and can be parsed again on its own.
            add(isObject ? TapeNode::Object : TapeNode::Array).span.start = offset();
            m_open.push_back(Open{quint32(m_nodes.size() - 1), isObject, false, 0});
            ++m_p;
            skipSpace();
            // Empty containers are finished here, the one place where a closing bracket may come
            // without a value before it.
            if (m_p != m_end && *m_p == (isObject ? '}' : ']')) {
                ++m_p;
                close();
                return Step::afterValue;
            }
            return isObject ? Step::key : Step::value;
        }
        case '"':
            ++m_p;
            string();
            return Step::afterValue;
        case 't':
            literal("true", TapeNode::True);
            return Step::afterValue;
        case 'f':
            literal("false", TapeNode::False);
            return Step::afterValue;
        case 'n':
            literal("null", TapeNode::Null);
            return Step::afterValue;
        // Any other byte is tried as a number. When none starts here the scan covers no bytes and
        // from_chars fails, so stray characters are refused there.
        default:
            number();
            return Step::afterValue;
        }
    }

    // Ends the innermost container. Its size is set now because only now are all its descendants
    // on the tape, and the slower check for repeated keys runs only when the filter gave reason.
    void close() {
        const Open open = m_open.back();
        m_open.pop_back();
        TapeNode& node = m_nodes[open.index];
        node.size = quint32(m_nodes.size());
        node.span.end = offset();
        if (open.mayRepeatKeys && repeatsKeys(open.index)) {
            node.flags |= TapeNode::DuplicateKeys;
        }
    }

    void literal(std::string_view text, TapeNode::Kind kind) {
        // The length is compared first so the view stays inside the text. "truex" passes here and
        // fails in afterValue, which finds the x.
        if (std::size_t(m_end - m_p) < text.size() || std::string_view(m_p, text.size()) != text) {
            invalidJson();
        }
        m_p += text.size();
        add(kind);
    }

    // QJsonDocument's number: a sign, "0" or digits, a fraction and an exponent, each part
    // optional, then read as a whole; an integer that fits qint64 stays exact, anything else
    // must be a finite double that does not underflow to zero. A whole double that fits
    // qint64 is kept as that integer, as QJsonDocument keeps it.
    void number() {
        const char* start = m_p;
        bool isInteger = true;
        if (m_p != m_end && *m_p == '-') {
            ++m_p;
        }
        // A leading zero stands alone: in "01" only the 0 is taken, and the 1 is then refused as
        // something after the value.
        if (m_p != m_end && *m_p == '0') {
            ++m_p;
        } else {
            while (m_p != m_end && isDigit(*m_p)) {
                ++m_p;
            }
        }
        if (m_p != m_end && *m_p == '.') {
            isInteger = false;
            ++m_p;
            while (m_p != m_end && isDigit(*m_p)) {
                ++m_p;
            }
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            isInteger = false;
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-')) {
                ++m_p;
            }
            while (m_p != m_end && isDigit(*m_p)) {
                ++m_p;
            }
        }
        // A lone minus or an integer too large for qint64 falls through to the double reading:
        // 9223372036854775808 is kept as the double 2^63.
        if (isInteger) {
            if (const auto whole = integer(start, m_p)) {
                add(TapeNode::Integer).integer = *whole;
                return;
            }
        }
        double real = 0;
        const auto [end, error] = std::from_chars(start, m_p, real);
        // The number must use up all scanned bytes: for "1e" the scan takes two bytes but
        // from_chars stops after the 1. Values out of range, such as 1e999, come back as an error.
        if (error != std::errc() || end != m_p) {
            invalidJson();
        }
        // "1e3" and "1.0" are stored as the integers 1000 and 1, so a Double node holds either a
        // fraction or a value outside qint64.
        if (const auto whole = wholeValue(real)) {
            add(TapeNode::Integer).integer = *whole;
        } else {
            add(TapeNode::Double).real = real;
        }
    }

    // An optional minus and digits that fit qint64.
    static std::optional<qint64> integer(const char* p, const char* end) {
        const bool negative = p != end && *p == '-';
        if (negative) {
            ++p;
        }
        if (p == end) {
            return std::nullopt;
        }
        quint64 magnitude = 0;
        for (; p != end; ++p) {
            const auto digit = quint64(*p - '0');
            // Tests before multiplying, since unsigned overflow would wrap silently into a
            // smaller, valid-looking number.
            if (magnitude > (std::numeric_limits<quint64>::max() - digit) / 10) {
                return std::nullopt;
            }
            magnitude = magnitude * 10 + digit;
        }
        constexpr quint64 kLimit = quint64(std::numeric_limits<qint64>::max());
        if (negative) {
            // The negative range reaches one further than the positive. Negating while still
            // unsigned lets a magnitude of 2^63 become the smallest qint64 without signed
            // overflow.
            return magnitude <= kLimit + 1 ? std::optional<qint64>(qint64(0 - magnitude)) : std::nullopt;
        }
        return magnitude <= kLimit ? std::optional<qint64>(qint64(magnitude)) : std::nullopt;
    }

    // A string after its opening quote: a span of the input when it has no escapes.
    void string() {
        const char* start = m_p;
        // Holds until the first non-ASCII byte. Tape::string uses the flag to choose the cheapest
        // conversion.
        quint8 ascii = TapeNode::Ascii;
        for (;;) {
            while (m_p != m_end && !kStringStops[static_cast<unsigned char>(*m_p)]) {
                ++m_p;
            }
            if (m_p == m_end) {
                invalidJson();
            }
            if (*m_p == '"') {
                // The span lies between the quotes, so an empty string has size 0. Its start
                // counts from the beginning of the source text.
                TapeNode& node = add(TapeNode::String, ascii);
                node.size = quint32(m_p - start);
                node.span.start = quint32(start - m_begin);
                ++m_p;
                return;
            }
            if (*m_p == '\\') {
                // Hands over at the first backslash together with the true start, so the part
                // already checked is copied and not scanned again.
                escapedString(start, ascii);
                return;
            }
            ascii = 0;
            utf8Sequence();
        }
    }

    // The rest of a string with escapes, from its start, resolved into the tape's text.
    void escapedString(const char* start, quint8 flags) {
        // One buffer serves all strings with escapes on this tape. It may move as it grows, so
        // nodes store offsets into it, and the Unescaped flag tells that the offset refers to this
        // buffer and not to the source.
        std::string& text = m_tape.m_text;
        const std::size_t first = text.size();
        text.append(start, std::size_t(m_p - start));
        for (;;) {
            const char* run = m_p;
            while (m_p != m_end && !kStringStops[static_cast<unsigned char>(*m_p)]) {
                ++m_p;
            }
            text.append(run, std::size_t(m_p - run));
            if (m_p == m_end) {
                invalidJson();
            }
            if (*m_p == '"') {
                TapeNode& node = add(TapeNode::String, flags | TapeNode::Unescaped);
                node.size = quint32(text.size() - first);
                node.span.start = quint32(first);
                ++m_p;
                return;
            }
            if (*m_p != '\\') {
                flags &= ~TapeNode::Ascii;
                // Bytes are copied only after utf8Sequence has accepted them and moved m_p past
                // them.
                const char* sequence = m_p;
                utf8Sequence();
                text.append(sequence, std::size_t(m_p - sequence));
                continue;
            }
            ++m_p;
            if (m_p == m_end) {
                invalidJson();
            }
            char32_t c = static_cast<unsigned char>(*m_p++);
            switch (c) {
            case 'b':
                c = '\b';
                break;
            case 'f':
                c = '\f';
                break;
            case 'n':
                c = '\n';
                break;
            case 'r':
                c = '\r';
                break;
            case 't':
                c = '\t';
                break;
            case 'u': {
                // The length test comes first because hex4 reads four bytes without looking for
                // the end.
                const int unit = m_end - m_p >= 4 ? hex4(m_p) : -1;
                if (unit < 0) {
                    invalidJson();
                }
                m_p += 4;
                c = char32_t(unit);
                // A pair written as two escapes is one character.
                if (QChar::isHighSurrogate(c) && m_end - m_p >= 6 && m_p[0] == '\\' && m_p[1] == 'u') {
                    const int low = hex4(m_p + 2);
                    if (low >= 0 && QChar::isLowSurrogate(char32_t(low))) {
                        c = QChar::surrogateToUcs4(char16_t(c), char16_t(low));
                        m_p += 6;
                    }
                }
                // Whatever is still a surrogate after the pairing attempt is unpaired, and the
                // flag sends the string to fromWtf8 when it is read.
                if (QChar::isSurrogate(c)) {
                    flags |= TapeNode::LoneSurrogates;
                }
                break;
            }
            default:
                // Any other byte stands for itself (", \, / and the rest), as QJsonDocument reads it.
                break;
            }
            if (c >= 0x80) {
                flags &= ~TapeNode::Ascii;
            }
            appendCodePoint(text, c);
        }
    }

    // One well-formed UTF-8 sequence of two to four bytes at m_p (no overlong forms, no
    // surrogates, nothing past U+10FFFF).
    void utf8Sequence() {
        const auto* u = reinterpret_cast<const unsigned char*>(m_p);
        const unsigned char lead = u[0];
        std::ptrdiff_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xbf;
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
            // The narrower range for the second byte is what excludes bad forms: after e0 it
            // blocks overlong sequences, and after ed, anything from U+D800 to U+DFFF. The 4-byte
            // branch does the same for f0 (overlong) and f4 (past U+10FFFF).
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        } else {
            invalidJson();
        }
        // The length is tested first, so u[1] is read only when it lies inside the text.
        if (m_end - m_p < length || u[1] < low || u[1] > high) {
            invalidJson();
        }
        for (std::ptrdiff_t i = 2; i < length; ++i) {
            if ((u[i] & 0xc0) != 0x80) {
                invalidJson();
            }
        }
        m_p += length;
    }

    // Keys go through a 64-bit filter; only an object where two keys share a bit is checked
    // for a repeated key when it closes.
    void noteKey() {
        const TapeNode& key = m_nodes.back();
        const auto* data = reinterpret_cast<const unsigned char*>(m_tape.stringData(key));
        const quint32 first = key.size ? data[0] : 0;
        const quint32 last = key.size ? data[key.size - 1] : 0;
        // Length, first and last byte pick one of 64 bits: "a" gives 7 + 97 * 8 = 783, bit 15, and
        // "b" gives 791, bit 23. Equal keys always pick the same bit, so no repeat is missed;
        // different keys that share one only cost the full check.
        const quint64 bit = quint64(1) << ((key.size * 7 + first * 3 + last * 5) & 63);
        Open& open = m_open.back();
        if (open.keyBits & bit) {
            open.mayRepeatKeys = true;
        }
        open.keyBits |= bit;
    }

    bool repeatsKeys(quint32 object) const {
        std::vector<std::string_view> keys;
        // i stands on a key and i + 1 on its value; next steps over that value with everything
        // inside it, so keys of nested objects are not compared.
        for (quint32 i = object + 1; i < m_nodes[object].size; i = m_tape.next(i + 1)) {
            keys.emplace_back(m_tape.stringData(m_nodes[i]), m_nodes[i].size);
        }
        std::sort(keys.begin(), keys.end());
        return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
    }

    Tape& m_tape;
    std::vector<TapeNode>& m_nodes;
    // m_begin must stay declared before m_p and m_end: members are initialised in this order, and
    // both are computed from it.
    const char* m_begin;
    const char* m_p;
    const char* m_end;
    std::vector<Open> m_open;
};

// Keeps only a pointer to the bytes, and sets it before parsing because the parser already reads
// keys back through the tape. Throws on invalid text, so a finished tape holds a complete
// document.
Tape::Tape(const QByteArray& bytes) : m_source(bytes.constData()) {
    TapeParser(*this, bytes).run();
}

quint32 Tape::find(quint32 object, const JsonKey& key) const {
    // The key is brought into the tape's byte form first, so the search can compare bytes without
    // decoding any stored key. Each Latin-1 character is its own code point, hence the cast to
    // unsigned.
    std::string bytes;
    if (key.isText()) {
        appendWtf8(bytes, key.text());
    } else {
        for (const char c : key.latin1()) {
            appendCodePoint(bytes, static_cast<unsigned char>(c));
        }
    }
    return find(object, bytes.data(), quint32(bytes.size()));
}

QString Tape::string(quint32 i) const {
    const TapeNode& n = m_nodes[i];
    const char* data = stringData(n);
    // ASCII bytes mean the same in Latin-1, so the conversion can skip UTF-8 decoding.
    if (n.flags & TapeNode::Ascii) {
        return QString::fromLatin1(data, n.size);
    }
    // QString::fromUtf8 drops a byte-order mark at the start. QJsonDocument reads a string with
    // escapes itself and keeps one there; it drops one only from a string without escapes.
    if (n.flags & TapeNode::LoneSurrogates ||
        (n.flags & TapeNode::Unescaped && n.size >= 3 && std::memcmp(data, "\xef\xbb\xbf", 3) == 0)) {
        return fromWtf8(data, n.size);
    }
    return QString::fromUtf8(data, n.size);
}

} // namespace json::detail

// ---------------------------------------------------------------------------------------------

void JsonValueReader::typeMismatch(QLatin1StringView expectedType) const {
    using Kind = DecodingError::Kind;
    const QJsonValue::Type found = type();
    // Null is reported as a missing value and not as a wrong type, so callers can tell the two
    // apart. Both calls throw.
    if (found == QJsonValue::Null) {
        json::detail::fail(Kind::valueNotFound, m_path,
                           QStringLiteral("Expected %1 value but found null instead.").arg(expectedType));
    }
    json::detail::fail(Kind::typeMismatch, m_path,
                       QStringLiteral("Expected to decode %1 but found %2 instead.")
                           .arg(expectedType, foundTypeText(found)));
}

void JsonValueReader::dataCorrupted(const QString& debugDescription) const {
    json::detail::fail(DecodingError::Kind::dataCorrupted, m_path, debugDescription);
}

QJsonValue JsonValueReader::raw() const {
    // Without a tape, the reader stands on a Qt value or on an element of a Qt container,
    // whichever pointer is set.
    if (!m_tape) {
        return m_value ? *m_value : QJsonValue(*m_element);
    }
    using json::detail::TapeNode;
    const TapeNode& node = m_tape->node(m_index);
    switch (node.kind) {
    case TapeNode::Null:
        return QJsonValue(QJsonValue::Null);
    case TapeNode::False:
        return QJsonValue(false);
    case TapeNode::True:
        return QJsonValue(true);
    case TapeNode::Integer:
        // Passed as qint64, not as a double, so large integers keep all their digits.
        return QJsonValue(node.integer);
    case TapeNode::Double:
        return QJsonValue(node.real);
    case TapeNode::String:
        return QJsonValue(m_tape->string(m_index));
    default: {
        // A container's own text, parsed again by QJsonDocument: the same value, sorted and
        // without repeated keys as QJsonDocument gives it.
        const QByteArrayView text = m_tape->containerText(m_index);
        // fromRawData wraps the tape's text without copying it. The cost grows with the container,
        // and each call parses anew, so walk large containers through the readers where possible.
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), text.size()));
        return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    }
    }
}

QString JsonValueReader::toString() const {
    if (type() != QJsonValue::String) {
        typeMismatch(json::Converter<QString>::typeName);
    }
    if (m_tape) {
        return m_tape->string(m_index);
    }
    return visit([](const auto& value) { return value.toString(); });
}

bool JsonValueReader::toBool() const {
    if (type() != QJsonValue::Bool) {
        typeMismatch(json::Converter<bool>::typeName);
    }
    if (m_tape) {
        // The type check has left only True and False, so one comparison decides.
        return m_tape->node(m_index).kind == json::detail::TapeNode::True;
    }
    return visit([](const auto& value) { return value.toBool(); });
}

double JsonValueReader::toDouble() const {
    if (type() != QJsonValue::Double) {
        typeMismatch(json::Converter<double>::typeName);
    }
    if (m_tape) {
        const json::detail::TapeNode& node = m_tape->node(m_index);
        // An Integer node above 2^53 is rounded here to the nearest double; use the integer
        // accessors when all digits matter.
        return node.kind == json::detail::TapeNode::Integer ? double(node.integer) : node.real;
    }
    return visit([](const auto& value) { return value.toDouble(); });
}

std::optional<qint64> JsonValueReader::exactInteger() const {
    if (m_tape) {
        // Meant for numbers only: any node that is not an Integer is read as a double, whatever it
        // holds, so callers check the type first.
        const json::detail::TapeNode& node = m_tape->node(m_index);
        return node.kind == json::detail::TapeNode::Integer ? std::optional<qint64>(node.integer)
                                                            : wholeValue(node.real);
    }
    return visit([](const auto& value) { return vesk::exactInteger(value); });
}

qint64 JsonValueReader::toInt64() const {
    static constexpr QLatin1StringView typeName("Int64");
    if (type() != QJsonValue::Double) {
        typeMismatch(typeName);
    }
    // Accepts any whole number in range however it was written: "1e3" gives 1000. What is left
    // fails in one of two ways, 1.5 as a type mismatch and 1e30 as corrupted data.
    if (auto whole = exactInteger()) {
        return *whole;
    }
    const double d = toDouble();
    if (d != std::trunc(d)) {
        json::detail::fail(DecodingError::Kind::typeMismatch, m_path,
                           QStringLiteral("Parsed JSON number <%1> is not a whole number for %2.")
                               .arg(numberText(raw()), typeName));
    }
    json::detail::integerOutOfRange(*this, typeName);
}

qint64 JsonValueReader::toInt64Truncating() const {
    static constexpr QLatin1StringView typeName("Int64");
    if (type() != QJsonValue::Double) {
        typeMismatch(typeName);
    }
    if (auto whole = exactInteger()) {
        return *whole;
    }
    // Reached only by fractions and values out of range. Cuts toward zero, so 2.9 gives 2 and -2.9
    // gives -2, while 1e30 still fails the range test that guards the cast.
    const double truncated = std::trunc(toDouble());
    if (truncated >= -kTwoTo63 && truncated < kTwoTo63) {
        return static_cast<qint64>(truncated);
    }
    json::detail::integerOutOfRange(*this, typeName);
}

JsonObjectReader JsonValueReader::object() const& {
    if (type() != QJsonValue::Object) {
        typeMismatch(json::Converter<QJsonObject>::typeName);
    }
    // On a tape the object reader just notes the node's index and looks members up there; no
    // QJsonObject is built.
    if (m_tape) {
        return JsonObjectReader(*m_tape, m_index, *m_path);
    }
    return JsonObjectReader(visit([](const auto& value) { return value.toObject(); }), *m_path);
}

QJsonArray JsonValueReader::array() const {
    if (type() != QJsonValue::Array) {
        typeMismatch(json::Converter<QJsonArray>::typeName);
    }
    // Unlike object(), this builds a complete Qt array even from a tape.
    return m_tape ? raw().toArray() : qtArray();
}

QJsonArray JsonValueReader::qtArray() const {
    return visit([](const auto& value) { return value.toArray(); });
}

QJsonObject json::Converter<QJsonObject>::read(const JsonValueReader& v) {
    if (v.type() != QJsonValue::Object) {
        v.typeMismatch(typeName);
    }
    return v.raw().toObject();
}

// ---------------------------------------------------------------------------------------------

QJsonValue json::parse(const QByteArray& bytes) {
    const auto invalid = [] {
        json::detail::fail(DecodingError::Kind::dataCorrupted, nullptr,
                           QStringLiteral("The given data was not valid JSON."));
    };
    // White space is skipped only to see how the document begins; Qt is still given the complete
    // bytes.
    qsizetype start = 0;
    while (start < bytes.size() &&
           (bytes[start] == ' ' || bytes[start] == '\t' || bytes[start] == '\n' || bytes[start] == '\r')) {
        ++start;
    }
    QJsonParseError error;
    if (start < bytes.size() && (bytes[start] == '{' || bytes[start] == '[')) {
        const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
        if (error.error != QJsonParseError::NoError) {
            invalid();
        }
        return document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    }
    // QJsonDocument takes only an object or an array at the top; a lone scalar is read as the
    // one element of an array around it.
    const QJsonDocument document = QJsonDocument::fromJson('[' + bytes + ']', &error);
    // The wrapping alone would let through text that is not one value: empty input gives an array
    // of none and "1,2" an array of two, so the count must be exactly one. "1],[2" breaks the
    // outer array and comes back as a parse error.
    if (error.error != QJsonParseError::NoError || document.array().size() != 1) {
        invalid();
    }
    return document.array().at(0);
}

namespace {
// The tape indexes its text with 32 bits.
const QByteArray& indexable(const QByteArray& bytes) {
    // Throws the same error as malformed text, before any offset could wrap around.
    if (bytes.size() > json::detail::Tape::kMaxSize) {
        json::detail::invalidJson();
    }
    return bytes;
}
} // namespace

// The tape points into m_bytes, so m_bytes has to be initialised first and must not be changed
// afterwards. indexable passes the same object through by reference, so the pointer refers to the
// member and not to a copy.
json::ParsedText::ParsedText(QByteArray bytes) : m_bytes(std::move(bytes)), m_tape(indexable(m_bytes)) {}

QJsonValue SharedJson::toJsonValue() const {
    if (!m_text) {
        return m_value;
    }
    // A path node without key or index stands for the top of the document. It can be a local
    // because the reader using it ends within this statement.
    const json::detail::PathNode root;
    return reader(&root).raw();
}

QJsonValue::Type SharedJson::type() const {
    if (!m_text) {
        return m_value.type();
    }
    // Asks the tape for the kind alone, which avoids building the value as toJsonValue would.
    const json::detail::PathNode root;
    return reader(&root).type();
}

// ---------------------------------------------------------------------------------------------

JsonObjectReader JsonObjectReader::nested(const JsonKey& key) const& {
    const Member member = find(key);
    // Only a missing key is reported as not found. A null member goes on to object(), which
    // reports a missing value, and any other type there is a mismatch.
    if (typeOf(member) == QJsonValue::Undefined) {
        keyNotFound(key);
    }
    // Links the key to this reader's own node by address, so an error further down can be traced
    // back to the root.
    const json::detail::PathNode node{&m_node, key};
    return reader(member, &node).object();
}

std::optional<JsonObjectReader> JsonObjectReader::optionalNested(const JsonKey& key) const& {
    const Member member = find(key);
    // Only absence is forgiven: a member that is present but not an object still throws.
    if (isAbsent(typeOf(member))) {
        return std::nullopt;
    }
    const json::detail::PathNode node{&m_node, key};
    return reader(member, &node).object();
}

void JsonObjectReader::buildObject() const {
    // Fills the cached Qt object from the tape, so it may be called only on a reader that has one.
    // m_built is set last, so a throw on the way leaves the cache marked as not built.
    m_object = JsonValueReader(*m_tape, m_index, &m_node).raw().toObject();
    m_built = true;
}

void JsonObjectReader::dataCorrupted(const QString& debugDescription) const {
    json::detail::fail(DecodingError::Kind::dataCorrupted, &m_node, debugDescription);
}

void JsonObjectReader::dataCorrupted(const JsonKey& key, const QString& debugDescription) const {
    // The key is added to the path, so the error points at the member and not at the object around
    // it.
    const json::detail::PathNode node{&m_node, key};
    json::detail::fail(DecodingError::Kind::dataCorrupted, &node, debugDescription);
}

void JsonObjectReader::keyNotFound(const JsonKey& key) const {
    // The path includes the key that was looked for, although no such member exists.
    const json::detail::PathNode node{&m_node, key};
    json::detail::fail(
        DecodingError::Kind::keyNotFound, &node,
        QStringLiteral("No value associated with key %1.").arg(quotedForDescription(key.toString())));
}

void JsonObjectReader::valueNotFound(const JsonValueReader& reader, QLatin1StringView typeName) {
    reader.typeMismatch(typeName); // null → valueNotFound
}

// ---------------------------------------------------------------------------------------------

void JsonObjectWriter::writeKey(const JsonKey& key) {
    // m_bytes holds the members without the outer braces, so it is empty exactly when this is the
    // first one and no comma is needed. Keys are not compared with earlier ones; writing one twice
    // puts it in the output twice.
    if (!m_bytes.isEmpty()) {
        m_bytes += ',';
    }
    if (key.isText()) {
        json::detail::writeString(m_bytes, QStringView(key.text()));
    } else {
        json::detail::writeString(m_bytes, key.latin1());
    }
    m_bytes += ':';
}

JsonObjectWriter& JsonObjectWriter::nullField(const JsonKey& key) {
    writeKey(key);
    m_bytes += "null";
    return *this;
}

JsonObjectWriter& JsonObjectWriter::rawField(const JsonKey& key, QByteArrayView json) {
    writeKey(key);
    // Copied in unchecked: json must be one complete JSON value. An empty or broken piece would
    // spoil the whole object.
    m_bytes += json;
    return *this;
}

QByteArray JsonObjectWriter::toJson() const {
    // The braces go around a copy, so fields can still be added afterwards. With no fields written
    // the result is "{}".
    return '{' + m_bytes + '}';
}

} // namespace vesk
