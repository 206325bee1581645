/*
 * Checks the upload records in both directions: the argument maps built for sending, and the
 * values decoded from JSON replies. Sending tests compare a whole map with JSON text, so an extra
 * or missing key fails as surely as a wrong value. Two blank rules meet there: evidence keeps its
 * keys and sends null for blank optional text, while share info drops blank text and yields no map
 * when nothing remains. Decoding tests start from a valid reply, alter one field at a time and
 * expect success or a given kind of error at a given path. The tests share no state, since
 * fullEvidence builds a fresh value on each call.
 */
#include "CatalogueTestSupport.h"

#include "VeskAPI/catalogue/UploadRecords.h"

using namespace vesk;
using namespace vesk::cataloguetest;
using Kind = DecodingError::Kind;

namespace {

// The values mix padded, blank and plain text on purpose, so one record exercises trimming and the
// change from blank to null together. The expected JSON below repeats them, so the two must be
// edited together. The equality tests also start from this record and need its duration and raw
// key to be present.
ClientSourceEvidence fullEvidence() {
    ClientSourceEvidence evidence;
    evidence.schemaVersion = 1;
    evidence.captureSurface = QStringLiteral(" macos_shelf ");
    evidence.sourceUrl = QStringLiteral("https://a.example/x");
    evidence.originalUrl = QStringLiteral("\thttps://a.example/orig\n");
    evidence.canonicalUrl = QStringLiteral("https://a.example/c");
    evidence.finalUrl = QStringLiteral("   ");
    evidence.provider = QStringLiteral("web");
    evidence.sourceApp = QStringLiteral("macos_app");
    evidence.capturedAt = 1700000000123.0;
    // The initialiser is positional: kind, value, source, raw key, extraction method. The empty
    // value and the blank raw key look alike here but are sent differently, the first as an empty
    // string and the second as null.
    evidence.fields = {{QStringLiteral("title"), QString(), QStringLiteral("og"), QStringLiteral(" \n"),
                        QStringLiteral(" meta ")}};
    // Positional again: method, status, status code, final URL, MIME type, byte count, duration,
    // error category. Reordering the struct's members would silently put the numbers under other
    // keys, and the expected JSON would catch it.
    evidence.attempts = {{QStringLiteral("GET"), QStringLiteral("ok"), 200.0,
                          QStringLiteral(" https://a.example/f "), QStringLiteral("text/html"), 5120.0, 42.5,
                          std::nullopt}};
    return evidence;
}

} // namespace

TEST(ClientSourceEvidenceTest, SendsEveryKeyWithNullsForAbsentOrBlankValues) {
    // Nothing but a schema version: eleven keys, seven string nulls, a null time, two empty arrays.
    ClientSourceEvidence bare;
    bare.schemaVersion = 1;
    EXPECT_SAME_ARGUMENTS(bare.argumentMap(),
                          R"({"schemaVersion":1.0,"captureSurface":null,"sourceUrl":null,"originalUrl":null,
                              "canonicalUrl":null,"finalUrl":null,"provider":null,"sourceApp":null,
                              "capturedAt":null,"fields":[],"attempts":[]})");

    // Traced through: " macos_shelf " loses its spaces, the three-space final URL becomes null,
    // and the capture time keeps its last milliseconds, 123. The field's empty value stays an
    // empty string, because it is not one of the optional texts that turn into null.
    EXPECT_SAME_ARGUMENTS(
        fullEvidence().argumentMap(),
        R"({"schemaVersion":1.0,"captureSurface":"macos_shelf","sourceUrl":"https://a.example/x",
            "originalUrl":"https://a.example/orig","canonicalUrl":"https://a.example/c","finalUrl":null,
            "provider":"web","sourceApp":"macos_app","capturedAt":1700000000123.0,
            "fields":[{"kind":"title","value":"","source":"og","rawKey":null,"extractionMethod":"meta"}],
            "attempts":[{"method":"GET","status":"ok","statusCode":200.0,"finalUrl":"https://a.example/f",
                         "mimeType":"text/html","byteCount":5120.0,"durationMs":42.5,"errorCategory":null}]})");
}

