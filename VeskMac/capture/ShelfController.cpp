/*
 * Slides the shelf panel in and out and turns drags over it into hot zones and drops. Drag
 * observers, hover changes, results and a single timer feed events to apply(), which hands them to
 * m_visibility and carries out the effects it returns. What the shelf displays is kept apart from
 * that in m_model, whose phase and hot zone are set by the drag callbacks, present() and the end
 * of a hide. showPanel() picks the screen, and panelFrame() places the panel on it from then on,
 * also when the content changes size.
 */
#include "VeskMac/capture/ShelfController.h"

#include "VeskMac/capture/ShelfView.h"
#include "platform/desktop/DesktopWindows.h"
#include "platform/desktop/ReducedMotion.h"
#include "platform/foundation/Localization.h"

#include <QAccessible>
#include <QCursor>
#include <QEasingCurve>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>

namespace vesk {

using localization::VeskMac;

namespace {

double processUptime() {
    // Starts at the first call, so that call returns about 0 and only differences between readings
    // mean anything. The clock is monotonic where the system offers one, so setting the time of
    // day doesn't disturb the shelf's delays.
    static QElapsedTimer timer = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// The platform's ease-out and default timing curves.
QEasingCurve bezier(double x1, double y1, double x2, double y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The curve starts at (0, 0) by itself and has to end at (1, 1), so only the two control
    // points vary.
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

// Speaks through the panel's invisible label. The priority argument is ignored, as the
// accessibility events used here carry none.
class AccessibleShelfAnnouncer final : public ShelfAnnouncer {
public:
    void announce(ShelfPanel& panel, const QString& text, int) override {
        QLabel* label = panel.announcementLabel();
        // The text and name are set before the events go out, because assistive technology reads
        // the label when it hears of them.
        label->setText(text);
        label->setAccessibleName(text);
        QAccessibleEvent nameChanged(label, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&nameChanged);
        QAccessibleEvent alert(label, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
};

} // namespace

ShelfAnnouncer::~ShelfAnnouncer() = default;

std::shared_ptr<ShelfAnnouncer> accessibleShelfAnnouncer() {
    return std::make_shared<AccessibleShelfAnnouncer>();
}

// ---- ShelfPanel

ShelfPanel::ShelfPanel(QWidget* contentView)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    // Together with the no-focus window flag this leaves the keyboard focus with the application
    // the user is dragging from.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    // The controller owns the panel through a unique_ptr; if closing deleted it too, it would be
    // freed twice.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAttribute(Qt::WA_X11NetWmWindowTypeUtility);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("veskShelf"));
    setWindowTitle(localized(VeskMac, "Vesk shelf"));
    setAccessibleName(localized(VeskMac, "Vesk shelf"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes contentView a child of the panel, which then deletes it.
    layout->addWidget(contentView);
    m_announcement = new QLabel(this);
    m_announcement->setObjectName(QStringLiteral("shelf.announcement"));
    // Kept out of the layout, so it takes no room from the content, and lowered beneath it.
    m_announcement->setGeometry(0, 0, 1, 1);
    m_announcement->lower();
    // Present for assistive technology, nothing on screen.
    QPalette clear = m_announcement->palette();
    clear.setColor(QPalette::WindowText, Qt::transparent);
    m_announcement->setPalette(clear);
}

void ShelfPanel::orderFront() {
    if (!isVisible()) {
        // Forces the native window into being; before the first show windowHandle() would
        // otherwise be null, and the desktop setting could not be made ahead of show().
        winId();
        if (QWindow* window = windowHandle())
            keepOnEveryDesktop(*window);
        show();
    }
    raise();
}

void ShelfPanel::orderOut() {
    hide();
}

// ---- adapters

class ShelfController::DropDelegate final : public DropTargetViewDelegate {
public:
    // Holds a plain reference, so the controller has to outlive every call made through this
    // delegate.
    explicit DropDelegate(ShelfController& controller) : m_controller(controller) {}
    bool dropTargetViewDraggingUpdated(DropTargetView&, const QStringList& types, QPointF point) override {
        return m_controller.draggingUpdated(types, point);
    }
    void dropTargetViewDraggingExited(DropTargetView&) override { m_controller.draggingExited(); }
    bool dropTargetViewPerformDrop(DropTargetView&, const DropPasteboard& pasteboard,
                                   QPointF point) override {
        return m_controller.performDrop(pasteboard, point);
    }

private:
    ShelfController& m_controller;
};

// Handed out as a shared_ptr that its holder may keep longer than the controller lives. The
// QPointer turns null then, and later drag events are dropped.
class ShelfController::DragObserver final : public DragSessionObserver {
public:
    explicit DragObserver(ShelfController& controller) : m_controller(&controller) {}
    void dragSessionDidBegin() override {
        if (m_controller)
            m_controller->dragSessionBegan();
    }
    void dragSessionDidMove(double distance) override {
        if (m_controller)
            m_controller->apply(ShelfVisibility::Event::dragMoved(distance, m_controller->clock()));
    }
    void dragSessionDidEnd() override {
        if (m_controller)
            m_controller->apply(ShelfVisibility::Event::dragEnded(m_controller->clock()));
    }

private:
    QPointer<ShelfController> m_controller;
};

// ---- ShelfController

ShelfController::ShelfController(ShelfControllerOptions options, QObject* parent)
    : QObject(parent), m_options(std::move(options)) {
    m_clock = m_options.clock ? m_options.clock : [] { return processUptime(); };
    if (!m_options.reduceMotion) {
        // Asked now, so the answer is there by the first animation.
        watchDesktopMotionSetting();
        m_options.reduceMotion = [] { return desktopPrefersReducedMotion(); };
    }
    if (!m_options.announcer)
        m_options.announcer = accessibleShelfAnnouncer();
    // Like the clock and the announcer, this can be supplied through the options; the default asks
    // the real cursor.
    if (!m_options.pointerLocation)
        m_options.pointerLocation = [] { return QCursor::pos(); };

    m_model = new ShelfModel(this);
    m_view = new ShelfView(
        *m_model,
        [this](QSizeF size) {
            // The view can report a size before the panel exists, and contentSizeChanged()
            // dereferences the panel. A size skipped here is picked up from idealSize() below.
            if (m_panel)
                contentSizeChanged(size);
        },
        m_options.imageLoader, m_options.compositor, m_options.reduceMotion());
    // The constructor was given the answer of that moment; this passes the function itself, so the
    // view can ask again.
    m_view->setReduceMotion(m_options.reduceMotion);
    m_view->setOnHover([this](bool inside) { apply(ShelfVisibility::Event::hoverChanged(inside)); });
    m_dropTarget = new DropTargetView(m_view);
    m_panel = std::make_unique<ShelfPanel>(m_dropTarget);
    m_contentSize = m_view->idealSize();
    m_delegate = std::make_shared<DropDelegate>(*this);
    m_dropTarget->setDelegate(m_delegate);

    m_hideTimer.setSingleShot(true);
    // A coarse timer may be off by up to 5% and so fire early, which apply() has to rule out.
    m_hideTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_hideTimer, &QTimer::timeout, this,
            [this] { apply(ShelfVisibility::Event::timerFired(m_clock())); });
}

ShelfController::~ShelfController() {
    // Stopped while the panel still exists: the animation is a QObject child and outlives the
    // unique_ptr member.
    if (m_animation)
        m_animation->stop();
}

std::shared_ptr<DragSessionObserver> ShelfController::dragSessionObserver() {
    return std::make_shared<DragObserver>(*this);
}

void ShelfController::apply(const ShelfVisibility::Event& event) {
    // Effects are carried out in the order the state machine returns them; this function decides
    // nothing by itself.
    for (const ShelfVisibilityEffect& effect : m_visibility.handle(event)) {
        switch (effect.kind()) {
        case ShelfVisibilityEffect::Case::show:
            showPanel();
            break;
        case ShelfVisibilityEffect::Case::hide:
            hidePanel();
            break;
        // Rounds up to whole milliseconds: 250.4 becomes 251. The tiny subtraction absorbs
        // floating-point noise, so 300.0000000001 stays 300 instead of becoming 301. Starting a
        // running timer restarts it, so a new schedule replaces the old one.
        case ShelfVisibilityEffect::Case::schedule:
            // Never early: a timer that fires before the drag's minimum time is turned away, and
            // nothing would come to show the shelf after it.
            m_hideTimer.start(static_cast<int>(std::ceil(effect.after() * 1000 - 1e-6)));
            break;
        case ShelfVisibilityEffect::Case::cancelSchedule:
            m_hideTimer.stop();
            break;
        }
    }
}

QRectF ShelfController::panelFrame(const std::optional<QRectF>& area, QSizeF contentSize) {
    const QRectF bounds = area.value_or(QRectF(0, 0, 1440, 900));
    // In the fallback area of 1440 by 900, content of 300 by 400 gets top = 108 - 28 = 80 and x =
    // 1140. It ends at 480, which fits, so y is 80. At a height of 850 it would end at 930, so it
    // is moved up to y = 50.
    const double top = bounds.top() + 0.12 * bounds.height() - 28;
    const double x = bounds.right() - contentSize.width();
    const double y =
        top + contentSize.height() <= bounds.bottom() ? top : bounds.bottom() - contentSize.height();
    return {QPointF(x, y), contentSize};
}

QRectF ShelfController::panelFrame() const {
    QScreen* screen = m_screen ? m_screen.data() : QGuiApplication::primaryScreen();
    // The available area leaves out docks and task bars. It is converted to QRectF first, whose
    // right() is left plus width; QRect's right() is one less and would leave a gap of one pixel.
    return panelFrame(screen ? std::optional<QRectF>(QRectF(screen->availableGeometry())) : std::nullopt,
                      m_contentSize);
}

QAbstractAnimation* ShelfController::runningAnimation() const {
    // A stopped animation is deleted only later, from the event loop, so a non-null pointer alone
    // doesn't mean that it runs.
    return m_animation && m_animation->state() == QAbstractAnimation::Running ? m_animation.data() : nullptr;
}

void ShelfController::showPanel() {
    const QPoint pointer = m_options.pointerLocation();
    m_screen = nullptr;
    for (QScreen* screen : QGuiApplication::screens()) {
        // Tests the full geometry, not the available area, so a pointer over a dock or task bar
        // still finds its screen.
        if (screen->geometry().contains(pointer)) {
            m_screen = screen;
            break;
        }
    }
    // The pointer may lie on no screen at all, for instance when the supplied location is outside
    // them.
    if (!m_screen)
        m_screen = QGuiApplication::primaryScreen();
    // Has to follow the choice of screen, because panelFrame() reads m_screen.
    const QRect target = panelFrame().toRect();
    const bool reduce = m_options.reduceMotion();
    // With reduced motion start and target are the same, so the panel only fades in. The slide is
    // still created, which lets contentSizeChanged() redirect it.
    const QRect start = reduce ? target : target.translated(qRound(slideOffset), 0);

    // An animation still running would overwrite the position and opacity set next. Stopping a
    // hide midway doesn't emit finished, so its handler won't take down the panel being shown.
    if (m_animation)
        m_animation->stop();
    m_panel->setGeometry(start);
    // Made transparent before it is ordered front, or it would flash at full opacity ahead of the
    // fade.
    m_panel->setWindowOpacity(0);
    m_panel->orderFront();

    auto* group = new QParallelAnimationGroup(this);
    auto* fade = new QPropertyAnimation(m_panel.get(), "windowOpacity", group);
    fade->setDuration(qRound(showDuration * 1000));
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setEasingCurve(bezier(0, 0, 0.58, 1));
    auto* slide = new QPropertyAnimation(m_panel.get(), "pos", group);
    slide->setDuration(qRound(showDuration * 1000));
    slide->setStartValue(start.topLeft());
    slide->setEndValue(target.topLeft());
    slide->setEasingCurve(bezier(0, 0, 0.58, 1));
    m_animation = group;
    m_showSlide = slide;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void ShelfController::hidePanel() {
    m_model->setHotZone(std::nullopt);
    const bool reduce = m_options.reduceMotion();
    const QRect current = m_panel->geometry();

    if (m_animation)
        m_animation->stop();
    // A null slide tells contentSizeChanged() that the running animation is a hide, whose end
    // point must be left alone.
    m_showSlide = nullptr;
    auto* group = new QParallelAnimationGroup(this);
    auto* fade = new QPropertyAnimation(m_panel.get(), "windowOpacity", group);
    fade->setDuration(qRound(hideDuration * 1000));
    // No start value is set, so the fade begins at the present opacity: a hide that interrupts a
    // show at 0.4 goes from 0.4 to 0 without a jump.
    fade->setEndValue(0.0);
    fade->setEasingCurve(bezier(0.25, 0.1, 0.25, 1));
    if (!reduce) {
        auto* slide = new QPropertyAnimation(m_panel.get(), "pos", group);
        slide->setDuration(qRound(hideDuration * 1000));
        slide->setEndValue(current.topLeft() + QPoint(qRound(slideOffset), 0));
        slide->setEasingCurve(bezier(0.25, 0.1, 0.25, 1));
    }
    connect(group, &QAbstractAnimation::finished, this, [this] {
        // Shown again meanwhile: leave it up.
        const auto phase = m_visibility.phase().kind();
        // Checked when the fade ends, since events may have moved the phase on in the meantime.
        // The pending phase lets the panel go as well.
        if (phase == ShelfVisibility::Phase::Case::hidden || phase == ShelfVisibility::Phase::Case::pending) {
            m_panel->orderOut();
            // Reset only once the panel is out of sight, so a result doesn't turn into the ready
            // view while it fades.
            m_model->setPhase(ShelfPhase::ready());
        }
    });
    m_animation = group;
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void ShelfController::contentSizeChanged(QSizeF size) {
    // Stored even while hidden, so the next showPanel() places the panel by the new size.
    m_contentSize = size;
    if (!m_panel->isVisible())
        return;
    const QRect frame = panelFrame().toRect();
    if (runningAnimation()) {
        // Mid-slide: a slide in ends at the new place; a slide out goes on from where it is.
        m_panel->resize(frame.size());
        if (m_showSlide)
            m_showSlide->setEndValue(frame.topLeft());
        // The animation owns the position until it ends; setting it here as well would make the
        // panel jump.
        return;
    }
    // The right edge stays where it is: content growing from 300 to 340 wide moves x left by 40.
    m_panel->setGeometry(frame);
}

void ShelfController::dragSessionBegan() {
    // While the shelf slides in, so the drag finds them loaded when it reaches the shelf.
    DropTargetView::loadImagePluginsAhead();
    if (m_model->phase() != ShelfPhase::ready())
        m_model->setPhase(ShelfPhase::ready());
    // Comes after the reset to ready, so a panel shown by this event doesn't open on the previous
    // result.
    apply(ShelfVisibility::Event::dragBegan(m_clock()));
    // Still up from the last drop: a window opened since may lie over it.
    if (m_panel->isVisible())
        m_panel->raise();
}

void ShelfController::present(ShelfPhase phase) {
    m_model->setHotZone(std::nullopt);
    const bool autoHides = phase.autoHides();
    m_model->setPhase(phase);
    // The model already holds the new phase here, so a panel that this event brings up shows the
    // result from its first frame. The announcement follows, once such a panel is up.
    apply(ShelfVisibility::Event::resultShown(autoHides));
    announce(phase);
}

std::optional<QString> ShelfController::announcement(const ShelfPhase& phase) {
    switch (phase.kind()) {
    // These two phases are silent; they report no result.
    case ShelfPhase::Case::saving:
    case ShelfPhase::Case::ready:
        return std::nullopt;
    case ShelfPhase::Case::saved: {
        const QString saved = localized(VeskMac, "Saved");
        // A saved phase has to carry a batch, as it is dereferenced directly. With the title "Trip
        // plan" the text is "Saved. Trip plan"; until a title is known it is just "Saved".
        const auto& snapshot = phase.batch()->snapshot;
        if (snapshot && snapshot->title)
            return saved + QStringLiteral(". ") + *snapshot->title;
        return saved;
    }
    case ShelfPhase::Case::rejected:
    case ShelfPhase::Case::failed:
    case ShelfPhase::Case::info:
        return phase.message();
    case ShelfPhase::Case::removed:
        return localized(VeskMac, "Removed");
    case ShelfPhase::Case::signedOut:
        return localized(VeskMac, "Sign in to Vesk to start saving.");
    case ShelfPhase::Case::practiced:
        return localized(VeskMac, "You found the shelf. Drop anything here to save it.");
    }
    return std::nullopt;
}

void ShelfController::announce(const ShelfPhase& phase) {
    if (const auto text = announcement(phase))
        m_options.announcer->announce(*m_panel, *text, ShelfAnnouncer::highPriority);
}

std::optional<QString> ShelfController::listUnder(QPointF point) const {
    // Left and top edges belong to a rectangle, right and bottom don't, unlike QRectF::contains().
    // Of two rows covering 0 to 40 and 40 to 80, a point at y = 40 hits only the second.
    const auto contains = [](const QRectF& r, QPointF p) {
        return r.left() <= p.x() && p.x() < r.right() && r.top() <= p.y() && p.y() < r.bottom();
    };
    for (const ListTarget& target : m_model->listTargets()) {
        const auto frame = m_model->zoneFrames().constFind(DropZone::list(target.id));
        // A list without a recorded frame is passed over. If frames overlap, the first in
        // listTargets() order wins.
        if (frame != m_model->zoneFrames().cend() && contains(*frame, point))
            return target.id;
    }
    return std::nullopt;
}

bool ShelfController::draggingUpdated(const QStringList& types, QPointF point) {
    if (!DropTargetView::canAccept(types))
        return false;
    // A result that would go away by itself yields to the new drag, which makes the lists
    // available as targets again.
    if (m_model->phase().autoHides())
        m_model->setPhase(ShelfPhase::ready());
    std::optional<QString> list;
    // In any other phase the whole shelf counts as the plain save zone.
    if (m_model->phase() == ShelfPhase::ready())
        list = listUnder(point);
    const DropZone zone = list ? DropZone::list(*list) : DropZone::save();
    // This runs for each movement of the drag, so the model is touched only when the zone changes.
    if (m_model->hotZone() != zone)
        m_model->setHotZone(zone);
    return true;
}

void ShelfController::draggingExited() {
    if (m_model->hotZone())
        m_model->setHotZone(std::nullopt);
}

bool ShelfController::performDrop(const DropPasteboard& pasteboard, QPointF point) {
    std::optional<QString> list;
    // Worked out afresh from the drop point instead of taken from the hot zone, so the place of
    // release decides. No list under it means a plain save.
    if (m_model->phase() == ShelfPhase::ready())
        list = listUnder(point);
    m_model->setHotZone(std::nullopt);
    // The handler is held weakly; the locked pointer keeps it alive for the length of the call.
    const std::shared_ptr<DropHandling> handler = m_dropHandler.lock();
    if (!handler)
        return false; // nobody takes it: the source must not think it was saved
    handler->handleDrop(pasteboard, DropSurface::shelf, list);
    return true;
}

} // namespace vesk
