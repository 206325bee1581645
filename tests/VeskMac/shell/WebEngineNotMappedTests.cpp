// The program's own library must not pull in the web engine: mapping it costs every process
// tens of megabytes, and only the library window's module may.
#include <QFile>

#include <gtest/gtest.h>

namespace {

TEST(ProgramLibraryTest, MapsNoWebEngine) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    EXPECT_TRUE(mapped.contains("libVeskMacLib.so"));
    EXPECT_FALSE(mapped.contains("libQt6WebEngineCore.so"));
}

} // namespace
