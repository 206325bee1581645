#include "platform/desktop/AutostartEntry.h"
#include "platform/desktop/DesktopServices.h"
#include "platform/desktop/UrlOpenPolicy.h"

#include "tests/support/RunTask.h"
#include "tests/support/StandInLauncher.h"
#include "tests/support/TemporaryXdgHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(UrlOpenPolicyTest, OnlyWebPagesMailAddressesPhoneNumbersAndPlacesAreOpened) {
    struct Case {
        const char* url;
        bool openable;
    };
    for (const Case c : {
             Case{"https://vesk.example/help", true},
             Case{"HTTP://vesk.example", true},
             Case{"mailto:help@vesk.example", true},
             Case{"https:///no-host", false},
             Case{"mailto:", false},
             Case{"tel:+351210000000", true},
             Case{"TEL:112", true},
             Case{"tel:", false},
             Case{"maps:?q=Lisbon", true},
             Case{"MAPS://?daddr=Porto", true},
             Case{"maps:Lisbon", true},
             Case{"maps:", false},
             Case{"file:///etc/passwd", false},
             Case{"javascript:alert(1)", false},
             Case{"vesk://remmet/abc", false},
             Case{"ftp://vesk.example/x", false},
             Case{"", false},
         }) {
        EXPECT_EQ(isOpenableUrl(QUrl(QString::fromLatin1(c.url))), c.openable) << c.url;
    }
}

// The desktop's launcher gets every link the policy lets through, places and phone numbers
// included, and a link it says it cannot open (its exit status) is told as not opened.
TEST(SystemDesktopServicesTest, TheLaunchersAnswerIsHeard) {
    const test::StandInLauncher launcher(
        {{QStringLiteral("*nothing-takes*"), 3}, {QStringLiteral("*fails*"), 4}});
    ASSERT_TRUE(launcher.isReady());

    struct Case {
        const char* url;
        bool opened;
    };
    const Case cases[] = {
        {"https://vesk.example/help", true},  {"maps:?q=Lisbon", true},
        {"tel:+351210000000", true},          {"maps:?q=nothing-takes", false},
        {"mailto:fails@vesk.example", false},
    };
    QList<QUrl> expected;
    for (const Case& c : cases) {
        std::optional<bool> ended;
        const QUrl url(QString::fromLatin1(c.url));
        ASSERT_TRUE(systemDesktopServices()->openUrl(url, [&ended](bool opened) { ended = opened; }))
            << c.url;
        ASSERT_TRUE(test::spinUntil([&] { return ended.has_value(); }, std::chrono::seconds(10))) << c.url;
        EXPECT_EQ(*ended, c.opened) << c.url;
        expected << url;
    }
    // The launches' processes go once they have ended.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(launcher.handed(), expected);
}

TEST(FileChooserFilterTest, OneFilterForAllTheTypesComesFirst) {
    struct Case {
        const char* name;
        QStringList types;
        qsizetype count;
        // Patterns the first filter must hold.
        QStringList first;
    };
    const QString png = QStringLiteral("*.png");
    const QString jpg = QStringLiteral("*.jpg");
    const QString gif = QStringLiteral("*.gif");
    const QString pdf = QStringLiteral("*.pdf");
    for (const Case& c : {
             Case{"any file", {}, 0, {}},
             Case{"unknown type", {QStringLiteral("no/such-type")}, 0, {}},
             Case{"one type", {QStringLiteral("image/png")}, 1, {png}},
             Case{"two types", {QStringLiteral("image/png"), QStringLiteral("image/jpeg")}, 3, {png, jpg}},
             Case{"a wildcard and a type",
                  {QStringLiteral("image/*"), QStringLiteral("application/pdf")},
                  -1,
                  {png, jpg, gif, pdf}},
         }) {
        const QStringList filters = fileChooserNameFilters(c.types);
        if (c.count >= 0) {
            EXPECT_EQ(filters.size(), c.count) << c.name;
        } else {
            EXPECT_GT(filters.size(), 3) << c.name;
        }
        for (const QString& pattern : c.first) {
            ASSERT_FALSE(filters.isEmpty()) << c.name;
            EXPECT_TRUE(filters.first().contains(pattern)) << c.name << " " << filters.first().toStdString();
        }
    }
}

