#include "platform/foundation/Error.h"
#include "platform/foundation/http/NetworkHttpTransport.h"
#include "tests/platform/foundation/http/RunToCompletion.h"
#include "tests/support/FakeHttpServer.h"

#include <QElapsedTimer>
#include <QTcpServer>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;
using namespace vesk::test::http;
using namespace std::chrono_literals;

namespace {

class HttpTransportTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.isListening());
        setHttpFailureObserver([this](const HttpFailure& failure) { failures.append(failure); });
    }
    void TearDown() override { setHttpFailureObserver({}); }

    Outcome<HttpResponse> send(HttpRequest request, CancellationToken token = {}) {
        return runToCompletion(transport.send(std::move(request), std::move(token)));
    }

    // A port on 127.0.0.1 with no listener behind it.
    static quint16 closedPort() {
        QTcpServer probe;
        EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        return port;
    }

    FakeHttpServer server;
    NetworkHttpTransport transport;
    QList<HttpFailure> failures;
};

} // namespace

TEST_F(HttpTransportTest, OkResponseCarriesStatusHeadersAndBody) {
    server.on("GET", QStringLiteral("/hello"),
              FakeHttpReply::with(200, "hi there", {{"Content-Type", "text/plain"}, {"X-Thing", "a b"}}));

    const auto outcome = send(HttpRequest("GET", server.url(QStringLiteral("/hello"))));

    ASSERT_TRUE(outcome.finished);
    ASSERT_TRUE(outcome.value) << describe(outcome.error).toStdString();
    EXPECT_EQ(outcome.value->statusCode, 200);
    EXPECT_TRUE(outcome.value->isSuccess());
    EXPECT_EQ(outcome.value->body, "hi there");
    EXPECT_EQ(outcome.value->header("x-thing"), QByteArray("a b"));
    EXPECT_EQ(outcome.value->header("CONTENT-TYPE"), QByteArray("text/plain"));
    EXPECT_FALSE(outcome.value->header("X-Missing"));
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(HttpTransportTest, ErrorStatusesComeBackAsResponses) {
    for (const int status : {400, 401, 403, 404, 500, 503}) {
        const QString path = QStringLiteral("/status/%1").arg(status);
        server.on("GET", path, FakeHttpReply::with(status, "body " + QByteArray::number(status)));

        const auto outcome = send(HttpRequest("GET", server.url(path)));

        ASSERT_TRUE(outcome.value) << status << " " << describe(outcome.error).toStdString();
        EXPECT_EQ(outcome.value->statusCode, status);
        EXPECT_EQ(outcome.value->body, "body " + QByteArray::number(status));
        ASSERT_FALSE(failures.isEmpty()) << status;
        EXPECT_EQ(failures.last().statusCode, status);
        EXPECT_EQ(failures.last().host, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(failures.last().method, "GET");
    }
}

TEST_F(HttpTransportTest, RequestMethodHeadersAndBodyArrive) {
    server.on("PUT", QStringLiteral("/upload/a b"), FakeHttpReply::with(201));
    HttpRequest request("PUT", server.url(QStringLiteral("/upload/a%20b?x=1&y=%2F")));
    request.setHeader("Content-Type", "application/json");
    request.setHeader("X-Custom", "one");
    request.setHeader("x-custom", "two"); // replaces, whatever the case
    request.body = R"({"k":1})";

    const auto outcome = send(request);

    ASSERT_TRUE(outcome.value) << describe(outcome.error).toStdString();
    EXPECT_EQ(outcome.value->statusCode, 201);
    ASSERT_EQ(server.requests().size(), 1);
    const FakeHttpRequest& received = server.requests().first();
    EXPECT_EQ(received.method, "PUT");
    EXPECT_EQ(received.path, QStringLiteral("/upload/a b"));
    EXPECT_EQ(received.query, QStringLiteral("x=1&y=%2F"));
    EXPECT_EQ(received.header("content-type"), QByteArray("application/json"));
    EXPECT_EQ(received.header("X-Custom"), QByteArray("two"));
    EXPECT_EQ(received.body, R"({"k":1})");
}

TEST_F(HttpTransportTest, RefusedConnectionIsCannotConnect) {
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort()));

    const auto outcome = send(HttpRequest("GET", url));

    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(urlErrorCode(outcome), UrlError::CannotConnectToHost) << describe(outcome.error).toStdString();
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures.first().urlErrorCode, UrlError::CannotConnectToHost);
    EXPECT_EQ(failures.first().statusCode, 0);
}

TEST_F(HttpTransportTest, OwnDeadlineIsTimedOut) {
    server.on("GET", QStringLiteral("/slow"), FakeHttpReply::held());
    HttpRequest request("GET", server.url(QStringLiteral("/slow")));
    request.timeout = 100ms;

    QElapsedTimer clock;
    clock.start();
    const auto outcome = send(request);

    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(urlErrorCode(outcome), UrlError::TimedOut) << describe(outcome.error).toStdString();
    EXPECT_GE(clock.elapsed(), 90);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(server.heldCount(), 1);
}

