#pragma once
// Strict JSON reading and ordered JSON writing.
//
// Reading: json::decode parses the bytes in one pass into a compact read-only tape (values in
// source order, strings as spans of the input) and reads it through a JsonObjectReader that
// applies the presence rules and exact converters and names the coding path of the first
// failure in a DecodingError; Qt values are built from the tape only when a decoder asks for
// one (object(), value(), raw(), the QJson* converters, mapOf). json::parse gives a QJsonValue
// through QJsonDocument; readers over Qt values behave the same. One small function per record:
//
//     static Foo decode(const JsonObjectReader& r) {
//         return Foo{r.required<QString>("id"), r.optional<qint64>("count"),
//                    r.defaulted<bool>("flag", false), r.list("bars", &Bar::decode)};
//     }
//     Foo foo = json::decode<Foo>(bytes, &Foo::decode);
//
// Presence rules (per key):
//   required   missing → keyNotFound, null → valueNotFound, else converted;
//   optional   missing or null → std::nullopt, else converted (a wrong type still fails);
//   defaulted  missing or null → the fallback, else converted (a wrong type still fails).
//
// Converters, chosen by the result type or given as a callable:
//   QString        a JSON string, exactly as written (no trimming);
//   bool           only true/false (0/1 and "true" fail);
//   double         any JSON number;
//   qint64         a whole number (12.0 → 12); a fraction → typeMismatch; outside qint64 → dataCorrupted;
//   qint32, other integer widths: as qint64, then checked against the width's range;
//   json::int64Truncating   any number truncated toward zero (89.99 → 89, -30.9 → -30);
//                  outside qint64 after truncation → dataCorrupted;
//   QJsonValue / QJsonObject / QJsonArray   raw passthrough (null counts as absent; read a
//                  literal null with value());
//   records        a callable taking `const JsonObjectReader&`;
//   json::listOf(c), json::mapOf(c), json::enumeration(fromRawValue, "TypeName").
//   A custom converter is any callable taking `const JsonValueReader&`.
//
// Numbers: QJsonValue keeps a whole number written without fraction or exponent as an exact
// qint64 when it fits; every other number is a double. So integers written in the text read
// exactly across the whole qint64 range, while a whole number beyond it (9223372036854775808)
// or one written with a fraction or exponent (1e19) is a double and fails whole-number reads;
// past 2^53 a double read rounds. A number whose value is whole and fits qint64 reads as that
// integer however it was written (12.0, 1.2e1, -0.0 → 0). Duplicate keys: the last one wins.
// What is accepted is exactly what QJsonDocument accepts (a lone scalar at the top too; no
// byte-order mark; at most 1024 nested arrays and objects).
//
// Keys: string literals (looked up without allocating) or QStrings. Readers hold a pointer to
// their parent's path: a nested reader must not outlive the reader it came from. Readers that
// json::decode hands out read its tape in place: they are valid only during the decode call.
//
// Writing: JsonObjectWriter writes compact JSON in insertion order (QJsonObject would sort
// the keys). Absent optionals are left out, lists are always written, whole-number types are
// written without a fraction, doubles in their shortest round-trip form (a whole double as an
// integer), non-finite doubles as null (JSON has no form for them).

#include "platform/foundation/DecodingError.h"

#include <QByteArray>
#include <QCborMap>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QList>
#include <QMap>
#include <QString>

#include <concepts>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vesk {

class JsonObjectReader;
class JsonValueReader;

// An object key: a Latin-1 literal (kept as a view, so it must outlive the reader) or a QString.
class JsonKey {
public:
    JsonKey(const char* latin1) : m_latin1(latin1) {}
    JsonKey(QLatin1StringView latin1) : m_latin1(latin1) {}
    JsonKey(QString text) : m_text(std::move(text)), m_isText(true) {}

    bool isText() const { return m_isText; }
    QLatin1StringView latin1() const { return m_latin1; }
    const QString& text() const { return m_text; }
    QString toString() const { return m_isText ? m_text : QString(m_latin1); }

private:
    QLatin1StringView m_latin1;
    QString m_text;
    bool m_isText = false;
};

