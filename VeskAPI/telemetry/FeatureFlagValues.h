#pragma once
// The value records that travel between the flag store, its provider and the flags client,
// with their equality, hashing and the JSON forms the store's cache is written in.

#include "platform/foundation/Json.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>

#include <map>
#include <optional>
#include <vector>

namespace vesk {

// A JSON value as person properties carry it. Case order is the hashing tag.
class FeatureFlagJSONValue {
public:
    enum class Kind { string, bool_, integer, double_, array, object, null };
    using Array = std::vector<FeatureFlagJSONValue>;
    using Object = std::map<QString, FeatureFlagJSONValue>;

    FeatureFlagJSONValue() = default; // null
    static FeatureFlagJSONValue string(QString value);
    static FeatureFlagJSONValue boolean(bool value);
    static FeatureFlagJSONValue integer(qint64 value);
    static FeatureFlagJSONValue number(double value);
    static FeatureFlagJSONValue array(Array values);
    static FeatureFlagJSONValue object(Object members);
    static FeatureFlagJSONValue null() { return {}; }

    // From a loosely typed value: text, boolean, whole number, floating number, list (every
    // element must convert), text-keyed map (every value must convert), or null
    // (std::nullptr_t or a null QJsonValue). Anything else does not convert.
    static std::optional<FeatureFlagJSONValue> fromJsonObject(const QVariant& value);
    // The plain JSON value (not the tagged form).
    QJsonValue jsonObject() const;

    // The tagged persisted form: {"string":{"_0":"x"}}, {"null":{}}.
    QJsonObject toTagged() const;
    // Throws DecodingError.
    static FeatureFlagJSONValue fromTagged(const QJsonValue& value);
    static FeatureFlagJSONValue decodeTagged(const JsonValueReader& value);

    Kind kind() const { return m_kind; }
    const QString& stringValue() const { return m_string; }
    bool boolValue() const { return m_bool; }
    qint64 integerValue() const { return m_integer; }
    double doubleValue() const { return m_double; }
    const Array& arrayValue() const { return m_array; }
    const Object& objectValue() const { return m_object; }

    friend bool operator==(const FeatureFlagJSONValue& a, const FeatureFlagJSONValue& b);

private:
    Kind m_kind = Kind::null;
    QString m_string;
    bool m_bool = false;
    qint64 m_integer = 0;
    double m_double = 0;
    Array m_array;
    Object m_object;
};
size_t qHash(const FeatureFlagJSONValue& value, size_t seed = 0);

using FeatureFlagPersonProperties = std::map<QString, FeatureFlagJSONValue>;
// Converts a loose map; entries that do not convert are dropped.
FeatureFlagPersonProperties convertPersonProperties(const QVariantMap& properties);

struct FeatureFlagEvaluationContext {
    QString distinctId;
    std::optional<QString> anonymousId;
    FeatureFlagPersonProperties personProperties;

    friend bool operator==(const FeatureFlagEvaluationContext&,
                           const FeatureFlagEvaluationContext&) = default;
};
size_t qHash(const FeatureFlagEvaluationContext& value, size_t seed = 0);

struct FeatureFlagEvaluationMetadata {
    FeatureFlagEvaluationContext context;
    std::optional<QString> requestId;
    std::optional<qint64> evaluatedAt;
    std::optional<QString> reasonDescription;
    std::optional<qint64> flagId;
    std::optional<qint64> flagVersion;

    friend bool operator==(const FeatureFlagEvaluationMetadata&,
                           const FeatureFlagEvaluationMetadata&) = default;
};
size_t qHash(const FeatureFlagEvaluationMetadata& value, size_t seed = 0);

class StoredFeatureFlagValue {
public:
    enum class Kind { boolean, variant };
    StoredFeatureFlagValue() : StoredFeatureFlagValue(Kind::boolean, false, {}) {}
    static StoredFeatureFlagValue boolean(bool value) { return {Kind::boolean, value, {}}; }
    static StoredFeatureFlagValue variant(QString text) { return {Kind::variant, false, std::move(text)}; }

    Kind kind() const { return m_kind; }
    bool isVariant() const { return m_kind == Kind::variant; }
    bool boolValue() const { return m_bool; }
    const QString& variantValue() const { return m_variant; }
    // A boolean as itself, a variant as its text (what events carry).
    QVariant toVariant() const;

    QJsonObject toJson() const;
    static StoredFeatureFlagValue decode(const JsonObjectReader& json); // throws DecodingError

    friend bool operator==(const StoredFeatureFlagValue&, const StoredFeatureFlagValue&) = default;

private:
    StoredFeatureFlagValue(Kind kind, bool b, QString v) : m_kind(kind), m_bool(b), m_variant(std::move(v)) {}
    Kind m_kind;
    bool m_bool;
    QString m_variant;
};
size_t qHash(const StoredFeatureFlagValue& value, size_t seed = 0);

struct StoredFeatureFlagAssignment {
    StoredFeatureFlagValue value = StoredFeatureFlagValue::boolean(false);
    std::optional<FeatureFlagEvaluationMetadata> metadata;

    QJsonObject toJson() const;
    static StoredFeatureFlagAssignment decode(const JsonObjectReader& json); // throws DecodingError

    friend bool operator==(const StoredFeatureFlagAssignment&, const StoredFeatureFlagAssignment&) = default;
};
size_t qHash(const StoredFeatureFlagAssignment& value, size_t seed = 0);

using FeatureFlagAssignments = QMap<QString, StoredFeatureFlagAssignment>;

struct FeatureFlagExposure {
    QString key;
    StoredFeatureFlagAssignment assignment;
    std::optional<QString> fallbackDistinctId;

    friend bool operator==(const FeatureFlagExposure&, const FeatureFlagExposure&) = default;
};
size_t qHash(const FeatureFlagExposure& value, size_t seed = 0);

// The cache record: {"values":{"<key>":<assignment>}}.
namespace FeatureFlagSnapshot {
QByteArray encode(const FeatureFlagAssignments& values);
// Throws DecodingError.
FeatureFlagAssignments decode(const QByteArray& data);
} // namespace FeatureFlagSnapshot

} // namespace vesk
