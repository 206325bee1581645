#include "platform/foundation/http/NetworkHttpTransport.h"

#include "platform/foundation/Error.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <limits>

namespace vesk {

namespace detail {
void notifyHttpFailure(const HttpFailure& failure);
} // namespace detail

namespace {

// Cookies are neither stored nor sent: every client here carries its credentials explicitly.
class EphemeralCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
};

enum class AbortReason { None, Deadline, Cancelled, TooLarge, Cut };

// Shared between the send and its cancellation callback, which may run on another thread and
// reaches it only through a weak pointer, on the main thread.
struct InFlight {
    QPointer<QNetworkReply> reply;
    AbortReason reason = AbortReason::None;
    // With a body limit or cut, what arrived so far (drained as it comes, so Qt buffers nothing
    // more).
    QByteArray body;

    void abort(AbortReason why) {
        if (reason != AbortReason::None || !reply || reply->isFinished()) {
            return;
        }
        reason = why;
        reply->abort();
    }
};

// Deletes the reply and the deadline timer once the event loop is back: the send may resume
// from inside one of their own signals.
struct DeferredDelete {
    QPointer<QObject> object;
    ~DeferredDelete() {
        if (object) {
            object->deleteLater();
        }
    }
};

// Scheme, host and path only: queries of presigned URLs and user info are secrets.
QString redactedUrl(const QUrl& url) {
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

// Qt also reports these for a complete HTTP answer with an error status; such an answer is a
// response here, not a failure.
bool isStatusError(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentReSendError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
    case QNetworkReply::InsecureRedirectError: // a redirect to another origin, not followed
        return true;
    default:
        return false;
    }
}

[[noreturn]] void fail(const HttpRequest& request, int code, bool report = true) {
    if (report) {
        detail::notifyHttpFailure({request.method, request.url.host(), 0, code});
    }
    throw UrlError(code, redactedUrl(request.url));
}

void checkUrl(const HttpRequest& request) {
    const QUrl& url = request.url;
    if (url.isEmpty() || !url.isValid()) {
        fail(request, UrlError::BadURL);
    }
    // QUrl keeps schemes lower-cased.
    if (url.scheme() != u"http" && url.scheme() != u"https") {
        fail(request, UrlError::UnsupportedURL);
    }
    if (url.host().isEmpty()) {
        fail(request, UrlError::BadURL);
    }
}

QNetworkReply* start(QNetworkAccessManager& manager, const QNetworkRequest& request, const QByteArray& method,
                     const QByteArray& body) {
    if (body.isEmpty() && method == "GET") {
        return manager.get(request);
    }
    if (body.isEmpty() && method == "HEAD") {
        return manager.head(request);
    }
    return manager.sendCustomRequest(request, method, body);
}

// Aborts the reply once its body is known to pass `limit`: from the announced length (of an
// uncompressed body) as soon as the headers are in, else from what has arrived. Past `kept`,
// ends it with the body cut there.
void watchBodySize(const std::shared_ptr<InFlight>& inFlight, std::optional<qint64> limit,
                   std::optional<qint64> kept) {
    QNetworkReply* reply = inFlight->reply.data();
    // Qt's HTTP thread reads the answer into the reply's buffer while this thread gets round
    // to readyRead, however late that is: bounded to what is judged here (one byte past it
    // tells a longer answer), it reads no further until this thread has taken it. The handler
    // below drains the buffer as it fills, so a body read to its end still flows. The bound
    // reaches the HTTP thread only once the reply has started there, which a request with a
    // body does from the event loop: so it is given again once that start has run.
    const qint64 judged = std::min(limit ? *limit + 1 : std::numeric_limits<qint64>::max(),
                                   kept ? *kept + 1 : std::numeric_limits<qint64>::max());
    reply->setReadBufferSize(judged);
    QMetaObject::invokeMethod(
        reply, [reply, judged] { reply->setReadBufferSize(judged); }, Qt::QueuedConnection);
    if (limit) {
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply,
                         [weak = std::weak_ptr(inFlight), limit = *limit] {
                             const auto f = weak.lock();
                             if (!f || !f->reply || f->reply->hasRawHeader("Content-Encoding")) {
                                 return;
                             }
                             bool known = false;
                             const qint64 announced =
                                 f->reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
                             if (known && announced > limit) {
                                 f->abort(AbortReason::TooLarge);
                             }
                         });
    }
    QObject::connect(reply, &QIODevice::readyRead, reply, [weak = std::weak_ptr(inFlight), limit, kept] {
        const auto f = weak.lock();
        if (!f || !f->reply || f->reason != AbortReason::None) {
            return;
        }
        const qint64 wanted = std::min(limit ? *limit + 1 : std::numeric_limits<qint64>::max(),
                                       kept ? *kept : std::numeric_limits<qint64>::max());
        f->body += f->reply->read(std::max<qint64>(wanted - f->body.size(), 0));
        if (limit && f->body.size() > *limit) {
            f->body.clear();
            f->abort(AbortReason::TooLarge);
        } else if (kept && f->body.size() >= *kept && f->reply->bytesAvailable() > 0) {
            f->abort(AbortReason::Cut);
        }
    });
}

} // namespace

