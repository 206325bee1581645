// The resolver over the MIME bundles that real drags and pastes carry, the link detector's
// grammar, and the file rules.

#include "CaptureTestSupport.h"
#include "VeskMac/capture/ContentTypes.h"
#include "VeskMac/capture/DropFileStore.h"
#include "VeskMac/capture/DropPasteboardEntry.h"
#include "VeskMac/capture/DropPayloadResolver.h"
#include "tests/support/RunTask.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vesk {
namespace {

using test::mimeBundle;
using test::utf16;

Url url(const char* text) {
    return *Url::parse(QString::fromUtf8(text));
}

DropItem link(const char* u, std::optional<QString> title = std::nullopt,
              std::optional<QString> shared = std::nullopt) {
    return DropItem::link(DroppedLink{url(u), std::move(title), std::move(shared)});
}

QList<DropItem> resolveBundle(const QMimeData& mime) {
    const QList<DropPasteboardEntry> entries =
        DropPasteboardEntry::read(DropPasteboard::fromMimeData(mime), QStringLiteral("/nonexistent"));
    return test::runTask(DropPayloadResolver().resolve(entries));
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray weblocXml(const char* target) {
    return QByteArray(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>URL</key><string>)") +
           target + "</string></dict></plist>";
}

class BundleTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("Folder")));
        writeFile(dir.filePath(QStringLiteral("Recipe.webloc")), weblocXml("https://food.example/soup"));
    }
    QByteArray fileUri(const char* name) const {
        return QUrl::fromLocalFile(dir.filePath(QString::fromUtf8(name))).toEncoded();
    }
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    QTemporaryDir dir;
};

