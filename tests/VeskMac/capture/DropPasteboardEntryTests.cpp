// Reading drops and pastes into entries: the MIME bundle's split into items, the readers of
// one item, promised files and their deadline.

#include "CaptureTestSupport.h"
#include "VeskMac/capture/ContentTypes.h"
#include "VeskMac/capture/DropItem.h"
#include "VeskMac/capture/DropPasteboardEntry.h"
#include "VeskMac/capture/DropPayloadResolver.h"
#include "platform/foundation/Error.h"
#include "tests/support/RunTask.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::mimeBundle;

PasteboardItem item(QStringList types, QHash<QString, QString> strings = {},
                    QHash<QString, QByteArray> data = {}) {
    return PasteboardItem{std::move(types), std::move(strings), std::move(data)};
}

TEST(DropSurfaceTest, RawValuesAreTheWireValuesAndNothingElseReadsBack) {
    const QStringList raws{QStringLiteral("macos_shelf"), QStringLiteral("macos_window"),
                           QStringLiteral("macos_dock"), QStringLiteral("macos_menu_bar")};
    ASSERT_EQ(allDropSurfaces().size(), 4);
    for (qsizetype i = 0; i < raws.size(); ++i) {
        EXPECT_EQ(rawValue(allDropSurfaces()[i]), raws[i]);
        EXPECT_EQ(fromRawValue<DropSurface>(raws[i]), allDropSurfaces()[i]);
    }
    EXPECT_FALSE(fromRawValue<DropSurface>(QStringLiteral("MACOS_SHELF")));
    EXPECT_FALSE(fromRawValue<DropSurface>(QStringLiteral("shelf")));
}

TEST(DropItemTest, UnreadableReportsTheUnsupportedKind) {
    EXPECT_EQ(DropItem::unreadable(QStringLiteral("a.png")).itemKind(), DropItemKind::unsupported);
    EXPECT_EQ(rawValue(DropItem::text(QStringLiteral("x")).itemKind()), QStringLiteral("text"));
}

TEST(WebUrlTest, SchemeIsCaseInsensitiveAndAHostIsRequired) {
    struct Case {
        const char* text;
        bool web;
    };
    for (const Case& c :
         {Case{"https://x.com", true}, Case{"HTTP://x.com/a", true}, Case{"hTTpS://x", true},
          Case{"ftp://x.com", false}, Case{"http:///path", false}, Case{"mailto:a@b.com", false},
          Case{"x.com", false}, Case{"file:///tmp/a", false}}) {
        EXPECT_EQ(webURL(QString::fromUtf8(c.text)).has_value(), c.web) << c.text;
    }
    EXPECT_EQ(nonEmptyTrimmed(QStringLiteral(" \n\t ")), std::nullopt);
    EXPECT_EQ(nonEmptyTrimmed(QStringLiteral("  a b\n")), QStringLiteral("a b"));
}

TEST(DropPasteboardEntryTest, WebUrlIsTrimmedAndPlainTextKeepsTheRawString) {
    DropPasteboard pasteboard({item({contentTypes::url(), contentTypes::plainText()},
                                    {{contentTypes::url(), QStringLiteral("  \nhttps://x.com/a \n")},
                                     {contentTypes::plainText(), QStringLiteral("   \n ")}})});
    const QList<DropPasteboardEntry> entries =
        DropPasteboardEntry::read(pasteboard, QStringLiteral("/nonexistent"));
    ASSERT_EQ(entries.size(), 1);
    ASSERT_TRUE(entries[0].webURL());
    EXPECT_EQ(entries[0].webURL()->toString(), QStringLiteral("https://x.com/a"));
    EXPECT_FALSE(entries[0].plainText());
    EXPECT_EQ(entries[0].strings.value(contentTypes::plainText()), QStringLiteral("   \n "));
}

TEST(DropPasteboardEntryTest, FileDragWithImageDataKeepsBoth) {
    DropPasteboard pasteboard(
        {item({contentTypes::fileURL(), QStringLiteral("application/x-color"), contentTypes::tiff(),
               contentTypes::png()},
              {{contentTypes::fileURL(), QStringLiteral("file:///tmp/My%20Photo.png")}},
              {{contentTypes::png(), "png-bytes"}, {contentTypes::tiff(), "tiff-bytes"}})});
    const QList<DropPasteboardEntry> entries = DropPasteboardEntry::read(pasteboard, QStringLiteral("/x"));
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].fileURL, QStringLiteral("/tmp/My Photo.png"));
    // The first image type in the item's own order that has data.
    ASSERT_TRUE(entries[0].image);
    EXPECT_EQ(entries[0].image->type.identifier(), contentTypes::tiff());
    EXPECT_EQ(entries[0].image->data, QByteArray("tiff-bytes"));
}

