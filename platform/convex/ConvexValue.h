#pragma once
// Values of the realtime backend and their wire form ("Convex JSON"): plain JSON plus
// {"$integer"}, {"$float"} and {"$bytes"} for what JSON cannot carry. Objects keep their
// keys sorted, which is also the order the wire needs.
//
// A value read from a parsed server message whose wire form is plain JSON as it stands (no
// special forms, field names the wire allows, every number one a double holds exactly) stays
// a node of that message: records decode from it in place (toSharedJson), and it is built into
// this class's own form only when something asks for that.

#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace vesk {

// A value that breaks the wire rules (bad base64, a $float holding a normal number, a field
// name starting with '$', …). The reader of a server message turns it into a reset.
class ConvexValueError final : public Error {
public:
    explicit ConvexValueError(QString message) : m_message(std::move(message)) {}
    QString typeName() const override { return QStringLiteral("ConvexValueError"); }
    QString description() const override;
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

class ConvexValue {
public:
    using Array = std::vector<ConvexValue>;
    using Object = std::map<QString, ConvexValue>;
    struct Bytes {
        QByteArray data;
        bool operator==(const Bytes&) const = default;
    };

    ConvexValue() = default; // null
    ConvexValue(std::nullptr_t) {}
    ConvexValue(bool b) : m_value(b) {}
    ConvexValue(double d) : m_value(d) {}
    ConvexValue(qint64 i) : m_value(i) {}
    ConvexValue(QString s) : m_value(std::move(s)) {}
    ConvexValue(Bytes b) : m_value(std::move(b)) {}
    ConvexValue(Array a) : m_value(std::move(a)) {}
    ConvexValue(Object o) : m_value(std::move(o)) {}
    // Say which number or text is meant: qint64{…}, 1.0, QStringLiteral(…).
    ConvexValue(int) = delete;
    ConvexValue(const char*) = delete;

    bool isNull() const { return std::holds_alternative<std::monostate>(variant()); }
    template <class T> bool is() const { return std::holds_alternative<T>(variant()); }
    template <class T> const T& get() const { return std::get<T>(variant()); }

    // Plain JSON in: every number is a float64 (the program sends whole numbers as doubles).
    static ConvexValue fromJson(const QJsonValue& json);
    // Plain JSON out, for callers that decode records: int64 stays a whole number, special
    // floats stay doubles (NaN, ±Inf, -0), bytes become standard base64 text.
    QJsonValue toJson() const;

    // The wire form. Throws ConvexValueError for a field name the backend refuses.
    QJsonValue toWire() const;
    // Strict reading of the wire form; throws ConvexValueError.
    static ConvexValue fromWire(const QJsonValue& wire);
    // The same for a value of a parsed text (`text` the one the reader reads in place, or null
    // for a reader of a Qt value); a plain container stays a node of the text.
    static ConvexValue fromWire(const JsonValueReader& wire,
                                const std::shared_ptr<const json::ParsedText>& text);

    // Plain JSON for records to decode, as toJson gives it; without building anything for a
    // value that is still a node of its message.
    SharedJson toSharedJson() const;

    // Compact JSON text of the wire form (what an application error carries as its data).
    QString toWireText() const;

    bool operator==(const ConvexValue& other) const;

private:
    using Variant = std::variant<std::monostate, bool, double, qint64, QString, Bytes, Array, Object>;
    class Unread;

    const Variant& variant() const { return m_unread ? built() : m_value; }
    const Variant& built() const;

    Variant m_value;
    // A plain container still in its message, and m_value's form once built from it.
    std::shared_ptr<const Unread> m_unread;
};

namespace convexwire {
// Base64 of exactly 8 little-endian bytes (timestamps, $integer).
QString encodeU64(quint64 value);
// Standard alphabet with padding; '-' and '_' accepted; length a multiple of 4. Throws.
QByteArray decodeBase64(const QString& text);
quint64 decodeU64(const QString& text);
} // namespace convexwire

} // namespace vesk
