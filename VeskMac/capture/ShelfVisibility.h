#pragma once
// When the shelf panel slides in and out. A pure value: no timer, no window, no clock. The
// shelf controller feeds it one event at a time and performs the effects it returns, in
// order. Times are seconds of one monotonic clock; distances are points.

#include <vector>

namespace vesk {

class ShelfVisibilityEffect {
public:
    enum class Case { schedule, show, hide, cancelSchedule };

    // (Re)start the single hide timer so that it fires once after that many seconds.
    static ShelfVisibilityEffect schedule(double after) { return {Case::schedule, after}; }
    static ShelfVisibilityEffect show() { return {Case::show, 0}; }
    static ShelfVisibilityEffect hide() { return {Case::hide, 0}; }
    static ShelfVisibilityEffect cancelSchedule() { return {Case::cancelSchedule, 0}; }

    Case kind() const { return m_case; }
    double after() const { return m_after; }

    friend bool operator==(const ShelfVisibilityEffect&, const ShelfVisibilityEffect&) = default;

private:
    ShelfVisibilityEffect(Case c, double after) : m_case(c), m_after(after) {}
    Case m_case;
    double m_after;
};

class ShelfVisibility {
public:
    // A drag needs both to show the shelf, in either order.
    static constexpr double minimumDragDistance = 12;
    static constexpr double minimumDragDuration = 0.15;
    // A timer firing a little early still shows the shelf.
    static constexpr double minimumTimerElapsed = 0.149;
    // Rounding of the subtraction now - startedAt: at 10.149 after 10 it gives 0.148999...,
    // which would otherwise turn a timer right on the mark away.
    static constexpr double clockRounding = 1e-9;
    static constexpr double lingerDelay = 0.3;
    static constexpr double resultDisplay = 4;

    class Phase {
    public:
        enum class Case { pending, result, hidden, dragging, lingering, working };

        // A drag began and has not yet qualified; hasMovedEnough once it moved far enough.
        static Phase pending(double startedAt, bool hasMovedEnough) {
            return {Case::pending, startedAt, hasMovedEnough, false};
        }
        // A shelf phase is shown; whether it hides by itself.
        static Phase result(bool autoHides) { return {Case::result, 0, false, autoHides}; }
        static Phase hidden() { return {Case::hidden}; }
        static Phase dragging() { return {Case::dragging}; }
        static Phase lingering() { return {Case::lingering}; }
        static Phase working() { return {Case::working}; }

        Case kind() const { return m_case; }
        double startedAt() const { return m_startedAt; }
        bool hasMovedEnough() const { return m_hasMovedEnough; }
        bool autoHides() const { return m_autoHides; }
        // Whether the panel is up in this phase.
        bool isShown() const { return m_case != Case::hidden && m_case != Case::pending; }

        // Payloads the case does not carry are always zero, so member-wise equality is the
        // case and its own payload (times as floating-point values).
        friend bool operator==(const Phase&, const Phase&) = default;

    private:
        Phase(Case c, double startedAt = 0, bool hasMovedEnough = false, bool autoHides = false)
            : m_case(c), m_startedAt(startedAt), m_hasMovedEnough(hasMovedEnough), m_autoHides(autoHides) {}
        Case m_case;
        double m_startedAt;
        bool m_hasMovedEnough;
        bool m_autoHides;
    };

    class Event {
    public:
        enum class Case {
            dragBegan,
            dragMoved,
            dragEnded,
            resultShown,
            hoverChanged,
            timerFired,
            workStarted,
            dismissed
        };

        static Event dragBegan(double at) { return {Case::dragBegan, at}; }
        // distance: straight line from where the button went down to the pointer now.
        static Event dragMoved(double distance, double at) { return {Case::dragMoved, at, distance}; }
        static Event dragEnded(double at) { return {Case::dragEnded, at}; }
        // autoHides: that of the shelf phase now shown.
        static Event resultShown(bool autoHides) { return {Case::resultShown, 0, 0, autoHides}; }
        // The pointer entered (true) or left (false) the panel.
        static Event hoverChanged(bool inside) { return {Case::hoverChanged, 0, 0, inside}; }
        static Event timerFired(double at) { return {Case::timerFired, at}; }
        static Event workStarted() { return {Case::workStarted}; }
        static Event dismissed() { return {Case::dismissed}; }

        Case kind() const { return m_case; }
        double at() const { return m_at; }
        double distance() const { return m_distance; }
        bool flag() const { return m_flag; }

        friend bool operator==(const Event&, const Event&) = default;

    private:
        Event(Case c, double at = 0, double distance = 0, bool flag = false)
            : m_case(c), m_at(at), m_distance(distance), m_flag(flag) {}
        Case m_case;
        double m_at;
        double m_distance;
        bool m_flag;
    };

    ShelfVisibility() = default;
    ShelfVisibility(Phase phase, bool isHovering) : m_phase(phase), m_isHovering(isHovering) {}

    const Phase& phase() const { return m_phase; }
    bool isHovering() const { return m_isHovering; }

    // Applies one event; returns the effects to perform in order. An event that does not
    // apply changes nothing and returns nothing (the hover state is recorded always).
    std::vector<ShelfVisibilityEffect> handle(const Event& event);

    friend bool operator==(const ShelfVisibility&, const ShelfVisibility&) = default;

private:
    Phase m_phase = Phase::hidden();
    bool m_isHovering = false;
};

} // namespace vesk
