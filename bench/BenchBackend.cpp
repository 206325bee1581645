#include "bench/BenchBackend.h"

#include "VeskAPI/auth/AuthAPI.h"
#include "VeskMac/app/MacDependencies.h"
#include "platform/foundation/Url.h"
#include "tests/support/RunTask.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QUrlQuery>

#include <cstdio>

using namespace std::chrono_literals;

namespace vesk::bench {

BackendThread::BackendThread(devbackend::DevBackendOptions options) {
    m_thread.start();
    m_anchor.moveToThread(&m_thread);
    onThread([this, options] {
        m_backend = std::make_unique<devbackend::DevBackend>(options);
        m_started = m_backend->start();
        m_error = m_backend->errorString();
        m_url = m_backend->url();
    });
}

BackendThread::~BackendThread() {
    onThread([this] { m_backend.reset(); });
    m_thread.quit();
    m_thread.wait();
}

void BackendThread::onItemProcessed(QObject* context, std::function<void(const QString&)> onProcessed) {
    onThread([this, context, onProcessed = std::move(onProcessed)] {
        QObject::connect(m_backend.get(), &devbackend::DevBackend::itemProcessed, context, onProcessed);
    });
}

void BackendThread::onThread(const std::function<void()>& job) {
    QMetaObject::invokeMethod(&m_anchor, job, Qt::BlockingQueuedConnection);
}

std::unique_ptr<BackendThread> startBackend(const QString& dataFolder, int processingStepMs) {
    devbackend::DevBackendOptions options;
    options.dataFolder = dataFolder;
    options.processingStepMs = processingStepMs;
    auto backend = std::make_unique<BackendThread>(options);
    if (!backend->isStarted()) {
        std::fprintf(stderr, "the backend did not start: %s\n", qPrintable(backend->errorString()));
        return nullptr;
    }
    return backend;
}

ConvexEnvironmentOption localEnvironment(const QString& url) {
    return ConvexEnvironmentOption{QStringLiteral("local"), QStringLiteral("Local"), *Url::parse(url),
                                   ConvexEnvironmentKind::development, std::nullopt};
}

HttpReply fetch(const QByteArray& method, const QUrl& url, const QByteArray& body,
                const QByteArray& contentType, const QString& bearer) {
    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (!bearer.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
    std::unique_ptr<QNetworkReply> reply(manager.sendCustomRequest(request, method, body));
    if (!test::spinUntil([&reply] { return reply->isFinished(); }, 10s))
        return {};
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
            reply->rawHeader("Location")};
}

QString randomToken() {
    QByteArray bytes(32, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 8);
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<AuthResponse> signInResponse(const QString& base) {
    const QString verifier = randomToken();
    const QString challenge =
        QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const QString state = randomToken().left(16);
    QUrl page(base + QStringLiteral("/mac/sign-in"));
    QUrlQuery pageQuery;
    pageQuery.addQueryItem(QStringLiteral("provider"), QStringLiteral("apple"));
    pageQuery.addQueryItem(QStringLiteral("code_challenge"), challenge);
    pageQuery.addQueryItem(QStringLiteral("state"), state);
    pageQuery.addQueryItem(QStringLiteral("app_build"), QStringLiteral("1"));
    page.setQuery(pageQuery);
    if (fetch("GET", page).status != 200)
        return std::nullopt;
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("state"), state);
    form.addQueryItem(QStringLiteral("code_challenge"), challenge);
    const HttpReply continued =
        fetch("POST", QUrl(base + QStringLiteral("/mac/sign-in")), form.toString(QUrl::FullyEncoded).toUtf8(),
              "application/x-www-form-urlencoded");
    if (continued.status != 302)
        return std::nullopt;
    const QUrlQuery callback(QUrl(QString::fromUtf8(continued.location)));
    if (callback.queryItemValue(QStringLiteral("state")) != state)
        return std::nullopt;
    const Url backendURL = *Url::parse(base);
    return test::runTask(AuthAPI::redeemMacSignIn(callback.queryItemValue(QStringLiteral("code")), verifier,
                                                  AuthServerEndpoint{[backendURL] { return backendURL; }}),
                         10s);
}

std::optional<AuthSession> signIn(const QString& base) {
    const std::optional<AuthResponse> response = signInResponse(base);
    if (!response)
        return std::nullopt;
    return response->toSession(Instant::now(), std::nullopt, std::nullopt);
}

bool signIn(const QString& base, AuthSessionStoring& store) {
    const std::optional<AuthResponse> response = signInResponse(base);
    if (!response)
        return false;
    test::runTask(store.saveAuthResponse(*response, std::nullopt, std::nullopt), 10s);
    return true;
}

KeychainSessionStore programSessionStore() {
    return KeychainSessionStore(MacDependencies::keychainService(),
                                QLatin1String(MacDependencies::keychainAccountPrefix),
                                [] { return QStringLiteral("local"); });
}

} // namespace vesk::bench