// The stall time-out ends a wait for more bytes, whatever the deadline; a reply within it
// arrives.
TEST_F(HttpTransportTest, AStallIsTimedOutBeforeTheDeadline) {
    server.on("GET", QStringLiteral("/slow"), FakeHttpReply::held());
    FakeHttpReply late = FakeHttpReply::with(200, "late");
    late.delay = 20ms;
    server.on("GET", QStringLiteral("/late"), late);
    HttpRequest request("GET", server.url(QStringLiteral("/slow")));
    request.timeout = 30s;
    request.stallTimeout = 100ms;

    QElapsedTimer clock;
    clock.start();
    const auto stalled = send(request);

    ASSERT_TRUE(stalled.finished);
    EXPECT_EQ(urlErrorCode(stalled), UrlError::TimedOut) << describe(stalled.error).toStdString();
    EXPECT_GE(clock.elapsed(), 90);
    EXPECT_LT(clock.elapsed(), 5000);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures.first().urlErrorCode, UrlError::TimedOut);

    request.url = server.url(QStringLiteral("/late"));
    request.stallTimeout = 2s;
    const auto arrived = send(request);
    ASSERT_TRUE(arrived.value) << describe(arrived.error).toStdString();
    EXPECT_EQ(arrived.value->body, "late");
}

TEST_F(HttpTransportTest, DelayedReplyWithinDeadlineArrives) {
    FakeHttpReply reply = FakeHttpReply::with(200, "late");
    reply.delay = 20ms;
    server.on("GET", QStringLiteral("/late"), reply);
    HttpRequest request("GET", server.url(QStringLiteral("/late")));
    request.timeout = 2s;

    const auto outcome = send(request);

    ASSERT_TRUE(outcome.value) << describe(outcome.error).toStdString();
    EXPECT_EQ(outcome.value->body, "late");
}

TEST_F(HttpTransportTest, CallersAbortIsCancelledPromptly) {
    server.on("GET", QStringLiteral("/held"), FakeHttpReply::held());
    CancellationSource source;
    QObject::connect(&server, &FakeHttpServer::requestReceived, &server, [&source] { source.cancel(); });

    QElapsedTimer clock;
    clock.start();
    const auto outcome = send(HttpRequest("GET", server.url(QStringLiteral("/held"))), source.token());

    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(urlErrorCode(outcome), UrlError::Cancelled) << describe(outcome.error).toStdString();
    EXPECT_LT(clock.elapsed(), 5000); // the request's own deadline is 60 s
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(failures.isEmpty()); // a cancellation is not a failed request
}

