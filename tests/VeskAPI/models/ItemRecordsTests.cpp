/*
 * Checks the smaller records that hang off a saved item: media, list membership, sharing, notes
 * and image search results. Most tests decode a literal and look at one rule, such as which values
 * count as absent, how strictly text is matched or how a number becomes a time. Where two inputs
 * should mean the same, the tests compare hashes as well as equality, since hashed containers need
 * both to agree.
 */
#include "ModelTestSupport.h"

#include "VeskAPI/models/ItemRecords.h"

using namespace vesk;
using namespace vesk::modeltest;
using Kind = DecodingError::Kind;

TEST(RemmetMediaItemTest, FieldRules) {
    // Null and absent are told apart for required fields: a missing key is keyNotFound, a null one
    // valueNotFound. The optional mediaId takes null as none. Numbers are not turned into
    // booleans, so 1 is a type mismatch.
    runFieldCases<RemmetMediaItem>(
        object(R"({"type":"image","mediaId":"m","url":"not a url","isSource":true,"isPrimary":false})"),
        {
            {"isSource has no default", "isSource", std::nullopt, Kind::keyNotFound},
            {"isPrimary has no default", "isPrimary", std::nullopt, Kind::keyNotFound},
            {"isSource as 1 fails", "isSource", QJsonValue(1), Kind::typeMismatch},
            {"null mediaId is none", "mediaId", QJsonValue(QJsonValue::Null), std::nullopt},
            {"null url fails", "url", QJsonValue(QJsonValue::Null), Kind::valueNotFound},
        });
    // The url is kept as plain text and not parsed, so text that is no address comes through
    // unchanged.
    EXPECT_EQ(decodeObject<RemmetMediaItem>(object(R"({"type":"i","url":"not a url","isSource":true,
        "isPrimary":false})"))
                  .url,
              QStringLiteral("not a url"));
}

TEST(RemmetListMembershipTest, EnumerationsAreExact) {
    const QJsonObject valid =
        object(R"({"id":"l","list_type":"TODO","title":"t","generated_by":"auto","role":"contributor",
                   "is_complete":false})");
    const auto membership = decodeObject<RemmetListMembership>(valid);
    EXPECT_EQ(membership.listType, VeskListType::todo);
    // The enumerator ends in an underscore because auto is a C++ keyword; the JSON text is still
    // "auto".
    EXPECT_EQ(membership.generatedBy, VeskListGenerationSource::auto_);
    EXPECT_EQ(membership.role, VeskListRole::contributor);
    // Spelling and case must match exactly here, and an unknown text fails the decode as
    // dataCorrupted. The share states of RemmetItem are more forgiving: they ignore case and turn
    // unknown text into none.
    runFieldCases<RemmetListMembership>(
        valid,
        {
            {"lower-case list type", "list_type", QJsonValue(QStringLiteral("todo")), Kind::dataCorrupted},
            {"unknown source", "generated_by", QJsonValue(QStringLiteral("AUTO")), Kind::dataCorrupted},
            {"unknown role", "role", QJsonValue(QStringLiteral("admin")), Kind::dataCorrupted},
            {"role missing", "role", std::nullopt, Kind::keyNotFound},
        });
}

