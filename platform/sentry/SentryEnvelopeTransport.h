#pragma once
// Sends events as envelopes to the DSN's endpoint, on the main thread, one at a time.
// An envelope that meets no answer or a 5xx/429 stays queued and goes again after a delay;
// one the service refuses for good (other 4xx) is dropped. While the service asks for a
// pause (429, X-Sentry-Rate-Limits, Retry-After) nothing is sent.

#include "platform/sentry/SentryDsn.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <deque>
#include <memory>

namespace vesk {

class HttpTransport;

class SentryEnvelopeTransport final : public QObject {
    Q_OBJECT
public:
    static constexpr int maxQueued = 30;
    static constexpr std::chrono::seconds retryDelay{30};

    SentryEnvelopeTransport(SentryDsn dsn, std::shared_ptr<HttpTransport> transport,
                            QObject* parent = nullptr);

    // Main thread. Envelope bytes as built by makeEnvelope().
    void enqueue(QByteArray envelope);
    int queuedCount() const { return static_cast<int>(m_queue.size()); }
    bool isIdle() const { return m_queue.empty() && !m_sending; }

    static QByteArray makeEnvelope(const QJsonObject& event, const QString& sdkName,
                                   const QString& sdkVersion);
    static QString clientName();

Q_SIGNALS:
    void idle();

private:
    void pump();
    void sendFront();

    SentryDsn m_dsn;
    std::shared_ptr<HttpTransport> m_transport;
    std::deque<QByteArray> m_queue;
    bool m_sending = false;
    QTimer m_retry;
};

} // namespace vesk
