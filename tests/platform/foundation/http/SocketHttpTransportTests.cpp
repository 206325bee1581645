// The upload transport over its own sockets, against servers on 127.0.0.1: what is sent, the
// framings of an answer, large bodies, redirects left alone, and the failures as UrlErrors.

#include "platform/foundation/Error.h"
#include "platform/foundation/http/SocketHttpTransport.h"
#include "tests/platform/foundation/http/RunToCompletion.h"
#include "tests/support/FakeHttpServer.h"

#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;
using namespace vesk::test::http;
using namespace std::chrono_literals;

namespace {

// Answers every request, once its head has arrived, with the given bytes; closes afterwards
// when told to.
class RawServer {
public:
    RawServer(QByteArray answer, bool closeAfter) : m_answer(std::move(answer)), m_close(closeAfter) {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(&m_server);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_received += socket->readAll();
                    if (!m_received.contains("\r\n\r\n") || m_answered)
                        return;
                    m_answered = true;
                    socket->write(m_answer);
                    if (m_close)
                        socket->disconnectFromHost();
                });
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/o").arg(m_server.serverPort())); }

private:
    QTcpServer m_server;
    QByteArray m_answer;
    bool m_close;
    QByteArray m_received;
    bool m_answered = false;
};

class SocketHttpTransportTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.isListening());
        setHttpFailureObserver([this](const HttpFailure& failure) { failures.append(failure); });
    }
    void TearDown() override { setHttpFailureObserver({}); }

    Outcome<HttpResponse> send(HttpRequest request, CancellationToken token = {}) {
        return runToCompletion(transport.send(std::move(request), std::move(token)));
    }

    FakeHttpServer server;
    SocketHttpTransport transport;
    QList<HttpFailure> failures;
};

TEST_F(SocketHttpTransportTest, ThePutArrivesWithItsHeadersAndTheAnswerComesBack) {
    server.on("PUT", QStringLiteral("/bucket/a b"),
              FakeHttpReply::with(201, "stored", {{"ETag", "\"e1\""}, {"X-Thing", "a b"}}));
    HttpRequest request("PUT", server.url(QStringLiteral("/bucket/a%20b?X-Sig=abc%2F&y=1")));
    request.setHeader("Content-Type", "image/jpeg");
    request.setHeader("Content-Length", "1"); // the transport's own length wins
    request.body = "jpeg bytes";

    const auto outcome = send(request);

    ASSERT_TRUE(outcome.value) << describe(outcome.error).toStdString();
    EXPECT_EQ(outcome.value->statusCode, 201);
    EXPECT_EQ(outcome.value->body, "stored");
    EXPECT_EQ(outcome.value->header("etag"), QByteArray("\"e1\""));
    EXPECT_EQ(outcome.value->header("X-THING"), QByteArray("a b"));
    ASSERT_EQ(server.requests().size(), 1);
    const FakeHttpRequest& received = server.requests().first();
    EXPECT_EQ(received.method, "PUT");
    EXPECT_EQ(received.path, QStringLiteral("/bucket/a b"));
    EXPECT_EQ(received.query, QStringLiteral("X-Sig=abc%2F&y=1"));
    EXPECT_EQ(received.header("content-type"), QByteArray("image/jpeg"));
    EXPECT_EQ(received.header("Content-Length"), QByteArray("10"));
    EXPECT_EQ(received.header("Host"), QStringLiteral("127.0.0.1:%1").arg(server.port()).toLatin1());
    EXPECT_EQ(received.body, "jpeg bytes");
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(SocketHttpTransportTest, ABodyOfManySegmentsArrivesWhole) {
    for (const qsizetype size : {qsizetype(16 * 1024 + 1), qsizetype(434 * 1024), qsizetype(3 << 20)}) {
        QByteArray body(size, '\0');
        QRandomGenerator generator{quint32(size)};
        for (char& c : body)
            c = char(generator.bounded(256));
        server.on("PUT", QStringLiteral("/big"), FakeHttpReply::with(200));
        HttpRequest request("PUT", server.url(QStringLiteral("/big")));
        request.body = body;

        const auto outcome = send(request);

        ASSERT_TRUE(outcome.value) << size << " " << describe(outcome.error).toStdString();
        EXPECT_EQ(outcome.value->statusCode, 200);
        ASSERT_FALSE(server.requests().isEmpty());
        EXPECT_TRUE(server.requests().last().body == body) << size;
    }
}

TEST_F(SocketHttpTransportTest, TheFramingsOfAnAnswer) {
    struct Case {
        const char* name;
        QByteArray answer;
        bool closeAfter;
        int status; // 0: the send fails with code
        QByteArray body;
        int code = 0;
    };
    const Case cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, 200, "hello"},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n6\r\n world\r\n0\r\n\r\n",
         false, 200, "hello world"},
        {"until close", "HTTP/1.1 200 OK\r\n\r\nall of it", true, 200, "all of it"},
        {"interim first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n", false, 204, ""},
        {"error status", "HTTP/1.1 503 Slow Down\r\nContent-Length: 4\r\n\r\nbusy", false, 503, "busy"},
        // A redirect is an answer of its own: nothing follows it to another host.
        {"redirect",
         "HTTP/1.1 307 Temporary Redirect\r\nLocation: http://elsewhere.test/\r\nContent-Length: 0\r\n\r\n",
         false, 307, ""},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf", true, 0, "",
         UrlError::NetworkConnectionLost},
        {"closed silently", "", true, 0, "", UrlError::NetworkConnectionLost},
        {"no HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false, 0, "", UrlError::BadServerResponse},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", false, 0, "",
         UrlError::BadServerResponse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer raw(c.answer, c.closeAfter);
        HttpRequest request("PUT", raw.url());
        request.body = "x";
        request.timeout = 5s;
        const auto outcome = send(request);
        ASSERT_TRUE(outcome.finished);
        if (c.status == 0) {
            EXPECT_EQ(urlErrorCode(outcome), c.code) << describe(outcome.error).toStdString();
            continue;
        }
        ASSERT_TRUE(outcome.value) << describe(outcome.error).toStdString();
        EXPECT_EQ(outcome.value->statusCode, c.status);
        EXPECT_EQ(outcome.value->body, c.body);
    }
}

