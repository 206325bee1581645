/*
 * Checks the feature flag client from request to stored form: the HTTP request built from a
 * context, the rules by which a reply body becomes assignments or is refused as a whole, and the
 * tagged JSON in which assignments are persisted. The parsing tests call the static `assignments`
 * directly, while the fetch tests send the same kind of body through a real transport and a fake
 * server. In both, a failure comes back as an absent result. Decoding the persisted form throws a
 * DecodingError instead, which carries a kind and a path.
 */
#include "VeskAPI/telemetry/FeatureFlagValues.h"
#include "VeskAPI/telemetry/PostHogFeatureFlagClient.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/http/NetworkHttpTransport.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/RunTask.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

namespace vesk {
namespace {

using namespace std::chrono_literals;

// Shared by the request tests and the parsing tests; the parser copies it into the metadata of a
// flag, so it also turns up in expected results.
const FeatureFlagEvaluationContext context{
    QStringLiteral("user-1"),
    QStringLiteral("anon-1"),
    {{QStringLiteral("plan"), FeatureFlagJSONValue::string(QStringLiteral("pro"))}}};

// `extra` is placed behind the last member and so has to bring its own leading comma. With an
// empty `flagsJson` the result is a valid reply that holds no flags.
QByteArray flagsBody(const QString& flagsJson, const QString& extra = {}) {
    return (QStringLiteral("{\"flags\":{") + flagsJson +
            QStringLiteral("},\"errorsWhileComputingFlags\":false") + extra + QStringLiteral("}"))
        .toUtf8();
}

TEST(FeatureFlagResponse, RejectionRules) {
    const QStringList keys{QStringLiteral("a")};
    const QString okFlag = QStringLiteral("\"a\":{\"enabled\":true}");
    struct Case {
        const char* name;
        QByteArray body;
        bool accepted;
    };
    // A refusal covers the whole reply: "z" was not requested, yet its error also costs the good
    // flag "a". A null variant, reason or requestId counts as absent, while a value of the wrong
    // type, such as requestId 5, is refused. A quota matters only when it names "feature_flags".
    const Case cases[] = {
        {"valid", flagsBody(okFlag), true},
        {"no flags", QByteArrayLiteral("{\"errorsWhileComputingFlags\":false}"), false},
        {"no errors member", QByteArrayLiteral("{\"flags\":{}}"), false},
        {"errors while computing",
         QByteArrayLiteral("{\"flags\":{\"a\":{\"enabled\":true}},\"errorsWhileComputingFlags\":true}"),
         false},
        {"quota on flags", flagsBody(okFlag, QStringLiteral(",\"quotaLimited\":[\"feature_flags\"]")), false},
        {"quota on another product", flagsBody(okFlag, QStringLiteral(",\"quotaLimited\":[\"recordings\"]")),
         true},
        {"unrequested flag failed",
         flagsBody(okFlag + QStringLiteral(",\"z\":{\"enabled\":false,\"reason\":{\"code\":\"error\"}}")),
         false},
        {"reason type error",
         flagsBody(QStringLiteral("\"a\":{\"enabled\":true,\"reason\":{\"type\":\"error\"}}")), false},
        {"wrong member type", flagsBody(QStringLiteral("\"a\":{\"enabled\":\"yes\"}")), false},
        {"wrong optional type", flagsBody(okFlag, QStringLiteral(",\"requestId\":5")), false},
        {"null optionals",
         flagsBody(QStringLiteral("\"a\":{\"enabled\":true,\"variant\":null,\"reason\":null}"),
                   QStringLiteral(",\"requestId\":null")),
         true},
        {"empty body", QByteArray(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PostHogFeatureFlagClient::assignments(c.body, keys, context).has_value(), c.accepted)
            << c.name;
    }
}

TEST(FeatureFlagResponse, ValuesAndMetadataOfRequestedKeysOnly) {
    const QByteArray body = flagsBody(
        QStringLiteral(
            "\"empty\":{\"enabled\":true,\"variant\":\"\"},"
            "\"off\":{\"enabled\":false,\"variant\":\"test\"},"
            "\"on\":{\"enabled\":true,\"variant\":\"test\",\"reason\":{\"code\":\"condition_match\","
            "\"description\":\"Matched condition set 1\"},\"metadata\":{\"id\":11,\"version\":3}},"
            "\"nullvariant\":{\"enabled\":true,\"variant\":null},"
            "\"skipped\":{\"enabled\":true}"),
        QStringLiteral(",\"requestId\":\"req-9\",\"evaluatedAt\":1700000000123"));
    // Five keys are requested and four come back: "absent" is not in the body and is simply left
    // out. "skipped" is in the body but was not requested, so it is ignored.
    const QStringList keys{QStringLiteral("empty"), QStringLiteral("off"), QStringLiteral("on"),
                           QStringLiteral("nullvariant"), QStringLiteral("absent")};
    const auto result = PostHogFeatureFlagClient::assignments(body, keys, context);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->size(), 4);
    // An empty or null variant counts as none, so `enabled` alone gives the value true.
    EXPECT_EQ(result->value(QStringLiteral("empty")).value, StoredFeatureFlagValue::boolean(true));
    // `enabled` false wins over the variant "test" that comes with it.
    EXPECT_EQ(result->value(QStringLiteral("off")).value, StoredFeatureFlagValue::boolean(false));
    EXPECT_EQ(result->value(QStringLiteral("nullvariant")).value, StoredFeatureFlagValue::boolean(true));
    const auto on = result->value(QStringLiteral("on"));
    EXPECT_EQ(on.value, StoredFeatureFlagValue::variant(QStringLiteral("test")));
    ASSERT_TRUE(on.metadata);
    // The metadata joins three sources: the context passed by the caller, the requestId and
    // evaluatedAt of the whole reply, and the reason text, id 11 and version 3 of this one flag.
    EXPECT_EQ(*on.metadata,
              (FeatureFlagEvaluationMetadata{context, QStringLiteral("req-9"), 1700000000123,
                                             QStringLiteral("Matched condition set 1"), 11, 3}));
    // Requesting no keys is a success with an empty map, not a failure, which is why the result
    // can be dereferenced here.
    EXPECT_TRUE(PostHogFeatureFlagClient::assignments(body, {}, context)->isEmpty());
}

TEST(FeatureFlagRequest, BodyUrlAndHeaders) {
    // The transport may be null because this test only builds requests and sends none.
    const PostHogFeatureFlagClient client(QStringLiteral("phc_key"),
                                          QUrl(QStringLiteral("https://eu.example.com")), nullptr, 2s);
    auto request = client.makeRequest(context);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->url.toString(), QStringLiteral("https://eu.example.com/flags?v=2&config=true"));
    EXPECT_EQ(request->method, QByteArrayLiteral("POST"));
    EXPECT_EQ(request->timeout, 2s);
    ASSERT_EQ(request->headers.size(), 2);
    EXPECT_EQ(request->headers[0].second, QByteArrayLiteral("application/json"));
    // Only the shape of the second header is fixed, a value with a slash in it, so the test does
    // not depend on its exact text.
    EXPECT_TRUE(request->headers[1].second.contains('/'));
    const QJsonObject body = QJsonDocument::fromJson(request->body).object();
    EXPECT_EQ(body.value(QStringLiteral("api_key")).toString(), QStringLiteral("phc_key"));
    EXPECT_EQ(body.value(QStringLiteral("distinct_id")).toString(), QStringLiteral("user-1"));
    EXPECT_TRUE(body.value(QStringLiteral("groups")).toObject().isEmpty());
    EXPECT_EQ(body.value(QStringLiteral("$anon_distinct_id")).toString(), QStringLiteral("anon-1"));
    EXPECT_EQ(body.value(QStringLiteral("person_properties")).toObject(),
              (QJsonObject{{QStringLiteral("plan"), QStringLiteral("pro")}}))
        << "plain values, not the tagged form, and no anonymous id inside";

