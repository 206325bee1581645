/*
 * Converts feature-flag values between QVariant, plain JSON and a tagged JSON that remembers the
 * kind of value, and turns whole sets of flag assignments into bytes and back. Writing goes down
 * from the snapshot through assignment, metadata and context to the tagged values; decoding climbs
 * the same ladder through the JSON readers, so each pair of functions must agree on member names.
 * The hash functions nest in the same way, ending in the hash of an exposure. All functions work
 * on their arguments alone and share no mutable state.
 */
#include "VeskAPI/telemetry/FeatureFlagValues.h"

#include "platform/foundation/DecodingError.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <limits>

namespace vesk {

using ::qHash;

namespace {
// Indexed by the integer value of Kind, both when writing a tag and when turning a found tag back
// into a Kind. The order must therefore match the enumerators, and the loop bound of 7 in
// decodeTagged must match the length.
const QString caseNames[] = {QStringLiteral("string"), QStringLiteral("bool"),  QStringLiteral("integer"),
                             QStringLiteral("double"), QStringLiteral("array"), QStringLiteral("object"),
                             QStringLiteral("null")};

QJsonObject contextToJson(const FeatureFlagEvaluationContext& c) {
    QJsonObject o{{QStringLiteral("distinctId"), c.distinctId}};
    if (c.anonymousId) {
        o.insert(QStringLiteral("anonymousId"), *c.anonymousId);
    }
    QJsonObject props;
    for (const auto& [k, v] : c.personProperties) {
        props.insert(k, v.toTagged());
    }
    o.insert(QStringLiteral("personProperties"), props);
    return o;
}
FeatureFlagEvaluationContext decodeContext(const JsonObjectReader& r) {
    FeatureFlagEvaluationContext c;
    c.distinctId = r.required<QString>("distinctId");
    c.anonymousId = r.optional<QString>("anonymousId");
    const auto properties = r.required("personProperties", json::mapOf(&FeatureFlagJSONValue::decodeTagged));
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        c.personProperties.emplace(it.key(), it.value());
    }
    return c;
}
// Absent fields are omitted instead of written as null, which is the form the optional reads in
// decodeMetadata expect.
QJsonObject metadataToJson(const FeatureFlagEvaluationMetadata& m) {
    QJsonObject o{{QStringLiteral("context"), contextToJson(m.context)}};
    if (m.requestId) {
        o.insert(QStringLiteral("requestId"), *m.requestId);
    }
    if (m.evaluatedAt) {
        o.insert(QStringLiteral("evaluatedAt"), *m.evaluatedAt);
    }
    if (m.reasonDescription) {
        o.insert(QStringLiteral("reasonDescription"), *m.reasonDescription);
    }
    if (m.flagId) {
        o.insert(QStringLiteral("flagId"), *m.flagId);
    }
    if (m.flagVersion) {
        o.insert(QStringLiteral("flagVersion"), *m.flagVersion);
    }
    return o;
}
FeatureFlagEvaluationMetadata decodeMetadata(const JsonObjectReader& r) {
    // Filled by position, so the order must follow the struct's fields. Swapping flagId and
    // flagVersion would still compile, since both are optional qint64.
    return FeatureFlagEvaluationMetadata{
        r.required("context", &decodeContext), r.optional<QString>("requestId"),
        r.optional<qint64>("evaluatedAt"),     r.optional<QString>("reasonDescription"),
        r.optional<qint64>("flagId"),          r.optional<qint64>("flagVersion")};
}

// The 1 or 0 marks presence, so an absent number does not feed the hash the same input as a
// present 0.
template <typename T> size_t hashOptional(const std::optional<T>& v, size_t seed) {
    return v ? qHashMulti(seed, 1, *v) : qHashMulti(seed, 0);
}
} // namespace

// The factories set the kind together with the one member that belongs to it. Comparison, hashing
// and conversion look at the kind first and read just that member.
FeatureFlagJSONValue FeatureFlagJSONValue::string(QString value) {
    FeatureFlagJSONValue v;
    v.m_kind = Kind::string;
    v.m_string = std::move(value);
    return v;
}
FeatureFlagJSONValue FeatureFlagJSONValue::boolean(bool value) {
    FeatureFlagJSONValue v;
    v.m_kind = Kind::bool_;
    v.m_bool = value;
    return v;
}
FeatureFlagJSONValue FeatureFlagJSONValue::integer(qint64 value) {
    FeatureFlagJSONValue v;
    v.m_kind = Kind::integer;
    v.m_integer = value;
    return v;
}
FeatureFlagJSONValue FeatureFlagJSONValue::number(double value) {
    FeatureFlagJSONValue v;
    v.m_kind = Kind::double_;
    v.m_double = value;
    return v;
}
FeatureFlagJSONValue FeatureFlagJSONValue::array(Array values) {
    FeatureFlagJSONValue v;
    v.m_kind = Kind::array;
    v.m_array = std::move(values);
    return v;
}
FeatureFlagJSONValue FeatureFlagJSONValue::object(Object members) {
    FeatureFlagJSONValue v;
    v.m_kind = Kind::object;
    v.m_object = std::move(members);
    return v;
}

