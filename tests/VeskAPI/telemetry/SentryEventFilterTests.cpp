/*
 * Checks how telemetry events are dropped, scrubbed and grouped before they are sent. Events are
 * built either from a C++ error, turned into a report description, or from a JSON payload, and
 * then go through filterEvent, where an empty result means the event was dropped. For kept events
 * the tests read the returned payload, which carries the scrubbed URLs, the added tags and the
 * fingerprint used for grouping. The smaller parsing helpers are also called directly, so that
 * their edge cases don't depend on a whole event.
 */
#include "VeskAPI/telemetry/SentryEventFilter.h"

#include "VeskAPI/telemetry/TelemetrySettings.h"
#include "platform/foundation/Error.h"
#include "platform/sentry/SentryHub.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace SentryEventFilter;

// Malformed text yields an empty object instead of an error, because fromJson then returns a null
// document. A typo in a literal therefore shows up as an event with no payload, not as a parse
// failure.
QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Stands in for the backend catalogue's error, as the filter sees it.
class FakeRemmetClientError final : public Error {
public:
    FakeRemmetClientError(int status, std::optional<QString> message)
        : m_status(status), m_message(std::move(message)) {}
    QString typeName() const override { return QStringLiteral("RemmetClientError"); }
    // Both placeholders are filled by one arg call, so a percent sequence inside the message is
    // not taken for a placeholder. The result has the form the expiry rule reads, with the status
    // right after "statusCode: ".
    QString description() const override {
        return QStringLiteral("httpError(statusCode: %1, message: %2)")
            .arg(QString::number(m_status), optionalForDescription(m_message));
    }
    // The code stays 1 whatever the HTTP status is, so the 403 and 404 cases differ in their
    // description text alone.
    qint64 code() const override { return 1; }

private:
    int m_status;
    std::optional<QString> m_message;
};

// Lets a case set domain, code and text independently, which shows whether a rule fired on the
// numeric code or on the text.
class PlatformError final : public Error {
public:
    PlatformError(QString domain, qint64 code, QString text)
        : m_domain(std::move(domain)), m_code(code), m_text(std::move(text)) {}
    QString typeName() const override { return QStringLiteral("NSError"); }
    QString description() const override { return m_text; }
    // Returns an engaged optional even for a null text, as in the case that passes {} and relies
    // on domain and code alone.
    std::optional<QString> errorDescription() const override { return m_text; }
    QString domain() const override { return m_domain; }
    qint64 code() const override { return m_code; }

private:
    QString m_domain;
    qint64 m_code;
    QString m_text;
};

// The payload stays empty, so the outcome depends on the attached error.
SentryEvent errorEvent(const std::exception& error) {
    SentryEvent event;
    event.error = describeForReport(error);
    return event;
}

