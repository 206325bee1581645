/*
 * Checks a JSON-backed preferences store from the outside: value types, coercion on read, file
 * modes, damage to the file, and sharing between handles, threads and processes. Each fixture test
 * works in its own temporary XDG home, and the stores are cheap handles that meet in the file at
 * one path. Cross-process cases restart this executable on a disabled test, steer it by
 * environment variables and read its output. The damage cases follow one path: spoil the file,
 * write through a store, then look at the copy kept aside, the warnings and the new file. When no
 * copy can be kept, settings are expected to live on in memory.
 */
#include "platform/foundation/Preferences.h"

#include "tests/support/CapturedWarnings.h"
#include "tests/support/FreshProcess.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vesk;

namespace {

// The child half of the cross-process tests: run by re-starting this test executable with
// VESK_PREFS_CHILD set. "dump" prints every standard key with its type; "set:<key>=<text>"
// writes text.
const char* const kChildTest = "PreferencesChildProcess.DISABLED_Run";

// Runs one command in a child that uses the given config folder and returns the text it printed
// between "<<<" and ">>>", so the test framework's own output is left out. A child that fails or
// exceeds 30 seconds gives a text starting "child failed: ", which makes the caller's comparison
// fail with the reason in view.
QString childRun(const QString& xdgConfig, const QString& command) {
    QProcess process;
    QProcessEnvironment env = test::environmentWith(QStringLiteral("VESK_PREFS_CHILD"), command);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), xdgConfig);
    test::startTestChild(process, QString::fromLatin1(kChildTest), env);
    if (!test::endsWithin(process, 30000) || process.exitCode() != 0)
        return QStringLiteral("child failed: ") + QString::fromUtf8(process.readAllStandardError());
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const qsizetype begin = out.indexOf(QStringLiteral("<<<"));
    const qsizetype end = out.indexOf(QStringLiteral(">>>"));
    // The 3 is the length of a marker: "<<<a=b>>>" has begin 0 and end 6, so mid(3, 3) gives
    // "a=b". Missing or reversed markers give a null string, which compares equal to an empty one.
    return begin < 0 || end < begin ? QString() : out.mid(begin + 3, end - begin - 3);
}

// Puts the type name before the value, so that the bool true ("bool:true") and the text "true"
// ("QString:true") differ in a comparison. Bytes are shown in hex because they may hold NUL or
// invalid UTF-8, and lists and maps as compact JSON because QVariant::toString gives nothing for
// them.
QString typed(const QVariant& value) {
    return QString::fromLatin1(value.metaType().name()) + u':' +
           (value.metaType().id() == QMetaType::QByteArray ? QString::fromLatin1(value.toByteArray().toHex())
            : value.metaType().id() == QMetaType::QVariantList ||
                    value.metaType().id() == QMetaType::QVariantMap
                ? QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact))
                : value.toString());
}

// Returns just the permission bits, or 0 when the path cannot be examined, so comparing with 0600
// also proves that the file exists. stat follows links, so a link reports the mode of its target.
mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}

// The test framework builds a new fixture object for each test, so each one starts with its own
// home and cannot see settings written by another.
class PreferencesTests : public testing::Test {
protected:
    test::TemporaryXdgHome home;
};

} // namespace

// The DISABLED_ prefix keeps this out of ordinary runs. It is started by childRun, which sets the
// variable; run by hand without it, the assertion stops it at once.
TEST(PreferencesChildProcess, DISABLED_Run) {
    const QString command = qEnvironmentVariable("VESK_PREFS_CHILD");
    ASSERT_FALSE(command.isEmpty());
    const Preferences store = Preferences::standard();
    QString out;
    if (command == u"dump") {
        for (const QString& key : store.allKeys())
            out += key + u'=' + typed(*store.object(key)) + u'\n';
    } else if (command.startsWith(u"set:")) {
        // Skips the 4 characters of "set:" and splits at the first '=', so "set:shared=theirs"
        // stores "theirs" under "shared". The text may contain further '=' signs, the key may not.
        const QString assignment = command.mid(4);
        const qsizetype eq = assignment.indexOf(u'=');
        store.setString(assignment.left(eq), assignment.mid(eq + 1));
    }
    // After a "set:" command nothing stands between the markers, which is why callers compare a
    // successful write with an empty string.
    std::printf("<<<%s>>>\n", out.toUtf8().constData());
}