// Absent means the value has no counterpart here. One unconvertible element makes the whole
// surrounding list or map absent, at any depth, so no partly converted container is returned.
std::optional<FeatureFlagJSONValue> FeatureFlagJSONValue::fromJsonObject(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QString:
        return string(value.toString());
    case QMetaType::Bool:
        return boolean(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::UInt:
        return integer(value.toLongLong());
    case QMetaType::ULongLong: {
        const qulonglong u = value.toULongLong();
        // 9223372036854775807 is the largest value that fits; 9223372036854775808 is refused, as
        // the cast below would turn it negative.
        if (u > qulonglong(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return integer(qint64(u));
    }
    case QMetaType::Double:
    case QMetaType::Float:
        return number(value.toDouble());
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        Array out;
        // toList also accepts a QStringList, so both list types share this path.
        for (const QVariant& element : value.toList()) {
            auto converted = fromJsonObject(element);
            if (!converted) {
                return std::nullopt;
            }
            out.push_back(std::move(*converted));
        }
        return array(std::move(out));
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        Object out;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            auto converted = fromJsonObject(it.value());
            if (!converted) {
                return std::nullopt;
            }
            out.emplace(it.key(), std::move(*converted));
        }
        return object(std::move(out));
    }
    case QMetaType::Nullptr:
        return null();
    case QMetaType::QJsonValue: {
        const QJsonValue json = value.toJsonValue();
        // Null and undefined are sorted out before toVariant: the first is a real value, the
        // second is no value. What remains unwraps to an ordinary variant type, so the recursion
        // goes at most one step before reaching another case.
        if (json.isNull()) {
            return null();
        }
        if (json.isUndefined()) {
            return std::nullopt;
        }
        return fromJsonObject(json.toVariant());
    }
    default:
        // An invalid QVariant ends here and is absent, unlike a variant holding nullptr, which
        // becomes the null value.
        return std::nullopt;
    }
}

// The plain form carries no kind: integer 3 and double 3.0 both become the number 3. Use toTagged
// where the value has to be read back exactly.
QJsonValue FeatureFlagJSONValue::jsonObject() const {
    switch (m_kind) {
    case Kind::string:
        return m_string;
    case Kind::bool_:
        return m_bool;
    case Kind::integer:
        return m_integer;
    case Kind::double_:
        return m_double;
    case Kind::array: {
        QJsonArray a;
        for (const auto& v : m_array) {
            a.append(v.jsonObject());
        }
        return a;
    }
    case Kind::object: {
        QJsonObject o;
        for (const auto& [k, v] : m_object) {
            o.insert(k, v.jsonObject());
        }
        return o;
    }
    case Kind::null:
        break;
    }
    return QJsonValue(QJsonValue::Null);
}

// Wraps the payload as {"<kind>":{"_0":payload}}, with an empty inner object for null. The list
// [1, null] becomes {"array":{"_0":[{"integer":{"_0":1}},{"null":{}}]}}.
QJsonObject FeatureFlagJSONValue::toTagged() const {
    QJsonValue payload;
    switch (m_kind) {
    case Kind::array: {
        QJsonArray a;
        for (const auto& v : m_array) {
            // Children are tagged too; calling jsonObject here would lose their kinds, and
            // decodeTagged would find no tag on them.
            a.append(v.toTagged());
        }
        payload = a;
        break;
    }
    case Kind::object: {
        QJsonObject o;
        for (const auto& [k, v] : m_object) {
            o.insert(k, v.toTagged());
        }
        payload = o;
        break;
    }
    case Kind::null:
        return QJsonObject{{caseNames[int(m_kind)], QJsonObject()}};
    default:
        payload = jsonObject();
    }
    return QJsonObject{{caseNames[int(m_kind)], QJsonObject{{QStringLiteral("_0"), payload}}}};
}

FeatureFlagJSONValue FeatureFlagJSONValue::fromTagged(const QJsonValue& value) {
    // The reader is given this node's address, so it has to stay alive until decodeTagged returns.
    const json::detail::PathNode root;
    return decodeTagged(JsonValueReader(value, &root));
}

