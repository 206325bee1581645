/*
 * Value structs for five kinds of media, built from the bottom up: ingredients and steps come
 * before their sections, people and studios before the movies and shows that hold them by value.
 * Each has a static decode and a fields() tuple of references for the equality macro; none has an
 * encode or a hash macro. The parts that appear in lists also have an id() derived from their
 * content, so equal parts have equal ids. The members follow the order in which decode reads them.
 */
#pragma once
// Details of recipes, books, podcasts, movies and TV shows.
// Decode-only values: texts and numbers are carried exactly as sent.

#include "VeskAPI/models/ModelSupport.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Url.h"

#include <QList>
#include <QString>

#include <optional>
#include <tuple>

namespace vesk {

struct RecipeIngredient {
    QString label;
    // Text and not a number, so amounts such as "a pinch" or "1/2 cup" fit.
    std::optional<QString> amount;
    std::optional<QString> notes;

    QString id() const;

    static RecipeIngredient decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(label, amount, notes); }
    VESK_MEMBERWISE_EQUALITY(RecipeIngredient)
};

struct RecipeIngredientSection {
    std::optional<QString> sectionTitle;
    QList<RecipeIngredient> ingredients;

    // An untitled section gets the fixed id "ingredients", so ids tell sections apart as long as
    // at most one lacks a title. A title that is present but empty is used as it is and gives an
    // empty id.
    QString id() const { return sectionTitle.value_or(QStringLiteral("ingredients")); }

    static RecipeIngredientSection decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(sectionTitle, ingredients); }
    VESK_MEMBERWISE_EQUALITY(RecipeIngredientSection)
};

struct RecipeInstructionStep {
    QString text;

    // The whole text is the id, so two steps with the same wording share it and rewording a step
    // changes it.
    const QString& id() const { return text; }

    static RecipeInstructionStep decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(text); }
    VESK_MEMBERWISE_EQUALITY(RecipeInstructionStep)
};

struct RecipeInstructionSection {
    std::optional<QString> sectionTitle;
    QList<RecipeInstructionStep> steps;

    // Uses a different fixed word than the ingredient sections, so the untitled section of one
    // kind does not collide with that of the other.
    QString id() const { return sectionTitle.value_or(QStringLiteral("instructions")); }

    static RecipeInstructionSection decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(sectionTitle, steps); }
    VESK_MEMBERWISE_EQUALITY(RecipeInstructionSection)
};

struct RecipeEntityDetails {
    QString title;
    std::optional<QString> authorName;
    std::optional<QString> servingsText;
    // A double in minutes, so a fraction is kept: 7.5 stays 7.5. None means no time was given,
    // which differs from 0.
    std::optional<double> totalTimeMinutes;
    QList<QString> cuisines;
    QList<QString> mealTypes;
    QList<QString> dietary;
    std::optional<QString> difficulty;
    // Ingredients and steps are grouped separately, and nothing links a section of one list to a
    // section of the other, even under the same title.
    QList<RecipeIngredientSection> ingredientSections;
    QList<RecipeInstructionSection> instructionSections;

    static RecipeEntityDetails decode(const JsonObjectReader& r);
    auto fields() const {
        return std::tie(title, authorName, servingsText, totalTimeMinutes, cuisines, mealTypes, dietary,
                        difficulty, ingredientSections, instructionSections);
    }
    VESK_MEMBERWISE_EQUALITY(RecipeEntityDetails)
};

struct BookEntityDetails {
    QString title;
    std::optional<QString> subtitle;
    QList<QString> authorNames;
    std::optional<QString> scope;
    std::optional<QString> description;
    QList<QString> subjects;
    // A double like the other numbers here, so code that shows the year has to format it as a
    // whole number itself.
    std::optional<double> firstPublishedYear;

    static BookEntityDetails decode(const JsonObjectReader& r);
    auto fields() const {
        return std::tie(title, subtitle, authorNames, scope, description, subjects, firstPublishedYear);
    }
    VESK_MEMBERWISE_EQUALITY(BookEntityDetails)
};

