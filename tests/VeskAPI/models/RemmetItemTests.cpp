/*
 * Covers the saved item as a whole: decoding from fixtures and from a minimal object, defaults,
 * lenient enumerations, the timestamp rule, equality and encoding. Single-field checks start from
 * minimal(), set one key through decodeWith and look at the decoded member. Equality of items is
 * deliberately narrow, so the round-trip test compares members and encoded bytes as well. The last
 * tests cover the list wrapper and the raw texts of the enumerations.
 */
#include "ModelTestSupport.h"

#include "VeskAPI/models/RemmetItem.h"

#include <QSet>

using namespace vesk;
using namespace vesk::modeltest;
using Kind = DecodingError::Kind;

namespace {
// Holds just the two required keys; removing either one makes the decode fail, as the FieldRules
// table shows.
QJsonObject minimal() {
    return object(R"({"id":"rm","created_at":1700000000})");
}
// Inserting replaces a key that is already there, so created_at can be overridden too. A decoding
// error is not caught here and ends the calling test, so values that must fail belong in
// runFieldCases.
RemmetItem decodeWith(const char* key, const QJsonValue& value) {
    QJsonObject object = minimal();
    object.insert(QString::fromLatin1(key), value);
    return decodeObject<RemmetItem>(object);
}
} // namespace

TEST(RemmetItemTest, FullFixtureDecodes) {
    const auto item = decodeText<RemmetItem>(fixture(QStringLiteral("legacy_item_full.json")));
    EXPECT_EQ(item.id, QStringLiteral("rm_1"));
    EXPECT_EQ(item.publicUrl.toString(), QStringLiteral("https://cdn.example.com/rm_1.jpg"));
    EXPECT_EQ(item.sourceType, RemmetSourceType::shareSheetUrl);
    EXPECT_EQ(item.processingStatus, RemmetProcessingStatus::completed);
    EXPECT_EQ(item.shareState, RemmetShareState::shared);
    EXPECT_EQ(item.sourceShareState, RemmetShareState::private_);
    EXPECT_EQ(item.seedKind, VeskSeedKind::helpShareSheetSetup);
    // The ASSERT checks stop the test before an unset optional or an empty list is read further
    // down.
    ASSERT_EQ(item.events.size(), 2);
    ASSERT_TRUE(item.details);
    EXPECT_EQ(item.details->content.size(), 3);
    ASSERT_TRUE(item.helpDemoVideo);
    EXPECT_FALSE(item.helpDemoVideo->posterUrl);
    ASSERT_TRUE(item.privateNote);
    EXPECT_EQ(item.privateNote->body, QStringLiteral("Try it"));
    EXPECT_EQ(item.createdAt.secondsSince1970(), 1700000000.0);
    EXPECT_EQ(item.updatedAt, Instant(1700000001.0));
    EXPECT_FALSE(item.deletedAt);
    ASSERT_EQ(item.lists.size(), 1);
    EXPECT_EQ(item.lists.first().listType, VeskListType::todo);
}

TEST(RemmetItemTest, MinimalObjectGetsTheDefaults) {
    const auto item = decodeText<RemmetItem>(fixture(QStringLiteral("legacy_item_minimal.json")));
    // Absent keys fall into two groups: storage path, address, content kind and the three lists
    // get a default, while the others checked here stay unset. Categories belongs to the second
    // group, so no categories and an empty list are different states.
    EXPECT_EQ(item.storagePath, QString());
    EXPECT_EQ(item.publicUrl.toString(), QStringLiteral("about:blank"));
    EXPECT_EQ(item.contentKind, QStringLiteral("other"));
    EXPECT_TRUE(item.media.isEmpty());
    EXPECT_TRUE(item.events.isEmpty());
    EXPECT_TRUE(item.lists.isEmpty());
    EXPECT_FALSE(item.categories);
    EXPECT_FALSE(item.title);
    EXPECT_FALSE(item.updatedAt);
    EXPECT_FALSE(item.isProcessingFailed());
    EXPECT_FALSE(item.shouldHideListActions());
}

