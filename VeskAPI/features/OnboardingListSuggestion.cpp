/*
 * Reads list suggestions from JSON, and converts the evidence sent with a request in both
 * directions. The two payloads spell their keys differently: suggestions use snake case, evidence
 * uses camel case. Evidence encode writes the same four keys that its decode reads, so a key
 * changed in one has to change in the other for a round trip to work.
 */
#include "VeskAPI/features/OnboardingListSuggestion.h"

#include "VeskAPI/models/ModelJson.h"
#include "platform/foundation/RawValue.h"

namespace vesk {

namespace {
// Ordered like OnboardingListEvidenceSource: bulkScreenshot is 1 and takes the second entry.
constexpr std::array<QStringView, 2> kSources{u"first_vesk", u"bulk_screenshot"};
} // namespace

QString rawValue(OnboardingListEvidenceSource source) {
    return rawFromTable(kSources, source);
}

template <>
std::optional<OnboardingListEvidenceSource> fromRawValue<OnboardingListEvidenceSource>(const QString& raw) {
    return enumFromTable<OnboardingListEvidenceSource>(kSources, raw);
}

OnboardingListSuggestion OnboardingListSuggestion::decode(const JsonObjectReader& r) {
    OnboardingListSuggestion s;
    s.suggestionId = r.required<QString>("suggestion_id");
    s.title = r.required<QString>("title");
    s.descriptionMarkdown = r.required<QString>("description_markdown");
    // Both id lists must be present in the JSON; reason is the one key read as optional.
    s.recommendedEvidenceIds = r.required("recommended_evidence_ids", json::listOf<QString>());
    s.recommendedRemmetIds = r.required("recommended_remmet_ids", json::listOf<QString>());
    s.confidence = r.required<double>("confidence");
    s.reason = r.optional<QString>("reason");
    return s;
}

OnboardingListSuggestionEvidence OnboardingListSuggestionEvidence::decode(const JsonObjectReader& r) {
    OnboardingListSuggestionEvidence e;
    e.localEvidenceId = r.required<QString>("localEvidenceId");
    e.remmetId = r.optional<QString>("remmetId");
    e.source = r.required("source", models::strictEnum<OnboardingListEvidenceSource>(
                                        QLatin1StringView("OnboardingListEvidenceSource")));
    e.extractedText = r.required<QString>("extractedText");
    return e;
}

void OnboardingListSuggestionEvidence::encode(JsonObjectWriter& w) const {
    w.field("localEvidenceId", localEvidenceId)
        .field("remmetId", remmetId)
        .field("source", source)
        .field("extractedText", extractedText);
}

} // namespace vesk
