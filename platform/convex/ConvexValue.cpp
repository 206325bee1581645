/*
 * Converts values between the in-memory variant, ordinary JSON, and a wire form that adds one-key
 * objects for what plain JSON cannot carry exactly. fromWire and toWire are the strict pair and
 * throw ConvexValueError, while fromJson and toJson recurse the same way but neither read nor
 * write special forms. A container that arrives in parsed text and passes isPlain stays there as
 * an Unread, and its decoding waits until the variant is needed. toSharedJson can pass such a
 * container on without decoding it.
 */
#include "platform/convex/ConvexValue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

namespace vesk {

QString ConvexValueError::description() const {
    return QStringLiteral("ConvexValueError(message: %1)").arg(quotedForDescription(m_message));
}

namespace convexwire {

namespace {
// Shifts instead of copying memory, so the byte order is the same on every host: 258 (0x0102)
// gives 02 01 and then six zero bytes.
QByteArray littleEndian(quint64 value) {
    QByteArray bytes(8, '\0');
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    }
    return bytes;
}
quint64 fromLittleEndian(const QByteArray& bytes) {
    quint64 value = 0;
    for (int i = 0; i < 8; ++i) {
        // The cast to unsigned char comes first because a plain char may be signed: 0xff would
        // widen to all ones and spoil the higher bytes. Callers must have checked that there are 8
        // bytes.
        value |= quint64(static_cast<unsigned char>(bytes[i])) << (8 * i);
    }
    return value;
}
} // namespace

// The text is 12 characters with padding; 1 becomes "AQAAAAAAAAA=".
QString encodeU64(quint64 value) {
    return QString::fromLatin1(littleEndian(value).toBase64());
}

QByteArray decodeBase64(const QString& text) {
    // Padding is required, so "AQ" is refused here while "AQ==" goes on. Empty text passes and
    // decodes to no bytes.
    if (text.size() % 4 != 0) {
        throw ConvexValueError(QStringLiteral("base64 length is not a multiple of 4"));
    }
    QByteArray ascii = text.toLatin1();
    // Maps the URL-safe alphabet onto the standard one, so both decode through the single strict
    // call below.
    for (char& c : ascii) {
        if (c == '-') {
            c = '+';
        } else if (c == '_') {
            c = '/';
        }
    }
    auto result = QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors);
    if (!result) {
        throw ConvexValueError(QStringLiteral("invalid base64"));
    }
    return *result;
}

quint64 decodeU64(const QString& text) {
    const QByteArray bytes = decodeBase64(text);
    if (bytes.size() != 8) {
        throw ConvexValueError(QStringLiteral("a 64-bit value must be 8 bytes"));
    }
    return fromLittleEndian(bytes);
}

} // namespace convexwire

namespace {

// NaN and the infinities have no JSON number. Negative zero compares equal to 0.0, so only its
// sign bit tells it apart.
bool isSpecialFloat(double d) {
    return std::isnan(d) || std::isinf(d) || (d == 0.0 && std::signbit(d));
}

// Applied on both reading and writing. An empty name passes. Any change here must be made in
// isAllowedFieldName too, or the deferred path would accept names that this one refuses.
void checkFieldName(const QString& name) {
    if (name.size() > 1024) {
        throw ConvexValueError(QStringLiteral("field name longer than 1024 characters"));
    }
    if (name.startsWith(u'$')) {
        throw ConvexValueError(QStringLiteral("field name starts with '$'"));
    }
    for (QChar c : name) {
        if (c.unicode() < 32 || c.unicode() > 126) {
            throw ConvexValueError(QStringLiteral("field name holds a character outside ASCII 32..126"));
        }
    }
}

QJsonObject special(const QString& key, const QByteArray& bytes) {
    return QJsonObject{{key, QString::fromLatin1(bytes.toBase64())}};
}

// checkFieldName's rules on a key of a tape (its bytes, so ASCII is one byte a character).
bool isAllowedFieldName(const json::detail::Tape& tape, const json::detail::TapeNode& key) {
    const auto* data = reinterpret_cast<const unsigned char*>(tape.stringData(key));
    // The size test guards data[0], since an empty key is allowed and has no first byte.
    if (key.size > 1024 || (key.size > 0 && data[0] == '$')) {
        return false;
    }
    for (quint32 i = 0; i < key.size; ++i) {
        // Every byte of a non-ASCII UTF-8 character is 128 or more, so this refuses such names
        // just as the check on decoded characters does.
        if (data[i] < 32 || data[i] > 126) {
            return false;
        }
    }
    return true;
}

// Whether the wire form at node `first` is plain JSON that reads the same as fromWire's value
// does through toJson: no special form anywhere (they are objects with a key starting with
// '$'), only field names the wire allows, and no whole number a double would round. Anything
// else goes the long way, which also gives the exact error.
bool isPlain(const json::detail::Tape& tape, quint32 first) {
    using json::detail::TapeNode;
    // Beyond 2^53 a double skips whole numbers: 9007199254740993 would read as 9007199254740992.
    // The limit itself is exact and stays plain.
    constexpr qint64 kExactInDouble = qint64(1) << 53;
    const quint32 end = tape.next(first);
    // Walks the whole subtree as one flat run of nodes, so nested containers are covered without
    // recursion.
    for (quint32 i = first; i < end; ++i) {
        const TapeNode& node = tape.node(i);
        if (node.kind == TapeNode::Integer &&
            (node.integer > kExactInDouble || node.integer < -kExactInDouble)) {
            return false;
        }
        if (node.kind == TapeNode::Object) {
            // For an object, size is the index where its nodes end, whereas for a key it is the
            // byte length. The value sits right after its key, so next(key + 1) steps over the
            // value, however deep, to the following key. Keys inside nested objects are checked
            // when the outer loop reaches those objects.
            for (quint32 key = i + 1; key < node.size; key = tape.next(key + 1)) {
                if (!isAllowedFieldName(tape, tape.node(key))) {
                    return false;
                }
            }
        }
    }
    return true;
}

} // namespace