TEST_F(BundleTest, RealDragsAndPastesResolveToTheirItems) {
    using Formats = std::vector<std::pair<const char*, QByteArray>>;
    struct Case {
        const char* name;
        Formats formats;
        QList<DropItem> expected;
    };
    const QByteArray article = "https://news.example.com/2026/article?id=7";
    const QByteArray picture = "https://cdn.example.com/img/cat.png";
    const std::vector<Case> cases{
        {"Firefox link drag",
         {{"text/x-moz-url", utf16(QStringLiteral("https://news.example.com/2026/article?id=7\nA Headline"))},
          {"text/x-moz-url-data", utf16(QString::fromLatin1(article))},
          {"text/x-moz-url-desc", utf16(QStringLiteral("A Headline"))},
          {"application/x-moz-custom-clipdata", QByteArray("\0\0\0\0", 4)},
          {"text/_moz_htmlcontext", utf16(QStringLiteral("<html><body></body></html>"))},
          {"text/html", "<a href=\"" + article + "\">A Headline</a>"},
          {"text/plain", article},
          {"text/uri-list", article + "\r\n"},
          {"_NETSCAPE_URL", article + "\nA Headline"}},
         {link("https://news.example.com/2026/article?id=7", QStringLiteral("A Headline"))}},
        {"Chromium link drag",
         {{"text/uri-list", article + "\r\n"},
          {"_NETSCAPE_URL", article + "\nA Headline"},
          {"text/html", "<a href=\"" + article + "\">A Headline</a>"},
          {"text/plain", article},
          {"text/plain;charset=utf-8", article},
          {"chromium/x-renderer-taint", ""}},
         {link("https://news.example.com/2026/article?id=7", QStringLiteral("A Headline"))}},
        {"Firefox link with a blank title",
         {{"text/x-moz-url", utf16(QStringLiteral("https://x.example/\n  "))},
          {"text/plain", "https://x.example/"}},
         {link("https://x.example/")}},
        {"Chromium link, only _NETSCAPE_URL",
         {{"_NETSCAPE_URL", "HTTPS://Upper.Example/Path\nUpper"}},
         {link("HTTPS://Upper.Example/Path", QStringLiteral("Upper"))}},
        {"Firefox image drag: its address wins over its bytes",
         {{"text/x-moz-url", utf16(QString::fromLatin1(picture + "\ncat.png"))},
          {"text/uri-list", picture},
          {"text/html", "<img src=\"" + picture + "\" alt=\"\">"},
          {"application/x-moz-nativeimage", "native"},
          {"image/png", "\x89PNG-bytes"},
          {"text/plain", picture}},
         {link("https://cdn.example.com/img/cat.png", QStringLiteral("cat.png"))}},
        {"Chromium image drag",
         {{"text/uri-list", picture},
          {"_NETSCAPE_URL", picture + "\n"},
          {"text/html", "<img src=\"" + picture + "\">"},
          {"XdndDirectSave0", "cat.png"},
          {"image/png", "\x89PNG-bytes"}},
         {link("https://cdn.example.com/img/cat.png")}},
        {"image bytes alone",
         {{"image/png", "\x89PNG-bytes"}},
         {DropItem::image(DroppedImage{DropImageSource::data("\x89PNG-bytes", UTType(contentTypes::png())),
                                       std::nullopt, std::nullopt})}},
        {"image bytes in two types: the first in order",
         {{"application/x-qt-image", "qt"}, {"image/jpeg", "jpeg-bytes"}, {"image/png", "png-bytes"}},
         {DropItem::image(DroppedImage{DropImageSource::data("jpeg-bytes", UTType(contentTypes::jpeg())),
                                       std::nullopt, std::nullopt})}},
        {"file manager drag of one photo",
         {{"text/uri-list", fileUri("Cat Photo.JPG") + "\r\n"},
          {"x-special/gnome-copied-files", "copy\n" + fileUri("Cat Photo.JPG")},
          {"text/plain", path("Cat Photo.JPG").toUtf8()}},
         {DropItem::image(DroppedImage{DropImageSource::file(path("Cat Photo.JPG")),
                                       QStringLiteral("Cat Photo.JPG"), std::nullopt})}},
        {"file manager drag of a photo, a PDF, a folder and a note",
         {{"text/uri-list", fileUri("a.png") + "\r\n" + fileUri("Paper.pdf") + "\r\n" + fileUri("Folder") +
                                "\r\n" + fileUri("notes") + "\r\n"}},
         {DropItem::image(
              DroppedImage{DropImageSource::file(path("a.png")), QStringLiteral("a.png"), std::nullopt}),
          DropItem::pdf(path("Paper.pdf")),
          DropItem::unsupported(contentTypes::folder(), QStringLiteral("Folder")),
          DropItem::unsupported(std::nullopt, QStringLiteral("notes"))}},
        {"file of a type that cannot be saved",
         {{"text/uri-list", fileUri("archive.zip")}},
         {DropItem::unsupported(QStringLiteral("public.zip-archive"), QStringLiteral("archive.zip"))}},
        {"web-location file",
         {{"text/uri-list", fileUri("Recipe.webloc")}},
         {link("https://food.example/soup", QStringLiteral("Recipe"))}},
        {"text with a link inside a sentence",
         {{"text/plain", "Read this: https://example.com/a."}},
         {link("https://example.com/a", std::nullopt, QStringLiteral("Read this: https://example.com/a."))}},
        {"text that is exactly one link",
         {{"text/plain;charset=utf-8", "  https://example.com/exact \n"}},
         {link("https://example.com/exact")}},
        {"text with a mail address, then two links",
         {{"text/plain", "mail me at a@b.com or see www.first.example/x, then https://second.example"}},
         {link(
             "http://www.first.example/x", std::nullopt,
             QStringLiteral("mail me at a@b.com or see www.first.example/x, then https://second.example"))}},
        {"text with only a mail address",
         {{"text/plain", "write to someone@example.com"}},
         {DropItem::text(QStringLiteral("write to someone@example.com"))}},
        {"text without a link",
         {{"text/plain", "  just some words\n"}},
         {DropItem::text(QStringLiteral("just some words"))}},
        {"blank text",
         {{"text/plain", " \n "}},
         {DropItem::unsupported(contentTypes::plainText(), std::nullopt)}},
        {"a colour",
         {{"application/x-color", QByteArray("\xff\xff\0\0\0\0\xff\xff", 8)}},
         {DropItem::unsupported(QStringLiteral("application/x-color"), std::nullopt)}},
        {"a mail link in the uri-list falls through to its text",
         {{"text/uri-list", "mailto:a@b.com"}, {"text/plain", "a@b.com"}},
         {DropItem::text(QStringLiteral("a@b.com"))}},
        {"an ftp link",
         {{"text/uri-list", "ftp://files.example/x.iso"}},
         {DropItem::unsupported(contentTypes::url(), std::nullopt)}},
    };
    ASSERT_EQ(cases.size(), 21u);
    for (const Case& c : cases) {
        auto mime = mimeBundle(c.formats);
        EXPECT_EQ(resolveBundle(*mime), c.expected) << c.name;
    }
}

