#include "platform/foundation/Json.h"

#include <QJsonDocument>
#include <QLocale>

#include <cmath>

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
    const qint64 whole = value.toInteger(0);
    if (whole != 0 || value.toDouble() == 0.0) {
        return whole;
    }
    return std::nullopt;
}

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

void writeUtf8String(QByteArray& out, const QByteArray& utf8) {
    out += '"';
    writeUtf8Body(out, utf8);
    out += '"';
}

// An unpaired surrogate has no UTF-8 form: it goes out as its \u escape, so the text reads
// back exactly as it was.
void writeUtf16String(QByteArray& out, QStringView text) {
    out += '"';
    qsizetype runStart = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i;
            continue;
        }
        if (!QChar::isSurrogate(c)) {
            continue;
        }
        writeUtf8Body(out, text.mid(runStart, i - runStart).toUtf8());
        out += "\\u";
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

} // namespace

namespace json::detail {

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

void fail(DecodingError::Kind kind, const PathNode* node, const QString& debugDescription) {
    throw DecodingError(kind, codingPath(node), debugDescription);
}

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

void integerOutOfRange(const JsonValueReader& v, QLatin1StringView typeName) {
    v.dataCorrupted(
        QStringLiteral("Parsed JSON number <%1> does not fit in %2.").arg(numberText(v.raw()), typeName));
}

void writeString(QByteArray& out, QStringView text) {
    writeUtf16String(out, text);
}

void writeString(QByteArray& out, QLatin1StringView text) {
    writeUtf8String(out, QString(text).toUtf8());
}

void writeDouble(QByteArray& out, double value) {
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
        out += QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
        break;
    case QJsonValue::Object:
        out += QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
        break;
    }
}

} // namespace json::detail

// ---------------------------------------------------------------------------------------------

void JsonValueReader::typeMismatch(QLatin1StringView expectedType) const {
    using Kind = DecodingError::Kind;
    const QJsonValue::Type found = type();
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

QString JsonValueReader::toString() const {
    if (type() != QJsonValue::String) {
        typeMismatch(json::Converter<QString>::typeName);
    }
    return visit([](const auto& value) { return value.toString(); });
}

bool JsonValueReader::toBool() const {
    if (type() != QJsonValue::Bool) {
        typeMismatch(json::Converter<bool>::typeName);
    }
    return visit([](const auto& value) { return value.toBool(); });
}

double JsonValueReader::toDouble() const {
    if (type() != QJsonValue::Double) {
        typeMismatch(json::Converter<double>::typeName);
    }
    return visit([](const auto& value) { return value.toDouble(); });
}

qint64 JsonValueReader::toInt64() const {
    static constexpr QLatin1StringView typeName("Int64");
    if (type() != QJsonValue::Double) {
        typeMismatch(typeName);
    }
    if (auto whole = visit([](const auto& value) { return exactInteger(value); })) {
        return *whole;
    }
    const double d = visit([](const auto& value) { return value.toDouble(); });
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
    if (auto whole = visit([](const auto& value) { return exactInteger(value); })) {
        return *whole;
    }
    const double truncated = std::trunc(visit([](const auto& value) { return value.toDouble(); }));
    if (truncated >= -kTwoTo63 && truncated < kTwoTo63) {
        return static_cast<qint64>(truncated);
    }
    json::detail::integerOutOfRange(*this, typeName);
}

JsonObjectReader JsonValueReader::object() const& {
    if (type() != QJsonValue::Object) {
        typeMismatch(json::Converter<QJsonObject>::typeName);
    }
    return JsonObjectReader(visit([](const auto& value) { return value.toObject(); }), *m_path);
}

QJsonArray JsonValueReader::array() const {
    if (type() != QJsonValue::Array) {
        typeMismatch(json::Converter<QJsonArray>::typeName);
    }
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
    if (error.error != QJsonParseError::NoError || document.array().size() != 1) {
        invalid();
    }
    return document.array().at(0);
}

// ---------------------------------------------------------------------------------------------

JsonObjectReader JsonObjectReader::nested(const JsonKey& key) const& {
    const auto element = find(key);
    if (typeOf(element) == QJsonValue::Undefined) {
        keyNotFound(key);
    }
    const json::detail::PathNode node{&m_node, key};
    return JsonValueReader(*element, &node).object();
}

std::optional<JsonObjectReader> JsonObjectReader::optionalNested(const JsonKey& key) const& {
    const auto element = find(key);
    if (isAbsent(typeOf(element))) {
        return std::nullopt;
    }
    const json::detail::PathNode node{&m_node, key};
    return JsonValueReader(*element, &node).object();
}

void JsonObjectReader::dataCorrupted(const QString& debugDescription) const {
    json::detail::fail(DecodingError::Kind::dataCorrupted, &m_node, debugDescription);
}

void JsonObjectReader::dataCorrupted(const JsonKey& key, const QString& debugDescription) const {
    const json::detail::PathNode node{&m_node, key};
    json::detail::fail(DecodingError::Kind::dataCorrupted, &node, debugDescription);
}

void JsonObjectReader::keyNotFound(const JsonKey& key) const {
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
    m_bytes += json;
    return *this;
}

QByteArray JsonObjectWriter::toJson() const {
    return '{' + m_bytes + '}';
}

} // namespace vesk