TEST_F(PreferencesTests, KeepsEachTypeApartAcrossAReopenInAnotherProcess) {
    // Pairs that a careless JSON round trip would merge: true with "true", 1 with "1", 12 with
    // 12.0. Integers come back as 64-bit, so the int 0 is expected as "qlonglong:0". The bytes
    // need an explicit length because they start with NUL. The last map is an ordinary map whose
    // key merely looks like a type tag, and it must come back as a map.
    const struct {
        const char* key;
        QVariant value;
        const char* expected; // as another process reads it back
    } cases[] = {
        {"bool.true", true, "bool:true"},
        {"bool.false", false, "bool:false"},
        {"text.true", QStringLiteral("true"), "QString:true"},
        {"text.one", QStringLiteral("1"), "QString:1"},
        {"text.empty", QString(), "QString:"},
        {"int.one", qint64(1), "qlonglong:1"},
        {"int.zero", 0, "qlonglong:0"},
        {"int.max", std::numeric_limits<qint64>::max(), "qlonglong:9223372036854775807"},
        {"int.min", std::numeric_limits<qint64>::min(), "qlonglong:-9223372036854775808"},
        {"double.whole", 12.0, "double:12"},
        {"double.zero", 0.0, "double:0"},
        {"double.half", 0.5, "double:0.5"},
        {"double.tiny", 1.5e-7, "double:1.5e-07"},
        {"double.huge", 1e300, "double:1e+300"},
        {"double.inf", std::numeric_limits<double>::infinity(), "double:inf"},
        {"bytes", QByteArray("\x00\xff{}", 4), "QByteArray:00ff7b7d"},
        {"list", QVariantList{true, 1, 2.0, QStringLiteral("x")}, R"(QVariantList:[true,1,2,"x"])"},
        {"map.like.tag", QVariantMap{{QStringLiteral("$data"), QStringLiteral("AA==")}},
         R"(QVariantMap:{"$data":"AA=="})"},
    };
    const Preferences store = Preferences::standard();
    QString expected;
    for (const auto& c : cases) {
        store.setValue(QString::fromLatin1(c.key), c.value);
        // This process sees what another will.
        EXPECT_EQ(typed(*store.object(QString::fromLatin1(c.key))), QString::fromUtf8(c.expected)) << c.key;
    }
    QStringList lines;
    for (const auto& c : cases)
        lines.append(QString::fromLatin1(c.key) + u'=' + QString::fromUtf8(c.expected));
    // The child prints keys in the order of allKeys, which is expected to be sorted. Sorting whole
    // lines gives the same order here because no key in the table is the beginning of another.
    lines.sort();
    expected = lines.join(u'\n') + u'\n';

    EXPECT_EQ(childRun(home.config(), QStringLiteral("dump")), expected);
}

TEST_F(PreferencesTests, ListsInsideValuesKeepTheirTypesToo) {
    const Preferences store = Preferences::standard();
    // A top-level tag would not be enough: 12.0 inside a map has to stay a double, and bytes and a
    // bool have to keep their types at this depth too.
    store.setValue(QStringLiteral("nested"), QVariantMap{{QStringLiteral("whole"), 12.0},
                                                         {QStringLiteral("bytes"), QByteArray("ab")},
                                                         {QStringLiteral("flag"), false}});
    const QVariantMap map = store.object(QStringLiteral("nested"))->toMap();
    EXPECT_EQ(map.value(QStringLiteral("whole")).metaType().id(), QMetaType::Double);
    EXPECT_EQ(map.value(QStringLiteral("bytes")).metaType().id(), QMetaType::QByteArray);
    EXPECT_EQ(map.value(QStringLiteral("flag")).metaType().id(), QMetaType::Bool);
}

TEST_F(PreferencesTests, ASecondStoreObjectSeesAnotherObjectsWriteAtItsNextRead) {
    const Preferences writer = Preferences::standard();
    const Preferences reader = Preferences::standard();
    // Makes the reader look at the store before the write, so that anything it might have
    // remembered from this read would show as a stale answer below.
    EXPECT_FALSE(reader.string(QStringLiteral("k")));
    writer.setString(QStringLiteral("k"), QStringLiteral("one"));
    EXPECT_EQ(reader.string(QStringLiteral("k")), QStringLiteral("one"));
    // Replaces a text with a number under the same key: the last write decides the type as well as
    // the value, and the writer sees it without being told.
    reader.setInteger(QStringLiteral("k"), 2);
    EXPECT_EQ(writer.integerValue(QStringLiteral("k")), 2);
    writer.remove(QStringLiteral("k"));
    EXPECT_FALSE(reader.object(QStringLiteral("k")));
}

TEST_F(PreferencesTests, SeesAnotherProcessesWriteAtItsNextRead) {
    const Preferences store = Preferences::standard();
    store.setString(QStringLiteral("shared"), QStringLiteral("mine"));
    ASSERT_EQ(store.string(QStringLiteral("shared")), QStringLiteral("mine"));

    // An empty result means the child exited with 0 and printed nothing between its markers.
    ASSERT_EQ(childRun(home.config(), QStringLiteral("set:shared=theirs")), QString());
    EXPECT_EQ(store.string(QStringLiteral("shared")), QStringLiteral("theirs"));
    // And ours still lands on top of theirs rather than on a stale copy.
    ASSERT_EQ(childRun(home.config(), QStringLiteral("set:other=x")), QString());
    // This handle last read the file before the child added "other". A write built on that older
    // content would drop the child's key, so the store has to take in the current file first.
    store.setBool(QStringLiteral("mine"), true);
    EXPECT_EQ(store.string(QStringLiteral("other")), QStringLiteral("x"));
    EXPECT_TRUE(store.boolValue(QStringLiteral("mine")));
}

TEST_F(PreferencesTests, FilesAreUserOnly) {
    // With umask 022 a plainly created file would get 0644 and a folder 0755. The expected 0600
    // and 0700 therefore have to come from the store itself. The umask belongs to the whole
    // process, hence the restore afterwards.
    const mode_t previous = ::umask(022);
    Preferences::standard().setBool(QStringLiteral("a"), true);
    const Preferences suite = Preferences::suite(QStringLiteral("group.test.vesk"));
    suite.setBool(QStringLiteral("a"), true);
    ::umask(previous);

    EXPECT_EQ(Preferences::standard().filePath(), home.config() + QStringLiteral("/Vesk/preferences.json"));
    EXPECT_EQ(suite.filePath(), home.config() + QStringLiteral("/Vesk/suites/group.test.vesk.json"));
    EXPECT_EQ(modeOf(Preferences::standard().filePath()), 0600u);
    EXPECT_EQ(modeOf(suite.filePath()), 0600u);
    EXPECT_EQ(modeOf(home.config() + QStringLiteral("/Vesk")), 0700u);
    EXPECT_EQ(modeOf(home.config() + QStringLiteral("/Vesk/suites")), 0700u);
}

