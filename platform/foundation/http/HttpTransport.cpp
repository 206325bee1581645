/*
 * Picks the transport that requests go through and passes failed requests on to one observer. A
 * single process-wide state holds the network transport, the override and the observer.
 * defaultHttpTransport() prefers the override and makes the network transport on first need;
 * uploadHttpTransport() tries the curl library once and otherwise hands out the default one.
 * Nothing locks that state, so both getters assert the main thread. The header helpers of requests
 * and responses don't touch it.
 */
#include "platform/foundation/http/HttpTransport.h"

#include "platform/foundation/LogBackend.h"
#include "platform/foundation/ModuleFolder.h"
#include "platform/foundation/http/NetworkHttpTransport.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>

#include <dlfcn.h>

namespace vesk {

namespace {

struct DefaultTransportState {
    std::shared_ptr<HttpTransport> network;
    std::shared_ptr<HttpTransport> override;
    HttpFailureObserver failureObserver;
    // Counts the observers set so far. The first one gets 1, so 0 can stand for "none set" when
    // removing.
    quint64 failureObserverToken = 0;
};

DefaultTransportState& state() {
    static DefaultTransportState s;
    return s;
}

void logError(const QString& message) {
    const QString category = QStringLiteral("HttpTransport");
    if (auto backend = logBackend(); backend && backend->enabled(LogLevel::error, category)) {
        backend->write(QStringLiteral("vesk.foundation"), category, LogLevel::error, message);
    }
}

// Loaded once and never unloaded: the transport it makes lives until the process ends, with
// the connections it keeps. Null when the library or its entry is missing.
HttpTransport* loadCurlTransport() {
    // The curl transport's library is built and installed beside this one.
    const QString path = moduleFolderOf(reinterpret_cast<const void*>(&uploadHttpTransport)) +
                         QStringLiteral("/" VESK_CURL_TRANSPORT_LIBRARY);
    // RTLD_NOW makes an unresolved symbol fail here, where there is a fallback, rather than at a
    // later call.
    void* const library = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    using Create = HttpTransport* (*)();
    const auto create =
        library ? reinterpret_cast<Create>(::dlsym(library, "veskCreateCurlHttpTransport")) : nullptr;
    if (!create) {
        // Covers a failed dlopen and a failed dlsym alike. It must be read before any other dl
        // call, which could replace the text.
        const char* const reason = ::dlerror();
        logError(QStringLiteral("The upload transport cannot be loaded (%1); uploads go through the network "
                                "transport.")
                     .arg(QString::fromLocal8Bit(reason ? reason : "no reason given")));
        return nullptr;
    }
    return create();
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

HttpTransport& uploadHttpTransport() {
    Q_ASSERT(QCoreApplication::instance() &&
             QThread::currentThread() == QCoreApplication::instance()->thread());
    // A null result is kept too, so a failed load is neither retried nor logged again. The
    // fallback is looked up on each call and thus follows a later override.
    static HttpTransport* const curl = loadCurlTransport();
    return curl ? *curl : defaultHttpTransport();
}

std::shared_ptr<HttpTransport> setDefaultHttpTransport(std::shared_ptr<HttpTransport> transport) {
    // The network transport stays in its own field, so nullptr brings back the same instance.
    // References handed out earlier own nothing: the old override must stay alive while they are
    // in use.
    return std::exchange(state().override, std::move(transport));
}

quint64 setHttpFailureObserver(HttpFailureObserver observer) {
    auto& s = state();
    s.failureObserver = std::move(observer);
    return ++s.failureObserverToken;
}

void removeHttpFailureObserver(quint64 token) {
    auto& s = state();
    // If A got token 1 and B then got 2, removing 1 does nothing and B stays.
    if (token != 0 && token == s.failureObserverToken) {
        s.failureObserver = {};
    }
}

namespace detail {

void notifyHttpFailure(const HttpFailure& failure) {
    // Calls a copy, so an observer that replaces or removes itself while running does not destroy
    // the function being executed.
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