// Method and status are the two values an attempt must have. The other six are unset here and
// still appear as nulls, so a receiver sees the same eight keys whatever the attempt managed to
// record.
TEST(ClientSourceEvidenceTest, AttemptWithNothingOptionalSendsEightKeys) {
    ClientSourceEvidenceAttempt attempt;
    attempt.method = QStringLiteral("HEAD");
    attempt.status = QStringLiteral("failed");
    EXPECT_SAME_ARGUMENTS(
        attempt.argumentMap(),
        R"({"method":"HEAD","status":"failed","statusCode":null,"finalUrl":null,"mimeType":null,
                              "byteCount":null,"durationMs":null,"errorCategory":null})");
}

TEST(ClientSourceEvidenceTest, ReplacingCaptureSurfaceChangesOnlyThatField) {
    ClientSourceEvidence evidence = fullEvidence();
    // Clearing the surface first shows that the replacement also fills in a missing value, not
    // just overwrites one.
    evidence.captureSurface.reset();
    const ClientSourceEvidence replaced = evidence.replacingCaptureSurface(QStringLiteral("macos_window"));
    EXPECT_EQ(replaced.captureSurface, QStringLiteral("macos_window"));
    // Undoing the one change on a copy and comparing the whole record covers the other fields
    // without naming them. It also proves the source record was left alone: had the call altered
    // it, its surface would now be set and the comparison would fail.
    ClientSourceEvidence back = replaced;
    back.captureSurface.reset();
    EXPECT_EQ(back, evidence);
    // Guards the check above. If equality ignored the capture surface, that check could pass
    // without proving anything about this field.
    EXPECT_NE(replaced, evidence);
}

// Having no map at all is a separate outcome from an empty map. It lets the enclosing input leave
// out its share info key, as the input test below expects for an info that holds only spaces.
TEST(UploadRemmetShareInfoTest, LeavesOutAbsentAndBlankValues) {
    struct Case {
        const char* name;
        UploadRemmetShareInfo info;
        std::optional<const char*> expected; // none: no map at all
    };
    // Three forms of blank, an empty string, spaces around a newline and a tab, all have to count
    // as absent.
    UploadRemmetShareInfo blanks;
    blanks.shareText = QStringLiteral("");
    blanks.shareTitle = QStringLiteral("  \n ");
    blanks.previewImageUrl = QStringLiteral("\t");

    UploadRemmetShareInfo trimmed;
    trimmed.shareTitle = QStringLiteral("   A title\n");
    trimmed.sourceApp = QStringLiteral(" ");
    trimmed.previewDescription = QStringLiteral("Desc");

    UploadRemmetShareInfo evidenceOnly;
    // No schema version is set on this one, yet the expected map says 1.0, so the default of a
    // fresh evidence record is pinned here as well. Evidence counts as content even when
    // everything else in it is null or empty, so a map is produced.
    ClientSourceEvidence bare;
    evidenceOnly.clientSourceEvidence = bare;

    const Case cases[] = {
        {"nothing", UploadRemmetShareInfo{}, std::nullopt},
        {"only blanks", blanks, std::nullopt},
        {"trimmed values, blank left out", trimmed,
         R"({"shareTitle":"A title","previewDescription":"Desc"})"},
        {"evidence only", evidenceOnly,
         R"({"clientSourceEvidence":{"schemaVersion":1.0,"captureSurface":null,"sourceUrl":null,
             "originalUrl":null,"canonicalUrl":null,"finalUrl":null,"provider":null,"sourceApp":null,
             "capturedAt":null,"fields":[],"attempts":[]}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto map = c.info.argumentMap();
        // This has to stop the test, not just record a failure: if a map appeared where none is
        // expected, the comparison below would read an empty optional.
        ASSERT_EQ(map.has_value(), c.expected.has_value());
        if (map) {
            EXPECT_SAME_ARGUMENTS(*map, *c.expected);
        }
    }
}

