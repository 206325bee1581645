/*
 * Builds recipe, book, podcast, movie and show details from JSON, running the decode of each
 * nested part through the reader. A recipe goes down two levels, to sections and then to
 * ingredients or steps, while movies and shows share the readers for people, cast and studios.
 * Single values that may be missing are read with optional; lists are read either with list or
 * with defaulted, which names an empty list as fallback. Apart from web addresses, which pass
 * through models::readUrl, values are stored without conversion and are not checked against each
 * other.
 */
#include "VeskAPI/models/MediaEntityDetails.h"

#include "VeskAPI/models/ModelJson.h"
#include "platform/foundation/Text.h"

namespace vesk {

QString RecipeIngredient::id() const {
    // label is wrapped as an optional to fit in one list with the other two. Amount and notes are
    // passed as well, because a label alone may occur twice in a recipe with different amounts.
    return models::joinPresent({label, amount, notes});
}

RecipeIngredient RecipeIngredient::decode(const JsonObjectReader& r) {
    return RecipeIngredient{r.required<QString>("label"), r.optional<QString>("amount"),
                            r.optional<QString>("notes")};
}

RecipeIngredientSection RecipeIngredientSection::decode(const JsonObjectReader& r) {
    // The title may be missing, so a recipe without headings can be sent as one untitled section.
    return RecipeIngredientSection{r.optional<QString>("sectionTitle"),
                                   r.list("ingredients", &RecipeIngredient::decode)};
}

RecipeInstructionStep RecipeInstructionStep::decode(const JsonObjectReader& r) {
    // A step is an object with a "text" key and not a bare string, which is why the list of steps
    // needs this function while cuisines is read with listOf<QString>.
    return RecipeInstructionStep{r.required<QString>("text")};
}

RecipeInstructionSection RecipeInstructionSection::decode(const JsonObjectReader& r) {
    return RecipeInstructionSection{r.optional<QString>("sectionTitle"),
                                    r.list("steps", &RecipeInstructionStep::decode)};
}

RecipeEntityDetails RecipeEntityDetails::decode(const JsonObjectReader& r) {
    // cuisines, mealTypes and dietary fall back to empty lists; the two section lists are read
    // without a fallback. The first three are neighbours of one type, so their order here must be
    // kept by hand.
    return RecipeEntityDetails{r.required<QString>("title"),
                               r.optional<QString>("authorName"),
                               r.optional<QString>("servingsText"),
                               r.optional<double>("totalTimeMinutes"),
                               r.defaulted("cuisines", json::listOf<QString>(), QList<QString>()),
                               r.defaulted("mealTypes", json::listOf<QString>(), QList<QString>()),
                               r.defaulted("dietary", json::listOf<QString>(), QList<QString>()),
                               r.optional<QString>("difficulty"),
                               r.list("ingredientSections", &RecipeIngredientSection::decode),
                               r.list("instructionSections", &RecipeInstructionSection::decode)};
}

BookEntityDetails BookEntityDetails::decode(const JsonObjectReader& r) {
    // authorNames is read without a fallback, subjects with an empty one. The difference is a rule
    // about the input, so the two calls are not interchangeable.
    return BookEntityDetails{r.required<QString>("title"),
                             r.optional<QString>("subtitle"),
                             r.list<QString>("authorNames"),
                             r.optional<QString>("scope"),
                             r.optional<QString>("description"),
                             r.defaulted("subjects", json::listOf<QString>(), QList<QString>()),
                             r.optional<double>("firstPublishedYear")};
}

PodcastEntityDetails PodcastEntityDetails::decode(const JsonObjectReader& r) {
    // The four addresses are separate optionals of one type. A wrong order would compile and put,
    // for instance, the feed address into websiteUrl.
    return PodcastEntityDetails{r.required<QString>("title"),
                                r.optional<QString>("description"),
                                r.list<QString>("hostNames"),
                                r.optional<QString>("publisherName"),
                                r.optional<QString>("language"),
                                r.defaulted("categories", json::listOf<QString>(), QList<QString>()),
                                r.optional("appleUrl", &models::readUrl),
                                r.optional("spotifyUrl", &models::readUrl),
                                r.optional("rssUrl", &models::readUrl),
                                r.optional("websiteUrl", &models::readUrl)};
}

VideoPerson VideoPerson::decode(const JsonObjectReader& r) {
    return VideoPerson{r.required<QString>("name"), r.optional("imageUrl", &models::readUrl)};
}

VideoCastMember VideoCastMember::decode(const JsonObjectReader& r) {
    // Repeats the two reads of VideoPerson because a cast member is a struct of its own, not
    // derived from it. The name of the role comes last, as declared.
    return VideoCastMember{r.required<QString>("name"), r.optional("imageUrl", &models::readUrl),
                           r.optional<QString>("characterName")};
}

VideoStudio VideoStudio::decode(const JsonObjectReader& r) {
    return VideoStudio{r.required<QString>("name")};
}

MovieEntityDetails MovieEntityDetails::decode(const JsonObjectReader& r) {
    // releaseDate and releaseYear are read independently: either may be present without the other,
    // and the year is not worked out from the date.
    return MovieEntityDetails{r.required<QString>("title"),
                              r.optional<QString>("releaseDate"),
                              r.optional<double>("releaseYear"),
                              r.optional<double>("runtimeMinutes"),
                              r.optional<QString>("overview"),
                              r.list<QString>("genres"),
                              r.optional<QString>("contentRating"),
                              r.list("castMembers", &VideoCastMember::decode),
                              r.list("directors", &VideoPerson::decode),
                              r.list("studios", &VideoStudio::decode)};
}

TVShowEntityDetails TVShowEntityDetails::decode(const JsonObjectReader& r) {
    // creators has an empty fallback while directors, a list of the same type, has none. The
    // neighbouring pairs genres and networkNames, and creators and directors, would compile in the
    // wrong order, so compare any change with the struct.
    return TVShowEntityDetails{
        r.required<QString>("name"),
        r.optional<QString>("firstAiredDate"),
        r.optional<double>("averageRuntimeMinutes"),
        r.optional<double>("seasonCount"),
        r.optional<double>("episodeCount"),
        r.optional<QString>("overview"),
        r.list<QString>("genres"),
        r.list<QString>("networkNames"),
        r.list("castMembers", &VideoCastMember::decode),
        r.defaulted("creators", json::listOf(&VideoPerson::decode), QList<VideoPerson>()),
        r.list("directors", &VideoPerson::decode),
        r.list("studios", &VideoStudio::decode)};
}

} // namespace vesk
