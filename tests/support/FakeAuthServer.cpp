/*
 * Answers four auth routes with scripted replies, so auth client code can be driven over a real
 * local HTTP connection. The constructor stores one default reply per endpoint and registers one
 * handler per path. Each request then takes the front of its endpoint's queue, or the default once
 * that queue is empty. The handlers read both tables when a request arrives, so a test may change
 * the script between requests.
 */
#include "tests/support/FakeAuthServer.h"

#include "platform/foundation/Json.h"

namespace vesk::test {

FakeAuthServer::FakeAuthServer() {
    m_defaults.insert(
        static_cast<int>(Endpoint::login),
        FakeHttpReply::with(200, tokenReply(QStringLiteral("access-1"), QStringLiteral("refresh-1"))));
    m_defaults.insert(
        static_cast<int>(Endpoint::macRedeem),
        FakeHttpReply::with(200, tokenReply(QStringLiteral("access-1"), QStringLiteral("refresh-1"))));
    // Differs from the pair that login and macRedeem give, so a test can tell refreshed tokens
    // from the first ones.
    m_defaults.insert(
        static_cast<int>(Endpoint::refresh),
        FakeHttpReply::with(200, tokenReply(QStringLiteral("access-2"), QStringLiteral("refresh-2"))));
    m_defaults.insert(static_cast<int>(Endpoint::logout), FakeHttpReply::with(200, QByteArrayLiteral("{}")));
    for (Endpoint e : {Endpoint::login, Endpoint::macRedeem, Endpoint::refresh, Endpoint::logout}) {
        // The handler keeps a pointer to this object, so the object must stay at one address for
        // as long as m_server can call it.
        m_server.on(QByteArrayLiteral("POST"), path(e), [this, e](const FakeHttpRequest&) {
            auto& queue = m_queued[static_cast<int>(e)];
            if (!queue.empty()) {
                FakeHttpReply reply = queue.front();
                queue.pop_front();
                return reply;
            }
            return m_defaults.value(static_cast<int>(e));
        });
    }
}

QString FakeAuthServer::path(Endpoint endpoint) {
    switch (endpoint) {
    case Endpoint::login:
        return QStringLiteral("/auth/login");
    case Endpoint::macRedeem:
        return QStringLiteral("/auth/mac/redeem");
    case Endpoint::refresh:
        return QStringLiteral("/auth/refresh");
    case Endpoint::logout:
        return QStringLiteral("/auth/logout");
    }
    return {};
}

QByteArray FakeAuthServer::tokenReply(const QString& accessToken, const QString& refreshToken,
                                      double expiresIn, const QByteArray& userJson) {
    JsonObjectWriter w;
    w.field("accessToken", accessToken)
        .field("refreshToken", refreshToken)
        .field("refreshSessionId", QStringLiteral("rs-1"))
        .field("expiresIn", expiresIn)
        .field("refreshExpiresIn", 30.0 * 86400);
    // Empty text leaves the user key out altogether.
    if (!userJson.isEmpty()) {
        w.rawField("user", userJson);
    }
    return w.toJson();
}

QByteArray FakeAuthServer::errorBody(const QString& userDisplayMessage, int statusCode) {
    JsonObjectWriter w;
    w.field("statusCode", statusCode)
        .field("internalMessage", QStringLiteral("internal"))
        .field("userDisplayMessage", userDisplayMessage);
    return w.toJson();
}

void FakeAuthServer::enqueue(Endpoint endpoint, FakeHttpReply reply) {
    m_queued[static_cast<int>(endpoint)].push_back(std::move(reply));
}

void FakeAuthServer::setDefaultReply(Endpoint endpoint, FakeHttpReply reply) {
    m_defaults.insert(static_cast<int>(endpoint), std::move(reply));
}

QList<FakeHttpRequest> FakeAuthServer::requests(Endpoint endpoint) const {
    QList<FakeHttpRequest> matching;
    for (const auto& request : m_server.requests()) {
        // Only the path is compared, not the method or the reply that was given.
        if (request.path == path(endpoint)) {
            matching.append(request);
        }
    }
    return matching;
}

Url FakeAuthServer::baseURL() const {
    return *Url::parse(m_server.url().toString().chopped(1));
}

AuthServerEndpoint FakeAuthServer::endpoint() const {
    // Copied into the callback, so the returned endpoint does not refer back to this object.
    const Url base = baseURL();
    return AuthServerEndpoint{[base] { return base; }};
}

} // namespace vesk::test
