// The upload transport over libcurl, against servers on 127.0.0.1: what is sent, the framings
// of an answer and the bound on its heads, large bodies, redirects left alone, the stall
// time-out, and the failures as UrlErrors told to the failure observer (the body limit and cut
// are in BodyLimitTests.cpp).

#include "platform/foundation/Error.h"
#include "platform/foundation/http/curl/CurlHttpTransport.h"
#include "tests/platform/foundation/http/RunToCompletion.h"
#include "tests/support/FakeHttpServer.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <curl/curl.h>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;
using namespace vesk::test::http;
using namespace std::chrono_literals;

namespace {

// Answers every request, once its head has arrived (or at once: greeting), with the given
// pieces: the first at once, each further one `interval` later; then closes when told to, else
// leaves the connection open.
class RawServer {
public:
    RawServer(QList<QByteArray> pieces, bool closeAfter, std::chrono::milliseconds interval = 0ms,
              bool greeting = false)
        : m_pieces(std::move(pieces)), m_close(closeAfter) {
        m_server.listen(QHostAddress::LocalHost, 0);
        m_timer.setInterval(interval);
        QObject::connect(&m_timer, &QTimer::timeout, &m_server, [this] { writeNext(); });
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this, greeting] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                socket->setParent(&m_server);
                if (greeting) {
                    m_socket = socket;
                    writeNext();
                }
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_received += socket->readAll();
                    if (!m_received.contains("\r\n\r\n") || m_socket)
                        return;
                    m_socket = socket;
                    writeNext();
                    if (m_next < m_pieces.size())
                        m_timer.start();
                });
            }
        });
    }
    RawServer(QByteArray answer, bool closeAfter)
        : RawServer(QList<QByteArray>{std::move(answer)}, closeAfter) {}

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/o").arg(m_server.serverPort())); }
    const QByteArray& received() const { return m_received; }

private:
    void writeNext() {
        if (!m_socket)
            return;
        if (m_next < m_pieces.size())
            m_socket->write(m_pieces.at(m_next++));
        if (m_next == m_pieces.size()) {
            m_timer.stop();
            if (m_close)
                m_socket->disconnectFromHost();
        }
    }

    QTcpServer m_server;
    QTimer m_timer;
    QList<QByteArray> m_pieces;
    qsizetype m_next = 0;
    bool m_close;
    QByteArray m_received;
    QPointer<QTcpSocket> m_socket;
};

// A port on 127.0.0.1 with no listener behind it.
quint16 closedPort() {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

class CurlHttpTransportTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.isListening());
        setHttpFailureObserver([this](const HttpFailure& failure) { failures.append(failure); });
    }
    void TearDown() override { setHttpFailureObserver({}); }

    Outcome<HttpResponse> send(HttpRequest request, CancellationToken token = {},
                               std::chrono::milliseconds limit = 10s) {
        return runToCompletion(transport.send(std::move(request), std::move(token)), limit);
    }

    FakeHttpServer server;
    CurlHttpTransport transport;
    QList<HttpFailure> failures;
};

TEST_F(CurlHttpTransportTest, ThePutArrivesWithItsHeadersAndTheAnswerComesBack) {
    server.on("PUT", QStringLiteral("/bucket/a b"),
              FakeHttpReply::with(201, "stored", {{"ETag", "\"e1\""}, {"X-Thing", "a b"}}));
    HttpRequest request("PUT", server.url(QStringLiteral("/bucket/a%20b?X-Sig=abc%2F&y=1")));
    // User info in the URL never becomes credentials.
    request.url.setUserInfo(QStringLiteral("user:SECRETPW"));
    request.setHeader("Content-Type", "image/jpeg");
    request.setHeader("Content-Length", "1"); // the transport's own length wins
    request.setHeader("X-Amz-Meta-Empty", "");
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
    EXPECT_EQ(received.header("X-Amz-Meta-Empty"), QByteArray(""));
    EXPECT_EQ(received.header("Host"), QStringLiteral("127.0.0.1:%1").arg(server.port()).toLatin1());
    // A presigned request carries what was signed and libcurl adds nothing of its own.
    for (const char* added : {"Accept", "Expect", "User-Agent", "Transfer-Encoding", "Authorization"})
        EXPECT_FALSE(received.header(added)) << added;
    EXPECT_FALSE(server.allRequestBytes().contains("SECRETPW"));
    EXPECT_EQ(received.body, "jpeg bytes");
    EXPECT_TRUE(failures.isEmpty());
}