TEST_F(SocketHttpTransportTest, FailuresAreUrlErrorsAndTheObserverIsTold) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    server.on("PUT", QStringLiteral("/held"), FakeHttpReply::held());

    struct Case {
        const char* name;
        HttpRequest request;
        int code;
    };
    HttpRequest slow("PUT", server.url(QStringLiteral("/held")));
    slow.timeout = 100ms;
    HttpRequest injected("PUT", server.url(QStringLiteral("/x")));
    injected.setHeader("X-Amz-Meta", "a\r\nEvil: 1");
    const Case cases[] = {
        {"refused", HttpRequest("PUT", QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort))),
         UrlError::CannotConnectToHost},
        {"deadline", slow, UrlError::TimedOut},
        {"not a URL", HttpRequest::fromText("PUT", QStringLiteral("http://exa mple.com/")), UrlError::BadURL},
        {"scheme", HttpRequest("PUT", QUrl(QStringLiteral("ftp://127.0.0.1/x"))), UrlError::UnsupportedURL},
        {"line break in a header", injected, UrlError::BadURL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        failures.clear();
        const auto outcome = send(c.request);
        ASSERT_TRUE(outcome.finished);
        EXPECT_EQ(urlErrorCode(outcome), c.code) << describe(outcome.error).toStdString();
        ASSERT_EQ(failures.size(), 1);
        EXPECT_EQ(failures.first().urlErrorCode, c.code);
    }
    // Nothing of the injected header reached the server.
    EXPECT_FALSE(server.allRequestBytes().contains("Evil"));
}

TEST_F(SocketHttpTransportTest, ACancelledSendEndsAsCancelledUnreported) {
    server.on("PUT", QStringLiteral("/held"), FakeHttpReply::held());
    CancellationSource source;
    QObject::connect(&server, &FakeHttpServer::requestReceived, [&source] { source.cancel(); });

    const auto outcome = send(HttpRequest("PUT", server.url(QStringLiteral("/held"))), source.token());

    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(urlErrorCode(outcome), UrlError::Cancelled);
    EXPECT_TRUE(failures.isEmpty());
}

} // namespace
