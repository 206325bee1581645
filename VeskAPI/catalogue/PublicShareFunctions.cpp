// The public share over plain HTTP: the bearer client's signed-in attempt first, the
// anonymous one when there is no usable session.

#include "VeskAPI/auth/AuthAPI.h"
#include "VeskAPI/auth/AuthHTTPClient.h"
#include "VeskAPI/catalogue/CatalogueCalls.h"
#include "VeskAPI/core/ConvexRemmetClient.h"
#include "VeskAPI/errors/AuthHTTPClientError.h"
#include "VeskAPI/features/PublicShareV2Response.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "VeskConstants/ConvexEnvironment.h"

namespace vesk {

namespace {

// The token is the one query item, every reserved character of it percent-encoded ("+"
// too, which servers may read as a blank).
std::optional<Url> shareURL(const Url& base, const QString& token) {
    const Url path =
        base.appendingPathComponent(QStringLiteral("v2")).appendingPathComponent(QStringLiteral("get-share"));
    QString value = url::encodeQueryComponent(token);
    value.replace(u'+', QStringLiteral("%2B"));
    UrlComponents components(path);
    components.setPercentEncodedQuery(QStringLiteral("token=") + value);
    return components.url();
}

QByteArray bodyOf(const HttpResponse& response) {
    if (response.statusCode < 100) {
        throw RemmetClientError::invalidServerResponse();
    }
    if (!response.isSuccess()) {
        throw RemmetClientError::httpError(response.statusCode, AuthAPI::serverErrorMessage(response.body));
    }
    return response.body;
}

QCoro::Task<QByteArray> publicShareData(std::shared_ptr<AuthHTTPClient> bearer, Url base, QString token) {
    const std::optional<Url> url = shareURL(base, token);
    if (!url || !url->toQUrl().isValid()) {
        throw RemmetClientError::invalidShareURL();
    }
    HttpRequest request(QByteArrayLiteral("GET"), url->toQUrl());
    request.timeout = std::chrono::seconds(60);
    request.setHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    // Every build sends this value, the desktop one included.
    request.setHeader(QByteArrayLiteral("x-vesk-client-platform"), QByteArrayLiteral("ios"));

    std::optional<HttpResponse> signedIn;
    try {
        auto sending = bearer->data([request](const QString& accessToken) {
            HttpRequest withToken = request;
            withToken.setHeader(QByteArrayLiteral("Authorization"),
                                QByteArrayLiteral("Bearer ") + accessToken.toUtf8());
            return withToken;
        });
        signedIn = co_await std::move(sending);
    } catch (const AuthHTTPClientError& error) {
        switch (error.kind()) {
        case AuthHTTPClientError::Case::authenticationRequired:
        case AuthHTTPClientError::Case::unauthorizedAfterRefresh:
            break; // no usable session: anonymously below
        case AuthHTTPClientError::Case::invalidResponse:
            throw RemmetClientError::invalidServerResponse();
        case AuthHTTPClientError::Case::disallowedDestination:
            throw;
        }
    }
    if (signedIn) {
        co_return bodyOf(*signedIn);
    }
    auto anonymous = defaultHttpTransport().send(request);
    const HttpResponse response = co_await std::move(anonymous);
    co_return bodyOf(response);
}

} // namespace

Url ConvexRemmetClient::httpBaseURL() const {
    return m_httpBaseURL ? m_httpBaseURL() : VeskConstants::convexHTTPBaseURL();
}

QCoro::Task<QByteArray> ConvexRemmetClient::fetchPublicShareV2Data(QString token) const {
    return publicShareData(m_authHTTPClient, httpBaseURL(), std::move(token));
}

QCoro::Task<PublicShareV2Response> ConvexRemmetClient::fetchPublicShareV2(QString token) const {
    // Keys exactly as the record lists them; a body that does not decode fails unchanged.
    return catalogue::then(fetchPublicShareV2Data(std::move(token)), [](QByteArray body) {
        return json::decode<PublicShareV2Response>(body, &PublicShareV2Response::decode);
    });
}

} // namespace vesk