TEST(RemmetItemTest, FieldRules) {
    // Unknown text under processing_status is dropped, but a value of the wrong JSON type still
    // fails, so the leniency covers spelling only. A bad nested record fails the whole item, and
    // the error path then runs from the item down to the missing key.
    runFieldCases<RemmetItem>(
        minimal(),
        {
            {"id missing", "id", std::nullopt, Kind::keyNotFound},
            {"id null", "id", QJsonValue(QJsonValue::Null), Kind::valueNotFound},
            {"created_at missing", "created_at", std::nullopt, Kind::keyNotFound},
            {"created_at as digits", "created_at", str("1700000000"), Kind::typeMismatch},
            {"public_url that does not parse", "public_url", str("http://[::1"), Kind::dataCorrupted},
            {"public_url null is about:blank", "public_url", QJsonValue(QJsonValue::Null), std::nullopt},
            {"number under title", "title", QJsonValue(3), Kind::typeMismatch},
            {"object under media", "media", QJsonValue(QJsonObject()), Kind::typeMismatch},
            {"number under processing_status", "processing_status", QJsonValue(1), Kind::typeMismatch},
            {"unknown processing_status is none", "processing_status", str("queued"), std::nullopt},
            {"date_time without its start", "date_time", QJsonValue(QJsonObject()), Kind::keyNotFound,
             "date_time.date_start_iso"},
            {"help video without url", "help_demo_video", object(R"({"title":"t","duration_seconds":1})"),
             Kind::keyNotFound, "help_demo_video.video_url"},
            {"share count beyond 64 bits", "share_stats", object(R"({"save_count":1e30})"),
             Kind::dataCorrupted, "share_stats.save_count"},
        });
    // Only null or an absent key brings in "other"; an empty text was sent and is kept.
    EXPECT_EQ(decodeWith("content_kind", str("")).contentKind, QString());
    EXPECT_EQ(decodeWith("content_kind", QJsonValue(QJsonValue::Null)).contentKind, QStringLiteral("other"));
    EXPECT_EQ(decodeWith("public_url", QJsonValue(QJsonValue::Null)).publicUrl.toString(),
              QStringLiteral("about:blank"));
}

TEST(RemmetItemTest, LenientEnumerations) {
    struct Case {
        const char* key;
        const char* text;
        int expected; // -1: none
    };
    // The expected numbers are the enumerators' integer values, with pending as 0 and failed as 3,
    // shared as 0 and private as 1. Reordering an enumeration breaks these rows. Text is trimmed
    // and its case ignored before matching, but the whole word must match, so "fail" gives none.
    const Case statuses[] = {{"processing_status", " Pending\n", 0}, {"processing_status", "FAILED", 3},
                             {"processing_status", "", -1},          {"processing_status", "fail", -1},
                             {"share_state", "SHARED", 0},           {"share_state", " private ", 1},
                             {"share_state", "public", -1},          {"source_share_state", "Private", 1}};
    for (const Case& c : statuses) {
        SCOPED_TRACE(c.text);
        const auto item = decodeWith(c.key, str(c.text));
        if (QByteArray(c.key) == "processing_status") {
            EXPECT_EQ(item.processingStatus.has_value(), c.expected >= 0);
            if (c.expected >= 0) {
                EXPECT_EQ(int(*item.processingStatus), c.expected);
            }
        } else {
            // Both share-state keys follow one rule, so they share the rows and differ only in the
            // member that is read.
            const auto state = QByteArray(c.key) == "share_state" ? item.shareState : item.sourceShareState;
            EXPECT_EQ(state.has_value(), c.expected >= 0);
            if (c.expected >= 0) {
                EXPECT_EQ(int(*state), c.expected);
            }
        }
    }
    // The failure check works on the decoded status, so padding and case in the sent text do not
    // hide a failed item.
    EXPECT_TRUE(decodeWith("processing_status", str(" FAILED ")).isProcessingFailed());

    // Capture source: trimmed, lower-cased, legacy spellings mapped.
    EXPECT_EQ(decodeWith("source_type", str("  SHARE_URL\t")).sourceType, RemmetSourceType::shareSheetUrl);
    EXPECT_EQ(decodeWith("source_type", str("share_image")).sourceType, RemmetSourceType::shareSheetImage);
    // The misspelt text is the input under test and must still map to appPhotoLibrary. Correcting
    // the literal would drop that check.
    EXPECT_EQ(decodeWith("source_type", str("app_photo_libary")).sourceType,
              RemmetSourceType::appPhotoLibrary);
    EXPECT_EQ(decodeWith("source_type", str("Siri")).sourceType, RemmetSourceType::siri);
    // An unknown source becomes none instead of failing, so the rest of the item stays readable.
    EXPECT_FALSE(decodeWith("source_type", str("fax")).sourceType);

    // Seed kind: exact only.
    EXPECT_EQ(decodeWith("seed_kind", str("help_share_sheet_setup")).seedKind,
              VeskSeedKind::helpShareSheetSetup);
    EXPECT_FALSE(decodeWith("seed_kind", str("HELP_SHARE_SHEET_SETUP")).seedKind);
    EXPECT_FALSE(decodeWith("seed_kind", str(" help_share_sheet_setup")).seedKind);
}