NetworkHttpTransport::NetworkHttpTransport() : m_manager(std::make_unique<QNetworkAccessManager>()) {
    m_manager->setCookieJar(new EphemeralCookieJar(m_manager.get()));
    m_manager->setCache(nullptr);
    m_manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

NetworkHttpTransport::~NetworkHttpTransport() {
    // Let every pending send finish (as cancelled) before the manager deletes its replies.
    const auto replies = m_manager->findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies) {
        reply->abort();
    }
}

int NetworkHttpTransport::urlErrorCode(int qtNetworkError) {
    switch (static_cast<QNetworkReply::NetworkError>(qtNetworkError)) {
    case QNetworkReply::NoError:
        return 0;
    case QNetworkReply::HostNotFoundError:
        return UrlError::CannotFindHost;
    case QNetworkReply::ConnectionRefusedError:
        return UrlError::CannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
        return UrlError::NetworkConnectionLost;
    case QNetworkReply::TimeoutError:
        return UrlError::TimedOut;
    case QNetworkReply::OperationCanceledError:
        return UrlError::Cancelled;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return UrlError::NotConnectedToInternet;
    case QNetworkReply::ProtocolUnknownError:
        return UrlError::UnsupportedURL;
    default:
        return UrlError::BadServerResponse;
    }
}

QCoro::Task<HttpResponse> NetworkHttpTransport::send(HttpRequest request, CancellationToken token) {
    Q_ASSERT(QThread::currentThread() == m_manager->thread());
    checkUrl(request);
    if (token.isCancelled()) {
        fail(request, UrlError::Cancelled, false);
    }

    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : std::as_const(request.headers)) {
        networkRequest.setRawHeader(name, value);
    }
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                QNetworkRequest::SameOriginRedirectPolicy);
    networkRequest.setMaximumRedirectsAllowed(10);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    auto inFlight = std::make_shared<InFlight>();
    inFlight->reply = start(*m_manager, networkRequest, request.method, request.body);
    const DeferredDelete replyGuard{inFlight->reply.data()};

    // Our own deadline: Qt's cancellation error cannot tell a time-out from an abort.
    auto* deadline = new QTimer;
    const DeferredDelete deadlineGuard{deadline};
    deadline->setSingleShot(true);
    deadline->setTimerType(Qt::PreciseTimer);
    QObject::connect(deadline, &QTimer::timeout, inFlight->reply.data(), [weak = std::weak_ptr(inFlight)] {
        if (auto f = weak.lock()) {
            f->abort(AbortReason::Deadline);
        }
    });
    deadline->start(request.timeout);

    // Restarted by every byte that moves either way.
    auto* stall = new QTimer;
    const DeferredDelete stallGuard{stall};
    if (request.stallTimeout) {
        stall->setSingleShot(true);
        QObject::connect(stall, &QTimer::timeout, inFlight->reply.data(), [weak = std::weak_ptr(inFlight)] {
            if (auto f = weak.lock()) {
                f->abort(AbortReason::Deadline);
            }
        });
        const auto restart = [stall, wait = *request.stallTimeout] { stall->start(wait); };
        QObject::connect(inFlight->reply.data(), &QNetworkReply::uploadProgress, stall, restart);
        QObject::connect(inFlight->reply.data(), &QNetworkReply::downloadProgress, stall, restart);
        QObject::connect(inFlight->reply.data(), &QNetworkReply::metaDataChanged, stall, restart);
        restart();
    }

    if (request.maximumBodyBytes || request.keptBodyBytes) {
        watchBodySize(inFlight, request.maximumBodyBytes, request.keptBodyBytes);
    }

    const CancellationRegistration cancelRegistration = token.onCancel([weak = std::weak_ptr(inFlight)] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak] {
                if (auto f = weak.lock()) {
                    f->abort(AbortReason::Cancelled);
                }
            },
            Qt::QueuedConnection);
    });

    co_await inFlight->reply.data();
    deadline->stop();
    stall->stop();

    QNetworkReply* reply = inFlight->reply.data();
    if (inFlight->reason == AbortReason::Deadline) {
        fail(request, UrlError::TimedOut);
    }
    if (inFlight->reason == AbortReason::TooLarge) {
        fail(request, UrlError::DataLengthExceedsMaximum);
    }
    if (inFlight->reason == AbortReason::Cancelled || !reply) {
        fail(request, UrlError::Cancelled, false);
    }

    const auto error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool cut = inFlight->reason == AbortReason::Cut;
    if (error != QNetworkReply::NoError && !cut && !(status.isValid() && isStatusError(error))) {
        const int code = urlErrorCode(error);
        fail(request, code, code != UrlError::Cancelled);
    }
    if (!status.isValid()) {
        fail(request, UrlError::BadServerResponse);
    }

    HttpResponse response;
    response.statusCode = status.toInt();
    response.headers = reply->rawHeaderPairs();
    response.body = std::move(inFlight->body);
    if (!cut) {
        response.body += reply->readAll();
    }
    if (request.keptBodyBytes && response.body.size() > *request.keptBodyBytes) {
        response.body.truncate(qsizetype(*request.keptBodyBytes));
    }
    if (request.maximumBodyBytes && response.body.size() > *request.maximumBodyBytes) {
        fail(request, UrlError::DataLengthExceedsMaximum);
    }
    if (response.statusCode >= 400) {
        detail::notifyHttpFailure({request.method, request.url.host(), response.statusCode, 0});
    }
    co_return response;
}

} // namespace vesk
