// Installing the X11 drag source: everything where the X server has XInput 2 and XFixes,
// nothing where there is no X server.

#include "platform/dragmonitor/DragEventSource.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

using Monitor = DragEventSource::Monitor;

TEST(X11DragEventSourceTest, WithoutAnXServerNothingIsInstalled) {
    X11DragEventSourceOptions options;
    options.display = "unix:/nonexistent/socket:0";
    const std::unique_ptr<DragEventSource> source = makeX11DragEventSource(options);
    EXPECT_TRUE(source->install().isEmpty());
    EXPECT_TRUE(source->dragTypes().isEmpty());
    EXPECT_EQ(source->dragChangeCount(), 0);
    source->uninstall();
}

TEST(X11DragEventSourceTest, OnAnXServerAllThreeMonitorsAreInstalledOnce) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server (tools/with-test-services.sh)";
    const std::unique_ptr<DragEventSource> source = makeX11DragEventSource();
    const QList<Monitor> all{Monitor::mouseDown, Monitor::mouseDragged, Monitor::mouseUp};
    EXPECT_EQ(source->install(), all);
    EXPECT_EQ(source->install(), all);
    source->uninstall();
    EXPECT_EQ(source->install(), all);
    EXPECT_TRUE(source->dragTypes().isEmpty());
}

} // namespace
} // namespace vesk