TEST(RemmetItemTest, TimestampRule) {
    struct Case {
        double sent;
        double seconds;
    };
    // Numbers above 1e11 are milliseconds and are divided by 1000; the rest are seconds. The limit
    // itself stays as it is: 1e11 gives 1e11 seconds, while 1e11 + 1 gives 100000000.001.
    for (const Case& c : {Case{1700000000000.0, 1700000000.0}, Case{1700000000.0, 1700000000.0},
                          Case{1e11, 1e11}, Case{1e11 + 1, (1e11 + 1) / 1000}}) {
        EXPECT_EQ(decodeWith("created_at", QJsonValue(c.sent)).createdAt.secondsSince1970(), c.seconds)
            << c.sent;
    }
    // Both units must lead to equal instants even with a fraction that binary numbers cannot hold
    // exactly.
    EXPECT_EQ(decodeWith("created_at", QJsonValue(1700000000123.0)).createdAt,
              decodeWith("created_at", QJsonValue(1700000000.123)).createdAt);
}

TEST(RemmetItemTest, PrivateNoteOnlyUnderItsCamelCaseKey) {
    const QJsonObject note = object(R"({"body":"b","updatedAt":1})");
    // The snake-case key is passed over without an error, so a note sent under it is silently
    // absent.
    EXPECT_FALSE(decodeWith("private_note", note).privateNote);
    EXPECT_TRUE(decodeWith("privateNote", note).privateNote);
}

