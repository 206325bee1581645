#pragma once
// The user's chosen screenshot intents as the backend stores them, and the classification of
// screenshots: one request per screenshot, one verdict per screenshot in the answer.

#include "VeskAPI/models/ModelSupport.h"
#include "platform/foundation/Instant.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>

namespace vesk {

class JsonObjectReader;
class JsonObjectWriter;

// snake_case keys, all required; both times milliseconds since 1970.
struct OnboardingScreenshotIntentPreferences {
    QStringList screenshotIntentKeys;
    QStringList screenshotContentKinds;
    Instant selectedAt;
    Instant updatedAt;

    static OnboardingScreenshotIntentPreferences decode(const JsonObjectReader& r);
    auto fields() const {
        return std::tie(screenshotIntentKeys, screenshotContentKinds, selectedAt, updatedAt);
    }
    VESK_MEMBERWISE_EQUALITY(OnboardingScreenshotIntentPreferences)
};

struct ScreenshotSuggestionClassificationRequest {
    QString clientRequestId;
    QString assetIdentifier;
    std::optional<QString> creationDate;
    std::optional<qint64> pixelWidth;
    std::optional<qint64> pixelHeight;
    QString ocrText;
    QStringList observedTextLines;
    std::optional<qint64> observationCount;
    std::optional<qint64> textLength;
    std::optional<double> textQuality;
    std::optional<QString> matchedVisionCategory;
    std::optional<QString> matchedVisionTier;
    QMap<QString, double> localIntentScores;
    QStringList detectedURLs;
    QStringList detectedDates;
    QStringList detectedAddresses;

    // Its own JSON form: the sixteen keys in declaration order, absent optionals left out,
    // integers written as integers.
    void encode(JsonObjectWriter& w) const;
    QByteArray toJson() const;
    // The classify action's item map: "creationDate" always (null when absent), the other
    // optionals only when present, every number a double.
    QJsonObject argumentMap() const;

    auto fields() const {
        return std::tie(clientRequestId, assetIdentifier, creationDate, pixelWidth, pixelHeight, ocrText,
                        observedTextLines, observationCount, textLength, textQuality, matchedVisionCategory,
                        matchedVisionTier, localIntentScores, detectedURLs, detectedDates, detectedAddresses);
    }
    VESK_MEMBERWISE_EQUALITY(ScreenshotSuggestionClassificationRequest)
};

// camelCase keys, all required.
struct ScreenshotSuggestionClassification {
    QString assetIdentifier;
    bool isSuggestion = false;
    double confidence = 0;
    QString contentKind;
    QStringList secondaryContentKinds;
    QString reason;

    static ScreenshotSuggestionClassification decode(const JsonObjectReader& r);
    auto fields() const {
        return std::tie(assetIdentifier, isSuggestion, confidence, contentKind, secondaryContentKinds,
                        reason);
    }
    VESK_MEMBERWISE_EQUALITY(ScreenshotSuggestionClassification)
};

struct ScreenshotSuggestionClassificationResponse {
    QList<ScreenshotSuggestionClassification> classifications;

    static ScreenshotSuggestionClassificationResponse decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(classifications); }
    VESK_MEMBERWISE_EQUALITY(ScreenshotSuggestionClassificationResponse)
};

} // namespace vesk
