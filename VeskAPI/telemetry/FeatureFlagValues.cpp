#include "VeskAPI/telemetry/FeatureFlagValues.h"

#include "platform/foundation/DecodingError.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <limits>

namespace vesk {

using ::qHash;

namespace {
[[noreturn]] void mismatch(const QString& what) {
    throw DecodingError(DecodingError::Kind::typeMismatch, {}, what);
}
[[noreturn]] void missing(const QString& key) {
    throw DecodingError(DecodingError::Kind::keyNotFound, {},
                        QStringLiteral("No value associated with key \"%1\".").arg(key));
}

QJsonObject requireObject(const QJsonValue& value) {
    if (!value.isObject()) {
        mismatch(QStringLiteral("Expected to decode Dictionary<String, Any>."));
    }
    return value.toObject();
}

bool isWholeNumber(const QJsonValue& value) {
    if (!value.isDouble()) {
        return false;
    }
    const double d = value.toDouble();
    return std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0;
}

QString requireString(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined()) {
        missing(key);
    }
    if (!v.isString()) {
        mismatch(QStringLiteral("Expected to decode String for \"%1\".").arg(key));
    }
    return v.toString();
}
std::optional<QString> optionalString(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    if (!v.isString()) {
        mismatch(QStringLiteral("Expected to decode String for \"%1\".").arg(key));
    }
    return v.toString();
}
std::optional<qint64> optionalInteger(const QJsonObject& o, const QString& key) {
    const QJsonValue v = o.value(key);
    if (v.isUndefined() || v.isNull()) {
        return std::nullopt;
    }
    if (!isWholeNumber(v)) {
        mismatch(QStringLiteral("Expected to decode Int64 for \"%1\".").arg(key));
    }
    return v.toInteger();
}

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
FeatureFlagEvaluationContext contextFromJson(const QJsonValue& value) {
    const QJsonObject o = requireObject(value);
    FeatureFlagEvaluationContext c;
    c.distinctId = requireString(o, QStringLiteral("distinctId"));
    c.anonymousId = optionalString(o, QStringLiteral("anonymousId"));
    const QJsonValue props = o.value(QStringLiteral("personProperties"));
    if (props.isUndefined()) {
        missing(QStringLiteral("personProperties"));
    }
    const QJsonObject p = requireObject(props);
    for (auto it = p.begin(); it != p.end(); ++it) {
        c.personProperties.emplace(it.key(), FeatureFlagJSONValue::fromTagged(it.value()));
    }
    return c;
}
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
FeatureFlagEvaluationMetadata metadataFromJson(const QJsonValue& value) {
    const QJsonObject o = requireObject(value);
    const QJsonValue context = o.value(QStringLiteral("context"));
    if (context.isUndefined()) {
        missing(QStringLiteral("context"));
    }
    return FeatureFlagEvaluationMetadata{contextFromJson(context),
                                         optionalString(o, QStringLiteral("requestId")),
                                         optionalInteger(o, QStringLiteral("evaluatedAt")),
                                         optionalString(o, QStringLiteral("reasonDescription")),
                                         optionalInteger(o, QStringLiteral("flagId")),
                                         optionalInteger(o, QStringLiteral("flagVersion"))};
}

template <typename T> size_t hashOptional(const std::optional<T>& v, size_t seed) {
    return v ? qHashMulti(seed, 1, *v) : qHashMulti(seed, 0);
}
} // namespace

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
        if (json.isNull()) {
            return null();
        }
        if (json.isUndefined()) {
            return std::nullopt;
        }
        return fromJsonObject(json.toVariant());
    }
    default:
        return std::nullopt;
    }
}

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

