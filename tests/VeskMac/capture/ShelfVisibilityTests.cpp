// The shelf's visibility machine: every (state, event) pair that matters, as a table, then
// the typical runs from a drag to the shelf hiding again.

#include "VeskMac/capture/ShelfVisibility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace vesk {
namespace {

using Effect = ShelfVisibilityEffect;
using Event = ShelfVisibility::Event;
using Phase = ShelfVisibility::Phase;

// Turns an effect into text for failure messages only; no comparison relies on it. The delay is
// added for schedule alone, as the other kinds have none to show. std::to_string prints six
// decimals, so two delays can read the same in a message and still differ by more than the 1e-9
// that sameEffects allows.
std::string describe(const Effect& e) {
    switch (e.kind()) {
    case Effect::Case::schedule:
        return "schedule(" + std::to_string(e.after()) + ")";
    case Effect::Case::show:
        return "show";
    case Effect::Case::hide:
        return "hide";
    case Effect::Case::cancelSchedule:
        return "cancelSchedule";
    }
    // The switch has no default, which lets a compiler warn when a new kind is left out. This line
    // then covers a value outside the four cases, so the function cannot run off its end without a
    // return.
    return "?";
}

// Joins the effects in order with a space after each one, so show followed by a 4 second delay
// reads "[show schedule(4.000000) ]" and an empty list reads "[]".
std::string describe(const std::vector<Effect>& effects) {
    std::string out = "[";
    for (const Effect& e : effects)
        out += describe(e) + " ";
    return out + "]";
}

// Delays come from subtractions of clock times, so they are compared to within rounding.
::testing::AssertionResult sameEffects(const std::vector<Effect>& actual,
                                       const std::vector<Effect>& expected) {
    // Sizes are compared first because the loop is bounded by actual alone; with unequal sizes it
    // must not start, or it could index past the end of expected.
    bool same = actual.size() == expected.size();
    // Effects are matched position by position, so the same effects in another order fail. The
    // loop stops at the first mismatch. The delay is read for every kind, so kinds without one
    // must still report equal, finite values for a row to match.
    for (size_t i = 0; same && i < actual.size(); ++i)
        same = actual[i].kind() == expected[i].kind() &&
               std::abs(actual[i].after() - expected[i].after()) < 1e-9;
    if (same)
        return ::testing::AssertionSuccess();
    // Both lists go into the message, since EXPECT_TRUE on a plain bool would only say that the
    // value was false.
    return ::testing::AssertionFailure() << "got " << describe(actual) << ", want " << describe(expected);
}

// Hovering defaults to false, so a row mentions it only where the pointer matters to the outcome.
ShelfVisibility at(Phase phase, bool hovering = false) {
    return ShelfVisibility(phase, hovering);
}

// One step of the machine: the state before, the event, and the exact state and ordered effects
// that must follow. Rows are filled by position, so a new field or a changed order affects every
// entry in the table.
struct Row {
    const char* name;
    ShelfVisibility before;
    Event event;
    ShelfVisibility after;
    std::vector<Effect> effects;
};

// Rows are independent single steps. Together they fix when the shelf is told to show: only on
// leaving hidden or pending for a visible phase, never again while it is already visible. In the
// same way, dismissing from hidden or pending cancels the timer without a hide, as nothing is on
// screen. A self-hiding result schedules 4 seconds when not hovered and cancels the timer when
// hovered; a lasting one always cancels on arrival.
TEST(ShelfVisibilityTest, TransitionTable) {
    const Effect show = Effect::show();
    const Effect hide = Effect::hide();
    const Effect cancel = Effect::cancelSchedule();
    const auto schedule = [](double after) { return Effect::schedule(after); };
    // A drag that began at time 10 and has not yet asked for a timer. A timer event in this state
    // is ignored, even at 11.
    const Phase pendingFresh = Phase::pending(10, false);
    // The same drag after a long enough move came too early and a timer was requested for 10.15.
    // The rows accept a firing at 10.149, so a timer slightly ahead of the mark still counts,
    // while one at 10.1 leaves the phase waiting.
    const Phase pendingArmed = Phase::pending(10, true);
    // Every ordered comparison with this value is false, so a check phrased as "return if too
    // small" would let it through. The rows demand that such a distance or time leaves the phase
    // unchanged.
    const double nan = std::numeric_limits<double>::quiet_NaN();

    // A move needs a distance of 12 and 0.15 seconds since the drag began. From a start of 10, a
    // move of 12 at 10.05 has 0.05 behind it, so it schedules the remaining 0.1; a move of 40 at
    // 10.2 shows at once; 11.9 does nothing however late it is. The row for the exact limit starts
    // at 0 so that the elapsed time is exactly 0.15, with no rounding from a subtraction. Effect
    // order counts too: work cancels before it shows, while a result shows before it schedules or
    // cancels.
    const std::vector<Row> rows{
        // dragBegan
        {"began from hidden", at(Phase::hidden()), Event::dragBegan(5), at(Phase::pending(5, false)), {}},
        {"began again while pending",
         at(pendingArmed),
         Event::dragBegan(20),
         at(Phase::pending(20, false)),
         {}},
        {"began during result",
         at(Phase::result(false)),
         Event::dragBegan(1),
         at(Phase::dragging()),
         {cancel}},
        {"began while dragging", at(Phase::dragging()), Event::dragBegan(1), at(Phase::dragging()), {cancel}},
        {"began while lingering",
         at(Phase::lingering()),
         Event::dragBegan(1),
         at(Phase::dragging()),
         {cancel}},
        {"began while working", at(Phase::working()), Event::dragBegan(1), at(Phase::dragging()), {cancel}},
        // dragMoved
        {"short move", at(pendingFresh), Event::dragMoved(11.9, 10.5), at(pendingFresh), {}},
        {"long move after the delay",
         at(pendingFresh),
         Event::dragMoved(40, 10.2),
         at(Phase::dragging()),
         {show}},
        {"move of exactly 12 at exactly the delay",
         at(Phase::pending(0, false)),
         Event::dragMoved(12, 0.15),
         at(Phase::dragging()),
         {show}},
        {"early long move arms the timer",
         at(pendingFresh),
         Event::dragMoved(12, 10.05),
         at(pendingArmed),
         {schedule(0.1)}},
        {"moves once armed do nothing", at(pendingArmed), Event::dragMoved(50, 11), at(pendingArmed), {}},
        {"distance not a number", at(pendingFresh), Event::dragMoved(nan, 11), at(pendingFresh), {}},
        {"time not a number", at(pendingFresh), Event::dragMoved(50, nan), at(pendingFresh), {}},
        {"move while dragging", at(Phase::dragging()), Event::dragMoved(50, 11), at(Phase::dragging()), {}},
        {"move while hidden", at(Phase::hidden()), Event::dragMoved(50, 11), at(Phase::hidden()), {}},
        // dragEnded
        {"ended while pending", at(pendingArmed), Event::dragEnded(10.1), at(Phase::hidden()), {cancel}},
        {"ended while dragging",
         at(Phase::dragging()),
         Event::dragEnded(11),
         at(Phase::lingering()),
         {schedule(0.3)}},
        {"ended during result", at(Phase::result(true)), Event::dragEnded(11), at(Phase::result(true)), {}},
        {"ended while working", at(Phase::working()), Event::dragEnded(11), at(Phase::working()), {}},
        {"ended while hidden", at(Phase::hidden()), Event::dragEnded(11), at(Phase::hidden()), {}},
        {"ended while lingering", at(Phase::lingering()), Event::dragEnded(11), at(Phase::lingering()), {}},
        // resultShown
        {"self-hiding result from hidden",
         at(Phase::hidden()),
         Event::resultShown(true),
         at(Phase::result(true)),
         {show, schedule(4)}},
        {"self-hiding result from pending, hovering",
         at(pendingFresh, true),
         Event::resultShown(true),
         at(Phase::result(true), true),
         {show, cancel}},
        {"lasting result from hidden",
         at(Phase::hidden()),
         Event::resultShown(false),
         at(Phase::result(false)),
         {show, cancel}},
        {"self-hiding result while working",
         at(Phase::working()),
         Event::resultShown(true),
         at(Phase::result(true)),
         {schedule(4)}},
        {"self-hiding result while dragging, hovering",
         at(Phase::dragging(), true),
         Event::resultShown(true),
         at(Phase::result(true), true),
         {cancel}},
        {"lasting result over a result",
         at(Phase::result(true)),
         Event::resultShown(false),
         at(Phase::result(false)),
         {cancel}},
        {"result while lingering",
         at(Phase::lingering()),
         Event::resultShown(true),
         at(Phase::result(true)),
         {schedule(4)}},
        // hoverChanged
        {"hover in over a self-hiding result",
         at(Phase::result(true)),
         Event::hoverChanged(true),
         at(Phase::result(true), true),
         {cancel}},
        {"hover out of a self-hiding result",
         at(Phase::result(true), true),
         Event::hoverChanged(false),
         at(Phase::result(true)),
         {schedule(4)}},
        {"hover over a lasting result",
         at(Phase::result(false)),
         Event::hoverChanged(true),
         at(Phase::result(false), true),
         {}},
        {"hover while dragging is remembered",
         at(Phase::dragging()),
         Event::hoverChanged(true),
         at(Phase::dragging(), true),
         {}},
        {"hover out while hidden",
         at(Phase::hidden(), true),
         Event::hoverChanged(false),
         at(Phase::hidden()),
         {}},
        // timerFired
        {"armed timer on the mark",
         at(pendingArmed),
         Event::timerFired(10.149),
         at(Phase::dragging()),
         {show}},
        {"armed timer late", at(pendingArmed), Event::timerFired(10.3), at(Phase::dragging()), {show}},
        {"armed timer too early", at(pendingArmed), Event::timerFired(10.1), at(pendingArmed), {}},
        {"armed timer at a time not a number",
         at(pendingArmed),
         Event::timerFired(nan),
         at(pendingArmed),
         {}},
        {"timer while pending unarmed", at(pendingFresh), Event::timerFired(11), at(pendingFresh), {}},
        {"linger ends", at(Phase::lingering()), Event::timerFired(11), at(Phase::hidden()), {hide}},
        {"self-hiding result ends",
         at(Phase::result(true)),
         Event::timerFired(11),
         at(Phase::hidden()),
         {hide}},
        {"self-hiding result while hovering stays",
         at(Phase::result(true), true),
         Event::timerFired(11),
         at(Phase::result(true), true),
         {}},
        {"lasting result stays",
         at(Phase::result(false)),
         Event::timerFired(11),
         at(Phase::result(false)),
         {}},
        {"timer while dragging", at(Phase::dragging()), Event::timerFired(11), at(Phase::dragging()), {}},
        {"timer while working", at(Phase::working()), Event::timerFired(11), at(Phase::working()), {}},
        {"timer while hidden", at(Phase::hidden()), Event::timerFired(11), at(Phase::hidden()), {}},
        // workStarted
        {"work from hidden", at(Phase::hidden()), Event::workStarted(), at(Phase::working()), {cancel, show}},
        {"work from pending", at(pendingArmed), Event::workStarted(), at(Phase::working()), {cancel, show}},
        {"work while dragging", at(Phase::dragging()), Event::workStarted(), at(Phase::working()), {cancel}},
        {"retry over a lasting result",
         at(Phase::result(false)),
         Event::workStarted(),
         at(Phase::working()),
         {cancel}},
        {"work while lingering",
         at(Phase::lingering()),
         Event::workStarted(),
         at(Phase::working()),
         {cancel}},
        {"work while working", at(Phase::working()), Event::workStarted(), at(Phase::working()), {cancel}},
        // dismissed
        {"dismissed while hidden", at(Phase::hidden()), Event::dismissed(), at(Phase::hidden()), {cancel}},
        {"dismissed while pending", at(pendingArmed), Event::dismissed(), at(Phase::hidden()), {cancel}},
        {"dismissed over a result, hovering kept",
         at(Phase::result(false), true),
         Event::dismissed(),
         at(Phase::hidden(), true),
         {cancel, hide}},
        {"dismissed while dragging",
         at(Phase::dragging()),
         Event::dismissed(),
         at(Phase::hidden()),
         {cancel, hide}},
        {"dismissed while lingering",
         at(Phase::lingering()),
         Event::dismissed(),
         at(Phase::hidden()),
         {cancel, hide}},
        {"dismissed while working",
         at(Phase::working()),
         Event::dismissed(),
         at(Phase::hidden()),
         {cancel, hide}},
    };

    // Expectations here do not stop the test, so one bad row still lets the remaining rows run.
    for (const Row& row : rows) {
        // All rows share the same two checks below, so without this name a failure would not tell
        // which row caused it.
        SCOPED_TRACE(row.name);
        // Handling an event changes the machine, and the rows are const, so each row works on its
        // own copy.
        ShelfVisibility machine = row.before;
        const std::vector<Effect> effects = machine.handle(row.event);
        // Compares the hovering flag along with the phase, which catches an event that reaches the
        // right phase but loses the pointer's state.
        EXPECT_TRUE(machine == row.after);
        EXPECT_TRUE(sameEffects(effects, row.effects));
    }
}

// The table is only as strict as these comparisons: if equality ignored the start time or the
// flags, rows such as "began again while pending" would pass without the phase having changed.
TEST(ShelfVisibilityTest, PhasesCompareByCaseAndTheirOwnPayload) {
    EXPECT_EQ(Phase::pending(1, true), Phase::pending(1, true));
    EXPECT_NE(Phase::pending(1, true), Phase::pending(1, false));
    EXPECT_NE(Phase::pending(1, false), Phase::pending(2, false));
    EXPECT_NE(Phase::result(true), Phase::result(false));
    EXPECT_NE(Phase::lingering(), Phase::dragging());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Start times compare as plain doubles, so a pending phase whose start is not a number differs
    // even from an identical one. The table therefore passes such values only in events, never in
    // an expected state.
    EXPECT_NE(Phase::pending(nan, false), Phase::pending(nan, false));
    EXPECT_NE(Effect::schedule(4), Effect::schedule(0.3));
    EXPECT_NE(Effect::show(), Effect::hide());
    // The runs below start from a default machine and count on it being hidden with the pointer
    // away.
    EXPECT_EQ(ShelfVisibility(), ShelfVisibility(Phase::hidden(), false));
    EXPECT_NE(ShelfVisibility(Phase::hidden(), true), ShelfVisibility(Phase::hidden(), false));
}

// Feeds the events in order and joins their effects into one list. The machine is taken by
// reference so that its state carries over to the next call in the same test. The joined list does
// not show which event caused an effect, so an event expected to do nothing is proved only by the
// absence of an extra entry.
std::vector<Effect> run(ShelfVisibility& machine, const std::vector<Event>& events) {
    std::vector<Effect> all;
    for (const Event& e : events) {
        const std::vector<Effect> effects = machine.handle(e);
        all.insert(all.end(), effects.begin(), effects.end());
    }
    return all;
}

// Covers the path where the movement is over before the delay is, so that only the timer can bring
// the shelf up.
TEST(ShelfVisibilityTest, AQuickDragShowsWhenTheTimerFiresAndHidesAfterLingering) {
    ShelfVisibility machine;
    // The move of 3 is too short. The move of 20 at 10.05 arms the timer with 0.1 left, and the
    // move of 60 at 10.1 adds no second timer. The firing at 10.15 then shows the shelf.
    EXPECT_TRUE(sameEffects(
        run(machine, {Event::dragBegan(10), Event::dragMoved(3, 10.02), Event::dragMoved(20, 10.05),
                      Event::dragMoved(60, 10.1), Event::timerFired(10.15)}),
        {Effect::schedule(0.1), Effect::show()}));
    EXPECT_EQ(machine.phase(), Phase::dragging());
    // The drag's end does not hide at once: it schedules 0.3 seconds of lingering, and the firing
    // at 11.3 hides.
    EXPECT_TRUE(sameEffects(run(machine, {Event::dragEnded(11), Event::timerFired(11.3)}),
                            {Effect::schedule(0.3), Effect::hide()}));
    EXPECT_EQ(machine.phase(), Phase::hidden());
}

// Starts in mid-drag with the pointer already over the shelf, as at the moment of a drop.
TEST(ShelfVisibilityTest, ADropStaysThroughTheDragsEndAndHidesFourSecondsAfterTheResult) {
    ShelfVisibility machine(Phase::dragging(), true);
    // Work cancels the timer without a show, as the shelf is already visible. The drag's end is
    // ignored while working, so no 0.3 second linger begins. Leaving with the pointer has no
    // effect yet but is remembered: had it stayed over the shelf, the result would give a cancel
    // instead of the 4 second timer.
    EXPECT_TRUE(sameEffects(run(machine, {Event::workStarted(), Event::dragEnded(11),
                                          Event::hoverChanged(false), Event::resultShown(true)}),
                            {Effect::cancelSchedule(), Effect::schedule(4)}));
    // Pointing at the card holds it; leaving restarts the full display time.
    EXPECT_TRUE(sameEffects(run(machine, {Event::hoverChanged(true), Event::timerFired(15)}),
                            {Effect::cancelSchedule()}));
    // The firing at 15 came while the pointer was over the card, so the result is kept even if a
    // timer event still arrives after the cancel.
    EXPECT_EQ(machine.phase(), Phase::result(true));
    // The wait starts again at the full 4 seconds rather than what was left of the first one, so
    // leaving at 15 leads to hiding at 19.
    EXPECT_TRUE(sameEffects(run(machine, {Event::hoverChanged(false), Event::timerFired(19)}),
                            {Effect::schedule(4), Effect::hide()}));
    EXPECT_EQ(machine.phase(), Phase::hidden());
}

// A lasting result has no timer of its own, so something other than time has to end it.
TEST(ShelfVisibilityTest, AFailureStaysUntilANewDragThenLingersAndHides) {
    ShelfVisibility machine;
    // Both effects come from the result itself. Hovering in and out adds nothing, since there is
    // no countdown to pause or restart, and the timer event at 30 is ignored.
    EXPECT_TRUE(sameEffects(run(machine, {Event::resultShown(false), Event::hoverChanged(true),
                                          Event::hoverChanged(false), Event::timerFired(30)}),
                            {Effect::show(), Effect::cancelSchedule()}));
    EXPECT_EQ(machine.phase(), Phase::result(false));
    // With the shelf already visible, the new drag skips pending and its distance and delay
    // checks, which is why no move and no show appear here. Ending it at 41 then lingers like any
    // other drag, so the old failure goes away at 41.3.
    EXPECT_TRUE(
        sameEffects(run(machine, {Event::dragBegan(40), Event::dragEnded(41), Event::timerFired(41.3)}),
                    {Effect::cancelSchedule(), Effect::schedule(0.3), Effect::hide()}));
    EXPECT_EQ(machine.phase(), Phase::hidden());
}

} // namespace
} // namespace vesk
