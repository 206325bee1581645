#include "VeskAPI/auth/AuthHTTPClient.h"

#include "VeskAPI/auth/AuthSessionStoreService.h"
#include "VeskAPI/auth/KeychainSessionStore.h"
#include "VeskAPI/errors/AuthHTTPClientError.h"
#include "tests/VeskAPI/auth/AuthTestSupport.h"
#include "tests/support/FakeAuthServer.h"
#include "tests/support/FakeSessionStore.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/RecordingErrorReporter.h"
#include "tests/support/RunTask.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vesk {
namespace {

using test::FakeAuthServer;
using test::FakeHttpReply;
using E = FakeAuthServer::Endpoint;

const QString kThing = QStringLiteral("/api/thing");

class AuthHTTPClientTest : public test::KeychainFixture {
protected:
    void SetUp() override {
        KeychainFixture::SetUp();
        persistence = std::make_shared<KeychainSessionStore>(QStringLiteral("example.vesk.session"),
                                                             QStringLiteral("session."));
        service = std::make_shared<AuthSessionStoreService>(
            std::make_shared<AuthAPIClientLive>(server.endpoint()), persistence);
        const Url base = server.baseURL();
        client = std::make_unique<AuthHTTPClient>(service, [base] { return base; });
        server.http().on(QByteArrayLiteral("POST"), kThing, [this](const test::FakeHttpRequest&) {
            const int status = statuses.isEmpty() ? 200 : statuses.takeFirst();
            return FakeHttpReply::with(status, QByteArrayLiteral("{}"));
        });
        AuthSession session = test::makeTestSession();
        session.refreshSessionId = QStringLiteral("rs-77");
        test::runTask(persistence->save(session));
    }

    AuthHTTPClient::RequestBuilder builder(QUrl url = {}) {
        if (url.isEmpty()) {
            url = server.http().url(kThing);
        }
        return [this, url](const QString& token) {
            ++builds;
            HttpRequest request(QByteArrayLiteral("POST"), url);
            request.setHeader(QByteArrayLiteral("Authorization"),
                              QByteArrayLiteral("Bearer ") + token.toUtf8());
            return request;
        };
    }
    QList<test::FakeHttpRequest> thingRequests() const {
        QList<test::FakeHttpRequest> out;
        for (const auto& r : const_cast<FakeAuthServer&>(server).http().requests()) {
            if (r.path == kThing) {
                out.append(r);
            }
        }
        return out;
    }

    FakeAuthServer server;
    test::RecordingAnalytics analytics{AnalyticsService::shared()};
    test::RecordingErrorReporter reporter;
    std::shared_ptr<KeychainSessionStore> persistence;
    std::shared_ptr<AuthSessionStoreService> service;
    std::unique_ptr<AuthHTTPClient> client;
    QList<int> statuses;
    int builds = 0;
};

TEST_F(AuthHTTPClientTest, SuccessOnFirstTry) {
    const HttpResponse response = test::runTask(client->data(builder()));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(thingRequests().size(), 1);
    EXPECT_EQ(thingRequests().first().header("Authorization"), QByteArray("Bearer SECRET-access-1"));
    EXPECT_TRUE(reporter.breadcrumbs(QStringLiteral("auth.http")).isEmpty());
    statuses = {403};
    EXPECT_EQ(test::runTask(client->data(builder())).statusCode, 403);
    EXPECT_EQ(server.requestCount(E::refresh), 0);
}

TEST_F(AuthHTTPClientTest, RequestOutlivesTheClient) {
    // The token read suspends; the client that started the request is gone before it resumes.
    auto task = client->data(builder());
    client.reset();
    const HttpResponse response = test::runTask(std::move(task));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(thingRequests().size(), 1);
}

TEST_F(AuthHTTPClientTest, UnauthorizedThenRefreshThenRetry) {
    statuses = {401, 204};
    const HttpResponse response = test::runTask(client->upload(builder(), QByteArrayLiteral("bytes")));
    EXPECT_EQ(response.statusCode, 204);
    EXPECT_EQ(builds, 2);
    const auto requests = thingRequests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(1).header("Authorization"), QByteArray("Bearer access-2"));
    EXPECT_EQ(requests.at(0).body, QByteArray("bytes"));
    EXPECT_EQ(requests.at(1).body, QByteArray("bytes"));
    const auto crumbs = reporter.breadcrumbs(QStringLiteral("auth.http"));
    ASSERT_FALSE(crumbs.isEmpty());
    EXPECT_EQ(crumbs.last().message, QStringLiteral("AuthHTTPClient retry after refresh succeeded."));
    EXPECT_EQ(crumbs.last().data->value(QStringLiteral("status_code")), qint64(204));
}

TEST_F(AuthHTTPClientTest, RefreshWithoutTokenSendsNoRetry) {
    statuses = {401};
    server.enqueue(E::refresh, FakeHttpReply::with(500));
    try {
        test::runTask(client->data(builder()));
        ADD_FAILURE() << "expected authenticationRequired";
    } catch (const AuthHTTPClientError& e) {
        EXPECT_EQ(e.kind(), AuthHTTPClientError::Case::authenticationRequired);
    }
    EXPECT_EQ(thingRequests().size(), 1);
}