TEST_F(PreferencesTests, AFileOthersCouldReadIsTightenedAtTheNextWrite) {
    const QString path = Preferences::standard().filePath();
    Preferences::standard().setBool(QStringLiteral("a"), true);
    // Loosens the file to 0644, then the next write has to bring it back to 0600. The mode is thus
    // set on each replacement and not just when the file is first made.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ReadOther));
    Preferences::standard().setBool(QStringLiteral("a"), false);
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST_F(PreferencesTests, MissingKeysReadAsZeroFalseOrNothing) {
    const Preferences store = Preferences::standard();
    EXPECT_FALSE(store.object(QStringLiteral("missing")));
    EXPECT_FALSE(store.contains(QStringLiteral("missing")));
    EXPECT_FALSE(store.string(QStringLiteral("missing")));
    EXPECT_FALSE(store.data(QStringLiteral("missing")));
    // The scalar getters cannot tell a missing key from a stored false or zero; object and
    // contains can, which is why later tests use contains beside boolValue.
    EXPECT_FALSE(store.boolValue(QStringLiteral("missing")));
    EXPECT_EQ(store.integerValue(QStringLiteral("missing")), 0);
    EXPECT_EQ(store.doubleValue(QStringLiteral("missing")), 0.0);
}

TEST_F(PreferencesTests, ReadsCoerceLikeUserDefaults) {
    // One row is a stored value and what each getter must make of it. Doubles lose their fraction
    // toward zero (-2.75 gives -2) and out-of-range ones stop at the limit (1e300 gives the
    // largest qint64). 0.25 is true although its integer is 0. Texts have rules of their own:
    // "2.5" reads as 2 and 2.5 but is not true, and " 42 " is read despite its spaces. A bool
    // offers no text, and bytes or lists give neither numbers nor text.
    const struct {
        QVariant stored;
        bool boolean;
        qint64 integer;
        double fractional;
        std::optional<QString> text;
    } cases[] = {
        {true, true, 1, 1.0, std::nullopt},
        {false, false, 0, 0.0, std::nullopt},
        {qint64(0), false, 0, 0.0, QStringLiteral("0")},
        {qint64(-3), true, -3, -3.0, QStringLiteral("-3")},
        {0.0, false, 0, 0.0, QStringLiteral("0")},
        {0.25, true, 0, 0.25, QStringLiteral("0.25")},
        {-2.75, true, -2, -2.75, QStringLiteral("-2.75")},
        {1e300, true, std::numeric_limits<qint64>::max(), 1e300, QStringLiteral("1e+300")},
        {QStringLiteral("YES"), true, 0, 0.0, QStringLiteral("YES")},
        {QStringLiteral("yes"), true, 0, 0.0, QStringLiteral("yes")},
        {QStringLiteral("TRUE"), true, 0, 0.0, QStringLiteral("TRUE")},
        {QStringLiteral("1"), true, 1, 1.0, QStringLiteral("1")},
        {QStringLiteral(" 42 "), true, 42, 42.0, QStringLiteral(" 42 ")},
        {QStringLiteral("2.5"), false, 2, 2.5, QStringLiteral("2.5")},
        {QStringLiteral("0"), false, 0, 0.0, QStringLiteral("0")},
        {QStringLiteral("no"), false, 0, 0.0, QStringLiteral("no")},
        {QStringLiteral("y"), false, 0, 0.0, QStringLiteral("y")},
        {QString(), false, 0, 0.0, QString()},
        {QByteArray("1"), false, 0, 0.0, std::nullopt},
        {QVariantList{true}, false, 0, 0.0, std::nullopt},
    };
    const Preferences store = Preferences::standard();
    for (const auto& c : cases) {
        // All rows share one key, so each write also has to replace a value of another type
        // completely.
        store.setValue(QStringLiteral("k"), c.stored);
        const QString label = typed(c.stored);
        EXPECT_EQ(store.boolValue(QStringLiteral("k")), c.boolean) << label.toStdString();
        EXPECT_EQ(store.integerValue(QStringLiteral("k")), c.integer) << label.toStdString();
        EXPECT_EQ(store.doubleValue(QStringLiteral("k")), c.fractional) << label.toStdString();
        EXPECT_EQ(store.string(QStringLiteral("k")), c.text) << label.toStdString();
    }
    store.setData(QStringLiteral("bytes"), QByteArray("\x01\x02"));
    EXPECT_EQ(store.data(QStringLiteral("bytes")), QByteArray("\x01\x02"));
    // A text is not handed out as data: data returns something just for a value that was stored as
    // bytes.
    store.setString(QStringLiteral("text"), QStringLiteral("AQI="));
    EXPECT_FALSE(store.data(QStringLiteral("text")));
}

TEST_F(PreferencesTests, ATextIsNeverABoolean) {
    const Preferences store = Preferences::standard();
    store.setString(QStringLiteral("saveToPhotos"), QStringLiteral("true"));
    // Looks at the raw type, because boolValue would read this text as true and hide a text that
    // had been turned into a bool.
    EXPECT_EQ(store.object(QStringLiteral("saveToPhotos"))->metaType().id(), QMetaType::QString);
}

TEST_F(PreferencesTests, SuiteFallsBackToTheStandardStoreWhenItCannotBeOpened) {
    for (const QString& name :
         {QString(), QStringLiteral("a/b"), QStringLiteral(".."), QStringLiteral(".")}) {
        // Each of these names is empty, holds a slash or is a dot entry, so it cannot serve as a
        // plain file name inside the suites folder. The fallback is checked both by the flag and
        // by the path actually used.
        EXPECT_TRUE(Preferences::suite(name).isStandard()) << name.toStdString();
        EXPECT_EQ(Preferences::suite(name).filePath(), Preferences::standard().filePath());
    }
    // A folder where the suite's file should be.
    ASSERT_TRUE(QDir().mkpath(home.config() + QStringLiteral("/Vesk/suites/blocked.json")));
    EXPECT_TRUE(Preferences::suite(QStringLiteral("blocked")).isStandard());
    // Shows that the fallback depends on the name: with the suites folder present and one entry
    // blocked, another suite still opens.
    EXPECT_FALSE(Preferences::suite(QStringLiteral("group.ok")).isStandard());
}

TEST_F(PreferencesTests, RemovingTheStandardDomainLeavesTheSuite) {
    const Preferences standard = Preferences::standard();
    const Preferences suite = Preferences::suite(QStringLiteral("group.test.vesk"));
    standard.setBool(QStringLiteral("a"), true);
    standard.setString(QStringLiteral("b"), QStringLiteral("x"));
    suite.setBool(QStringLiteral("a"), true);

    standard.removePersistentDomain();
    EXPECT_TRUE(standard.allKeys().isEmpty());
    EXPECT_TRUE(suite.boolValue(QStringLiteral("a")));
    // modeOf gives 0 for a missing file, so this also shows that clearing leaves an emptied file
    // behind instead of deleting it.
    EXPECT_EQ(modeOf(standard.filePath()), 0600u);
    // The emptied domain still takes writes.
    standard.setInteger(QStringLiteral("c"), 3);
    EXPECT_EQ(standard.allKeys(), QStringList{QStringLiteral("c")});
}

TEST_F(PreferencesTests, RemovingAnEmptyKeyRemovesNothing) {
    const Preferences store = Preferences::standard();
    store.setBool(QStringLiteral("a"), true);
    store.remove(QString());
    // An invalid QVariant stores nothing, so "a.b" must not appear among the keys. Nor may the dot
    // be taken as a path into "a", which has to survive.
    store.setValue(QStringLiteral("a.b"), QVariant());
    EXPECT_EQ(store.allKeys(), QStringList{QStringLiteral("a")});
}

TEST_F(PreferencesTests, AFileThatIsNotJsonReadsAsEmpty) {
    const Preferences store = Preferences::standard();
    store.setBool(QStringLiteral("a"), true);
    QFile file(store.filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Longer than the JSON it replaces, and written through a separate QFile, so the store learns
    // of the change from the disk alone.
    file.write("not json at all, and longer than before");
    file.close();
    EXPECT_FALSE(store.object(QStringLiteral("a")));
}

namespace {

// Gives "<missing>" for a file that cannot be opened, so that a missing file does not compare
// equal to an empty one.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Truncates in place, so an existing file keeps its mode, and goes through a link to its target.
// The destructor of file flushes the bytes. The assertion leaves just this helper, and the caller
// carries on unless it checks for fatal failures.
void overwrite(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

// Whatever damaged the file, what it held is kept before anything is written over it.
TEST_F(PreferencesTests, AnUnreadableFileIsKeptAsideBeforeTheNextWrite) {
    const Preferences store = Preferences::standard();
    store.setString(QStringLiteral("macos.showsMenuBarIcon"), QStringLiteral("x"));
    store.setData(QStringLiteral("backgroundUploads"), QByteArray("queued uploads"));
    const QByteArray whole = contents(store.filePath());
    // Makes sure that half of the content is a real fragment of the JSON, as the "cut short" case
    // needs.
    ASSERT_TRUE(whole.size() > 20);
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"cut short", whole.left(whole.size() / 2)},
        {"a stray byte at its start", "x" + whole},
        {"a NUL byte at its start", QByteArray(1, '\0') + whole},
        {"not an object", "[1, 2, 3]"},
        {"plain text", "not json at all"},
    };
    const QString aside = store.filePath() + QStringLiteral(".unreadable");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Frees the name for the next case. With the earlier copy still there, different bytes
        // would go to ".unreadable.1" instead.
        QFile::remove(aside);
        overwrite(store.filePath(), c.bytes);
        // Created anew in each round and after the damage, so the counts below cover this case
        // alone.
        test::CapturedWarnings warnings("vesk.foundation.preferences");
        EXPECT_TRUE(store.allKeys().isEmpty()) << "reads as empty";
        (void)store.object(QStringLiteral("backgroundUploads"));
        EXPECT_EQ(warnings.lines().filter(QStringLiteral("reading it as empty")).size(), 1)
            << "said once, however often it is read";

        store.setBool(QStringLiteral("macos.showsShelfWhileDragging"), false);
        // Byte for byte the damaged content, including a leading NUL: the copy is taken from the
        // file itself and not from whatever could be parsed.
        EXPECT_EQ(contents(aside), c.bytes);
        EXPECT_EQ(modeOf(aside), 0600u);
        // Just the new key is there. Nothing is salvaged from the damaged file, even where most of
        // it was intact JSON.
        EXPECT_EQ(store.allKeys(), QStringList{QStringLiteral("macos.showsShelfWhileDragging")});
        EXPECT_EQ(warnings.lines().filter(aside).size(), 1) << warnings.lines().join(u'\n').toStdString();
        // Later writes find nothing more to keep.
        store.setBool(QStringLiteral("macos.showsShelfWhileDragging"), true);
        EXPECT_EQ(warnings.lines().filter(aside).size(), 1);
        EXPECT_EQ(store.allKeys(), QStringList{QStringLiteral("macos.showsShelfWhileDragging")});
    }

    // A second damage goes beside the first rather than over it; the same damage is kept once.
    overwrite(store.filePath(), "second damage");
    // The key is not in the damaged file, yet even a removal has to keep the damage aside first,
    // because it too may write the file.
    store.remove(QStringLiteral("macos.showsShelfWhileDragging"));
    // The copy from the last round of the loop, "plain text", still holds the plain name, so the
    // new damage took ".1".
    EXPECT_EQ(contents(aside), cases[4].bytes);
    EXPECT_EQ(contents(aside + QStringLiteral(".1")), QByteArray("second damage"));
    overwrite(store.filePath(), "second damage");
    // Clearing the domain keeps damage aside as well. The bytes equal those at ".1", so no ".2" is
    // made; the comparison has to reach past the first copy to find that out.
    store.removePersistentDomain();
    EXPECT_FALSE(QFile::exists(aside + QStringLiteral(".2")));
    EXPECT_EQ(contents(aside + QStringLiteral(".1")), QByteArray("second damage"));
}

TEST_F(PreferencesTests, AFileKeptAsideIsUserOnlyWhateverItsModeWas) {
    const Preferences store = Preferences::standard();
    store.setBool(QStringLiteral("a"), true);
    const QString aside = store.filePath() + QStringLiteral(".unreadable");
    for (const mode_t mode : {0644u, 0666u, 0640u, 0604u}) {
        SCOPED_TRACE(mode);
        QFile::remove(aside);
        // Puts the mode into the content, for example "damaged 644", so each round has bytes of
        // its own and a copy from another round could not pass for this one.
        overwrite(store.filePath(), "damaged " + QByteArray::number(mode, 8));
        // Has to follow overwrite, since the file it finds already has the 0600 of the previous
        // write and truncating does not change that.
        ASSERT_EQ(::chmod(QFile::encodeName(store.filePath()).constData(), mode), 0);
        store.setBool(QStringLiteral("a"), false);
        EXPECT_EQ(contents(aside), "damaged " + QByteArray::number(mode, 8));
        EXPECT_EQ(modeOf(aside), 0600u);
        EXPECT_EQ(modeOf(store.filePath()), 0600u);
    }
    // A copy kept earlier with a looser mode is tightened when the same damage comes again.
    ASSERT_EQ(::chmod(QFile::encodeName(aside).constData(), 0644), 0);
    // Damages the file with exactly the bytes already kept, so the store reuses that copy. The
    // reuse still has to tighten its mode from 0644 to 0600, and no second copy may appear.
    overwrite(store.filePath(), contents(aside));
    store.setBool(QStringLiteral("a"), true);
    EXPECT_EQ(modeOf(aside), 0600u);
    EXPECT_FALSE(QFile::exists(aside + QStringLiteral(".1")));
}

// The name is 240 + 5 = 245 bytes long. With ".unreadable" it would be 256, one over the limit,
// while the temporary name with ".XXXXXX" is 252 and fits. Ordinary writes therefore work and just
// the keeping aside fails, even for root.
TEST_F(PreferencesTests, AnUnreadableFileThatCannotBeKeptIsNotWrittenOverAndTheSettingsStayInMemory) {
    // A name so long that ".unreadable" cannot be added to it (255 bytes at most), while the
    // writer's own temporary name (".XXXXXX" added) still fits: whoever runs the test, the file
    // cannot be kept aside.
    const Preferences store =
        Preferences::atPath(home.config() + u'/' + QString(240, u'p') + QStringLiteral(".json"));
    store.setBool(QStringLiteral("a"), true);
    store.setString(QStringLiteral("kept"), QStringLiteral("from before"));
    ASSERT_TRUE(store.boolValue(QStringLiteral("a")));
    ASSERT_TRUE(store.isSavedToDisk());
    // Comes after a write that reached the disk, so the store has to move from saving to memory in
    // the middle of its life.
    overwrite(store.filePath(), "damaged");
    test::CapturedWarnings warnings("vesk.foundation.preferences");
    store.setBool(QStringLiteral("b"), true);
    store.setData(QStringLiteral("backgroundUploads"), QByteArray("queued"));
    // Both writes above were accepted, yet the damaged bytes stay untouched, because they could
    // not be kept anywhere else.
    EXPECT_EQ(contents(store.filePath()), QByteArray("damaged"));
    EXPECT_FALSE(warnings.lines().filter(QStringLiteral("not writing over it")).isEmpty())
        << warnings.lines().join(u'\n').toStdString();
    EXPECT_EQ(warnings.lines().filter(QStringLiteral("kept in memory")).size(), 1)
        << warnings.lines().join(u'\n').toStdString();

    // This run goes on with what it was told, in every handle on the file.
    EXPECT_FALSE(store.isSavedToDisk());
    // The list is static and so covers the whole process; it has to name this file although no
    // handle was passed in.
    EXPECT_EQ(Preferences::unsavedFilePaths(), QStringList{store.filePath()});
    const Preferences another = Preferences::atPath(store.filePath());
    EXPECT_TRUE(another.boolValue(QStringLiteral("b")));
    EXPECT_EQ(another.data(QStringLiteral("backgroundUploads")), QByteArray("queued"));
    // "a" and "kept" are absent: the damaged file reads as empty, and the values read from it
    // earlier are not brought back. Memory holds what was set after the damage.
    EXPECT_EQ(another.allKeys(), (QStringList{QStringLiteral("b"), QStringLiteral("backgroundUploads")}));
    store.remove(QStringLiteral("b"));
    EXPECT_EQ(another.allKeys(), QStringList{QStringLiteral("backgroundUploads")});
    store.removePersistentDomain();
    EXPECT_TRUE(another.allKeys().isEmpty());
    // Clearing the domain empties just the settings in memory; the damaged file is still not
    // written over.
    EXPECT_EQ(contents(store.filePath()), QByteArray("damaged"));
    EXPECT_EQ(warnings.lines().filter(QStringLiteral("kept in memory")).size(), 1) << "told once";

    // Once the file can be written again, what was kept goes into it.
    store.setInteger(QStringLiteral("c"), 3);
    ASSERT_TRUE(QFile::remove(store.filePath()));
    store.setInteger(QStringLiteral("d"), 4);
    EXPECT_TRUE(store.isSavedToDisk());
    // Leaving the list matters as much as entering it: a successful write has to end the unsaved
    // state for the path.
    EXPECT_TRUE(Preferences::unsavedFilePaths().isEmpty());
    const QJsonObject saved = QJsonDocument::fromJson(contents(store.filePath())).object();
    // Reads the file directly instead of through the store, which could also answer from memory.
    EXPECT_EQ(saved.keys(), (QStringList{QStringLiteral("c"), QStringLiteral("d")}));
    EXPECT_EQ(modeOf(store.filePath()), 0600u);
}

namespace {

// Serves as both user and group id, so the child keeps no group rights of the user who started it.
constexpr uid_t kNobody = 65534;

// The child half of the tests that need a user other than root: this test executable started
// again, as nobody, to run one disabled test. Nothing when it passed; its output otherwise.
QString runAsNobody(const char* test, const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    // Puts both output streams into one, so a failure report shows the test's messages in the
    // order they were written.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child between fork and exec. Groups and gid have to be dropped before the uid,
    // because after setuid the process no longer has the right to change them. _exit leaves
    // without running the parent's exit handlers, and a failure here shows up as exit code 97.
    process.setChildProcessModifier([] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            ::_exit(97);
    });
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_also_run_disabled_tests"),
                   QStringLiteral("--gtest_filter=") + QString::fromLatin1(test)});
    // After 60 seconds the child is killed and waited for again, so that no running process is
    // left when the QProcess is destroyed.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return QStringLiteral("the child did not finish");
    }
    const QString output = QString::fromUtf8(process.readAll());
    // A filter that matches nothing passes too.
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
        output.contains(QStringLiteral("[  PASSED  ] 1 test.")))
        return {};
    return QStringLiteral("exit code %1:\n").arg(process.exitCode()) + output;
}

