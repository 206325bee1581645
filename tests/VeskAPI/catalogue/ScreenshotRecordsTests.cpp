/*
 * Checks how screenshot preferences and classification responses are read from JSON, and how a
 * classification request is written out. Two builders supply the request with its optional values
 * unset and with them all filled, and the encoding, argument map and equality tests draw on them.
 * The decoding tests first read a whole fixture, then vary one field at a time and expect a
 * particular kind of decoding error, in places with the path to the offending value.
 */
#include "CatalogueTestSupport.h"

#include "VeskAPI/catalogue/ScreenshotRecords.h"

using namespace vesk;
using namespace vesk::cataloguetest;
using Kind = DecodingError::Kind;

namespace {

// Leaves the eight optional values unset and the three detected lists empty. The two groups encode
// differently: unset optionals disappear from the JSON, while empty lists are written as [].
ScreenshotSuggestionClassificationRequest minimalRequest() {
    ScreenshotSuggestionClassificationRequest request;
    request.clientRequestId = QStringLiteral("req-1");
    request.assetIdentifier = QStringLiteral("asset-1");
    request.ocrText = QStringLiteral("2 eggs");
    request.observedTextLines = {QStringLiteral("2 eggs")};
    // The scores are doubles given with recipes first, yet they encode sorted by key, articles
    // before recipes, and the whole number 3 is written without a decimal point.
    request.localIntentScores = {{QStringLiteral("recipes"), 3}, {QStringLiteral("articles"), 0.5}};
    return request;
}

// Builds on the minimal request, so the two differ only in the eight optionals and the three
// detected lists. The text length of 6 matches the six characters of "2 eggs".
ScreenshotSuggestionClassificationRequest fullRequest() {
    ScreenshotSuggestionClassificationRequest request = minimalRequest();
    request.creationDate = QStringLiteral("2026-01-02T03:04:05Z");
    request.pixelWidth = 1170;
    request.pixelHeight = 2532;
    request.observationCount = 4;
    request.textLength = 6;
    request.textQuality = 0.75;
    request.matchedVisionCategory = QStringLiteral("food");
    request.matchedVisionTier = QStringLiteral("strong");
    request.detectedURLs = {QStringLiteral("https://r.example")};
    request.detectedDates = {QStringLiteral("May 1")};
    request.detectedAddresses = {QStringLiteral("1 Main St")};
    return request;
}

} // namespace

TEST(OnboardingScreenshotIntentPreferencesTest, DecodesMillisecondTimes) {
    const auto preferences = decodeWith(catalogueFixture("screenshot_preferences.json"),
                                        &OnboardingScreenshotIntentPreferences::decode);
    EXPECT_EQ(preferences.screenshotIntentKeys,
              (QStringList{QStringLiteral("recipes"), QStringLiteral("upcomingEvents")}));
    EXPECT_EQ(preferences.screenshotContentKinds,
              (QStringList{QStringLiteral("recipe"), QStringLiteral("event")}));
    EXPECT_EQ(preferences.selectedAt, Instant(1700000000));
    // Ties the number to the calendar: 1700000000 seconds after the start of 1970 falls in
    // November 2023. Milliseconds mistaken for seconds would land tens of thousands of years
    // later.
    EXPECT_EQ(preferences.selectedAt.toDateTime().date().year(), 2023);
    EXPECT_EQ(preferences.updatedAt, Instant(1700000000.5));

    // Small values make the division by 1000 plain: 1000 becomes 1 second and 1500 becomes 1.5, so
    // the fraction is kept. Empty lists are accepted, whereas the cases below reject a missing or
    // null one.
    const auto small = decodeWith(
        R"({"screenshot_intent_keys":[],"screenshot_content_kinds":[],"selected_at":1000,"updated_at":1500})",
        &OnboardingScreenshotIntentPreferences::decode);
    EXPECT_TRUE(small.screenshotIntentKeys.isEmpty());
    EXPECT_EQ(small.selectedAt, Instant(1));
    EXPECT_EQ(small.updatedAt, Instant(1.5));

    // In each row the third entry replaces the named field, and std::nullopt there removes it. The
    // fourth is the expected error, and std::nullopt there means decoding succeeds. Missing, null
    // and wrongly typed values are told apart, and a bad list element is reported with its index,
    // as in screenshot_intent_keys[0].
    runFieldCasesWith(fixtureObject("screenshot_preferences.json"),
                      &OnboardingScreenshotIntentPreferences::decode,
                      {
                          {"keys missing", "screenshot_intent_keys", std::nullopt, Kind::keyNotFound},
                          {"kinds null", "screenshot_content_kinds", null(), Kind::valueNotFound},
                          {"a key a number", "screenshot_intent_keys", QJsonArray{1}, Kind::typeMismatch,
                           "screenshot_intent_keys[0]"},
                          {"selected_at missing", "selected_at", std::nullopt, Kind::keyNotFound},
                          {"updated_at null", "updated_at", null(), Kind::valueNotFound},
                          {"updated_at text", "updated_at", QStringLiteral("1"), Kind::typeMismatch},
                          {"fractional times are fine", "selected_at", 1700000000000.5, std::nullopt},
                      });
}

