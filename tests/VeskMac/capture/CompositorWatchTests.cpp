// The shelf's compositor watch on the X server of the test services: a compositor already
// running when the watch is made, one starting while the watch asks who owns the compositor's
// selection, and one starting later are each seen, and their going too.

#include "X11CompositorFixtures.h"
#include "platform/desktop/CompositorWatch.h"
#include "tests/support/RunTask.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(CompositorWatchX11Test, ACompositorIsSeenWheneverItStartsAndWhenItStops) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs the X server";
    enum class Start { beforeTheWatch, whileTheWatchAsks, later };
    const struct {
        const char* name;
        Start start;
    } cases[] = {
        {"running before the watch is made", Start::beforeTheWatch},
        // The change of owner reaches the watch's connection together with the answer, so no
        // later bytes wake it: the watch reads what came with the answer itself.
        {"starting while the watch asks who owns the selection", Start::whileTheWatchAsks},
        {"starting once the watch is made", Start::later},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::CompositorStandIn compositor;
        ASSERT_TRUE(compositor.isConnected());
        const bool whileAsked = c.start == Start::whileTheWatchAsks;
        test::HeldReplyDisplay display(whileAsked ? std::function<void()>([&] { compositor.take(); })
                                                  : nullptr);
        ASSERT_FALSE(display.name().isEmpty());
        if (c.start == Start::beforeTheWatch)
            compositor.take();

        CompositorWatch watch(display.name());
        EXPECT_EQ(display.held(), whileAsked);
        if (c.start == Start::later) {
            EXPECT_FALSE(watch.isCompositing());
            compositor.take();
        }
        EXPECT_TRUE(test::spinUntil([&] { return watch.isCompositing(); }));
        compositor.leave();
        EXPECT_TRUE(test::spinUntil([&] { return !watch.isCompositing(); }));
    }
}

} // namespace
} // namespace vesk