// Required payload text is sent exactly as given, while optional text is tidied. That is why the
// URL, the shared text and the media id keep their outer spaces in the expected maps, but an
// image's source URL and the share title lose theirs.
TEST(UploadRemmetInputTest, EachCaseBuildsItsMap) {
    UploadRemmetShareInfo emptyInfo;
    emptyInfo.shareText = QStringLiteral("   ");
    UploadRemmetShareInfo info;
    info.shareTitle = QStringLiteral(" Shared ");

    struct Case {
        const char* name;
        UploadRemmetInput input;
        const char* expected;
    };
    // The cases differ in how they show absence. An image carries its source URL key even when the
    // value is missing or blank, as null; a URL input has no media id key; an image set has no
    // source URL key. Share info that is missing or blank adds no key to any of them. An empty
    // image set still builds a map, with an empty list.
    const Case cases[] = {
        {"url, untrimmed, no media id",
         UploadRemmetInput::url(RemmetSourceType::shareSheetUrl, QStringLiteral(" https://x.example/a ")),
         R"({"type":"url","sourceType":"share_sheet_url","sourceUrl":" https://x.example/a "})"},
        {"url with an empty share info",
         UploadRemmetInput::url(RemmetSourceType::appBrowserUrl, QStringLiteral("https://x.example"),
                                emptyInfo),
         R"({"type":"url","sourceType":"app_browser_url","sourceUrl":"https://x.example"})"},
        {"share text with share info",
         UploadRemmetInput::shareText(RemmetSourceType::shareSheetUrl, QStringLiteral(" some text "), info),
         R"({"type":"shareText","sourceType":"share_sheet_url","shareText":" some text ",
             "shareInfo":{"shareTitle":"Shared"}})"},
        {"image without a source URL",
         UploadRemmetInput::image(QStringLiteral("m1"), RemmetSourceType::screenshotUpload),
         R"({"type":"image","mediaId":"m1","sourceType":"screenshot_upload","sourceUrl":null})"},
        {"image with a blank source URL",
         UploadRemmetInput::image(QStringLiteral("m1"), RemmetSourceType::screenshotUpload,
                                  QStringLiteral("  ")),
         R"({"type":"image","mediaId":"m1","sourceType":"screenshot_upload","sourceUrl":null})"},
        {"image with a source URL, trimmed",
         UploadRemmetInput::image(QStringLiteral(" m1 "), RemmetSourceType::shareSheetImage,
                                  QStringLiteral(" https://x.example/i.png\n")),
         R"({"type":"image","mediaId":" m1 ","sourceType":"share_sheet_image","sourceUrl":"https://x.example/i.png"})"},
        {"empty image set", UploadRemmetInput::imageSet({}, RemmetSourceType::appPhotoLibrary),
         R"({"type":"imageSet","mediaIds":[],"sourceType":"app_photo_library"})"},
        {"image set in order",
         UploadRemmetInput::imageSet({QStringLiteral("b"), QStringLiteral("a")},
                                     RemmetSourceType::appPhotoLibrary, info),
         R"({"type":"imageSet","mediaIds":["b","a"],"sourceType":"app_photo_library",
             "shareInfo":{"shareTitle":"Shared"}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_SAME_ARGUMENTS(c.input.argumentMap(), c.expected);
    }
}

TEST(UploadRemmetInputTest, EqualityIsByCaseAndEveryPayloadField) {
    UploadRemmetShareInfo info;
    info.shareText = QStringLiteral("t");
    // The base value carries share info, so the comparisons that follow can each change one thing:
    // the info, then the source type, then the case.
    const auto url =
        UploadRemmetInput::url(RemmetSourceType::shareSheetUrl, QStringLiteral("https://x"), info);
    EXPECT_EQ(url,
              UploadRemmetInput::url(RemmetSourceType::shareSheetUrl, QStringLiteral("https://x"), info));
    EXPECT_NE(url, UploadRemmetInput::url(RemmetSourceType::shareSheetUrl, QStringLiteral("https://x")));
    EXPECT_NE(url,
              UploadRemmetInput::url(RemmetSourceType::appBrowserUrl, QStringLiteral("https://x"), info));
    // Same text, other case.
    EXPECT_NE(url, UploadRemmetInput::shareText(RemmetSourceType::shareSheetUrl, QStringLiteral("https://x"),
                                                info));
    // Despite the name, an image set is ordered: the same two ids the other way round make a
    // different input, matching the order kept in its argument map.
    EXPECT_NE(
        UploadRemmetInput::imageSet({QStringLiteral("a"), QStringLiteral("b")}, RemmetSourceType::shortcut),
        UploadRemmetInput::imageSet({QStringLiteral("b"), QStringLiteral("a")}, RemmetSourceType::shortcut));

    ClientSourceEvidence a = fullEvidence();
    ClientSourceEvidence b = fullEvidence();
    EXPECT_EQ(a, b);
    // Equality must reach into the list elements and their optional members. One missing duration,
    // deep inside one attempt, is enough to tell the records apart.
    b.attempts[0].durationMs.reset();
    EXPECT_NE(a, b);
    // Starting again from the full record makes the raw key the sole difference in the next
    // comparison.
    b = fullEvidence();
    b.fields[0].rawKey.reset(); // a blank key and no key send alike, but are different values
    EXPECT_NE(a, b);
}

TEST(UploadRemmetResultTest, RejectionWordingAndItem) {
    // A rejection takes its wording from its presentation state, and the server's English is
    // passed through with its outer spaces. Trimming belongs to the earlier step that turns a
    // reply into a result, not to this type.
    const UploadRemmetRejectedResult english{
        QStringLiteral("dup"), PublicErrorPresentationState::serverEnglish(QStringLiteral(" As sent "))};
    EXPECT_EQ(english.userMessage(), QStringLiteral(" As sent "));
    // With no usable presentation the wording falls back to a fixed sentence, so there is still
    // text to show.
    const UploadRemmetRejectedResult invalid{QStringLiteral("dup"),
                                             PublicErrorPresentationState::invalidServerResponse()};
    EXPECT_EQ(invalid.userMessage(), QStringLiteral("Invalid server response."));
    // A resolved presentation brings the wording of its own code; the rejection's reason plays no
    // part in it.
    const UploadRemmetRejectedResult resolved{
        QStringLiteral("dup"), PublicErrorPresentationState::resolved(
                                   PublicErrorPresentation::plain(PublicErrorPlainCode::authSignInFailed))};
    EXPECT_EQ(resolved.userMessage(), QStringLiteral("Vesk couldn't sign you in. Please try again."));

    // Same reason, different presentation states.
    EXPECT_NE(english, invalid);
    EXPECT_EQ(UploadRemmetResult::rejected(invalid), UploadRemmetResult::rejected(invalid));
    EXPECT_FALSE(UploadRemmetResult::rejected(english).item().has_value());

    RemmetItem item = RemmetItem::placeholder(QStringLiteral("rm1"));
    RemmetItem sameForEquality = item;
    // The item's equality does not look at the title, and a started result inherits that. Two
    // results can therefore compare equal while their titles differ, so a test that cares about an
    // item's content has to compare those fields itself.
    sameForEquality.title = QStringLiteral("a field the item's equality ignores");
    const auto started = UploadRemmetResult::started({QStringLiteral("rm1"), QStringLiteral("job"), item});
    EXPECT_EQ(started,
              UploadRemmetResult::started({QStringLiteral("rm1"), QStringLiteral("job"), sameForEquality}));
    // The job id does count: same item and same remmet id, but another job, is another result.
    EXPECT_NE(started, UploadRemmetResult::started({QStringLiteral("rm1"), QStringLiteral("job2"), item}));
    // The item is read through an optional in the next line, so the test must stop here if it is
    // absent.
    ASSERT_TRUE(started.item().has_value());
    EXPECT_EQ(started.item()->id, QStringLiteral("rm1"));
    EXPECT_NE(started, UploadRemmetResult::rejected(invalid));
}

TEST(UploadRemmetMutationResultTest, DecodesTheFixtures) {
    const auto started =
        decodeWith(catalogueFixture("upload_started.json"), &UploadRemmetMutationResult::decode);
    EXPECT_EQ(started.status, QStringLiteral("started"));
    EXPECT_EQ(started.remmetId, QStringLiteral("rm_new"));
    EXPECT_EQ(started.jobId, QStringLiteral("job_1"));
    ASSERT_TRUE(started.item.has_value());
    EXPECT_EQ(started.item->id, QStringLiteral("rm_new"));
    EXPECT_EQ(started.item->createdAt, Instant::fromMilliseconds(1700000000123.0));
    // Presence is what is tested, not content: an optional holding an empty string would count as
    // present and fail this.
    EXPECT_FALSE(started.reason || started.userMessage || started.presentation);

    const auto rejected =
        decodeWith(catalogueFixture("upload_rejected.json"), &UploadRemmetMutationResult::decode);
    EXPECT_EQ(rejected.reason, QStringLiteral("duplicate"));
    EXPECT_EQ(rejected.userMessage, QStringLiteral("  You already saved this.\n")); // kept as sent
    // Stops before the pointer access below, which needs a value.
    ASSERT_TRUE(rejected.presentation.has_value());
    EXPECT_EQ(rejected.presentation->kind(), PublicErrorPresentationState::Case::resolved);
    EXPECT_FALSE(rejected.item.has_value());
}

// Decoding checks presence and type and leaves meaning to the outcome rule. Only the status is
// required. The optional fields may be missing or null, but a value of the wrong type is still an
// error, so a malformed reply is not mistaken for one that left the field out.
TEST(UploadRemmetMutationResultTest, PresenceAndTypeRules) {
    const QJsonObject valid = fixtureObject("upload_started.json");
    // A row names the field, its new value and the expected error. No new value removes the key,
    // and no expected error means decoding must succeed. The last entry, where given, is the path
    // of the failure: an empty object as item fails at "item.id", inside the item. A presentation
    // is more lenient: an object that cannot be read is accepted, while a string is a type
    // mismatch.
    runFieldCasesWith(valid, &UploadRemmetMutationResult::decode,
                      {
                          {"status missing", "status", std::nullopt, Kind::keyNotFound},
                          {"status null", "status", null(), Kind::valueNotFound},
                          {"status a number", "status", 1, Kind::typeMismatch},
                          {"any status text decodes", "status", QStringLiteral("weird"), std::nullopt},
                          {"remmetId missing", "remmetId", std::nullopt, std::nullopt},
                          {"remmetId null", "remmetId", null(), std::nullopt},
                          {"remmetId a number", "remmetId", 5, Kind::typeMismatch},
                          {"jobId an array", "jobId", QJsonArray{}, Kind::typeMismatch},
                          {"item null", "item", null(), std::nullopt},
                          {"item a string", "item", QStringLiteral("rm"), Kind::typeMismatch},
                          {"item not a valid item", "item", QJsonObject{}, Kind::keyNotFound, "item.id"},
                          {"reason a bool", "reason", true, Kind::typeMismatch},
                          {"userMessage a number", "userMessage", 2, Kind::typeMismatch},
                          {"presentation null", "presentation", null(), std::nullopt},
                          {"presentation a string", "presentation", QStringLiteral("x"), Kind::typeMismatch},
                          {"presentation unreadable object", "presentation", QJsonObject{}, std::nullopt},
                      });
    // The smallest answers.
    EXPECT_FALSE(failureOf("{\"status\":\"started\"}", &UploadRemmetMutationResult::decode));
    const auto offline = decodeWith(R"({"status":"rejected","reason":"offline","item":null})",
                                    &UploadRemmetMutationResult::decode);
    EXPECT_FALSE(offline.item.has_value());
    EXPECT_EQ(offline.reason, QStringLiteral("offline"));
    // The root must be an object; an array fails before any field is looked at.
    EXPECT_TRUE(failureOf("[]", &UploadRemmetMutationResult::decode));
    // An unknown code turns into the invalid-response state and does not fail the decoding, so the
    // rest of the rejection remains usable. The optional still holds a value, which keeps this
    // apart from a reply that sent no presentation.
    const auto unreadable = decodeWith(R"({"status":"rejected","presentation":{"code":"no.such.code"}})",
                                       &UploadRemmetMutationResult::decode);
    ASSERT_TRUE(unreadable.presentation);
    EXPECT_EQ(*unreadable.presentation, PublicErrorPresentationState::invalidServerResponse());
}

TEST(UploadRemmetsMutationResponseTest, EveryElementMustDecode) {
    EXPECT_TRUE(decodeWith(R"({"results":[]})", &UploadRemmetsMutationResponse::decode).results.isEmpty());
    // The elements follow the same lenient rules as a single reply: a bare status is enough, even
    // for a started one.
    const auto two = decodeWith(R"({"results":[{"status":"started"},{"status":"rejected","reason":"x"}]})",
                                &UploadRemmetsMutationResponse::decode);
    ASSERT_EQ(two.results.size(), 2);
    EXPECT_EQ(two.results[1].reason, QStringLiteral("x"));
    // One bad element fails the whole batch instead of being skipped, so results cannot shift
    // against the inputs they answer. The path counts from zero: the second element lacks its
    // status, hence results[1].
    const auto bad = failureOf(R"({"results":[{"status":"started"},{"reason":"x"}]})",
                               &UploadRemmetsMutationResponse::decode);
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->codingPathText(), QStringLiteral("results[1].status"));
    EXPECT_TRUE(failureOf("{}", &UploadRemmetsMutationResponse::decode));
    EXPECT_TRUE(failureOf(R"({"results":null})", &UploadRemmetsMutationResponse::decode));
}

TEST(R2UploadIntentResponseTest, DecodesAndRequiresEveryKey) {
    const auto intent = decodeWith(catalogueFixture("upload_intent.json"), &R2UploadIntentResponse::decode);
    EXPECT_EQ(intent.mediaId, QStringLiteral("media_9"));
    // The URL must come through with its query intact, since the signature is part of it.
    EXPECT_EQ(intent.uploadUrl, QStringLiteral("https://bucket.storage.example/u/9?X-Signature=abc"));
    EXPECT_EQ(intent.method, QStringLiteral("PUT"));
    ASSERT_EQ(intent.headers.size(), 2);
    // The extra parentheses are needed: the preprocessor would otherwise split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ(intent.headers[1],
              (R2UploadIntentHeader{QStringLiteral("x-amz-meta-owner"), QStringLiteral("user-1")}));

    // An upload may need no headers, so an empty list is valid. Leaving the key out is an error,
    // as a row below shows.
    QJsonObject noHeaders = fixtureObject("upload_intent.json");
    noHeaders.insert(QStringLiteral("headers"), QJsonArray{});
    EXPECT_TRUE(decodeWith(noHeaders, &R2UploadIntentResponse::decode).headers.isEmpty());

    // The paths of the last two rows include the element's index, so a failure in a nested header
    // can be traced to the header that caused it.
    runFieldCasesWith(fixtureObject("upload_intent.json"), &R2UploadIntentResponse::decode,
                      {
                          {"mediaId missing", "mediaId", std::nullopt, Kind::keyNotFound},
                          {"uploadUrl null", "uploadUrl", null(), Kind::valueNotFound},
                          {"method missing", "method", std::nullopt, Kind::keyNotFound},
                          {"headers missing", "headers", std::nullopt, Kind::keyNotFound},
                          {"headers an object", "headers", QJsonObject{}, Kind::typeMismatch},
                          {"header without value", "headers",
                           QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("a")}}},
                           Kind::keyNotFound, "headers[0].value"},
                          {"header value a number", "headers",
                           QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("a")},
                                                  {QStringLiteral("value"), 1}}},
                           Kind::typeMismatch, "headers[0].value"},
                      });
}

