// The account record's count of processed own items: read only when present, whole numbers
// only, and written back only when known.

#include "VeskAPI/auth/AuthUser.h"
#include "platform/foundation/DecodingError.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

TEST(AuthUserTest, ProcessedItemCountIsOptionalAndWhole) {
    struct Case {
        const char* json;
        std::optional<qint64> count;
        bool fails;
    };
    // Null reads like a missing key, whereas 0 is a known count and must not turn into no value.
    // The fraction 2.5 isn't rounded and the string "20" isn't converted: both throw.
    const Case cases[] = {
        {R"({"id":"u1"})", std::nullopt, false},
        {R"({"id":"u1","lifetimeProcessedOwnedVeskCount":null})", std::nullopt, false},
        {R"({"id":"u1","lifetimeProcessedOwnedVeskCount":0})", 0, false},
        {R"({"id":"u1","lifetimeProcessedOwnedVeskCount":20})", 20, false},
        {R"({"id":"u1","lifetimeProcessedOwnedVeskCount":2.5})", std::nullopt, true},
        {R"({"id":"u1","lifetimeProcessedOwnedVeskCount":"20"})", std::nullopt, true},
    };
    for (const auto& c : cases) {
        // Names the JSON in failure messages, since all cases share the same checks.
        SCOPED_TRACE(c.json);
        if (c.fails) {
            EXPECT_THROW(AuthUser::fromJson(c.json), DecodingError);
            continue;
        }
        const AuthUser user = AuthUser::fromJson(c.json);
        EXPECT_EQ(user.lifetimeProcessedOwnedVeskCount, c.count);
        EXPECT_EQ(AuthUser::fromJson(user.toJson()), user);
        // This searches the raw text for the key, so writing an unknown count as null would fail
        // here even though it reads back equal.
        EXPECT_EQ(user.toJson().contains("lifetimeProcessedOwnedVeskCount"), c.count.has_value());
    }
}

} // namespace
} // namespace vesk