// What keeps the settings from being written to the preferences file: what stands at its place
// and can never be read as one, and what this user cannot change.
struct Obstacle {
    const char* name;
    // Whether it can be moved aside: it cannot when its folder is not this user's to change, and
    // a file that reads is never moved.
    bool movable;
    // Only root can leave it: a user's own file and folder are the user's to change.
    bool needsRoot;
    // The name it is kept at, after the file's own.
    const char* keptAt = ".unreadable";
    // Whether the file holds a setting that still reads ("left": "by root").
    bool holdsASetting = false;
};
// The position of an entry is its case number: makeObstacles and expectObstaclesHandled switch on
// it, so a new or moved entry needs the same change in both. Entry 4 is kept at ".unreadable.1"
// because a dangling link already holds the plain name. Entry 5 is the one whose file still gives
// a setting.
const Obstacle kObstacles[] = {
    {"a folder", true, false},
    // As a run under sudo leaves it: root's, 0600 (this user's with no permission at all when
    // the test itself is not root).
    {"a file this user cannot open", true, false},
    {"a link to nothing", true, false},
    {"a file this user cannot open, in a folder it cannot change", false, true},
    {"a damaged file, with a link to nothing at the name its copy would take", true, false, ".unreadable.1"},
    {"a file this user can read but not write", false, true, ".unreadable", true},
    {"no file, in a folder this user cannot change", false, true},
};