TEST(LinkDetectorTest, FindsTheFirstWebLinkAsPeopleWriteThem) {
    struct Case {
        const char* text;
        std::optional<const char*> link;
    };
    const std::vector<Case> cases{
        {"https://example.com", "https://example.com"},
        {"(see https://example.com/a_(b))", "https://example.com/a_(b)"},
        {"(see https://example.com/a)", "https://example.com/a"},
        {"Visit example.com/path?q=1!", "http://example.com/path?q=1"},
        {"www.example.org", "http://www.example.org"},
        {"\"https://quoted.example/x\"", "https://quoted.example/x"},
        {"go to x.io:8080/y; ok", "http://x.io:8080/y"},
        {"x.io:65535/y", "http://x.io:65535/y"},
        {"x.io:123456/y", std::nullopt},
        {"x.io:/y", std::nullopt},
        {"x.io:80a/y", std::nullopt},
        {"mailto:a@b.com and tel:+15551234567", std::nullopt},
        {"call +1 555-123-4567 or 555.123.4567", std::nullopt},
        {"ftp://files.example/x then http://later.example", "http://later.example"},
        {"file:///etc/passwd", std::nullopt},
        {"e.g. this, i.e. that, v1.2 and readme", std::nullopt},
        {"user@example.com/path", std::nullopt},
        {"https://", std::nullopt},
        {"Ünïcode https://bücher.example/straße", "https://xn--bcher-kva.example/stra%C3%9Fe"},
        {"", std::nullopt},
    };
    const LinkDetector detector;
    for (const Case& c : cases) {
        const std::optional<Url> found = detector.firstWebLink(QString::fromUtf8(c.text));
        if (c.link) {
            ASSERT_TRUE(found) << c.text;
            EXPECT_EQ(found->toString(), QString::fromUtf8(*c.link)) << c.text;
        } else {
            EXPECT_FALSE(found) << c.text << " found " << (found ? found->toString().toStdString() : "");
        }
    }
}

TEST(LinkDetectorTest, RunsOfClosingBracketsAreTrimmedAsShortOnesAre) {
    // Two million brackets: trimming that recounted the token for every bracket it removes
    // would take the better part of an hour on this token.
    constexpr qsizetype run = 2'000'000;
    const QString closing(run, u')');
    const QString opening(run / 2, u'(');
    const QString balanced = opening + QString(run / 2, u')');
    QString punctuated;
    QString mixed;
    for (qsizetype i = 0; i < run / 2; ++i) {
        punctuated += QStringLiteral(".)");
        mixed += i % 2 ? QStringLiteral("]}") : QStringLiteral(")!");
    }
    struct Case {
        const char* name;
        QString text;
        std::optional<QString> link;
    };
    const std::vector<Case> cases{
        {"a few closing brackets", QStringLiteral("x.com/a)))"), QStringLiteral("http://x.com/a")},
        {"one bracket more than opened", QStringLiteral("https://x.example/(a))"),
         QStringLiteral("https://x.example/(a)")},
        {"only brackets after the host", QStringLiteral("x.com/)]}"), QStringLiteral("http://x.com/")},
        {"a run of closing brackets", QStringLiteral("x.com/a") + closing, QStringLiteral("http://x.com/a")},
        {"a bracketed link, then a run", QStringLiteral("(https://x.example/a") + closing,
         QStringLiteral("https://x.example/a")},
        {"a balanced pair, then a run", QStringLiteral("https://x.example/a(b)") + closing,
         QStringLiteral("https://x.example/a(b)")},
        {"opened as often as closed, then one more", QStringLiteral("https://x.example/") + balanced + u')',
         QStringLiteral("https://x.example/") + balanced},
        {"brackets between full stops", QStringLiteral("https://x.example/a") + punctuated,
         QStringLiteral("https://x.example/a")},
        {"three kinds of bracket and exclamation marks", QStringLiteral("https://x.example/a") + mixed,
         QStringLiteral("https://x.example/a")},
        {"nothing but brackets", closing, std::nullopt},
    };
    const LinkDetector detector;
    for (const Case& c : cases) {
        const std::optional<Url> found = detector.firstWebLink(c.text);
        ASSERT_EQ(found.has_value(), c.link.has_value()) << c.name;
        if (found) {
            EXPECT_EQ(found->toString(), *c.link) << c.name;
        }
    }
}

