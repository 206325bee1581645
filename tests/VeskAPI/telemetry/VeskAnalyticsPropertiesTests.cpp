/*
 * Checks the property maps that are attached to analytics events. Tables pair errors with the code
 * and status expected for them, and builder calls with the exact map they should return. Maps are
 * compared by keys, values and value types, so an extra key or a number of another integer type
 * fails. The remaining tests check that builder keys belong to the shared catalogue and that a
 * source URL is reduced to its bare host, which keeps queries and credentials out of analytics.
 */
#include "VeskAPI/telemetry/VeskAnalyticsProperties.h"

#include "VeskAPI/errors/AuthHTTPClientError.h"
#include "VeskAPI/errors/BackgroundUploadError.h"
#include "VeskAPI/errors/ProcessingError.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "VeskAPI/models/RemmetItem.h"
#include "platform/convex/ConvexClientError.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/Error.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace vesk {
namespace {

namespace P = VeskAnalyticsProperties;

using Text = std::optional<QString>;

// Builds the JSON text that a backend error carries. The user-facing message is included each time
// although no case expects it back, so a lookup that picked it as the code would fail the payload
// rows.
QString payloadJson(int status, const QString& internalMessage, Text blocked = std::nullopt) {
    QJsonObject object{{QStringLiteral("statusCode"), status},
                       {QStringLiteral("internalMessage"), internalMessage},
                       {QStringLiteral("userDisplayMessage"), QStringLiteral("Something went wrong.")}};
    // The key is left out when no reason is given, so those rows test a payload without the key,
    // not one with an empty or null reason.
    if (blocked) {
        object.insert(QStringLiteral("blockedReason"), *blocked);
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The error is taken by value under its own type, because make_exception_ptr stores a copy of the
// static type. Passing it as a reference to the base class would slice it and lose what the
// lookups depend on.
template <class E> std::exception_ptr ptr(E error) {
    return std::make_exception_ptr(std::move(error));
}

// An error of another type that bridges into the URL-loading domain.
class BridgedUrlError final : public Error {
public:
    explicit BridgedUrlError(int code) : m_code(code) {}
    QString typeName() const override { return QStringLiteral("BridgedUrlError"); }
    QString description() const override { return QStringLiteral("bridged"); }
    // The type name differs from UrlError while domain and code match, so a lookup that tested for
    // the concrete class alone would miss this error. The bridged row expects "timed_out", the
    // same as for a real UrlError with that code.
    QString domain() const override { return QStringLiteral("NSURLErrorDomain"); }
    qint64 code() const override { return m_code; }

private:
    int m_code;
};

// Same keys, same values and the same value types (a count written as text, or a flag
// written as a number, would still compare equal as QVariants).
::testing::AssertionResult sameProperties(const QVariantMap& actual, const QVariantMap& expected) {
    // QMap returns its keys sorted, so the order in which a builder inserts them doesn't matter.
    // Comparing both lists first also ensures that each key looked up below exists in the actual
    // map.
    if (actual.keys() != expected.keys()) {
        return ::testing::AssertionFailure() << "keys " << actual.keys().join(u',').toStdString()
                                             << " != " << expected.keys().join(u',').toStdString();
    }
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // On a const map the operator returns a value and inserts nothing; binding it to a const
        // reference keeps that temporary alive for the loop body.
        const QVariant& value = actual[it.key()];
        // The type is checked separately because QVariant compares numbers across types: an int 3
        // equals a qint64 3 by value, yet here it has to fail.
        if (value.typeId() != it->typeId() || value != *it) {
            return ::testing::AssertionFailure()
                   << it.key().toStdString() << ": " << value.toString().toStdString() << " ("
                   << value.typeName() << ") != " << it->toString().toStdString() << " (" << it->typeName()
                   << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// Readable in a failure message.
std::string shown(const Text& text) {
    // The quotes keep three cases apart: no text gives none, an empty text gives a pair of quotes,
    // and a text that reads "none" appears in quotes. The tests compare these strings directly, so
    // the distinction affects the result and not just the message.
    return text ? '"' + text->toStdString() + '"' : std::string("none");
}

// Expected counts must be written through this helper. A bare literal such as 12 would be stored
// as an int and fail the type check in sameProperties, since the builders are expected to store
// qint64.
QVariant integer(qint64 value) {
    return QVariant::fromValue(value);
}

// --- error codes and status codes ---------------------------------------------------------

struct ErrorCase {
    const char* name;
    // An exception_ptr lets one table hold unrelated types, including standard exceptions that do
    // not derive from Error.
    std::exception_ptr error;
    // None means that the error has no code of its own. In analyticsFailureProperties this is the
    // case where the caller's fallback is used.
    Text code;
    // Set for errors that carry an HTTP status, either directly or in a backend payload. The other
    // rows expect no status at all, not 0.
    std::optional<qint64> status;
};

// The payload rows come first and show an order within the payload. A known blocked reason is the
// code, so "sign_in_required" beats the internal message "blocked". An unknown one such as "other"
// is passed over and the internal message "quota" is used. When an HTTP error with status 502
// wraps a payload with status 400, the two results have different sources: the code "upstream"
// comes from the payload, the status 502 from the HTTP error itself. A payload is also found in
// the text of a plain std::runtime_error.
std::vector<ErrorCase> errorCases() {
    using PE = ProcessingError::Case;
    using AE = AuthHTTPClientError::Case;
    // Without a payload the type decides. HTTP errors become "http_" plus the status, and free
    // text such as "slow down" or "too big" never enters the code. Server errors have a code for
    // two known messages; "Server exploded" has none. URL errors with a name use it, while others
    // keep their number, as in "url_error_-1011". A cancelled load therefore has a code, but a
    // CancellationError has not. A new error case needs a row here to fix its code, since
    // dashboards and queries depend on the exact string.
    return {
        // The backend's payload wins over every type rule.
        {"payload blocked reason",
         ptr(ConvexClientError::application(
             payloadJson(403, QStringLiteral("blocked"), QStringLiteral("sign_in_required")))),
         QStringLiteral("sign_in_required"), 403},
        {"payload internal message", ptr(ConvexClientError::server(payloadJson(400, QStringLiteral("M")))),
         QStringLiteral("M"), 400},
        {"payload unknown blocked reason",
         ptr(ConvexClientError::server(payloadJson(409, QStringLiteral("quota"), QStringLiteral("other")))),
         QStringLiteral("quota"), 409},
        {"payload inside an HTTP error's message",
         ptr(RemmetClientError::httpError(502, payloadJson(400, QStringLiteral("upstream")))),
         QStringLiteral("upstream"), 502},
        {"payload in a foreign exception",
         ptr(std::runtime_error(payloadJson(500, QStringLiteral("boom")).toStdString())),
         QStringLiteral("boom"), 500},

        {"missingImageData", ptr(ProcessingError(PE::missingImageData)), QStringLiteral("missing_image_data"),
         std::nullopt},
        {"invalidImageData", ptr(ProcessingError(PE::invalidImageData)), QStringLiteral("invalid_image_data"),
         std::nullopt},
        {"imageEncodingFailed", ptr(ProcessingError(PE::imageEncodingFailed)),
         QStringLiteral("image_encoding_failed"), std::nullopt},
        {"photoSaveDenied", ptr(ProcessingError(PE::photoSaveDenied)), QStringLiteral("photo_save_denied"),
         std::nullopt},
        {"photoSaveFailed", ptr(ProcessingError(PE::photoSaveFailed)), QStringLiteral("photo_save_failed"),
         std::nullopt},
        {"processing authenticationRequired", ptr(ProcessingError(PE::authenticationRequired)),
         QStringLiteral("authentication_required"), std::nullopt},
        {"uploadFailed", ptr(ProcessingError(PE::uploadFailed)), QStringLiteral("upload_failed"),
         std::nullopt},

        {"bearer authenticationRequired", ptr(AuthHTTPClientError(AE::authenticationRequired)),
         QStringLiteral("authentication_required"), std::nullopt},
        {"unauthorizedAfterRefresh", ptr(AuthHTTPClientError(AE::unauthorizedAfterRefresh)),
         QStringLiteral("unauthorized_after_refresh"), std::nullopt},
        {"invalidResponse", ptr(AuthHTTPClientError(AE::invalidResponse)), QStringLiteral("invalid_response"),
         std::nullopt},
        {"disallowedDestination", ptr(AuthHTTPClientError(AE::disallowedDestination)),
         QStringLiteral("disallowed_destination"), std::nullopt},

        {"background missingSession", ptr(BackgroundUploadError::missingSession()),
         QStringLiteral("missing_session"), std::nullopt},

        {"rejectedUpload", ptr(RemmetClientError::rejectedUpload(QStringLiteral("too big"))),
         QStringLiteral("rejected_upload"), std::nullopt},
        {"httpError 503", ptr(RemmetClientError::httpError(503, std::nullopt)), QStringLiteral("http_503"),
         503},
        {"httpError 429 with message", ptr(RemmetClientError::httpError(429, QStringLiteral("slow down"))),
         QStringLiteral("http_429"), 429},
        {"invalidShareURL", ptr(RemmetClientError::invalidShareURL()), QStringLiteral("invalid_share_url"),
         std::nullopt},
        {"catalogue missingSession", ptr(RemmetClientError::missingSession()),
         QStringLiteral("missing_session"), std::nullopt},
        {"invalidServerResponse", ptr(RemmetClientError::invalidServerResponse()),
         QStringLiteral("invalid_server_response"), std::nullopt},
        {"unauthorized", ptr(RemmetClientError::unauthorized()), QStringLiteral("unauthorized"),
         std::nullopt},

        {"action cut off", ptr(ConvexClientError::server(ConvexClientError::connectionLostDuringAction())),
         QStringLiteral("connection_lost_during_action"), std::nullopt},
        {"sign-in changed", ptr(ConvexClientError::server(ConvexClientError::authenticationChanged())),
         QStringLiteral("auth_changed_during_request"), std::nullopt},
        {"other server error", ptr(ConvexClientError::server(QStringLiteral("Server exploded"))),
         std::nullopt, std::nullopt},

        {"not connected", ptr(UrlError(UrlError::NotConnectedToInternet)),
         QStringLiteral("not_connected_to_internet"), std::nullopt},
        {"timed out", ptr(UrlError(UrlError::TimedOut)), QStringLiteral("timed_out"), std::nullopt},
        {"connection lost", ptr(UrlError(UrlError::NetworkConnectionLost)),
         QStringLiteral("network_connection_lost"), std::nullopt},
        {"cannot find host", ptr(UrlError(UrlError::CannotFindHost)), QStringLiteral("cannot_find_host"),
         std::nullopt},
        {"cannot connect", ptr(UrlError(UrlError::CannotConnectToHost)),
         QStringLiteral("cannot_connect_to_host"), std::nullopt},
        {"dns failed", ptr(UrlError(UrlError::DNSLookupFailed)), QStringLiteral("dns_lookup_failed"),
         std::nullopt},
        {"bad server response", ptr(UrlError(UrlError::BadServerResponse)), QStringLiteral("url_error_-1011"),
         std::nullopt},
        {"cancelled load", ptr(UrlError(UrlError::Cancelled)), QStringLiteral("url_error_-999"),
         std::nullopt},
        {"bridged URL error", ptr(BridgedUrlError(UrlError::TimedOut)), QStringLiteral("timed_out"),
         std::nullopt},

        {"decoding error", ptr(DecodingError(DecodingError::Kind::dataCorrupted, {}, QStringLiteral("bad"))),
         std::nullopt, std::nullopt},
        {"cancellation", ptr(CancellationError()), std::nullopt, std::nullopt},
        {"foreign exception", ptr(std::runtime_error("nope")), std::nullopt, std::nullopt},
    };
}

TEST(AnalyticsErrorCode, EveryErrorTypeHasItsCodeAndStatus) {
    for (const ErrorCase& c : errorCases()) {
        // Both sides go through shown, so a failure prints readable text and still separates an
        // empty code from a missing one.
        EXPECT_EQ(shown(analyticsErrorCode(c.error)), shown(c.code)) << c.name;
        // The status is looked up independently of the code, from the same exception pointer. Rows
        // such as "unauthorized" have a code but no status.
        EXPECT_EQ(analyticsStatusCode(c.error), c.status) << c.name;
    }
}

TEST(AnalyticsErrorCode, ASecretQueryOfTheFailingUrlNeverBecomesTheCode) {
    // Presigned storage URLs carry their credentials in the query. The error holds such a URL as
    // its failing address, which is how the signature could reach analytics if a description were
    // used as the code.
    const UrlError error(UrlError::TimedOut,
                         QStringLiteral("https://bucket.example/x?X-Amz-Signature=SECRET"));
    // The error object is passed directly here, whereas the tables pass an exception_ptr; both
    // ways of calling have to work.
    const QVariantMap p = analyticsFailureProperties(error, QStringLiteral("upload"));
    // Iterating over the map visits its values. Each of them is checked, not just the error code,
    // so a property added later is covered too.
    for (const QVariant& value : p) {
        EXPECT_FALSE(value.toString().contains(QStringLiteral("SECRET")));
    }
}

struct FailurePropertiesCase {
    const char* name;
    std::exception_ptr error;
    // Stage and fallback are optional on their own. None leaves the stage key out, while an empty
    // text is a value and is written.
    Text failureStage;
    Text fallbackCode;
    // The complete map, so a key that should have been left out makes the case fail just as a
    // missing one does.
    QVariantMap expected;
};

TEST(AnalyticsFailureProperties, CodeStageAndStatusOnlyWhenTheyHaveValues) {
    // The rows cover the choice of code: the error's own code, then the fallback, then no key. A
    // timeout stays "timed_out" although a fallback is given, and a runtime_error with unknown
    // text takes "upload_failed_unknown". With neither code, stage nor status the map is empty
    // instead of holding null values. The last row passes an empty stage with a cancellation: the
    // code key is absent, but the stage key is present with an empty text.
    const FailurePropertiesCase cases[] = {
        {"unknown error, fallback and stage",
         ptr(std::runtime_error("nope")),
         QStringLiteral("upload"),
         QStringLiteral("upload_failed_unknown"),
         {{QStringLiteral("error_code"), QStringLiteral("upload_failed_unknown")},
          {QStringLiteral("failure_stage"), QStringLiteral("upload")}}},
        {"unknown error, nothing given",
         ptr(DecodingError(DecodingError::Kind::dataCorrupted, {}, QStringLiteral("bad"))),
         std::nullopt,
         std::nullopt,
         {}},
        {"known code beats the fallback",
         ptr(UrlError(UrlError::TimedOut)),
         std::nullopt,
         QStringLiteral("fallback"),
         {{QStringLiteral("error_code"), QStringLiteral("timed_out")}}},
        {"HTTP error",
         ptr(RemmetClientError::httpError(429, std::nullopt)),
         QStringLiteral("create"),
         std::nullopt,
         {{QStringLiteral("error_code"), QStringLiteral("http_429")},
          {QStringLiteral("failure_stage"), QStringLiteral("create")},
          {QStringLiteral("status_code"), integer(429)}}},
        {"payload",
         ptr(ConvexClientError::server(payloadJson(400, QStringLiteral("M")))),
         std::nullopt,
         QStringLiteral("fallback"),
         {{QStringLiteral("error_code"), QStringLiteral("M")},
          {QStringLiteral("status_code"), integer(400)}}},
        {"empty stage is still a stage",
         ptr(CancellationError()),
         QStringLiteral(""),
         std::nullopt,
         {{QStringLiteral("failure_stage"), QStringLiteral("")}}},
    };
    for (const auto& c : cases) {
        // The arguments are error, stage, fallback. Stage and fallback have the same type, so
        // swapping them would compile; the first row gives them different values and would catch
        // it.
        EXPECT_TRUE(
            sameProperties(analyticsFailureProperties(c.error, c.failureStage, c.fallbackCode), c.expected))
            << c.name;
    }
}

// --- builders -----------------------------------------------------------------------------

struct BuilderCase {
    const char* name;
    // Filled in while the table is being built, so the builders have run before the first
    // comparison. A builder that crashes does so without a case name in the output.
    QVariantMap actual;
    QVariantMap expected;
};

// Sets the four fields that the share rows depend on and leaves the rest of the item at its
// defaults. The source type and URL may be missing, which is how the row without a source is made.
RemmetItem item(QString id, QString contentKind, std::optional<RemmetSourceType> sourceType, Text sourceUrl) {
    RemmetItem result;
    result.id = std::move(id);
    result.contentKind = std::move(contentKind);
    result.sourceType = sourceType;
    result.sourceUrl = std::move(sourceUrl);
    return result;
}

// Each builder is called at least once with little and, where it has optional arguments, once with
// many of them. The small call shows which keys are always written, the large one fixes the key
// names and the text of the enum values. Flags that are false are still written, because false and
// unknown mean different things in a report.
TEST(VeskAnalyticsProperties, BuildersWriteExactlyTheirKeys) {
    using S = RemmetSourceType;
    using C = VeskCreateChannel;
    using F = VeskCreateFlow;
    using Reason = VeskCreateFailureReason;
    using Action = VeskCreateFailurePrimaryAction;
    // A fixed id makes the expected text predictable. The property is expected in upper case and
    // without braces, whereas QUuid::toString gives lower case with braces by default, so the
    // builder has to convert it.
    const QUuid upload = QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
    const QString e = QStringLiteral(""); // an empty text is written as it is

    // Some rows hold rules that are easy to break. veskCreate writes "unknown" for a missing
    // source type and derives the channel from the type: none gives "app", mcpImport gives "mcp",
    // shareSheetImage gives "share_extension". A channel passed in wins, so shareSheetUrl with
    // siri reports "siri". veskCreateFailure derives nothing and leaves the channel out. pushOpen
    // drops an empty push type but keeps an empty id. shareReference reduces the source URL to
    // "maps.example.com", so its token is not reported, and "not a link" adds no host.
    const BuilderCase cases[] = {
        {"reference, id only",
         P::veskReference(QStringLiteral("v1")),
         {{QStringLiteral("vesk_id"), QStringLiteral("v1")}}},
        {"reference, everything",
         P::veskReference(QStringLiteral("v1"), e, QStringLiteral("detail"), false,
                          VeskSeedKind::helpShareFromTikTok),
         {{QStringLiteral("vesk_id"), QStringLiteral("v1")},
          {QStringLiteral("content_kind"), e},
          {QStringLiteral("source"), QStringLiteral("detail")},
          {QStringLiteral("is_public_share"), false},
          {QStringLiteral("seed_kind"), QStringLiteral("help_share_from_tiktok")}}},

        {"create, nothing known",
         P::veskCreate(std::nullopt, F::syncUpload),
         {{QStringLiteral("source_type"), QStringLiteral("unknown")},
          {QStringLiteral("channel"), QStringLiteral("app")},
          {QStringLiteral("flow"), QStringLiteral("sync_upload")}}},
        {"create, channel from the source type",
         P::veskCreate(S::mcpImport, F::backgroundUpload),
         {{QStringLiteral("source_type"), QStringLiteral("mcp_import")},
          {QStringLiteral("channel"), QStringLiteral("mcp")},
          {QStringLiteral("flow"), QStringLiteral("background_upload")}}},
        {"create, share image",
         P::veskCreate(S::shareSheetImage, F::syncUpload),
         {{QStringLiteral("source_type"), QStringLiteral("share_sheet_image")},
          {QStringLiteral("channel"), QStringLiteral("share_extension")},
          {QStringLiteral("flow"), QStringLiteral("sync_upload")}}},
        {"create, a given channel wins",
         P::veskCreate(S::shareSheetUrl, F::syncUpload, C::siri, QStringLiteral("shelf"),
                       QStringLiteral("url"), QStringLiteral("example.com"), QStringLiteral("v2"), upload, 3),
         {{QStringLiteral("source_type"), QStringLiteral("share_sheet_url")},
          {QStringLiteral("channel"), QStringLiteral("siri")},
          {QStringLiteral("flow"), QStringLiteral("sync_upload")},
          {QStringLiteral("source"), QStringLiteral("shelf")},
          {QStringLiteral("input_type"), QStringLiteral("url")},
          {QStringLiteral("source_host"), QStringLiteral("example.com")},
          {QStringLiteral("vesk_id"), QStringLiteral("v2")},
          {QStringLiteral("upload_id"), QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")},
          {QStringLiteral("attempts"), integer(3)}}},

        {"search",
         P::search(0, 12, true),
         {{QStringLiteral("query_length"), integer(0)},
          {QStringLiteral("result_count"), integer(12)},
          {QStringLiteral("has_results"), true}}},

        {"chat, id only",
         P::veskChat(QStringLiteral("v1")),
         {{QStringLiteral("vesk_id"), QStringLiteral("v1")}}},
        {"chat, everything",
         P::veskChat(QStringLiteral("v1"), QStringLiteral("t1"), 42, true),
         {{QStringLiteral("vesk_id"), QStringLiteral("v1")},
          {QStringLiteral("thread_id"), QStringLiteral("t1")},
          {QStringLiteral("message_length"), integer(42)},
          {QStringLiteral("thread_created"), true}}},

        {"push, empty type left out",
         P::pushOpen(e, false, e),
         {{QStringLiteral("has_deeplink"), false}, {QStringLiteral("vesk_id"), e}}},
        {"push, everything",
         P::pushOpen(QStringLiteral("v1"), true, QStringLiteral("reminder")),
         {{QStringLiteral("has_deeplink"), true},
          {QStringLiteral("vesk_id"), QStringLiteral("v1")},
          {QStringLiteral("push_type"), QStringLiteral("reminder")}}},
        {"push, nothing optional", P::pushOpen(std::nullopt, true), {{QStringLiteral("has_deeplink"), true}}},

        {"nearby",
         P::nearbyResults(5, 1500),
         {{QStringLiteral("result_count"), integer(5)}, {QStringLiteral("used_radius_m"), integer(1500)}}},

        {"failure, nothing", P::failure(), {}},
        {"failure, everything",
         P::failure(QStringLiteral("http_500"), QStringLiteral("fetch"), 500, false, true),
         {{QStringLiteral("error_code"), QStringLiteral("http_500")},
          {QStringLiteral("failure_stage"), QStringLiteral("fetch")},
          {QStringLiteral("status_code"), integer(500)},
          {QStringLiteral("requires_sign_in"), false},
          {QStringLiteral("will_retry"), true}}},

        {"create failure, no channel derived",
         P::veskCreateFailure(Reason::offline, VeskCreateFailureSurface::inApp(), std::nullopt, S::shortcut),
         {{QStringLiteral("surface"), QStringLiteral("in_app")},
          {QStringLiteral("reason"), QStringLiteral("offline")},
          {QStringLiteral("source_type"), QStringLiteral("shortcut")}}},
        {"create failure, everything",
         P::veskCreateFailure(Reason::signInRequired, VeskCreateFailureSurface::shortcut(true),
                              Action::openVesk, S::screenshotUpload, C::shortcut, QStringLiteral("shortcut"),
                              QStringLiteral("image"), QStringLiteral("x.example"), true),
         {{QStringLiteral("surface"), QStringLiteral("shortcut")},
          {QStringLiteral("reason"), QStringLiteral("sign_in_required")},
          {QStringLiteral("source_type"), QStringLiteral("screenshot_upload")},
          {QStringLiteral("channel"), QStringLiteral("shortcut")},
          {QStringLiteral("source"), QStringLiteral("shortcut")},
          {QStringLiteral("input_type"), QStringLiteral("image")},
          {QStringLiteral("source_host"), QStringLiteral("x.example")},
          {QStringLiteral("primary_action"), QStringLiteral("open_vesk")},
          {QStringLiteral("saved_to_photos"), true}}},
        {"create failure, extension surfaces",
         P::veskCreateFailure(Reason::temporaryFailure, VeskCreateFailureSurface::actionExtension(),
                              Action::retry),
         {{QStringLiteral("surface"), QStringLiteral("action_extension")},
          {QStringLiteral("reason"), QStringLiteral("temporary_failure")},
          {QStringLiteral("primary_action"), QStringLiteral("retry")}}},

        {"share, item with source",
         P::shareReference(item(QStringLiteral("v1"), QStringLiteral("place"), S::appBrowserUrl,
                                QStringLiteral("https://Maps.Example.COM/p?token=SECRET")),
                           QStringLiteral("detail"), true),
         {{QStringLiteral("vesk_id"), QStringLiteral("v1")},
          {QStringLiteral("content_kind"), QStringLiteral("place")},
          {QStringLiteral("source"), QStringLiteral("detail")},
          {QStringLiteral("is_public_share"), true},
          {QStringLiteral("source_type"), QStringLiteral("app_browser_url")},
          {QStringLiteral("source_host"), QStringLiteral("maps.example.com")}}},
        {"share, item without source",
         P::shareReference(item(QStringLiteral("v1"), e, std::nullopt, QStringLiteral("not a link"))),
         {{QStringLiteral("vesk_id"), QStringLiteral("v1")}, {QStringLiteral("content_kind"), e}}},
    };
    for (const auto& c : cases) {
        // The name is the sole hint to the row, as sameProperties reports the differing key and
        // values but not the builder.
        EXPECT_TRUE(sameProperties(c.actual, c.expected)) << c.name;
    }
}

// Guards against a builder that writes a key under a name missing from the catalogue. The check
// goes one way: the catalogue may list keys that no builder here produces.
TEST(VeskAnalyticsProperties, BuilderKeysAreTheCatalogueKeys) {
    const QStringList known = allAnalyticsPropertyKeys();
    // Optional arguments are filled in because a key is written only when its argument is given. A
    // new optional key has to be passed here as well, otherwise this test never sees it. The
    // values themselves are placeholders and are not looked at.
    const QVariantMap maps[] = {
        P::veskReference(QStringLiteral("v"), QStringLiteral("k"), QStringLiteral("s"), true,
                         VeskSeedKind::helpShareSheetSetup),
        P::veskCreate(RemmetSourceType::siri, VeskCreateFlow::syncUpload, std::nullopt, QStringLiteral("s"),
                      QStringLiteral("i"), QStringLiteral("h"), QStringLiteral("v")),
        P::search(1, 1, true),
        P::veskChat(QStringLiteral("v"), QStringLiteral("t"), 1, true),
        P::pushOpen(QStringLiteral("v"), true, QStringLiteral("p")),
        P::nearbyResults(1, 1),
        P::failure(QStringLiteral("c"), QStringLiteral("s"), 1, true, true),
        P::veskCreateFailure(VeskCreateFailureReason::offline, VeskCreateFailureSurface::shareExtension(),
                             VeskCreateFailurePrimaryAction::retry, RemmetSourceType::siri,
                             VeskCreateChannel::siri, QStringLiteral("s"), QStringLiteral("i"),
                             QStringLiteral("h"), false),
    };
    for (const QVariantMap& map : maps) {
        for (const QString& key : map.keys()) {
            // The offending key is printed, which is enough to find the builder, since the maps
            // have no names.
            EXPECT_TRUE(known.contains(key)) << key.toStdString();
        }
    }
}

// --- source host ----------------------------------------------------------------------------

TEST(SourceHost, TextForm) {
    const std::pair<Text, Text> cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("not a url"), std::nullopt},
        {QStringLiteral("example.com/path"), std::nullopt}, // a relative reference has no host
        {QStringLiteral("mailto:someone@example.com"), std::nullopt},
        {QStringLiteral("file:///tmp/x"), std::nullopt},
        {QStringLiteral("https://WWW.Example.COM/Path"), QStringLiteral("www.example.com")},
        {QStringLiteral("https://user:pw@Host.Example:8443/x?q=SECRET#f"), QStringLiteral("host.example")},
        {QStringLiteral("https://%20%0A/x"), QStringLiteral("")}, // blanks only: empty, not none
        {QStringLiteral("https://%20Shop.Example%20/"), QStringLiteral("shop.example")},
        {QStringLiteral("https://[::1]:80/"), QStringLiteral("::1")},
    };
    for (const auto& [input, expected] : cases) {
        // Comparing through shown keeps the empty host and the missing host apart in the output;
        // the input is printed as the label in the same way.
        EXPECT_EQ(shown(P::sourceHost(input)), shown(expected)) << shown(input);
    }
}

TEST(SourceHost, UrlForm) {
    // The optional is typed to select the form that takes a Url. A bare std::nullopt would not say
    // which of the two forms is meant.
    EXPECT_EQ(P::sourceHost(std::optional<Url>()), std::nullopt);
    // Scheme and host are in capitals in the input; the host must come out in lower case here too,
    // so both forms report one site under one name.
    EXPECT_EQ(P::sourceHost(Url::parse(QStringLiteral("HTTPS://TikTok.COM/@x"))),
              QStringLiteral("tiktok.com"));
    // The result is none whether parsing refuses the text or returns a URL that has no host.
    EXPECT_EQ(P::sourceHost(Url::parse(QStringLiteral("/relative/path"))), std::nullopt);
}

} // namespace
} // namespace vesk
