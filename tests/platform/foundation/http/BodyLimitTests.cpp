// The request's body limit and body cut, alike over the transport on Qt networking and the
// upload transport over libcurl, against a server on 127.0.0.1 that streams as long as it is
// read.

#include "platform/foundation/Error.h"
#include "platform/foundation/http/NetworkHttpTransport.h"
#include "platform/foundation/http/curl/CurlHttpTransport.h"
#include "tests/platform/foundation/http/RunToCompletion.h"
#include "tests/support/FakeHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <type_traits>

using namespace vesk;
using namespace vesk::test;
using namespace vesk::test::http;

namespace {

template <typename Transport> class BodyLimitTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.isListening());
        setHttpFailureObserver([this](const HttpFailure& failure) { failures.append(failure); });
    }
    void TearDown() override { setHttpFailureObserver({}); }

    Outcome<HttpResponse> send(HttpRequest request) {
        return runToCompletion(transport.send(std::move(request)));
    }

    FakeHttpServer server;
    Transport transport;
    QList<HttpFailure> failures;
};

struct TransportName {
    template <typename Transport> static std::string GetName(int) {
        return std::is_same_v<Transport, CurlHttpTransport> ? "Curl" : "Network";
    }
};

using Transports = testing::Types<NetworkHttpTransport, CurlHttpTransport>;
TYPED_TEST_SUITE(BodyLimitTest, Transports, TransportName);

// A body past the request's limit is refused as soon as it is known to be too long; one past
// its cut comes back cut there, with its status. Either way a host streaming without end never
// gets more than a little past the limit read.
TYPED_TEST(BodyLimitTest, ABodyPastItsLimitStopsTheTransfer) {
    constexpr qint64 limit = 1024 * 1024;
    constexpr qint64 endless = qint64(128) * 1024 * 1024;
    // Loopback socket buffers hold a few MiB once the client stops reading.
    constexpr qint64 slack = qint64(32) * 1024 * 1024;
    FakeHttpServer& server = this->server;
    const struct {
        const char* name;
        qint64 bodyBytes;
        bool announced;
        bool accepted;
        // The limit is the request's cut, not its maximum.
        bool cut = false;
        int status = 200;
        // An upload's PUT, whose reply starts from the event loop rather than at once.
        bool put = false;
    } cases[] = {
        {"announced past the limit", endless, true, false},
        {"streamed past the limit", endless, false, false},
        {"one byte past, announced", limit + 1, true, false},
        {"one byte past, streamed", limit + 1, false, false},
        {"exactly the limit, announced", limit, true, true},
        {"exactly the limit, streamed", limit, false, true},
        {"announced past the cut", endless, true, true, true},
        {"streamed past the cut", endless, false, true, true},
        {"refused, streamed past the cut", endless, false, true, true, 403},
        {"one byte past the cut", limit + 1, false, true, true},
        {"exactly the cut", limit, true, true, true},
        {"an upload refused, streamed past the cut", endless, false, true, true, 403, true},
        {"an upload streamed past the limit", endless, false, false, false, 200, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        this->failures.clear();
        FakeHttpReply reply = FakeHttpReply::streamed(c.bodyBytes, c.announced);
        reply.status = c.status;
        const QByteArray method = c.put ? "PUT" : "GET";
        server.on(method, QStringLiteral("/big"), reply);
        std::optional<qint64> sent;
        const auto connection = QObject::connect(&server, &FakeHttpServer::streamEnded, &server,
                                                 [&sent](qint64 bytes) { sent = bytes; });
        HttpRequest request(method, server.url(QStringLiteral("/big")));
        if (c.put) {
            request.body = QByteArray(64 * 1024, 'u');
        }
        (c.cut ? request.keptBodyBytes : request.maximumBodyBytes) = limit;

        const auto outcome = this->send(request);
        ASSERT_TRUE(outcome.finished);
        if (c.accepted) {
            ASSERT_TRUE(outcome.value) << describe(outcome.error).toStdString();
            EXPECT_EQ(outcome.value->statusCode, c.status);
            EXPECT_EQ(outcome.value->body, QByteArray(std::min(c.bodyBytes, limit), 'x'));
            EXPECT_EQ(this->failures.size(), c.status >= 400 ? 1 : 0);
        } else {
            EXPECT_EQ(urlErrorCode(outcome), UrlError::DataLengthExceedsMaximum)
                << describe(outcome.error).toStdString();
            ASSERT_EQ(this->failures.size(), 1);
            EXPECT_EQ(this->failures.first().urlErrorCode, UrlError::DataLengthExceedsMaximum);
        }
        EXPECT_TRUE(spinUntil([&] { return sent.has_value(); }));
        EXPECT_LT(sent.value_or(endless), slack) << "the transfer went on";
        QObject::disconnect(connection);
    }

    // The announced length alone is enough: no byte of the body is waited for.
    server.on("GET", QStringLiteral("/announced"),
              FakeHttpReply::with(200, "short", {{"Content-Length", QByteArray::number(limit + 1)}}));
    HttpRequest request("GET", server.url(QStringLiteral("/announced")));
    request.maximumBodyBytes = limit;
    const auto outcome = this->send(request);
    ASSERT_TRUE(outcome.finished);
    EXPECT_EQ(urlErrorCode(outcome), UrlError::DataLengthExceedsMaximum)
        << describe(outcome.error).toStdString();
    EXPECT_TRUE(UrlError(UrlError::DataLengthExceedsMaximum).description().contains(u"Code=-1103"));
}

} // namespace