// Gives each case a tree of its own, for example case2/Vesk/preferences.json under root, so that
// changing the owner or mode of one folder does not disturb another case.
QString obstacleFile(const QString& root, int index) {
    return root + QStringLiteral("/case%1/Vesk/preferences.json").arg(index);
}

// Made by whoever runs the test; when that is root, everything but the unopenable files is
// handed to nobody, who then meets them.
void makeObstacles(const QString& root, bool forNobody) {
    const auto own = [&](const QString& path) {
        if (forNobody) {
            // lchown changes a link itself. chown would follow it, and would fail on the links to
            // nothing made below.
            ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), kNobody, kNobody), 0)
                << path.toStdString();
        }
    };
    ASSERT_TRUE(QDir().mkpath(root));
    own(root);
    for (int i = 0; i < int(std::size(kObstacles)); ++i) {
        // An ordinary user could undo these obstacles, so they are not even created;
        // expectObstaclesHandled skips the same entries by the same condition.
        if (kObstacles[i].needsRoot && !forNobody)
            continue;
        const QString file = obstacleFile(root, i);
        const QString folder = QFileInfo(file).absolutePath();
        ASSERT_TRUE(QDir().mkpath(folder));
        // mkpath leaves both folders to the user who runs it. When that is root, nobody needs to
        // own them to rename an entry; the cases that must prevent this take the folder back
        // further down.
        own(QFileInfo(folder).absolutePath());
        own(folder);
        switch (i) {
        case 0:
            // The folder is not empty, so it can be neither deleted as an empty one nor replaced
            // by a file; "inside" later shows that it was moved whole.
            ASSERT_TRUE(QDir().mkpath(file + QStringLiteral("/inside")));
            own(file);
            own(file + QStringLiteral("/inside"));
            break;
        case 1:
        case 3:
            overwrite(file, "{\"left\": \"by root\"}");
            // When made by root the file stays root's, and 0600 is enough to shut nobody out. The
            // owner would still get in with 0600, so an ordinary user's file needs 0000.
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), forNobody ? 0600 : 0000), 0);
            if (i == 3) {
                if (forNobody) {
                    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 0, 0), 0);
                }
                // Set last, once the file is in place. A folder of root's with 0500 lets nobody
                // neither open the file nor rename it.
                ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
            }
            break;
        case 2:
            // The "nowhere" folder is not created, so opening the file through this link fails
            // although the link itself exists.
            ASSERT_TRUE(QFile::link(root + QStringLiteral("/nowhere/preferences.json"), file));
            own(file);
            break;
        case 4:
            overwrite(file, "damaged");
            own(file);
            // Takes the name the copy would get. A plain existence test follows the link and
            // reports nothing there, so the store has to notice the link itself to avoid it.
            ASSERT_TRUE(
                QFile::link(root + QStringLiteral("/nowhere/kept"), file + QStringLiteral(".unreadable")));
            own(file + QStringLiteral(".unreadable"));
            break;
        case 5:
            // Root's, as another program may leave it; the folder is this user's.
            overwrite(file, "{\"left\": \"by root\"}");
            // Anyone may read it, but just root may write it. Its folder is nobody's, so it could
            // be renamed; the table still expects it to stay, because a file that reads is not
            // moved.
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
            break;
        case 6:
            ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 0, 0), 0);
            // With 0755 nobody can look into the folder but can create nothing there, neither the
            // file nor a temporary one.
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
            break;
        }
    }
}