    // Without an anonymous id the member has to be missing from the body, not present with an
    // empty text.
    FeatureFlagEvaluationContext noAnon = context;
    noAnon.anonymousId = QString();
    request = client.makeRequest(noAnon);
    EXPECT_FALSE(
        QJsonDocument::fromJson(request->body).object().contains(QStringLiteral("$anon_distinct_id")));
    // JSON has no notation for NaN. The whole request is refused; the bad property is not quietly
    // left out of it.
    noAnon.personProperties.emplace(QStringLiteral("bad"), FeatureFlagJSONValue::number(std::nan("")));
    EXPECT_FALSE(client.makeRequest(noAnon)) << "a number JSON cannot hold";
}

class FeatureFlagFetchTest : public ::testing::Test {
protected:
    // Makes a new client for each call and runs its task to the end. The base URL ends in a slash,
    // and the request still has to arrive at exactly "/flags".
    std::optional<FeatureFlagAssignments> fetch(std::chrono::milliseconds timeout = 2s) {
        const PostHogFeatureFlagClient client(QStringLiteral("phc_key"), server.url(QStringLiteral("/")),
                                              std::make_shared<NetworkHttpTransport>(), timeout);
        return test::runTask(client.fetchAssignments({QStringLiteral("a")}, context));
    }
    test::FakeHttpServer server;
};

TEST_F(FeatureFlagFetchTest, AnswersOfTheServer) {
    struct Case {
        const char* name;
        test::FakeHttpReply reply;
        bool accepted;
    };
    // The 500 row carries a well-formed body with no flags, so it is the status that refuses it.
    // The 204 and 304 rows show that a reply without a body is a failure too, not an empty set of
    // flags.
    const Case cases[] = {
        {"200", test::FakeHttpReply::with(200, flagsBody(QStringLiteral("\"a\":{\"enabled\":true}"))), true},
        {"204 empty", test::FakeHttpReply::with(204), false},
        {"304", test::FakeHttpReply::with(304), false},
        {"500 with a valid body", test::FakeHttpReply::with(500, flagsBody(QString())), false},
        {"closed", test::FakeHttpReply::closed(), false},
    };
    for (const Case& c : cases) {
        // All cases use the same route, so it is set anew before each fetch.
        server.on("POST", QStringLiteral("/flags"), c.reply);
        EXPECT_EQ(fetch().has_value(), c.accepted) << c.name;
    }
    ASSERT_FALSE(server.requests().isEmpty());
    EXPECT_EQ(server.requests().last().query, QStringLiteral("v=2&config=true"));
}

TEST_F(FeatureFlagFetchTest, ATimeoutIsAnAbsentResult) {
    // The server holds its reply back, so only the client's own limit of 50 ms can end the fetch.
    // It ends as an absent result, not as an exception.
    server.on("POST", QStringLiteral("/flags"), test::FakeHttpReply::held());
    EXPECT_FALSE(fetch(50ms).has_value());
}

TEST(FeatureFlagPersistedForm, TaggedValuesRoundTripAndStrictCases) {
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. Passing it
    // through a double would give ...992 and break the comparison.
    const FeatureFlagJSONValue nested = FeatureFlagJSONValue::object(
        {{QStringLiteral("s"), FeatureFlagJSONValue::string(QStringLiteral("x"))},
         {QStringLiteral("n"), FeatureFlagJSONValue::null()},
         {QStringLiteral("l"), FeatureFlagJSONValue::array({FeatureFlagJSONValue::integer(9007199254740993),
                                                            FeatureFlagJSONValue::number(1.5),
                                                            FeatureFlagJSONValue::boolean(true)})}});
    EXPECT_EQ(FeatureFlagJSONValue::fromTagged(nested.toTagged()), nested);
    // The tagged form is an object with one key that names the case and the payload under "_0".
    // Null has no payload, so its inner object is empty.
    EXPECT_EQ(QJsonDocument(FeatureFlagJSONValue::string(QStringLiteral("x")).toTagged())
                  .toJson(QJsonDocument::Compact),
              QByteArrayLiteral("{\"string\":{\"_0\":\"x\"}}"));
    EXPECT_EQ(QJsonDocument(FeatureFlagJSONValue::null().toTagged()).toJson(QJsonDocument::Compact),
              QByteArrayLiteral("{\"null\":{}}"));

    const auto decode = [](const char* json) {
        return FeatureFlagJSONValue::fromTagged(QJsonDocument::fromJson(json).object());
    };
    // Only keys that name a known case are counted, so "other" does no harm beside "string".
    EXPECT_EQ(decode("{\"string\":{\"_0\":\"x\"},\"other\":1}"),
              FeatureFlagJSONValue::string(QStringLiteral("x")));
    // No known case and two known cases are the same error: the first text has zero, the second
    // has both "string" and "bool".
    for (const char* bad : {"{}", "{\"string\":{\"_0\":\"x\"},\"bool\":{\"_0\":true}}"}) {
        try {
            decode(bad);
            // Reached only when decode did not throw, which would otherwise pass unnoticed.
            ADD_FAILURE() << bad;
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.debugDescription(), QStringLiteral("Invalid number of keys found, expected one."))
                << bad;
        }
    }
    // There is no conversion between cases: 1.5 is not rounded to an integer, and the number 1 is
    // not read as true.
    EXPECT_THROW(decode("{\"integer\":{\"_0\":1.5}}"), DecodingError);
    EXPECT_THROW(decode("{\"bool\":{\"_0\":1}}"), DecodingError);
}

