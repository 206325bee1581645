#pragma once
// Plain HTTPS requests that need the bearer token, outside the realtime connection. The caller
// hands over a builder that makes the request from a token, so a 401 can be answered with one
// forced refresh and one retry; a 401 on the retry signs the user out (forced sign-out).
//
// The token is only ever sent over https to the deployment's HTTP-actions host (or plain http
// to a loopback base in tests); a request built for anywhere else fails with
// disallowedDestination before anything is sent.

#include "VeskAPI/auth/AuthSessionStoring.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/http/HttpTransport.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace vesk {

class AuthHTTPClient {
public:
    using RequestBuilder = std::function<HttpRequest(const QString& accessToken)>;

    // allowedBaseURL defaults to the current environment's HTTP-actions base URL, transport to
    // the process-wide one.
    explicit AuthHTTPClient(std::shared_ptr<AuthSessionStoring> sessionStore,
                            std::function<Url()> allowedBaseURL = {},
                            std::shared_ptr<HttpTransport> transport = {});

    // Throws AuthHTTPClientError or the transport's UrlError; any HTTP status is returned.
    QCoro::Task<HttpResponse> data(RequestBuilder build);
    // The same body on both tries.
    QCoro::Task<HttpResponse> upload(RequestBuilder build, QByteArray body);

    // Whether a token may go to url.
    bool isAllowedDestination(const QUrl& url) const;

private:
    // A copy of the client rides along: the request may outlive the object that started it.
    static QCoro::Task<HttpResponse> authorizedData(AuthHTTPClient self, RequestBuilder build,
                                                    std::optional<QByteArray> body);
    static QCoro::Task<HttpResponse> sendChecked(AuthHTTPClient self, HttpRequest request);

    std::shared_ptr<AuthSessionStoring> m_sessionStore;
    std::function<Url()> m_allowedBaseURL;
    std::shared_ptr<HttpTransport> m_transport;
};

} // namespace vesk
