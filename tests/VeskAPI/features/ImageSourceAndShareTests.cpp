/*
 * Checks how image URLs are chosen from an item's media, its own file and list previews, and how a
 * public share's link is adapted to the configured path prefix. References are first collected in
 * order without duplicates, then reduced to a primary and a fallback, and their scheme is checked
 * when loadableURL is asked for. The share tests decode a fixture item from disk. The link tests
 * must set the bundle values through usePrefix before reading any link.
 */
#include "FeatureTestSupport.h"

#include "VeskAPI/features/PublicShareV2Response.h"
#include "VeskAPI/features/VeskImageSource.h"
#include "VeskAPI/lists/ListRecords.h"
#include "VeskConstants/VeskConstants.h"
#include "tests/support/ScopedBundleInfo.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vesk {
namespace {

namespace IS = VeskImageSource;

// The defaults describe a plain image that is neither primary nor source, so a test spells out
// just what matters to it.
RemmetMediaItem media(const char* url, bool primary = false, bool source = false,
                      std::optional<QString> mediaId = std::nullopt,
                      std::optional<QString> thumbnail = std::nullopt) {
    RemmetMediaItem m;
    m.type = QStringLiteral("image");
    m.url = QString::fromUtf8(url);
    m.isPrimary = primary;
    m.isSource = source;
    m.mediaId = std::move(mediaId);
    m.thumbnailUrl = std::move(thumbnail);
    return m;
}

// Every item gets the same file URL of its own. Whether that file may serve as an image is left to
// contentType, which is unset unless a test passes it.
RemmetItem itemWith(QList<RemmetMediaItem> list, std::optional<QString> contentType = std::nullopt) {
    RemmetItem item;
    item.media = std::move(list);
    item.contentType = std::move(contentType);
    item.publicUrl = *Url::parse(QStringLiteral("https://files.example/own.jpg"));
    return item;
}

QStringList urlsOf(const QList<IS::ImageReference>& refs) {
    QStringList out;
    for (const auto& r : refs)
        out.append(r.url.toString());
    return out;
}

TEST(VeskImageSourceTest, OrderingAndDuplicates) {
    const RemmetItem item =
        itemWith({media("https://a.example/1"), media("https://a.example/src", false, true),
                  media("https://a.example/1", true), media("https://a.example/2"),
                  media("https://a.example/both", true, true), media("not a url")});
    // Without sources, /src and /both are dropped, the latter although it is also primary. The
    // repeated /1 appears once and the text that is no URL is skipped.
    EXPECT_EQ(urlsOf(IS::mediaImageReferences(item, false)),
              (QStringList{u"https://a.example/1"_qs, u"https://a.example/2"_qs}));
    // With sources, the primaries /1 and /both come first, then the source /src, then the rest.
    // The plain /1 at the head of the list is a duplicate of the primary one.
    EXPECT_EQ(urlsOf(IS::mediaImageReferences(item, true)),
              (QStringList{u"https://a.example/1"_qs, u"https://a.example/both"_qs,
                           u"https://a.example/src"_qs, u"https://a.example/2"_qs}));
    EXPECT_EQ(IS::primary(item, false)->toString(), u"https://a.example/1"_qs);
}

TEST(VeskImageSourceTest, StableIdentifiersAndThumbnails) {
    const RemmetItem item =
        itemWith({media("https://a.example/1", false, false, QString(), u"https://a.example/t"_qs),
                  media("https://a.example/2", false, false, u"m2"_qs)});
    const auto refs = IS::mediaImageReferences(item, false);
    ASSERT_EQ(refs.size(), 2);
    // The first media id is set but is a default-constructed string, so the URL serves as the
    // identifier. A usable id takes precedence and gets the prefix "media:".
    EXPECT_EQ(refs[0].stableID, u"https://a.example/1"_qs);
    EXPECT_EQ(refs[1].stableID, u"media:m2"_qs);
    const auto thumb = refs[0].thumbnailPreferred();
    EXPECT_EQ(thumb.url.toString(), u"https://a.example/t"_qs);
    // The suffix keeps the thumbnail's identifier apart from that of the full image, which comes
    // from the same media entry.
    EXPECT_EQ(thumb.stableID, u"https://a.example/1#thumbnail"_qs);
    EXPECT_FALSE(thumb.thumbnailURL.has_value());
    // A reference without a thumbnail comes back unchanged.
    EXPECT_EQ(refs[1].thumbnailPreferred(), refs[1]);
    const auto both = IS::remoteImageReferences(item, false).thumbnailPreferred();
    EXPECT_EQ(both.primary, thumb);
    EXPECT_EQ(both.fallback, refs[1]);
}

TEST(VeskImageSourceTest, PrimaryAndFallback) {
    // With no media, the item's own file becomes the primary. The content type is compared without
    // regard to case, and a missing or non-image type gives no reference at all.
    const auto noMedia = IS::remoteImageReferences(itemWith({}, u"IMAGE/JPEG"_qs), false);
    ASSERT_TRUE(noMedia.primary.has_value());
    EXPECT_EQ(noMedia.primary->stableID, u"https://files.example/own.jpg"_qs);
    EXPECT_FALSE(noMedia.fallback.has_value());
    EXPECT_EQ(IS::remoteImageReferences(itemWith({}, u"text/html"_qs), false), IS::References{});
    EXPECT_EQ(IS::remoteImageReferences(itemWith({}), false), IS::References{});
    const auto one =
        IS::remoteImageURLs(itemWith({media("https://files.example/own.jpg")}, u"image/png"_qs), false);
    EXPECT_EQ(one.primary, Url::parse(u"https://files.example/own.jpg"_qs));
    // The single media entry has the same URL as the item's own file, and the file is still
    // returned as fallback. Duplicates are removed among media entries, not between these two.
    EXPECT_EQ(one.fallback, Url::parse(u"https://files.example/own.jpg"_qs));
    const auto two = IS::remoteImageURLs(
        itemWith({media("https://a.example/1"), media("https://a.example/2")}, u"image/png"_qs), false);
    // A second media image takes precedence over the item's own file as fallback.
    EXPECT_EQ(two.fallback, Url::parse(u"https://a.example/2"_qs));
    EXPECT_EQ(IS::fallback(itemWith({}, u"video/mp4"_qs)), std::nullopt);
}

TEST(VeskImageSourceTest, OnlyWebUrlsAreHandedToTheLoader) {
    const RemmetItem item = itemWith({media("file:///etc/passwd", true), media("data:image/png;base64,AAAA"),
                                      media("https://a.example/ok"), media("HTTP://A.example/upper"),
                                      media("ftp://a.example/x")});
    const auto refs = IS::mediaImageReferences(item, false);
    // The references are built as sent...
    ASSERT_EQ(refs.size(), 5);
    EXPECT_EQ(refs[0].url.toString(), u"file:///etc/passwd"_qs);
    // ...but only http and https reach a loader.
    QList<bool> loadable;
    for (const auto& r : refs)
        loadable.append(r.loadableURL().has_value());
    // The values follow the order of the media list. The fourth is accepted because the scheme is
    // compared without regard to case.
    EXPECT_EQ(loadable, (QList<bool>{false, false, true, true, false}));
    EXPECT_EQ(refs[2].loadableURL(), QUrl(u"https://a.example/ok"_qs));
}

// A stand-alone type with the three members that listPreviewReference reads. The same call also
// takes VeskListPreviewRemmet below, so the function is not tied to one preview type.
struct Preview {
    std::optional<QString> primaryImageURL;
    std::optional<QString> primaryImageThumbnailURL;
    std::optional<QString> mediaID;
};

TEST(VeskImageSourceTest, ListPreviews) {
    // Spaces and the line break around the URL are trimmed. The ftp thumbnail is dropped without
    // losing the reference to the main image.
    const auto ref =
        IS::listPreviewReference(Preview{u"  https://a.example/p.jpg \n"_qs, u"ftp://a.example/t"_qs, {}});
    ASSERT_TRUE(ref.has_value());
    EXPECT_EQ(ref->stableID, u"https://a.example/p.jpg"_qs);
    EXPECT_FALSE(ref->thumbnailURL.has_value());
    EXPECT_EQ(
        IS::listPreviewReference(Preview{u"https://a.example/p.jpg"_qs, u"https://a.example/t"_qs, u"m"_qs})
            ->stableID,
        u"media:m"_qs);
    // Unlike media references, a preview URL is checked when the reference is built: it needs a
    // web scheme and a host.
    for (const char* bad :
         {"ftp://a.example/p.jpg", "https:///nohost", "mailto:a@b.example", "relative/path"})
        EXPECT_FALSE(IS::listPreviewReference(Preview{QString::fromLatin1(bad), {}, {}}).has_value()) << bad;
    EXPECT_FALSE(IS::listPreviewReference(Preview{}).has_value());
    // The lists' own preview record.
    VeskListPreviewRemmet listPreview;
    listPreview.primaryImageURL = u"https://a.example/l.jpg"_qs;
    listPreview.mediaID = u"m9"_qs;
    EXPECT_EQ(IS::listPreviewReference(listPreview)->stableID, u"media:m9"_qs);
}

// --- public share

QJsonObject detailItem() {
    // The test folder's absolute path, given to every test target by Qt's test module.
    QFile file(QStringLiteral(QT_TESTCASE_SOURCEDIR "/VeskAPI/models/fixtures/detail_v2.json"));
    // ASSERT_TRUE cannot be used in a function that returns a value. If the file does not open,
    // the test is marked as failed and an empty item is returned.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object()[u"item"_qs].toObject();
}

PublicShareV2Response shareWith(const QJsonObject& extra) {
    QJsonObject o = extra;
    // Set last, so it replaces any item that extra may hold.
    o[u"item"_qs] = detailItem();
    return json::decode<PublicShareV2Response>(QJsonDocument(o).toJson(), &PublicShareV2Response::decode);
}

class ShareLinkPrefix : public ::testing::Test {
protected:
    // Can be called again within a test to switch the prefix, as the share URL test does.
    void usePrefix(const QString& prefix) {
        bundles.set(QStringLiteral("VeskConstants"),
                    QJsonObject{{u"VESKDeepLinkScheme"_qs, u"vesk-test"_qs},
                                {u"VESKAppGroupIdentifier"_qs, u"group.example.vesk.test"_qs},
                                {u"VESKUniversalLinkPathPrefix"_qs, prefix}});
    }
    test::ScopedBundleInfo bundles;
};

TEST_F(ShareLinkPrefix, ShareUrlIsRewrittenForThisBuild) {
    usePrefix(u"/dev"_qs);
    // Read after usePrefix, so the host and the links under test come from the same bundle values.
    const QString host = VeskConstants::universalLinkHost();
    const auto link = [&](const QString& path) {
        return QJsonObject{{u"shareUrl"_qs, QString(u"https://"_qs + host + path)}};
    };
    // The prefix is put in front of the path once: /s/abc becomes /dev/s/abc, while a path that
    // already starts with /dev, or is just /dev, stays as it is.
    EXPECT_EQ(shareWith(link(u"/s/abc"_qs)).shareUrl()->toString(), u"https://"_qs + host + u"/dev/s/abc"_qs);
    EXPECT_EQ(shareWith(link(u"/dev/s/abc"_qs)).shareUrl()->toString(),
              u"https://"_qs + host + u"/dev/s/abc"_qs);
    EXPECT_EQ(shareWith(link(u"/dev"_qs)).shareUrl()->toString(), u"https://"_qs + host + u"/dev"_qs);
    // A link to another host is left alone, even though its path lacks the prefix.
    EXPECT_EQ(
        shareWith(QJsonObject{{u"shareUrl"_qs, u"https://other.example/s/abc"_qs}}).shareUrl()->toString(),
        u"https://other.example/s/abc"_qs);
    // A prefix of a single slash acts like none, so the path does not get a doubled slash.
    usePrefix(u"/"_qs);
    EXPECT_EQ(shareWith(link(u"/s/abc"_qs)).shareUrl()->toString(), u"https://"_qs + host + u"/s/abc"_qs);
}

TEST(PublicShareV2ResponseTest, Decoding) {
    const auto onlyItem = shareWith({});
    EXPECT_FALSE(onlyItem.shareUrlString || onlyItem.savedId || onlyItem.shareUrl());
    EXPECT_FALSE(shareWith(QJsonObject{{u"shareUrl"_qs, QJsonValue::Null}}).shareUrlString.has_value());
    // The raw string is kept even though it is no URL; parsing happens in shareUrl(), which then
    // returns nothing. Decoding itself fails just for a wrong JSON type, such as the number 5
    // below, or a missing item.
    const auto notUrl = shareWith(QJsonObject{{u"shareUrl"_qs, u"not a url"_qs}, {u"savedId"_qs, u"s1"_qs}});
    EXPECT_EQ(notUrl.shareUrlString, u"not a url"_qs);
    EXPECT_FALSE(notUrl.shareUrl().has_value());
    EXPECT_EQ(notUrl.savedId, u"s1"_qs);
    EXPECT_THROW(shareWith(QJsonObject{{u"shareUrl"_qs, 5}}), DecodingError);
    EXPECT_THROW((void)json::decode<PublicShareV2Response>(QByteArray(R"({"shareUrl":"https://a.example"})"),
                                                           &PublicShareV2Response::decode),
                 DecodingError);
}

} // namespace
} // namespace vesk