TEST(FeatureFlagPersistedForm, LooseValuesConvertOrAreDropped) {
    // Seven values go in and five come out. A QUrl has no matching case, so "date" is dropped, and
    // so is "badList", which holds one beside a usable 1.
    const QVariantMap loose{{QStringLiteral("text"), QStringLiteral("t")},
                            {QStringLiteral("flag"), true},
                            {QStringLiteral("count"), 3},
                            {QStringLiteral("ratio"), 0.5},
                            {QStringLiteral("none"), QVariant::fromValue(nullptr)},
                            {QStringLiteral("badList"), QVariantList{1, QVariant::fromValue(QUrl())}},
                            {QStringLiteral("date"), QVariant::fromValue(QUrl())}};
    const auto converted = convertPersonProperties(loose);
    EXPECT_EQ(converted.size(), 5u);
    EXPECT_EQ(converted.at(QStringLiteral("count")), FeatureFlagJSONValue::integer(3));
    EXPECT_EQ(converted.at(QStringLiteral("none")), FeatureFlagJSONValue::null());
    EXPECT_FALSE(converted.contains(QStringLiteral("badList"))) << "one failing element drops the whole list";
}

TEST(FeatureFlagPersistedForm, WholeNumbersAtTheEdgesOfTheRangeReadBack) {
    // The largest qint64 is 2^63 - 1, which a double would round up to 2^63, outside the range.
    // These values therefore have to stay integers all the way through encoding and decoding.
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    const FeatureFlagEvaluationContext edges{
        QStringLiteral("user-1"),
        std::nullopt,
        {{QStringLiteral("max"), FeatureFlagJSONValue::integer(max)},
         {QStringLiteral("min"), FeatureFlagJSONValue::integer(min)},
         {QStringLiteral("list"), FeatureFlagJSONValue::array({FeatureFlagJSONValue::integer(max)})}}};
    // Puts the limits in every place that holds whole numbers: a person property, a list inside
    // one, and the evaluation time, flag id and version of the metadata.
    const FeatureFlagAssignments values{
        {QStringLiteral("a"),
         {StoredFeatureFlagValue::boolean(true),
          FeatureFlagEvaluationMetadata{edges, std::nullopt, max, std::nullopt, max, min}}}};
    EXPECT_EQ(FeatureFlagSnapshot::decode(FeatureFlagSnapshot::encode(values)), values);

    // The same limit arrives from a server reply this time, which takes a different path through
    // the code than the persisted form.
    const auto fetched = PostHogFeatureFlagClient::assignments(
        flagsBody(QStringLiteral("\"a\":{\"enabled\":true,\"metadata\":{\"id\":9223372036854775807}}"),
                  QStringLiteral(",\"evaluatedAt\":9223372036854775807")),
        {QStringLiteral("a")}, context);
    ASSERT_TRUE(fetched);
    ASSERT_TRUE(fetched->value(QStringLiteral("a")).metadata);
    EXPECT_EQ(fetched->value(QStringLiteral("a")).metadata->evaluatedAt, max);
    EXPECT_EQ(fetched->value(QStringLiteral("a")).metadata->flagId, max);
}

