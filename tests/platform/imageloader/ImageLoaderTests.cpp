// The remote picture loader against a loopback server: what it refuses before any request,
// what it refuses on the way (size, redirects, answers), and its disk cache.

#include "platform/imageloader/ImageLoader.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/RunTask.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::FakeHttpReply;

QByteArray pngBytes(QColor colour, QSize size = {4, 3}) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

class ImageLoaderTest : public testing::Test {
protected:
    std::optional<ImageLoadResult> loadWith(ImageLoader& loader, const QUrl& url) {
        std::optional<ImageLoadResult> result;
        QObject context;
        loader.load(url, &context, [&](const ImageLoadResult& r) { result = r; });
        EXPECT_FALSE(result) << "the completion must not run inside load()";
        test::spinUntil([&] { return result.has_value(); }, std::chrono::seconds(10));
        return result;
    }
    std::optional<ImageLoadResult> load(const QUrl& url) {
        ImageLoader loader(options);
        return loadWith(loader, url);
    }

    test::TemporaryXdgHome home;
    test::FakeHttpServer server;
    ImageLoaderOptions options;
};

TEST_F(ImageLoaderTest, OnlyHttpAndHttpsWithAHostAreLoaded) {
    struct Case {
        const char* url;
        bool loadable;
    };
    const Case cases[] = {
        {"http://images.example/a.png", true}, {"HTTPS://images.example/a.png", true},
        {"file:///etc/passwd", false},         {"data:image/png;base64,iVBORw0KGgo=", false},
        {"vesk://remmet/abc", false},          {"ftp://images.example/a.png", false},
        {"http:///no-host.png", false},        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(ImageLoader::isLoadableUrl(QUrl(QString::fromUtf8(c.url))), c.loadable);
        if (!c.loadable) {
            const auto result = load(QUrl(QString::fromUtf8(c.url)));
            ASSERT_TRUE(result);
            EXPECT_EQ(result->failure, ImageLoadFailure::unsupportedScheme);
            EXPECT_TRUE(result->image.isNull());
        }
    }
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(ImageLoaderTest, LoadsOnceThenServesFromTheCacheUnderTheUsersCacheFolder) {
    server.on("GET", QStringLiteral("/a.png"), FakeHttpReply::with(200, pngBytes(Qt::red)));
    ImageLoader loader(options);
    EXPECT_EQ(loader.cacheDirectory(), home.cache() + QStringLiteral("/Vesk/Images"));
    const QUrl url = server.url(QStringLiteral("/a.png"));

    const auto first = loadWith(loader, url);
    ASSERT_TRUE(first);
    ASSERT_FALSE(first->failure);
    EXPECT_FALSE(first->fromCache);
    EXPECT_EQ(first->image.size(), QSize(4, 3));
    EXPECT_EQ(first->image.pixelColor(0, 0), QColor(Qt::red));
    ASSERT_TRUE(QFile::exists(loader.cachePath(url)));
    EXPECT_EQ(QFile(loader.cachePath(url)).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    const auto second = loadWith(loader, url);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->failure);
    EXPECT_TRUE(second->fromCache);
    EXPECT_EQ(second->image.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(server.requests().size(), 1);
}

// A JPEG of 400 x 300 stored pixels, shown turned a quarter (300 x 400) when told so.
QByteArray jpegBytes(QImageIOHandler::Transformations turn) {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(Qt::green);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setTransformation(turn);
    writer.write(image);
    return buffer.data();
}

TEST_F(ImageLoaderTest, WithACoverSizeThePictureIsDecodedJustLargeEnoughToCoverIt) {
    server.on("GET", QStringLiteral("/plain.jpg"),
              FakeHttpReply::with(200, jpegBytes(QImageIOHandler::TransformationNone)));
    server.on("GET", QStringLiteral("/turned.jpg"),
              FakeHttpReply::with(200, jpegBytes(QImageIOHandler::TransformationRotate90)));
    struct Case {
        const char* path;
        QSize cover;
        QSize decoded;
    };
    for (const Case& c :
         {Case{"/plain.jpg", {}, {400, 300}}, Case{"/plain.jpg", {100, 40}, {100, 75}},
          Case{"/plain.jpg", {100, 300}, {400, 300}}, Case{"/plain.jpg", {800, 600}, {400, 300}},
          // Covered as it is shown, upright.
          Case{"/turned.jpg", {150, 100}, {150, 200}}}) {
        SCOPED_TRACE(testing::Message() << c.path << " " << c.cover.width() << "x" << c.cover.height());
        // Fresh each time: from the network and from the cache alike.
        QTemporaryDir cache;
        options.cacheDirectory = cache.path();
        ImageLoader loader(options);
        for (int round = 0; round < 2; ++round) {
            std::optional<ImageLoadResult> result;
            QObject context;
            loader.load(
                server.url(QString::fromLatin1(c.path)), &context,
                [&](const ImageLoadResult& r) { result = r; }, c.cover);
            ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); }, std::chrono::seconds(10)));
            ASSERT_FALSE(result->failure);
            EXPECT_EQ(result->fromCache, round == 1);
            EXPECT_EQ(result->image.size(), c.decoded);
        }
    }
}

