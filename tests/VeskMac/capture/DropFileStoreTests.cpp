// Staging dropped files into the cache, and pruning it, hostile files included.

#include "CaptureTestSupport.h"
#include "VeskMac/capture/DropFileStore.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {
namespace {

// Gives each test a temporary folder and a store whose cache root, "Drops", lies inside it but is
// not created here. Some tests depend on its absence, others make it by writing into it.
class DropFileStoreTest : public testing::Test {
protected:
    // Declared before `store`, whose initializer calls `root()` and so needs this folder to exist
    // already.
    QTemporaryDir dir;
    QString root() const { return dir.filePath(QStringLiteral("Drops")); }
    // The second argument is the maximum age in seconds, which the pruning test counts on.
    DropFileStore store{root(), 100};

    QString write(const QString& relative, const QByteArray& bytes = "bytes") {
        const QString path = dir.filePath(relative);
        // Makes missing parent folders as well, so writing "Drops/ABC/shot.png" also creates the
        // cache root.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Filename and web address are filled in so that a test can see whether staging carries them
    // over to the item that points at the copy.
    static DropItem imageFile(const QString& path) {
        return DropItem::image(DroppedImage{DropImageSource::file(path), QFileInfo(path).fileName(),
                                            Url::parse(QStringLiteral("https://x.example/a.png"))});
    }
    // Hidden entries are included so that leftovers with a leading dot count too. Only the top
    // level is listed, and a root that does not exist gives an empty list.
    QStringList rootEntries() const {
        return QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
};

TEST_F(DropFileStoreTest, ItemsWithoutFilesAreLeftAloneAndNothingIsCreated) {
    const QList<DropItem> items{
        DropItem::link(
            DroppedLink{*Url::parse(QStringLiteral("https://x.example")), std::nullopt, std::nullopt}),
        DropItem::text(QStringLiteral("t")),
        DropItem::image(DroppedImage{DropImageSource::data("png", UTType(QStringLiteral("public.png"))),
                                     std::nullopt, std::nullopt}),
        DropItem::unsupported(std::nullopt, QStringLiteral("x")), DropItem::unreadable(std::nullopt)};
    // The image here holds its bytes in memory, so like the link and the text it has no file to
    // copy and comes back equal.
    EXPECT_EQ(store.stage(items), items);
    // The root is made only when there is something to copy.
    EXPECT_FALSE(QFileInfo::exists(root()));
    EXPECT_TRUE(store.stage({}).isEmpty());
}

TEST_F(DropFileStoreTest, SameFileTwiceGivesTwoCopiesInFoldersOfTheirOwn) {
    const QString photo = write(QStringLiteral("home/Photo.png"), "picture");
    const QString paper = write(QStringLiteral("home/Paper.pdf"), "%PDF");
    const QList<DropItem> staged = store.stage({imageFile(photo), imageFile(photo), DropItem::pdf(paper)});
    ASSERT_EQ(staged.size(), 3);
    ASSERT_EQ(staged[0].kind(), DropItem::Case::image);
    const QString first = staged[0].imageValue().source.filePath();
    const QString second = staged[1].imageValue().source.filePath();
    EXPECT_NE(first, second);
    // The layout is root, stage folder, a folder for each copy, then the file. The inner folder
    // lets both copies keep the name Photo.png without one overwriting the other.
    EXPECT_NE(QFileInfo(first).path(), QFileInfo(second).path());
    // One stage folder holds both copies; each copy is under its own name.
    EXPECT_EQ(QFileInfo(QFileInfo(first).path()).path(), QFileInfo(QFileInfo(second).path()).path());
    // Three items, the PDF included, share the one stage folder.
    EXPECT_EQ(rootEntries().size(), 1);
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("Photo.png"));
    EXPECT_EQ(staged[0].imageValue().filename, QStringLiteral("Photo.png"));
    EXPECT_EQ(staged[0].imageValue().webAddress->toString(), QStringLiteral("https://x.example/a.png"));
    QFile copy(first);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("picture"));
    EXPECT_EQ(staged[2].kind(), DropItem::Case::pdf);
    EXPECT_TRUE(store.contains(staged[2].pdfPath()));
}

TEST_F(DropFileStoreTest, FilesAlreadyInTheCacheStayWhereTheyAre) {
    const QString received = write(QStringLiteral("Drops/ABC/shot.png"));
    // Whole items are compared, so an unchanged result means the path was kept and no second copy
    // was made.
    EXPECT_EQ(store.stage({imageFile(received)}), QList<DropItem>{imageFile(received)});
    // A sibling folder whose name starts like the cache's is not the cache.
    const QString outside = write(QStringLiteral("DropsOld/x.png"));
    EXPECT_FALSE(store.contains(outside));
    const QList<DropItem> staged = store.stage({imageFile(outside)});
    // Being outside the root, this file is copied and the item points at the copy.
    EXPECT_NE(staged[0].imageValue().source.filePath(), outside);
    EXPECT_TRUE(store.contains(staged[0].imageValue().source.filePath()));
}

TEST_F(DropFileStoreTest, HostileFilesBecomeUnreadableAndTheRestOfTheDropGoesOn) {
    const QString secret = write(QStringLiteral("secret.png"), "secret");
    QDir().mkpath(root() + QStringLiteral("/DROP"));
    // The link itself lies in the cache but leads to a file outside it. Judged by its path alone
    // it would pass as already staged, so `contains` has to look at more than the path.
    const QString link = root() + QStringLiteral("/DROP/innocent.png");
    ASSERT_EQ(::symlink(QFile::encodeName(secret).constData(), QFile::encodeName(link).constData()), 0);
    const QString fifo = dir.filePath(QStringLiteral("pipe.png"));
    // Opening a pipe for reading normally waits until someone opens it for writing. Nobody does
    // here, so a plain blocking open would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString vanished = write(QStringLiteral("gone.pdf"));
    const QString fine = write(QStringLiteral("fine.png"));
    // Removed only after its path was taken, like a file that disappears between the drop and the
    // staging.
    QFile::remove(vanished);

    const QList<DropItem> staged =
        store.stage({imageFile(link), imageFile(fifo), DropItem::pdf(vanished), imageFile(fine)});
    // Each failed item keeps its place and its file name, so the result still matches the drop
    // position by position.
    ASSERT_EQ(staged.size(), 4);
    EXPECT_FALSE(store.contains(link));
    EXPECT_EQ(staged[0], DropItem::unreadable(QStringLiteral("innocent.png")));
    EXPECT_EQ(staged[1], DropItem::unreadable(QStringLiteral("pipe.png")));
    EXPECT_EQ(staged[2], DropItem::unreadable(QStringLiteral("gone.pdf")));
    EXPECT_EQ(staged[3].kind(), DropItem::Case::image);
}

TEST_F(DropFileStoreTest, SparseFileOfTwoGigabytesIsCopiedWithItsHoles) {
    const QString huge = dir.filePath(QStringLiteral("huge.png"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\x89PNG");
        // Growing the file without writing leaves a hole, so the 2 GiB take almost no disk space
        // where the file system supports it. The cast comes before the shift because 2 << 30 does
        // not fit in an int.
        ASSERT_TRUE(file.resize(qint64(2) << 30));
    }
    const QList<DropItem> staged = store.stage({imageFile(huge)});
    ASSERT_EQ(staged[0].kind(), DropItem::Case::image);
    const QString copy = staged[0].imageValue().source.filePath();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(copy).constData(), &st), 0);
    EXPECT_EQ(st.st_size, qint64(2) << 30);
    // `st_blocks` counts units of 512 bytes. The 16 MiB bound leaves room for file system
    // overhead, yet a copy with its hole written out would take 2 GiB.
    EXPECT_LT(st.st_blocks * 512, qint64(16) << 20);
    // The copy can be read and written by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Data regions of several chunks each, not chunk-aligned, around a hole: every byte lands
// where it was, and the hole stays one.
TEST_F(DropFileStoreTest, DataAroundAHoleIsCopiedByteForByte) {
    // The sizes are deliberately uneven: 2,621,563 bytes here and 1,053,143 in the tail.
    QByteArray head((5 << 20) / 2 + 123, '\0');
    QByteArray tail((1 << 20) + 4567, '\0');
    // The bytes vary with their position, so a shifted or missing stretch shows up in the
    // comparison, which a constant fill would hide.
    for (qsizetype i = 0; i < head.size(); ++i)
        head[i] = char((i * 131) >> 7);
    // i * 17 alone would repeat every 256 bytes. The second term changes every 2048 bytes: index 0
    // gives 0, index 2048 gives 1.
    for (qsizetype i = 0; i < tail.size(); ++i)
        tail[i] = char((i * 17) ^ (i >> 11));
    // The tail starts at 64 MiB, which leaves a gap of 64,487,301 bytes after the head.
    const qint64 tailAt = qint64(64) << 20;
    const QString path = dir.filePath(QStringLiteral("holed.png"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(head), head.size());
        ASSERT_TRUE(file.seek(tailAt));
        ASSERT_EQ(file.write(tail), tail.size());
    }
    const QList<DropItem> staged = store.stage({imageFile(path)});
    ASSERT_EQ(staged[0].kind(), DropItem::Case::image);
    QFile copy(staged[0].imageValue().source.filePath());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    const QByteArray copied = copy.readAll();
    // Stops the test on a wrong size, because the slices below must lie within the array.
    ASSERT_EQ(copied.size(), tailAt + tail.size());
    EXPECT_EQ(copied.first(head.size()), head);
    // A hole reads as zeros, so this checks the content of the gap; the block count at the end
    // checks that it is still a hole.
    EXPECT_EQ(copied.sliced(head.size(), tailAt - head.size()), QByteArray(tailAt - head.size(), '\0'));
    EXPECT_EQ(copied.sliced(tailAt), tail);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(copy.fileName()).constData(), &st), 0);
    // The data is about 3.5 MiB, so 16 MiB is ample, while a filled gap would need more than 64
    // MiB.
    EXPECT_LT(st.st_blocks * 512, qint64(16) << 20);
}