// Requires exactly one of the seven kind names as a member. Other members are not counted, so
// {"integer":{"_0":1},"x":2} still decodes to integer 1, whereas an object with both "integer" and
// "bool" is rejected.
FeatureFlagJSONValue FeatureFlagJSONValue::decodeTagged(const JsonValueReader& value) {
    const JsonObjectReader r = value.object();
    int found = -1;
    int count = 0;
    for (int i = 0; i < 7; ++i) {
        if (r.contains(caseNames[i])) {
            found = i;
            ++count;
        }
    }
    if (count != 1) {
        // This call must not return: with no tag found, found is still -1 and would index before
        // the start of caseNames.
        json::detail::fail(DecodingError::Kind::typeMismatch, r.pathNode(),
                           QStringLiteral("Invalid number of keys found, expected one."));
    }
    const JsonObjectReader inner = r.nested(caseNames[found]);
    switch (static_cast<Kind>(found)) {
    case Kind::string:
        return string(inner.required<QString>("_0"));
    case Kind::bool_:
        return boolean(inner.required<bool>("_0"));
    case Kind::integer:
        return integer(inner.required<qint64>("_0"));
    case Kind::double_:
        return number(inner.required<double>("_0"));
    case Kind::array: {
        Array out;
        for (FeatureFlagJSONValue& element : inner.list("_0", &FeatureFlagJSONValue::decodeTagged)) {
            out.push_back(std::move(element));
        }
        return array(std::move(out));
    }
    case Kind::object: {
        const auto members = inner.required("_0", json::mapOf(&FeatureFlagJSONValue::decodeTagged));
        Object out;
        for (auto it = members.cbegin(); it != members.cend(); ++it) {
            out.emplace(it.key(), it.value());
        }
        return object(std::move(out));
    }
    case Kind::null:
        break;
    }
    return null();
}

// Values of different kinds are unequal even when their numbers match, so integer 1 differs from
// double 1.0. Arrays and objects compare their elements through this same operator.
bool operator==(const FeatureFlagJSONValue& a, const FeatureFlagJSONValue& b) {
    if (a.m_kind != b.m_kind) {
        return false;
    }
    switch (a.m_kind) {
    case FeatureFlagJSONValue::Kind::string:
        return a.m_string == b.m_string;
    case FeatureFlagJSONValue::Kind::bool_:
        return a.m_bool == b.m_bool;
    case FeatureFlagJSONValue::Kind::integer:
        return a.m_integer == b.m_integer;
    case FeatureFlagJSONValue::Kind::double_:
        return a.m_double == b.m_double;
    case FeatureFlagJSONValue::Kind::array:
        return a.m_array == b.m_array;
    case FeatureFlagJSONValue::Kind::object:
        return a.m_object == b.m_object;
    case FeatureFlagJSONValue::Kind::null:
        return true;
    }
    return false;
}

// Must give equal values equal hashes, so any change to operator== needs a matching one here. The
// using-declaration for ::qHash keeps Qt's overloads for bool, qint64 and double visible; the
// overloads in vesk would otherwise hide them, and argument-dependent lookup finds nothing for
// built-in types.
size_t qHash(const FeatureFlagJSONValue& value, size_t seed) {
    using Kind = FeatureFlagJSONValue::Kind;
    seed = qHashMulti(seed, int(value.kind()));
    switch (value.kind()) {
    case Kind::string:
        return qHash(value.stringValue(), seed);
    case Kind::bool_:
        return qHash(value.boolValue(), seed);
    case Kind::integer:
        return qHash(value.integerValue(), seed);
    case Kind::double_:
        // 0.0 and -0.0 compare equal, so they must hash alike.
        return qHash(value.doubleValue() == 0 ? 0.0 : value.doubleValue(), seed);
    case Kind::array:
        for (const auto& v : value.arrayValue()) {
            // Each element's hash seeds the next, so order counts, as it does in the comparison.
            // An empty array keeps the seed with its kind mixed in.
            seed = qHash(v, seed);
        }
        return seed;
    case Kind::object: {
        // Order-independent: a sum of the members' hashes.
        size_t sum = 0;
        for (const auto& [k, v] : value.objectValue()) {
            // The key's hash seeds the value's, tying the two together: {a:1, b:2} and {a:2, b:1}
            // add up different terms. Overflow of the unsigned sum simply wraps.
            sum += qHash(v, qHash(k));
        }
        return qHashMulti(seed, sum);
    }
    case Kind::null:
        break;
    }
    return seed;
}