namespace json::detail {

// One step of a coding path, linked to its parent; built on the stack, turned into a
// CodingPath only when an error is thrown.
struct PathNode {
    const PathNode* parent = nullptr;
    std::optional<JsonKey> key; // a key, or
    qsizetype index = -1;       // an index when >= 0; neither for the root
};

CodingPath codingPath(const PathNode* node);
[[noreturn]] void fail(DecodingError::Kind kind, const PathNode* node, const QString& debugDescription);

// One value of a parsed text. A container is followed by its subtree (an object's members as a
// key string and its value each), so the next sibling of node i is nodes[i].size when i is a
// container, else i + 1.
struct TapeNode {
    enum Kind : quint8 { Null, False, True, Integer, Double, String, Array, Object };
    enum Flags : quint8 {
        Ascii = 1,          // a string of ASCII only
        Unescaped = 2,      // a string kept in Tape::text (it had escapes), else a span of the input
        LoneSurrogates = 4, // a string with escaped unpaired surrogates (kept as 3-byte sequences)
        DuplicateKeys = 8,  // an object with a key written more than once
    };
    quint8 kind;
    quint8 flags;
    quint16 unused = 0;
    quint32 size; // a string's length in bytes; a container's next sibling (its subtree's end)
    struct Span {
        quint32 start; // a string's offset; a container's text offset in the input
        quint32 end;   // a container's text end in the input (after its closing bracket)
    };
    union {
        qint64 integer;
        double real;
        Span span;
    };
};
static_assert(sizeof(TapeNode) == 16);

// The whole parsed text; node 0 is the top-level value. It points into the input, which must
// outlive it.
class Tape {
public:
    // Strict parse; anything but one JSON text QJsonDocument accepts → dataCorrupted
    // "The given data was not valid JSON." at the empty path.
    explicit Tape(const QByteArray& bytes);

    // The largest input a tape can index; larger texts are read through QJsonDocument.
    static constexpr qsizetype kMaxSize = 0x7fffffff;

    const TapeNode& node(quint32 i) const { return m_nodes[i]; }
    quint32 next(quint32 i) const { return m_nodes[i].kind >= TapeNode::Array ? m_nodes[i].size : i + 1; }
    const char* stringData(const TapeNode& n) const {
        return (n.flags & TapeNode::Unescaped ? m_text.data() : m_source) + n.span.start;
    }
    // The member of object i under an ASCII key, or 0 when there is none.
    quint32 find(quint32 object, const char* key, quint32 size) const {
        const TapeNode& o = m_nodes[object];
        quint32 found = 0;
        for (quint32 i = object + 1; i < o.size; i = next(i + 1)) {
            const TapeNode& name = m_nodes[i];
            if (name.size == size && std::memcmp(stringData(name), key, size) == 0) {
                found = i + 1;
                if (!(o.flags & TapeNode::DuplicateKeys)) {
                    break;
                }
            }
        }
        return found;
    }
    // The same for any key (non-ASCII Latin-1, or a QString).
    quint32 find(quint32 object, const JsonKey& key) const;

    QString string(quint32 i) const;
    QByteArrayView containerText(quint32 i) const {
        return QByteArrayView(m_source + m_nodes[i].span.start, m_nodes[i].span.end - m_nodes[i].span.start);
    }

private:
    friend class TapeParser;
    const char* m_source;
    std::vector<TapeNode> m_nodes;
    std::string m_text; // unescaped strings
};

} // namespace json::detail

// One JSON value and where it sits. Handed to converters; valid only during the call.
// It reads a node of a parsed tape, an object member or array element in place (no QJsonValue
// copy, no reference-count traffic), or a QJsonValue held elsewhere; each must outlive it.
class JsonValueReader {
public:
    JsonValueReader(const QJsonValue& value, const json::detail::PathNode* path)
        : m_value(&value), m_type(value.type()), m_path(path) {}
    JsonValueReader(QJsonValueConstRef element, const json::detail::PathNode* path)
        : m_element(element), m_type(element.type()), m_path(path) {}
    JsonValueReader(const json::detail::Tape& tape, quint32 index, const json::detail::PathNode* path)
        : m_tape(&tape), m_index(index), m_type(typeOf(tape.node(index))), m_path(path) {}

