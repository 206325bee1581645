/*
 * Turns the screenshot records into JSON and back. Answers come in through a JsonObjectReader:
 * each static decode builds one record, and the response record hands the decoder of a single
 * verdict to the reader to build its list. A request goes out in two forms, the text that toJson
 * gets by running encode through json::encode, and the object that argumentMap builds key by key.
 * The two lists of keys are kept by hand, so a new request field has to be added to both, and to
 * fields() for the equality to see it. The methods share no state and can be called in any order.
 */
#include "VeskAPI/catalogue/ScreenshotRecords.h"

#include "VeskAPI/catalogue/CatalogueSupport.h"
#include "platform/foundation/Json.h"

namespace vesk {

OnboardingScreenshotIntentPreferences
OnboardingScreenshotIntentPreferences::decode(const JsonObjectReader& r) {
    OnboardingScreenshotIntentPreferences preferences;
    preferences.screenshotIntentKeys = r.list<QString>("screenshot_intent_keys");
    preferences.screenshotContentKinds = r.list<QString>("screenshot_content_kinds");
    // Read as a double and turned into an Instant here, so no other code sees the raw number: 1500
    // is the moment 1.5 seconds after the start of 1970.
    preferences.selectedAt = Instant::fromMilliseconds(r.required<double>("selected_at"));
    preferences.updatedAt = Instant::fromMilliseconds(r.required<double>("updated_at"));
    return preferences;
}

void ScreenshotSuggestionClassificationRequest::encode(JsonObjectWriter& w) const {
    // The optionals are handed over unopened, which leaves dropping the absent ones to the writer.
    w.field("clientRequestId", clientRequestId)
        .field("assetIdentifier", assetIdentifier)
        .field("creationDate", creationDate)
        .field("pixelWidth", pixelWidth)
        .field("pixelHeight", pixelHeight)
        .field("ocrText", ocrText)
        .field("observedTextLines", observedTextLines)
        .field("observationCount", observationCount)
        .field("textLength", textLength)
        .field("textQuality", textQuality)
        .field("matchedVisionCategory", matchedVisionCategory)
        .field("matchedVisionTier", matchedVisionTier)
        .field("localIntentScores", localIntentScores)
        .field("detectedURLs", detectedURLs)
        .field("detectedDates", detectedDates)
        .field("detectedAddresses", detectedAddresses);
}

QByteArray ScreenshotSuggestionClassificationRequest::toJson() const {
    return json::encode(*this);
}

QJsonObject ScreenshotSuggestionClassificationRequest::argumentMap() const {
    // QJsonObject keeps its keys sorted, so the order of these entries has no effect on what is
    // sent, unlike the order of the calls in encode.
    QJsonObject map{
        {QStringLiteral("clientRequestId"), clientRequestId},
        {QStringLiteral("assetIdentifier"), assetIdentifier},
        {QStringLiteral("creationDate"),
         creationDate ? QJsonValue(*creationDate) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("ocrText"), ocrText},
        {QStringLiteral("observedTextLines"), argumentStrings(observedTextLines)},
        {QStringLiteral("localIntentScores"), argumentNumberMap(localIntentScores)},
        {QStringLiteral("detectedURLs"), argumentStrings(detectedURLs)},
        {QStringLiteral("detectedDates"), argumentStrings(detectedDates)},
        {QStringLiteral("detectedAddresses"), argumentStrings(detectedAddresses)},
    };
    // Takes optional integers and optional doubles alike. The test is on presence and not on the
    // number: a pixelWidth of 0 is inserted as 0, an absent one adds no key at all.
    const auto putNumber = [&map](const char* key, const auto& value) {
        if (value) {
            map.insert(QLatin1StringView(key), argumentNumber(*value));
        }
    };
    putNumber("pixelWidth", pixelWidth);
    putNumber("pixelHeight", pixelHeight);
    putNumber("observationCount", observationCount);
    putNumber("textLength", textLength);
    putNumber("textQuality", textQuality);
    if (matchedVisionCategory) {
        map.insert(QStringLiteral("matchedVisionCategory"), *matchedVisionCategory);
    }
    if (matchedVisionTier) {
        map.insert(QStringLiteral("matchedVisionTier"), *matchedVisionTier);
    }
    return map;
}

ScreenshotSuggestionClassification ScreenshotSuggestionClassification::decode(const JsonObjectReader& r) {
    // The values are taken as sent: confidence is not clamped and contentKind is not matched
    // against a known set.
    ScreenshotSuggestionClassification classification;
    classification.assetIdentifier = r.required<QString>("assetIdentifier");
    classification.isSuggestion = r.required<bool>("isSuggestion");
    classification.confidence = r.required<double>("confidence");
    classification.contentKind = r.required<QString>("contentKind");
    classification.secondaryContentKinds = r.list<QString>("secondaryContentKinds");
    classification.reason = r.required<QString>("reason");
    return classification;
}

ScreenshotSuggestionClassificationResponse
ScreenshotSuggestionClassificationResponse::decode(const JsonObjectReader& r) {
    return {r.list("classifications", &ScreenshotSuggestionClassification::decode)};
}

} // namespace vesk
