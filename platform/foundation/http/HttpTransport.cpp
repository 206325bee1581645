#include "platform/foundation/http/HttpTransport.h"

#include "platform/foundation/http/NetworkHttpTransport.h"

#include <QCoreApplication>
#include <QThread>

namespace vesk {

namespace {

struct DefaultTransportState {
    std::shared_ptr<HttpTransport> network;
    std::shared_ptr<HttpTransport> override;
    HttpFailureObserver failureObserver;
    quint64 failureObserverToken = 0;
};

DefaultTransportState& state() {
    static DefaultTransportState s;
    return s;
}

} // namespace

HttpRequest HttpRequest::fromText(QByteArray method, const QString& url) {
    return HttpRequest(std::move(method), QUrl(url, QUrl::StrictMode));
}

void HttpRequest::setHeader(const QByteArray& name, const QByteArray& value) {
    for (auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    headers.append({name, value});
}

std::optional<QByteArray> HttpResponse::header(const QByteArray& name) const {
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            return header.second;
        }
    }
    return std::nullopt;
}

HttpTransport::~HttpTransport() = default;

HttpTransport& defaultHttpTransport() {
    Q_ASSERT(QCoreApplication::instance() &&
             QThread::currentThread() == QCoreApplication::instance()->thread());
    auto& s = state();
    if (s.override) {
        return *s.override;
    }
    if (!s.network) {
        s.network = std::make_shared<NetworkHttpTransport>();
        // The manager must go before the application object does.
        qAddPostRoutine([] { state().network.reset(); });
    }
    return *s.network;
}

std::shared_ptr<HttpTransport> setDefaultHttpTransport(std::shared_ptr<HttpTransport> transport) {
    return std::exchange(state().override, std::move(transport));
}

quint64 setHttpFailureObserver(HttpFailureObserver observer) {
    auto& s = state();
    s.failureObserver = std::move(observer);
    return ++s.failureObserverToken;
}

void removeHttpFailureObserver(quint64 token) {
    auto& s = state();
    if (token != 0 && token == s.failureObserverToken) {
        s.failureObserver = {};
    }
}

namespace detail {

void notifyHttpFailure(const HttpFailure& failure) {
    const auto observer = state().failureObserver;
    if (!observer) {
        return;
    }
    try {
        observer(failure);
    } catch (...) {
        // An observer's fault must not turn a reply into a different failure.
    }
}

} // namespace detail

} // namespace vesk
