/*
 * Decodes entities of every kind from JSON fixtures and checks the common envelope, the details
 * that belong to the kind, the errors for bad fields, the derived identity texts and equality. The
 * field tests begin with a valid fixture, change one path in it and decode the result, so that a
 * failure has a single cause. Smaller inline texts cover minimal objects and identities. Fixtures
 * are found by the wire name of the kind, so the file names must match the names that rawValue
 * returns.
 */
#include "ModelTestSupport.h"

#include "VeskAPI/models/VeskEntity.h"

#include <QJsonArray>

using namespace vesk;
using namespace vesk::modeltest;
using Kind = DecodingError::Kind;

namespace {
// The wire name is also the file name: "tv_show" reads entities/tv_show.json. The caller gets an
// object of its own and may alter it.
QJsonObject entityFixture(const QString& kind) {
    return fixtureObject(QStringLiteral("entities/") + kind + QStringLiteral(".json"));
}
VeskEntity entity(const QString& kind) {
    return decodeObject<VeskEntity>(entityFixture(kind));
}
} // namespace

TEST(VeskEntityTest, EveryKindsFixtureDecodesWithItsDetails) {
    // Indexed by the numeric value of EntityKind, so the order must follow the enum. A new kind
    // needs a label at its position and a fixture; without the label the loop would read past the
    // end of the array.
    const char* labels[] = {"Recipe",     "Book",    "Podcast",     "Movie",     "TV Show",  "Place",
                            "Restaurant", "Workout", "DIY Project", "Gardening", "Article",  "Product",
                            "Brand",      "Artist",  "Album",       "Song",      "Playlist", "Video Game",
                            "Person",     "Art",     "Event"};
    // Casting the counter relies on enumerators that run from 0 without gaps.
    for (int k = 0; k < entityKindCount; ++k) {
        const QString wire = rawValue(EntityKind(k));
        SCOPED_TRACE(wire.toStdString());
        const VeskEntity e = entity(wire);
        EXPECT_EQ(e.kind(), EntityKind(k));
        EXPECT_EQ(e.id(), QStringLiteral("ent_") + wire);
        EXPECT_EQ(e.id(), e.base().id);
        EXPECT_EQ(e.kindLabel(), QString::fromLatin1(labels[k]));
        // Details are optional, so a successful decode alone does not prove that they were read.
        // The generic lambda also requires each alternative of the variant to have a details
        // member, or the test does not compile.
        EXPECT_TRUE(std::visit([](const auto& c) { return c.details.has_value(); }, e.value()));
        EXPECT_EQ(e.base().galleryMedia.size(), 1);
        // Fatal, because the cover is dereferenced right after.
        ASSERT_TRUE(e.base().coverMedia);
        EXPECT_EQ(e.base().coverMedia->id(), QStringLiteral("m1"));
        // Compares with a second, separate decode of the fixture, so equality must rest on values
        // and not on shared objects.
        EXPECT_EQ(e, entity(wire));
    }
}