// The disk refusing the copy's writes part-way (here the process's file size limit): the item
// is told as not copied, with the reason, not as unreadable, and no partial copy is left to be
// uploaded.
TEST_F(DropFileStoreTest, ACopyTheDiskCannotTakeInFullIsToldAsSuchAndLeavesNoPart) {
    // Both files are written before the limit is lowered, since the limit would stop this 1 MiB
    // write as well.
    const QString photo = write(QStringLiteral("big.png"), QByteArray(1 << 20, 'p'));
    const QString fine = write(QStringLiteral("fine.png"), "ok");
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default this signal ends the process. Ignored, it lets the write past the limit fail with
    // EFBIG, which the store can report.
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes. The hard one stays, so the process may raise the soft limit
    // back afterwards.
    struct rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // Limit and signal handler hold for the whole process, so both are put back right after this
    // call and before the assertions, which could leave the test early.
    const QList<DropItem> staged = store.stage({imageFile(photo), imageFile(fine)});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previousHandler);

    ASSERT_EQ(staged.size(), 2);
    EXPECT_EQ(staged[0], DropItem::uncopied(QStringLiteral("big.png"), EFBIG))
        << staged[0].debugDescription().toStdString();
    ASSERT_EQ(staged[1].kind(), DropItem::Case::image);
    QFile copy(staged[1].imageValue().source.filePath());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("ok"));
    QStringList files;
    // Copies lie in folders below the root, so the search goes through all levels; a partial
    // big.png would appear beside fine.png.
    for (QDirIterator it(root(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << QFileInfo(it.next()).fileName();
    EXPECT_EQ(files, QStringList{QStringLiteral("fine.png")});
}

// A file where the cache folder should be: the dropped file is fine, the cache is not.
TEST_F(DropFileStoreTest, ACacheFolderThatCannotBeMadeIsToldAsSuch) {
    const QString photo = write(QStringLiteral("home/photo.png"), "picture");
    // With a regular file at the root's path, making a folder below it fails with ENOTDIR. Both
    // items get that error, for the cause is the cache and not either file.
    write(QStringLiteral("Drops"), "in the way");
    const QList<DropItem> staged = store.stage({imageFile(photo), DropItem::pdf(photo)});
    EXPECT_EQ(staged, (QList<DropItem>{DropItem::uncopied(QStringLiteral("photo.png"), ENOTDIR),
                                       DropItem::uncopied(QStringLiteral("photo.png"), ENOTDIR)}));
    QFile dropped(photo);
    ASSERT_TRUE(dropped.open(QIODevice::ReadOnly));
    EXPECT_EQ(dropped.readAll(), QByteArray("picture"));
}

TEST_F(DropFileStoreTest, ACancelledStagingThrowsAndLeavesNothingInTheCache) {
    const QString photo = write(QStringLiteral("home/Photo.png"), "picture");
    CancellationSource source;
    // Cancelled before staging starts, so the throw must come without a single copy being kept.
    source.cancel();
    EXPECT_THROW(store.stage({imageFile(photo), DropItem::pdf(photo)}, source.token()), CancellationError);
    // Not even an empty stage folder may remain.
    EXPECT_TRUE(rootEntries().isEmpty());
    // A drop that went stops also where it has nothing to copy.
    EXPECT_THROW(store.stage({DropItem::text(QStringLiteral("t"))}, source.token()), CancellationError);
}

// Image files copied in are handed to the caller as they are read, with their place in the
// drop, and the copy holds exactly those bytes. PDFs, files already in the cache, files over
// the limit (copied with their holes as before) and files that cannot be opened are not handed.
TEST_F(DropFileStoreTest, ImageFilesAreHandedOverAsReadAndCopiedFromTheSameBytes) {
    const QString photo = write(QStringLiteral("home/photo.png"), "picture bytes");
    const QString paper = write(QStringLiteral("home/paper.pdf"), "%PDF");
    const QString received = write(QStringLiteral("Drops/ABC/shot.png"), "shot");
    const QString large = dir.filePath(QStringLiteral("large.png"));
    {
        QFile file(large);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\x89PNG");
        // One byte over the limit is the smallest size that is no longer read whole.
        ASSERT_TRUE(file.resize(DropFileStore::wholeReadLimit + 1));
    }
    const QString fifo = dir.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    QList<std::pair<qsizetype, QByteArray>> handed;
    // The photo comes last on purpose: its place in the whole drop is 4, while counting only the
    // images would give 3 and counting only hand-overs 0. The empty braces pass a default token,
    // which nobody cancels.
    const QList<DropItem> staged = store.stage(
        {DropItem::pdf(paper), imageFile(received), imageFile(fifo), imageFile(large), imageFile(photo)}, {},
        [&handed](qsizetype position, const QByteArray& contents) {
            handed.append({position, contents});
        });

    ASSERT_EQ(handed.size(), 1);
    EXPECT_EQ(handed[0], std::pair(qsizetype(4), QByteArray("picture bytes")));
    ASSERT_EQ(staged.size(), 5);
    EXPECT_EQ(staged[2], DropItem::unreadable(QStringLiteral("pipe.png")));
    QFile copy(staged[4].imageValue().source.filePath());
    ASSERT_TRUE(store.contains(copy.fileName()));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    // Compares the copy with what the callback received, not with the original, since those two
    // must agree.
    EXPECT_EQ(copy.readAll(), handed[0].second);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(staged[3].imageValue().source.filePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_size, DropFileStore::wholeReadLimit + 1);
    EXPECT_LT(st.st_blocks * 512, qint64(16) << 20);
}

// A drop that goes while its caller holds the bytes: nothing is copied and nothing is left.
TEST_F(DropFileStoreTest, ADropCancelledOnceItsImageWasReadLeavesNoCopy) {
    const QString photo = write(QStringLiteral("home/photo.png"), "picture");
    CancellationSource source;
    // The token is still live when staging begins and is cancelled from inside the callback, so
    // the throw shows that the store looks at it again after handing the bytes over.
    EXPECT_THROW(store.stage({imageFile(photo)}, source.token(),
                             [&source](qsizetype, const QByteArray&) { source.cancel(); }),
                 CancellationError);
    EXPECT_TRUE(rootEntries().isEmpty());
}

TEST_F(DropFileStoreTest, PruneRemovesWhatIsOlderThanTheMaximumAge) {
    store.prune(Instant(1'000)); // no root yet: nothing happens
    // A fixed time that is also passed to `prune` as the present, so the ages are exact however
    // long the test runs.
    const QDateTime base = QDateTime::fromSecsSinceEpoch(1'700'000'000);
    // Sets access and modification time to the given number of seconds before the base.
    const auto age = [&](const QString& path, int seconds) {
        const timespec times[2] = {{base.toSecsSinceEpoch() - seconds, 0},
                                   {base.toSecsSinceEpoch() - seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    };
    write(QStringLiteral("Drops/A/inner/old.png"));
    write(QStringLiteral("Drops/.hidden"));
    write(QStringLiteral("Drops/edge"));
    write(QStringLiteral("Drops/young"));
    // Ages are set after all files are written, because adding an entry to a folder renews the
    // folder's time. Only the folder A is aged, not the file inside, so the top-level entry's own
    // time decides and its contents go with it.
    age(root() + QStringLiteral("/A"), 101);
    age(root() + QStringLiteral("/.hidden"), 500);
    // Exactly 100 seconds is not older than the maximum, so this entry stays, while A at 101 goes.
    age(root() + QStringLiteral("/edge"), 100);
    age(root() + QStringLiteral("/young"), 3);
    store.prune(Instant(static_cast<double>(base.toSecsSinceEpoch())));
    EXPECT_EQ(rootEntries(), (QStringList{QStringLiteral("edge"), QStringLiteral("young")}));
}

TEST(DropFileStoreInUserCachesTest, LivesInTheCacheFolder) {
    const DropFileStore store = DropFileStore::inUserCaches();
    EXPECT_TRUE(store.root().endsWith(QStringLiteral("/Vesk/Drops")));
    // The age is in seconds: 24 * 60 * 60 = 86400, one day.
    EXPECT_EQ(store.maximumAge(), 86400);
    // The slash matters: without it a sibling such as "DropsOld" would pass as well.
    EXPECT_TRUE(store.newDropFolder().startsWith(store.root() + u'/'));
}

} // namespace
} // namespace vesk
