/*
 * Decides when the panel appears and disappears by moving one stored phase along as events arrive.
 * The old phase and the hover flag pick the branch, which stores the new phase and returns effects
 * for the caller to perform. A scheduled delay comes back as timerFired, and the phase current by
 * then decides whether it shows the panel, hides it or does nothing.
 */
#include "VeskMac/capture/ShelfVisibility.h"

namespace vesk {

namespace {
using Effect = ShelfVisibilityEffect;
} // namespace

std::vector<ShelfVisibilityEffect> ShelfVisibility::handle(const Event& event) {
    using P = Phase::Case;
    // Both are taken before a case overwrites m_phase, so later tests of shown still mean the old
    // phase.
    const P current = m_phase.kind();
    const bool shown = m_phase.isShown();
    // Comparisons are written as "at least" so that a time or distance that is not a number
    // fails them all.
    const auto elapsed = [&](double at) { return at - m_phase.startedAt(); };

    switch (event.kind()) {
    case Event::Case::dragBegan:
        if (!shown) {
            m_phase = Phase::pending(event.at(), false);
            return {};
        }
        m_phase = Phase::dragging();
        return {Effect::cancelSchedule()};

    case Event::Case::dragMoved: {
        if (current != P::pending || m_phase.hasMovedEnough() || !(event.distance() >= minimumDragDistance))
            return {};
        const double e = elapsed(event.at());
        if (e >= minimumDragDuration) {
            m_phase = Phase::dragging();
            return {Effect::show()};
        }
        // Far enough but too soon: a drag begun at 10 that moves 12 points by 10.05 schedules
        // about 0.1 more. Keeping startedAt lets the timer measure from the drag's start, and
        // further moves are then ignored.
        if (e < minimumDragDuration) {
            m_phase = Phase::pending(m_phase.startedAt(), true);
            return {Effect::schedule(minimumDragDuration - e)};
        }
        return {};
    }

    case Event::Case::dragEnded:
        if (current == P::pending) {
            m_phase = Phase::hidden();
            return {Effect::cancelSchedule()};
        }
        if (current == P::dragging) {
            m_phase = Phase::lingering();
            return {Effect::schedule(lingerDelay)};
        }
        return {};

    case Event::Case::resultShown: {
        const bool autoHides = event.flag();
        m_phase = Phase::result(autoHides);
        std::vector<Effect> effects;
        if (!shown)
            effects.push_back(Effect::show());
        // Under the pointer no countdown starts; hoverChanged starts it on leaving, with the full
        // 4 seconds each time.
        effects.push_back(autoHides && !m_isHovering ? Effect::schedule(resultDisplay)
                                                     : Effect::cancelSchedule());
        return effects;
    }

    case Event::Case::hoverChanged:
        m_isHovering = event.flag();
        if (current == P::result && m_phase.autoHides())
            return {m_isHovering ? Effect::cancelSchedule() : Effect::schedule(resultDisplay)};
        return {};

    case Event::Case::timerFired:
        if (current == P::pending && m_phase.hasMovedEnough() &&
            elapsed(event.at()) >= minimumTimerElapsed - clockRounding) {
            m_phase = Phase::dragging();
            return {Effect::show()};
        }
        // A firing while dragging or working matches neither test and leaves the panel up.
        if (current == P::lingering || (current == P::result && m_phase.autoHides() && !m_isHovering)) {
            m_phase = Phase::hidden();
            return {Effect::hide()};
        }
        return {};

    case Event::Case::workStarted:
        m_phase = Phase::working();
        if (!shown)
            return {Effect::cancelSchedule(), Effect::show()};
        return {Effect::cancelSchedule()};

    case Event::Case::dismissed:
        m_phase = Phase::hidden();
        // A pending drag may have a timer set, but there is no panel to hide yet.
        if (!shown)
            return {Effect::cancelSchedule()};
        return {Effect::cancelSchedule(), Effect::hide()};
    }
    return {};
}

} // namespace vesk
