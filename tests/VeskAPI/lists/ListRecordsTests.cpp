#include "tests/VeskAPI/models/ModelTestSupport.h"

#include "VeskAPI/lists/ImportJob.h"
#include "VeskAPI/lists/ListRecords.h"
#include "VeskAPI/lists/ListShareRecords.h"
#include "VeskConstants/VeskConstants.h"
#include "tests/support/ScopedBundleInfo.h"

#include <QJsonArray>

#include <limits>

using namespace vesk;
using namespace vesk::modeltest;
using Kind = DecodingError::Kind;

namespace {

const char* const summaryText = R"({"id":"l1","list_type":"STANDARD","title":"Trips","owner_user_id":"u1",
    "role":"contributor","contributor_count":2,"remmet_count":5,"created_at":1700000000,
    "updated_at":1700000000123.5,"preview_remmets":[{"title":"p","primary_image_url":"not a url",
    "mediaId":"m1"}]})";

} // namespace

TEST(VeskListSummaryTest, FieldRules) {
    runFieldCases<VeskListSummary>(
        object(summaryText),
        {
            {"access level defaults", "access_level", std::nullopt, std::nullopt},
            {"null access level defaults", "access_level", null(), std::nullopt},
            {"camel-case access level", "access_level", str("readOnly"), Kind::dataCorrupted},
            {"null generated_by defaults", "generated_by", null(), std::nullopt},
            {"upper-case generated_by", "generated_by", str("USER"), Kind::dataCorrupted},
            {"lower-case list type", "list_type", str("standard"), Kind::dataCorrupted},
            {"no created_at", "created_at", std::nullopt, Kind::keyNotFound},
            {"null updated_at", "updated_at", null(), Kind::valueNotFound},
            {"fractional count", "remmet_count", QJsonValue(5.5), Kind::typeMismatch},
            {"count as text", "contributor_count", str("2"), Kind::typeMismatch},
            {"no owner", "owner_user_id", std::nullopt, Kind::keyNotFound},
            {"no role", "role", std::nullopt, Kind::keyNotFound},
            {"null description", "description_markdown", null(), std::nullopt},
            {"description as number", "description_markdown", QJsonValue(1), Kind::typeMismatch},
            {"null previews", "preview_remmets", null(), std::nullopt},
            {"preview without title", "preview_remmets", QJsonValue(QJsonArray{QJsonObject{}}),
             Kind::keyNotFound, "preview_remmets[0].title"},
        });
}

TEST(VeskListSummaryTest, DefaultsAndEditRule) {
    QJsonObject json = object(summaryText);
    json.remove(QStringLiteral("access_level"));
    const auto defaulted = decodeObject<VeskListSummary>(json);
    EXPECT_EQ(defaulted.accessLevel, VeskListShareAccessLevel::edit);
    EXPECT_EQ(defaulted.generatedBy, VeskListGenerationSource::user);
    EXPECT_TRUE(defaulted.canEditContents());

    struct Case {
        const char* role;
        const char* access;
        bool canEdit;
    };
    for (const Case& c : {Case{"owner", "view", true}, Case{"contributor", "read_only", false},
                          Case{"contributor", "view", false}, Case{"contributor", "edit", true}}) {
        json.insert(QStringLiteral("role"), str(c.role));
        json.insert(QStringLiteral("access_level"), str(c.access));
        EXPECT_EQ(decodeObject<VeskListSummary>(json).canEditContents(), c.canEdit)
            << c.role << " " << c.access;
    }
    json.insert(QStringLiteral("list_type"), str("TODO"));
    json.insert(QStringLiteral("generated_by"), str("auto"));
    const auto todo = decodeObject<VeskListSummary>(json);
    EXPECT_EQ(todo.listType, VeskListType::todo);
    EXPECT_EQ(todo.generatedBy, VeskListGenerationSource::auto_);
}