TEST(DropPasteboardEntryTest, EntriesOfFilePathsAreTypedAsFileUrls) {
    const QList<DropPasteboardEntry> entries =
        DropPasteboardEntry::entries({QStringLiteral("/a/b.png"), QStringLiteral("/c.pdf")});
    ASSERT_EQ(entries.size(), 2);
    for (const DropPasteboardEntry& entry : entries) {
        EXPECT_EQ(entry.types, QStringList{contentTypes::fileURL()});
        EXPECT_TRUE(entry.strings.isEmpty());
        EXPECT_FALSE(entry.image);
        EXPECT_FALSE(entry.promisedFile);
    }
    EXPECT_EQ(entries[1].fileURL, QStringLiteral("/c.pdf"));
    EXPECT_TRUE(DropPasteboardEntry::entries({}).isEmpty());
    EXPECT_TRUE(DropPasteboardEntry::read(DropPasteboard(), QStringLiteral("/x")).isEmpty());
}

TEST(DropPasteboardTest, UriListOfManyFilesBecomesOneItemEach) {
    auto mime = mimeBundle(
        {{QStringLiteral("text/uri-list"),
          "# comment\r\nfile:///home/u/a.png\r\nfile:///home/u/b%20c.pdf\r\n\r\nhttps://x.com/\r\n"},
         {QStringLiteral("x-special/gnome-copied-files"), "copy\nfile:///home/u/a.png"},
         {QStringLiteral("text/plain"), "/home/u/a.png\n/home/u/b c.pdf"}});
    const QList<DropPasteboardEntry> entries =
        DropPasteboardEntry::read(DropPasteboard::fromMimeData(*mime), QStringLiteral("/x"));
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0].fileURL, QStringLiteral("/home/u/a.png"));
    EXPECT_EQ(entries[0].types,
              (QStringList{contentTypes::fileURL(), QStringLiteral("x-special/gnome-copied-files"),
                           contentTypes::plainText()}));
    EXPECT_EQ(entries[1].fileURL, QStringLiteral("/home/u/b c.pdf"));
    EXPECT_EQ(entries[1].types, QStringList{contentTypes::fileURL()});
    EXPECT_FALSE(entries[2].fileURL);
    EXPECT_EQ(entries[2].webURL()->toString(), QStringLiteral("https://x.com/"));
}

TEST(DropPasteboardTest, ClipboardIsReadLikeADrop) {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setText(QStringLiteral("see https://x.com/a"));
    const DropPasteboard pasteboard = DropPasteboard::fromClipboard(*clipboard);
    ASSERT_EQ(pasteboard.items().size(), 1);
    EXPECT_EQ(pasteboard.items()[0].string(contentTypes::plainText()), QStringLiteral("see https://x.com/a"));
    clipboard->clear();
}