QJsonObject FeatureFlagJSONValue::toTagged() const {
    QJsonValue payload;
    switch (m_kind) {
    case Kind::array: {
        QJsonArray a;
        for (const auto& v : m_array) {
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
    const QJsonObject o = requireObject(value);
    int found = -1;
    int count = 0;
    for (int i = 0; i < 7; ++i) {
        if (o.contains(caseNames[i])) {
            found = i;
            ++count;
        }
    }
    if (count != 1) {
        mismatch(QStringLiteral("Invalid number of keys found, expected one."));
    }
    const QJsonObject inner = requireObject(o.value(caseNames[found]));
    const auto kind = static_cast<Kind>(found);
    if (kind == Kind::null) {
        return null();
    }
    const QJsonValue payload = inner.value(QStringLiteral("_0"));
    if (payload.isUndefined()) {
        missing(QStringLiteral("_0"));
    }
    switch (kind) {
    case Kind::string:
        if (!payload.isString()) {
            mismatch(QStringLiteral("Expected to decode String."));
        }
        return string(payload.toString());
    case Kind::bool_:
        if (!payload.isBool()) {
            mismatch(QStringLiteral("Expected to decode Bool."));
        }
        return boolean(payload.toBool());
    case Kind::integer:
        if (!isWholeNumber(payload)) {
            mismatch(QStringLiteral("Expected to decode Int64."));
        }
        return integer(payload.toInteger());
    case Kind::double_:
        if (!payload.isDouble()) {
            mismatch(QStringLiteral("Expected to decode Double."));
        }
        return number(payload.toDouble());
    case Kind::array: {
        if (!payload.isArray()) {
            mismatch(QStringLiteral("Expected to decode Array."));
        }
        Array out;
        for (const QJsonValue& element : payload.toArray()) {
            out.push_back(fromTagged(element));
        }
        return array(std::move(out));
    }
    case Kind::object: {
        const QJsonObject members = requireObject(payload);
        Object out;
        for (auto it = members.begin(); it != members.end(); ++it) {
            out.emplace(it.key(), fromTagged(it.value()));
        }
        return object(std::move(out));
    }
    case Kind::null:
        break;
    }
    return null();
}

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
            seed = qHash(v, seed);
        }
        return seed;
    case Kind::object: {
        // Order-independent: a sum of the members' hashes.
        size_t sum = 0;
        for (const auto& [k, v] : value.objectValue()) {
            sum += qHash(v, qHash(k));
        }
        return qHashMulti(seed, sum);
    }
    case Kind::null:
        break;
    }
    return seed;
}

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
    for (const auto& [k, v] : value.personProperties) {
        sum += qHash(v, qHash(k));
    }
    return qHashMulti(seed, sum);
}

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

QJsonObject StoredFeatureFlagValue::toJson() const {
    if (isVariant()) {
        return {{QStringLiteral("type"), QStringLiteral("variant")}, {QStringLiteral("variant"), m_variant}};
    }
    return {{QStringLiteral("type"), QStringLiteral("boolean")}, {QStringLiteral("boolean"), m_bool}};
}

StoredFeatureFlagValue StoredFeatureFlagValue::fromJson(const QJsonValue& value) {
    const QJsonObject o = requireObject(value);
    const QString type = requireString(o, QStringLiteral("type"));
    if (type == QLatin1String("boolean")) {
        const QJsonValue b = o.value(QStringLiteral("boolean"));
        if (b.isUndefined()) {
            missing(QStringLiteral("boolean"));
        }
        if (!b.isBool()) {
            mismatch(QStringLiteral("Expected to decode Bool."));
        }
        return boolean(b.toBool());
    }
    if (type == QLatin1String("variant")) {
        return variant(requireString(o, QStringLiteral("variant")));
    }
    throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                        QStringLiteral("Unknown flag value type \"%1\".").arg(type));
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

StoredFeatureFlagAssignment StoredFeatureFlagAssignment::fromJson(const QJsonValue& json) {
    const QJsonObject o = requireObject(json);
    const QJsonValue v = o.value(QStringLiteral("value"));
    if (v.isUndefined()) {
        missing(QStringLiteral("value"));
    }
    StoredFeatureFlagAssignment a{StoredFeatureFlagValue::fromJson(v), std::nullopt};
    const QJsonValue m = o.value(QStringLiteral("metadata"));
    if (!m.isUndefined() && !m.isNull()) {
        a.metadata = metadataFromJson(m);
    }
    return a;
}

size_t qHash(const StoredFeatureFlagAssignment& value, size_t seed) {
    return hashOptional(value.metadata, qHash(value.value, seed));
}

size_t qHash(const FeatureFlagExposure& value, size_t seed) {
    return hashOptional(value.fallbackDistinctId, qHash(value.assignment, qHash(value.key, seed)));
}

QByteArray FeatureFlagSnapshot::encode(const FeatureFlagAssignments& values) {
    QJsonObject members;
    for (auto it = values.begin(); it != values.end(); ++it) {
        members.insert(it.key(), it.value().toJson());
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("values"), members}}).toJson(QJsonDocument::Compact);
}

FeatureFlagAssignments FeatureFlagSnapshot::decode(const QByteArray& data) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                            QStringLiteral("The given data was not valid JSON."));
    }
    if (!doc.isObject()) {
        mismatch(QStringLiteral("Expected to decode Dictionary<String, Any>."));
    }
    const QJsonValue values = doc.object().value(QStringLiteral("values"));
    if (values.isUndefined()) {
        missing(QStringLiteral("values"));
    }
    const QJsonObject members = requireObject(values);
    FeatureFlagAssignments out;
    for (auto it = members.begin(); it != members.end(); ++it) {
        out.insert(it.key(), StoredFeatureFlagAssignment::fromJson(it.value()));
    }
    return out;
}

} // namespace vesk