TEST(MediaAcknowledgementTest, OkIsRequiredAndSavedItemToo) {
    // A false acknowledgement decodes without error. It is an answer for the caller to judge, not
    // a malformed reply.
    EXPECT_FALSE(decodeWith(R"({"ok":false})", &CompleteR2UploadResponse::decode).ok);
    EXPECT_TRUE(decodeWith(R"({"ok":true})", &DeleteUnattachedR2MediaResponse::decode).ok);
    // The flag must be a real boolean: it may not be missing or null, and the number 1 is not
    // converted to true. The last text is a valid JSON document whose root is null, which is no
    // object either.
    for (const char* text : {"{}", R"({"ok":null})", R"({"ok":1})", "null"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(failureOf(text, &CompleteR2UploadResponse::decode));
        EXPECT_TRUE(failureOf(text, &DeleteUnattachedR2MediaResponse::decode));
    }
    EXPECT_EQ(
        decodeWith(R"({"item":{"id":"rm2","created_at":1700000000}})", &SaveSharedRemmetResponse::decode)
            .item.id,
        QStringLiteral("rm2"));
    // A save reply without an item is an error, unlike the upload reply, whose item is optional
    // until the outcome rule looks at it.
    EXPECT_TRUE(failureOf(R"({"item":null})", &SaveSharedRemmetResponse::decode));
    EXPECT_TRUE(failureOf("{}", &SaveSharedRemmetResponse::decode));
}
