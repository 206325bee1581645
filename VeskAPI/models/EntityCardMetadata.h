/*
 * Holds the metadata as a variant with one small struct per kind, so that a card can carry only
 * the data belonging to its kind. The kind is not stored separately: it is the index of the active
 * alternative. Instances come from decode or from one of the case structs, and are then read
 * through kind(), value() or as(), or turned into text by displayText().
 */
#pragma once
// The compact summary of an item's entity that cards show as one short line.

#include "VeskAPI/models/EntityKind.h"
#include "VeskAPI/models/ModelSupport.h"
#include "platform/foundation/Json.h"

#include <QList>
#include <QString>

#include <optional>
#include <tuple>
#include <type_traits>
#include <variant>

namespace vesk {

// All four parts are optional, and an object with none of them is still a valid location that
// simply has no text.
struct EntityCardLocation {
    std::optional<QString> city;
    std::optional<QString> region;
    std::optional<QString> regionCode;
    std::optional<QString> country;

    // City with region code, or with region when there is no code; the country only when those
    // give no text. The result can be an empty text if the country is one, unlike the card's own
    // displayText().
    std::optional<QString> displayText() const;

    static EntityCardLocation decode(const JsonObjectReader& r);
    // References to the members in declaration order, usable only while the object lives. The case
    // structs below follow the same pattern, and a member left out of the tuple would be missing
    // from anything built on it.
    auto fields() const { return std::tie(city, region, regionCode, country); }
    VESK_MEMBERWISE_EQUALITY(EntityCardLocation)
};

// There is no default constructor, so an instance has to be given one of the cases when it is
// created.
class EntityCardMetadata {
public:
    struct Recipe {
        QList<QString> cuisines;
        auto fields() const { return std::tie(cuisines); }
        VESK_MEMBERWISE_EQUALITY(Recipe)
    };
    struct Book {
        QList<QString> authorNames;
        auto fields() const { return std::tie(authorNames); }
        VESK_MEMBERWISE_EQUALITY(Book)
    };
    struct Podcast {
        QList<QString> hostNames;
        // Shown only when there are no hosts.
        std::optional<QString> publisherName;
        auto fields() const { return std::tie(hostNames, publisherName); }
        VESK_MEMBERWISE_EQUALITY(Podcast)
    };
    struct Movie {
        QList<QString> genres;
        auto fields() const { return std::tie(genres); }
        VESK_MEMBERWISE_EQUALITY(Movie)
    };
    struct TvShow {
        QList<QString> genres;
        auto fields() const { return std::tie(genres); }
        VESK_MEMBERWISE_EQUALITY(TvShow)
    };
    struct Place {
        // Not optional, unlike the texts in the other cases: decoding asks for the location as a
        // required key.
        EntityCardLocation location;
        auto fields() const { return std::tie(location); }
        VESK_MEMBERWISE_EQUALITY(Place)
    };
    struct Restaurant {
        QList<QString> cuisineTags;
        EntityCardLocation location;
        auto fields() const { return std::tie(cuisineTags, location); }
        VESK_MEMBERWISE_EQUALITY(Restaurant)
    };
    struct Workout {
        QList<QString> workoutTypes;
        auto fields() const { return std::tie(workoutTypes); }
        VESK_MEMBERWISE_EQUALITY(Workout)
    };
    struct DiyProject {
        QList<QString> categories;
        auto fields() const { return std::tie(categories); }
        VESK_MEMBERWISE_EQUALITY(DiyProject)
    };
    struct Gardening {
        QList<QString> plantNames;
        auto fields() const { return std::tie(plantNames); }
        VESK_MEMBERWISE_EQUALITY(Gardening)
    };
    struct Article {
        std::optional<QString> publicationName;
        // Last choice for the card line, after the publication name and the category.
        QList<QString> topics;
        std::optional<QString> category;
        auto fields() const { return std::tie(publicationName, topics, category); }
        VESK_MEMBERWISE_EQUALITY(Article)
    };
    struct Product {
        std::optional<QString> brandName;
        std::optional<QString> category;
        // Takes the place of the category on the card line when both are present.
        std::optional<QString> subcategory;
        auto fields() const { return std::tie(brandName, category, subcategory); }
        VESK_MEMBERWISE_EQUALITY(Product)
    };
    struct Brand {
        QList<QString> categoryLabels;
        auto fields() const { return std::tie(categoryLabels); }
        VESK_MEMBERWISE_EQUALITY(Brand)
    };
    struct Band {
        QList<QString> genres;
        auto fields() const { return std::tie(genres); }
        VESK_MEMBERWISE_EQUALITY(Band)
    };
    struct Album {
        QList<QString> artistNames;
        // Kept as the received number, fraction included. It is cut to a whole year only for
        // display, so 1999.0 and 1999.5 compare as different but show the same text.
        std::optional<double> releaseYear;
        auto fields() const { return std::tie(artistNames, releaseYear); }
        VESK_MEMBERWISE_EQUALITY(Album)
    };
    struct Song {
        QList<QString> artistNames;
        std::optional<QString> albumTitle;
        auto fields() const { return std::tie(artistNames, albumTitle); }
        VESK_MEMBERWISE_EQUALITY(Song)
    };
    struct Playlist {
        std::optional<QString> curatorName;
        // Kept as a double like the album's year and made whole only when the text is built.
        std::optional<double> trackCount;
        auto fields() const { return std::tie(curatorName, trackCount); }
        VESK_MEMBERWISE_EQUALITY(Playlist)
    };
    struct VideoGame {
        QList<QString> genres;
        // Used for the card line only when the genres are empty.
        QList<QString> platforms;
        auto fields() const { return std::tie(genres, platforms); }
        VESK_MEMBERWISE_EQUALITY(VideoGame)
    };
    struct Person {
        QList<QString> roles;
        auto fields() const { return std::tie(roles); }
        VESK_MEMBERWISE_EQUALITY(Person)
    };
    struct Art {
        QList<QString> artistNames;
        std::optional<QString> medium;
        auto fields() const { return std::tie(artistNames, medium); }
        VESK_MEMBERWISE_EQUALITY(Art)
    };
    struct Event {
        std::optional<QString> dateText;
        std::optional<QString> venueName;
        auto fields() const { return std::tie(dateText, venueName); }
        VESK_MEMBERWISE_EQUALITY(Event)
    };