TEST(LinkDetectorTest, TenThousandLinksGiveTheFirst) {
    QString text;
    for (int i = 0; i < 10'000; ++i)
        text += QStringLiteral("someone%1@mail.example https://example.com/%1 ").arg(i);
    const DropItem item = DropPayloadResolver().resolveText(text);
    ASSERT_EQ(item.kind(), DropItem::Case::link);
    EXPECT_EQ(item.linkValue().url.toString(), QStringLiteral("https://example.com/0"));
    EXPECT_EQ(item.linkValue().sharedText, text);
}

class ResolveFileTest : public testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
};

TEST_F(ResolveFileTest, WebLocationFilesAreReadStrictlyAndOnlyUpToTheCap) {
    writeFile(
        path("binary.webloc"),
        QByteArray::fromHex("62706c6973743030d101025355524c5f101368747470733a2f2f62696e2e6578616d706c65080b0f"
                            "0000000000000101000000000000000300000000000000000000000000000025"));
    writeFile(path("ftp.webloc"), weblocXml("ftp://x.example/"));
    writeFile(path("array.webloc"),
              "<?xml version=\"1.0\"?><plist "
              "version=\"1.0\"><array><string>https://x.example</string></array></plist>");
    writeFile(path("garbage.webloc"), "not a property list");
    QByteArray big = weblocXml("https://big.example/");
    big.insert(big.indexOf("<dict>"), QByteArray(DropPayloadResolver::maximumLocationFileSize, ' '));
    writeFile(path("big.webloc"), big);
    const auto padded = [](qint64 size) {
        QByteArray bytes = weblocXml("https://cap.example/");
        bytes.insert(bytes.indexOf("<dict>"), QByteArray(size - bytes.size(), ' '));
        return bytes;
    };
    writeFile(path("at-cap.webloc"), padded(DropPayloadResolver::maximumLocationFileSize));
    writeFile(path("past-cap.webloc"), padded(DropPayloadResolver::maximumLocationFileSize + 1));
    // Binary, 74 bytes: "URL" is a UTF-16 string with a NUL inside ("http://a\0b").
    writeFile(path("nul.webloc"),
              QByteArray::fromHex("62706c6973743030d101025355524c6a0068007400740070003a002f002f006100000062"
                                  "0008000b000f00000000000002010000000000000003000000000000000000000000000000"
                                  "24"));
    writeFile(path("nul-xml.webloc"), weblocXml("https://x.example/&#0;b"));

    const DropPayloadResolver resolver;
    const QString location = contentTypes::webInternetLocation();
    EXPECT_EQ(resolver.resolveFile(path("binary.webloc"), std::nullopt),
              link("https://bin.example", QStringLiteral("binary")));
    EXPECT_EQ(resolver.resolveFile(path("at-cap.webloc"), std::nullopt),
              link("https://cap.example/", QStringLiteral("at-cap")));
    for (const char* name : {"ftp.webloc", "array.webloc", "garbage.webloc", "big.webloc", "past-cap.webloc",
                             "nul.webloc", "nul-xml.webloc", "missing.webloc"}) {
        EXPECT_EQ(resolver.resolveFile(path(name), std::nullopt),
                  DropItem::unsupported(location, QString::fromUtf8(name)))
            << name;
    }
}

