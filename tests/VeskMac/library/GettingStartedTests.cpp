// The getting-started checklist: the state built from the backend's payload (hidden, complete
// steps only, duplicates, missing steps, fields it does not read) and the card drawn from it.

#include "VeskAPI/features/HomeProgression.h"
#include "VeskMac/library/GettingStartedCard.h"
#include "VeskMac/library/GettingStartedState.h"

#include <QLabel>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using namespace Qt::StringLiterals;
using Key = HomeProgressionStepKey;
using Status = HomeProgressionStepStatusKey;

// Sets only the hidden flag and the steps, so every other field keeps its default. Steps are
// appended in the order given with duplicates kept, which lets a test list the same key twice.
HomeProgressionStatePayload payload(QList<std::pair<Key, Status>> steps, bool hidden = false) {
    HomeProgressionStatePayload p;
    p.isHidden = hidden;
    for (const auto& [key, status] : steps)
        p.steps.append(HomeProgressionStepPayload{key, status, std::nullopt});
    return p;
}

// Whole optionals are compared, so a hidden payload (no state at all) stays distinct from a
// payload without steps (a state with every flag false).
TEST(GettingStartedStateTest, MirrorsTheCompleteStepsOfThePayload) {
    struct Case {
        const char* name;
        HomeProgressionStatePayload progression;
        std::optional<GettingStartedState> state;
    };
    // The order matches the state's flags: shareToVesk sets the second one and createFirstList the
    // fourth.
    const auto all = QList<std::pair<Key, Status>>{{Key::firstVesk, Status::complete},
                                                   {Key::shareToVesk, Status::complete},
                                                   {Key::saveFiveVesks, Status::complete},
                                                   {Key::createFirstList, Status::complete}};
    // In the duplicate case the key comes first as complete, then as current, and the flag stays
    // true. If the last entry won, the result would be false.
    const std::vector<Case> cases{
        {"hidden, even when all is done", payload(all, true), std::nullopt},
        {"no steps", payload({}), GettingStartedState{}},
        {"all four", payload(all), GettingStartedState{true, true, true, true}},
        {"current and upcoming are not done",
         payload({{Key::firstVesk, Status::complete},
                  {Key::shareToVesk, Status::current},
                  {Key::saveFiveVesks, Status::upcoming}}),
         GettingStartedState{true, false, false, false}},
        {"each key to its own flag",
         payload({{Key::createFirstList, Status::complete}, {Key::shareToVesk, Status::complete}}),
         GettingStartedState{false, true, false, true}},
        {"a key listed twice counts once",
         payload({{Key::saveFiveVesks, Status::complete}, {Key::saveFiveVesks, Status::current}}),
         GettingStartedState{false, false, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GettingStartedState::fromProgression(c.progression), c.state);
    }
    // Dereferencing the optional needs a payload that is not hidden; the helper's default of false
    // ensures that.
    EXPECT_EQ(GettingStartedState::fromProgression(payload(all))->completedCount(), 4);
    EXPECT_EQ((GettingStartedState{false, true, false, true}).completedCount(), 2);
}

TEST(GettingStartedStateTest, FieldsItDoesNotReadMakeNoDifference) {
    // The second step is there so that index 1 exists when its label is set below.
    auto first = payload({{Key::firstVesk, Status::complete}, {Key::shareToVesk, Status::current}});
    auto second = first;
    // One step of two is complete, so this flag contradicts the steps, and the state must still
    // follow the steps.
    second.isComplete = true;
    second.activeStep = Key::shareToVesk;
    second.completedAt = 17;
    second.totalVeskCount = 9;
    second.hasExternalSave = true;
    second.hasEverExternalSave = true;
    second.shareSetupCompleted = false;
    second.steps[1].counterLabel = u"1 of 5"_s;
    // Guards the next check: if the two payloads compared equal, equal states would prove nothing.
    ASSERT_NE(first, second);
    EXPECT_EQ(GettingStartedState::fromProgression(first), GettingStartedState::fromProgression(second));
}

TEST(GettingStartedCardTest, RowsCountAndMarksFollowTheState) {
    GettingStartedCard card;
    EXPECT_EQ(card.objectName(), u"library.gettingStarted");
    EXPECT_EQ(card.countText(), u"0 of 4");

    struct Row {
        const char* name;
        const char* title;
    };
    // The order must match done[] below, because row i is checked against flag i.
    const Row rows[] = {{"library.gettingStarted.firstVesk", "First Vesk"},
                        {"library.gettingStarted.savedFromOutside", "Drag into Vesk"},
                        {"library.gettingStarted.fiveVesks", "Save 5 Vesks"},
                        {"library.gettingStarted.firstList", "First List"}};
    struct Case {
        GettingStartedState state;
        const char* count;
    };
    // One card goes through all the states. From the second to the third case every row flips
    // while the count stays "2 of 4", so marks must be cleared as well as set.
    for (const auto& c :
         {Case{{}, "0 of 4"}, Case{{true, false, true, false}, "2 of 4"},
          Case{{false, true, false, true}, "2 of 4"}, Case{{true, true, true, true}, "4 of 4"}}) {
        card.setState(c.state);
        SCOPED_TRACE(c.count);
        // The search is recursive: four row titles plus two further labels. Repeating it after
        // each setState shows that an update leaves no extra labels behind.
        EXPECT_EQ(card.findChildren<QLabel*>().size(), 2 + 4);
        EXPECT_EQ(card.countText(), QLatin1String(c.count));
        const bool done[] = {c.state.firstVesk, c.state.savedFromOutside, c.state.fiveVesks,
                             c.state.firstList};
        for (int i = 0; i < 4; ++i) {
            auto* row = card.findChild<ChecklistRow*>(QLatin1String(rows[i].name));
            // Stops the test before a missing row is dereferenced.
            ASSERT_NE(row, nullptr) << rows[i].name;
            EXPECT_EQ(row->title(), QLatin1String(rows[i].title));
            EXPECT_EQ(row->accessibleName(), QLatin1String(rows[i].title));
            EXPECT_EQ(row->isDone(), done[i]);
            EXPECT_EQ(row->accessibleDescription(), done[i] ? u"Done" : u"Not done");
            EXPECT_EQ(row->titleLabel()->font().strikeOut(), done[i]);
        }
    }
    // countText() alone would not show that the text reaches a label, so the labels are searched
    // for the count left by the last case.
    const auto labels = card.findChildren<QLabel*>();
    EXPECT_TRUE(
        std::any_of(labels.begin(), labels.end(), [](QLabel* label) { return label->text() == u"4 of 4"; }));
}

} // namespace
} // namespace vesk
