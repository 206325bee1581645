// The program's own libraries must not pull in the web engine: mapping it costs every process
// tens of megabytes, and only the library page host, a process of its own, runs it. The top
// folder's library brings every folder's, so loading it maps all of the program.
#include <QFile>

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

TEST(ProgramLibraryTest, MapsNoWebEngine) {
    // Stays loaded: its resources and types are registered with Qt from here on.
    ASSERT_NE(dlopen(VESK_MAC_APP_LIBRARY, RTLD_NOW | RTLD_LOCAL), nullptr) << dlerror();
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    for (const char* library : {"libVeskMacSignin.so", "libVeskMacShell.so", "libVeskMacCapture.so",
                                "libVeskMacLibrary.so", "libVeskMacOnboarding.so", "libVeskMacApp.so"}) {
        EXPECT_TRUE(mapped.contains(library)) << library;
    }
    EXPECT_FALSE(mapped.contains("libVeskMacLibrarypage.so"));
    EXPECT_FALSE(mapped.contains("libQt6WebEngineCore.so"));
}

} // namespace