// Bytes the program holds are decoded as downloaded ones are, later and on this thread, and
// leave nothing in the cache.
TEST_F(ImageLoaderTest, LocalBytesAreDecodedAtTheCoverSizeAndNeverCached) {
    QTemporaryDir cache;
    options.cacheDirectory = cache.path();
    ImageLoader loader(options);
    const struct {
        const char* name;
        QByteArray bytes;
        QSize cover;
        std::optional<ImageLoadFailure> failure;
        QSize decoded;
    } cases[] = {
        {"a photo, covered",
         jpegBytes(QImageIOHandler::TransformationNone),
         {100, 40},
         std::nullopt,
         {100, 75}},
        {"a photo in full", jpegBytes(QImageIOHandler::TransformationNone), {}, std::nullopt, {400, 300}},
        {"no picture", "not a picture", {100, 40}, ImageLoadFailure::undecodable, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ImageLoadResult> result;
        QObject context;
        loader.decodeLocal(
            c.bytes, &context, [&](const ImageLoadResult& r) { result = r; }, c.cover);
        EXPECT_FALSE(result) << "the completion must not run inside decodeLocal()";
        ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); }, std::chrono::seconds(10)));
        EXPECT_EQ(result->failure, c.failure);
        EXPECT_EQ(result->image.size(), c.decoded);
        EXPECT_FALSE(result->fromCache);
    }
    EXPECT_TRUE(QDir(cache.path()).isEmpty(QDir::Files));
}

TEST_F(ImageLoaderTest, FailuresOnTheWayComeBackAsTheirReasonAndAreNotCached) {
    server.on("GET", QStringLiteral("/big.png"), FakeHttpReply::with(200, QByteArray(2048, 'x')));
    server.on("GET", QStringLiteral("/missing.png"), FakeHttpReply::with(404, "no"));
    server.on("GET", QStringLiteral("/error.png"), FakeHttpReply::with(500, pngBytes(Qt::blue)));
    server.on("GET", QStringLiteral("/closed.png"), FakeHttpReply::closed());
    server.on("GET", QStringLiteral("/text.png"), FakeHttpReply::with(200, "not a picture"));
    const auto redirect = [](QByteArray location) {
        return FakeHttpReply::with(302, {}, {{"Location", location}});
    };
    server.on("GET", QStringLiteral("/to-file"), redirect("file:///etc/passwd"));
    server.on("GET", QStringLiteral("/to-data"), redirect("data:image/png;base64,iVBORw0KGgo="));
    server.on("GET", QStringLiteral("/to-custom"), redirect("vesk://remmet/abc"));
    server.on("GET", QStringLiteral("/loop"), redirect("/loop"));
    options.maximumBytes = 1024;
    options.maximumRedirects = 3;

    struct Case {
        const char* path;
        ImageLoadFailure failure;
    };
    const Case cases[] = {
        {"/big.png", ImageLoadFailure::tooLarge},        {"/missing.png", ImageLoadFailure::httpStatus},
        {"/error.png", ImageLoadFailure::httpStatus},    {"/closed.png", ImageLoadFailure::network},
        {"/text.png", ImageLoadFailure::undecodable},    {"/to-file", ImageLoadFailure::redirectRefused},
        {"/to-data", ImageLoadFailure::redirectRefused}, {"/to-custom", ImageLoadFailure::redirectRefused},
        {"/loop", ImageLoadFailure::redirectRefused},
    };
    ImageLoader loader(options);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QUrl url = server.url(QString::fromUtf8(c.path));
        const auto result = loadWith(loader, url);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->failure, c.failure);
        EXPECT_TRUE(result->image.isNull());
        EXPECT_FALSE(QFile::exists(loader.cachePath(url)));
    }
    // The loop was followed three times, then refused.
    int loops = 0;
    for (const auto& request : server.requests())
        loops += request.path == QStringLiteral("/loop");
    EXPECT_EQ(loops, 4);
}

