// The one main of every test executable: a QCoreApplication on the offscreen platform,
// with the process marked as running under tests (analytics and launch work stay passive).
#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XCTestConfigurationFilePath", "vesk-tests");
    QCoreApplication app(argc, argv);
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