TEST(VeskListSummaryTest, EncodingMakesDefaultsExplicitAndRoundTrips) {
    QJsonObject json = object(summaryText);
    json.remove(QStringLiteral("preview_remmets"));
    const auto summary = decodeObject<VeskListSummary>(json);
    const QByteArray encoded = json::encode(summary);
    const QJsonObject written = QJsonDocument::fromJson(encoded).object();
    EXPECT_EQ(written.value(QStringLiteral("preview_remmets")), QJsonValue(QJsonArray{}));
    EXPECT_EQ(written.value(QStringLiteral("access_level")), str("edit"));
    EXPECT_EQ(written.value(QStringLiteral("generated_by")), str("user"));
    EXPECT_FALSE(written.contains(QStringLiteral("description_markdown")));
    EXPECT_FALSE(written.contains(QStringLiteral("start_date_iso")));
    // Seconds and milliseconds both travel unconverted.
    EXPECT_EQ(written.value(QStringLiteral("created_at")).toDouble(), 1700000000.0);
    EXPECT_EQ(written.value(QStringLiteral("updated_at")).toDouble(), 1700000000123.5);
    EXPECT_TRUE(encoded.contains("\"contributor_count\":2,"));

    const auto full = decodeObject<VeskListSummary>(object(summaryText));
    EXPECT_EQ(decodeText<VeskListSummary>(json::encode(full)), full);
    const QJsonObject preview = QJsonDocument::fromJson(json::encode(full.previewRemmets.at(0))).object();
    EXPECT_EQ(preview.keys(), (QStringList{QStringLiteral("mediaId"), QStringLiteral("primary_image_url"),
                                           QStringLiteral("title")}));
}

TEST(VeskListSummaryTest, Equality) {
    const QJsonObject json = object(summaryText);
    const auto base = decodeObject<VeskListSummary>(json);

    QJsonObject other = json;
    QJsonArray previews = other.value(QStringLiteral("preview_remmets")).toArray();
    QJsonObject preview = previews.at(0).toObject();
    preview.insert(QStringLiteral("primary_image_thumbnail_url"), str("t"));
    previews.replace(0, preview);
    other.insert(QStringLiteral("preview_remmets"), previews);
    EXPECT_NE(decodeObject<VeskListSummary>(other), base);

    QJsonObject withNull = json;
    withNull.insert(QStringLiteral("description_markdown"), null());
    EXPECT_EQ(decodeObject<VeskListSummary>(withNull), base);

    QJsonObject snakeMedia = object(R"({"title":"p","media_id":"m"})");
    EXPECT_FALSE(decodeObject<VeskListPreviewRemmet>(snakeMedia).mediaID.has_value());
}

TEST(VeskListDetailTest, FieldRules) {
    const QJsonObject valid = object(R"({"list_id":"l","title":"t","list_type":"TODO","role":"contributor",
        "access_level":"view","membership_status":"none","contributor_count":3})");
    runFieldCases<VeskListDetail>(
        valid, {
                   {"no access level", "access_level", std::nullopt, Kind::keyNotFound},
                   {"null access level", "access_level", null(), Kind::valueNotFound},
                   {"no count gives 0", "contributor_count", std::nullopt, std::nullopt},
                   {"unknown membership", "membership_status", str("None"), Kind::dataCorrupted},
                   {"no membership", "membership_status", std::nullopt, Kind::keyNotFound},
               });
    QJsonObject noCount = valid;
    noCount.remove(QStringLiteral("contributor_count"));
    const auto detail = decodeObject<VeskListDetail>(noCount);
    EXPECT_EQ(detail.contributorCount, 0);
    EXPECT_EQ(detail.membershipStatus, VeskListJoinMembershipStatus::none);
    EXPECT_FALSE(detail.canEditContents());
}

TEST(ListEnumsTest, WireValues) {
    EXPECT_EQ(rawValue(VeskListShareAccessLevel::readOnly), QStringLiteral("read_only"));
    EXPECT_EQ(fromRawValue<VeskListShareAccessLevel>(QStringLiteral("read_only")),
              VeskListShareAccessLevel::readOnly);
    EXPECT_FALSE(fromRawValue<VeskListType>(QStringLiteral(" STANDARD")).has_value());
    EXPECT_EQ(rawValue(VeskListGenerationSource::auto_), QStringLiteral("auto"));
    EXPECT_EQ(rawValue(VeskListJoinMembershipStatus::none), QStringLiteral("none"));
}