// A plain container still in its message; built into the variant on first use (from any
// thread: the copies of one value share it).
class ConvexValue::Unread {
public:
    explicit Unread(SharedJson json) : m_json(std::move(json)) {}
    const SharedJson& json() const { return m_json; }
    const Variant& built() const {
        // Goes through the QJsonValue overload, which decodes at once; the overload that takes a
        // reader could produce another Unread. If decoding threw, call_once would leave the flag
        // unset and the next caller would try again.
        std::call_once(m_once, [this] { m_built = fromWire(m_json.toJsonValue()).m_value; });
        return m_built;
    }

private:
    SharedJson m_json;
    mutable std::once_flag m_once;
    mutable Variant m_built;
};

// Requires m_unread to be set; it is dereferenced without a test.
const ConvexValue::Variant& ConvexValue::built() const {
    return m_unread->built();
}

ConvexValue ConvexValue::fromWire(const JsonValueReader& wire,
                                  const std::shared_ptr<const json::ParsedText>& text) {
    const bool container = wire.type() == QJsonValue::Array || wire.type() == QJsonValue::Object;
    // The tape comparison matters because a node index means something only within its own tape.
    // Without it, an index from another text would pick an unrelated node. Scalars are decoded
    // directly, as are containers that isPlain turns down.
    if (container && text && wire.tape() == &text->tape() && isPlain(text->tape(), wire.tapeIndex())) {
        ConvexValue value;
        value.m_unread = std::make_shared<const Unread>(SharedJson(text, wire.tapeIndex()));
        return value;
    }
    return fromWire(wire.raw());
}

// Handing out the message's own JSON agrees with toJson, because isPlain let in no special form
// that would read differently.
SharedJson ConvexValue::toSharedJson() const {
    return m_unread ? m_unread->json() : SharedJson(toJson());
}

// Null and undefined both become null, and every number becomes a double, never an integer. An
// object such as {"$integer": "..."} stays an ordinary object here.
ConvexValue ConvexValue::fromJson(const QJsonValue& json) {
    switch (json.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {};
    case QJsonValue::Bool:
        return json.toBool();
    case QJsonValue::Double:
        return json.toDouble();
    case QJsonValue::String:
        return json.toString();
    case QJsonValue::Array: {
        Array out;
        const QJsonArray array = json.toArray();
        out.reserve(array.size());
        for (const auto& element : array) {
            out.push_back(fromJson(element));
        }
        return out;
    }
    case QJsonValue::Object: {
        Object out;
        const QJsonObject object = json.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            out.emplace(it.key(), fromJson(it.value()));
        }
        return out;
    }
    }
    return {};
}

// Loses type information: bytes become plain base64 text, which fromJson reads back as a string.
// Use toWire when the value has to survive a round trip.
QJsonValue ConvexValue::toJson() const {
    struct Visitor {
        QJsonValue operator()(std::monostate) const { return QJsonValue::Null; }
        QJsonValue operator()(bool b) const { return b; }
        QJsonValue operator()(double d) const { return d; }
        QJsonValue operator()(qint64 i) const { return i; }
        QJsonValue operator()(const QString& s) const { return s; }
        QJsonValue operator()(const Bytes& b) const { return QString::fromLatin1(b.data.toBase64()); }
        QJsonValue operator()(const Array& a) const {
            QJsonArray out;
            for (const auto& v : a) {
                out.append(v.toJson());
            }
            return out;
        }
        QJsonValue operator()(const Object& o) const {
            QJsonObject out;
            for (const auto& [k, v] : o) {
                out.insert(k, v.toJson());
            }
            return out;
        }
    };
    return std::visit(Visitor{}, variant());
}

