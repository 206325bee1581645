// Media upload to object storage against a local storage server: the intent, the PUT with
// its retries over the foundation HTTP transport, the confirmation with its retries, and the
// clean-up; what the intent may not make us send; and no presigned query in any log line.

#include "VeskAPI/catalogue/UploadRecords.h"
#include "VeskAPI/core/ConvexRemmetClient.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "platform/convex/ConvexClientError.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/async/Cancellation.h"
#include "platform/foundation/http/NetworkHttpTransport.h"
#include "tests/support/FakeConvexRequestClient.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/FakeSessionStore.h"
#include "tests/support/FreshProcess.h"
#include "tests/support/RecordingLogBackend.h"
#include "tests/support/RunTask.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace vesk;
using namespace vesk::test;
using namespace Qt::StringLiterals;

namespace {

// The fake backend is keyed by these strings, both for setting replies and for counting calls, so
// they must equal the paths the client asks for.
const QString intentPath = u"action/media/createR2UploadIntent:createR2UploadIntent"_s;
const QString completePath = u"action/media/completeR2Upload:completeR2Upload"_s;
const QString deletePath = u"action/media/deleteUnattachedR2Media:deleteUnattachedR2Media"_s;
const QString objectPath = u"/bucket/media-1.jpg"_s;
// The word SECRET is the marker that the fixture's destructor searches the log for; a changed
// signature must keep it.
const QString signedQuery = u"X-Amz-Credential=AKIA&X-Amz-Signature=SECRET-signature"_s;

// Builds the backend's answer to an intent request. The URL, method and headers go in unchecked,
// so that tests can pass malformed ones and see the client refuse them.
QJsonObject intent(const QString& uploadUrl, const QString& method = u"PUT"_s, QJsonArray headers = {}) {
    return QJsonObject{{u"mediaId"_s, u"media-1"_s},
                       {u"uploadUrl"_s, uploadUrl},
                       {u"method"_s, method},
                       {u"headers"_s, headers}};
}

QJsonObject header(const QString& name, const QString& value) {
    return QJsonObject{{u"name"_s, name}, {u"value"_s, value}};
}

// The local storage server speaks plain http, which the client's own rule refuses. This widens
// that rule by loopback addresses only, so a plain http URL to another host is still turned down.
bool allowsLoopbackHttp(const Url& url) {
    return ConvexRemmetClient::isHttpsUploadURL(url) || (url.scheme() == u"http" && url.isLoopback());
}

// Joins a real client to a fake backend and a local storage server. The client asks the fake for
// an intent, PUTs the bytes to the server over the foundation transport and confirms through the
// fake. The constructor sets replies that let an upload succeed, and tests override single parts.
// Members are destroyed in reverse order, so the client goes first, before the server, the
// transport and the log it works with.
class MediaUploadTest : public ::testing::Test {
protected:
    MediaUploadTest() {
        fake->setAuthenticated(true);
        // The intent names Content-Type twice on purpose: first image/png, then image/jpeg. The
        // success test relies on it to show which of the two is sent.
        fake->setReply(intentPath,
                       QJsonValue(intent(signedUrl(), u"PUT"_s,
                                         QJsonArray{header(u"Content-Type"_s, u"image/png"_s),
                                                    header(u"Content-Type"_s, u"image/jpeg"_s)})));
        // The confirmation answers ok false, yet uploads are expected to succeed: a reply without
        // an error is enough, whatever its flag says.
        fake->setReply(completePath, QJsonObject{{u"ok"_s, false}});
        fake->setReply(deletePath, QJsonObject{{u"ok"_s, true}});
        // Waits of 5 to 20 ms keep the retry tests quick, and zero jitter takes chance out of
        // them.
        R2UploadRetryPolicy policy;
        policy.baseDelay = std::chrono::milliseconds(5);
        policy.maxDelay = std::chrono::milliseconds(20);
        policy.jitterUpper = 0;
        client.setR2RetryPolicy(policy);
        client.setR2UploadURLPolicy(&allowsLoopbackHttp);
        // The foundation transport, with a short deadline so time-outs come quickly.
        client.setR2PutTransport([this](HttpRequest request, QByteArray body) {
            // Recorded before the deadline is replaced below, so handed shows the 120 s the upload
            // itself asked for and not the test's putTimeout.
            handed.append(request);
            request.body = std::move(body);
            // Read at the time of sending, so a test may change putTimeout after the client has
            // been set up.
            request.timeout = putTimeout;
            return transport->send(std::move(request));
        });
    }