// Import jobs.

namespace {
const char* const jobText = R"({"id":"j1","importType":"google_maps_import","status":"processing",
    "totalItems":15,"queuedItems":3,"processingItems":2,"completedItems":10,"failedItems":0,
    "skippedItems":0,"createdAt":1700000000000,"updatedAt":1700000001000,"title":"Paris",
    "startedAt":1.5,"sourceUrl":"https://maps.example/x"})";
}

TEST(ImportJobTest, FieldRules) {
    runFieldCases<ImportJob>(
        object(jobText),
        {
            {"canceled with one l", "status", str("canceled"), Kind::dataCorrupted},
            {"cancelled", "status", str("cancelled"), std::nullopt},
            {"other import type", "importType", str("apple_maps_import"), Kind::dataCorrupted},
            {"whole double counter", "totalItems", QJsonValue(12.0), std::nullopt},
            {"fractional counter", "totalItems", QJsonValue(12.5), Kind::typeMismatch},
            {"counter beyond 64 bits", "queuedItems", QJsonValue(1e19), Kind::dataCorrupted},
            {"no skipped", "skippedItems", std::nullopt, Kind::keyNotFound},
            {"no title", "title", std::nullopt, std::nullopt},
            {"null startedAt", "startedAt", null(), std::nullopt},
            {"no createdAt", "createdAt", std::nullopt, Kind::keyNotFound},
            {"status upper case", "status", str("QUEUED"), Kind::dataCorrupted},
        });
    runFieldCases<ImportJobStartResult>(object(R"({"importJobId":"j","status":"queued","totalItems":4})"),
                                        {
                                            {"no total", "totalItems", std::nullopt, Kind::keyNotFound},
                                            {"fraction", "totalItems", QJsonValue(4.5), Kind::typeMismatch},
                                            {"bad status", "status", str("done"), Kind::dataCorrupted},
                                        });
}

TEST(ImportJobTest, ComputedMembersAndEquality) {
    const auto job = decodeObject<ImportJob>(object(jobText));
    EXPECT_EQ(job.remainingItems(), 5);
    EXPECT_EQ(job.startedAt, 1.5);
    EXPECT_FALSE(job.completedAt.has_value());
    EXPECT_EQ(decodeObject<ImportJob>(object(jobText)), job);
    ImportJob later = job;
    later.updatedAt += 1;
    EXPECT_NE(later, job);

    struct Case {
        ImportJobStatus status;
        bool terminal;
    };
    for (const Case& c : {Case{ImportJobStatus::queued, false}, Case{ImportJobStatus::processing, false},
                          Case{ImportJobStatus::completed, true}, Case{ImportJobStatus::failed, true},
                          Case{ImportJobStatus::cancelled, true}}) {
        EXPECT_EQ(isTerminal(c.status), c.terminal) << rawValue(c.status).toStdString();
    }
}

TEST(ImportJobTest, RemainingItemsSaturates) {
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    struct Case {
        qint64 queued;
        qint64 processing;
        qint64 expected;
    };
    for (const Case& c : {Case{max, 1, max}, Case{max, max, max}, Case{min, -1, min}, Case{max, -1, max - 1},
                          Case{max - 2, 2, max}}) {
        ImportJob job;
        job.queuedItems = c.queued;
        job.processingItems = c.processing;
        EXPECT_EQ(job.remainingItems(), c.expected) << c.queued << " + " << c.processing;
    }
    // Counters that large still decode: they are exact integers within 64 bits.
    QJsonObject json = object(jobText);
    json.insert(QStringLiteral("queuedItems"), QJsonValue(max));
    json.insert(QStringLiteral("processingItems"), QJsonValue(qint64(1)));
    EXPECT_EQ(decodeObject<ImportJob>(json).remainingItems(), max);
}

// Share links and join results.