// A property that cannot be converted is dropped and the others are kept. Given a number under "a"
// and a list containing a date under "b", the result holds just "a".
FeatureFlagPersonProperties convertPersonProperties(const QVariantMap& properties) {
    FeatureFlagPersonProperties out;
    for (auto it = properties.begin(); it != properties.end(); ++it) {
        if (auto v = FeatureFlagJSONValue::fromJsonObject(it.value())) {
            out.emplace(it.key(), std::move(*v));
        }
    }
    return out;
}

size_t qHash(const FeatureFlagEvaluationContext& value, size_t seed) {
    seed = hashOptional(value.anonymousId, qHash(value.distinctId, seed));
    size_t sum = 0;
    // Summed like the members of an object value, so the order in which properties are visited has
    // no effect.
    for (const auto& [k, v] : value.personProperties) {
        sum += qHash(v, qHash(k));
    }
    return qHashMulti(seed, sum);
}

// Includes requestId and evaluatedAt, so the same flag value obtained by another request normally
// hashes differently. A field may be hashed here only if equality compares it as well.
size_t qHash(const FeatureFlagEvaluationMetadata& value, size_t seed) {
    seed = qHash(value.context, seed);
    seed = hashOptional(value.requestId, seed);
    seed = hashOptional(value.evaluatedAt, seed);
    seed = hashOptional(value.reasonDescription, seed);
    seed = hashOptional(value.flagId, seed);
    return hashOptional(value.flagVersion, seed);
}

QVariant StoredFeatureFlagValue::toVariant() const {
    return isVariant() ? QVariant(m_variant) : QVariant(m_bool);
}

// The payload sits under a member named after the type, as in {"type":"boolean","boolean":true}.
// decode reads the type first and then just that member.
QJsonObject StoredFeatureFlagValue::toJson() const {
    if (isVariant()) {
        return {{QStringLiteral("type"), QStringLiteral("variant")}, {QStringLiteral("variant"), m_variant}};
    }
    return {{QStringLiteral("type"), QStringLiteral("boolean")}, {QStringLiteral("boolean"), m_bool}};
}

StoredFeatureFlagValue StoredFeatureFlagValue::decode(const JsonObjectReader& json) {
    const QString type = json.required<QString>("type");
    if (type == QLatin1String("boolean")) {
        return boolean(json.required<bool>("boolean"));
    }
    if (type == QLatin1String("variant")) {
        return variant(json.required<QString>("variant"));
    }
    // An unknown type is an error, not a default of false. The call does not return, which is why
    // no return statement follows it.
    json.dataCorrupted("type", QStringLiteral("Unknown flag value type \"%1\".").arg(type));
}

size_t qHash(const StoredFeatureFlagValue& value, size_t seed) {
    return value.isVariant() ? qHashMulti(seed, 1, value.variantValue())
                             : qHashMulti(seed, 0, value.boolValue());
}

QJsonObject StoredFeatureFlagAssignment::toJson() const {
    QJsonObject o{{QStringLiteral("value"), value.toJson()}};
    if (metadata) {
        o.insert(QStringLiteral("metadata"), metadataToJson(*metadata));
    }
    return o;
}

// Metadata is optional, so an assignment stored with a value alone still decodes.
StoredFeatureFlagAssignment StoredFeatureFlagAssignment::decode(const JsonObjectReader& json) {
    return StoredFeatureFlagAssignment{json.required("value", &StoredFeatureFlagValue::decode),
                                       json.optional("metadata", &decodeMetadata)};
}

size_t qHash(const StoredFeatureFlagAssignment& value, size_t seed) {
    return hashOptional(value.metadata, qHash(value.value, seed));
}

// Lets exposures be kept in a QSet, as the exposure recorder does to send each distinct one once.
// Key, assignment with its metadata, and fallback id all take part.
size_t qHash(const FeatureFlagExposure& value, size_t seed) {
    return hashOptional(value.fallbackDistinctId, qHash(value.assignment, qHash(value.key, seed)));
}

// The assignments are nested under "values", so an empty map still yields {"values":{}}, with the
// member that decode requires.
QByteArray FeatureFlagSnapshot::encode(const FeatureFlagAssignments& values) {
    QJsonObject members;
    for (auto it = values.begin(); it != values.end(); ++it) {
        members.insert(it.key(), it.value().toJson());
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("values"), members}}).toJson(QJsonDocument::Compact);
}

// A missing "values" member is a decoding failure, not an empty set of flags, so callers have to
// handle failure separately from having no flags.
FeatureFlagAssignments FeatureFlagSnapshot::decode(const QByteArray& data) {
    return json::decode<FeatureFlagAssignments>(data, [](const JsonObjectReader& r) {
        return r.required("values", json::mapOf(&StoredFeatureFlagAssignment::decode));
    });
}

} // namespace vesk
