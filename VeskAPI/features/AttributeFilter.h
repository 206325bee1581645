#pragma once
// The attribute vocabulary of one content kind (fields, types, offered and used values) and
// the filter a client sends back when it lists items.

#include "platform/foundation/RawValue.h"

#include <QHashFunctions>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <variant>

namespace vesk {

class JsonObjectReader;
class JsonValueReader;

enum class AttributeOptionFieldType { enumValue, enumList, boolean, string, number };
QString rawValue(AttributeOptionFieldType value);
template <>
std::optional<AttributeOptionFieldType> fromRawValue<AttributeOptionFieldType>(const QString& raw);

class AttributeOptionValue {
public:
    using Value = std::variant<QString, double, bool>;
    static AttributeOptionValue string(QString v) { return AttributeOptionValue(Value(std::move(v))); }
    static AttributeOptionValue number(double v) { return AttributeOptionValue(Value(v)); }
    static AttributeOptionValue boolean(bool v) { return AttributeOptionValue(Value(v)); }
    const Value& value() const { return m_value; }

    // Tried as a Boolean, a whole number, a number, a text, in that order.
    static AttributeOptionValue decode(const JsonValueReader& reader);
    // The single JSON value (numbers as doubles).
    QJsonValue toJson() const;

    friend bool operator==(const AttributeOptionValue& a, const AttributeOptionValue& b);
    // The case index, then the payload.
    size_t hash(size_t seed) const;
    friend size_t qHash(const AttributeOptionValue& v, size_t seed = 0) { return v.hash(seed); }

private:
    explicit AttributeOptionValue(Value v) : m_value(std::move(v)) {}
    Value m_value;
};

struct AttributeOptionField {
    QString key;
    QString displayName;
    AttributeOptionFieldType fieldType = AttributeOptionFieldType::string;
    QList<AttributeOptionValue> values;
    QStringList userValues;

    const QString& id() const { return key; }
    static AttributeOptionField decode(const JsonObjectReader& reader);
    friend bool operator==(const AttributeOptionField&, const AttributeOptionField&) = default;
    friend size_t qHash(const AttributeOptionField& f, size_t seed = 0) {
        seed = qHashMulti(seed, f.key, f.displayName, int(f.fieldType), f.userValues);
        for (const auto& v : f.values)
            seed = qHashMulti(seed, v);
        return seed;
    }
};

struct AttributeOptionsResponse {
    QString contentKind;
    QList<AttributeOptionField> fields;
    static AttributeOptionsResponse decode(const JsonObjectReader& reader);
};

struct RemmetAttributeFilter {
    QString fieldKey;
    AttributeOptionValue value = AttributeOptionValue::string(QString());

    // {"fieldKey": ..., "value": ...}, the element of "attributeFilters".
    QJsonObject argumentMap() const;
    friend bool operator==(const RemmetAttributeFilter&, const RemmetAttributeFilter&) = default;
    friend size_t qHash(const RemmetAttributeFilter& f, size_t seed = 0) {
        return qHashMulti(seed, f.fieldKey, f.value);
    }
};

} // namespace vesk