namespace {

class ScopedLinkPrefix {
public:
    explicit ScopedLinkPrefix(const QString& prefix)
        : m_bundles(QStringLiteral("VeskConstants"),
                    QJsonObject{{QStringLiteral("VESKDeepLinkScheme"), QStringLiteral("vesk")},
                                {QStringLiteral("VESKAppGroupIdentifier"), QStringLiteral("group.test.vesk")},
                                {QStringLiteral("VESKUniversalLinkPathPrefix"), prefix}}) {}

private:
    test::ScopedBundleInfo m_bundles;
};

QJsonObject linkObject(const QString& url) {
    QJsonObject json = object(R"({"token":"tok","link_id":"k"})");
    json.insert(QStringLiteral("url"), url);
    return json;
}

QString site() {
    return QStringLiteral("https://") + VeskConstants::universalLinkHost();
}

} // namespace

TEST(VeskListShareLinkTest, FieldRules) {
    ScopedLinkPrefix prefix(QStringLiteral("/"));
    runFieldCases<VeskListShareLink>(
        linkObject(QStringLiteral("https://other.example/j/1")),
        {
            {"no access level", "access_level", std::nullopt, std::nullopt},
            {"camel-case access level", "access_level", str("readOnly"), Kind::dataCorrupted},
            {"read_only", "access_level", str("read_only"), std::nullopt},
            {"no url", "url", std::nullopt, Kind::keyNotFound},
            {"url as number", "url", QJsonValue(1), Kind::typeMismatch},
            {"no token", "token", std::nullopt, Kind::keyNotFound},
            {"null expiry", "expires_at", null(), std::nullopt},
            {"expiry as text", "expires_at", str("1"), Kind::typeMismatch},
            {"flag as 1", "allows_full_web_access", QJsonValue(1), Kind::typeMismatch},
        });

    QJsonObject json = linkObject(QStringLiteral("https://other.example/j/1"));
    json.insert(QStringLiteral("expires_at"), 1500.25);
    const auto link = decodeObject<VeskListShareLink>(json);
    EXPECT_EQ(link.url.toString(), QStringLiteral("https://other.example/j/1"));
    EXPECT_EQ(link.expiresAt, Instant(1.50025));
    EXPECT_EQ(link.accessLevel, VeskListShareAccessLevel::edit);
    EXPECT_FALSE(link.allowsFullWebAccess);
}

TEST(VeskListShareLinkTest, UrlIsParsedThenMovedUnderTheBuildPrefix) {
    const QString productLink = site() + u"/j/abc";
    std::optional<VeskListShareLink> plain;
    {
        ScopedLinkPrefix prefix(QStringLiteral("/"));
        plain = decodeObject<VeskListShareLink>(linkObject(productLink));
        EXPECT_EQ(plain->url.toString(), productLink);

        const auto error = decodeFailure<VeskListShareLink>(linkObject(QStringLiteral("http://[::1")));
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->kind(), Kind::dataCorrupted);
        EXPECT_EQ(error->codingPathText(), QStringLiteral("url"));
        EXPECT_TRUE(error->description().contains(QStringLiteral("Invalid list share URL.")))
            << error->description().toStdString();
    }
    ScopedLinkPrefix prefix(QStringLiteral("/local"));
    const auto local = decodeObject<VeskListShareLink>(linkObject(productLink));
    EXPECT_EQ(local.url.toString(), site() + u"/local/j/abc");
    EXPECT_NE(local, *plain);
    EXPECT_EQ(decodeObject<VeskListShareLink>(linkObject(QStringLiteral("https://other.example/j/1")))
                  .url.toString(),
              QStringLiteral("https://other.example/j/1"));
}

TEST(VeskListJoinResultTest, FieldRules) {
    const QJsonObject valid = object(R"({"list_id":"l","role":"contributor","already_joined":false})");
    runFieldCases<VeskListJoinResult>(
        valid, {
                   {"no already_joined", "already_joined", std::nullopt, Kind::keyNotFound},
                   {"unknown role", "role", str("viewer"), Kind::dataCorrupted},
               });
    EXPECT_EQ(decodeObject<VeskListJoinResult>(valid),
              (VeskListJoinResult{QStringLiteral("l"), VeskListRole::contributor, false}));
}