TEST(RemmetItemTest, EqualityUsesIdUpdateTimeAndFingerprints) {
    const auto base = decodeText<RemmetItem>(fixture(QStringLiteral("legacy_item_full.json")));
    // Title, media and processing status all differ, yet the items stay equal and hash alike. Code
    // that uses == to look for changes will not notice a change in these fields.
    RemmetItem other = base;
    other.title = QStringLiteral("Another title");
    other.media.clear();
    other.processingStatus = RemmetProcessingStatus::failed;
    EXPECT_EQ(base, other);
    EXPECT_EQ(qHash(base), qHash(other));

    // Each call starts from a new copy of base, so one change cannot hide behind an earlier one.
    const auto changed = [&](auto mutate) {
        RemmetItem copy = base;
        mutate(copy);
        return copy;
    };
    EXPECT_NE(base, changed([](RemmetItem& i) { i.location->locationLabel = QStringLiteral("x"); }));
    EXPECT_NE(base, changed([](RemmetItem& i) { i.updatedAt.reset(); }));
    EXPECT_NE(base, changed([](RemmetItem& i) { i.shareState.reset(); }));
    EXPECT_NE(base, changed([](RemmetItem& i) { i.id = QStringLiteral("rm_2"); }));
    // The location's remmetId is outside the fingerprint, so it does not affect the item, although
    // comparing two RemmetDetailLocation values directly does count it.
    EXPECT_EQ(base, changed([](RemmetItem& i) { i.location->remmetId = QStringLiteral("x"); }));

    // The item's own share state comes first and the source's second. The bar stays when a side is
    // absent, so "shared|" cannot be mistaken for the same state on the source side.
    EXPECT_EQ(base.stateFingerprint(), QStringLiteral("shared|private"));
    // The fingerprint has eight places joined by seven bars, and absent texts leave their place
    // empty. Without the fixed places, the same word in two different fields could give the same
    // text.
    EXPECT_EQ(base.locationFingerprint(), QStringLiteral("48.85|2.35|Paris||||France|"));
    RemmetItem sharedOnly = base;
    sharedOnly.sourceShareState.reset();
    EXPECT_EQ(sharedOnly.stateFingerprint(), QStringLiteral("shared|"));
    sharedOnly.shareState.reset();
    EXPECT_EQ(sharedOnly.stateFingerprint(), QStringLiteral("|"));

    // Without its own location the details' location counts; with neither, the empty text.
    RemmetItem viaDetails = base;
    viaDetails.location.reset();
    // The fixture's details carry no location of their own, so removing the item's location leaves
    // nothing to fall back on.
    EXPECT_EQ(viaDetails.locationFingerprint(), QString());
    viaDetails.details->location =
        RemmetDetailLocation{40.0,         -3.5,         std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    // The whole number 40 is written as 40.0, so latitude and longitude keep a decimal point. The
    // six absent texts still leave their bars.
    EXPECT_EQ(viaDetails.locationFingerprint(), QStringLiteral("40.0|-3.5||||||"));

    // The second item has another title but is equal to the first, so the set keeps one of them.
    const QSet<RemmetItem> set{base, other};
    EXPECT_EQ(set.size(), 1);
}

TEST(RemmetItemTest, EncodeDecodeRoundTripKeepsEverything) {
    const auto item = decodeText<RemmetItem>(fixture(QStringLiteral("legacy_item_full.json")));
    const QByteArray encoded = json::encode(item);
    const auto again = decodeText<RemmetItem>(encoded);
    // This alone proves little, because == ignores title, media and other fields; a lost field
    // would still pass.
    EXPECT_EQ(again, item);
    // Memberwise as well: the instants and every nested record come back unchanged.
    EXPECT_EQ(again.createdAt, item.createdAt);
    EXPECT_EQ(again.updatedAt, item.updatedAt);
    EXPECT_EQ(again.sharedOrigin, item.sharedOrigin);
    EXPECT_EQ(again.events, item.events);
    EXPECT_EQ(again.details, item.details);
    EXPECT_EQ(again.media, item.media);
    EXPECT_EQ(again.lists, item.lists);
    EXPECT_EQ(again.helpDemoVideo, item.helpDemoVideo);
    EXPECT_EQ(again.privateNote, item.privateNote);
    EXPECT_EQ(again.sourceType, item.sourceType);
    EXPECT_EQ(again.processingStatus, item.processingStatus);
    EXPECT_EQ(again.publicUrl, item.publicUrl);
    EXPECT_EQ(again.seedKind, item.seedKind);
    // Encoding a second time also covers fields not named above: one that was written but lost in
    // decoding would change the bytes.
    EXPECT_EQ(json::encode(again), encoded);

    // Sub-millisecond and pre-1973 instants survive too.
    RemmetItem early = item;
    // This instant tests both the fraction and the size. Written as milliseconds it would be
    // 12000.125, which lies below 1e11 and would be read back as 12000.125 seconds.
    early.createdAt = Instant(12.000125);
    // Half a millisecond past the second would be lost if the encoder rounded to whole
    // milliseconds.
    early.deletedAt = Instant(1700000000.0005);
    const auto earlyAgain = decodeText<RemmetItem>(json::encode(early));
    EXPECT_EQ(earlyAgain.createdAt, early.createdAt);
    EXPECT_EQ(earlyAgain.deletedAt, early.deletedAt);
}

TEST(RemmetItemTest, EncodingLeavesAbsentFieldsOut) {
    const auto item = decodeText<RemmetItem>(fixture(QStringLiteral("legacy_item_minimal.json")));
    // Defaults filled in while decoding are written out, so the output has more keys than the two
    // required ones. Unset optionals are left out rather than written as null, and a whole number
    // of seconds has no fraction.
    EXPECT_EQ(json::encode(item), QByteArray(R"({"id":"rm_min","storage_path":"","public_url":"about:blank",)"
                                             R"("media":[],"content_kind":"other","events":[],"lists":[],)"
                                             R"("created_at":1700000000})"));
}

TEST(ListRemmetItemTest, EqualityAndHash) {
    const auto item = decodeText<RemmetItem>(fixture(QStringLiteral("legacy_item_full.json")));
    RemmetItem retitled = item;
    retitled.title = QStringLiteral("x");
    // The wrapper compares its item by the item's own equality, so a new title does not count. The
    // flag and the instant do, as the two unequal values below show.
    const ListRemmetItem a{item, false, Instant(10)};
    const ListRemmetItem b{retitled, false, Instant(10)};
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(a.id(), item.id);
    EXPECT_NE(a, (ListRemmetItem{item, true, Instant(10)}));
    EXPECT_NE(a, (ListRemmetItem{item, false, Instant(11)}));
}

TEST(RemmetEnumerationsTest, RawValuesRoundTripAndMatchExactly) {
    // Each raw text must lead back to the same enumerator. Matching is exact at this level, so
    // "Pending" is refused here although an item accepts it; trimming and case folding belong to
    // the item's decoding.
    for (auto s : {RemmetProcessingStatus::pending, RemmetProcessingStatus::processing,
                   RemmetProcessingStatus::completed, RemmetProcessingStatus::failed})
        EXPECT_EQ(fromRawValue<RemmetProcessingStatus>(rawValue(s)), s);
    EXPECT_FALSE(fromRawValue<RemmetProcessingStatus>(QStringLiteral("Pending")));
    // An item still waiting counts as actively processing, so only completed and failed are end
    // states.
    EXPECT_TRUE(isActivelyProcessing(RemmetProcessingStatus::pending));
    EXPECT_TRUE(isActivelyProcessing(RemmetProcessingStatus::processing));
    EXPECT_FALSE(isActivelyProcessing(RemmetProcessingStatus::completed));
    EXPECT_FALSE(isActivelyProcessing(RemmetProcessingStatus::failed));
    EXPECT_EQ(rawValue(RemmetShareState::private_), QStringLiteral("private"));
    EXPECT_FALSE(fromRawValue<RemmetShareState>(QStringLiteral("Shared")));
    EXPECT_EQ(rawValue(ListRemmetsAddedAtSort::ascending), QStringLiteral("asc"));
    EXPECT_EQ(fromRawValue<ListRemmetsAddedAtSort>(QStringLiteral("desc")),
              ListRemmetsAddedAtSort::descending);
    // The loop casts integers, so it needs the values to run from 0 without gaps and
    // promptGenerate to be the last. An enumerator added after it would go unchecked until this
    // bound moves.
    for (int i = 0; i <= int(RemmetSourceType::promptGenerate); ++i)
        EXPECT_EQ(fromRawValue<RemmetSourceType>(rawValue(RemmetSourceType(i))), RemmetSourceType(i));
    EXPECT_EQ(rawValue(RemmetSourceType::googleMapsImport), QStringLiteral("google_maps_import"));
    // The raw text has "tiktok" as one word, so it cannot be worked out by splitting the
    // enumerator name at its capitals.
    EXPECT_EQ(rawValue(VeskSeedKind::helpShareFromTikTok), QStringLiteral("help_share_from_tiktok"));
}