TEST(FileChooserFilterTest, TheSummaryListsWhatTheProgramReadsCommonestFirst) {
    const QStringList filters =
        fileChooserNameFilters({QStringLiteral("image/*"), QStringLiteral("image/heic"),
                                QStringLiteral("application/pdf"), QStringLiteral("application/x-desktop")});
    ASSERT_FALSE(filters.isEmpty());
    const QString summary = filters.first();
    ASSERT_TRUE(summary.startsWith(QStringLiteral("Supported files (*.png "))) << summary.toStdString();
    const QStringList patterns = summary.mid(summary.indexOf(u'(') + 1).chopped(1).split(u' ');
    // Every pattern is of a type asked for by name or one the image reader reads.
    QStringList readable{QStringLiteral("image/heic"), QStringLiteral("application/pdf"),
                         QStringLiteral("application/x-desktop")};
    for (const QByteArray& type : QImageReader::supportedMimeTypes())
        readable << QString::fromLatin1(type);
    const QMimeDatabase database;
    QStringList allowed;
    for (const QString& name : readable)
        allowed << database.mimeTypeForName(name).globPatterns();
    for (const QString& pattern : patterns) {
        EXPECT_TRUE(allowed.contains(pattern)) << pattern.toStdString();
    }
    // Image types nothing here reads are not offered.
    for (const char* unreadable : {"*.sk", "*.sk1", "*.gih", "*.kra", "*.xcf"}) {
        EXPECT_FALSE(patterns.contains(QLatin1String(unreadable))) << unreadable;
    }
    // The common types first, in this order; the desktop entry last of those asked for.
    const auto at = [&](const char* pattern) { return patterns.indexOf(QLatin1String(pattern)); };
    for (const char* pattern : {"*.png", "*.jpg", "*.heic", "*.pdf", "*.desktop"}) {
        ASSERT_GE(at(pattern), 0) << pattern;
    }
    EXPECT_LT(at("*.png"), at("*.jpg"));
    EXPECT_LT(at("*.jpg"), at("*.heic"));
    EXPECT_LT(at("*.heic"), at("*.pdf"));
    EXPECT_LT(at("*.pdf"), at("*.desktop"));
    if (at("*.gif") >= 0) {
        EXPECT_LT(at("*.pdf"), at("*.gif"));
    }
}

class AutostartEntryTest : public testing::Test {
protected:
    test::TemporaryXdgHome home;
};

TEST_F(AutostartEntryTest, WrittenAndRemoved) {
    const AutostartEntry entry(QStringLiteral("example.vesk.mac"), QStringLiteral("Vesk"),
                               {QStringLiteral("/opt/Vesk/bin/VeskMac")});
    EXPECT_EQ(entry.filePath(), home.config() + QStringLiteral("/autostart/example.vesk.mac.desktop"));
    EXPECT_EQ(entry.status(), AutostartEntry::Status::notRegistered);
    // Removing an entry that is not there is no failure.
    EXPECT_NO_THROW(entry.unregisterEntry());

    entry.registerEntry();
    EXPECT_TRUE(entry.isEnabled());
    QFile file(entry.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    EXPECT_TRUE(text.contains("\nExec=/opt/Vesk/bin/VeskMac\n"));
    file.close();

    entry.unregisterEntry();
    EXPECT_FALSE(QFile::exists(entry.filePath()));
    EXPECT_EQ(entry.status(), AutostartEntry::Status::notRegistered);
}

TEST_F(AutostartEntryTest, AnEntryTheUserTurnedOffIsNotEnabled) {
    const AutostartEntry entry(QStringLiteral("example.vesk.mac"), QStringLiteral("Vesk"),
                               {QStringLiteral("vesk")});
    entry.registerEntry();
    for (const char* line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        QFile file(entry.filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("[Desktop Entry]\nType=Application\nExec=vesk\n") + line + "\n");
        file.close();
        EXPECT_EQ(entry.status(), AutostartEntry::Status::disabledByUser) << line;
    }
    // The same key in another group does not count.
    QFile file(entry.filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nExec=vesk\n[Desktop Action x]\nHidden=true\n");
    file.close();
    EXPECT_EQ(entry.status(), AutostartEntry::Status::enabled);
}

TEST_F(AutostartEntryTest, ExecArgumentsAreQuoted) {
    struct Case {
        const char* argument;
        const char* exec;
    };
    for (const Case c : {
             Case{"/usr/bin/vesk", "/usr/bin/vesk"},
             Case{"/home/a b/vesk", "\"/home/a b/vesk\""},
             Case{"/x/$HOME", "\"/x/\\\\$HOME\""},
             Case{"/x/100%", "/x/100%%"},
             Case{"a\"b", "\"a\\\\\"b\""},
             Case{"", "\"\""},
         }) {
        EXPECT_EQ(AutostartEntry::quoteExecArgument(QString::fromLatin1(c.argument)),
                  QString::fromLatin1(c.exec))
            << c.argument;
    }
    // A line break cannot start a new key.
    const AutostartEntry entry(QStringLiteral("example.vesk.mac"), QStringLiteral("Vesk\nHidden=true"),
                               {QStringLiteral("/bin/vesk\nHidden=true")});
    entry.registerEntry();
    EXPECT_TRUE(entry.isEnabled());
}

TEST_F(AutostartEntryTest, AWriteFailureIsReportedWithItsText) {
    // A file where the autostart folder should be.
    QFile blocker(home.config() + QStringLiteral("/autostart"));
    ASSERT_TRUE(QDir().mkpath(home.config()));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const AutostartEntry entry(QStringLiteral("example.vesk.mac"), QStringLiteral("Vesk"),
                               {QStringLiteral("vesk")});
    try {
        entry.registerEntry();
        FAIL() << "registered through a file";
    } catch (const LoginItemError& error) {
        EXPECT_FALSE(error.localizedDescription().isEmpty());
    }
    EXPECT_FALSE(entry.isEnabled());
}

} // namespace
} // namespace vesk
