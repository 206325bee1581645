// The review prompt's rules, in order, with a recording requester in place of the store: only
// store builds ask, only for a signed-in user with a window to present in, once per launch and
// once per installation, and only past the reason's item count.

#include "VeskMac/library/MacReviewPrompt.h"
#include "tests/support/RecordingAnalytics.h"
#include "tests/support/RunTask.h"

#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace Qt::StringLiterals;
using Reason = MacReviewPrompt::Reason;

class RecordingRequester final : public ReviewRequesting {
public:
    void requestReview(QWidget* presenter) override { presenters.push_back(presenter); }
    std::vector<QWidget*> presenters;
};

std::optional<AuthUser> userWith(std::optional<qint64> count) {
    AuthUser user;
    user.id = u"u1"_s;
    user.lifetimeProcessedOwnedVeskCount = count;
    return user;
}

class MacReviewPromptTest : public ::testing::Test {
protected:
    std::unique_ptr<MacReviewPrompt> makePrompt(DistributionChannel channel = DistributionChannel::appStore) {
        return std::make_unique<MacReviewPrompt>(
            defaults,
            [this](const QString& event, const QVariantMap& properties) {
                tracked.append({event, properties});
            },
            channel, requester);
    }

    QTemporaryDir dir;
    Preferences defaults = Preferences::atPath(dir.filePath(u"prefs.json"_s));
    std::shared_ptr<RecordingRequester> requester = std::make_shared<RecordingRequester>();
    QList<QPair<QString, QVariantMap>> tracked;
    QWidget window;
};

TEST_F(MacReviewPromptTest, AsksOnlyWhenEveryRuleHolds) {
    struct Case {
        const char* name;
        DistributionChannel channel;
        Reason reason;
        std::optional<AuthUser> user;
        bool withWindow;
        bool askedBefore;
        bool asks;
    };
    const auto store = DistributionChannel::appStore;
    const std::vector<Case> cases{
        {"a direct build never asks", DistributionChannel::direct, Reason::veskCountMilestone, userWith(500),
         true, false, false},
        {"signed out", store, Reason::veskCountMilestone, std::nullopt, true, false, false},
        {"no library window yet", store, Reason::veskCountMilestone, userWith(500), false, false, false},
        {"asked in an earlier launch", store, Reason::veskCountMilestone, userWith(500), true, true, false},
        {"19 saved outside a list", store, Reason::veskCountMilestone, userWith(19), true, false, false},
        {"20 saved outside a list", store, Reason::veskCountMilestone, userWith(20), true, false, true},
        {"9 and a list created", store, Reason::listCreated, userWith(9), true, false, false},
        {"10 and a list created", store, Reason::listCreated, userWith(10), true, false, true},
        {"9 and saved into a list", store, Reason::veskAddedToList, userWith(9), true, false, false},
        {"10 and saved into a list", store, Reason::veskAddedToList, userWith(10), true, false, true},
        {"a record without a count", store, Reason::listCreated, userWith(std::nullopt), true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.removePersistentDomain();
        if (c.askedBefore)
            defaults.setBool(MacReviewPrompt::requestedKey(), true);
        requester->presenters.clear();
        tracked.clear();
        auto prompt = makePrompt(c.channel);

        prompt->requestIfEligible(c.reason, c.user, c.withWindow ? &window : nullptr);

        EXPECT_EQ(requester->presenters.size(), c.asks ? 1u : 0u);
        EXPECT_EQ(prompt->hasRequestedThisLaunch(), c.asks);
        EXPECT_EQ(defaults.boolValue(MacReviewPrompt::requestedKey()), c.asks || c.askedBefore);
        if (!c.askedBefore && !c.asks) {
            EXPECT_FALSE(defaults.contains(MacReviewPrompt::requestedKey()));
        }
        ASSERT_EQ(tracked.size(), c.asks ? 1 : 0);
        if (c.asks) {
            EXPECT_EQ(requester->presenters.front(), &window);
            EXPECT_EQ(tracked.first().first, u"mac review prompt requested");
            EXPECT_EQ(tracked.first().second, (QVariantMap{{u"reason"_s, rawValue(c.reason)}}));
        }
    }
}

TEST_F(MacReviewPromptTest, AsksOncePerLaunchAndNeverAgainAfterARelaunch) {
    auto prompt = makePrompt();
    prompt->requestIfEligible(Reason::listCreated, userWith(50), &window);
    ASSERT_EQ(requester->presenters.size(), 1u);
    for (const Reason reason : {Reason::veskCountMilestone, Reason::listCreated, Reason::veskAddedToList})
        prompt->requestIfEligible(reason, userWith(50), &window);
    EXPECT_EQ(requester->presenters.size(), 1u);

    // Another account on the next launch: the stored flag is per installation.
    auto relaunched = makePrompt();
    AuthUser other = *userWith(80);
    other.id = u"u2"_s;
    relaunched->requestIfEligible(Reason::veskCountMilestone, other, &window);
    EXPECT_EQ(requester->presenters.size(), 1u);
    EXPECT_FALSE(relaunched->hasRequestedThisLaunch());
    EXPECT_EQ(tracked.size(), 1);
}

TEST_F(MacReviewPromptTest, AFailedRuleLeavesALaterOccasionFree) {
    auto prompt = makePrompt();
    prompt->requestIfEligible(Reason::veskCountMilestone, userWith(12), &window);
    prompt->requestIfEligible(Reason::veskCountMilestone, userWith(30), nullptr);
    EXPECT_TRUE(requester->presenters.empty());
    prompt->requestIfEligible(Reason::veskAddedToList, userWith(12), &window);
    EXPECT_EQ(requester->presenters.size(), 1u);
    EXPECT_EQ(tracked.first().second.value(u"reason"_s).toString(), u"vesk_added_to_list");
}

TEST_F(MacReviewPromptTest, TheEventGoesToTheGivenSinkAndTheRequestStillRuns) {
    test::RecordingAnalytics analytics;
    MacReviewPrompt prompt(defaults, analytics.sink(), DistributionChannel::appStore, requester);
    prompt.requestIfEligible(Reason::veskCountMilestone, userWith(20), &window);
    EXPECT_EQ(requester->presenters.size(), 1u);
    EXPECT_EQ(analytics.eventNames(), QStringList{u"mac review prompt requested"_s});
    EXPECT_EQ(analytics.events().first().properties, (QVariantMap{{u"reason"_s, u"vesk_count_milestone"_s}}));
}

TEST(MacReviewPromptReason, WireValuesAndThresholds) {
    struct Case {
        Reason reason;
        const char* wire;
        qint64 minimum;
    };
    for (const auto& c : {Case{Reason::veskCountMilestone, "vesk_count_milestone", 20},
                          Case{Reason::listCreated, "list_created", 10},
                          Case{Reason::veskAddedToList, "vesk_added_to_list", 10}}) {
        EXPECT_EQ(rawValue(c.reason), QLatin1String(c.wire));
        EXPECT_EQ(fromRawValue<Reason>(QLatin1String(c.wire)), c.reason);
        EXPECT_EQ(MacReviewPrompt::minimumCount(c.reason), c.minimum);
    }
    EXPECT_EQ(fromRawValue<Reason>(u"List_Created"_s), std::nullopt);
    EXPECT_EQ(MacReviewPrompt::requestedKey(), u"macos.reviewPromptRequested");
}

} // namespace
} // namespace vesk
