#include "VeskMac/library/SignInPageRecovery.h"

#include "tests/support/RunTask.h"

#include <gtest/gtest.h>

using namespace vesk;
using Outcome = SignInPageRecovery::Outcome;

namespace {

struct Fixture {
    std::optional<QString> token = QStringLiteral("t");
    std::optional<QString> refreshedToken = QStringLiteral("t2");
    bool stored = true;
    QList<bool> lookups; // forceRefresh of each
    int reloads = 0;
    int signOuts = 0;
    QList<std::function<void()>> scheduled;
    Instant clock{1000};

    std::unique_ptr<SignInPageRecovery> make() {
        SignInPageRecovery::Services services;
        services.accessToken = [this](bool force) -> QCoro::Task<std::optional<QString>> {
            lookups.append(force);
            co_return force ? refreshedToken : token;
        };
        services.hasStoredSession = [this]() -> QCoro::Task<bool> { co_return stored; };
        services.signOut = [this]() -> QCoro::Task<void> {
            ++signOuts;
            co_return;
        };
        services.reloadHome = [this] { ++reloads; };
        services.schedule = [this](std::chrono::milliseconds, std::function<void()> work) {
            scheduled.append(std::move(work));
        };
        services.now = [this] { return clock; };
        return std::make_unique<SignInPageRecovery>(std::move(services));
    }
};

} // namespace

TEST(SignInPageRecoveryTest, ReloadsOnceThenRefreshesOnceThenStops) {
    Fixture f;
    auto recovery = f.make();
    vesk::test::runTask(recovery->handleSignInPageShown());
    EXPECT_EQ(recovery->lastOutcome(), Outcome::reloaded);
    f.clock += 5;
    vesk::test::runTask(recovery->handleSignInPageShown());
    EXPECT_EQ(recovery->lastOutcome(), Outcome::refreshedAndReloaded);
    f.clock += 5;
    vesk::test::runTask(recovery->handleSignInPageShown());
    EXPECT_EQ(recovery->lastOutcome(), Outcome::gaveUp);
    EXPECT_EQ(f.reloads, 2);
    EXPECT_EQ(f.lookups, (QList<bool>{false, true}));
    EXPECT_EQ(f.signOuts, 0) << "a page that keeps refusing never signs the user out";

    // Much later a new episode starts.
    f.clock += 3600;
    vesk::test::runTask(recovery->handleSignInPageShown());
    EXPECT_EQ(recovery->lastOutcome(), Outcome::reloaded);
    EXPECT_EQ(f.reloads, 3);
}

TEST(SignInPageRecoveryTest, EmptyTokenSignsOutOnlyWithoutAStoredSession) {
    struct Case {
        bool stored;
        Outcome outcome;
        int signOuts;
    };
    for (const Case c : {Case{false, Outcome::signedOut, 1}, Case{true, Outcome::keptForRetry, 0}}) {
        Fixture f;
        f.token.reset();
        f.stored = c.stored;
        auto recovery = f.make();
        vesk::test::runTask(recovery->handleSignInPageShown());
        EXPECT_EQ(recovery->lastOutcome(), c.outcome);
        EXPECT_EQ(f.signOuts, c.signOuts);
        EXPECT_EQ(f.reloads, 0);
        EXPECT_EQ(f.scheduled.size(), c.stored ? 1 : 0);
    }
}

TEST(SignInPageRecoveryTest, RetryAfterABriefFailureReloadsOnceTheTokenIsBack) {
    Fixture f;
    f.token.reset();
    auto recovery = f.make();
    vesk::test::runTask(recovery->handleSignInPageShown());
    // A second sign-in page while the retry waits schedules nothing more.
    vesk::test::runTask(recovery->handleSignInPageShown());
    ASSERT_EQ(f.scheduled.size(), 1);

    f.token = QStringLiteral("back");
    f.scheduled.takeFirst()();
    ASSERT_TRUE(vesk::test::spinUntil([&] { return f.reloads == 1; }));
    EXPECT_EQ(recovery->lastOutcome(), Outcome::reloaded);
    EXPECT_EQ(f.signOuts, 0);
}
