/*
 * Checks how a program is registered as the desktop's handler for a URL scheme: the text of its
 * desktop entry, the edit to an existing mimeapps.list, and the install that writes both. The
 * first two are tested as plain text in, text out. The install runs against a temporary XDG home
 * and its files are read back. All three start from one shared valid entry, which tests copy
 * before changing, so the expected strings must change along with it.
 */
#include "platform/webauth/SchemeHandlerRegistration.h"

#include "tests/support/TemporaryXdgHome.h"

#include <QFile>

#include <functional>

#include <gtest/gtest.h>

namespace vesk {
namespace {

const SchemeHandlerEntry kEntry{QStringLiteral("example.vesk.mac"), QStringLiteral("Vesk"),
                                QStringLiteral("/opt/vesk/bin/VeskMac"), QStringLiteral("vesk-mac-auth")};

// A file that cannot be opened fails the test but does not stop it; the caller then compares
// against empty text.
QString read(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return QString::fromUtf8(file.readAll());
}

TEST(SchemeHandlerRegistrationTest, DesktopEntry) {
    EXPECT_EQ(
        SchemeHandlerRegistration::desktopEntryText(kEntry),
        QStringLiteral("[Desktop Entry]\nType=Application\nName=Vesk\nExec=\"/opt/vesk/bin/VeskMac\" %u\n"
                       "NoDisplay=true\nTerminal=false\nMimeType=x-scheme-handler/vesk-mac-auth;\n"));
    // Characters the format treats specially are escaped inside the quoted program path.
    SchemeHandlerEntry odd = kEntry;
    odd.executable = QStringLiteral("/opt/my $app/100%/Vesk\"Mac");
    // Two layers of escaping meet here. Quoting puts a backslash before $ and ", and the entry's
    // own string format doubles that backslash, so the file holds two before each. A literal % is
    // doubled because a single one starts a field code such as %u.
    EXPECT_TRUE(SchemeHandlerRegistration::desktopEntryText(odd).contains(
        QStringLiteral("Exec=\"/opt/my \\\\$app/100%%/Vesk\\\\\"Mac\" %u\n")));
}

TEST(SchemeHandlerRegistrationTest, MimeAppsKeepsEverythingElse) {
    const QString line = QStringLiteral("x-scheme-handler/vesk-mac-auth=example.vesk.mac.desktop;");
    // In order: an empty file gains the section; a file without it gets it at the end; an existing
    // section takes the line directly under its header; an old handler for the scheme is replaced,
    // not kept beside the new one.
    const QList<std::pair<QString, QString>> cases{
        {QString(), QStringLiteral("[Default Applications]\n") + line + u'\n'},
        {QStringLiteral("[Added Associations]\ntext/plain=a.desktop;\n"),
         QStringLiteral("[Added Associations]\ntext/plain=a.desktop;\n[Default Applications]\n") + line +
             u'\n'},
        {QStringLiteral("[Default Applications]\ntext/html=b.desktop;\n[Removed Associations]\nx=y\n"),
         QStringLiteral("[Default Applications]\n") + line +
             QStringLiteral("\ntext/html=b.desktop;\n[Removed Associations]\nx=y\n")},
        {QStringLiteral(
             "[Default Applications]\nx-scheme-handler/vesk-mac-auth=old.desktop;\ntext/html=b.desktop;\n"),
         QStringLiteral("[Default Applications]\n") + line + QStringLiteral("\ntext/html=b.desktop;\n")},
    };
    for (const auto& [existing, expected] : cases) {
        EXPECT_EQ(SchemeHandlerRegistration::updatedMimeApps(existing, kEntry), expected)
            << existing.toStdString();
    }
}

TEST(SchemeHandlerRegistrationTest, InstallWritesTheUsersOwnFiles) {
    // Must exist before the first install, so that the files land under it.
    test::TemporaryXdgHome home;
    ASSERT_TRUE(SchemeHandlerRegistration::install(kEntry));
    EXPECT_EQ(SchemeHandlerRegistration::desktopFilePath(kEntry),
              home.data() + QStringLiteral("/applications/example.vesk.mac.desktop"));
    EXPECT_EQ(read(SchemeHandlerRegistration::desktopFilePath(kEntry)),
              SchemeHandlerRegistration::desktopEntryText(kEntry));
    EXPECT_TRUE(read(home.config() + QStringLiteral("/mimeapps.list"))
                    .contains(QStringLiteral("x-scheme-handler/vesk-mac-auth=example.vesk.mac.desktop;")));
    // Installing again changes nothing.
    const QString before = read(SchemeHandlerRegistration::mimeAppsPath());
    ASSERT_TRUE(SchemeHandlerRegistration::install(kEntry));
    EXPECT_EQ(read(SchemeHandlerRegistration::mimeAppsPath()), before);

    // Each change spoils one field of a fresh copy, so a refusal can only come from that field.
    // The line break in the last name, for instance, would add a second Exec line to the entry.
    const QList<std::function<void(SchemeHandlerEntry&)>> spoil{
        [](SchemeHandlerEntry& e) { e.desktopId = QStringLiteral("../evil"); },
        [](SchemeHandlerEntry& e) { e.scheme = QStringLiteral("Vesk Mac"); },
        [](SchemeHandlerEntry& e) { e.executable = QStringLiteral("relative/VeskMac"); },
        [](SchemeHandlerEntry& e) { e.applicationName = QStringLiteral("Vesk\nExec=evil"); },
    };
    for (const auto& change : spoil) {
        SchemeHandlerEntry bad = kEntry;
        change(bad);
        EXPECT_FALSE(SchemeHandlerRegistration::install(bad)) << bad.desktopId.toStdString();
    }
}

} // namespace
} // namespace vesk