TEST(SentryEventFilter, AttachedErrorRules) {
    // The expired-request rule needs two things at once: status 403 and this marker. The same text
    // with 404 is kept, and so is a 403 with another message or with none. The lambdas that use it
    // capture by reference, so they must run before this test returns.
    const QString expired = QStringLiteral("<Error><Code>ExpiredRequest</Code></Error>");
    struct Case {
        const char* name;
        // A factory instead of a finished event, so that each error is created and described only
        // when its row runs.
        std::function<SentryEvent()> make;
        bool dropped;
    };
    const Case cases[] = {
        {"not connected", [] { return errorEvent(UrlError(-1009)); }, true},
        {"bad server response", [] { return errorEvent(UrlError(-1011)); }, false},
        {"url cancelled", [] { return errorEvent(UrlError(-999)); }, true},
        {"task cancellation", [] { return errorEvent(CancellationError()); }, true},
        {"platform timed out",
         [] {
             // The text "x" gives no hint, so domain and code must be enough for the drop.
             return errorEvent(PlatformError(QStringLiteral("NSURLErrorDomain"), -1001, QStringLiteral("x")));
         },
         true},
        {"text names Code=-1001",
         [] {
             // The code is -1 here, so -1001 can be found in the text alone.
             return errorEvent(
                 PlatformError(QStringLiteral("NSURLErrorDomain"), -1, QStringLiteral("Code=-1001")));
         },
         true},
        {"text names the code by name",
         [] {
             // The text holds the constant's name and no number, which must count as much as the
             // number does.
             return errorEvent(PlatformError(QStringLiteral("NSURLErrorDomain"), -1,
                                             QStringLiteral("NSURLErrorTimedOut happened")));
         },
         true},
        {"text with CancellationError()",
         [] {
             // Neither domain nor code points to a cancellation; the words inside a longer text
             // do.
             return errorEvent(
                 PlatformError(QStringLiteral("Other"), 1, QStringLiteral("wrapped CancellationError()")));
         },
         true},
        {"photos 3301",
         [] { return errorEvent(PlatformError(QStringLiteral("PHPhotosErrorDomain"), 3301, {})); }, true},
        {"photos token followed by a digit",
         [] {
             // 33012 begins with 3301, so a plain substring search would drop this event. The
             // token must end where the number ends.
             return errorEvent(
                 PlatformError(QStringLiteral("PHPhotosErrorDomain"), 1, QStringLiteral("Code=33012")));
         },
         false},
        {"photos later token counts",
         [] {
             // The first token is rejected because of its extra digit, and the search has to go on
             // to the second one. That one also uses a colon and a space in place of the equals
             // sign.
             return errorEvent(PlatformError(QStringLiteral("PHPhotosErrorDomain"), 1,
                                             QStringLiteral("Code=33012 then Code: 3301")));
         },
         true},
        {"expired 403", [&] { return errorEvent(FakeRemmetClientError(403, expired)); }, true},
        {"expired text with 404", [&] { return errorEvent(FakeRemmetClientError(404, expired)); }, false},
        {"403 without the marker",
         [] { return errorEvent(FakeRemmetClientError(403, QStringLiteral("denied"))); }, false},
        {"403 without a message", [] { return errorEvent(FakeRemmetClientError(403, std::nullopt)); }, false},
        {"ordinary error",
         [] { return errorEvent(PlatformError(QStringLiteral("X"), 7, QStringLiteral("boom"))); }, false},
    };
    for (const Case& c : cases) {
        // An empty optional from filterEvent is the drop signal, hence the negation. The name is
        // streamed so that a failure points to its row.
        EXPECT_EQ(!filterEvent(c.make()).has_value(), c.dropped) << c.name;
    }
}

