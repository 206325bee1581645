#pragma once
// The auth server's five endpoints on 127.0.0.1 (port chosen by the system) with scripted
// answers: POST /auth/login, /auth/mac/redeem, /auth/refresh and /auth/logout. Each endpoint
// answers its queued replies in order, then its default reply (a token pair for the token
// endpoints, "{}" for logout). Every request is recorded.
//
//   FakeAuthServer server;
//   server.enqueue(FakeAuthServer::Endpoint::refresh, FakeHttpReply::with(401, errorBody("Expired")));
//   AuthAPIClientLive client(server.endpoint());

#include "VeskAPI/auth/AuthAPI.h"
#include "tests/support/FakeHttpServer.h"

#include <QHash>
#include <QList>

#include <deque>

namespace vesk::test {

class FakeAuthServer {
public:
    enum class Endpoint { login, macRedeem, refresh, logout };

    FakeAuthServer();

    static QString path(Endpoint endpoint);

    // A token reply; user is a JSON object text or empty for none.
    static QByteArray tokenReply(const QString& accessToken, const QString& refreshToken,
                                 double expiresIn = 3600,
                                 const QByteArray& userJson = QByteArrayLiteral("{\"id\":\"user-1\"}"));
    // The backend's public error payload with that user display message.
    static QByteArray errorBody(const QString& userDisplayMessage, int statusCode = 400);

    void enqueue(Endpoint endpoint, FakeHttpReply reply);
    void setDefaultReply(Endpoint endpoint, FakeHttpReply reply);

    // Requests that reached one endpoint, in order.
    QList<FakeHttpRequest> requests(Endpoint endpoint) const;
    int requestCount(Endpoint endpoint) const { return static_cast<int>(requests(endpoint).size()); }

    // "http://127.0.0.1:<port>", as the HTTP-actions base URL.
    Url baseURL() const;
    AuthServerEndpoint endpoint() const;
    FakeHttpServer& http() { return m_server; }

private:
    FakeHttpServer m_server;
    QHash<int, std::deque<FakeHttpReply>> m_queued;
    QHash<int, FakeHttpReply> m_defaults;
};

} // namespace vesk::test