    QJsonValue::Type type() const { return m_type; }
    // The same value named at another path (whose chain must outlive the copy).
    JsonValueReader at(const json::detail::PathNode* path) const {
        JsonValueReader copy = *this;
        copy.m_path = path;
        return copy;
    }
    QJsonValue raw() const;
    // The parsed text read in place, and the node read, or nullptr for a Qt value.
    const json::detail::Tape* tape() const { return m_tape; }
    quint32 tapeIndex() const { return m_index; }
    CodingPath codingPath() const { return json::detail::codingPath(m_path); }
    const json::detail::PathNode* pathNode() const { return m_path; }

    // valueNotFound when the value is null, else typeMismatch:
    // "Expected to decode <expectedType> but found <a string|a number|…> instead."
    [[noreturn]] void typeMismatch(QLatin1StringView expectedType) const;
    [[noreturn]] void dataCorrupted(const QString& debugDescription) const;

    QString toString() const;
    bool toBool() const;
    double toDouble() const;
    qint64 toInt64() const;           // exact
    qint64 toInt64Truncating() const; // toward zero
    // A reader of this object (typeMismatch when it is not one).
    JsonObjectReader object() const&;
    QJsonArray array() const;
    // Calls reserve(count), then read(element) for each element of this array in order, each
    // element's reader naming its index (typeMismatch when this is no array).
    template <class Reserve, class Read> void forEachElement(Reserve&& reserve, Read&& read) const;

private:
    static QJsonValue::Type typeOf(const json::detail::TapeNode& node) {
        static constexpr QJsonValue::Type types[] = {
            QJsonValue::Null,   QJsonValue::Bool,   QJsonValue::Bool,  QJsonValue::Double,
            QJsonValue::Double, QJsonValue::String, QJsonValue::Array, QJsonValue::Object};
        return types[node.kind];
    }
    // Calls read with the value itself: a const QJsonValue& or a QJsonValueConstRef.
    template <class F> decltype(auto) visit(F&& read) const {
        return m_value ? read(*m_value) : read(*m_element);
    }
    // The exact whole number a number holds, when it holds one that fits qint64.
    std::optional<qint64> exactInteger() const;
    QJsonArray qtArray() const;

    const json::detail::Tape* m_tape = nullptr;  // a node of a tape, or
    quint32 m_index = 0;                         //
    const QJsonValue* m_value = nullptr;         // a value held elsewhere, or
    std::optional<QJsonValueConstRef> m_element; // an element of an object or array
    QJsonValue::Type m_type;
    const json::detail::PathNode* m_path;
};

