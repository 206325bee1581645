/*
 * Defines two value types, suggestion and evidence, that own their data and compare field by
 * field. Both are filled by a static decode, but evidence alone can be written back to JSON. The
 * source enum has its own text conversions, whose spellings live in the .cpp file.
 */
#pragma once
// Lists the backend proposes during onboarding, and the local evidence sent with the request.

#include "platform/foundation/RawValue.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

class JsonObjectReader;
class JsonObjectWriter;

struct OnboardingListSuggestion {
    QString suggestionId;
    QString title;
    QString descriptionMarkdown;
    QStringList recommendedEvidenceIds;
    QStringList recommendedRemmetIds;
    double confidence = 0;
    std::optional<QString> reason;

    // Returns a reference into this object, so the result must not outlive the suggestion.
    const QString& id() const { return suggestionId; }
    static OnboardingListSuggestion decode(const JsonObjectReader& reader);
    friend bool operator==(const OnboardingListSuggestion&, const OnboardingListSuggestion&) = default;
};

// Enumerator order is the index into the spelling table in OnboardingListSuggestion.cpp.
enum class OnboardingListEvidenceSource { firstVesk, bulkScreenshot };
QString rawValue(OnboardingListEvidenceSource source);
template <>
std::optional<OnboardingListEvidenceSource> fromRawValue<OnboardingListEvidenceSource>(const QString& raw);

struct OnboardingListSuggestionEvidence {
    QString localEvidenceId;
    std::optional<QString> remmetId;
    OnboardingListEvidenceSource source = OnboardingListEvidenceSource::firstVesk;
    QString extractedText;

    const QString& id() const { return localEvidenceId; }
    static OnboardingListSuggestionEvidence decode(const JsonObjectReader& reader);
    // "remmetId" only when present.
    void encode(JsonObjectWriter& writer) const;
    friend bool operator==(const OnboardingListSuggestionEvidence&,
                           const OnboardingListSuggestionEvidence&) = default;
};

} // namespace vesk
