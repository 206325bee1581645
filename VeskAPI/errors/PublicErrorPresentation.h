#pragma once
// What the backend can send for the user to see: a catalogue code, or one of eleven
// presentations carrying a list title, a limit or a list of URLs; and the state of a
// payload's presentation (resolved, the backend's own English sentence, or neither).

#include "VeskAPI/errors/PublicErrorPlainCode.h"

#include <QString>
#include <QStringList>

#include <variant>

namespace vesk {

class JsonValueReader;

class PublicErrorPresentation {
public:
    enum class Case {
        plain,
        draftListOverlapsExistingList,
        draftListOverlapsSuggestedList,
        listTitleTooLong,
        listDescriptionTooLong,
        listAdditionLimit,
        veskEventLimit,
        veskBulkDeleteLimit,
        suggestionBulkResolveLimit,
        reminderEventLimit,
        reminderVeskLimit,
        adminInvalidURLs,
    };
    using Value = std::variant<PublicErrorPlainCode, QString, qint64, QStringList>;

    static PublicErrorPresentation plain(PublicErrorPlainCode code) { return {Case::plain, code}; }
    // listTitle for the two overlap cases.
    static PublicErrorPresentation withTitle(Case kind, QString listTitle) {
        return {kind, std::move(listTitle)};
    }
    // maxCharacters / maxVesks / maxEvents / maxSuggestions / maxReminders for the limit cases.
    static PublicErrorPresentation withLimit(Case kind, qint64 limit) { return {kind, limit}; }
    static PublicErrorPresentation adminInvalidURLs(QStringList urls) {
        return {Case::adminInvalidURLs, std::move(urls)};
    }

    Case kind() const { return m_case; }
    const Value& value() const { return m_value; }

    QString localizedMessage() const;

    // Reads a presentation object. Throws DecodingError: the reader's own errors for a
    // missing or mistyped value, dataCorrupted for the rules of the presentation.
    static PublicErrorPresentation decode(const JsonValueReader& value);

    // The wire code of a case other than plain.
    static QString wireCode(Case kind);

    bool operator==(const PublicErrorPresentation&) const = default;

private:
    PublicErrorPresentation(Case kind, Value value) : m_case(kind), m_value(std::move(value)) {}
    Case m_case;
    Value m_value;
};

class PublicErrorPresentationState {
public:
    enum class Case { resolved, serverEnglish, invalidServerResponse };

    static PublicErrorPresentationState resolved(PublicErrorPresentation presentation) {
        return PublicErrorPresentationState(Case::resolved, std::move(presentation), {});
    }
    static PublicErrorPresentationState serverEnglish(QString sentence) {
        return PublicErrorPresentationState(Case::serverEnglish, std::nullopt, std::move(sentence));
    }
    static PublicErrorPresentationState invalidServerResponse() {
        return PublicErrorPresentationState(Case::invalidServerResponse, std::nullopt, {});
    }

    Case kind() const { return m_case; }
    const std::optional<PublicErrorPresentation>& presentation() const { return m_presentation; }
    const QString& serverSentence() const { return m_sentence; }

    // resolved: the presentation's sentence; serverEnglish: the text unchanged;
    // invalidServerResponse: "Invalid server response.".
    QString localizedMessage() const;

    // Never fails: anything unreadable is invalidServerResponse.
    static PublicErrorPresentationState decode(const JsonValueReader& value) noexcept;

    bool operator==(const PublicErrorPresentationState&) const = default;

private:
    PublicErrorPresentationState(Case kind, std::optional<PublicErrorPresentation> presentation,
                                 QString sentence)
        : m_case(kind), m_presentation(std::move(presentation)), m_sentence(std::move(sentence)) {}
    Case m_case;
    std::optional<PublicErrorPresentation> m_presentation;
    QString m_sentence;
};

} // namespace vesk