TEST(SentryEventFilter, ExceptionValueAndRequestRules) {
    // Hosts are read from the configured list instead of being written out, so these cases follow
    // a change of hosts. The list must have at least one entry.
    const QString clientSuffix = failedRequestHostSuffixes().at(0).subdomainSuffix;
    const QString apex = failedRequestHostSuffixes().at(0).apexHost;
    // Builds a failed-request event with status 502, varying just the URL, so the host decides
    // whether it is kept.
    auto failedRequest = [](const QString& url) {
        QJsonObject e = json(
            R"j({"exception":{"values":[{"type":"HTTPClientError","value":"HTTP Client Error with status code: 502","mechanism":{"type":"HTTPClientError"}}]}})j");
        // A null string leaves the request object out entirely. That differs from a URL without a
        // host: the "no url" case is kept, while "not a url" is dropped.
        if (!url.isNull()) {
            e.insert(QStringLiteral("request"), QJsonObject{{QStringLiteral("url"), url}});
        }
        return e;
    };
    struct Case {
        const char* name;
        QJsonObject payload;
        bool dropped;
    };
    // The hang rows pin down two rules. An app that is in the background or inactive drops the
    // hang whatever its length, even at 3000 ms, and the flag may be a bool or a word such as
    // "no". Otherwise the lower bound must exceed 60 seconds: "between 61 and 62" is dropped,
    // "between 30 and 90" and "at least 60 seconds" are kept. "60,500 ms" has to be read across
    // its comma as 60.5 seconds, so it is dropped.
    const Case cases[] = {
        {"exception cancellation",
         json(R"j({"exception":{"values":[{"type":"Swift.CancellationError","value":""}]}})j"), true},
        {"exception url code",
         json(R"j({"exception":{"values":[{"type":"NSURLErrorDomain","value":"Code=-1009 offline"}]}})j"),
         true},
        {"exception photos",
         json(R"j({"exception":{"values":[{"type":"Error","value":"PHPhotosErrorDomain Code=3301"}]}})j"),
         true},
        {"exception expired",
         json(
             R"j({"exception":{"values":[{"type":"RemmetClientError","value":"httpError(statusCode: 403, message: Optional(\"<Code>ExpiredRequest</Code>\"))"}]}
})j"),
         true},
        {"metric kit cpu",
         json(R"j({"exception":{"values":[{"type":"x","mechanism":{"type":"mx_cpu_exception"}}]}})j"), true},
        {"bucket host",
         failedRequest(QStringLiteral("https://") + TelemetrySettings::objectStorageBucketHost() +
                       QStringLiteral("/a")),
         false},
        {"backend subdomain",
         failedRequest(QStringLiteral("https://happy") + clientSuffix + QStringLiteral("/x")), false},
        {"apex host", failedRequest(QStringLiteral("https://") + apex + QStringLiteral("/x")), false},
        {"foreign host", failedRequest(QStringLiteral("https://tracker.example.org/x")), true},
        {"no url", failedRequest(QString()), false},
        {"url without host", failedRequest(QStringLiteral("not a url")), true},
        {"hang in background",
         json(
             R"j({"exception":{"values":[{"type":"App Hanging","value":"App hanging for at least 3000 ms.","mechanism":{"type":"AppHang"}}]},"contexts":{"app":{"in_foreground":false}}})j"),
         true},
        {"hang inactive says no",
         json(
             R"j({"exception":{"values":[{"type":"App Hanging","value":"x","mechanism":{"type":"AppHang"}}]},"contexts":{"app":{"is_active":"no"}}})j"),
         true},
        {"hang between 61 and 62",
         json(
             R"j({"exception":{"values":[{"type":"App Hanging","value":"App hanging between 61 and 62 seconds","mechanism":{"type":"AppHang"}}]}})j"),
         true},
        {"hang between 30 and 90",
         json(
             R"j({"exception":{"values":[{"type":"App Hanging","value":"App hanging between 30 and 90 seconds","mechanism":{"type":"AppHang"}}]}})j"),
         false},
        {"hang at least 60,500 ms",
         json(
             R"j({"exception":{"values":[{"type":"App Hanging","value":"App hanging for at least 60,500 ms.","mechanism":{"type":"AppHang"}}]}})j"),
         true},
        {"hang at least 60 seconds",
         json(
             R"j({"exception":{"values":[{"type":"App Hanging","value":"at least 60 seconds","mechanism":{"type":"AppHang"}}]}})j"),
         false},
    };
    for (const Case& c : cases) {
        // No error is attached, so these drops come from the payload rules.
        SentryEvent event;
        event.payload = c.payload;
        EXPECT_EQ(!filterEvent(event).has_value(), c.dropped) << c.name;
    }
}