// Comparing bytes instead of parsed objects is what pins the key order, since JSON objects that
// differ only in order would parse as equal.
TEST(ClassificationRequestTest, OwnEncodingKeepsKeyOrderAndLeavesOutAbsentValues) {
    // Eight keys, in declaration order.
    EXPECT_EQ(minimalRequest().toJson(),
              QByteArray(R"({"clientRequestId":"req-1","assetIdentifier":"asset-1","ocrText":"2 eggs",)"
                         R"("observedTextLines":["2 eggs"],"localIntentScores":{"articles":0.5,"recipes":3},)"
                         R"("detectedURLs":[],"detectedDates":[],"detectedAddresses":[]})"));
    // All sixteen, integers as integers.
    EXPECT_EQ(
        fullRequest().toJson(),
        QByteArray(R"({"clientRequestId":"req-1","assetIdentifier":"asset-1",)"
                   R"("creationDate":"2026-01-02T03:04:05Z","pixelWidth":1170,"pixelHeight":2532,)"
                   R"("ocrText":"2 eggs","observedTextLines":["2 eggs"],"observationCount":4,"textLength":6,)"
                   R"("textQuality":0.75,"matchedVisionCategory":"food","matchedVisionTier":"strong",)"
                   R"("localIntentScores":{"articles":0.5,"recipes":3},"detectedURLs":["https://r.example"],)"
                   R"("detectedDates":["May 1"],"detectedAddresses":["1 Main St"]})"));
}

// Unlike toJson, the argument map keeps creationDate as an explicit null when it is unset, while
// the other seven optionals are still left out.
TEST(ClassificationRequestTest, ArgumentMapSendsCreationDateAsNullAndNumbersAsDoubles) {
    EXPECT_SAME_ARGUMENTS(minimalRequest().argumentMap(),
                          R"({"clientRequestId":"req-1","assetIdentifier":"asset-1","creationDate":null,
                              "ocrText":"2 eggs","observedTextLines":["2 eggs"],
                              "localIntentScores":{"recipes":3.0,"articles":0.5},
                              "detectedURLs":[],"detectedDates":[],"detectedAddresses":[]})");
    // Integer fields are widened here: a pixelWidth of 1170 goes out as 1170.0, where toJson
    // writes 1170.
    EXPECT_SAME_ARGUMENTS(fullRequest().argumentMap(),
                          R"({"clientRequestId":"req-1","assetIdentifier":"asset-1",
                              "creationDate":"2026-01-02T03:04:05Z","pixelWidth":1170.0,"pixelHeight":2532.0,
                              "ocrText":"2 eggs","observedTextLines":["2 eggs"],"observationCount":4.0,
                              "textLength":6.0,"textQuality":0.75,"matchedVisionCategory":"food",
                              "matchedVisionTier":"strong","localIntentScores":{"recipes":3.0,"articles":0.5},
                              "detectedURLs":["https://r.example"],"detectedDates":["May 1"],
                              "detectedAddresses":["1 Main St"]})");
}

