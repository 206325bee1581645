// The public share over HTTP against a local server: the token as one encoded query item,
// the fixed headers, the signed-in attempt and the anonymous fallback, and the errors.

#include "VeskAPI/auth/AuthHTTPClient.h"
#include "VeskAPI/core/ConvexRemmetClient.h"
#include "VeskAPI/features/PublicShareV2Response.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/Error.h"
#include "tests/VeskAPI/models/ModelTestSupport.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/FakeRealtimeClient.h"
#include "tests/support/FakeSessionStore.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/RecordingErrorReporter.h"
#include "tests/support/RecordingLogBackend.h"
#include "tests/support/RunTask.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;
using namespace Qt::StringLiterals;

namespace {

const QString sharePath = u"/v2/get-share"_s;
// Holds the smallest share the tests need, and fetchPublicShareV2Data hands the body back
// undecoded, so they compare it byte for byte.
const QByteArray shareBody = R"({"item":{"id":"rm_1"}})";

class PublicShareTest : public ::testing::Test {
protected:
    PublicShareTest() {
        // The base is the server's root URL without its final slash, because the path to be
        // appended, /v2/get-share, brings its own. The dereference requires the parse to succeed.
        const Url base = *Url::parse(server.url(u"/"_s).toString().chopped(1));
        // The lambda copies base, since it is called long after this constructor's local is gone.
        bearer = std::make_shared<AuthHTTPClient>(store, [base] { return base; });
        // The fixture keeps the concrete fakes so tests can script and inspect them, while the
        // client gets the same objects through their interfaces. The bearer client and the Remmet
        // client share one store, so a token set in a test reaches both.
        client =
            std::make_unique<ConvexRemmetClient>(std::static_pointer_cast<RealtimeClient>(realtime),
                                                 std::static_pointer_cast<AuthSessionStoring>(store), bearer);
        client->setHTTPBaseURL([base] { return base; });
    }

    // Signed-in requests answer `signedIn`, anonymous ones `anonymous`.
    void answer(FakeHttpReply signedIn, FakeHttpReply anonymous = FakeHttpReply::with(200, shareBody)) {
        // The choice depends on the header being present, not on its value, so an old and a
        // refreshed token get the same reply. Both replies are captured by copy because the
        // handler outlives this call.
        server.on("GET", sharePath, [signedIn, anonymous](const FakeHttpRequest& request) {
            return request.header("Authorization") ? signedIn : anonymous;
        });
    }

    // Members are built in this order and destroyed in reverse: the log records before anything
    // else exists, and the client goes before the server and the fakes it uses.
    ScopedRecordingLog log;
    RecordingErrorReporter reporter;
    RecordingAnalytics analytics{AnalyticsService::shared()};
    FakeHttpServer server;
    std::shared_ptr<FakeSessionStore> store = std::make_shared<FakeSessionStore>();
    std::shared_ptr<FakeRealtimeClient> realtime = std::make_shared<FakeRealtimeClient>();
    std::shared_ptr<AuthHTTPClient> bearer;
    std::unique_ptr<ConvexRemmetClient> client;
};

} // namespace

TEST_F(PublicShareTest, SignedInTheTokenGoesAsOneEncodedQueryItem) {
    store->setAccessToken(u"SECRET-access"_s);
    answer(FakeHttpReply::with(200, shareBody));
    EXPECT_EQ(runTask(client->fetchPublicShareV2Data(u"a&b=c#d e+f"_s)), shareBody);
    ASSERT_EQ(server.requests().size(), 1);
    const FakeHttpRequest& request = server.requests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, sharePath);
    // Each reserved character is escaped: & as %26, = as %3D, # as %23, the space as %20 and + as
    // %2B. A bare & would start a second item, a bare # would cut the rest off as a fragment, and
    // a bare + could be read as a space.
    EXPECT_EQ(request.query, u"token=a%26b%3Dc%23d%20e%2Bf");
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer SECRET-access"));
    EXPECT_EQ(request.header("Accept"), QByteArray("application/json"));
    EXPECT_EQ(request.header("x-vesk-client-platform"), QByteArray("ios"));
    for (const QString& line : log->messages()) {
        EXPECT_FALSE(line.contains(u"SECRET")) << line.toStdString();
    }
}