namespace json {

// Built-in converters by result type.
template <class T> struct Converter;

template <> struct Converter<QString> {
    static constexpr QLatin1StringView typeName{"String"};
    static QString read(const JsonValueReader& v) { return v.toString(); }
};
template <> struct Converter<bool> {
    static constexpr QLatin1StringView typeName{"Bool"};
    static bool read(const JsonValueReader& v) { return v.toBool(); }
};
template <> struct Converter<double> {
    static constexpr QLatin1StringView typeName{"Double"};
    static double read(const JsonValueReader& v) { return v.toDouble(); }
};
template <> struct Converter<QJsonValue> {
    static constexpr QLatin1StringView typeName{"Any"};
    static QJsonValue read(const JsonValueReader& v) { return v.raw(); }
};
template <> struct Converter<QJsonObject> {
    static constexpr QLatin1StringView typeName{"Dictionary<String, Any>"};
    static QJsonObject read(const JsonValueReader& v);
};
template <> struct Converter<QJsonArray> {
    static constexpr QLatin1StringView typeName{"Array<Any>"};
    static QJsonArray read(const JsonValueReader& v) { return v.array(); }
};

namespace detail {
QLatin1StringView integerTypeName(bool isSigned, int bytes);
[[noreturn]] void integerOutOfRange(const JsonValueReader& v, QLatin1StringView typeName);
} // namespace detail

// Whole numbers of every other width: read exactly as qint64, then checked against the range.
template <std::integral T>
requires(!std::same_as<T, bool>) struct Converter<T> {
    static inline const QLatin1StringView typeName = detail::integerTypeName(std::is_signed_v<T>, sizeof(T));
    static T read(const JsonValueReader& v) {
        if constexpr (std::same_as<T, qint64>) {
            return v.toInt64();
        } else {
            const qint64 whole = v.toInt64();
            if (!std::in_range<T>(whole)) {
                detail::integerOutOfRange(v, typeName);
            }
            return static_cast<T>(whole);
        }
    }
};

template <class T>
concept HasConverter = requires(const JsonValueReader& v) {
    { Converter<T>::read(v) } -> std::convertible_to<T>;
};

// A record decoder takes the object's reader; any other decoder takes the value's reader.
template <class F>
concept RecordDecoder = std::invocable < const std::remove_cvref_t<F>
&, const JsonObjectReader& > ;

template <class F> struct DecodedTypeOf {
    using type =
        std::remove_cvref_t<std::invoke_result_t<const std::remove_cvref_t<F>&, const JsonValueReader&>>;
};
template <RecordDecoder F> struct DecodedTypeOf<F> {
    using type =
        std::remove_cvref_t<std::invoke_result_t<const std::remove_cvref_t<F>&, const JsonObjectReader&>>;
};
template <class F> using DecodedType = typename DecodedTypeOf<F>::type;

namespace detail {
// Runs a record decoder on the object, or a value decoder on the value.
template <class F> DecodedType<F> invoke(const F& decode, const JsonValueReader& v);
} // namespace detail

// Truncating whole-number read, for fields that accept any number.
inline qint64 int64Truncating(const JsonValueReader& v) {
    return v.toInt64Truncating();
}

// A list read element by element; order kept; a failing element names its index.
template <class F> auto listOf(F decode);
template <HasConverter T> auto listOf() {
    return listOf([](const JsonValueReader& v) { return Converter<T>::read(v); });
}

// A JSON object read as a map of key → converted value.
template <class F> auto mapOf(F decode);
template <HasConverter T> auto mapOf() {
    return mapOf([](const JsonValueReader& v) { return Converter<T>::read(v); });
}

// A strict enumeration from its raw text: `fromRawValue(const QString&) -> std::optional<E>`.
// Unknown text → dataCorrupted "Cannot initialize <typeName> from invalid String value <text>".
template <class F> auto enumeration(F fromRawValue, QLatin1StringView typeName);

// Strict parse: anything but one valid JSON text (a top-level scalar is accepted) →
// dataCorrupted "The given data was not valid JSON." at the empty path.
QJsonValue parse(const QByteArray& bytes);

// Parse and decode the top-level value.
template <class T, class F> T decode(const QByteArray& bytes, F&& decoder);
template <HasConverter T> T decode(const QByteArray& bytes);

} // namespace json

// A JSON object with its coding path, and the presence rules on its keys.
class JsonObjectReader {
public:
    // A root reader (empty coding path).
    explicit JsonObjectReader(QJsonObject object) : m_object(std::move(object)), m_keys(keysOf(m_object)) {}
    // A reader of `object` found at `node` (whose parent chain must outlive this reader).
    JsonObjectReader(QJsonObject object, const json::detail::PathNode& node)
        : m_object(std::move(object)), m_keys(keysOf(m_object)), m_node(node) {}
    // A reader of the object at `index` of a tape found at `node`.
    JsonObjectReader(const json::detail::Tape& tape, quint32 index, const json::detail::PathNode& node)
        : m_tape(&tape), m_index(index), m_node(node) {}

    // The object as a Qt value (built from a tape on first use).
    const QJsonObject& object() const {
        if (m_tape && !m_built) {
            buildObject();
        }
        return m_object;
    }
    CodingPath codingPath() const { return json::detail::codingPath(&m_node); }
    const json::detail::PathNode* pathNode() const { return &m_node; }