TEST(ClassificationRequestTest, EqualityOverAllSixteenFields) {
    EXPECT_EQ(fullRequest(), fullRequest());
    // Each change starts from a fresh full request, so every inequality comes from a single field:
    // a map value, then an optional, then a list.
    auto changed = fullRequest();
    // Inserting under an existing key replaces its value, so the score goes from 3 to 2 and the
    // map keeps its two entries.
    changed.localIntentScores.insert(QStringLiteral("recipes"), 2);
    EXPECT_NE(changed, fullRequest());
    changed = fullRequest();
    changed.textQuality.reset();
    EXPECT_NE(changed, fullRequest());
    changed = fullRequest();
    changed.detectedDates.append(QStringLiteral("June 2"));
    EXPECT_NE(changed, fullRequest());
}

TEST(ClassificationResponseTest, DecodesEveryClassification) {
    const auto response = decodeWith(catalogueFixture("classification_response.json"),
                                     &ScreenshotSuggestionClassificationResponse::decode);
    // Stops the test here on a wrong size, because the lines below index into the list.
    ASSERT_EQ(response.classifications.size(), 2);
    EXPECT_EQ(response.classifications[0],
              (ScreenshotSuggestionClassification{QStringLiteral("asset-1"),
                                                  true,
                                                  0.87,
                                                  QStringLiteral("recipe"),
                                                  {QStringLiteral("article")},
                                                  QStringLiteral("Ingredients and steps")}));
    EXPECT_TRUE(response.classifications[1].secondaryContentKinds.isEmpty());
    EXPECT_TRUE(decodeWith(R"({"classifications":[]})", &ScreenshotSuggestionClassificationResponse::decode)
                    .classifications.isEmpty());

    // Takes the first fixture entry as a valid base, so the cases exercise the decoder of a single
    // classification without the enclosing list.
    const QJsonObject valid =
        fixtureObject("classification_response.json")[QStringLiteral("classifications")][0].toObject();
    runFieldCasesWith(
        valid, &ScreenshotSuggestionClassification::decode,
        {
            {"assetIdentifier missing", "assetIdentifier", std::nullopt, Kind::keyNotFound},
            {"isSuggestion a string", "isSuggestion", QStringLiteral("yes"), Kind::typeMismatch},
            {"confidence a string", "confidence", QStringLiteral("0.9"), Kind::typeMismatch},
            {"contentKind null", "contentKind", null(), Kind::valueNotFound},
            {"secondary kinds missing", "secondaryContentKinds", std::nullopt, Kind::keyNotFound},
            {"secondary kinds a string", "secondaryContentKinds", QStringLiteral("a"), Kind::typeMismatch},
            {"reason missing", "reason", std::nullopt, Kind::keyNotFound},
        });
    // Qt's JSON accessors return copies, so the edit has to be written back level by level: the
    // entry into the list, then the list into the object. Skipping either step would leave the
    // input valid.
    QJsonObject broken = fixtureObject("classification_response.json");
    QJsonArray list = broken[QStringLiteral("classifications")].toArray();
    QJsonObject second = list[1].toObject();
    second.remove(QStringLiteral("secondaryContentKinds"));
    list[1] = second;
    broken[QStringLiteral("classifications")] = list;
    const auto failure = failureOf(broken, &ScreenshotSuggestionClassificationResponse::decode);
    ASSERT_TRUE(failure);
    // The index is zero-based, so the path points to the second entry. One bad entry fails the
    // whole response instead of being skipped.
    EXPECT_EQ(failure->codingPathText(), QStringLiteral("classifications[1].secondaryContentKinds"));
}
