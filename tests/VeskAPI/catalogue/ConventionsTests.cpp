/*
 * Checks how argument values are built and put on the wire, how an error embedded in a reply is
 * raised, and how a mutation refused for an extra field is sent again without it. The retry tests
 * script the fake realtime client first, then run the call, then read back what it recorded;
 * scripted outcomes are used up in the order they were added. The remaining tests cover what
 * copies of a client share, what each constructor creates, and how the default storage transport
 * sends bytes.
 */
#include "CatalogueTestSupport.h"

#include "VeskAPI/catalogue/CatalogueSupport.h"
#include "VeskAPI/catalogue/ItemResponses.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "tests/VeskAPI/core/PipelineFixture.h"
#include "tests/support/FakeHttpServer.h"

using namespace vesk;
using namespace vesk::cataloguetest;
using vesk::test::FakeRealtimeClient;
using vesk::test::PipelineTest;
using vesk::test::runTask;

namespace {

const QString pushPath = QStringLiteral("mutations/registerDeviceToken:registerDeviceToken");

// Builds the server's refusal for one named field. The wording matters, since the retry decides
// from this text: it has to be an argument validation error and name the field that may be
// dropped.
ConvexClientError extraFieldError(const QString& field) {
    return ConvexClientError::server(
        QStringLiteral("[Request ID: 1] Server Error\nArgumentValidationError: Object "
                       "contains extra field `%1` that is not in the validator.")
            .arg(field));
}

// The arguments hold one key that has to survive a retry and one that may be dropped, so both can
// be checked afterwards.
ConvexArguments pushArguments() {
    return {{QStringLiteral("token"), QJsonValue(QStringLiteral("device-token"))},
            {QStringLiteral("pushCatalogVersion"), argumentNumber(qint64(3))}};
}

} // namespace

TEST(ArgumentValuesTest, NumbersGoAsDoublesAndDatesAsMilliseconds) {
    // The date is given in seconds and sent in milliseconds, so 1700000000.5 becomes 1700000000500
    // and the half second is kept. The ids stay in the order given, "b" before "a", while object
    // keys come out sorted in the wire text.
    ConvexArguments arguments{
        {QStringLiteral("limit"), argumentNumber(qint64(20))},
        {QStringLiteral("version"), argumentNumber(2)},
        {QStringLiteral("score"), argumentNumber(0.25)},
        {QStringLiteral("updatedAfter"), argumentDate(Instant(1700000000.5))},
        {QStringLiteral("ids"), QJsonValue(argumentStrings({QStringLiteral("b"), QStringLiteral("a")}))},
        {QStringLiteral("scores"), QJsonValue(argumentNumberMap({{QStringLiteral("recipes"), 2}}))},
    };
    // This comparison cannot tell 20 from 20.0, so it checks only values. The number kind is
    // checked on the wire forms below.
    EXPECT_SAME_ARGUMENTS(arguments,
                          R"({"limit":20.0,"version":2.0,"score":0.25,"updatedAfter":1700000000500.0,
                                         "ids":["b","a"],"scores":{"recipes":2.0}})");
    // On the wire every number is a float64: an integer kind would be an {"$integer": …} object.
    EXPECT_EQ(wireText(arguments),
              QStringLiteral(R"({"ids":["b","a"],"limit":20,"score":0.25,"scores":{"recipes":2},)"
                             R"("updatedAfter":1700000000500,"version":2})"));
    const ConvexValue wire = toConvexArgs(arguments);
    EXPECT_TRUE(wire.get<ConvexValue::Object>().at(QStringLiteral("limit")).is<double>());
    EXPECT_TRUE(wire.get<ConvexValue::Object>().at(QStringLiteral("updatedAfter")).is<double>());
}

TEST(ArgumentValuesTest, TrimmedOptionalsAndExplicitNulls) {
    struct Case {
        std::optional<QString> text;
        std::optional<QString> trimmed;
    };
    // Text made only of whitespace counts as absent, including the no-break space and the line
    // separator, which a plain ASCII trim would leave. Spaces inside the text are kept.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral(" \t\n\u00a0\u2028"), std::nullopt},
        {QStringLiteral("  a b \n"), QStringLiteral("a b")},
        {QStringLiteral("x"), QStringLiteral("x")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.value_or(QStringLiteral("<none>")).toStdString());
        EXPECT_EQ(trimmedNonEmpty(c.text), c.trimmed);
        // The trimming rule is the same, but an absent result becomes an explicit JSON null for a
        // key that has to be sent anyway.
        EXPECT_EQ(trimmedOrNull(c.text), c.trimmed ? QJsonValue(*c.trimmed) : QJsonValue(QJsonValue::Null));
    }
    EXPECT_TRUE(numberOrNull(std::nullopt).isNull());
    EXPECT_EQ(numberOrNull(3.5), QJsonValue(3.5));

    // A nested map keeps an absent value as null, as the wire does.
    const ConvexArguments nested{{QStringLiteral("a"), std::nullopt},
                                 {QStringLiteral("b"), QJsonValue(true)}};
    EXPECT_SAME_ARGUMENTS(argumentObject(nested), R"({"a":null,"b":true})");
}