    bool contains(const JsonKey& key) const { return typeOf(find(key)) != QJsonValue::Undefined; }
    // Present and null.
    bool isNull(const JsonKey& key) const { return typeOf(find(key)) == QJsonValue::Null; }
    // The raw value; QJsonValue::Undefined when missing.
    QJsonValue value(const JsonKey& key) const {
        const Member member = find(key);
        if (!member) {
            return QJsonValue(QJsonValue::Undefined);
        }
        return member.tapeIndex ? reader(member, nullptr).raw() : QJsonValue(*member.element);
    }

    // read(value) on the member under key, null included; nothing when the key is missing.
    template <class F>
    auto member(const JsonKey& key, F&& read) const
        -> std::optional<std::remove_cvref_t<std::invoke_result_t<F&, const JsonValueReader&>>> {
        const Member found = find(key);
        if (!found) {
            return std::nullopt;
        }
        const json::detail::PathNode node{&m_node, key};
        return read(reader(found, &node));
    }

    template <json::HasConverter T> T required(const JsonKey& key) const {
        return required(key, &json::Converter<T>::read);
    }
    template <json::HasConverter T> std::optional<T> optional(const JsonKey& key) const {
        return optional(key, &json::Converter<T>::read);
    }
    template <json::HasConverter T> T defaulted(const JsonKey& key, T fallback) const {
        return defaulted(key, &json::Converter<T>::read, std::move(fallback));
    }

    template <class F> json::DecodedType<F> required(const JsonKey& key, F&& decode) const {
        const Member member = find(key);
        if (!member) {
            keyNotFound(key);
        }
        const json::detail::PathNode node{&m_node, key};
        const JsonValueReader value = reader(member, &node);
        if (value.type() == QJsonValue::Undefined) {
            keyNotFound(key);
        }
        if (value.type() == QJsonValue::Null) {
            valueNotFound(value, nullTypeName<F>());
        }
        return json::detail::invoke(decode, value);
    }
    template <class F> std::optional<json::DecodedType<F>> optional(const JsonKey& key, F&& decode) const {
        const Member member = find(key);
        if (!member) {
            return std::nullopt;
        }
        const json::detail::PathNode node{&m_node, key};
        const JsonValueReader value = reader(member, &node);
        if (isAbsent(value.type())) {
            return std::nullopt;
        }
        return json::detail::invoke(decode, value);
    }
    template <class F, class T>
    json::DecodedType<F> defaulted(const JsonKey& key, F&& decode, T&& fallback) const {
        const Member member = find(key);
        if (!member) {
            return json::DecodedType<F>(std::forward<T>(fallback));
        }
        const json::detail::PathNode node{&m_node, key};
        const JsonValueReader value = reader(member, &node);
        if (isAbsent(value.type())) {
            return json::DecodedType<F>(std::forward<T>(fallback));
        }
        return json::detail::invoke(decode, value);
    }

    // A required list (shorthand for required(key, json::listOf(...))).
    template <json::HasConverter T> QList<T> list(const JsonKey& key) const {
        return required(key, json::listOf<T>());
    }
    template <class F> QList<json::DecodedType<F>> list(const JsonKey& key, F decode) const {
        return required(key, json::listOf(std::move(decode)));
    }

    // A reader of the nested object under key (required), for hand-written decoders.
    JsonObjectReader nested(const JsonKey& key) const&;
    JsonObjectReader nested(const JsonKey& key) const&& = delete;
    std::optional<JsonObjectReader> optionalNested(const JsonKey& key) const&;
    std::optional<JsonObjectReader> optionalNested(const JsonKey& key) const&& = delete;

    // Failures a hand-written decoder raises itself, at this object or at one of its keys.
    [[noreturn]] void dataCorrupted(const QString& debugDescription) const;
    [[noreturn]] void dataCorrupted(const JsonKey& key, const QString& debugDescription) const;
    [[noreturn]] void keyNotFound(const JsonKey& key) const;

private:
    template <class F> static QLatin1StringView nullTypeName() {
        using R = json::DecodedType<F>;
        if constexpr (json::RecordDecoder<F>) {
            return json::Converter<QJsonObject>::typeName;
        } else if constexpr (json::HasConverter<R>) {
            return json::Converter<R>::typeName;
        } else {
            return json::Converter<QJsonValue>::typeName;
        }
    }
    [[noreturn]] static void valueNotFound(const JsonValueReader& reader, QLatin1StringView typeName);
    void buildObject() const;

