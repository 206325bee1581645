#pragma once
// Owns the shelf: its model, the panel at the right edge of the screen under the pointer
// (a drop target around the shelf view), the visibility machine with its one hide timer,
// and a weak link to whatever takes the drops. It turns visibility effects into sliding the
// panel in and out, tracks the zone under a drag, hands drops on with the surface "shelf"
// and the list under the pointer, shows phases on the model and announces them.
// Main thread only.

#include "VeskMac/capture/DragSessionMonitor.h"
#include "VeskMac/capture/DropItem.h"
#include "VeskMac/capture/DropTargetView.h"
#include "VeskMac/capture/ShelfModel.h"
#include "VeskMac/capture/ShelfVisibility.h"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractAnimation;
class QScreen;
class QParallelAnimationGroup;
class QPropertyAnimation;

namespace vesk {

class CompositorWatch;
class ImageLoader;
class ShelfView;

// The frameless shelf window: above other windows, on every desktop, never taking the focus
// and never in the task bar. Created once and reused, never closed.
class ShelfPanel final : public QWidget {
    Q_OBJECT
public:
    explicit ShelfPanel(QWidget* contentView);

    // Shows the panel without activating it or taking the focus.
    void orderFront();
    void orderOut();

    // Where announcements for assistive technology are spoken from; hidden from sight.
    QLabel* announcementLabel() const { return m_announcement; }

private:
    QLabel* m_announcement;
};

// Speaks a text to assistive technology.
class ShelfAnnouncer {
public:
    // The platform's high priority.
    static constexpr int highPriority = 90;

    virtual ~ShelfAnnouncer();
    virtual void announce(ShelfPanel& panel, const QString& text, int priority) = 0;
};

// Puts the text on the panel's announcement label and posts the accessibility events screen
// readers speak (an alert and a name change of the label).
std::shared_ptr<ShelfAnnouncer> accessibleShelfAnnouncer();

struct ShelfControllerOptions {
    // Seconds of a monotonic clock; by default the time since the process started.
    std::function<double()> clock;
    // Whether the desktop asks for less motion, read at every slide.
    std::function<bool()> reduceMotion;
    std::shared_ptr<ShelfAnnouncer> announcer;
    // For the saved card's thumbnail; none shows the local preview only.
    ImageLoader* imageLoader = nullptr;
    // Whether a compositor runs, for the shelf's see-through margin; none takes it that one does.
    CompositorWatch* compositor = nullptr;
    // The pointer's position on the desktop; by default the cursor's.
    std::function<QPoint()> pointerLocation;
};

class ShelfController final : public QObject {
    Q_OBJECT
public:
    static constexpr double showDuration = 0.18;
    static constexpr double hideDuration = 0.15;
    // How far to the right the panel starts and ends its slide.
    static constexpr double slideOffset = 40;
    static constexpr QSizeF initialContentSize{356, 320};

    explicit ShelfController(ShelfControllerOptions options = {}, QObject* parent = nullptr);
    ~ShelfController() override;

    ShelfModel& model() { return *m_model; }
    ShelfPanel& panel() { return *m_panel; }
    DropTargetView& dropTarget() { return *m_dropTarget; }
    ShelfView& view() { return *m_view; }
    const ShelfVisibility& visibility() const { return m_visibility; }
    double clock() const { return m_clock(); }

    // Held weakly; none until the pipeline attaches.
    void setDropHandler(std::weak_ptr<DropHandling> handler) { m_dropHandler = std::move(handler); }

    // Feeds one visibility event and performs its effects.
    void apply(const ShelfVisibility::Event& event);
    // Shows a result phase, lets it hide on its own if it does, and announces it.
    void present(ShelfPhase phase);
    void announce(const ShelfPhase& phase);
    // The text announced for a phase; none for saving and ready.
    static std::optional<QString> announcement(const ShelfPhase& phase);
    // A drag began anywhere on the desktop.
    void dragSessionBegan();
    // The shelf view's size.
    void contentSizeChanged(QSizeF size);

    // Forwards a drag monitor's reports: began, moved (at clock()) and ended (at clock()).
    // Held by the caller; it refers to this controller and must not outlive it.
    std::shared_ptr<DragSessionObserver> dragSessionObserver();

    // Where the panel goes on a screen's usable area (top-left coordinates, y downward): its
    // right edge on the area's right edge, its top 12 % of the area's height less 28 points
    // below the area's top, moved up to end at the area's bottom when it does not fit. No area:
    // a 1440 × 900 area at 0, 0.
    static QRectF panelFrame(const std::optional<QRectF>& area, QSizeF contentSize);
    // On the usable area of the screen chosen last, else of the main screen.
    QRectF panelFrame() const;

    QSizeF contentSize() const { return m_contentSize; }
    bool isHideTimerActive() const { return m_hideTimer.isActive(); }
    int hideTimerInterval() const { return m_hideTimer.interval(); }
    // The slide running now, if any.
    QAbstractAnimation* runningAnimation() const;

    // The drop target's questions.
    bool draggingUpdated(const QStringList& types, QPointF point);
    void draggingExited();
    bool performDrop(const DropPasteboard& pasteboard, QPointF point);

private:
    class DropDelegate;
    class DragObserver;

    void showPanel();
    void hidePanel();
    std::optional<QString> listUnder(QPointF point) const;

    ShelfControllerOptions m_options;
    std::function<double()> m_clock;
    ShelfModel* m_model;
    std::weak_ptr<DropHandling> m_dropHandler;
    ShelfView* m_view = nullptr;
    DropTargetView* m_dropTarget = nullptr;
    std::unique_ptr<ShelfPanel> m_panel;
    std::shared_ptr<DropDelegate> m_delegate;
    ShelfVisibility m_visibility;
    QTimer m_hideTimer;
    QSizeF m_contentSize = initialContentSize;
    QPointer<QScreen> m_screen;
    QPointer<QParallelAnimationGroup> m_animation;
    // The position part of the slide in, while it runs.
    QPointer<QPropertyAnimation> m_showSlide;
};

} // namespace vesk
