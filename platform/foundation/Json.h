#pragma once
// Strict JSON reading and ordered JSON writing.
//
// Reading: bytes are parsed with QJsonDocument (json::parse), then read through a
// JsonObjectReader that applies the presence rules and exact converters and names the
// coding path of the first failure in a DecodingError. One small function per record:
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
// past 2^53 a double read rounds. Duplicate keys: the last one wins (QJsonDocument).
//
// Keys: string literals (looked up without allocating) or QStrings. Readers hold a pointer to
// their parent's path: a nested reader must not outlive the reader it came from.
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
#include <limits>
#include <optional>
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

} // namespace json::detail

// One JSON value and where it sits. Handed to converters; valid only during the call.
// It reads an object member or array element in place (no QJsonValue copy, no reference-count
// traffic), or a QJsonValue held elsewhere; either must outlive the reader.
class JsonValueReader {
public:
    JsonValueReader(const QJsonValue& value, const json::detail::PathNode* path)
        : m_value(&value), m_type(value.type()), m_path(path) {}
    JsonValueReader(QJsonValueConstRef element, const json::detail::PathNode* path)
        : m_element(element), m_type(element.type()), m_path(path) {}

    QJsonValue::Type type() const { return m_type; }
    QJsonValue raw() const { return m_value ? *m_value : QJsonValue(*m_element); }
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

private:
    // Calls read with the value itself: a const QJsonValue& or a QJsonValueConstRef.
    template <class F> decltype(auto) visit(F&& read) const {
        return m_value ? read(*m_value) : read(*m_element);
    }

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

    const QJsonObject& object() const { return m_object; }
    CodingPath codingPath() const { return json::detail::codingPath(&m_node); }
    const json::detail::PathNode* pathNode() const { return &m_node; }

    bool contains(const JsonKey& key) const { return typeOf(find(key)) != QJsonValue::Undefined; }
    // Present and null.
    bool isNull(const JsonKey& key) const { return typeOf(find(key)) == QJsonValue::Null; }
    // The raw value; QJsonValue::Undefined when missing.
    QJsonValue value(const JsonKey& key) const {
        const auto element = find(key);
        return element ? QJsonValue(*element) : QJsonValue(QJsonValue::Undefined);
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
        const auto element = find(key);
        if (!element) {
            keyNotFound(key);
        }
        const json::detail::PathNode node{&m_node, key};
        const JsonValueReader reader(*element, &node);
        if (reader.type() == QJsonValue::Undefined) {
            keyNotFound(key);
        }
        if (reader.type() == QJsonValue::Null) {
            valueNotFound(reader, nullTypeName<F>());
        }
        return json::detail::invoke(decode, reader);
    }
    template <class F> std::optional<json::DecodedType<F>> optional(const JsonKey& key, F&& decode) const {
        const auto element = find(key);
        if (!element) {
            return std::nullopt;
        }
        const json::detail::PathNode node{&m_node, key};
        const JsonValueReader reader(*element, &node);
        if (isAbsent(reader.type())) {
            return std::nullopt;
        }
        return json::detail::invoke(decode, reader);
    }
    template <class F, class T>
    json::DecodedType<F> defaulted(const JsonKey& key, F&& decode, T&& fallback) const {
        const auto element = find(key);
        if (!element) {
            return json::DecodedType<F>(std::forward<T>(fallback));
        }
        const json::detail::PathNode node{&m_node, key};
        const JsonValueReader reader(*element, &node);
        if (isAbsent(reader.type())) {
            return json::DecodedType<F>(std::forward<T>(fallback));
        }
        return json::detail::invoke(decode, reader);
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

    // A literal key is looked for through the object's CBOR view of the same members, in the
    // same order: its linear search tests keys for equality, where QJsonObject's binary search
    // orders them character by character, several times slower on records of a few keys. Large
    // objects keep the binary search (empty view).
    static QCborMap keysOf(const QJsonObject& object) {
        constexpr qsizetype kLinearSearchLimit = 64;
        return object.size() <= kLinearSearchLimit ? QCborMap::fromJsonObject(object) : QCborMap();
    }

    // The member under key, read in place (no QJsonValue copy); nothing when the key is missing.
    std::optional<QJsonValueConstRef> find(const JsonKey& key) const {
        if (!key.isText() && !m_keys.isEmpty()) {
            const auto it = m_keys.constFind(key.latin1());
            if (it == m_keys.constEnd()) {
                return std::nullopt;
            }
            return *(m_object.constBegin() + (it - m_keys.constBegin()));
        }
        const auto it = key.isText() ? m_object.constFind(key.text()) : m_object.constFind(key.latin1());
        if (it == m_object.constEnd()) {
            return std::nullopt;
        }
        return *it;
    }
    // Undefined for a missing member.
    static QJsonValue::Type typeOf(const std::optional<QJsonValueConstRef>& element) {
        return element ? element->type() : QJsonValue::Undefined;
    }
    static bool isAbsent(QJsonValue::Type type) {
        return type == QJsonValue::Undefined || type == QJsonValue::Null;
    }

    QJsonObject m_object;
    QCborMap m_keys; // m_object's members shared, or empty (see keysOf)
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

template <class F> auto listOf(F decode) {
    return [decode = std::move(decode)](const JsonValueReader& v) {
        const QJsonArray array = v.array();
        QList<DecodedType<F>> out;
        out.reserve(array.size());
        qsizetype i = 0;
        for (auto it = array.constBegin(), end = array.constEnd(); it != end; ++it, ++i) {
            const detail::PathNode node{v.pathNode(), std::nullopt, i};
            out.append(detail::invoke(decode, JsonValueReader(*it, &node)));
        }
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
    const QJsonValue root = parse(bytes);
    const detail::PathNode node;
    return detail::invoke(decoder, JsonValueReader(root, &node));
}

template <HasConverter T> T decode(const QByteArray& bytes) {
    return decode<T>(bytes, &Converter<T>::read);
}

} // namespace json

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
