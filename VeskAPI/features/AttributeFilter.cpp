/*
 * Turns the JSON description of a content kind's attributes into typed fields and values, and a
 * chosen value back into JSON for a filter. The JSON type met while decoding picks the alternative
 * of the value's variant; writing, equality and hashing then all work on that same variant.
 */
#include "VeskAPI/features/AttributeFilter.h"

#include "VeskAPI/models/ModelJson.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/RawValue.h"

#include <array>
#include <cmath>

namespace vesk {

namespace {
// Paired with the enumerators by position, so both must keep the same order: enumList comes
// second, as does enum_list.
constexpr std::array<QStringView, 5> kFieldTypes{u"enum", u"enum_list", u"boolean", u"string", u"number"};
} // namespace

QString rawValue(AttributeOptionFieldType value) {
    return rawFromTable(kFieldTypes, value);
}
template <>
std::optional<AttributeOptionFieldType> fromRawValue<AttributeOptionFieldType>(const QString& raw) {
    return enumFromTable<AttributeOptionFieldType>(kFieldTypes, raw);
}

AttributeOptionValue AttributeOptionValue::decode(const JsonValueReader& v) {
    switch (v.type()) {
    case QJsonValue::Bool:
        return boolean(v.toBool());
    case QJsonValue::Double:
        // Whole numbers and fractions both end up as doubles.
        return number(v.toDouble());
    case QJsonValue::String:
        return string(v.toString());
    // Null, arrays and objects end here; the coding path in the error tells which element was at
    // fault.
    default:
        throw DecodingError(DecodingError::Kind::typeMismatch, v.codingPath(),
                            QStringLiteral("Unsupported attribute option value type."));
    }
}

QJsonValue AttributeOptionValue::toJson() const {
    // One generic visitor is enough because QJsonValue can be built from each alternative; a bool
    // stays a JSON Boolean and does not become 0 or 1.
    return std::visit([](const auto& v) { return QJsonValue(v); }, m_value);
}

bool operator==(const AttributeOptionValue& a, const AttributeOptionValue& b) {
    return a.m_value == b.m_value;
}

size_t AttributeOptionValue::hash(size_t seed) const {
    // The alternative's index goes in first, so that true and 1.0, which are unequal here, do not
    // feed the same input to the hash.
    seed = qHashMulti(seed, m_value.index());
    return std::visit(
        [seed](const auto& payload) -> size_t {
            using P = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<P, double>)
                return qHashMulti(seed, payload == 0.0 ? 0.0 : payload); // 0.0 and -0.0 are equal
            else
                return qHashMulti(seed, payload);
        },
        m_value);
}

AttributeOptionField AttributeOptionField::decode(const JsonObjectReader& r) {
    AttributeOptionField f;
    f.key = r.required<QString>("key");
    f.displayName = r.required<QString>("display_name");
    f.fieldType = r.required("field_type", models::strictEnum<AttributeOptionFieldType>(
                                               QLatin1StringView("AttributeOptionFieldType")));
    f.values = r.required("values", json::listOf(&AttributeOptionValue::decode));
    // Read as required, so a field without used values has to carry an empty list.
    f.userValues = r.required("user_values", json::listOf<QString>());
    return f;
}

AttributeOptionsResponse AttributeOptionsResponse::decode(const JsonObjectReader& r) {
    AttributeOptionsResponse v;
    v.contentKind = r.required<QString>("content_kind");
    v.fields = r.required("fields", json::listOf(&AttributeOptionField::decode));
    return v;
}

// These keys are camelCase, unlike the snake_case keys the decoders above read.
QJsonObject RemmetAttributeFilter::argumentMap() const {
    return QJsonObject{{QStringLiteral("fieldKey"), fieldKey}, {QStringLiteral("value"), value.toJson()}};
}

} // namespace vesk