    // Runs after each test in this fixture, including those that fail early. The log member still
    // exists here, since members are destroyed only after this body has finished.
    ~MediaUploadTest() override {
        // Whatever happened, the signature never reached a log line.
        for (const QString& line : log->messages()) {
            EXPECT_FALSE(line.contains(u"SECRET")) << line.toStdString();
        }
    }

    QString signedUrl() const { return server.url(objectPath).toString() + u'?' + signedQuery; }

    // Sends ten bytes as image/jpeg with order 2. The two empty optionals are the source URL and
    // the metadata, which the success test expects to go out as null.
    QCoro::Task<UploadedRemmetMedia> upload(CancellationToken token = {}) {
        return client.uploadFileToMedia(QByteArrayLiteral("\x89PNG bytes"), u"image/jpeg"_s, std::nullopt,
                                        std::nullopt, true, false, 2, token);
    }

    // Answers the PUTs in turn from replies (the last one repeats).
    void answerPuts(QList<FakeHttpReply> replies) {
        // The counter is shared because the handler is stored and called again later, and it must
        // keep counting between calls. With two replies, requests one, two and three get replies
        // 0, 1 and 1. The list must not be empty, since the index would then be -1.
        auto count = std::make_shared<int>(0);
        server.on("PUT", objectPath, [replies, count](const FakeHttpRequest&) {
            return replies[std::min<qsizetype>((*count)++, replies.size() - 1)];
        });
    }

    // Picks the lines about one step, "PUT" or "completion". A line is written only when another
    // try follows, so their number is one less than the attempts when all of them fail.
    QStringList retryLines(const char* step) {
        return log->messages().filter(u"R2 upload "_s + QLatin1StringView(step));
    }

