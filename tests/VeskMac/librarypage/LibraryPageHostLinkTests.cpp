// The page host maps the web engine and what both sides of its channel read, and nothing else of
// the program: no backend client, capture, sign-in, keychain or error reporting in a process that
// runs beside the program for as long as the library window is open.
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The shared objects the loader maps for the host before it runs a line of it (as ldd lists them).
QStringList librariesMappedAtStart() {
    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    host.setProcessEnvironment(environment);
    host.start(QStringLiteral(VESK_LIBRARY_PAGE_EXECUTABLE), QStringList());
    EXPECT_TRUE(host.waitForFinished(30000)) << host.errorString().toStdString();
    EXPECT_EQ(host.exitCode(), 0);
    QStringList names;
    const QRegularExpression library(QStringLiteral(R"(^\s*(\S+\.so[.0-9]*)\s)"));
    for (const QString& line : QString::fromLocal8Bit(host.readAllStandardOutput()).split(u'\n')) {
        if (const auto match = library.match(line); match.hasMatch())
            names.append(match.captured(1).section(u'/', -1));
    }
    return names;
}

TEST(LibraryPageHostLinkTest, MapsNoLibraryOfTheProgramButItsOwnAndTheChannels) {
    const QStringList mapped = librariesMappedAtStart();
    ASSERT_TRUE(mapped.contains(QStringLiteral("libVeskMacLibrarypage.so")))
        << mapped.join(u' ').toStdString();
    EXPECT_TRUE(mapped.contains(QStringLiteral("libVeskMacPagechannel.so")));
    QStringList program = mapped.filter(QRegularExpression(QStringLiteral("^libVesk(Mac|API)")));
    program.sort();
    EXPECT_EQ(program.join(u' ').toStdString(), "libVeskMacLibrarypage.so libVeskMacPagechannel.so");
    for (const char* other : {"libVeskKeychain", "libVeskSentry", "libVeskPosthog", "libVeskConvex",
                              "libexiv2", "libqt6keychain"}) {
        EXPECT_TRUE(mapped.filter(QRegularExpression(QStringLiteral("^") + QLatin1String(other))).isEmpty())
            << other;
    }
}

} // namespace
