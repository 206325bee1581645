/*
 * Builds the flags request for an evaluation context, sends it, and turns the answer into stored
 * assignments for the requested keys. fetchAssignments runs makeRequest, the transport and then
 * assignments, and a failure at any of these steps ends in an empty optional. An answer is taken
 * whole or not at all: one failed flag discards the rest. An empty map is different from an empty
 * optional, as it means a usable answer that held none of the requested keys.
 */
#include "VeskAPI/telemetry/PostHogFeatureFlagClient.h"

#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"
#include "platform/posthog/PostHogClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace vesk {

namespace {
// The response records, matched by exact member name. A member of the wrong type makes the
// whole response undecodable; "no" members may be absent or null.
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

struct FlagsResponse {
    QList<Flag> flags;
    bool errorsWhileComputingFlags = false;
    std::optional<qint64> evaluatedAt;
    std::optional<QString> requestId;
    QStringList quotaLimited;
};

// Throws DecodingError on a missing required member or a wrong type, which assignments catches.
// Flags outside the requested keys are decoded too, so a malformed one also spoils the answer.
FlagsResponse decodeResponse(const JsonObjectReader& r) {
    FlagsResponse response;
    const JsonObjectReader flags = r.nested("flags");
    for (auto it = flags.object().constBegin(); it != flags.object().constEnd(); ++it) {
        const JsonObjectReader f = flags.nested(it.key());
        Flag flag;
        // The name comes from the member name in the "flags" object, not from a field inside the
        // flag.
        flag.key = it.key();
        flag.enabled = f.required<bool>("enabled");
        flag.variant = f.optional<QString>("variant");
        // Without a "reason" object the three reason fields stay empty, and the flag then does not
        // count as failed.
        if (const auto reason = f.optionalNested("reason")) {
            flag.reasonCode = reason->optional<QString>("code");
            flag.reasonType = reason->optional<QString>("type");
            flag.reasonDescription = reason->optional<QString>("description");
        }
        if (const auto metadata = f.optionalNested("metadata")) {
            flag.id = metadata->optional<qint64>("id");
            flag.version = metadata->optional<qint64>("version");
        }
        response.flags.append(std::move(flag));
    }
    response.errorsWhileComputingFlags = r.required<bool>("errorsWhileComputingFlags");
    response.evaluatedAt = r.optional<qint64>("evaluatedAt");
    response.requestId = r.optional<QString>("requestId");
    // An absent list becomes an empty one, which reads as no quota reached.
    response.quotaLimited = r.defaulted("quotaLimited", json::listOf<QString>(), QStringList());
    return response;
}
} // namespace

PostHogFeatureFlagClient::PostHogFeatureFlagClient(QString apiKey, QUrl host,
                                                   std::shared_ptr<HttpTransport> transport,
                                                   std::chrono::milliseconds timeout)
    : m_apiKey(std::move(apiKey)), m_host(std::move(host)), m_transport(std::move(transport)),
      m_timeout(timeout) {}

std::optional<HttpRequest>
PostHogFeatureFlagClient::makeRequest(const FeatureFlagEvaluationContext& context) const {
    // The flags path is appended to this URL, so it needs a scheme and a host name. Without them
    // no request is built.
    if (!m_host.isValid() || m_host.isRelative() || m_host.host().isEmpty()) {
        return std::nullopt;
    }
    QUrl url = m_host;
    QString path = url.path();
    // Keeps a path prefix on the host: "/ingest" and "/ingest/" both give "/ingest/flags", and an
    // empty path gives "/flags".
    if (!path.endsWith(QLatin1Char('/'))) {
        path += QLatin1Char('/');
    }
    url.setPath(path + QStringLiteral("flags"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("v"), QStringLiteral("2"));
    query.addQueryItem(QStringLiteral("config"), QStringLiteral("true"));
    // Replaces any query the configured host carried, just as the next line drops its fragment.
    url.setQuery(query);
    url.setFragment(QString());
    if (!url.isValid()) {
        return std::nullopt;
    }

    QJsonObject personProperties;
    for (const auto& [name, value] : context.personProperties) {
        // QJsonValue would turn an infinite or NaN number into null, so the request is refused
        // rather than sent with a changed property.
        if (value.kind() == FeatureFlagJSONValue::Kind::double_ && !std::isfinite(value.doubleValue())) {
            return std::nullopt; // JSON has no form for it
        }
        personProperties.insert(name, value.jsonObject());
    }
    QJsonObject body{{QStringLiteral("api_key"), m_apiKey},
                     {QStringLiteral("distinct_id"), context.distinctId},
                     {QStringLiteral("groups"), QJsonObject()},
                     {QStringLiteral("person_properties"), personProperties}};
    // An empty anonymous id is treated like a missing one and the member is left out.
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
    FlagsResponse response;
    try {
        response = json::decode<FlagsResponse>(body, &decodeResponse);
    } catch (const DecodingError&) {
        return std::nullopt;
    }
    // Checked before any flag is read: an answer with either mark is discarded even when it lists
    // flags.
    if (response.errorsWhileComputingFlags ||
        response.quotaLimited.contains(QLatin1String("feature_flags"))) {
        return std::nullopt;
    }
    const QList<Flag>& flags = response.flags;
    const std::optional<qint64>& evaluatedAt = response.evaluatedAt;
    const std::optional<QString>& requestId = response.requestId;

    // Any flag that failed to evaluate, requested or not, makes the whole answer unusable.
    for (const Flag& flag : flags) {
        // An absent code or type is an empty optional, which compares unequal to "error".
        if (flag.reasonCode == QStringLiteral("error") || flag.reasonType == QStringLiteral("error")) {
            return std::nullopt;
        }
    }
    FeatureFlagAssignments out;
    for (const Flag& flag : flags) {
        // A requested key that the answer lacks gets no entry here, so callers must tell "absent"
        // from a stored false.
        if (!keys.contains(flag.key)) {
            continue;
        }
        // The variant counts only for an enabled flag. Enabled with "b" stores the text "b",
        // enabled with no or empty text stores true, and disabled with "b" stores false.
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
        // A failed send ends in the same empty result as a refused request, whatever type of
        // exception it throws.
        response = co_await (transport ? *transport : defaultHttpTransport()).send(std::move(*request));
    } catch (...) {
        co_return std::nullopt;
    }
    if (!response.isSuccess()) {
        co_return std::nullopt;
    }
    // assignments is static, and keys and context are by-value parameters held in the coroutine
    // frame, so nothing after the wait reads the client object.
    co_return assignments(response.body, keys, context);
}

} // namespace vesk
