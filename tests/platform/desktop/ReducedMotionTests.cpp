#include "platform/desktop/ReducedMotion.h"

#include <QByteArray>
#include <QScopeGuard>

#include <optional>

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(ReducedMotionTest, TheEnvironmentDecidesWhenSet) {
    const std::optional<QByteArray> saved = qEnvironmentVariableIsSet("VESK_REDUCE_MOTION")
                                                ? std::optional(qgetenv("VESK_REDUCE_MOTION"))
                                                : std::nullopt;
    const auto restore = qScopeGuard([&] {
        if (saved)
            qputenv("VESK_REDUCE_MOTION", *saved);
        else
            qunsetenv("VESK_REDUCE_MOTION");
    });
    struct Case {
        const char* value;
        bool reduced;
    };
    for (const Case c : {Case{"1", true}, Case{"true", true}, Case{" YES ", true}, Case{"0", false},
                         Case{"false", false}, Case{"", false}, Case{"maybe", false}}) {
        SCOPED_TRACE(c.value);
        qputenv("VESK_REDUCE_MOTION", c.value);
        EXPECT_EQ(desktopPrefersReducedMotion(), c.reduced);
    }
}

} // namespace
} // namespace vesk