TEST(FeatureFlagPersistedForm, DecodingErrorsNameWhereTheyAre) {
    struct Case {
        const char* json;
        DecodingError::Kind kind;
        const char* path;
    };
    // Object members in a path are joined by dots and list elements appear as an index, so the
    // nested case ends in "_0[0].integer._0". For a missing member the path includes the name that
    // was looked for. An unknown "type" is corrupted data, while a known member with the wrong
    // kind of value is a type mismatch.
    const Case cases[] = {
        {R"({"values":{"a":{"value":{"type":"variant"}}}})", DecodingError::Kind::keyNotFound,
         "values.a.value.variant"},
        {R"({"values":{"a":{"value":{"type":"boolean","boolean":1}}}})", DecodingError::Kind::typeMismatch,
         "values.a.value.boolean"},
        {R"({"values":{"a":{"value":{"type":"boolean","boolean":true},"metadata":{"context":{"distinctId":"u",)"
         R"("personProperties":{"p":{"array":{"_0":[{"integer":{"_0":1.5}}]}}}},"flagId":1}}}})",
         DecodingError::Kind::typeMismatch,
         "values.a.metadata.context.personProperties.p.array._0[0].integer._0"},
        {R"({"values":{"a":{"value":{"type":"other"}}}})", DecodingError::Kind::dataCorrupted,
         "values.a.value.type"},
        {R"({"values":[]})", DecodingError::Kind::typeMismatch, "values"},
    };
    for (const Case& c : cases) {
        try {
            FeatureFlagSnapshot::decode(QByteArray(c.json));
            ADD_FAILURE() << c.json;
        } catch (const DecodingError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.json;
            EXPECT_EQ(e.codingPathText(), QString::fromLatin1(c.path)) << c.json;
        }
    }
}