    // A literal key is looked for through the object's CBOR view of the same members, in the
    // same order: its linear search tests keys for equality, where QJsonObject's binary search
    // orders them character by character, several times slower on records of a few keys. Large
    // objects keep the binary search (empty view).
    static QCborMap keysOf(const QJsonObject& object) {
        constexpr qsizetype kLinearSearchLimit = 64;
        return object.size() <= kLinearSearchLimit ? QCborMap::fromJsonObject(object) : QCborMap();
    }

    // A member found: a node of the tape, or an element of the Qt object.
    struct Member {
        quint32 tapeIndex = 0;
        std::optional<QJsonValueConstRef> element;
        explicit operator bool() const { return tapeIndex != 0 || element.has_value(); }
    };
    JsonValueReader reader(const Member& member, const json::detail::PathNode* node) const {
        return member.tapeIndex ? JsonValueReader(*m_tape, member.tapeIndex, node)
                                : JsonValueReader(*member.element, node);
    }

    // The member under key, read in place (no QJsonValue copy); nothing when the key is missing.
    Member find(const JsonKey& key) const {
        if (m_tape) {
            if (!key.isText()) {
                const QLatin1StringView latin1 = key.latin1();
                if (isAscii(latin1)) {
                    return Member{m_tape->find(m_index, latin1.data(), quint32(latin1.size())), std::nullopt};
                }
            }
            return Member{m_tape->find(m_index, key), std::nullopt};
        }
        if (!key.isText() && !m_keys.isEmpty()) {
            const auto it = m_keys.constFind(key.latin1());
            if (it == m_keys.constEnd()) {
                return {};
            }
            return Member{0, *(m_object.constBegin() + (it - m_keys.constBegin()))};
        }
        const auto it = key.isText() ? m_object.constFind(key.text()) : m_object.constFind(key.latin1());
        if (it == m_object.constEnd()) {
            return {};
        }
        return Member{0, *it};
    }
    static bool isAscii(QLatin1StringView text) {
        for (const char c : text) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                return false;
            }
        }
        return true;
    }
    // Undefined for a missing member.
    QJsonValue::Type typeOf(const Member& member) const {
        return member ? reader(member, nullptr).type() : QJsonValue::Undefined;
    }
    static bool isAbsent(QJsonValue::Type type) {
        return type == QJsonValue::Undefined || type == QJsonValue::Null;
    }

    const json::detail::Tape* m_tape = nullptr; // the object at m_index of a tape, or m_object
    quint32 m_index = 0;
    mutable QJsonObject m_object;
    mutable bool m_built = false; // m_object built from the tape
    QCborMap m_keys;              // m_object's members shared, or empty (see keysOf)
    json::detail::PathNode m_node;
};

namespace json {

namespace detail {
template <class F> DecodedType<F> invoke(const F& decode, const JsonValueReader& v) {
    if constexpr (RecordDecoder<F>) {
        return decode(v.object());
    } else {
        return decode(v);
    }
}
} // namespace detail

} // namespace json

template <class Reserve, class Read>
void JsonValueReader::forEachElement(Reserve&& reserve, Read&& read) const {
    if (m_type != QJsonValue::Array) {
        typeMismatch(json::Converter<QJsonArray>::typeName);
    }
    if (m_tape) {
        const quint32 end = m_tape->node(m_index).size;
        qsizetype count = 0;
        for (quint32 i = m_index + 1; i < end; i = m_tape->next(i)) {
            ++count;
        }
        reserve(count);
        qsizetype n = 0;
        for (quint32 i = m_index + 1; i < end; i = m_tape->next(i), ++n) {
            const json::detail::PathNode node{m_path, std::nullopt, n};
            read(JsonValueReader(*m_tape, i, &node));
        }
        return;
    }
    const QJsonArray array = qtArray();
    reserve(array.size());
    qsizetype n = 0;
    for (auto it = array.constBegin(), end = array.constEnd(); it != end; ++it, ++n) {
        const json::detail::PathNode node{m_path, std::nullopt, n};
        read(JsonValueReader(*it, &node));
    }
}

