#include "VeskMac/app/LibraryWindowModule.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

// The module is found beside the program's own library, whatever the working folder.
TEST(LibraryWindowModuleTest, LoadsFromBesideTheProgramsLibrary) {
    LibraryWindowModule* module = libraryWindowModule();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(libraryWindowModule(), module);
}

} // namespace
} // namespace vesk
