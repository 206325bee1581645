#pragma once
// The one HTTP transport every client layer sends through, in place of the platform's URL
// loading. A request goes out with its own deadline and comes back as a response (any status,
// 4xx and 5xx included) or fails with a vesk::UrlError carrying the URL-loading code.

#include "platform/foundation/async/Cancellation.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest {
    static constexpr std::chrono::milliseconds defaultTimeout{60'000};

    HttpRequest() = default;
    HttpRequest(QByteArray method, QUrl url) : method(std::move(method)), url(std::move(url)) {}
    // Parses text strictly; a text that is no URL gives an invalid QUrl, which send() reports as
    // a bad URL.
    static HttpRequest fromText(QByteArray method, const QString& url);

    // Replaces any header of that name (compared case-insensitively) and keeps the order otherwise.
    void setHeader(const QByteArray& name, const QByteArray& value);

    QByteArray method = QByteArrayLiteral("GET");
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    // The whole exchange must finish within this time, or it fails with UrlError::TimedOut.
    std::chrono::milliseconds timeout = defaultTimeout;
    // With it, the exchange also fails with UrlError::TimedOut once no byte of it has moved,
    // either way, for this long: the longest wait for more data, where the deadline above is
    // the longest the whole transfer may take. The upload transport counts it in whole seconds
    // and, after a burst, from its rate over the last few seconds, so it may end some seconds
    // late.
    std::optional<std::chrono::milliseconds> stallTimeout;
    // The most body bytes the response may have. A longer one (announced or as it arrives) is
    // aborted at once and fails with UrlError::DataLengthExceedsMaximum; nothing past the limit
    // is kept in memory. None: no limit.
    std::optional<qint64> maximumBodyBytes;
    // With it, no more than this many body bytes are read: once more arrive, the exchange ends
    // there and the response comes back with its status and headers and the body cut, for an
    // answer whose body matters only as an error message. maximumBodyBytes, where also set, is
    // judged first. None: the whole body.
    std::optional<qint64> keptBodyBytes;
};

struct HttpResponse {
    int statusCode = 0;
    HttpHeaders headers;
    QByteArray body;

    // The first header of that name, compared case-insensitively.
    std::optional<QByteArray> header(const QByteArray& name) const;
    bool isSuccess() const { return statusCode >= 200 && statusCode < 300; }
};

// What the error-reporting layer learns of a failed request: never its path, query or headers.
struct HttpFailure {
    QByteArray method;
    QString host;
    // The response's status (>= 400), or 0 when no response came.
    int statusCode = 0;
    // The UrlError code when no response came, else 0.
    int urlErrorCode = 0;
};
using HttpFailureObserver = std::function<void(const HttpFailure&)>;

class HttpTransport {
public:
    virtual ~HttpTransport();

    // Sends one request. Any HTTP status comes back as a response. Throws UrlError otherwise;
    // a cancelled send throws UrlError(UrlError::Cancelled), as URL loading does, not
    // CancellationError — callers that need the task-cancellation error check their token.
    virtual QCoro::Task<HttpResponse> send(HttpRequest request, CancellationToken token = {}) = 0;
};

// The process-wide transport (the network one unless a test replaced it). Main thread only.
HttpTransport& defaultHttpTransport();
// Replaces the process-wide transport; nullptr restores the network one. Returns the previous
// override. For tests.
std::shared_ptr<HttpTransport> setDefaultHttpTransport(std::shared_ptr<HttpTransport> transport);

// The transport uploads go through: the one over libcurl, whose library (and libcurl with it)
// is loaded with the first call, so that a program that never uploads maps none of it. Made
// once and kept for the process. Where that library cannot be loaded (logged once), the
// process-wide transport stands in. Main thread only.
HttpTransport& uploadHttpTransport();

// Told of every request of the network transport that ended in a status >= 400 or a UrlError.
// Runs on the main thread; an empty function removes it. Returns a token for
// removeHttpFailureObserver, so that an owner going away removes its own observer and never
// one installed after it.
quint64 setHttpFailureObserver(HttpFailureObserver observer);
void removeHttpFailureObserver(quint64 token);

} // namespace vesk