// A proxy named by the environment is not used: the request goes to its own host.
TEST_F(CurlHttpTransportTest, NoProxyFromTheEnvironment) {
    server.on("PUT", QStringLiteral("/direct"), FakeHttpReply::with(200, "direct"));
    const QByteArray proxy = QStringLiteral("http://127.0.0.1:%1").arg(closedPort()).toLatin1();
    const char* const names[] = {"http_proxy", "HTTPS_PROXY", "ALL_PROXY"};
    for (const char* name : names)
        qputenv(name, proxy);

    const auto outcome = send(HttpRequest("PUT", server.url(QStringLiteral("/direct"))));

    for (const char* name : names)
        qunsetenv(name);
    ASSERT_TRUE(outcome.value) << describe(outcome.error).toStdString();
    EXPECT_EQ(outcome.value->body, "direct");
}

TEST_F(CurlHttpTransportTest, ABodyOfManySegmentsArrivesWhole) {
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
        // Past 1 MiB libcurl would ask for a 100-continue first and wait for it.
        EXPECT_FALSE(server.requests().last().header("Expect")) << size;
    }
}

// Lines of the given name that add up to a little past the bound on an answer's heads.
QByteArray headLinesPastTheBound(const QByteArray& name) {
    const QByteArray line = name + ": " + QByteArray(1000, 'a') + "\r\n";
    return line.repeated(CurlHttpTransport::maximumHeadBytes / line.size() + 2);
}

TEST_F(CurlHttpTransportTest, TheFramingsOfAnAnswer) {
    struct Case {
        const char* name;
        QByteArray answer;
        bool closeAfter;
        int status; // 0: the send fails with code
        QByteArray body;
        int code = 0;
        QByteArray method = "PUT";
    };
    const Case cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, 200, "hello"},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=y\r\nhello\r\n6\r\n world\r\n0\r\n"
         "X-Trailer: t\r\n\r\n",
         false, 200, "hello world"},
        {"chunk without its line end",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhelloXX6\r\n world\r\n0\r\n\r\n", false,
         0, "", UrlError::NetworkConnectionLost},
        {"until close", "HTTP/1.1 200 OK\r\n\r\nall of it", true, 200, "all of it"},
        {"interim first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 204 No Content\r\n\r\n", false, 204, ""},
        // The final answer's headers are its own.
        {"interim with headers",
         "HTTP/1.1 100 Continue\r\nX-Interim: 1\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", false,
         200, "ok"},
        // The length of a HEAD answer announces a body that never comes.
        {"HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n", false, 200, "", 0, "HEAD"},
        {"error status", "HTTP/1.1 503 Slow Down\r\nContent-Length: 4\r\n\r\nbusy", false, 503, "busy"},
        {"exactly 400", "HTTP/1.1 400 Bad Request\r\nContent-Length: 3\r\n\r\nbad", false, 400, "bad"},
        // A redirect is an answer of its own: nothing follows it to another host.
        {"redirect",
         "HTTP/1.1 307 Temporary Redirect\r\nLocation: http://elsewhere.test/\r\nContent-Length: 0\r\n\r\n",
         false, 307, ""},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf", true, 0, "",
         UrlError::NetworkConnectionLost},
        {"closed silently", "", true, 0, "", UrlError::NetworkConnectionLost},
        {"no HTTP", "SSH-2.0-OpenSSH\r\n\r\n", false, 0, "", UrlError::BadServerResponse},
        // Complete, but past the bound on what an answer's heads and trailers may take.
        {"head past the bound",
         "HTTP/1.1 200 OK\r\n" + headLinesPastTheBound("X-Pad") + "Content-Length: 0\r\n\r\n", false, 0, "",
         UrlError::BadServerResponse},
        {"trailers past the bound",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n" + headLinesPastTheBound("X-Trailer") +
             "\r\n",
         false, 0, "", UrlError::BadServerResponse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        failures.clear();
        RawServer raw(c.answer, c.closeAfter);
        HttpRequest request(c.method, raw.url());
        if (c.method != "HEAD")
            request.body = "x";
        request.timeout = 5s;
        const auto outcome = send(request);
        ASSERT_TRUE(outcome.finished);
        EXPECT_TRUE(raw.received().startsWith(QByteArray(c.method + ' ')));
        if (c.status == 0) {
            EXPECT_EQ(urlErrorCode(outcome), c.code) << describe(outcome.error).toStdString();
            ASSERT_EQ(failures.size(), 1);
            EXPECT_EQ(failures.first().urlErrorCode, c.code);
            continue;
        }
        ASSERT_TRUE(outcome.value) << describe(outcome.error).toStdString();
        EXPECT_EQ(outcome.value->statusCode, c.status);
        EXPECT_EQ(outcome.value->body, c.body);
        EXPECT_FALSE(outcome.value->header("X-Trailer"));
        EXPECT_FALSE(outcome.value->header("X-Interim"));
        // An answer of 400 or more is told as its status, any other not at all.
        if (c.status >= 400) {
            ASSERT_EQ(failures.size(), 1);
            EXPECT_EQ(failures.first().statusCode, c.status);
            EXPECT_EQ(failures.first().urlErrorCode, 0);
            EXPECT_EQ(failures.first().method, c.method);
            EXPECT_EQ(failures.first().host, QStringLiteral("127.0.0.1"));
        } else {
            EXPECT_TRUE(failures.isEmpty());
        }
    }
}