// Runs work on a thread of its own and waits for it with a hard time-out. After that, a
// reader blocked opening one of the FIFOs is let go by opening them for writing (as often as
// it goes on to the next one), so a regression fails the test instead of hanging it.
template <typename F>
std::optional<std::invoke_result_t<F>> finishedOrReleased(F work, const QStringList& fifos) {
    using Result = std::invoke_result_t<F>;
    std::packaged_task<Result()> task(std::move(work));
    std::future<Result> future = task.get_future();
    std::thread thread(std::move(task));
    const bool finished = future.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    while (future.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        for (const QString& fifo : fifos) {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
    }
    thread.join();
    if (!finished)
        return std::nullopt;
    return future.get();
}

TEST_F(ResolveFileTest, SpecialFilesAreRefusedWithoutWaitingOnThem) {
    const auto fifo = [&](const char* name) {
        const QString at = path(name);
        EXPECT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0600), 0) << name;
        return at;
    };
    const auto symlink = [&](const QString& target, const char* name) {
        const QString at = path(name);
        EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0)
            << name;
        return at;
    };
    const QStringList fifos{fifo("pipe.webloc"), fifo("pipe.png"), fifo("pipe.pdf")};
    symlink(fifos[0], "linked.webloc");
    symlink(QStringLiteral("/dev/zero"), "zero.webloc");
    symlink(QStringLiteral("/dev/zero"), "zero.png");
    const QString location = contentTypes::webInternetLocation();
    const std::vector<std::pair<const char*, DropItem>> cases{
        {"pipe.webloc", DropItem::unsupported(location, QStringLiteral("pipe.webloc"))},
        {"linked.webloc", DropItem::unsupported(location, QStringLiteral("linked.webloc"))},
        {"zero.webloc", DropItem::unsupported(location, QStringLiteral("zero.webloc"))},
        {"pipe.png", DropItem::unreadable(QStringLiteral("pipe.png"))},
        {"pipe.pdf", DropItem::unreadable(QStringLiteral("pipe.pdf"))},
        {"zero.png", DropItem::unreadable(QStringLiteral("zero.png"))},
    };
    const DropFileStore store(dir.filePath(QStringLiteral("Drops")));
    for (const auto& [name, expected] : cases) {
        const QString file = path(name);
        const std::optional<QList<DropItem>> staged = finishedOrReleased(
            [&] { return store.stage({DropPayloadResolver().resolveFile(file, std::nullopt)}); }, fifos);
        ASSERT_TRUE(staged) << name << " kept the thread waiting";
        EXPECT_EQ(*staged, QList<DropItem>{expected}) << name;
    }
}

TEST_F(ResolveFileTest, TheNameDecidesAndAFileThatVanishedIsStillClassified) {
    const DropPayloadResolver resolver;
    EXPECT_EQ(resolver.resolveFile(path("gone.pdf"), std::nullopt), DropItem::pdf(path("gone.pdf")));
    const std::optional<Url> web = Url::parse(QStringLiteral("https://x.example/p.png"));
    EXPECT_EQ(
        resolver.resolveFile(path("p.PNG"), web),
        DropItem::image(DroppedImage{DropImageSource::file(path("p.PNG")), QStringLiteral("p.PNG"), web}));
    EXPECT_EQ(resolver.resolveFile(path("dir/"), std::nullopt),
              DropItem::unsupported(contentTypes::folder(), QStringLiteral("dir")));
}

TEST_F(ResolveFileTest, PromisedFilesResolveLikeDroppedFiles) {
    test::ManualTimer timer;
    auto image = std::make_shared<test::FakePromiseReceiver>(QStringList{QStringLiteral("shot.png")},
                                                             QStringList{contentTypes::png()});
    auto shortcut = std::make_shared<test::FakePromiseReceiver>(
        QStringList{QStringLiteral("Site.webloc")}, QStringList{contentTypes::webInternetLocation()});
    auto unnamed = std::make_shared<test::FakePromiseReceiver>(QStringList{}, QStringList{});
    const QHash<QString, QString> web{{contentTypes::url(), QStringLiteral("https://x.example/shot")},
                                      {contentTypes::urlName(), QStringLiteral(" Site ")}};
    DropPasteboard pasteboard({PasteboardItem{{contentTypes::promiseMetaData()}, web, {}},
                               PasteboardItem{{contentTypes::promiseMetaData()}, web, {}},
                               PasteboardItem{{contentTypes::promisedContentType()}, {}, {}}},
                              {image, shortcut, unnamed});
    const QString destination = dir.filePath(QStringLiteral("drop"));
    const QList<DropPasteboardEntry> entries =
        DropPasteboardEntry::read(pasteboard, destination, timer.timer());
    const auto endTransfers = timer.endTransfersOnExit();
    image->reader(destination + QStringLiteral("/shot.png"), nullptr);
    unnamed->reader({}, std::make_exception_ptr(PromisedFileError(PromisedFileError::Case::noFile)));
    // The shortcut's file never arrives: its link comes from the entry without waiting.
    const QList<DropItem> items = test::runTask(DropPayloadResolver().resolve(entries));
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0],
              DropItem::image(DroppedImage{DropImageSource::file(destination + QStringLiteral("/shot.png")),
                                           QStringLiteral("shot.png"), url("https://x.example/shot")}));
    EXPECT_EQ(items[1], link("https://x.example/shot", QStringLiteral("Site")));
    EXPECT_EQ(items[2], DropItem::unreadable(std::nullopt));
}

} // namespace
} // namespace vesk
