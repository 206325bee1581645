#pragma once
// Our client of the analytics service's flags endpoint ("<host>/flags?v=2&config=true").
// One POST per refresh; the answer is kept only for the requested keys. It never logs,
// retries or caches, and never throws: every failure (no request, transport error, status
// outside 2xx, undecodable body, errors while computing, quota limit, a flag that failed)
// is an absent result. Immutable after construction.

#include "VeskAPI/telemetry/FeatureFlagValues.h"
#include "platform/foundation/http/HttpTransport.h"

#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

namespace vesk {

class PostHogFeatureFlagClient {
public:
    // transport: the process default when null.
    PostHogFeatureFlagClient(QString apiKey, QUrl host, std::shared_ptr<HttpTransport> transport,
                             std::chrono::milliseconds timeout);

    QCoro::Task<std::optional<FeatureFlagAssignments>>
    fetchAssignments(QStringList keys, FeatureFlagEvaluationContext context) const;

    std::optional<HttpRequest> makeRequest(const FeatureFlagEvaluationContext& context) const;
    static std::optional<FeatureFlagAssignments> assignments(const QByteArray& body, const QStringList& keys,
                                                             const FeatureFlagEvaluationContext& context);

    const QString& apiKey() const { return m_apiKey; }
    const QUrl& host() const { return m_host; }
    std::chrono::milliseconds timeout() const { return m_timeout; }

private:
    QString m_apiKey;
    QUrl m_host;
    std::shared_ptr<HttpTransport> m_transport;
    std::chrono::milliseconds m_timeout;
};

} // namespace vesk