namespace json {

template <class F> auto listOf(F decode) {
    return [decode = std::move(decode)](const JsonValueReader& v) {
        QList<DecodedType<F>> out;
        v.forEachElement(
            [&](qsizetype count) { out.reserve(count); },
            [&](const JsonValueReader& element) { out.append(detail::invoke(decode, element)); });
        return out;
    };
}

template <class F> auto mapOf(F decode) {
    return [decode = std::move(decode)](const JsonValueReader& v) {
        const QJsonObject object = Converter<QJsonObject>::read(v);
        QMap<QString, DecodedType<F>> out;
        for (auto it = object.constBegin(), end = object.constEnd(); it != end; ++it) {
            const QString key = it.key();
            const detail::PathNode node{v.pathNode(), JsonKey(key)};
            out.insert(key, detail::invoke(decode, JsonValueReader(it.value(), &node)));
        }
        return out;
    };
}

template <class F> auto enumeration(F fromRawValue, QLatin1StringView typeName) {
    return [fromRawValue = std::move(fromRawValue), typeName](const JsonValueReader& v) {
        const QString raw = v.toString();
        auto value = fromRawValue(raw);
        if (!value) {
            v.dataCorrupted(
                QStringLiteral("Cannot initialize %1 from invalid String value %2").arg(typeName, raw));
        }
        return *std::move(value);
    };
}

template <class T, class F> T decode(const QByteArray& bytes, F&& decoder) {
    const detail::PathNode node;
    if (bytes.size() > detail::Tape::kMaxSize) {
        const QJsonValue root = parse(bytes);
        return detail::invoke(decoder, JsonValueReader(root, &node));
    }
    const detail::Tape tape(bytes);
    return detail::invoke(decoder, JsonValueReader(tape, 0, &node));
}

template <HasConverter T> T decode(const QByteArray& bytes) {
    return decode<T>(bytes, &Converter<T>::read);
}

// A text parsed once and kept with its bytes, for values read from it later and elsewhere.
class ParsedText {
public:
    // Strict parse, as json::decode; throws DecodingError. Larger than Tape::kMaxSize →
    // dataCorrupted too (read such a text through json::parse).
    explicit ParsedText(QByteArray bytes);
    ParsedText(const ParsedText&) = delete;
    ParsedText& operator=(const ParsedText&) = delete;

    const detail::Tape& tape() const { return m_tape; }

private:
    QByteArray m_bytes; // before m_tape, which points into it
    detail::Tape m_tape;
};

} // namespace json

// A JSON value handed on: a Qt value, or a node of a parsed text that it shares. Readers read
// the latter in place; a Qt value is built from it only when one is asked for.
class SharedJson {
public:
    SharedJson() = default; // null
    SharedJson(QJsonValue value) : m_value(std::move(value)) {}
    SharedJson(std::shared_ptr<const json::ParsedText> text, quint32 index)
        : m_text(std::move(text)), m_index(index) {}

    QJsonValue toJsonValue() const;
    operator QJsonValue() const { return toJsonValue(); }
    QJsonValue::Type type() const;

    // A reader of the value at path; valid while this value lives.
    JsonValueReader reader(const json::detail::PathNode* path) const {
        return m_text ? JsonValueReader(m_text->tape(), m_index, path) : JsonValueReader(m_value, path);
    }

    friend bool operator==(const SharedJson& a, const SharedJson& b) {
        return a.toJsonValue() == b.toJsonValue();
    }
    friend bool operator==(const SharedJson& a, const QJsonValue& b) { return a.toJsonValue() == b; }
    friend bool operator==(const QJsonValue& a, const SharedJson& b) { return a == b.toJsonValue(); }

private:
    QJsonValue m_value;
    std::shared_ptr<const json::ParsedText> m_text;
    quint32 m_index = 0;
};

// ---------------------------------------------------------------------------------------------
// Writing

class JsonObjectWriter;