TEST(SentryEventFilter, ScrubbingTable) {
    struct Case {
        QJsonValue value;
        // No key means that the value is judged by its content alone.
        std::optional<QString> key;
        QJsonValue expected;
    };
    // A key matches without regard to case and by its last dotted part, so "request.url" acts like
    // "url". Under a query or fragment key the whole value is replaced, even an object, but blank
    // text stays as it is. Without a key, signing parameters are the trigger: a URL loses its
    // query, while text that is not a URL is redacted completely. Arrays and objects are walked
    // recursively.
    const Case cases[] = {
        {QStringLiteral("https://h/p?a=1#f"), QStringLiteral("url"), QStringLiteral("https://h/p")},
        {QStringLiteral("https://h/p?a=1"), QStringLiteral("request.url"), QStringLiteral("https://h/p")},
        {QStringLiteral("  "), QStringLiteral("query"), QStringLiteral("  ")},
        {QStringLiteral("a=1"), QStringLiteral("Query_String"), QStringLiteral("[redacted]")},
        {QJsonObject{{QStringLiteral("a"), 1}}, QStringLiteral("query"), QStringLiteral("[redacted]")},
        {QStringLiteral("#x"), QStringLiteral("page.fragment"), QStringLiteral("[redacted]")},
        {QStringLiteral("https://b/o?X-Amz-Signature=s"), std::nullopt, QStringLiteral("https://b/o")},
        {QStringLiteral("header x-amz-date set"), std::nullopt, QStringLiteral("[redacted]")},
        {QStringLiteral("plain"), QStringLiteral("message"), QStringLiteral("plain")},
        {QStringLiteral("Bearer abc"), QStringLiteral("Authorization"), QStringLiteral("[redacted]")},
        {QJsonArray{QStringLiteral("https://b/o?x-id=PutObject")}, std::nullopt,
         QJsonArray{QStringLiteral("https://b/o")}},
        {QJsonObject{{QStringLiteral("url"), QStringLiteral("https://h/p?q")}, {QStringLiteral("n"), 3}},
         std::nullopt,
         QJsonObject{{QStringLiteral("url"), QStringLiteral("https://h/p")}, {QStringLiteral("n"), 3}}},
    };
    for (const Case& c : cases) {
        // Rows have no name, so the input text serves as the label; it is empty for the array and
        // object rows.
        EXPECT_EQ(scrubValue(c.value, c.key), c.expected) << c.value.toVariant().toString().toStdString();
    }
    SentryEvent event;
    // The same rules are now checked through filterEvent, to show that a kept event leaves with
    // its payload scrubbed.
    event.payload = json(
        R"j({"request":{"url":"https://h/a?x=1#y","query_string":"x=1","fragment":" "},"tags":{"url":"https://h/a?x=2"}})j");
    const auto kept = filterEvent(event);
    ASSERT_TRUE(kept.has_value());
    const QJsonObject request = kept->payload.value(QStringLiteral("request")).toObject();
    EXPECT_EQ(request.value(QStringLiteral("url")).toString(), QStringLiteral("https://h/a"));
    EXPECT_EQ(request.value(QStringLiteral("query_string")).toString(), QStringLiteral("[redacted]"));
    EXPECT_EQ(request.value(QStringLiteral("fragment")).toString(), QStringLiteral(" "));
    // Tags are scrubbed as well, so the URL rule is not limited to the request object.
    EXPECT_EQ(kept->payload.value(QStringLiteral("tags")).toObject().value(QStringLiteral("url")).toString(),
              QStringLiteral("https://h/a"));
}

TEST(SentryEventFilter, HangClassification) {
    // The frame is searched from the end of the list: qt_internal is not in the app, main is an
    // entry point, so Model::load is chosen ahead of helper. Its "yes" counts as true, its
    // whitespace is collapsed and its path is cut to the file name. The app started at 00:16:10,
    // which is 970 seconds, so at timestamp 1000 its age is 30 seconds.
    const QJsonObject event =
        json(R"j({"exception":{"values":[{"type":"Fatal App Hang","value":"non-fully blocked",
        "mechanism":{"type":"AppHang"},"stacktrace":{"frames":[
            {"in_app":true,"function":"helper","filename":"/src/a/Helper.cpp"},
            {"in_app":"yes","function":"  Model::load\n   items  ","filename":"/src/b/Model.cpp"},
            {"in_app":true,"function":"main"},
            {"in_app":false,"function":"qt_internal"}]}}]},
        "timestamp":1000.0,"contexts":{"app":{"app_start_time":"1970-01-01T00:16:10.000Z"}}})j");
    const auto kept = filterEvent(SentryEvent{event, std::nullopt});
    ASSERT_TRUE(kept.has_value());
    const QJsonObject tags = kept->payload.value(QStringLiteral("tags")).toObject();
    EXPECT_EQ(tags.value(QStringLiteral("app_hang_type")).toString(),
              QStringLiteral("fatal_non_fully_blocked"));
    EXPECT_EQ(tags.value(QStringLiteral("app_hang_frame")).toString(),
              QStringLiteral("Model.cpp:Model::load items"));
    EXPECT_EQ(tags.value(QStringLiteral("hang_age_bucket")).toString(), QStringLiteral("early"));
    EXPECT_EQ(tags.value(QStringLiteral("issue_kind")).toString(), QStringLiteral("ios_app_hang"));
    // The fingerprint repeats the tag values, so hangs of the same type in the same frame form one
    // group. The age bucket stays out of it and does not split the group.
    EXPECT_EQ(kept->payload.value(QStringLiteral("fingerprint")).toArray(),
              (QJsonArray{QStringLiteral("vesk"), QStringLiteral("ios_app_hang"),
                          QStringLiteral("fatal_non_fully_blocked"),
                          QStringLiteral("Model.cpp:Model::load items")}));

    // Both in-app frames are entry points and say nothing about the cause, so no frame is usable.
    // The value "slow" matches no known hang type.
    const QJsonObject entryOnly = json(R"j({"exception":{"values":[{"type":"App Hanging","value":"slow",
        "mechanism":{"type":"AppHang"},"stacktrace":{"frames":[{"in_app":true,"function":"main"},{"in_app":true,"function":"Vesk.$main"}]}}]}})j");
    const auto a = classifyAppHang(entryOnly);
    EXPECT_EQ(a.issueKind, QStringLiteral("ios_app_hang_no_in_app_frame"));
    EXPECT_EQ(a.frame, QStringLiteral("no_in_app_frame"));
    EXPECT_EQ(a.hangType, QStringLiteral("unknown"));
    const auto classified = filterEvent(SentryEvent{entryOnly, std::nullopt});
    // "{{ default }}" is Sentry's placeholder for its own grouping. Without it, unrelated hangs
    // that lack a frame would be merged into one issue.
    EXPECT_EQ(classified->payload.value(QStringLiteral("fingerprint")).toArray(),
              (QJsonArray{QStringLiteral("vesk"), QStringLiteral("ios_app_hang_no_in_app_frame"),
                          QStringLiteral("{{ default }}"), QStringLiteral("unknown")}));

    // Labels are cut to 80 characters, here from a function name of 100 with no file name.
    EXPECT_EQ(frameLabel(QString(100, u'f'), std::nullopt)->size(), 80);
    struct Age {
        double seconds;
        std::optional<QString> bucket;
    };
    // 30 seconds still counts as early and 60 already as session. A negative age, where the event
    // precedes the app start, gives no bucket.
    for (const Age& age : {Age{5, QStringLiteral("launch")}, Age{30, QStringLiteral("early")},
                           Age{60, QStringLiteral("session")}, Age{-1, std::nullopt}}) {
        // The start time below is 1000 seconds after the epoch, so the timestamp minus the start
        // is exactly the age of the row. It is also written without fractional seconds, unlike the
        // one above.
        QJsonObject e{{QStringLiteral("timestamp"), 1000.0 + age.seconds}};
        e.insert(QStringLiteral("contexts"),
                 QJsonObject{{QStringLiteral("app"), QJsonObject{{QStringLiteral("app_start_time"),
                                                                  QStringLiteral("1970-01-01T00:16:40Z")}}}});
        EXPECT_EQ(hangAgeBucket(e), age.bucket) << age.seconds;
    }
}

