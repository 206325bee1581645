// The folder a module is loaded from, as the layers that load a module beside themselves find it.
#include "platform/foundation/ModuleFolder.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

using namespace vesk;

namespace {

// Exists only for its address, which lies inside the test executable rather than in a library.
int inThisProgram() {
    return 1;
}

} // namespace

TEST(ModuleFolderTest, IsTheFolderOfTheLibraryOrProgramHoldingTheCode) {
    const QString foundation = moduleFolderOf(reinterpret_cast<const void*>(&moduleFolderOf));
    ASSERT_FALSE(foundation.isEmpty());
    EXPECT_TRUE(QFileInfo(foundation).isAbsolute()) << foundation.toStdString();
    EXPECT_FALSE(QDir(foundation).entryList({QStringLiteral("libVeskFoundation.so*")}, QDir::Files).isEmpty())
        << foundation.toStdString();

    // On Linux /proc/self/exe links to the running executable, which gives the expected folder
    // without relying on the working directory.
    const QString program =
        QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
    EXPECT_EQ(moduleFolderOf(reinterpret_cast<const void*>(&inThisProgram)), program);

    // A heap address belongs to no loaded library or program, so the answer is an empty string.
    const auto onTheHeap = std::make_unique<int>(0);
    EXPECT_EQ(moduleFolderOf(onTheHeap.get()), QString()) << "memory no module holds";
}