TEST(RemmetSharedUserTest, DisplayNames) {
    struct Case {
        std::optional<QString> first;
        std::optional<QString> last;
        std::optional<QString> expected;
    };
    // Each name is trimmed first and a blank one counts as absent. What remains is joined by one
    // space, so "  Ada \n" and "Lovelace" give "Ada Lovelace"; with nothing left the result is
    // none, not empty text.
    const Case cases[] = {
        {QStringLiteral("   "), std::nullopt, std::nullopt},
        {QStringLiteral("  Ada \n"), QStringLiteral("Lovelace"), QStringLiteral("Ada Lovelace")},
        {std::nullopt, QStringLiteral("Lovelace"), QStringLiteral("Lovelace")},
        {std::nullopt, std::nullopt, std::nullopt},
        {QStringLiteral("Ada"), QStringLiteral(""), QStringLiteral("Ada")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((RemmetSharedUser{QStringLiteral("u"), c.first, c.last}.displayName()), c.expected);
        // The owner name runs through the same table, so the two records must keep the same rule.
        EXPECT_EQ((RemmetSharedOrigin{QStringLiteral("s"), QStringLiteral("o"), c.first, c.last, std::nullopt,
                                      Instant()}
                       .ownerDisplayName()),
                  c.expected);
    }
}

TEST(RemmetSharedOriginTest, SavedAtReadsSecondsAndMillisecondsAlike) {
    const auto ms = decodeText<RemmetSharedOrigin>(
        R"({"source_vesk_id":"s","source_owner_user_id":"o","saved_from_share_at":1700000000500})");
    const auto s = decodeText<RemmetSharedOrigin>(
        R"({"source_vesk_id":"s","source_owner_user_id":"o","saved_from_share_at":1700000000.5})");
    // 1700000000500 is taken as milliseconds and divided by 1000, giving 1700000000.5, the same
    // instant as the second text. The unit that was sent leaves no trace in equality or hash.
    EXPECT_EQ(ms.savedFromShareAt, s.savedFromShareAt);
    EXPECT_EQ(ms, s);
    EXPECT_EQ(qHash(ms), qHash(s));
    EXPECT_EQ(decodeText<RemmetSharedOrigin>(json::encode(ms)), ms);
}

TEST(RemmetShareStatsTest, SaveCountIsAWholeNumberInRange) {
    EXPECT_EQ(decodeText<RemmetShareStats>(R"({"save_count":3})").saveCount, 3);
    // A whole number written with a fraction part is accepted; only a real fraction such as 3.5 is
    // refused, not rounded.
    EXPECT_EQ(decodeText<RemmetShareStats>(R"({"save_count":3.0})").saveCount, 3);
    const auto fraction = decodeFailure<RemmetShareStats>(QByteArray(R"({"save_count":3.5})"));
    ASSERT_TRUE(fraction);
    EXPECT_EQ(fraction->kind(), Kind::typeMismatch);
    // Beyond 64 bits the decode fails instead of wrapping.
    const auto huge = decodeFailure<RemmetShareStats>(QByteArray(R"({"save_count":1e30})"));
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->codingPathText(), QStringLiteral("save_count"));
}

TEST(VeskNoteItemTest, UpdatedAtIsAlwaysMilliseconds) {
    // Unlike saved_from_share_at, this number is not judged by its size. 1700000000 is divided by
    // 1000 to give 1700000 seconds, and the field keeps the number as sent, so it encodes back
    // unchanged.
    const auto note = decodeText<VeskNoteItem>(R"({"body":"b","updatedAt":1700000000})");
    EXPECT_EQ(note.updatedAtDate().secondsSince1970(), 1700000.0);
    EXPECT_EQ(json::encode(note), QByteArray(R"({"body":"b","updatedAt":1700000000})"));
    EXPECT_TRUE(decodeFailure<VeskNoteItem>(QByteArray(R"({"body":"b","updatedAt":"1"})")));
}

TEST(RemmetImageSearchResultTest, SameUrlSameIdentityButUnequal) {
    const auto a = decodeText<RemmetImageSearchResult>(R"({"url":"u","title":"A"})");
    const auto b = decodeText<RemmetImageSearchResult>(R"({"url":"u","title":"B"})");
    // The id follows the url alone, while equality also sees the title. Two results with one id
    // may therefore still differ.
    EXPECT_EQ(a.id(), b.id());
    EXPECT_NE(a, b);
    const auto missing = decodeFailure<RemmetImageSearchResult>(QByteArray(R"({"title":"A"})"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->kind(), Kind::keyNotFound);
}

TEST(ItemRecordsTest, TextsCompareByCanonicalEquivalence) {
    // The first name holds é as one code point, the second as e followed by a combining accent. A
    // comparison or hash over the raw code units would treat them as two different users.
    const RemmetSharedUser precomposed{QStringLiteral("u"), QString::fromUtf8("Ren\u00e9e"), std::nullopt};
    const RemmetSharedUser decomposed{QStringLiteral("u"), QString::fromUtf8("Rene\u0301e"), std::nullopt};
    EXPECT_EQ(precomposed, decomposed);
    EXPECT_EQ(qHash(precomposed), qHash(decomposed));
}