TEST_F(CurlHttpTransportTest, FailuresAreUrlErrorsAndTheObserverIsTold) {
    server.on("PUT", QStringLiteral("/held"), FakeHttpReply::held());
    const QString secret = QStringLiteral("?X-Amz-Signature=SECRET");

    struct Case {
        const char* name;
        HttpRequest request;
        int code;
    };
    HttpRequest slow("PUT", server.url(QStringLiteral("/held") + secret));
    slow.timeout = 100ms;
    HttpRequest injected("PUT", server.url(QStringLiteral("/x")));
    injected.setHeader("X-Amz-Meta", "a\r\nEvil: 1");
    RawServer plain({"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"}, true, 0ms, true);
    QUrl tls = plain.url();
    tls.setScheme(QStringLiteral("https"));
    const Case cases[] = {
        {"refused",
         HttpRequest("PUT",
                     QUrl(QStringLiteral("http://user:SECRETPW@127.0.0.1:%1/x").arg(closedPort()) + secret)),
         UrlError::CannotConnectToHost},
        {"deadline", slow, UrlError::TimedOut},
        // No TLS on the other side: the handshake fails.
        {"https to plain http", HttpRequest("PUT", tls), UrlError::BadServerResponse},
        {"not a URL", HttpRequest::fromText("PUT", QStringLiteral("http://exa mple.com/")), UrlError::BadURL},
        {"no host", HttpRequest::fromText("PUT", QStringLiteral("http:///x")), UrlError::BadURL},
        {"scheme", HttpRequest("PUT", QUrl(QStringLiteral("ftp://127.0.0.1/x"))), UrlError::UnsupportedURL},
        {"method", HttpRequest("PU T", server.url(QStringLiteral("/x"))), UrlError::BadURL},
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
        EXPECT_EQ(failures.first().statusCode, 0);
        EXPECT_FALSE(failures.first().host.contains(QStringLiteral("SECRET")));
        try {
            std::rethrow_exception(outcome.error);
        } catch (const UrlError& e) {
            for (const QString& text : {e.description(), e.localizedDescription(), e.failingUrl()})
                EXPECT_FALSE(text.contains(QStringLiteral("SECRET"))) << text.toStdString();
        } catch (...) {
        }
    }
    // Nothing of the injected header reached the server.
    EXPECT_FALSE(server.allRequestBytes().contains("Evil"));
}