QJsonValue ConvexValue::toWire() const {
    struct Visitor {
        QJsonValue operator()(std::monostate) const { return QJsonValue::Null; }
        QJsonValue operator()(bool b) const { return b; }
        QJsonValue operator()(double d) const {
            if (isSpecialFloat(d)) {
                QByteArray bytes(8, '\0');
                // Works on the bit pattern, which keeps a NaN's payload and the sign of zero: -0.0
                // is sent as "AAAAAAAAAIA=".
                const auto bits = std::bit_cast<quint64>(d);
                for (int i = 0; i < 8; ++i) {
                    bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xff);
                }
                return special(QStringLiteral("$float"), bytes);
            }
            return d;
        }
        QJsonValue operator()(qint64 i) const {
            // Integers are wrapped even when small, since a bare number is read back as a double.
            // The cast keeps the two's complement bits, so -1 is sent as "//////////8=".
            return QJsonObject{{QStringLiteral("$integer"), convexwire::encodeU64(static_cast<quint64>(i))}};
        }
        QJsonValue operator()(const QString& s) const { return s; }
        QJsonValue operator()(const Bytes& b) const { return special(QStringLiteral("$bytes"), b.data); }
        QJsonValue operator()(const Array& a) const {
            QJsonArray out;
            for (const auto& v : a) {
                out.append(v.toWire());
            }
            return out;
        }
        QJsonValue operator()(const Object& o) const {
            // QJsonObject keeps its keys sorted by code unit, as the wire wants.
            QJsonObject out;
            for (const auto& [k, v] : o) {
                // fromJson accepts any key, so this is where a bad one is caught. Without it, an
                // ordinary object {"$bytes": "AAAA"} would be read at the other end as three zero
                // bytes.
                checkFieldName(k);
                out.insert(k, v.toWire());
            }
            return out;
        }
    };
    return std::visit(Visitor{}, variant());
}

ConvexValue ConvexValue::fromWire(const QJsonValue& wire) {
    switch (wire.type()) {
    case QJsonValue::Undefined:
        throw ConvexValueError(QStringLiteral("undefined is not a value"));
    case QJsonValue::Null:
        return {};
    case QJsonValue::Bool:
        return wire.toBool();
    case QJsonValue::Double:
        return wire.toDouble();
    case QJsonValue::String:
        return wire.toString();
    case QJsonValue::Array: {
        Array out;
        const QJsonArray array = wire.toArray();
        out.reserve(array.size());
        for (const auto& element : array) {
            out.push_back(fromWire(element));
        }
        return out;
    }
    case QJsonValue::Object:
        break;
    }
    const QJsonObject object = wire.toObject();
    // A special form has exactly one key. With more keys, one starting with '$' falls through to
    // checkFieldName and throws.
    if (object.size() == 1) {
        const QString key = object.begin().key();
        const QJsonValue inner = object.begin().value();
        if (key.startsWith(u'$')) {
            // Must come before the string test, which would refuse the null.
            if (key == u"$commitTs" && inner.isNull()) {
                return {};
            }
            if (!inner.isString()) {
                throw ConvexValueError(key + QStringLiteral(" must hold base64 text"));
            }
            const QByteArray bytes = convexwire::decodeBase64(inner.toString());
            if (key == u"$bytes") {
                return Bytes{bytes};
            }
            // "$bytes" has already returned, as it may have any length; the remaining forms are
            // 64-bit values.
            if (bytes.size() != 8) {
                throw ConvexValueError(key + QStringLiteral(" must hold 8 bytes"));
            }
            quint64 bits = 0;
            for (int i = 0; i < 8; ++i) {
                bits |= quint64(static_cast<unsigned char>(bytes[i])) << (8 * i);
            }
            if (key == u"$integer") {
                return static_cast<qint64>(bits);
            }
            if (key == u"$float") {
                const double d = std::bit_cast<double>(bits);
                // Gives each number a single wire form: 1.5 must come as a bare number, and
                // wrapping it in "$float" is an error.
                if (!isSpecialFloat(d)) {
                    throw ConvexValueError(QStringLiteral("$float holds an ordinary number"));
                }
                return d;
            }
            throw ConvexValueError(QStringLiteral("unsupported special form ") + key);
        }
    }
    Object out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        checkFieldName(it.key());
        out.emplace(it.key(), fromWire(it.value()));
    }
    return out;
}

QString ConvexValue::toWireText() const {
    const QJsonValue wire = toWire();
    if (wire.isObject()) {
        return QString::fromUtf8(QJsonDocument(wire.toObject()).toJson(QJsonDocument::Compact));
    }
    if (wire.isArray()) {
        return QString::fromUtf8(QJsonDocument(wire.toArray()).toJson(QJsonDocument::Compact));
    }
    // A scalar: wrap it in an array and strip the brackets.
    const QByteArray text = QJsonDocument(QJsonArray{wire}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

bool ConvexValue::operator==(const ConvexValue& other) const {
    if (is<double>() && other.is<double>()) {
        // Bitwise, so NaN equals NaN and -0 differs from 0: round trips must keep both.
        return std::bit_cast<quint64>(get<double>()) == std::bit_cast<quint64>(other.get<double>());
    }
    // Different alternatives are never equal, so the integer 1 differs from the double 1.0.
    // Elements of containers are compared through this operator again, so the bitwise rule holds
    // for nested doubles too.
    return variant() == other.variant();
}

} // namespace vesk
