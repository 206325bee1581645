#pragma once
// The ten kinds of thing users keep screenshots of: their texts, icons, content kinds,
// classifier labels and weighted keyword queries, the on-device scoring of a screenshot's
// text, the canonical order of a choice, and the built-in first-list proposals.

#include "platform/foundation/RawValue.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace vesk {

enum class ScreenshotSuggestionIntent {
    shopping,
    restaurants,
    recipes,
    selfHelp,
    media,
    places,
    workouts,
    diy,
    upcomingEvents,
    articles,
};

QString rawValue(ScreenshotSuggestionIntent intent);
// Exact, case-sensitive.
template <>
std::optional<ScreenshotSuggestionIntent> fromRawValue<ScreenshotSuggestionIntent>(const QString& raw);
inline size_t qHash(ScreenshotSuggestionIntent intent, size_t seed = 0) {
    return ::qHash(int(intent), seed);
}

struct ScreenshotIntentQuery {
    QStringList terms; // all must occur
    double weight = 0;

    // Every term is a plain substring of text (no folding here); no terms always match.
    bool matches(const QString& text) const;
    friend bool operator==(const ScreenshotIntentQuery&, const ScreenshotIntentQuery&) = default;
};

struct FirstListSuggestion {
    QString id;
    QString title;
    QString description;
    friend bool operator==(const FirstListSuggestion&, const FirstListSuggestion&) = default;
};

namespace ScreenshotSuggestionIntents {

// The ten intents in declaration order.
const QList<ScreenshotSuggestionIntent>& allCases();

// Looked up anew on every call in the application's texts.
QString title(ScreenshotSuggestionIntent intent);
QString subtitle(ScreenshotSuggestionIntent intent);
QString systemImage(ScreenshotSuggestionIntent intent);
QString analyticsValue(ScreenshotSuggestionIntent intent);
const QStringList& contentKindIDs(ScreenshotSuggestionIntent intent);
QString primaryContentKindID(ScreenshotSuggestionIntent intent);
QString displayAccentContentKindID(ScreenshotSuggestionIntent intent);
const QList<ScreenshotIntentQuery>& queries(ScreenshotSuggestionIntent intent);
const QSet<QString>& visionCategoryIDs(ScreenshotSuggestionIntent intent);

// Case and diacritics folded under the current locale, then lower-cased.
QString normalizedText(const QString& text);

// Sum of the matching queries' weights, plus 0.35 when the category is one of the intent's
// labels (exact), capped at 1.0. text must already be normalised.
double score(ScreenshotSuggestionIntent intent, const QString& normalizedText,
             const std::optional<QString>& matchedVisionCategory);
// Every intent's score for a raw text.
QHash<ScreenshotSuggestionIntent, double> scores(const QString& text,
                                                 const std::optional<QString>& matchedVisionCategory);

// Known raw values only, without duplicates, in declaration order.
QList<ScreenshotSuggestionIntent> orderedIntents(const QStringList& rawValues);
QStringList orderedIntentKeys(const QSet<ScreenshotSuggestionIntent>& intents);
QStringList orderedContentKindIDs(const QSet<ScreenshotSuggestionIntent>& intents);

// Pass by pass over the chosen intents in declaration order; stops right after an append
// that makes the count equal to limit (so a limit of 0 or less gives every proposal).
QList<FirstListSuggestion> firstListSuggestions(const QSet<ScreenshotSuggestionIntent>& intents,
                                                qint64 limit);

} // namespace ScreenshotSuggestionIntents

} // namespace vesk