TEST(PaginationTest, CursorOnlyWhenGiven) {
    // The map already has a key, which shows that pagination is added beside existing arguments
    // and does not replace them.
    ConvexArguments first{{QStringLiteral("includeAutoLists"), QJsonValue(false)}};
    addPaginationArguments(first, 25, std::nullopt);
    // Without a cursor the key is left out altogether. A null cursor would print as null here and
    // fail the comparison.
    EXPECT_SAME_ARGUMENTS(first, R"({"includeAutoLists":false,"paginationOpts":{"numItems":25.0}})");

    ConvexArguments next;
    addPaginationArguments(next, 25, QStringLiteral("cursor-2"));
    EXPECT_SAME_ARGUMENTS(next, R"({"paginationOpts":{"numItems":25.0,"cursor":"cursor-2"}})");
}

TEST(EmbeddedErrorRuleTest, AbsentOrNullMeansNoError) {
    for (const char* text : {"{}", R"({"error":null})"}) {
        SCOPED_TRACE(text);
        const QJsonObject object = jsonObject(text);
        EXPECT_NO_THROW(throwEmbeddedError(JsonObjectReader(object)));
    }
    // The display message is empty, so the error falls back to a general text. The internal
    // message "down" does not appear in either text checked below, while the status code 503 is
    // kept.
    const QJsonObject withError =
        jsonObject(R"({"error":{"statusCode":503,"internalMessage":"down","userDisplayMessage":""}})");
    const auto error = thrownAs<RemmetClientError>([&] { throwEmbeddedError(JsonObjectReader(withError)); });
    // thrownAs gives nullopt when nothing was thrown, so this also catches an embedded error that
    // was ignored.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->statusCode(), 503);
    EXPECT_EQ(error->message(), QStringLiteral("Invalid server response."));
    EXPECT_EQ(error->errorDescription(), QStringLiteral("Invalid server response."));
}

TEST_F(PipelineTest, ExtraFieldRefusalRetriesOnceWithoutTheKey) {
    // The order of scripting is the order of the tries: the first call is refused for the extra
    // field and the second one succeeds.
    realtime->scriptMutationError(pushPath, extraFieldError(QStringLiteral("pushCatalogVersion")));
    realtime->scriptMutation(pushPath, QJsonObject{{QStringLiteral("ok"), true}});
    const OkResponse response = runTask(
        performRequestRetryingWithoutField(client, ConvexRequestKind::mutation, pushPath, pushArguments(),
                                           QStringLiteral("pushCatalogVersion"), &OkResponse::decode));
    EXPECT_EQ(response.ok, true);
    // The count is asserted before the calls are read by index. Two calls mean one refusal and one
    // retry.
    ASSERT_EQ(realtime->calls().size(), 2);
    EXPECT_SAME_ARGUMENTS(*realtime->calls().at(0).args,
                          R"({"token":"device-token","pushCatalogVersion":3.0})");
    // Only the refused key is gone, and the token is sent again unchanged.
    EXPECT_SAME_ARGUMENTS(*realtime->calls().at(1).args, R"({"token":"device-token"})");
    // Each try is a whole call with its own line.
    const QStringList written = lines();
    ASSERT_EQ(written.size(), 2);
    // The refused try is logged as a failure although the method as a whole succeeds.
    EXPECT_TRUE(written[0].contains(u"succeeded=false"));
    EXPECT_TRUE(written[1].endsWith(u"succeeded=true"));
}