TEST_F(ImageLoaderTest, FollowsARedirectToAnotherHttpAddressAndCachesUnderTheFirst) {
    server.on("GET", QStringLiteral("/old.png"), FakeHttpReply::with(301, {}, {{"Location", "/new.png"}}));
    server.on("GET", QStringLiteral("/new.png"), FakeHttpReply::with(200, pngBytes(Qt::green)));
    ImageLoader loader(options);
    const QUrl url = server.url(QStringLiteral("/old.png"));
    const auto result = loadWith(loader, url);
    ASSERT_TRUE(result);
    ASSERT_FALSE(result->failure) << static_cast<int>(*result->failure);
    EXPECT_EQ(result->image.pixelColor(1, 1), QColor(Qt::green));
    EXPECT_TRUE(QFile::exists(loader.cachePath(url)));
}

TEST_F(ImageLoaderTest, AnAnswerSlowerThanTheTimeOutIsANetworkFailure) {
    server.on("GET", QStringLiteral("/slow.png"), FakeHttpReply::held(200, pngBytes(Qt::red)));
    options.timeout = std::chrono::milliseconds(100);
    const auto result = load(server.url(QStringLiteral("/slow.png")));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->failure, ImageLoadFailure::network);
}

TEST_F(ImageLoaderTest, AContextGoneBeforeTheAnswerGetsNoCompletionAndStopsTheDownload) {
    server.on("GET", QStringLiteral("/held.png"), FakeHttpReply::held(200, pngBytes(Qt::red)));
    ImageLoader loader(options);
    bool called = false;
    auto context = std::make_unique<QObject>();
    loader.load(server.url(QStringLiteral("/held.png")), context.get(),
                [&](const ImageLoadResult&) { called = true; });
    ASSERT_TRUE(test::spinUntil([&] { return server.heldCount() == 1; }));
    context.reset();
    server.releaseHeld();
    // A second load finishing shows the first one had its chance to call back.
    const auto after = loadWith(loader, QUrl(QStringLiteral("file:///x")));
    ASSERT_TRUE(after);
    EXPECT_FALSE(called);
}

TEST_F(ImageLoaderTest, TheCacheDropsTheOldestPicturesWhenItGrowsPastItsCap) {
    const QByteArray red = pngBytes(Qt::red, {64, 64});
    server.on("GET", QStringLiteral("/1.png"), FakeHttpReply::with(200, red));
    server.on("GET", QStringLiteral("/2.png"), FakeHttpReply::with(200, pngBytes(Qt::blue, {64, 64})));
    options.maximumCacheBytes = red.size() + red.size() / 2;
    ImageLoader loader(options);
    const QUrl first = server.url(QStringLiteral("/1.png"));
    const QUrl second = server.url(QStringLiteral("/2.png"));
    ASSERT_TRUE(loadWith(loader, first));
    ASSERT_TRUE(QFile::exists(loader.cachePath(first)));
    // Make the first file clearly older than the second.
    QFile file(loader.cachePath(first));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    ASSERT_TRUE(loadWith(loader, second));
    EXPECT_FALSE(QFile::exists(loader.cachePath(first)));
    EXPECT_TRUE(QFile::exists(loader.cachePath(second)));
}

} // namespace
} // namespace vesk