    // Alternatives in EntityKind order.
    using Value =
        std::variant<Recipe, Book, Podcast, Movie, TvShow, Place, Restaurant, Workout, DiyProject, Gardening,
                     Article, Product, Brand, Band, Album, Song, Playlist, VideoGame, Person, Art, Event>;

    EntityCardMetadata(Value value) : m_value(std::move(value)) {}
    // Lets a case struct convert in one step, as the returns in decode rely on. Going through
    // Value would take two user-defined conversions, which C++ does not chain implicitly. The
    // constraint keeps out types the variant cannot be built from.
    template <class Case>
    requires std::is_constructible_v<Value, Case> EntityCardMetadata(Case value)
        : m_value(std::move(value)) {}

    // Example: a Podcast is the third alternative, index 2, and EntityKind::podcast has the value
    // 2.
    EntityKind kind() const { return EntityKind(m_value.index()); }
    const Value& value() const { return m_value; }
    // Null when another case is active. The pointer leads into this object, so it must not be kept
    // past its destruction or an assignment to it.
    template <class Case> const Case* as() const { return std::get_if<Case>(&m_value); }

    // Reads "kind" first, then only that kind's keys.
    static EntityCardMetadata decode(const JsonObjectReader& r);

    // The card line; never an empty text.
    std::optional<QString> displayText() const;

    // Same kind and equal carried values.
    friend bool operator==(const EntityCardMetadata& a, const EntityCardMetadata& b) {
        return a.m_value == b.m_value;
    }

private:
    Value m_value;
};

// Helpers of the card line, public for the clients that draw cards.
namespace cardtext {
// Texts without upper-case letters are capitalized word by word; joined with ", ".
QString listText(const QList<QString>& texts);
// Absent and empty parts dropped, the rest joined with " • ".
QString bulletJoin(const QList<std::optional<QString>>& parts);
// The whole-number part in the current locale without grouping; none when it cannot be shown.
std::optional<QString> releaseYearText(double year);
// The localized "%lld tracks"; none when the count cannot be shown.
std::optional<QString> trackCountText(double count);
} // namespace cardtext

} // namespace vesk