    // Declared first, so it is already recording while the other members are built and is the last
    // of them to go.
    ScopedRecordingLog log;
    // The requests the upload handed to its transport, as it made them.
    QList<HttpRequest> handed;
    FakeHttpServer server;
    std::shared_ptr<NetworkHttpTransport> transport = std::make_shared<NetworkHttpTransport>();
    std::chrono::milliseconds putTimeout{5000};
    std::shared_ptr<FakeConvexRequestClient> fake = std::make_shared<FakeConvexRequestClient>();
    std::shared_ptr<FakeSessionStore> store = std::make_shared<FakeSessionStore>();
    // The client sees the fakes through their interfaces, while the fixture keeps the concrete
    // pointers to set replies and count calls on the same objects.
    ConvexRemmetClient client{std::static_pointer_cast<ConvexRequestClient>(fake),
                              std::static_pointer_cast<AuthSessionStoring>(store)};
};

// Follows one upload through all its stages: what the intent request says, what reaches the
// storage server, the limits set on the PUT, and the single confirmation with no deletion after
// it.
TEST_F(MediaUploadTest, SendsTheBytesToTheIntentsURLAndConfirms) {
    answerPuts({FakeHttpReply::with(200)});
    const UploadedRemmetMedia media = runTask(upload());
    EXPECT_EQ(media.mediaId, u"media-1");

    const auto intents = fake->calls(intentPath);
    ASSERT_EQ(intents.size(), 1);
    const ConvexArguments& args = *intents[0].args;
    // Counted from the bytes: one for \x89, three for PNG, one for the blank and five for "bytes".
    EXPECT_EQ(args.at(u"sizeBytes"_s)->toDouble(), 10.0);
    EXPECT_EQ(args.at(u"order"_s)->toDouble(), 2.0);
    EXPECT_EQ(args.at(u"contentType"_s)->toString(), u"image/jpeg");
    // Absent source URL and metadata still go, as null.
    EXPECT_FALSE(args.at(u"sourceUrl"_s).has_value());
    EXPECT_FALSE(args.at(u"metadata"_s).has_value());
    EXPECT_EQ(args.size(), 7u);

    ASSERT_EQ(server.requests().size(), 1);
    const FakeHttpRequest& put = server.requests()[0];
    EXPECT_EQ(put.method, "PUT");
    // The query has to arrive unchanged, because a presigned URL is valid only with its exact
    // signature.
    EXPECT_EQ(put.query, signedQuery);
    EXPECT_EQ(put.body, QByteArrayLiteral("\x89PNG bytes"));
    // The later of two same-named headers wins; nothing of the backend's goes along.
    EXPECT_EQ(put.header("Content-Type"), QByteArray("image/jpeg"));
    EXPECT_FALSE(put.header("Authorization").has_value());
    // Beside what the intent names, the upload's own bounds: the longest wait for more data,
    // the longest the whole PUT may take, and what is kept of the answer's body.
    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed[0].stallTimeout, std::optional(std::chrono::milliseconds(60'000)));
    EXPECT_EQ(handed[0].timeout, std::chrono::milliseconds(120'000));
    EXPECT_EQ(handed[0].keptBodyBytes, std::optional<qint64>(64 * 1024));

    const auto confirmations = fake->calls(completePath);
    ASSERT_EQ(confirmations.size(), 1);
    EXPECT_EQ(confirmations[0].args->at(u"mediaId"_s)->toString(), u"media-1");
    EXPECT_EQ(fake->callCount(deletePath), 0);
}

// The first PUT gets 503 and the second 200: two requests, one retry line, and a confirmation only
// after the PUT that worked.
TEST_F(MediaUploadTest, AServerErrorIsTriedAgain) {
    answerPuts({FakeHttpReply::with(503, R"({"statusCode":503,"internalMessage":"busy"})"),
                FakeHttpReply::with(200)});
    EXPECT_EQ(runTask(upload()).mediaId, u"media-1");
    EXPECT_EQ(server.requests().size(), 2);
    const QStringList lines = retryLines("PUT");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(
        lines[0].startsWith(u"R2 upload PUT attempt=1 failed; retrying. error=httpError(statusCode: 503"))
        << lines[0].toStdString();
    EXPECT_EQ(fake->callCount(completePath), 1);
    EXPECT_EQ(fake->callCount(deletePath), 0);
}

// Three attempts are the limit, and a 403 ends the upload at the first. Whichever way the PUT
// fails for good, the media is deleted once and never confirmed.
TEST_F(MediaUploadTest, RefusedPutsAndTimeOuts) {
    struct Case {
        const char* name;
        QList<FakeHttpReply> replies;
        int puts;
        int status; // of the httpError thrown, or 0 for a time-out
    };
    // A single reply is enough for three attempts, since the last one repeats. Status 0 marks the
    // row that is expected to end in a UrlError instead of an httpError.
    const Case cases[] = {
        {"403 is not retried", {FakeHttpReply::with(403)}, 1, 403},
        {"429 three times", {FakeHttpReply::with(429)}, 3, 429},
        {"every attempt times out", {FakeHttpReply::held()}, 3, 0},
    };
    // Short, because the held reply never answers: three attempts then cost about 450 ms plus the
    // waits between them, and not three times 5 s.
    putTimeout = std::chrono::milliseconds(150);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server per case makes its request count start at zero. The fake backend is shared
        // by the cases, so its deletions are compared with the number before the upload.
        FakeHttpServer storage;
        FakeConvexRequestClient* backend = fake.get();
        const QString url = storage.url(objectPath).toString() + u'?' + signedQuery;
        backend->setReply(intentPath, QJsonValue(intent(url)));
        auto count = std::make_shared<int>(0);
        storage.on("PUT", objectPath, [&c, count](const FakeHttpRequest&) {
            return c.replies[std::min<qsizetype>((*count)++, c.replies.size() - 1)];
        });
        const int deletesBefore = backend->callCount(deletePath);
        try {
            runTask(upload());
            ADD_FAILURE() << "uploaded";
        } catch (const RemmetClientError& error) {
            EXPECT_EQ(error.errorCase(), RemmetClientError::Case::httpError);
            EXPECT_EQ(error.statusCode(), c.status);
        } catch (const UrlError& error) {
            EXPECT_EQ(c.status, 0);
            EXPECT_EQ(error.urlCode(), UrlError::TimedOut);
        }
        EXPECT_EQ(storage.requests().size(), c.puts);
        EXPECT_EQ(backend->callCount(deletePath) - deletesBefore, 1);
        // The handler refers to the current case and its counter, so the server is stopped before
        // the loop moves on.
        storage.stop();
    }
    EXPECT_EQ(fake->callCount(completePath), 0);
}

// The answer's body is read only for an error message: one without end is cut, and the PUT
// judged by its status alone.
TEST_F(MediaUploadTest, AnAnswerWithoutEndIsCutAndJudgedByItsStatus) {
    // The reply is 128 MiB and the limit for what may be sent is 32 MiB, four times less, which
    // leaves ample room for socket buffers without letting a fully read answer pass.
    constexpr qint64 endless = qint64(128) * 1024 * 1024;
    // Loopback socket buffers hold a few MiB once the client stops reading.
    constexpr qint64 slack = qint64(32) * 1024 * 1024;
    // One status that means success and one that is not retried, so either way there is exactly
    // one PUT and one stream to measure.
    for (const int status : {200, 403}) {
        SCOPED_TRACE(status);
        FakeHttpReply reply = FakeHttpReply::streamed(endless, false);
        reply.status = status;
        answerPuts({reply});
        std::optional<qint64> sent;
        const auto connection = QObject::connect(&server, &FakeHttpServer::streamEnded, &server,
                                                 [&sent](qint64 bytes) { sent = bytes; });
        try {
            EXPECT_EQ(runTask(upload()).mediaId, u"media-1");
            EXPECT_EQ(status, 200);
        } catch (const RemmetClientError& error) {
            EXPECT_EQ(error.errorCase(), RemmetClientError::Case::httpError);
            EXPECT_EQ(error.statusCode(), status);
        }
        // The server reports the end of the stream through a signal of its own, which may come
        // after the upload has returned, hence the wait.
        EXPECT_TRUE(spinUntil([&] { return sent.has_value(); }));
        // If the signal never came, value_or gives the full 128 MiB and the check fails instead of
        // passing on a missing number.
        EXPECT_LT(sent.value_or(endless), slack) << "the answer was read on";
        // The slot writes to sent, a local of this round. Left connected, the next round's signal
        // would write to a variable that is gone.
        QObject::disconnect(connection);
    }
    // One request per status shows that the cut answer was not taken for a failed connection and
    // tried again.
    EXPECT_EQ(server.requests().size(), 2);
}

// The held first reply runs into the 150 ms deadline and the second attempt gets 200, so a
// time-out counts as worth retrying just as a 503 does.
TEST_F(MediaUploadTest, ATimeOutThenSuccess) {
    putTimeout = std::chrono::milliseconds(150);
    answerPuts({FakeHttpReply::held(), FakeHttpReply::with(200)});
    EXPECT_EQ(runTask(upload()).mediaId, u"media-1");
    EXPECT_EQ(server.requests().size(), 2);
    const QStringList lines = retryLines("PUT");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(u"Code=-1001")) << lines[0].toStdString();
}

// The 30 s wait is far longer than the test should take, so finishing at all shows that cancelling
// cuts the wait short. The deletion must still go out afterwards, or the media created by the
// intent would stay behind.
TEST_F(MediaUploadTest, CancellingDuringTheWaitEndsItAndStillDeletesTheMedia) {
    R2UploadRetryPolicy slow;
    slow.baseDelay = std::chrono::seconds(30);
    slow.maxDelay = std::chrono::seconds(30);
    client.setR2RetryPolicy(slow);
    answerPuts({FakeHttpReply::with(500)});
    CancellationSource source;
    // Three states: an empty optional while the upload runs, a null pointer once it has succeeded,
    // and otherwise the exception it ended with.
    auto finished = std::make_shared<std::optional<std::exception_ptr>>();
    // Captures nothing and takes all it needs as parameters, which are kept in the coroutine's own
    // frame across suspension.
    auto run = [](QCoro::Task<UploadedRemmetMedia> task,
                  std::shared_ptr<std::optional<std::exception_ptr>> out) -> QCoro::Task<void> {
        try {
            (void)co_await std::move(task);
            *out = nullptr;
        } catch (...) {
            *out = std::current_exception();
        }
    };
    auto running = run(upload(source.token()), finished);
    // The first PUT failed and the 30 s wait has begun.
    ASSERT_TRUE(spinUntil([&] { return !retryLines("PUT").isEmpty(); }));
    // Still unfinished at this point, so the cancellation below does reach the upload during its
    // wait.
    EXPECT_FALSE(finished->has_value());
    source.cancel();
    ASSERT_TRUE(spinUntil([&] { return finished->has_value(); }));
    // The outer dereference opens the optional and the inner one the exception pointer. A null
    // pointer must stop the test here, since rethrowing one is undefined.
    ASSERT_TRUE(**finished);
    EXPECT_THROW(std::rethrow_exception(**finished), CancellationError);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(fake->callCount(completePath), 0);
    ASSERT_EQ(fake->callCount(deletePath), 1);
    EXPECT_EQ(fake->calls(deletePath)[0].args->at(u"mediaId"_s)->toString(), u"media-1");
}

// A 204 counts as a stored object, so only the confirmation fails. It is tried twice without a
// second PUT being needed, and then the media is deleted.
TEST_F(MediaUploadTest, AFailedConfirmationIsTriedOnceMoreThenTheMediaIsDeleted) {
    answerPuts({FakeHttpReply::with(204)});
    // The backend's error names the presigned URL; the log lines must not.
    const QString leak = u"Server Error: could not read "_s + signedUrl();
    // The queued error serves the first call and the standing one the next. The different endings
    // tell which of the two reaches the caller: the last.
    fake->enqueueError(completePath, ConvexClientError::server(leak + u" (first)"_s));
    fake->setError(completePath, ConvexClientError::server(leak + u" (second)"_s));
    try {
        runTask(upload());
        ADD_FAILURE() << "uploaded";
    } catch (const ConvexClientError& error) {
        EXPECT_TRUE(error.text().contains(u"(second)"));
    }
    EXPECT_EQ(fake->callCount(completePath), 2);
    EXPECT_EQ(fake->callCount(deletePath), 1);
    const QStringList lines = retryLines("completion");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(u"R2 upload completion attempt=1 failed; retrying. error="));
    // The path stays readable in the log and the whole query is replaced, not just the signature.
    EXPECT_TRUE(lines[0].contains(objectPath + u"?<redacted>")) << lines[0].toStdString();
}

// Whatever the intent holds is checked before anything leaves: the URL, the method and the
// headers. A refusal is reported as invalidServerResponse, since the fault lies in the backend's
// answer.
TEST_F(MediaUploadTest, AnIntentThatWouldSendSomewhereElseSendsNothing) {
    const QString good = signedUrl();
    struct Case {
        const char* name;
        QJsonObject intent;
        bool defaultPolicy = false;
    };
    // The line breaks would otherwise add a header of the backend's choosing to the request. The
    // NUL row builds its string from a literal that knows its length, so the character in the
    // middle is kept.
    const Case cases[] = {
        {"file URL", intent(u"file:///tmp/overwrite-me"_s)},
        {"not a URL", intent(u"https://exa mple.com/x"_s)},
        {"no host", intent(u"https:///x"_s)},
        {"plain http without the test policy", intent(good), true},
        {"method with a blank", intent(good, u"PU T"_s)},
        {"method with a line break", intent(good, u"PUT\r\nX-Injected: 1"_s)},
        {"empty method", intent(good, QString())},
        {"header value with CR LF",
         intent(good, u"PUT"_s, QJsonArray{header(u"X-Meta"_s, u"a\r\nAuthorization: Bearer x"_s)})},
        {"header value with NUL",
         intent(good, u"PUT"_s, QJsonArray{header(u"X-Meta"_s, QString(u"a\0b"_s))})},
        {"header name not a token", intent(good, u"PUT"_s, QJsonArray{header(u"X Meta"_s, u"a"_s)})},
        {"header name with a colon", intent(good, u"PUT"_s, QJsonArray{header(u"X-Meta:"_s, u"a"_s)})},
    };
    answerPuts({FakeHttpReply::with(200)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake->setReply(intentPath, QJsonValue(c.intent));
        // An empty policy puts the client back on its own rule, under which the same loopback URL
        // that works elsewhere in these tests is refused.
        client.setR2UploadURLPolicy(c.defaultPolicy
                                        ? ConvexRemmetClient::R2UploadURLPolicy()
                                        : ConvexRemmetClient::R2UploadURLPolicy(&allowsLoopbackHttp));
        try {
            runTask(upload());
            ADD_FAILURE() << "uploaded";
        } catch (const RemmetClientError& error) {
            EXPECT_EQ(error.errorCase(), RemmetClientError::Case::invalidServerResponse);
        }
    }
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(fake->callCount(completePath), 0);
    // Not even the deletion goes out, in contrast to a PUT that was tried and failed.
    EXPECT_EQ(fake->callCount(deletePath), 0);
}

// The transport is replaced by one that fails each time with a message quoting the full URL, so
// the storage server is never reached and the log text depends on the redaction alone.
TEST_F(MediaUploadTest, RetryLinesCarryNoPresignedQuery) {
    client.setR2PutTransport([this](HttpRequest, QByteArray) -> QCoro::Task<HttpResponse> {
        // A storage answer that echoes the URL it was sent to.
        throw RemmetClientError::httpError(503, u"No capacity for "_s + signedUrl() + u"#frag-SECRET"_s);
        // Never reached, but it makes the lambda a coroutine. Without it the exception would leave
        // the call itself and not the awaited task.
        co_return HttpResponse();
    });
    EXPECT_THROW(runTask(upload()), RemmetClientError);
    const QStringList lines = retryLines("PUT");
    // Three attempts give two lines: the last failure is thrown to the caller and not logged as a
    // retry.
    ASSERT_EQ(lines.size(), 2);
    // The fragment goes along with the query, so nothing after the question mark is left of the
    // URL.
    EXPECT_EQ(lines[0], u"R2 upload PUT attempt=1 failed; retrying. error=httpError(statusCode: 503, "_s
                        u"message: Optional(\"No capacity for "_s +
                            server.url(objectPath).toString() + u"?<redacted>\"))"_s);
    EXPECT_TRUE(lines[1].startsWith(u"R2 upload PUT attempt=2 failed; retrying. error="));
    EXPECT_EQ(fake->callCount(deletePath), 1);
}

// Lists the files mapped into this process, as Linux reports them. An empty result means that
// reading failed, and callers must tell it from a process that maps nothing of interest.
QByteArray mappedFiles() {
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) ? maps.readAll() : QByteArray();
}

// libcurl and what it pulls in (OpenSSL, some twenty libraries) cost megabytes: a process with
// its client made and no upload sent maps none of it; the first upload over the default
// transport loads it.
TEST_F(MediaUploadTest, LibcurlIsMappedOnlyOnceAnUploadGoesOut) {
    // Needs a process of its own, because an earlier test in the same one could already have
    // loaded the libraries, and they would then show up before the upload.
    if (!test::inFreshProcess("VESK_MEDIA_UPLOAD_FRESH_PROCESS"))
        return;
    // Replaces the fixture's transport by the one used in production, which is the subject here.
    client.setR2PutTransport(ConvexRemmetClient::defaultR2PutTransport());
    answerPuts({FakeHttpReply::with(200)});
    const QByteArray idle = mappedFiles();
    // Guards the two checks below: on an empty listing they would pass without proving anything.
    ASSERT_TRUE(idle.contains("libVeskAPI.so"));
    EXPECT_FALSE(idle.contains("libcurl"));
    EXPECT_FALSE(idle.contains("libVeskCurlTransport.so"));

    EXPECT_EQ(runTask(upload()).mediaId, u"media-1");

    EXPECT_EQ(server.requests().size(), 1);
    const QByteArray uploaded = mappedFiles();
    EXPECT_TRUE(uploaded.contains("libVeskCurlTransport.so"));
    EXPECT_TRUE(uploaded.contains("libcurl"));
}

// Deletion and upload treat cancellation in opposite ways. The deletion has to work in a cancelled
// task, since that is when clean-up is needed, while the upload stops before its first request.
TEST_F(MediaUploadTest, DeletingMediaGoesOutFromACancelledTask) {
    CancellationSource source;
    source.cancel();
    // The method takes no token: it is sent whatever the caller's state.
    EXPECT_TRUE(runTask(client.deleteUploadedMedia(u"m9"_s)));
    EXPECT_EQ(fake->callCount(deletePath), 1);
    // An upload in a cancelled task sends nothing at all.
    EXPECT_THROW(runTask(upload(source.token())), CancellationError);
    // No intent was asked for, so there is no media on the backend that would need deleting.
    EXPECT_EQ(fake->callCount(intentPath), 0);
}

} // namespace
