#include "VeskMac/app/AppEntry.h"

#include "VeskMac/app/AppDelegate.h"
#include "VeskMac/app/HostingWindowController.h"
#include "VeskMac/app/NewListDialog.h"
#include "VeskMac/capture/ShelfController.h"
#include "VeskMac/library/LibraryWindowController.h"
#include "VeskMac/signin/CallbackHandoff.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// Puts back what the test changed of the application.
class ScopedDesktopIdentity {
public:
    ScopedDesktopIdentity()
        : m_desktopFileName(QGuiApplication::desktopFileName()), m_icon(QApplication::windowIcon()) {
        AppEntry::applyDesktopIdentity();
    }
    ~ScopedDesktopIdentity() {
        QGuiApplication::setDesktopFileName(m_desktopFileName);
        QApplication::setWindowIcon(m_icon);
    }
    ScopedDesktopIdentity(const ScopedDesktopIdentity&) = delete;
    ScopedDesktopIdentity& operator=(const ScopedDesktopIdentity&) = delete;

private:
    QString m_desktopFileName;
    QIcon m_icon;
};

TEST(DesktopIdentityTest, TheLauncherIsNamedAndEveryWindowCarriesTheProgramsIcon) {
    ScopedDesktopIdentity identity;
    // The launcher's id (without ".desktop"); the sign-in link handler has one of its own.
    EXPECT_EQ(QGuiApplication::desktopFileName(), CallbackHandoff::channelName());
    EXPECT_NE(CallbackHandoff::handlerDesktopId(), QGuiApplication::desktopFileName());

    const QIcon icon = QApplication::windowIcon();
    ASSERT_FALSE(icon.isNull());
    const QList<QSize> sizes{{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}};
    EXPECT_EQ(icon.availableSizes(), sizes);
    EXPECT_FALSE(icon.pixmap(48, 48).isNull());

    // One of each kind of top-level window the program makes.
    HostingWindowController hosted(
        {QStringLiteral("Settings"), QStringLiteral("settings"), {560, 620}, false, false}, new QLabel());
    NewListDialog dialog;
    QTemporaryDir dir;
    LibraryWindow library(Preferences::atPath(dir.filePath(QStringLiteral("prefs.json"))));
    ShelfPanel shelf(new QLabel());
    for (const QWidget* window : {hosted.widget(), static_cast<QWidget*>(&dialog),
                                  static_cast<QWidget*>(&library), static_cast<QWidget*>(&shelf)}) {
        ASSERT_TRUE(window->isWindow()) << window->objectName().toStdString();
        EXPECT_EQ(window->windowIcon().cacheKey(), icon.cacheKey()) << window->objectName().toStdString();
    }
}

// Files named on the first launch (the launcher's %F, or a terminal) wait for launching to finish.
TEST(FirstLaunchArgumentsTest, FilesOnTheCommandLineWaitForLaunchAsOneDrop) {
    AppEntry::Instance instance({QStringLiteral("a b.png"), QStringLiteral("--flag"),
                                 QStringLiteral("file:///tmp/c.pdf"), QStringLiteral("https://x.example/"),
                                 QStringLiteral("vesk-mac-auth://callback?code=c")},
                                true);
    ASSERT_NE(instance.delegate(), nullptr);
    EXPECT_EQ(instance.delegate()->pendingFileURLs(),
              (QList<QUrl>{QUrl::fromLocalFile(QDir::current().absoluteFilePath(QStringLiteral("a b.png"))),
                           QUrl::fromLocalFile(QStringLiteral("/tmp/c.pdf"))}));
}

} // namespace
} // namespace vesk