TEST(VeskEntityTest, DetailsKeepValuesAsSent) {
    // The entity is held in a local because details returns a pointer into it; called on a
    // temporary, that pointer would dangle.
    const VeskEntity recipeEntity = entity(QStringLiteral("recipe"));
    const auto* recipe = recipeEntity.details<RecipeEntityDetails>();
    ASSERT_TRUE(recipe);
    EXPECT_EQ(recipe->totalTimeMinutes, 30.0);
    EXPECT_TRUE(recipe->mealTypes.isEmpty());
    EXPECT_EQ(recipe->ingredientSections[0].id(), QStringLiteral("ingredients"));
    // An ingredient's id is its label and amount joined by a bar, so editing either one changes
    // the identity.
    EXPECT_EQ(recipe->ingredientSections[0].ingredients[0].id(), QStringLiteral("flour|200 g"));
    EXPECT_EQ(recipe->instructionSections[0].id(), QStringLiteral("Cook"));

    const VeskEntity movieEntity = entity(QStringLiteral("movie"));
    const auto* movie = movieEntity.details<MovieEntityDetails>();
    ASSERT_TRUE(movie);
    // Release dates stay free text: "May 2019" is neither parsed nor normalised.
    EXPECT_EQ(movie->releaseDate, QStringLiteral("May 2019"));
    EXPECT_EQ(movie->castMembers[0].id(), QStringLiteral("Actor A|Role B"));

    const VeskEntity placeEntity = entity(QStringLiteral("place"));
    const auto* place = placeEntity.details<PlaceEntityDetails>();
    ASSERT_TRUE(place);
    EXPECT_EQ(place->googlePlace.rating, 4.0);
    // A flag sent as false is kept apart from one that was not sent: reservable holds false, while
    // delivery below holds no value.
    EXPECT_EQ(place->googlePlace.reservable, false);
    EXPECT_FALSE(place->googlePlace.delivery);
    EXPECT_EQ(place->googlePlace.priceLevel, QStringLiteral("PRICE_LEVEL_MODERATE"));

    const VeskEntity albumEntity = entity(QStringLiteral("album"));
    const auto* album = albumEntity.details<AlbumEntityDetails>();
    ASSERT_TRUE(album);
    EXPECT_EQ(album->trackCount, 12.0);
    EXPECT_EQ(album->tracks.size(), 2);
    // The duration is a double and a whole number keeps its ".0" in the id. Other number
    // formatting would change the identities of tracks. A track without a duration, like the
    // second one, has its bare title as id.
    EXPECT_EQ(album->tracks[0].id(), QStringLiteral("One|215000.0"));
    EXPECT_EQ(album->tracks[1].id(), QStringLiteral("Two"));

    const VeskEntity productEntity = entity(QStringLiteral("product"));
    const auto* product = productEntity.details<ProductEntityDetails>();
    ASSERT_TRUE(product);
    EXPECT_EQ(product->priceCapturedAt, 1700000000000.0);
    EXPECT_EQ(product->specs[0].id(), QStringLiteral("Blade|20 cm"));
    EXPECT_EQ(product->buyLinks[0].id(), QStringLiteral("https://shop.example.com/knife"));

    const VeskEntity eventEntity = entity(QStringLiteral("event"));
    const auto* event = eventEntity.details<EventEntityDetails>();
    ASSERT_TRUE(event);
    // Text that is no date still decodes; nothing at this stage checks it.
    EXPECT_EQ(event->dateStartIso, QStringLiteral("not a date"));
    EXPECT_FALSE(event->location.city);

    const VeskEntity band = entity(QStringLiteral("band"));
    ASSERT_TRUE(band.details<BandEntityDetails>());
    EXPECT_FALSE(band.details<BandEntityDetails>()->spotifyUrl);
    // Asking for the details of another kind gives a null pointer, so callers must test the result
    // before using it.
    EXPECT_EQ(band.details<AlbumEntityDetails>(), nullptr);
}

TEST(VeskEntityTest, EnvelopeRules) {
    runFieldCases<VeskEntity>(
        entityFixture(QStringLiteral("tv_show")),
        {
            {"no details", "details", std::nullopt, std::nullopt},
            {"null details", "details", null(), std::nullopt},
            {"case name as kind", "kind", str("tvShow"), Kind::dataCorrupted},
            {"kind in capitals", "kind", str("TV_SHOW"), Kind::dataCorrupted},
            {"kind with a blank", "kind", str(" tv_show"), Kind::dataCorrupted},
            {"kind missing", "kind", std::nullopt, Kind::keyNotFound},
            {"gallery missing", "galleryMedia", std::nullopt, Kind::keyNotFound},
            {"gallery empty", "galleryMedia", array("[]"), std::nullopt},
            {"cover null", "coverMedia", null(), std::nullopt},
            {"cover without url", "coverMedia.url", std::nullopt, Kind::keyNotFound},
            {"cover url that does not parse", "coverMedia.url", str("http://[::1"), Kind::dataCorrupted},
            {"empty id", "id", str(""), std::nullopt},
            {"show with title instead of name", "details.name", std::nullopt, Kind::keyNotFound},
            {"title at the top level is ignored", "title", str("x"), std::nullopt},
        });
    // The base is read before the kind.
    const auto error = decodeFailure<VeskEntity>(QByteArray(R"({"kind":"noodle","galleryMedia":[]})"));
    // The text has two faults, a missing id and the unknown kind "noodle", and the first one met
    // is reported. Reading the kind first would change this path to "kind".
    ASSERT_TRUE(error);
    EXPECT_EQ(error->codingPathText(), QStringLiteral("id"));
    // Details of the named kind only.
    const auto wrongDetails = decodeFailure<VeskEntity>(
        QByteArray(R"({"id":"e","galleryMedia":[],"kind":"recipe","details":{"name":"not a recipe"}})"));
    // The details hold only a name, which would be enough for a playlist, but a recipe needs a
    // title. The error shows that the kind alone picks the type and that no other is tried.
    ASSERT_TRUE(wrongDetails);
    EXPECT_EQ(wrongDetails->codingPathText(), QStringLiteral("details.title"));
}