TEST(FeatureFlagPersistedForm, SnapshotRoundTripsAndEqualValuesHashAlike) {
    // "a" has metadata with gaps in it and "b" has none at all. Both kinds of absence have to
    // survive the round trip and must not turn into empty texts or zeros.
    const FeatureFlagAssignments values{
        {QStringLiteral("a"),
         {StoredFeatureFlagValue::variant(QStringLiteral("test")),
          FeatureFlagEvaluationMetadata{context, QStringLiteral("r"), 5, std::nullopt, 11, std::nullopt}}},
        {QStringLiteral("b"), {StoredFeatureFlagValue::boolean(false), std::nullopt}}};
    EXPECT_EQ(FeatureFlagSnapshot::decode(FeatureFlagSnapshot::encode(values)), values);
    EXPECT_THROW(FeatureFlagSnapshot::decode("{\"values\":{\"a\":{\"value\":{\"type\":\"variant\"}}}}"),
                 DecodingError);

    // 0.0 and -0.0 compare equal although their bits differ. Equal values have to hash alike, or a
    // hash lookup could miss an entry.
    EXPECT_EQ(qHash(FeatureFlagJSONValue::number(0.0)), qHash(FeatureFlagJSONValue::number(-0.0)));
    const auto o1 = FeatureFlagJSONValue::object({{QStringLiteral("x"), FeatureFlagJSONValue::integer(1)},
                                                  {QStringLiteral("y"), FeatureFlagJSONValue::integer(2)}});
    auto o2 = o1;
    EXPECT_EQ(qHash(o1), qHash(o2));
    EXPECT_NE(FeatureFlagJSONValue::integer(1), FeatureFlagJSONValue::number(1.0)) << "different cases";
}

} // namespace
} // namespace vesk
