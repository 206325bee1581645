#include "platform/sentry/SentryEnvelopeTransport.h"

#include "platform/foundation/Instant.h"
#include "platform/foundation/async/Detached.h"
#include "platform/foundation/http/HttpTransport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

namespace vesk {

namespace {
const QString sdkName = QStringLiteral("vesk.native");
const QString sdkVersion = QStringLiteral("1.0.0");

// Seconds to wait from the service's rate-limit headers, 0 when none say so.
int pauseSeconds(const HttpResponse& response) {
    if (const auto limits = response.header(QByteArrayLiteral("X-Sentry-Rate-Limits"))) {
        int longest = 0;
        for (const QByteArray& entry : limits->split(',')) {
            bool ok = false;
            const int seconds = entry.trimmed().split(':').value(0).toInt(&ok);
            if (ok) {
                longest = std::max(longest, seconds);
            }
        }
        if (longest > 0) {
            return longest;
        }
    }
    if (response.statusCode == 429) {
        bool ok = false;
        const int seconds =
            response.header(QByteArrayLiteral("Retry-After")).value_or(QByteArray()).toInt(&ok);
        return ok && seconds > 0 ? seconds : 60;
    }
    return 0;
}
} // namespace

SentryEnvelopeTransport::SentryEnvelopeTransport(SentryDsn dsn, std::shared_ptr<HttpTransport> transport,
                                                 QObject* parent)
    : QObject(parent), m_dsn(std::move(dsn)), m_transport(std::move(transport)) {
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &SentryEnvelopeTransport::pump);
}

QString SentryEnvelopeTransport::clientName() {
    return sdkName + QLatin1Char('/') + sdkVersion;
}

QByteArray SentryEnvelopeTransport::makeEnvelope(const QJsonObject& event, const QString& name,
                                                 const QString& version) {
    const QByteArray payload = QJsonDocument(event).toJson(QJsonDocument::Compact);
    const QJsonObject header{
        {QStringLiteral("event_id"), event.value(QStringLiteral("event_id"))},
        {QStringLiteral("sent_at"), Instant::now().iso8601()},
        {QStringLiteral("sdk"),
         QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("version"), version}}},
    };
    const QJsonObject itemHeader{{QStringLiteral("type"), QStringLiteral("event")},
                                 {QStringLiteral("content_type"), QStringLiteral("application/json")},
                                 {QStringLiteral("length"), payload.size()}};
    return QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n' +
           QJsonDocument(itemHeader).toJson(QJsonDocument::Compact) + '\n' + payload + '\n';
}

void SentryEnvelopeTransport::enqueue(QByteArray envelope) {
    if (static_cast<int>(m_queue.size()) >= maxQueued) {
        m_queue.pop_front();
    }
    m_queue.push_back(std::move(envelope));
    pump();
}

void SentryEnvelopeTransport::pump() {
    if (m_sending || m_retry.isActive()) {
        return;
    }
    if (m_queue.empty()) {
        Q_EMIT idle();
        return;
    }
    sendFront();
}

void SentryEnvelopeTransport::sendFront() {
    m_sending = true;
    HttpRequest request(QByteArrayLiteral("POST"), m_dsn.envelopeUrl());
    request.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-sentry-envelope"));
    request.setHeader(QByteArrayLiteral("X-Sentry-Auth"), m_dsn.authHeader(clientName()));
    request.setHeader(QByteArrayLiteral("User-Agent"), clientName().toUtf8());
    request.body = m_queue.front();
    request.timeout = std::chrono::seconds(15);
    QPointer<SentryEnvelopeTransport> self(this);
    std::shared_ptr<HttpTransport> transport = m_transport;
    spawnDetached(QStringLiteral("Sentry envelope"), [self, transport, request]() -> QCoro::Task<void> {
        int retryAfter = 0;
        bool drop = true;
        try {
            const HttpResponse response = co_await transport->send(request);
            retryAfter = pauseSeconds(response);
            drop = response.isSuccess() || (response.statusCode >= 400 && response.statusCode < 500 &&
                                            response.statusCode != 429 && response.statusCode != 408);
        } catch (const std::exception&) {
            drop = false; // no answer: keep it for later
        }
        if (!self) {
            co_return;
        }
        self->m_sending = false;
        if (drop && !self->m_queue.empty()) {
            self->m_queue.pop_front();
        }
        if (retryAfter > 0 || !drop) {
            const auto delay = retryAfter > 0 ? std::chrono::milliseconds(std::chrono::seconds(retryAfter))
                                              : std::chrono::milliseconds(retryDelay);
            self->m_retry.start(delay);
            Q_EMIT self->idle();
            co_return;
        }
        self->pump();
    });
}

} // namespace vesk