struct PodcastEntityDetails {
    QString title;
    std::optional<QString> description;
    QList<QString> hostNames;
    std::optional<QString> publisherName;
    std::optional<QString> language;
    QList<QString> categories;
    // Parsed addresses, unlike the url texts in the item records. Each is optional by itself, so a
    // podcast may have one of the four or none.
    std::optional<Url> appleUrl;
    std::optional<Url> spotifyUrl;
    std::optional<Url> rssUrl;
    std::optional<Url> websiteUrl;

    static PodcastEntityDetails decode(const JsonObjectReader& r);
    auto fields() const {
        return std::tie(title, description, hostNames, publisherName, language, categories, appleUrl,
                        spotifyUrl, rssUrl, websiteUrl);
    }
    VESK_MEMBERWISE_EQUALITY(PodcastEntityDetails)
};

struct VideoPerson {
    QString name;
    std::optional<Url> imageUrl;

    // The image takes no part, so two people of the same name in one list share an id.
    const QString& id() const { return name; }

    static VideoPerson decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(name, imageUrl); }
    VESK_MEMBERWISE_EQUALITY(VideoPerson)
};

struct VideoCastMember {
    QString name;
    std::optional<Url> imageUrl;
    std::optional<QString> characterName;

    // "Ann" as "Eve" gives "Ann|Eve", and without a character just "Ann". A person with two roles
    // thus gets two ids, which the name alone could not provide. An empty but present character
    // still adds the bar: "Ann|".
    QString id() const { return characterName ? name + u'|' + *characterName : name; }

    static VideoCastMember decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(name, imageUrl, characterName); }
    VESK_MEMBERWISE_EQUALITY(VideoCastMember)
};

// A struct around a single name, matching the JSON, where a studio is an object and not a bare
// string.
struct VideoStudio {
    QString name;

    const QString& id() const { return name; }

    static VideoStudio decode(const JsonObjectReader& r);
    auto fields() const { return std::tie(name); }
    VESK_MEMBERWISE_EQUALITY(VideoStudio)
};

struct MovieEntityDetails {
    QString title;
    // Kept as text and not parsed here, so code that needs a calendar date must handle a malformed
    // one itself.
    std::optional<QString> releaseDate;
    std::optional<double> releaseYear;
    std::optional<double> runtimeMinutes;
    std::optional<QString> overview;
    QList<QString> genres;
    std::optional<QString> contentRating;
    QList<VideoCastMember> castMembers;
    // Directors are VideoPerson values without a character name, unlike the cast, so the two lists
    // cannot be mixed up by type.
    QList<VideoPerson> directors;
    QList<VideoStudio> studios;

    static MovieEntityDetails decode(const JsonObjectReader& r);
    auto fields() const {
        return std::tie(title, releaseDate, releaseYear, runtimeMinutes, overview, genres, contentRating,
                        castMembers, directors, studios);
    }
    VESK_MEMBERWISE_EQUALITY(MovieEntityDetails)
};

struct TVShowEntityDetails {
    QString name;
    std::optional<QString> firstAiredDate;
    std::optional<double> averageRuntimeMinutes;
    // Counts are optional doubles: none means unknown, while 0 is a count that was sent.
    std::optional<double> seasonCount;
    std::optional<double> episodeCount;
    std::optional<QString> overview;
    QList<QString> genres;
    QList<QString> networkNames;
    QList<VideoCastMember> castMembers;
    // May be empty because the record lacks the key, so an empty list does not prove that a show
    // has no creators.
    QList<VideoPerson> creators;
    QList<VideoPerson> directors;
    QList<VideoStudio> studios;

    static TVShowEntityDetails decode(const JsonObjectReader& r);
    // Lists all twelve members; one left out here would be missing from what is built on this
    // tuple, so two shows differing just in it could compare as equal.
    auto fields() const {
        return std::tie(name, firstAiredDate, averageRuntimeMinutes, seasonCount, episodeCount, overview,
                        genres, networkNames, castMembers, creators, directors, studios);
    }
    VESK_MEMBERWISE_EQUALITY(TVShowEntityDetails)
};

} // namespace vesk
