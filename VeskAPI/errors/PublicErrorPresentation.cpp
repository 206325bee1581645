/*
 * Turns a JSON presentation object into a checked value and later into a localized sentence. One
 * constant table ties each case that carries an argument to its wire code, argument key and
 * sentence template, and decoding, code lookup and display all read it. Decoding tries the plain
 * catalogue codes first and the table second, and the row it finds fixes which type the variant
 * holds. Display relies on that pairing of type and template. The state wrapper turns a decoding
 * failure into a fallback state that still has a sentence to show.
 */
#include "VeskAPI/errors/PublicErrorPresentation.h"
#include "VeskAPI/resources/VeskAPILocalization.h"

#include "platform/foundation/Json.h"
#include "platform/foundation/Localization.h"

#include <QCoreApplication>
#include <QSet>

#include <array>
#include <cmath>

namespace vesk {

namespace {

using Case = PublicErrorPresentation::Case;

struct PresentationEntry {
    Case kind;
    const char* code;
    const char* argumentKey;
    const char* sentence;
};

// The placeholder in a sentence must fit the type that decode stores for the case: %@ takes the
// title or the joined URLs, %lld takes the qint64 limit. Case::plain has no row, since its text
// comes from its own code. QT_TRANSLATE_NOOP only marks a literal for extraction, which lets the
// table be constexpr.
constexpr std::array<PresentationEntry, 11> presentations{{
    {Case::draftListOverlapsExistingList, "draft_list.overlaps_existing_list", "listTitle",
     QT_TRANSLATE_NOOP("VeskAPI",
                       "This suggested list overlaps with existing list \"%@\". Review that concept "
                       "instead of creating another list.")},
    {Case::draftListOverlapsSuggestedList, "draft_list.overlaps_suggested_list", "listTitle",
     QT_TRANSLATE_NOOP("VeskAPI",
                       "This suggested list overlaps with suggested list \"%@\". Review that concept "
                       "instead of creating another list.")},
    {Case::listTitleTooLong, "list.title_too_long", "maxCharacters",
     QT_TRANSLATE_NOOP("VeskAPI", "List title must be %lld characters or less.")},
    {Case::listDescriptionTooLong, "list.description_too_long", "maxCharacters",
     QT_TRANSLATE_NOOP("VeskAPI", "List description must be %lld characters or less.")},
    {Case::listAdditionLimit, "list.addition_limit", "maxVesks",
     QT_TRANSLATE_NOOP("VeskAPI",
                       "You can add up to %lld Vesks at a time. Select fewer Vesks and try again.")},
    {Case::veskEventLimit, "vesk.event_limit", "maxEvents",
     QT_TRANSLATE_NOOP("VeskAPI", "A Vesk can have at most %lld events.")},
    {Case::veskBulkDeleteLimit, "vesk.bulk_delete_limit", "maxVesks",
     QT_TRANSLATE_NOOP("VeskAPI", "Delete up to %lld Vesks at a time.")},
    {Case::suggestionBulkResolveLimit, "suggestion.bulk_resolve_limit", "maxSuggestions",
     QT_TRANSLATE_NOOP("VeskAPI", "Bulk resolve is limited to %lld suggestions at a time.")},
    {Case::reminderEventLimit, "reminder.event_limit", "maxReminders",
     QT_TRANSLATE_NOOP("VeskAPI", "You can have up to %lld reminders for one event.")},
    {Case::reminderVeskLimit, "reminder.vesk_limit", "maxReminders",
     QT_TRANSLATE_NOOP("VeskAPI", "You can have up to %lld reminders for one Vesk.")},
    {Case::adminInvalidURLs, "admin.invalid_urls", "urls",
     QT_TRANSLATE_NOOP("VeskAPI", "These URLs are not valid http(s) URLs: %@")},
}};

// Callers must rule out Case::plain first: a kind without a row runs off the loop into
// Q_UNREACHABLE, which is undefined behaviour.
const PresentationEntry& entryFor(Case kind) {
    for (const auto& entry : presentations) {
        if (entry.kind == kind) {
            return entry;
        }
    }
    Q_UNREACHABLE();
}

QSet<QString> keySet(const QJsonObject& object) {
    const QStringList keys = object.keys();
    return QSet<QString>(keys.begin(), keys.end());
}

// The sets must be equal, so a missing key fails just like an extra one, while key order does not
// matter.
void requireKeys(const JsonObjectReader& object, const QSet<QString>& expected) {
    if (keySet(object.object()) != expected) {
        json::detail::fail(DecodingError::Kind::dataCorrupted, object.pathNode(),
                           QStringLiteral("Unexpected public error presentation fields"));
    }
}

qint64 readLimit(const JsonValueReader& value) {
    // The range is tested on the double because converting NaN or an out-of-range double to qint64
    // is undefined. For example 1 and 5.0 pass, while 0, 2.5 and 2^63 are rejected.
    const double number = value.toDouble();
    // 2^63 is the first double past the signed 64-bit range.
    if (!std::isfinite(number) || number < 1 || number >= 9223372036854775808.0 ||
        std::trunc(number) != number) {
        value.dataCorrupted(QStringLiteral("Public error presentation limit is not a positive whole number"));
    }
    return static_cast<qint64>(number);
}

QStringList readUrls(const JsonValueReader& value) {
    const QStringList urls = json::listOf<QString>()(value);
    // With no URLs the sentence would end at its colon, so an empty list counts as corrupt data.
    if (urls.isEmpty()) {
        value.dataCorrupted(QStringLiteral("Public error presentation list argument is empty"));
    }
    return urls;
}

} // namespace

QString PublicErrorPresentation::wireCode(Case kind) {
    return QString::fromLatin1(entryFor(kind).code);
}

QString PublicErrorPresentation::localizedMessage() const {
    // This has to come before entryFor, which has no row for plain.
    if (m_case == Case::plain) {
        return vesk::localizedMessage(std::get<PublicErrorPlainCode>(m_value));
    }
    const char* sentence = entryFor(m_case).sentence;
    if (const auto* title = std::get_if<QString>(&m_value)) {
        return VeskAPILocalization::format(sentence, *title);
    }
    if (const auto* limit = std::get_if<qint64>(&m_value)) {
        return VeskAPILocalization::format(sentence, *limit);
    }
    // The template has a single %@, so URLs a and b are joined to fill it as "a, b".
    return VeskAPILocalization::format(sentence, std::get<QStringList>(m_value).join(QStringLiteral(", ")));
}

PublicErrorPresentation PublicErrorPresentation::decode(const JsonValueReader& value) {
    const JsonObjectReader object = value.object();
    const QString code = object.required<QString>("code");
    if (const auto plainCode = fromRawValue<PublicErrorPlainCode>(code)) {
        // A plain code must stand alone: even an empty args object is rejected.
        requireKeys(object, {QStringLiteral("code")});
        return plain(*plainCode);
    }
    // Checked before the table lookup, so an unknown code without args is reported as a field
    // error, not as an unknown code.
    requireKeys(object, {QStringLiteral("code"), QStringLiteral("args")});
    const JsonObjectReader args = object.nested("args");
    const PresentationEntry* matched = nullptr;
    for (const auto& entry : presentations) {
        if (code == QLatin1StringView(entry.code)) {
            matched = &entry;
            break;
        }
    }
    if (!matched) {
        // Reading the code a second time gives the lambda a reader for that value, so the error is
        // raised there and not on the whole object. The throw also guarantees that matched is set
        // below.
        object.required("code", [](const JsonValueReader& v) -> QString {
            v.dataCorrupted(QStringLiteral("Unknown public error presentation code"));
        });
    }
    const QString argumentKey = QString::fromLatin1(matched->argumentKey);
    requireKeys(args, {argumentKey});
    switch (matched->kind) {
    case Case::draftListOverlapsExistingList:
    case Case::draftListOverlapsSuggestedList:
        return withTitle(matched->kind, args.required<QString>(argumentKey));
    case Case::adminInvalidURLs:
        return adminInvalidURLs(args.required(argumentKey, &readUrls));
    // The remaining rows all carry a number. For example code vesk.event_limit with args maxEvents
    // 50 becomes veskEventLimit holding 50. A new row with another argument type needs its own
    // case above.
    default:
        return withLimit(matched->kind, args.required(argumentKey, &readLimit));
    }
}

QString PublicErrorPresentationState::localizedMessage() const {
    switch (m_case) {
    case Case::resolved:
        // Dereferenced without a check because the private constructor leaves resolved() as the
        // factory that pairs this case with a presentation.
        return m_presentation->localizedMessage();
    case Case::serverEnglish:
        return m_sentence;
    case Case::invalidServerResponse:
        break;
    }
    return VeskAPILocalization::text(QT_TRANSLATE_NOOP("VeskAPI", "Invalid server response."));
}

PublicErrorPresentationState PublicErrorPresentationState::decode(const JsonValueReader& value) noexcept {
    try {
        // The function is noexcept, so an exception that escaped the catch-all would terminate the
        // program.
        return resolved(PublicErrorPresentation::decode(value));
    } catch (...) {
        return invalidServerResponse();
    }
}

} // namespace vesk