TEST_F(PublicShareTest, SignedOutOneAnonymousRequest) {
    // The 500 is a trap: a request carrying a bearer header would fail instead of returning the
    // share.
    answer(FakeHttpReply::with(500));
    EXPECT_EQ(runTask(client->fetchPublicShareV2Data(QString())), shareBody);
    ASSERT_EQ(server.requests().size(), 1);
    const FakeHttpRequest& request = server.requests()[0];
    // An empty token is still sent as an item with an empty value, not dropped.
    EXPECT_EQ(request.query, u"token=");
    EXPECT_FALSE(request.header("Authorization").has_value());
    EXPECT_EQ(request.header("Accept"), QByteArray("application/json"));
    EXPECT_EQ(request.header("x-vesk-client-platform"), QByteArray("ios"));
}

TEST_F(PublicShareTest, A401AfterTheRefreshSignsOutAndStillGetsTheShareAnonymously) {
    store->setAccessToken(u"tok-1"_s);
    // One refresh is scripted, giving three requests: tok-1 gets 401, tok-2 gets 401 again, then
    // the session is cleared once and the request without a header gets 200.
    store->scriptRefreshes({u"tok-2"_s});
    answer(FakeHttpReply::with(401));
    EXPECT_EQ(runTask(client->fetchPublicShareV2Data(u"t"_s)), shareBody);
    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_EQ(server.requests()[1].header("Authorization"), QByteArray("Bearer tok-2"));
    EXPECT_FALSE(server.requests()[2].header("Authorization").has_value());
    EXPECT_EQ(store->clearCount(), 1);
}

// The three blocks share one server and one store, so their order matters: the first runs signed
// out, and the token stored in the second keeps the third signed in.
TEST_F(PublicShareTest, StatusesAndTransportFailures) {
    {
        SCOPED_TRACE("anonymous 401");
        server.on("GET", sharePath, FakeHttpReply::with(401));
        try {
            runTask(client->fetchPublicShareV2Data(u"t"_s));
            ADD_FAILURE() << "fetched";
        } catch (const RemmetClientError& error) {
            EXPECT_EQ(error.errorCase(), RemmetClientError::Case::httpError);
            EXPECT_EQ(error.statusCode(), 401);
            // Not a public error payload.
            EXPECT_EQ(error.message(), u"Invalid server response.");
        }
    }
    {
        SCOPED_TRACE("signed in, refused with a message");
        store->setAccessToken(u"tok"_s);
        server.on("GET", sharePath, FakeHttpReply::with(404, R"({"statusCode":404,"internalMessage":"x",
                                               "userDisplayMessage":"That share is gone."})"));
        // The request list grows across the blocks, so each count is taken relative to this point.
        // A difference of one shows that a 404 while signed in leads to no anonymous attempt.
        const int before = int(server.requests().size());
        try {
            runTask(client->fetchPublicShareV2Data(u"t"_s));
            ADD_FAILURE() << "fetched";
        } catch (const RemmetClientError& error) {
            EXPECT_EQ(error.statusCode(), 404);
        }
        EXPECT_EQ(server.requests().size() - before, 1);
    }
    {
        SCOPED_TRACE("a transport failure is not retried anonymously");
        server.on("GET", sharePath, FakeHttpReply::closed());
        const int before = int(server.requests().size());
        EXPECT_THROW(runTask(client->fetchPublicShareV2Data(u"t"_s)), UrlError);
        // Qt's network layer may resend an idempotent GET on a dropped connection; none of the
        // requests is an anonymous one.
        ASSERT_GT(server.requests().size(), before);
        for (qsizetype i = before; i < server.requests().size(); ++i) {
            EXPECT_TRUE(server.requests()[i].header("Authorization").has_value());
        }
    }
}

TEST_F(PublicShareTest, TheAnswerIsDecodedAsThePublicShare) {
    QJsonObject share = modeltest::fixtureObject(u"detail_v2.json"_s);
    share.remove(u"extra"_s);
    share.insert(u"savedId"_s, u"saved-1"_s);
    const QByteArray body = QJsonDocument(share).toJson(QJsonDocument::Compact);
    // Both answers have status 200, so the failure for "bad" can come only from decoding the body.
    server.on("GET", sharePath, [body](const FakeHttpRequest& request) {
        // The second request's answer has no item.
        return request.query == u"token=bad" ? FakeHttpReply::with(200, R"({"shareUrl":"x"})")
                                             : FakeHttpReply::with(200, body);
    });
    const PublicShareV2Response response = runTask(client->fetchPublicShareV2(u"good"_s));
    EXPECT_EQ(response.item.id, u"rm_1");
    EXPECT_EQ(response.savedId, u"saved-1"_s);
    EXPECT_FALSE(response.shareUrl().has_value());
    EXPECT_THROW(runTask(client->fetchPublicShareV2(u"bad"_s)), DecodingError);
}