TEST(DropPasteboardTest, TenThousandUrisGiveTenThousandEntries) {
    QByteArray list;
    for (int i = 0; i < 10'000; ++i)
        list += "https://example.com/" + QByteArray::number(i) + "\r\n";
    auto mime = mimeBundle({{QStringLiteral("text/uri-list"), list}});
    const QList<DropPasteboardEntry> entries =
        DropPasteboardEntry::read(DropPasteboard::fromMimeData(*mime), QStringLiteral("/x"));
    ASSERT_EQ(entries.size(), 10'000);
    EXPECT_EQ(entries.last().webURL()->toString(), QStringLiteral("https://example.com/9999"));
}

class PromisedFileTest : public testing::Test {
protected:
    QTemporaryDir dir;
    QString destination() const { return dir.filePath(QStringLiteral("drop/inner")); }
    test::ManualTimer timer;
};

TEST_F(PromisedFileTest, PromisesPairWithReceiversByPosition) {
    auto first = std::make_shared<test::FakePromiseReceiver>(QStringList{QStringLiteral("a.png")},
                                                             QStringList{contentTypes::png()});
    const QStringList bothMarkers{contentTypes::promiseMetaData(), contentTypes::promisedContentType(),
                                  contentTypes::png()};
    DropPasteboard pasteboard({item(bothMarkers, {}, {{contentTypes::png(), "bytes"}}),
                               item({contentTypes::promisedContentType(), contentTypes::png()},
                                    {{contentTypes::promisedSuggestedName(), QStringLiteral("b.png")}},
                                    {{contentTypes::png(), "bytes-b"}})},
                              {first});
    const QList<DropPasteboardEntry> entries =
        DropPasteboardEntry::read(pasteboard, destination(), timer.timer());
    const auto endTransfers = timer.endTransfersOnExit();
    ASSERT_EQ(entries.size(), 2);
    // An item with both markers makes one promise; its transfer started during the read.
    ASSERT_TRUE(entries[0].promisedFile);
    EXPECT_FALSE(entries[0].image);
    EXPECT_EQ(first->receiveCalls, 1);
    EXPECT_EQ(first->destination, destination());
    EXPECT_TRUE(QFileInfo(destination()).isDir());
    EXPECT_EQ(entries[0].promisedFile->suggestedName(), QStringLiteral("a.png"));
    EXPECT_EQ(entries[0].promisedFile->contentType(), contentTypes::png());
    // No receiver left: read as an ordinary item, strings kept.
    EXPECT_FALSE(entries[1].promisedFile);
    ASSERT_TRUE(entries[1].image);
    EXPECT_EQ(entries[1].strings.value(contentTypes::promisedSuggestedName()), QStringLiteral("b.png"));
}

TEST_F(PromisedFileTest, FirstReportWinsAndCopiesShareOneTransfer) {
    auto receiver = std::make_shared<test::FakePromiseReceiver>(QStringList{}, QStringList{});
    const QList<DropPasteboardEntry> entries = DropPasteboardEntry::read(
        DropPasteboard({item({contentTypes::promiseMetaData()})}, {receiver}), destination(), timer.timer());
    ASSERT_TRUE(entries[0].promisedFile);
    EXPECT_FALSE(entries[0].promisedFile->suggestedName());
    const DropPasteboardEntry copy = entries[0];
    receiver->reader(destination() + QStringLiteral("/first.png"), nullptr);
    receiver->reader(destination() + QStringLiteral("/second.png"), nullptr);
    receiver->reader({}, std::make_exception_ptr(CancellationError()));
    EXPECT_EQ(test::runTask(copy.promisedFile->receive()), destination() + QStringLiteral("/first.png"));
    EXPECT_EQ(test::runTask(entries[0].promisedFile->receive()),
              destination() + QStringLiteral("/first.png"));
    // The deadline that fires later changes nothing.
    timer.fireAll();
    EXPECT_EQ(test::runTask(entries[0].promisedFile->receive()),
              destination() + QStringLiteral("/first.png"));
}

TEST_F(PromisedFileTest, TransferThatNeverCompletesTimesOutAsUnreadable) {
    auto receiver = std::make_shared<test::FakePromiseReceiver>(QStringList{QStringLiteral("Report.pdf")},
                                                                QStringList{contentTypes::pdf()});
    const QList<DropPasteboardEntry> entries = DropPasteboardEntry::read(
        DropPasteboard({item({contentTypes::promiseMetaData()})}, {receiver}), destination(), timer.timer());
    ASSERT_EQ(timer.pending.size(), 1u);
    EXPECT_EQ(timer.pending[0].first, std::chrono::seconds(30));
    const DropPayloadResolver resolver;
    bool done = false;
    std::optional<QList<DropItem>> items;
    auto run = [&]() -> QCoro::Task<void> {
        items = co_await resolver.resolve(entries);
        done = true;
    };
    auto task = run();
    EXPECT_FALSE(test::spinUntil([&] { return done; }, std::chrono::milliseconds(20)));
    timer.fireAll();
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    ASSERT_EQ(items->size(), 1);
    EXPECT_EQ(items->at(0), DropItem::unreadable(QStringLiteral("Report.pdf")));
    // A file that arrives after the deadline is ignored.
    receiver->reader(destination() + QStringLiteral("/Report.pdf"), nullptr);
    EXPECT_THROW(test::runTask(entries[0].promisedFile->receive()), PromisedFileError);
}

TEST_F(PromisedFileTest, DestinationThatCannotBeMadeFailsTheTransfer) {
    QFile blocker(dir.filePath(QStringLiteral("drop")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto receiver =
        std::make_shared<test::FakePromiseReceiver>(QStringList{QStringLiteral("x.png")}, QStringList{});
    const QList<DropPasteboardEntry> entries = DropPasteboardEntry::read(
        DropPasteboard({item({contentTypes::promiseMetaData()})}, {receiver}), destination(), timer.timer());
    EXPECT_EQ(receiver->receiveCalls, 0);
    const QList<DropItem> items = test::runTask(DropPayloadResolver().resolve(entries));
    EXPECT_EQ(items.at(0), DropItem::unreadable(QStringLiteral("x.png")));
}

} // namespace
} // namespace vesk