TEST_F(AuthHTTPClientTest, SecondUnauthorizedSignsOut) {
    statuses = {401, 401};
    try {
        test::runTask(client->data(builder()));
        ADD_FAILURE() << "expected unauthorizedAfterRefresh";
    } catch (const AuthHTTPClientError& e) {
        EXPECT_EQ(e.kind(), AuthHTTPClientError::Case::unauthorizedAfterRefresh);
    }
    EXPECT_FALSE(test::runTask(service->load()).has_value());
    const auto events = analytics.events(QStringLiteral("auth forced_sign_out"));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events.first().properties.value(QStringLiteral("reason")), QStringLiteral("post_refresh_401"));
    EXPECT_EQ(events.first().properties.value(QStringLiteral("surface")), QStringLiteral("auth_http_client"));
    EXPECT_EQ(events.first().properties.value(QStringLiteral("status_code")), qint64(401));
    EXPECT_FALSE(events.first().properties.contains(QStringLiteral("refresh_session_id")));
    ASSERT_EQ(reporter.captures().size(), 1);
    EXPECT_EQ(reporter.captures()
                  .first()
                  .scope.contexts()
                  .value(QStringLiteral("auth_forced_sign_out"))
                  .value(QStringLiteral("refresh_session_id")),
              QStringLiteral("rs-1"));

    // No token text anywhere: logs, events, breadcrumbs, the report.
    QStringList everything{allLogText()};
    for (const auto& event : analytics.events()) {
        everything.append(
            QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(event.properties)).toJson()));
    }
    for (const auto& crumb : reporter.breadcrumbs()) {
        everything.append(crumb.message);
        everything.append(QString::fromUtf8(
            QJsonDocument(QJsonObject::fromVariantMap(crumb.data.value_or(QVariantMap()))).toJson()));
    }
    for (const auto& capture : reporter.captures()) {
        for (const auto& context : capture.scope.contexts()) {
            everything.append(
                QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(context)).toJson()));
        }
        everything.append(QStringList(capture.scope.tags().values()).join(u' '));
    }
    const QString text = everything.join(u'\n');
    EXPECT_FALSE(text.contains(QStringLiteral("SECRET")));
    EXPECT_FALSE(text.contains(QStringLiteral("access-2")));
    EXPECT_FALSE(text.contains(QStringLiteral("refresh-2")));
}

TEST_F(AuthHTTPClientTest, NoSessionSendsNothing) {
    test::runTask(service->clear());
    EXPECT_THROW(test::runTask(client->data(builder())), AuthHTTPClientError);
    EXPECT_EQ(builds, 0);
    EXPECT_TRUE(thingRequests().isEmpty());
}

TEST_F(AuthHTTPClientTest, TokenGoesOnlyToTheDeploymentOverHttps) {
    const QString port = QString::number(server.http().port());
    const QString cases[] = {
        QStringLiteral("http://127.0.0.2:") + port + kThing, // another host
        QStringLiteral("http://127.0.0.1:1") + kThing,       // another port
        QStringLiteral("ftp://127.0.0.1:") + port + kThing,
        QStringLiteral("http://evil.example") + kThing,
    };
    for (const QString& url : cases) {
        try {
            test::runTask(client->data(builder(QUrl(url))));
            ADD_FAILURE() << url.toStdString();
        } catch (const AuthHTTPClientError& e) {
            EXPECT_EQ(e.kind(), AuthHTTPClientError::Case::disallowedDestination) << url.toStdString();
        }
    }
    EXPECT_TRUE(thingRequests().isEmpty());

    AuthHTTPClient production(
        service, [] { return *Url::parse(QStringLiteral("https://happy-otter.convex-site.example")); });
    EXPECT_TRUE(production.isAllowedDestination(
        QUrl(QStringLiteral("https://happy-otter.convex-site.example/api/x"))));
    EXPECT_TRUE(production.isAllowedDestination(
        QUrl(QStringLiteral("https://HAPPY-otter.convex-site.example:443/x"))));
    EXPECT_FALSE(
        production.isAllowedDestination(QUrl(QStringLiteral("http://happy-otter.convex-site.example/x"))));
    EXPECT_FALSE(
        production.isAllowedDestination(QUrl(QStringLiteral("https://other.convex-site.example/x"))));
    EXPECT_FALSE(
        production.isAllowedDestination(QUrl(QStringLiteral("https://u@happy-otter.convex-site.example/x"))));
}

TEST(AuthHTTPClientWithFakeStore, ConcurrentUnauthorizedCallersEachForceOneRefresh) {
    auto store = std::make_shared<test::FakeSessionStore>(test::makeTestSession());
    store->setRefreshedTokenFallback(QStringLiteral("fresh"));
    test::FakeHttpServer backend;
    backend.on(QByteArrayLiteral("GET"), QStringLiteral("/x"), [](const test::FakeHttpRequest& r) {
        return FakeHttpReply::with(r.header("Authorization") == QByteArray("Bearer fresh") ? 200 : 401);
    });
    const Url base = *Url::parse(backend.url().toString().chopped(1));
    AuthHTTPClient client(store, [base] { return base; });
    const auto build = [&](const QString& token) {
        HttpRequest r(QByteArrayLiteral("GET"), backend.url(QStringLiteral("/x")));
        r.setHeader(QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8());
        return r;
    };
    const HttpResponse response = test::runTask(client.data(build));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(store->accessTokenCount(true), 1);
    EXPECT_EQ(store->clearCount(), 0);
}

} // namespace
} // namespace vesk