// Examines the entry itself without following it, so it finds a link to nothing, for which
// QFileInfo::exists says false.
bool isLink(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Run by a user who is not root, over the obstacles makeObstacles left under root.
void expectObstaclesHandled(const QString& root, bool madeByRoot) {
    // Root passes the permission checks the obstacles rely on, so under root they would not hold
    // and the expectations below would mean nothing.
    ASSERT_NE(::geteuid(), 0u) << "root opens every file: this needs another user";
    for (int i = 0; i < int(std::size(kObstacles)); ++i) {
        const Obstacle& obstacle = kObstacles[i];
        if (obstacle.needsRoot && !madeByRoot)
            continue;
        SCOPED_TRACE(obstacle.name);
        const Preferences store = Preferences::atPath(obstacleFile(root, i));
        const QString aside = store.filePath() + QString::fromLatin1(obstacle.keptAt);
        // The keys expected before any write: "left" for the readable file, none where the content
        // cannot be read or does not exist.
        const QStringList held = obstacle.holdsASetting ? QStringList{QStringLiteral("left")} : QStringList{};
        test::CapturedWarnings warnings("vesk.foundation.preferences");
        EXPECT_EQ(store.allKeys(), held);
        store.setBool(QStringLiteral("macos.showsShelfWhileDragging"), false);
        store.setData(QStringLiteral("backgroundUploads"), QByteArray("queued"));

        // Every later setting holds, on disk or, failing that, in memory with one word said;
        // what the file held and could still be read holds too.
        const Preferences reopened = Preferences::atPath(store.filePath());
        // A missing key also reads as false, so this proves little by itself; the contains check
        // below shows that the stored false is really there.
        EXPECT_FALSE(reopened.boolValue(QStringLiteral("macos.showsShelfWhileDragging")));
        EXPECT_TRUE(reopened.contains(QStringLiteral("macos.showsShelfWhileDragging")));
        EXPECT_EQ(reopened.data(QStringLiteral("backgroundUploads")), QByteArray("queued"));
        if (obstacle.holdsASetting) {
            EXPECT_EQ(reopened.string(QStringLiteral("left")), QStringLiteral("by root"));
        }
        // One flag decides both outcomes. What can be moved aside makes room for a file on disk,
        // and what cannot leaves the settings in memory with the path listed as unsaved.
        EXPECT_EQ(store.isSavedToDisk(), obstacle.movable);
        EXPECT_EQ(Preferences::unsavedFilePaths().contains(store.filePath()), !obstacle.movable);
        if (obstacle.movable) {
            // exists follows links and is false for one that leads nowhere, so a dangling link
            // kept aside is found by isLink.
            EXPECT_TRUE(QFileInfo(aside).exists() || isLink(aside)) << "kept aside";
            // Two settings were written, but the move happens and is reported just at the first.
            EXPECT_EQ(warnings.lines().filter(aside).size(), 1) << warnings.lines().join(u'\n').toStdString();
            const QJsonObject saved = QJsonDocument::fromJson(contents(store.filePath())).object();
            EXPECT_EQ(saved.value(QStringLiteral("macos.showsShelfWhileDragging")), QJsonValue(false));
            EXPECT_EQ(modeOf(store.filePath()), 0600u);
        } else {
            EXPECT_FALSE(QFileInfo::exists(aside));
            EXPECT_EQ(warnings.lines().filter(QStringLiteral("kept in memory")).size(), 1)
                << warnings.lines().join(u'\n').toStdString();
        }
        switch (i) {
        case 0:
            EXPECT_TRUE(QFileInfo(aside + QStringLiteral("/inside")).isDir());
            // A folder kept aside is closed to others as well, and 0700 instead of 0600 lets its
            // owner still enter it.
            EXPECT_EQ(modeOf(aside), 0700u);
            break;
        case 1:
            EXPECT_TRUE(QFileInfo(aside).isFile());
            break;
        case 2:
            EXPECT_TRUE(isLink(aside));
            // The link was renamed and not followed or copied: it still points where makeObstacles
            // aimed it.
            EXPECT_EQ(QFileInfo(aside).symLinkTarget(), root + QStringLiteral("/nowhere/preferences.json"));
            break;
        case 4:
            EXPECT_EQ(contents(aside), QByteArray("damaged"));
            EXPECT_EQ(QFileInfo(store.filePath() + QStringLiteral(".unreadable")).symLinkTarget(),
                      root + QStringLiteral("/nowhere/kept"))
                << "the link is left as it was";
            break;
        }

        // Removing and clearing reach the settings where they are kept, on disk or in memory.
        store.remove(QStringLiteral("backgroundUploads"));
        // Read through the second handle, so the removal has to reach the shared settings. The sum
        // is in sorted order because "left" comes before "macos".
        EXPECT_EQ(reopened.allKeys(), held + QStringList{QStringLiteral("macos.showsShelfWhileDragging")});
        store.removePersistentDomain();
        // For the file that can be read but not written this covers "left" too: the cleared
        // settings in memory have to win over what the file still says.
        EXPECT_TRUE(reopened.allKeys().isEmpty());
        EXPECT_EQ(store.isSavedToDisk(), obstacle.movable);
    }
}

} // namespace