TEST_F(HttpTransportTest, AlreadyCancelledTokenSendsNothing) {
    server.on("GET", QStringLiteral("/x"), FakeHttpReply::with(200));
    CancellationSource source;
    source.cancel();

    const auto outcome = send(HttpRequest("GET", server.url(QStringLiteral("/x"))), source.token());

    EXPECT_EQ(urlErrorCode(outcome), UrlError::Cancelled);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(HttpTransportTest, DestroyingTheTransportEndsItsSendsAsCancelled) {
    server.on("GET", QStringLiteral("/held"), FakeHttpReply::held());
    auto own = std::make_unique<NetworkHttpTransport>();
    QObject::connect(&server, &FakeHttpServer::requestReceived, &server, [&own] { own.reset(); });

    const auto outcome = runToCompletion(own->send(HttpRequest("GET", server.url(QStringLiteral("/held")))));

    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(urlErrorCode(outcome), UrlError::Cancelled) << describe(outcome.error).toStdString();
    EXPECT_FALSE(own);
}

TEST_F(HttpTransportTest, ConnectionClosedWithoutReplyIsConnectionLost) {
    server.on("GET", QStringLiteral("/drop"), FakeHttpReply::closed());

    const auto outcome = send(HttpRequest("GET", server.url(QStringLiteral("/drop"))));

    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(urlErrorCode(outcome), UrlError::NetworkConnectionLost)
        << describe(outcome.error).toStdString();
    EXPECT_FALSE(server.requests().isEmpty());
}

TEST_F(HttpTransportTest, BadUrlsFailBeforeAnythingIsSent) {
    const struct {
        const char* url;
        int code;
    } cases[] = {
        {"", UrlError::BadURL},
        {"http://exa mple.com/", UrlError::BadURL},
        {"http:///no-host", UrlError::BadURL},
        {"ftp://127.0.0.1/file", UrlError::UnsupportedURL},
        {"mailto:someone@example.com", UrlError::UnsupportedURL},
    };
    for (const auto& c : cases) {
        const auto outcome = send(HttpRequest::fromText("GET", QString::fromUtf8(c.url)));
        ASSERT_TRUE(outcome.finished) << c.url;
        EXPECT_EQ(urlErrorCode(outcome), c.code) << c.url << " " << describe(outcome.error).toStdString();
    }
}

TEST_F(HttpTransportTest, ErrorTextsCarryNoQueryOrHeaders) {
    server.on("GET", QStringLiteral("/slow"), FakeHttpReply::held());
    const QString query = QStringLiteral("?token=SECRET&sig=SECRET2");
    HttpRequest refused(
        "GET", QUrl(QStringLiteral("http://user:SECRETPW@127.0.0.1:%1/x").arg(closedPort()) + query));
    HttpRequest timedOut("GET", server.url(QStringLiteral("/slow") + query));
    timedOut.timeout = 50ms;

    for (HttpRequest request : {refused, timedOut}) {
        request.setHeader("Authorization", "Bearer SECRET-BEARER");
        const auto outcome = send(request);
        ASSERT_TRUE(outcome.error);
        try {
            std::rethrow_exception(outcome.error);
        } catch (const UrlError& e) {
            for (const QString& text :
                 {e.description(), e.localizedDescription(), QString::fromUtf8(e.what()), e.failingUrl()}) {
                EXPECT_FALSE(text.contains(QStringLiteral("SECRET"))) << text.toStdString();
                EXPECT_FALSE(text.contains(QStringLiteral("token="))) << text.toStdString();
            }
            EXPECT_TRUE(e.description().contains(QStringLiteral("NSURLErrorDomain")));
            EXPECT_TRUE(e.failingUrl().endsWith(QStringLiteral("/x")) ||
                        e.failingUrl().endsWith(QStringLiteral("/slow")))
                << e.failingUrl().toStdString();
        } catch (...) {
            ADD_FAILURE() << "not a UrlError: " << describe(outcome.error).toStdString();
        }
    }
    for (const auto& failure : failures) {
        EXPECT_FALSE(failure.host.contains(QStringLiteral("SECRET")));
    }
}

TEST_F(HttpTransportTest, RedirectsAreFollowedWithinTheOriginOnly) {
    FakeHttpServer elsewhere;
    ASSERT_TRUE(elsewhere.isListening());
    elsewhere.on("GET", QStringLiteral("/stolen"), FakeHttpReply::with(200, "elsewhere"));
    server.on("GET", QStringLiteral("/final"), FakeHttpReply::with(200, "final"));
    server.on("GET", QStringLiteral("/same"),
              FakeHttpReply::with(302, {}, {{"Location", server.url(QStringLiteral("/final")).toEncoded()}}));
    server.on("GET", QStringLiteral("/away"),
              FakeHttpReply::with(302, "moved",
                                  {{"Location", elsewhere.url(QStringLiteral("/stolen")).toEncoded()}}));

    HttpRequest same("GET", server.url(QStringLiteral("/same")));
    same.setHeader("Authorization", "Bearer SECRET");
    const auto followed = send(same);
    ASSERT_TRUE(followed.value) << describe(followed.error).toStdString();
    EXPECT_EQ(followed.value->statusCode, 200);
    EXPECT_EQ(followed.value->body, "final");

    HttpRequest away("GET", server.url(QStringLiteral("/away")));
    away.setHeader("Authorization", "Bearer SECRET");
    const auto notFollowed = send(away);
    ASSERT_TRUE(notFollowed.value) << describe(notFollowed.error).toStdString();
    EXPECT_EQ(notFollowed.value->statusCode, 302);
    EXPECT_TRUE(notFollowed.value->header("Location"));
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

TEST_F(HttpTransportTest, CookiesAreNeitherKeptNorSent) {
    server.on("GET", QStringLiteral("/set"),
              FakeHttpReply::with(200, {}, {{"Set-Cookie", "session=abc; Path=/"}}));
    server.on("GET", QStringLiteral("/next"), FakeHttpReply::with(200));

    ASSERT_TRUE(send(HttpRequest("GET", server.url(QStringLiteral("/set")))).value);
    ASSERT_TRUE(send(HttpRequest("GET", server.url(QStringLiteral("/next")))).value);

    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_FALSE(server.requests().last().header("Cookie"));
}

TEST(DefaultHttpTransportTest, TestsCanReplaceTheProcessWideTransport) {
    class NullTransport final : public HttpTransport {
    public:
        QCoro::Task<HttpResponse> send(HttpRequest, CancellationToken) override {
            co_return HttpResponse{204, {}, {}};
        }
    };
    HttpTransport& network = defaultHttpTransport();
    auto fake = std::make_shared<NullTransport>();

    EXPECT_EQ(setDefaultHttpTransport(fake), nullptr);
    EXPECT_EQ(&defaultHttpTransport(), fake.get());
    const auto outcome = runToCompletion(defaultHttpTransport().send(HttpRequest("GET", QUrl())));
    ASSERT_TRUE(outcome.value);
    EXPECT_EQ(outcome.value->statusCode, 204);

    EXPECT_EQ(setDefaultHttpTransport(nullptr), fake);
    EXPECT_EQ(&defaultHttpTransport(), &network);
}