TEST_F(CurlHttpTransportTest, ACancelledSendEndsAsCancelledUnreported) {
    server.on("PUT", QStringLiteral("/held"), FakeHttpReply::held());
    CancellationSource source;
    QObject::connect(&server, &FakeHttpServer::requestReceived, &server, [&source] { source.cancel(); });

    const auto outcome = send(HttpRequest("PUT", server.url(QStringLiteral("/held"))), source.token());

    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(urlErrorCode(outcome), UrlError::Cancelled) << describe(outcome.error).toStdString();
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(failures.isEmpty());

    // Cancelled before it starts, nothing is sent.
    const auto early = send(HttpRequest("PUT", server.url(QStringLiteral("/held"))), source.token());
    EXPECT_EQ(urlErrorCode(early), UrlError::Cancelled);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(CurlHttpTransportTest, DestroyingTheTransportEndsItsSendsAsCancelled) {
    server.on("PUT", QStringLiteral("/held"), FakeHttpReply::held());
    auto own = std::make_unique<CurlHttpTransport>();
    QObject::connect(&server, &FakeHttpServer::requestReceived, &server, [&own] { own.reset(); });

    const auto outcome = runToCompletion(own->send(HttpRequest("PUT", server.url(QStringLiteral("/held")))));

    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(urlErrorCode(outcome), UrlError::Cancelled) << describe(outcome.error).toStdString();
    EXPECT_FALSE(own);
    EXPECT_TRUE(failures.isEmpty());
}

// A stall is no byte moving for the stall time, however long the deadline; an answer that
// keeps coming, however slowly, is no stall. libcurl counts stalls in whole seconds: a
// shorter one is a second, never none.
TEST_F(CurlHttpTransportTest, AStallEndsAsTimedOutAfterTheStallTime) {
    constexpr auto deadline = 30s;
    server.on("PUT", QStringLiteral("/held"), FakeHttpReply::held());
    // libcurl judges a stall from the rate over its last few seconds: a small body keeps the
    // wait after the upload short.
    HttpRequest request("PUT", server.url(QStringLiteral("/held")));
    request.body = "x";
    request.timeout = deadline;

    for (const std::chrono::milliseconds stall : {1000ms, 300ms}) {
        SCOPED_TRACE(stall.count());
        failures.clear();
        request.stallTimeout = stall;
        QElapsedTimer clock;
        clock.start();
        const auto stalled = send(request, {}, 40s);

        ASSERT_TRUE(stalled.finished);
        EXPECT_EQ(urlErrorCode(stalled), UrlError::TimedOut) << describe(stalled.error).toStdString();
        EXPECT_GE(clock.elapsed(), stall.count());
        EXPECT_LT(clock.elapsed(), 10'000) << "the deadline ended it, not the stall";
        ASSERT_EQ(failures.size(), 1);
        EXPECT_EQ(failures.first().urlErrorCode, UrlError::TimedOut);
    }

    QList<QByteArray> trickle{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n"};
    for (char c = '0'; c <= '9'; ++c)
        trickle.append(QByteArray(1, c));
    RawServer slow(trickle, false, 250ms);
    request.url = slow.url();
    request.stallTimeout = 1s;
    const auto slowly = send(request, {}, 40s);
    ASSERT_TRUE(slowly.value) << describe(slowly.error).toStdString();
    EXPECT_EQ(slowly.value->body, "0123456789");
}

// Results loopback cannot produce keep the codes callers retry and classify on.
TEST(CurlHttpTransportCodesTest, LibcurlResultsMapToUrlErrorCodes) {
    const struct {
        CURLcode result;
        int code;
    } cases[] = {
        {CURLE_OK, 0},
        {CURLE_COULDNT_RESOLVE_HOST, UrlError::CannotFindHost},
        {CURLE_COULDNT_CONNECT, UrlError::CannotConnectToHost},
        {CURLE_OPERATION_TIMEDOUT, UrlError::TimedOut},
        {CURLE_SEND_ERROR, UrlError::NetworkConnectionLost},
        {CURLE_RECV_ERROR, UrlError::NetworkConnectionLost},
        {CURLE_FILESIZE_EXCEEDED, UrlError::DataLengthExceedsMaximum},
        {CURLE_PEER_FAILED_VERIFICATION, UrlError::BadServerResponse},
        {CURLE_SSL_CONNECT_ERROR, UrlError::BadServerResponse},
        {CURLE_UNSUPPORTED_PROTOCOL, UrlError::BadServerResponse},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CurlHttpTransport::urlErrorCode(c.result), c.code) << int(c.result);
}

} // namespace