// Started by runAsNobody with the folder of obstacles in the environment. Passing true includes
// the cases that just root could have set up.
TEST(PreferencesChildProcess, DISABLED_ObstaclesAsNobody) {
    expectObstaclesHandled(qEnvironmentVariable("VESK_PREFS_OBSTACLES"), true);
}

TEST_F(PreferencesTests, WhatKeepsTheFileFromBeingWrittenIsKeptAsideOrTheSettingsStayInMemory) {
    const bool root = ::geteuid() == 0;
    const QString folder = home.root() + QStringLiteral("/obstacles");
    // Set before the obstacles are made, so it also runs when making them fails halfway. Without
    // write permission on the folders their contents could not be removed. Folders of skipped
    // cases do not exist, and chmod on them simply fails.
    const auto restore = qScopeGuard([&] {
        // So the temporary folder can go.
        for (int i = 0; i < int(std::size(kObstacles)); ++i)
            ::chmod(QFile::encodeName(QFileInfo(obstacleFile(folder, i)).absolutePath()).constData(), 0700);
    });
    // An assertion in the helper ends just the helper, so this check is what stops the test from
    // running over half-made obstacles.
    ASSERT_NO_FATAL_FAILURE(makeObstacles(folder, root));
    if (!root) {
        expectObstaclesHandled(folder, false);
        return;
    }
    // Root opens every file, so the cases are met as nobody, in a child.
    ASSERT_EQ(::chmod(QFile::encodeName(home.root()).constData(), 0755), 0);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VESK_PREFS_OBSTACLES"), folder);
    // The temporary home itself stays root's. These paths lie in the obstacle folder, which was
    // handed to nobody, so the child can create what it needs there.
    environment.insert(QStringLiteral("HOME"), folder);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), folder + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/data"));
    const QString failures = runAsNobody("PreferencesChildProcess.DISABLED_ObstaclesAsNobody", environment);
    EXPECT_TRUE(failures.isEmpty()) << failures.toStdString();
}

