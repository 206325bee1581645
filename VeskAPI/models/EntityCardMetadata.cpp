/*
 * Decodes a card's metadata by its kind and renders it as one short line. Decoding picks the
 * variant alternative from the "kind" value; rendering visits that alternative with CardLine,
 * which combines the helpers in cardtext. Those helpers and the visitor may yield empty text, and
 * the final displayText() turns that into no line at all. Descriptive labels are capitalized on
 * the way, while names of people, brands and publications are shown as received.
 */
#include "VeskAPI/models/EntityCardMetadata.h"
#include "VeskAPI/resources/VeskAPILocalization.h"

#include "VeskAPI/models/ModelJson.h"
#include "platform/foundation/Text.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

namespace vesk {
using namespace Qt::StringLiterals;

std::optional<QString> EntityCardLocation::displayText() const {
    QStringList parts;
    if (city)
        parts.append(*city);
    // The short code is preferred over the full region name, so city "Austin" with region "Texas"
    // and code "TX" gives "Austin, TX". Only one of the two is used.
    if (regionCode)
        parts.append(*regionCode);
    else if (region)
        parts.append(*region);
    QString joined = parts.join(u", ");
    // The country is a fallback, never an addition: it is returned only when city and region gave
    // no text, and may itself be absent.
    if (!joined.isEmpty())
        return joined;
    return country;
}

EntityCardLocation EntityCardLocation::decode(const JsonObjectReader& r) {
    return EntityCardLocation{r.optional<QString>("city"), r.optional<QString>("region"),
                              r.optional<QString>("regionCode"), r.optional<QString>("country")};
}

EntityCardMetadata EntityCardMetadata::decode(const JsonObjectReader& r) {
    using C = EntityCardMetadata;
    // Small readers that keep the switch to one line per kind. They capture the reader by
    // reference and are used only within this call.
    const auto strings = [&](const char* key) { return r.list<QString>(key); };
    const auto text = [&](const char* key) { return r.optional<QString>(key); };
    const auto number = [&](const char* key) { return r.optional<double>(key); };
    // Unlike the text and number readers, this one asks for a required value: a place or
    // restaurant needs a location object, though its parts may all be absent.
    const auto location = [&] { return r.required("location", &EntityCardLocation::decode); };

    // Every case returns its own struct, which converts implicitly to the metadata class. Members
    // are filled by position, so the order of the reads must follow the struct's declaration.
    switch (r.required("kind", models::strictEnum<EntityKind>("EntityCardMetadata.Kind"_L1))) {
    case EntityKind::recipe:
        return C::Recipe{strings("cuisines")};
    case EntityKind::book:
        return C::Book{strings("authorNames")};
    case EntityKind::podcast:
        return C::Podcast{strings("hostNames"), text("publisherName")};
    case EntityKind::movie:
        return C::Movie{strings("genres")};
    case EntityKind::tvShow:
        return C::TvShow{strings("genres")};
    case EntityKind::place:
        return C::Place{location()};
    case EntityKind::restaurant:
        return C::Restaurant{strings("cuisineTags"), location()};
    case EntityKind::workout:
        return C::Workout{strings("workoutTypes")};
    case EntityKind::diyProject:
        return C::DiyProject{strings("categories")};
    case EntityKind::gardening:
        return C::Gardening{strings("plantNames")};
    case EntityKind::article:
        return C::Article{text("publicationName"), strings("topics"), text("category")};
    case EntityKind::product:
        return C::Product{text("brandName"), text("category"), text("subcategory")};
    case EntityKind::brand:
        return C::Brand{strings("categoryLabels")};
    case EntityKind::band:
        return C::Band{strings("genres")};
    case EntityKind::album:
        return C::Album{strings("artistNames"), number("releaseYear")};
    case EntityKind::song:
        return C::Song{strings("artistNames"), text("albumTitle")};
    case EntityKind::playlist:
        return C::Playlist{text("curatorName"), number("trackCount")};
    case EntityKind::videoGame:
        return C::VideoGame{strings("genres"), strings("platforms")};
    case EntityKind::person:
        return C::Person{strings("roles")};
    case EntityKind::art:
        return C::Art{strings("artistNames"), text("medium")};
    case EntityKind::event:
        return C::Event{text("dateText"), text("venueName")};
    }
    // The switch returns for all 21 kinds. A new kind needs its own case, because running into
    // this marker is undefined behaviour in builds where it does not assert.
    Q_UNREACHABLE();
    return C::Recipe{};
}

namespace cardtext {

QString listText(const QList<QString>& texts) {
    QStringList out;
    out.reserve(texts.size());
    // A text with any upper-case letter is left alone, which protects spellings such as "BBQ":
    // "italian" and "BBQ" give "Italian, BBQ". An empty list gives an empty text.
    for (const QString& t : texts)
        out.append(text::isLowercase(t) ? text::capitalized(t) : t);
    return out.join(u", ");
}

QString bulletJoin(const QList<std::optional<QString>>& parts) {
    QStringList kept;
    for (const auto& part : parts) {
        // Dropping empty parts here lets callers pass the result of listText() directly, without a
        // stray bullet when the list was empty.
        if (part && !part->isEmpty())
            kept.append(*part);
    }
    return kept.join(u" \u2022 ");
}

namespace {
// The whole-number part, when it is finite and fits a signed 64-bit integer.
std::optional<qint64> wholePart(double value) {
    // NaN has to be stopped here, because it would fail both range comparisons below and reach the
    // cast.
    if (!std::isfinite(value))
        return std::nullopt;
    // Cuts towards zero, so 1999.9 becomes 1999. The range is checked before the cast since
    // converting an out-of-range double to an integer is undefined.
    const double whole = std::trunc(value);
    // 2^63 is exactly representable; everything below it (and at or above -2^63) fits.
    if (whole >= 9223372036854775808.0 || whole < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(whole);
}
} // namespace

std::optional<QString> releaseYearText(double year) {
    const auto whole = wholePart(year);
    if (!whole)
        return std::nullopt;
    QLocale locale;
    // Without this option an English locale would show 1999 as "1,999". The change applies to the
    // local copy, and the locale's other number options are kept.
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    return locale.toString(*whole);
}

std::optional<QString> trackCountText(double count) {
    const auto whole = wholePart(count);
    if (!whole)
        return std::nullopt;
    // The macro only marks the text for translation extraction; the lookup happens in format().
    // The %lld placeholder matches the 64-bit value passed. A count of 12.7 shows as 12.
    return VeskAPILocalization::format(QT_TRANSLATE_NOOP("VeskAPI", "%lld tracks"), *whole);
}

} // namespace cardtext

namespace {
using namespace cardtext;

// For proper names: joins them without the capitalization that listText() applies.
QString joined(const QList<QString>& texts) {
    return QStringList(texts).join(u", ");
}
// Wraps one optional text so that listText() can capitalize it. An absent text becomes an empty
// list and so an empty text.
QList<QString> single(const std::optional<QString>& text) {
    return text ? QList<QString>{*text} : QList<QString>();
}

// One overload per variant alternative. std::visit needs them all and with one return type, so a
// new alternative without an overload fails to compile.
struct CardLine {
    std::optional<QString> operator()(const EntityCardMetadata::Recipe& c) const {
        return listText(c.cuisines);
    }
    std::optional<QString> operator()(const EntityCardMetadata::Book& c) const {
        return joined(c.authorNames);
    }
    std::optional<QString> operator()(const EntityCardMetadata::Podcast& c) const {
        // Only the first host is shown, even when there are several; the publisher stands in when
        // there are none.
        if (!c.hostNames.isEmpty())
            return c.hostNames.first();
        return c.publisherName;
    }
    std::optional<QString> operator()(const EntityCardMetadata::Movie& c) const { return listText(c.genres); }
    std::optional<QString> operator()(const EntityCardMetadata::TvShow& c) const {
        return listText(c.genres);
    }
    std::optional<QString> operator()(const EntityCardMetadata::Band& c) const { return listText(c.genres); }
    std::optional<QString> operator()(const EntityCardMetadata::Place& c) const {
        return c.location.displayText();
    }
    std::optional<QString> operator()(const EntityCardMetadata::Restaurant& c) const {
        // Either half may be missing: tags "thai" in city "Austin" give "Thai • Austin", and
        // without tags just "Austin".
        return bulletJoin({listText(c.cuisineTags), c.location.displayText()});
    }
    std::optional<QString> operator()(const EntityCardMetadata::Workout& c) const {
        return listText(c.workoutTypes);
    }
    std::optional<QString> operator()(const EntityCardMetadata::DiyProject& c) const {
        return listText(c.categories);
    }
    std::optional<QString> operator()(const EntityCardMetadata::Gardening& c) const {
        return listText(c.plantNames);
    }
    std::optional<QString> operator()(const EntityCardMetadata::Article& c) const {
        // Order of preference: publication, category, then topics. Presence decides, so a present
        // publication name is used without looking at the others.
        if (c.publicationName)
            return c.publicationName;
        if (c.category)
            return listText(single(c.category));
        return listText(c.topics);
    }
    std::optional<QString> operator()(const EntityCardMetadata::Product& c) const {
        // The narrower subcategory replaces the category. Brand "Acme" with subcategory "shoes"
        // gives "Acme • Shoes", the brand keeping its own spelling.
        return bulletJoin({c.brandName, listText(single(c.subcategory ? c.subcategory : c.category))});
    }
    std::optional<QString> operator()(const EntityCardMetadata::Brand& c) const {
        return listText(c.categoryLabels);
    }
    std::optional<QString> operator()(const EntityCardMetadata::Album& c) const {
        // A year that cannot be shown is left out rather than trapping.
        return bulletJoin(
            {joined(c.artistNames), c.releaseYear ? releaseYearText(*c.releaseYear) : std::nullopt});
    }
    std::optional<QString> operator()(const EntityCardMetadata::Song& c) const {
        // The album title appears only when no artist is listed; the two are never combined.
        if (!c.artistNames.isEmpty())
            return joined(c.artistNames);
        return c.albumTitle;
    }
    std::optional<QString> operator()(const EntityCardMetadata::Playlist& c) const {
        return bulletJoin({c.curatorName, c.trackCount ? trackCountText(*c.trackCount) : std::nullopt});
    }
    std::optional<QString> operator()(const EntityCardMetadata::VideoGame& c) const {
        if (!c.genres.isEmpty())
            return listText(c.genres);
        return listText(c.platforms);
    }
    std::optional<QString> operator()(const EntityCardMetadata::Person& c) const { return listText(c.roles); }
    std::optional<QString> operator()(const EntityCardMetadata::Art& c) const {
        if (!c.artistNames.isEmpty())
            return joined(c.artistNames);
        return listText(single(c.medium));
    }
    std::optional<QString> operator()(const EntityCardMetadata::Event& c) const {
        return bulletJoin({c.dateText, c.venueName});
    }
};
} // namespace

std::optional<QString> EntityCardMetadata::displayText() const {
    std::optional<QString> line = std::visit(CardLine{}, m_value);
    // The single place where absent and empty are made the same, so the overloads above need not
    // check for it.
    if (!line || line->isEmpty())
        return std::nullopt;
    return line;
}

} // namespace vesk