TEST_F(PipelineTest, OtherFailuresAreNotRetried) {
    struct Case {
        const char* name;
        ConvexClientError error;
        bool sendField;
    };
    // Each row breaks one condition for a retry. Dropping our key would not help when another
    // field is refused. A message that merely names the key is not a validation refusal. If the
    // key was never sent, a second call would be identical to the first.
    const Case cases[] = {
        {"another field", extraFieldError(QStringLiteral("platform")), true},
        {"not a validation error",
         ConvexClientError::server(QStringLiteral("extra field `pushCatalogVersion`")), true},
        {"the field was not sent", extraFieldError(QStringLiteral("pushCatalogVersion")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fake client whose count keeps growing, so each row measures its own
        // increase.
        const int before = realtime->callCount(FakeRealtimeClient::CallKind::mutation);
        realtime->scriptMutationError(pushPath, c.error);
        ConvexArguments arguments = pushArguments();
        if (!c.sendField) {
            arguments.erase(QStringLiteral("pushCatalogVersion"));
        }
        EXPECT_THROW(runTask(performRequestRetryingWithoutField(
                         client, ConvexRequestKind::mutation, pushPath, arguments,
                         QStringLiteral("pushCatalogVersion"), &OkResponse::decode)),
                     ConvexClientError);
        // An increase of one proves that the failure went straight to the caller with no second
        // try.
        EXPECT_EQ(realtime->callCount(FakeRealtimeClient::CallKind::mutation), before + 1);
    }
}

TEST_F(PipelineTest, TheRetriedCallsFailureIsTheMethods) {
    realtime->scriptMutationError(pushPath, extraFieldError(QStringLiteral("pushCatalogVersion")));
    realtime->scriptMutationError(pushPath, ConvexClientError::server(QStringLiteral("second")));
    try {
        runTask(performRequestRetryingWithoutField(client, ConvexRequestKind::mutation, pushPath,
                                                   pushArguments(), QStringLiteral("pushCatalogVersion"),
                                                   &OkResponse::decode));
        ADD_FAILURE() << "no error";
    } catch (const ConvexClientError& error) {
        // The caller sees the error of the last try. The first refusal is not reported once the
        // retry has started.
        EXPECT_EQ(error.text(), QStringLiteral("second"));
    }
    // Two calls in total mean that a failed retry is not followed by a third try.
    EXPECT_EQ(realtime->callCount(FakeRealtimeClient::CallKind::mutation), 2);
}

TEST(ConvexRemmetClientFieldsTest, CopiesShareTheHttpClientAndEitherInitialiserMakesOne) {
    auto store = std::make_shared<test::FakeSessionStore>(std::nullopt);
    auto realtime = std::make_shared<test::FakeRealtimeClient>();
    const ConvexRemmetClient overRealtime(std::static_pointer_cast<RealtimeClient>(realtime),
                                          std::static_pointer_cast<AuthSessionStoring>(store));
    ASSERT_TRUE(overRealtime.authHTTPClient());
    EXPECT_TRUE(overRealtime.r2PutTransport());
    EXPECT_EQ(overRealtime.r2RetryPolicy().maxPutAttempts, 3);
    EXPECT_EQ(overRealtime.r2RetryPolicy().maxCompleteAttempts, 2);
    EXPECT_EQ(overRealtime.r2RetryPolicy().baseDelay, std::chrono::seconds(1));
    EXPECT_EQ(overRealtime.r2RetryPolicy().maxDelay, std::chrono::seconds(4));
    const ConvexRemmetClient copy = overRealtime;
    // These compare pointers, so a copy has to share the very same HTTP client and binder and not
    // equal ones of its own.
    EXPECT_EQ(copy.authHTTPClient(), overRealtime.authHTTPClient());
    EXPECT_EQ(copy.cachedAuthBinder(), overRealtime.cachedAuthBinder());

    auto given = std::make_shared<AuthHTTPClient>(store);
    const ConvexRemmetClient withGiven(std::static_pointer_cast<RealtimeClient>(realtime),
                                       std::static_pointer_cast<AuthSessionStoring>(store), given);
    // A client passed in is used as it is, and no new one is made in its place.
    EXPECT_EQ(withGiven.authHTTPClient(), given);
    // The realtime client and the store are the same in both, yet each separately built client has
    // its own binder. Only copies share it.
    EXPECT_NE(withGiven.cachedAuthBinder(), overRealtime.cachedAuthBinder());

    // Building from an existing request client shares that client but still makes a separate HTTP
    // client.
    const ConvexRemmetClient overRequestClient(overRealtime.client(),
                                               std::static_pointer_cast<AuthSessionStoring>(store));
    ASSERT_TRUE(overRequestClient.authHTTPClient());
    EXPECT_NE(overRequestClient.authHTTPClient(), overRealtime.authHTTPClient());
    EXPECT_EQ(overRequestClient.client(), overRealtime.client());
}

TEST(ConvexRemmetClientFieldsTest, DefaultObjectStorageTransportSendsTheBytesAsGiven) {
    test::FakeHttpServer server;
    ASSERT_TRUE(server.isListening());
    // The route is registered without the query, although the request below carries one. The fake
    // server matches on the path and records the query separately.
    server.on("PUT", QStringLiteral("/bucket/m1"), test::FakeHttpReply::with(200, "stored"));
    HttpRequest request(QByteArrayLiteral("PUT"), server.url(QStringLiteral("/bucket/m1?sig=abc")));
    request.headers = {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("image/png")}};
    // The length is given because the data contains a zero byte. Without it the array would end
    // after 8 bytes instead of 10, and the test could not show that binary data survives.
    const QByteArray bytes("\x89PNG\r\n\x1a\n\0\1", 10);
    const HttpResponse response = runTask(ConvexRemmetClient::defaultR2PutTransport()(request, bytes));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body, QByteArray("stored"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].body, bytes);
    EXPECT_EQ(server.requests()[0].query, QStringLiteral("sig=abc"));
    // The header was set as Content-Type and is looked up in lower case, so the recorded name is
    // matched without regard to case.
    EXPECT_EQ(server.requests()[0].header("content-type"), QByteArray("image/png"));
}
