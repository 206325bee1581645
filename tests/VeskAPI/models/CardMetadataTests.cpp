/*
 * Decodes small JSON cards and checks the single line of text each one yields, the error that
 * malformed input raises, and when two decoded cards count as equal. Most tests are tables whose
 * rows pass through the decode helpers of the support header and are then compared with an
 * expected value. An expected std::nullopt means that there is no line at all, which is not the
 * same as an empty string. The first test changes the process-wide default locale and sets it to
 * the C locale when done.
 */
#include "ModelTestSupport.h"

#include "VeskAPI/models/EntityCardMetadata.h"

#include <QLocale>

using namespace vesk;
using namespace vesk::modeltest;
using Kind = DecodingError::Kind;

namespace {
std::optional<QString> line(const char* json) {
    return decodeText<EntityCardMetadata>(json).displayText();
}
std::optional<QString> q(const char* t) {
    return QString::fromUtf8(t);
}
} // namespace

TEST(EntityCardMetadataTest, CardLines) {
    // Any text formatted through the default locale now comes out the same on every machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        const char* json;
        std::optional<QString> expected;
    };
    // Labels get a capital at the start of each word and after a hyphen, with the other letters
    // kept: "sci-fi" gives "Sci-Fi" and "BBQ" stays "BBQ". Names of authors and artists are left
    // as sent. Sources are tried in order, and an empty list passes the turn on while an empty
    // text ends the search: a podcast with no hosts shows publisher "P", but one whose first host
    // is "" shows nothing. Fractions are cut off, not rounded, so 1997.6 gives 1997.
    const Case cases[] = {
        {R"({"kind":"recipe","cuisines":["thai","Hunan","street food"]})", q("Thai, Hunan, Street Food")},
        {R"({"kind":"recipe","cuisines":["BBQ"]})", q("BBQ")},
        {R"({"kind":"recipe","cuisines":["bbq"]})", q("Bbq")},
        {R"({"kind":"recipe","cuisines":[]})", std::nullopt},
        {R"({"kind":"book","authorNames":["first author","second author"]})",
         q("first author, second author")},
        {R"({"kind":"podcast","hostNames":["Host A","Host B"],"publisherName":"P"})", q("Host A")},
        {R"({"kind":"podcast","hostNames":[""],"publisherName":"P"})", std::nullopt},
        {R"({"kind":"podcast","hostNames":[],"publisherName":"P"})", q("P")},
        {R"({"kind":"movie","genres":["drama"],"cuisines":["thai"]})", q("Drama")},
        {R"({"kind":"tv_show","genres":["sci-fi"]})", q("Sci-Fi")},
        {R"({"kind":"band","genres":["jazz"]})", q("Jazz")},
        {R"({"kind":"place","location":{}})", std::nullopt},
        {R"({"kind":"place","location":{"city":"Austin","region":"Texas","regionCode":"TX"}})",
         q("Austin, TX")},
        {R"({"kind":"restaurant","cuisineTags":[],"location":{"city":"Austin","regionCode":"TX"}})",
         q("Austin, TX")},
        {R"({"kind":"restaurant","cuisineTags":["thai"],"location":{}})", q("Thai")},
        {R"({"kind":"restaurant","cuisineTags":["thai"],"location":{"country":"Canada"}})",
         q("Thai \u2022 Canada")},
        {R"({"kind":"workout","workoutTypes":["hiit"]})", q("Hiit")},
        {R"({"kind":"diy_project","categories":["wood work"]})", q("Wood Work")},
        {R"({"kind":"gardening","plantNames":["tomato"]})", q("Tomato")},
        {R"({"kind":"article","publicationName":"","category":"c","topics":["t"]})", std::nullopt},
        {R"({"kind":"article","category":"world news","topics":["politics"]})", q("World News")},
        {R"({"kind":"article","topics":["politics","Tech"]})", q("Politics, Tech")},
        {R"({"kind":"product"})", std::nullopt},
        {R"({"kind":"product","brandName":"Brand X","category":"kitchen tools"})",
         q("Brand X \u2022 Kitchen Tools")},
        {R"({"kind":"product","brandName":"Brand X","category":"kitchen tools","subcategory":"knives"})",
         q("Brand X \u2022 Knives")},
        {R"({"kind":"brand","categoryLabels":["kitchen"]})", q("Kitchen")},
        {R"({"kind":"album","artistNames":[],"releaseYear":1997})", q("1997")},
        {R"({"kind":"album","artistNames":["Trio X"],"releaseYear":1997.6})", q("Trio X \u2022 1997")},
        {R"({"kind":"album","artistNames":["trio x"],"releaseYear":2021})", q("trio x \u2022 2021")},
        {R"({"kind":"song","artistNames":[],"albumTitle":"First"})", q("First")},
        {R"({"kind":"song","artistNames":["A","B"],"albumTitle":"First"})", q("A, B")},
        {R"({"kind":"playlist","trackCount":12})", q("12 tracks")},
        {R"({"kind":"playlist","curatorName":"DJ","trackCount":12.9})", q("DJ \u2022 12 tracks")},
        {R"({"kind":"video_game","genres":[],"platforms":["pc","Switch"]})", q("Pc, Switch")},
        {R"({"kind":"video_game","genres":["rpg"],"platforms":["pc"]})", q("Rpg")},
        {R"({"kind":"person","roles":["chef"]})", q("Chef")},
        {R"({"kind":"art","artistNames":[],"medium":"oil"})", q("Oil")},
        {R"({"kind":"art","artistNames":["painter a"],"medium":"oil"})", q("painter a")},
        {R"({"kind":"event","dateText":"","venueName":"Hall"})", q("Hall")},
        {R"({"kind":"event"})", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(line(c.json), c.expected) << c.json;
    // Reached even after a mismatch, because EXPECT_EQ does not leave the test.
    QLocale::setDefault(QLocale::c());
}

TEST(EntityCardMetadataTest, NumbersThatCannotBeShownAreLeftOut) {
    // Beyond 64 bits the year and the count drop out of the line rather than overflow.
    EXPECT_EQ(line(R"({"kind":"album","artistNames":["Trio X"],"releaseYear":1e300})"), q("Trio X"));
    // With no artist and no usable year nothing is left, so the result is std::nullopt and not an
    // empty text.
    EXPECT_EQ(line(R"({"kind":"album","artistNames":[],"releaseYear":-1e19})"), std::nullopt);
    // 9.3e18 lies just above 2^63, about 9.22e18. The bullet goes together with the count, leaving
    // the curator alone.
    EXPECT_EQ(line(R"({"kind":"playlist","curatorName":"DJ","trackCount":9.3e18})"), q("DJ"));
    // The upper bound has to be exclusive: the largest 64-bit integer also becomes 2^63 as a
    // double, so a "not greater than" test would let this value through.
    EXPECT_EQ(cardtext::releaseYearText(9223372036854775807.0), std::nullopt); // rounds to 2^63
    // The lower bound is inclusive, since -2^63 is exact as a double and fits a signed 64-bit
    // integer.
    EXPECT_EQ(cardtext::releaseYearText(-9223372036854775808.0), q("-9223372036854775808"));
    // NaN compares false with every bound, so a check that only rejects values outside the range
    // would miss it.
    EXPECT_EQ(cardtext::releaseYearText(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(cardtext::trackCountText(std::numeric_limits<double>::infinity()), std::nullopt);
}

TEST(EntityCardMetadataTest, DecodingRules) {
    // An empty failure means that the text must decode; path is then not looked at.
    struct Case {
        const char* json;
        std::optional<Kind> failure;
        const char* path;
    };
    // An absent key, a null and a wrong type give three different errors for a required field,
    // while an optional one such as brandName accepts null. Kinds must match exactly, so "Recipe"
    // is corrupt data. Errors in nested objects carry a dotted path, as in "location.city".
    const Case cases[] = {
        {R"({"kind":"place"})", Kind::keyNotFound, "location"},
        {R"({"kind":"recipe"})", Kind::keyNotFound, "cuisines"},
        {R"({"kind":"recipe","cuisines":null})", Kind::valueNotFound, "cuisines"},
        {R"({"kind":"recipe","cuisines":"thai"})", Kind::typeMismatch, "cuisines"},
        {R"({"kind":"Recipe","cuisines":[]})", Kind::dataCorrupted, "kind"},
        {R"({"kind":"tvShow","genres":[]})", Kind::dataCorrupted, "kind"},
        {R"({"cuisines":[]})", Kind::keyNotFound, "kind"},
        {R"({"kind":"album","artistNames":[],"releaseYear":"1997"})", Kind::typeMismatch, "releaseYear"},
        {R"({"kind":"restaurant","location":{}})", Kind::keyNotFound, "cuisineTags"},
        {R"({"kind":"place","location":{"city":1}})", Kind::typeMismatch, "location.city"},
        {R"({"kind":"video_game","genres":[]})", Kind::keyNotFound, "platforms"},
        {R"({"kind":"product","brandName":null})", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto error = decodeFailure<EntityCardMetadata>(QByteArray(c.json));
        // Must be fatal, because the lines below dereference c.failure whenever there is an error.
        ASSERT_EQ(error.has_value(), c.failure.has_value());
        if (error) {
            EXPECT_STREQ(kindName(error->kind()), kindName(*c.failure));
            EXPECT_EQ(error->codingPathText().toStdString(), c.path);
        }
    }
}

TEST(EntityCardMetadataTest, LocationLines) {
    struct Case {
        EntityCardLocation location;
        std::optional<QString> expected;
    };
    // The fields are city, region, region code and country. The code is preferred to the region
    // name, and the country shows only when neither the city nor the region gives text. An empty
    // city still takes part in the join, hence ", CA", but does not keep "Canada" from being used
    // when there is no region.
    const Case cases[] = {
        {{q("Austin"), q("Texas"), q("TX"), std::nullopt}, q("Austin, TX")},
        {{std::nullopt, q("Ontario"), std::nullopt, q("Canada")}, q("Ontario")},
        {{std::nullopt, std::nullopt, std::nullopt, q("Canada")}, q("Canada")},
        {{q(""), std::nullopt, q("CA"), std::nullopt}, q(", CA")},
        {{std::nullopt, std::nullopt, std::nullopt, std::nullopt}, std::nullopt},
        {{q(""), std::nullopt, std::nullopt, q("Canada")}, q("Canada")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.location.displayText(), c.expected);
}

TEST(EntityCardMetadataTest, EqualityIsByKindAndValues) {
    const auto movie = decodeText<EntityCardMetadata>(R"({"kind":"movie","genres":["drama"]})");
    // Has the same genres as the movie, so only the kind can make the two differ.
    const auto show = decodeText<EntityCardMetadata>(R"({"kind":"tv_show","genres":["drama"]})");
    EXPECT_EQ(movie.kind(), EntityKind::movie);
    EXPECT_NE(movie, show);
    // The unknown key "x" is dropped in decoding and leaves no trace in the comparison.
    EXPECT_EQ(movie, decodeText<EntityCardMetadata>(R"({"kind":"movie","genres":["drama"],"x":1})"));
    // One name holds a single accented character, the other an "e" followed by a combining accent.
    // They must be equal although their code units differ, which a plain QString comparison would
    // not give.
    EXPECT_EQ(decodeText<EntityCardMetadata>("{\"kind\":\"book\",\"authorNames\":[\"Ren\u00e9e\"]}"),
              decodeText<EntityCardMetadata>("{\"kind\":\"book\",\"authorNames\":[\"Rene\u0301e\"]}"));
    // An absent year is not the same as year 0.
    EXPECT_NE(decodeText<EntityCardMetadata>(R"({"kind":"album","artistNames":[]})"),
              decodeText<EntityCardMetadata>(R"({"kind":"album","artistNames":[],"releaseYear":0})"));
}