TEST(EntityDetailsTest, FieldRules) {
    // The kind picks the fixture and key is a path from the root of the entity. An empty value
    // removes the key; an empty failure means the changed object must still decode.
    struct Case {
        const char* name;
        const char* kind;
        const char* key;
        std::optional<QJsonValue> value;
        std::optional<Kind> failure;
    };
    // For a required field, absence gives keyNotFound and null gives valueNotFound; for an
    // optional one, such as a recipe's cuisines or a brand's website, null is accepted. Types are
    // not converted: "45" is no number, 1 is no boolean and "true" is no flag. The same rules hold
    // inside list elements, so one buy link with a null url fails the whole entity. Unknown keys
    // are ignored.
    const Case cases[] = {
        {"recipe cuisines null", "recipe", "details.cuisines", null(), std::nullopt},
        {"recipe cuisines as text", "recipe", "details.cuisines", str("thai"), Kind::typeMismatch},
        {"recipe without ingredient sections", "recipe", "details.ingredientSections", std::nullopt,
         Kind::keyNotFound},
        {"instruction section without steps", "recipe", "details.instructionSections", array("[{}]"),
         Kind::keyNotFound},
        {"book without subjects", "book", "details.subjects", std::nullopt, std::nullopt},
        {"book without authors", "book", "details.authorNames", std::nullopt, Kind::keyNotFound},
        {"podcast bad rss url", "podcast", "details.rssUrl", str("http://[::1"), Kind::dataCorrupted},
        {"podcast without hosts", "podcast", "details.hostNames", std::nullopt, Kind::keyNotFound},
        {"movie without studios", "movie", "details.studios", std::nullopt, Kind::keyNotFound},
        {"cast member without name", "movie", "details.castMembers", array(R"([{"characterName":"x"}])"),
         Kind::keyNotFound},
        {"show without creators", "tv_show", "details.creators", std::nullopt, std::nullopt},
        {"show without networks", "tv_show", "details.networkNames", std::nullopt, Kind::keyNotFound},
        {"season count as text", "tv_show", "details.seasonCount", str("3"), Kind::typeMismatch},
        {"place data without current hours", "place", "details.googlePlace.currentOpeningHours", std::nullopt,
         Kind::keyNotFound},
        {"place data current hours null", "place", "details.googlePlace.currentOpeningHours", null(),
         Kind::valueNotFound},
        {"restaurant without cuisine tags", "restaurant", "details.cuisineTags", std::nullopt,
         Kind::keyNotFound},
        {"rating as text", "place", "details.googlePlace.rating", str("4"), Kind::typeMismatch},
        {"service flag as text", "place", "details.googlePlace.dineIn", str("true"), Kind::typeMismatch},
        {"location null", "place", "details.location", null(), Kind::valueNotFound},
        {"unknown place key", "place", "details.googlePlace.newField", str("x"), std::nullopt},
        {"workout without equipment", "workout", "details.equipment", std::nullopt, Kind::keyNotFound},
        {"duration as text", "workout", "details.durationMinutes", str("45"), Kind::typeMismatch},
        {"diy without tools", "diy_project", "details.toolLabels", std::nullopt, Kind::keyNotFound},
        {"gardening without seasons", "gardening", "details.seasons", std::nullopt, Kind::keyNotFound},
        {"step without text", "diy_project", "details.stepSections", array(R"([{"steps":[{}]}])"),
         Kind::keyNotFound},
        {"product without buy links", "product", "details.buyLinks", std::nullopt, Kind::keyNotFound},
        {"buy link url null", "product", "details.buyLinks", array(R"([{"label":"x","url":null}])"),
         Kind::valueNotFound},
        {"price time as text", "product", "details.priceCapturedAt", str("1"), Kind::typeMismatch},
        {"event without location", "event", "details.location", std::nullopt, Kind::keyNotFound},
        {"brand website null", "brand", "details.websiteUrl", null(), std::nullopt},
        {"social link without url", "person", "details.socialLinks", array(R"([{"label":"x"}])"),
         Kind::keyNotFound},
        {"game without modes", "video_game", "details.gameModes", std::nullopt, Kind::keyNotFound},
        {"release year as text", "video_game", "details.releaseYear", str("1999"), Kind::typeMismatch},
        {"explicit as 1", "song", "details.isExplicit", QJsonValue(1), Kind::typeMismatch},
        {"spotify url as an array", "band", "details.spotifyUrl", array("[]"), Kind::typeMismatch},
        {"track without title", "album", "details.tracks", array(R"([{"durationMs":1}])"), Kind::keyNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loaded afresh for each row, so the change made for one case cannot carry over to the
        // next.
        QJsonObject object = entityFixture(QString::fromLatin1(c.kind));
        setPath(object, QString::fromLatin1(c.key), c.value);
        const auto error = decodeFailure<VeskEntity>(object);
        // Fatal because c.failure is dereferenced below, which also means that a mismatch here
        // ends the test before the remaining rows. The description of an unexpected error is added
        // to the message.
        ASSERT_EQ(error.has_value(), c.failure.has_value())
            << (error ? error->description().toStdString() : std::string());
        if (error) {
            EXPECT_STREQ(kindName(error->kind()), kindName(*c.failure));
            // Makes sure the error arose within the details and not in the envelope, which could
            // fail with the same kind of error.
            EXPECT_TRUE(error->codingPathText().startsWith(QStringLiteral("details.")));
        }
    }
}

TEST(EntityDetailsTest, MinimalObjects) {
    // Holds just the keys a recipe cannot do without.
    const auto recipe =
        decodeText<RecipeEntityDetails>(R"({"title":"t","ingredientSections":[],"instructionSections":[]})");
    // Lists left out of the text decode as empty lists, whereas the single values checked next
    // become empty optionals.
    EXPECT_TRUE(recipe.cuisines.isEmpty() && recipe.mealTypes.isEmpty() && recipe.dietary.isEmpty());
    // Each operand tests whether a value is present, so one unexpected value is enough to fail the
    // check.
    EXPECT_FALSE(recipe.authorName || recipe.difficulty || recipe.totalTimeMinutes);
    const auto playlist = decodeText<PlaylistEntityDetails>(R"({"name":"n"})");
    EXPECT_FALSE(playlist.curatorName || playlist.trackCount || playlist.spotifyUrl);
    // Both lists of opening hours are required even when empty. The price range is sent as an
    // empty object, so it is present with nothing in it, while the review summary, which is not
    // sent, is absent.
    const auto place = decodeText<PlaceEntityDetails>(
        R"({"name":"n","location":{},"googlePlace":{"regularOpeningHours":[],"currentOpeningHours":[],
            "priceRange":{}}})");
    ASSERT_TRUE(place.googlePlace.priceRange);
    EXPECT_FALSE(place.googlePlace.priceRange->startPrice);
    EXPECT_FALSE(place.googlePlace.reviewSummary);
    const auto workout = decodeText<WorkoutEntityDetails>(
        R"({"title":"t","workoutTypes":[],"targetAreas":[],"equipment":[],"exerciseSections":[]})");
    EXPECT_FALSE(workout.durationMinutes);
    // Topics are required but may be empty; the category may be left out.
    const auto article = decodeText<ArticleEntityDetails>(R"({"title":"t","topics":[]})");
    EXPECT_FALSE(article.category);
}