// Each of 8 threads writes 15 keys of its own into one suite, so a write that replaced the file
// with an older view would lose other threads' keys and leave fewer than 8 * 15 = 120.
TEST_F(PreferencesTests, WritersOnManyThreadsLoseNothing) {
    constexpr int kThreads = 8;
    constexpr int kKeys = 15;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, because the loop goes on changing it while the thread runs.
        threads.emplace_back([t] {
            // Each thread takes its own handle, as callers on other threads do.
            const Preferences store = Preferences::suite(QStringLiteral("group.threads"));
            for (int k = 0; k < kKeys; ++k) {
                // The key and value both name the writer: thread 7 with k 14 stores 714 under
                // "t7.k14". The read after it takes a key of the next thread, which may or may not
                // be written yet, so its result is not checked.
                store.setInteger(QStringLiteral("t%1.k%2").arg(t).arg(k), t * 100 + k);
                (void)store.integerValue(QStringLiteral("t%1.k%2").arg((t + 1) % kThreads).arg(k));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // A new handle opened after the joins, so the count reflects what all the threads left behind.
    const Preferences store = Preferences::suite(QStringLiteral("group.threads"));
    EXPECT_EQ(store.allKeys().size(), kThreads * kKeys);
    EXPECT_EQ(store.integerValue(QStringLiteral("t7.k14")), 714);
}