namespace json {

template <class T>
concept EncodableRecord = requires(const T& value, JsonObjectWriter& writer) {
    value.encode(writer);
};
template <class T>
concept RawValueEnum = std::is_enum_v<T> && requires(T value) {
    rawValue(value);
};

namespace detail {
void writeString(QByteArray& out, QStringView text);
void writeString(QByteArray& out, QLatin1StringView text);
void writeDouble(QByteArray& out, double value);
void writeInteger(QByteArray& out, qint64 value);
void writeUnsigned(QByteArray& out, quint64 value);
void writeJson(QByteArray& out, const QJsonValue& value);
} // namespace detail

// Appends the JSON form of value to out.
template <class T> void write(QByteArray& out, const T& value);

} // namespace json

// Compact JSON object text in insertion order.
class JsonObjectWriter {
public:
    // A field; an absent std::optional leaves the key out.
    template <class T> JsonObjectWriter& field(const JsonKey& key, const T& value) {
        if constexpr (IsOptional<T>::value) {
            if (value) {
                field(key, *value);
            }
        } else {
            writeKey(key);
            json::write(m_bytes, value);
        }
        return *this;
    }
    // A field written as convert(value) (convert(*value) for a present optional).
    template <class T, class F> JsonObjectWriter& field(const JsonKey& key, const T& value, F&& convert) {
        if constexpr (IsOptional<T>::value) {
            if (value) {
                field(key, convert(*value));
            }
        } else {
            field(key, convert(value));
        }
        return *this;
    }
    // A literal null (only where a field must be present as null).
    JsonObjectWriter& nullField(const JsonKey& key);
    // A field whose value is already JSON text.
    JsonObjectWriter& rawField(const JsonKey& key, QByteArrayView json);

    bool isEmpty() const { return m_bytes.isEmpty(); }
    QByteArray toJson() const;

private:
    template <class T> struct IsOptional : std::false_type {};
    template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
    void writeKey(const JsonKey& key);

    QByteArray m_bytes; // fields so far, without the braces
};

namespace json {

template <class T> void write(QByteArray& out, const T& value) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::same_as<U, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::integral<U>) {
        if constexpr (std::is_signed_v<U>) {
            detail::writeInteger(out, value);
        } else {
            detail::writeUnsigned(out, value);
        }
    } else if constexpr (std::floating_point<U>) {
        detail::writeDouble(out, static_cast<double>(value));
    } else if constexpr (std::same_as<U, QString> || std::same_as<U, QStringView>) {
        detail::writeString(out, QStringView(value));
    } else if constexpr (std::same_as<U, QLatin1StringView>) {
        detail::writeString(out, value);
    } else if constexpr (std::same_as<U, QJsonValue> || std::same_as<U, QJsonObject> ||
                         std::same_as<U, QJsonArray>) {
        detail::writeJson(out, QJsonValue(value));
    } else if constexpr (std::same_as<U, JsonObjectWriter>) {
        out += value.toJson();
    } else if constexpr (EncodableRecord<U>) {
        JsonObjectWriter writer;
        value.encode(writer);
        out += writer.toJson();
    } else if constexpr (RawValueEnum<U>) {
        write(out, rawValue(value));
    } else if constexpr (requires {
                             value.has_value();
                             *value;
                         }) {
        if (value) {
            write(out, *value);
        } else {
            out += "null";
        }
    } else if constexpr (std::same_as<U, QByteArray>) {
        static_assert(sizeof(U) == 0, "bytes have no JSON form: write text or a raw field");
    } else if constexpr (requires {
                             value.constKeyValueBegin();
                             value.constKeyValueEnd();
                         }) {
        out += '{';
        bool first = true;
        for (auto it = value.constKeyValueBegin(); it != value.constKeyValueEnd(); ++it) {
            if (!first) {
                out += ',';
            }
            first = false;
            write(out, (*it).first);
            out += ':';
            write(out, (*it).second);
        }
        out += '}';
    } else if constexpr (requires {
                             value.begin();
                             value.end();
                         }) {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) {
                out += ',';
            }
            first = false;
            write(out, element);
        }
        out += ']';
    } else {
        static_assert(sizeof(U) == 0, "no JSON form for this type");
    }
}

// The compact JSON text of one value.
template <class T> QByteArray encode(const T& value) {
    QByteArray out;
    write(out, value);
    return out;
}

} // namespace json

} // namespace vesk