TEST(EntityDetailsTest, IdentityTexts) {
    struct Case {
        QString id;
        const char* expected;
    };
    const auto exercise = [](const char* json) { return decodeText<WorkoutExercise>(json).id(); };
    const auto material = [](const char* json) { return decodeText<ProjectMaterial>(json).id(); };
    const auto ingredient = [](const char* json) { return decodeText<RecipeIngredient>(json).id(); };
    // Parts are joined by a bar, with absent parts skipped and empty ones kept: an exercise
    // without prescriptionText gives "Squat|slow", but with an empty one "Squat||slow". A section
    // uses its title, even an empty one, and falls back to a fixed word such as "steps" only when
    // it has none. An "id" key in the JSON has no effect. A social link is identified by its url
    // alone, so its label does not matter.
    const Case cases[] = {
        {exercise(R"({"name":"Squat","notes":"slow"})"), "Squat|slow"},
        {exercise(R"({"name":"Squat"})"), "Squat"},
        {exercise(R"({"name":"Squat","prescriptionText":"","notes":"slow"})"), "Squat||slow"},
        {material(R"({"label":"plank","amount":"2","notes":"pine","id":"ignored"})"), "plank|2|pine"},
        {ingredient(R"({"label":"flour","amount":"","notes":"sifted"})"), "flour||sifted"},
        {decodeText<ProjectStepSection>(R"({"steps":[]})").id(), "steps"},
        {decodeText<ProjectMaterialSection>(R"({"sectionTitle":"","materials":[]})").id(), ""},
        {decodeText<WorkoutExerciseSection>(R"({"exercises":[],"id":"x"})").id(), "exercises"},
        {decodeText<RecipeInstructionSection>(R"({"steps":[]})").id(), "instructions"},
        {decodeText<VideoCastMember>(R"({"name":"Actor A"})").id(), "Actor A"},
        {decodeText<ProductSpec>(R"({"label":"","value":"v"})").id(), "|v"},
        {decodeText<PersonSocialLink>(R"({"label":"a","url":"https://x.example.com/p"})").id(),
         "https://x.example.com/p"},
        {decodeText<AlbumTrack>(R"({"title":"T","durationMs":0.5})").id(), "T|0.5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.id, QString::fromUtf8(c.expected));
}

// Two values are equal when their kind and all compared fields agree, and absent is distinct from
// zero or empty. Links are compared as written, so two addresses that differ only in the case of
// the host are different, although host names ignore case.
TEST(EntityValueSemanticsTest, Equality) {
    const QJsonObject place = entityFixture(QStringLiteral("place"));
    // The copy detaches when it is changed, so removing the details here leaves the place object
    // whole.
    QJsonObject noDetails = place;
    noDetails.remove(QStringLiteral("details"));
    EXPECT_NE(decodeObject<VeskEntity>(place), decodeObject<VeskEntity>(noDetails));
    EXPECT_EQ(decodeObject<VeskEntity>(noDetails), decodeObject<VeskEntity>(noDetails));

    // Built from the object without details, so the kind can be swapped without supplying details
    // to match. The two entities then differ in nothing but their kind.
    QJsonObject recipe = noDetails;
    recipe[QStringLiteral("kind")] = QStringLiteral("recipe");
    QJsonObject restaurant = noDetails;
    restaurant[QStringLiteral("kind")] = QStringLiteral("restaurant");
    EXPECT_NE(decodeObject<VeskEntity>(recipe), decodeObject<VeskEntity>(restaurant));

    // Decodes the common part alone, which needs no kind.
    const auto base = [](const char* json) { return decodeText<VeskEntityBase>(json); };
    // Both galleries hold the same two items in opposite order, so order counts in the comparison.
    EXPECT_NE(base(R"({"id":"e","galleryMedia":[{"mediaId":"a","url":"https://a.example"},
                                               {"mediaId":"b","url":"https://b.example"}]})"),
              base(R"({"id":"e","galleryMedia":[{"mediaId":"b","url":"https://b.example"},
                                               {"mediaId":"a","url":"https://a.example"}]})"));
    EXPECT_NE(base(R"({"id":"e","name":"A","galleryMedia":[]})"),
              base(R"({"id":"e","name":"B","galleryMedia":[]})"));
    // The accent is one character in the first name and a combining mark in the second;
    // canonically equivalent texts must be equal.
    EXPECT_EQ(base("{\"id\":\"e\",\"name\":\"Caf\u00e9\",\"galleryMedia\":[]}"),
              base("{\"id\":\"e\",\"name\":\"Cafe\u0301\",\"galleryMedia\":[]}"));
    // Equivalence stops at accents: names that differ in letter case remain different.
    EXPECT_NE(base(R"({"id":"e","name":"a","galleryMedia":[]})"),
              base(R"({"id":"e","name":"A","galleryMedia":[]})"));
    // A playlist of unknown length is not equal to one that says it has 0 tracks.
    EXPECT_NE(decodeText<PlaylistEntityDetails>(R"({"name":"n"})"),
              decodeText<PlaylistEntityDetails>(R"({"name":"n","trackCount":0})"));
    // Links compare by their text.
    EXPECT_NE(decodeText<EntityVeskMedia>(R"({"mediaId":"m","url":"https://A.example"})"),
              decodeText<EntityVeskMedia>(R"({"mediaId":"m","url":"https://a.example"})"));
}