TEST(SentryEventFilter, ForcedSignOutAndServerErrorGrouping) {
    const auto signOut = filterEvent(SentryEvent{
        json(
            R"j({"message":{"formatted":"Unexpected auth forced sign-out"},"tags":{"reason":"post_refresh_401"}})j"),
        std::nullopt});
    ASSERT_TRUE(signOut.has_value());
    // The reason is left out of the fingerprint, so sign-outs with different reasons share one
    // group.
    EXPECT_EQ(signOut->payload.value(QStringLiteral("fingerprint")).toArray(),
              (QJsonArray{QStringLiteral("vesk"), QStringLiteral("auth_forced_sign_out")}));
    const QJsonObject tags = signOut->payload.value(QStringLiteral("tags")).toObject();
    EXPECT_EQ(tags.value(QStringLiteral("issue_kind")).toString(), QStringLiteral("auth_forced_sign_out"));
    // New tags are merged into the existing ones; the reason must survive for searching within the
    // group.
    EXPECT_EQ(tags.value(QStringLiteral("reason")).toString(), QStringLiteral("post_refresh_401"));

    // Uses the second configured host entry, so the list needs at least two.
    const QString host = QStringLiteral("https://a") + failedRequestHostSuffixes().at(1).subdomainSuffix;
    QJsonObject server = json(
        R"j({"exception":{"values":[{"type":"HTTPClientError","value":"HTTP Client Error with status code: 500","mechanism":{"type":"HTTPClientError"}}]}})j");
    server.insert(QStringLiteral("request"),
                  QJsonObject{{QStringLiteral("url"), QString(host + QStringLiteral("//API//Items/?q=1"))}});
    const auto grouped = filterEvent(SentryEvent{server, std::nullopt});
    ASSERT_TRUE(grouped.has_value());
    const QJsonObject t = grouped->payload.value(QStringLiteral("tags")).toObject();
    // "//API//Items/?q=1" is lower-cased, its repeated slashes are collapsed, and the trailing
    // slash and query are removed. Spelling variants of one endpoint thus get the same path.
    EXPECT_EQ(t.value(QStringLiteral("http_path")).toString(), QStringLiteral("/api/items"));
    EXPECT_EQ(t.value(QStringLiteral("status_code")).toString(), QStringLiteral("500"));
    // Without a request the event is still kept, and the path tag falls back to a fixed value
    // instead of being absent.
    server.remove(QStringLiteral("request"));
    EXPECT_EQ(filterEvent(SentryEvent{server, std::nullopt})
                  ->payload.value(QStringLiteral("tags"))
                  .toObject()
                  .value(QStringLiteral("http_path")),
              QStringLiteral("/unknown"));
    // A relative path gets a leading slash.
    EXPECT_EQ(normalizedHTTPPath(QStringLiteral("relative/Path/")), QStringLiteral("/relative/path"));
}

TEST(SentryEventFilter, LooseBoolsAndTextTests) {
    EXPECT_EQ(parseLooseBool(QJsonValue(QStringLiteral("YES"))), true);
    EXPECT_EQ(parseLooseBool(QJsonValue(0)), false);
    // An unrecognised word gives no answer, which callers can tell apart from false.
    EXPECT_EQ(parseLooseBool(QJsonValue(QStringLiteral("maybe"))), std::nullopt);
    // The number ends at the first character that is not a digit, so the comma does no harm.
    EXPECT_EQ(statusAfterMarker(QStringLiteral("httpError(statusCode: 403, ...")), 403);
    // The marker is present but no digits follow it, which must not be read as status 0.
    EXPECT_EQ(statusAfterMarker(QStringLiteral("httpError(statusCode: x")), std::nullopt);
    EXPECT_TRUE(hasCodeToken(QStringLiteral("Code: 3301"), 3301));
    // One more digit makes it another code.
    EXPECT_FALSE(hasCodeToken(QStringLiteral("Code=33010"), 3301));
}

} // namespace
} // namespace vesk
