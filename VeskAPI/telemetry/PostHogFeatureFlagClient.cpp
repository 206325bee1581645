#include "VeskAPI/telemetry/PostHogFeatureFlagClient.h"

#include "platform/foundation/Error.h"
#include "platform/posthog/PostHogClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <cmath>

namespace vesk {

namespace {
// The response records, matched by exact member name. A member of the wrong type makes the
// whole response undecodable; "no" members may be absent or null.
struct DecodeFailed {};

bool present(const QJsonValue& v) {
    return !v.isUndefined() && !v.isNull();
}
std::optional<QString> optText(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!present(v)) {
        return std::nullopt;
    }
    if (!v.isString()) {
        throw DecodeFailed{};
    }
    return v.toString();
}
std::optional<qint64> optInteger(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!present(v)) {
        return std::nullopt;
    }
    const double d = v.toDouble();
    if (!v.isDouble() || !std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 ||
        d >= 9223372036854775808.0) {
        throw DecodeFailed{};
    }
    return v.toInteger();
}
std::optional<QJsonObject> optObject(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!present(v)) {
        return std::nullopt;
    }
    if (!v.isObject()) {
        throw DecodeFailed{};
    }
    return v.toObject();
}
bool requiredBool(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isBool()) {
        throw DecodeFailed{};
    }
    return v.toBool();
}

struct Flag {
    QString key;
    bool enabled = false;
    std::optional<QString> variant;
    std::optional<QString> reasonCode;
    std::optional<QString> reasonType;
    std::optional<QString> reasonDescription;
    std::optional<qint64> id;
    std::optional<qint64> version;
};
} // namespace

PostHogFeatureFlagClient::PostHogFeatureFlagClient(QString apiKey, QUrl host,
                                                   std::shared_ptr<HttpTransport> transport,
                                                   std::chrono::milliseconds timeout)
    : m_apiKey(std::move(apiKey)), m_host(std::move(host)), m_transport(std::move(transport)),
      m_timeout(timeout) {}

std::optional<HttpRequest>
PostHogFeatureFlagClient::makeRequest(const FeatureFlagEvaluationContext& context) const {
    if (!m_host.isValid() || m_host.isRelative() || m_host.host().isEmpty()) {
        return std::nullopt;
    }
    QUrl url = m_host;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    url.setPath(path + QStringLiteral("flags"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("v"), QStringLiteral("2"));
    query.addQueryItem(QStringLiteral("config"), QStringLiteral("true"));
    url.setQuery(query);
    url.setFragment(QString());
    if (!url.isValid()) {
        return std::nullopt;
    }

    QJsonObject personProperties;
    for (const auto& [name, value] : context.personProperties) {
        if (value.kind() == FeatureFlagJSONValue::Kind::double_ && !std::isfinite(value.doubleValue())) {
            return std::nullopt; // JSON has no form for it
        }
        personProperties.insert(name, value.jsonObject());
    }
    QJsonObject body{{QStringLiteral("api_key"), m_apiKey},
                     {QStringLiteral("distinct_id"), context.distinctId},
                     {QStringLiteral("groups"), QJsonObject()},
                     {QStringLiteral("person_properties"), personProperties}};
    if (context.anonymousId && !context.anonymousId->isEmpty()) {
        body.insert(QStringLiteral("$anon_distinct_id"), *context.anonymousId);
    }

    HttpRequest request(QByteArrayLiteral("POST"), url);
    request.timeout = m_timeout;
    request.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    request.setHeader(
        QByteArrayLiteral("User-Agent"),
        (PostHogClient::libraryName + QLatin1Char('/') + PostHogClient::libraryVersion).toUtf8());
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    return request;
}

std::optional<FeatureFlagAssignments>
PostHogFeatureFlagClient::assignments(const QByteArray& body, const QStringList& keys,
                                      const FeatureFlagEvaluationContext& context) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    QList<Flag> flags;
    std::optional<qint64> evaluatedAt;
    std::optional<QString> requestId;
    try {
        const QJsonValue flagsValue = root.value(QStringLiteral("flags"));
        if (!flagsValue.isObject()) {
            return std::nullopt;
        }
        if (requiredBool(root, "errorsWhileComputingFlags")) {
            return std::nullopt;
        }
        evaluatedAt = optInteger(root, "evaluatedAt");
        requestId = optText(root, "requestId");
        const QJsonValue quota = root.value(QStringLiteral("quotaLimited"));
        bool quotaLimited = false;
        if (present(quota)) {
            if (!quota.isArray()) {
                return std::nullopt;
            }
            for (const QJsonValue& v : quota.toArray()) {
                if (!v.isString()) {
                    return std::nullopt;
                }
                quotaLimited = quotaLimited || v.toString() == QLatin1String("feature_flags");
            }
        }
        const QJsonObject flagsObject = flagsValue.toObject();
        for (auto it = flagsObject.begin(); it != flagsObject.end(); ++it) {
            if (!it.value().isObject()) {
                return std::nullopt;
            }
            const QJsonObject f = it.value().toObject();
            Flag flag;
            flag.key = it.key();
            flag.enabled = requiredBool(f, "enabled");
            flag.variant = optText(f, "variant");
            if (const auto reason = optObject(f, "reason")) {
                flag.reasonCode = optText(*reason, "code");
                flag.reasonType = optText(*reason, "type");
                flag.reasonDescription = optText(*reason, "description");
            }
            if (const auto metadata = optObject(f, "metadata")) {
                flag.id = optInteger(*metadata, "id");
                flag.version = optInteger(*metadata, "version");
            }
            flags.append(flag);
        }
        if (quotaLimited) {
            return std::nullopt;
        }
    } catch (const DecodeFailed&) {
        return std::nullopt;
    }

    // Any flag that failed to evaluate, requested or not, makes the whole answer unusable.
    for (const Flag& flag : flags) {
        if (flag.reasonCode == QStringLiteral("error") || flag.reasonType == QStringLiteral("error")) {
            return std::nullopt;
        }
    }
    FeatureFlagAssignments out;
    for (const Flag& flag : flags) {
        if (!keys.contains(flag.key)) {
            continue;
        }
        const bool useVariant = flag.enabled && flag.variant && !flag.variant->isEmpty();
        StoredFeatureFlagAssignment assignment{useVariant ? StoredFeatureFlagValue::variant(*flag.variant)
                                                          : StoredFeatureFlagValue::boolean(flag.enabled),
                                               FeatureFlagEvaluationMetadata{context, requestId, evaluatedAt,
                                                                             flag.reasonDescription, flag.id,
                                                                             flag.version}};
        out.insert(flag.key, std::move(assignment));
    }
    return out;
}

QCoro::Task<std::optional<FeatureFlagAssignments>>
PostHogFeatureFlagClient::fetchAssignments(QStringList keys, FeatureFlagEvaluationContext context) const {
    std::optional<HttpRequest> request = makeRequest(context);
    if (!request) {
        co_return std::nullopt;
    }
    // Keep the transport alive for the whole exchange, whatever happens to this client.
    std::shared_ptr<HttpTransport> transport = m_transport;
    HttpResponse response;
    try {
        response = co_await (transport ? *transport : defaultHttpTransport()).send(std::move(*request));
    } catch (...) {
        co_return std::nullopt;
    }
    if (!response.isSuccess()) {
        co_return std::nullopt;
    }
    co_return assignments(response.body, keys, context);
}

} // namespace vesk
