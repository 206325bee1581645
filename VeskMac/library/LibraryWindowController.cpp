/*
 * Builds the library window and ties together the sidebar's model, the web page and the drop
 * target. A route chosen in the sidebar goes to the model and then to the page, while a route
 * reported by the page goes to the model alone. Drags are tested against the zone frames the model
 * holds, and drops and pastes end in the same weakly held handler. Closing the window starts a
 * single-shot timer, show() stops it, and its timeout gives the page back.
 */
#include "VeskMac/library/LibraryWindowController.h"

#include "VeskAPI/telemetry/AnalyticsEvents.h"
#include "VeskMac/capture/DropTargetView.h"
#include "VeskMac/library/LibrarySidebar.h"
#include "VeskMac/library/LibraryView.h"
#include "platform/desktop/DesktopWindows.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Preferences.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace vesk {

namespace {

constexpr QSize libraryContentSize(1120, 740);
constexpr QSize libraryMinimumSize(720, 480);

// The view's drag reports, for a controller that may be gone.
class Delegate final : public DropTargetViewDelegate {
public:
    explicit Delegate(LibraryWindowController* controller) : m_controller(controller) {}
    bool dropTargetViewDraggingUpdated(DropTargetView&, const QStringList& types, QPointF point) override {
        return m_controller && m_controller->dragUpdated(types, point);
    }
    void dropTargetViewDraggingExited(DropTargetView&) override {
        if (m_controller)
            m_controller->dragExited();
    }
    bool dropTargetViewPerformDrop(DropTargetView&, const DropPasteboard& pasteboard,
                                   QPointF point) override {
        // With the controller gone the drop still counts as taken, the same answer performDrop()
        // gives.
        return m_controller ? m_controller->performDrop(pasteboard, point) : true;
    }

private:
    // Becomes null when the controller is destroyed, so a late report from the view finds nothing
    // to call.
    QPointer<LibraryWindowController> m_controller;
};

} // namespace

LibraryWindow::LibraryWindow(Preferences frames, QWidget* parent)
    : QWidget(parent, Qt::Window), m_frames(std::move(frames)) {
    setObjectName(QStringLiteral("library"));
    setWindowTitle(localized(localization::VeskMac, "Vesk"));
    setMinimumSize(libraryMinimumSize);
    resize(libraryContentSize);
}

QString LibraryWindow::frameAutosaveName() {
    return QStringLiteral("VeskLibraryWindow");
}

void LibraryWindow::restoreFrame() {
    const auto saved = m_frames.data(frameAutosaveName());
    // Geometry that Qt cannot read makes restoreGeometry() answer false, and the default placement
    // below is used as if nothing were stored.
    if (saved && restoreGeometry(*saved))
        return;
    resize(libraryContentSize);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), libraryContentSize);
        // Centred in the area left free by panels: on a free area of 1920 by 1080 at the origin,
        // the top left corner lands at (400, 170).
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void LibraryWindow::saveFrame() const {
    m_frames.setData(frameAutosaveName(), saveGeometry());
}

void LibraryWindow::closeEvent(QCloseEvent* event) {
    // Accepted, which only hides a window that is not deleted on close: the controller and the
    // model stay. A refused close would also make the application give up a quit, which closes
    // every window first.
    saveFrame();
    event->accept();
    Q_EMIT closed();
}

void LibraryWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Only a visible window saves, so placing it before it is shown does not write over the stored
    // frame.
    if (isVisible())
        saveFrame();
}

void LibraryWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (isVisible())
        saveFrame();
}

LibraryWindowController::LibraryWindowController(std::unique_ptr<LibraryWebContent> content,
                                                 Preferences frames, std::function<void()> trackOpened,
                                                 QObject* parent)
    : QObject(parent), m_content(std::move(content)), m_trackOpened(std::move(trackOpened)),
      m_model(new LibraryModel(this)) {
    readClipboard = [] { return DropPasteboard::fromClipboard(*QGuiApplication::clipboard()); };

    m_window = new LibraryWindow(std::move(frames));
    m_view = new LibraryView(m_model, m_content->widget());
    m_dropTarget = new DropTargetView(m_view, m_window);
    m_delegate = std::make_shared<Delegate>(this);
    m_dropTarget->setDelegate(m_delegate);
    // hitList() compares zone frames with drag points directly, so the sidebar has to measure in
    // the coordinates of the view that reports the drags.
    m_view->sidebar()->setCoordinateRoot(m_dropTarget);
    auto* layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_dropTarget);
    m_window->restoreFrame();

    auto* paste = new QAction(m_window);
    paste->setShortcut(QKeySequence::Paste);
    paste->setShortcutContext(Qt::WindowShortcut);
    m_window->addAction(paste);
    connect(paste, &QAction::triggered, this, &LibraryWindowController::pasteFromClipboard);

    // The callbacks below are stored in the model and the content, so each tests this pointer
    // before it touches the controller.
    QPointer<LibraryWindowController> self(this);
    m_model->onSelectRoute = [self](const LibraryRoute& route) {
        if (!self)
            return;
        // The model comes first, so the selection does not wait for the page to load.
        self->m_model->setRoute(route);
        self->m_content->open(route);
    };
    m_model->onSearch = [self] {
        if (!self)
            return;
        self->m_model->setRoute(LibraryRoute::search());
        self->m_content->open(LibraryRoute::search());
    };
    m_content->onRouteChange = [self](const std::optional<LibraryRoute>& route) {
        // Only the model is set, since opening the route here would navigate the page again. A
        // page that matches no route leaves the selection as it was.
        if (self && route)
            self->m_model->setRoute(*route);
    };
    // Ctrl+V or Edit ▸ Paste in the page where it does not edit.
    m_content->onPaste = [self] {
        if (self)
            self->pasteFromClipboard();
    };
    m_content->onSignInPageShown = [self] {
        if (self)
            self->onSignInPageShown();
    };
    auto bridgeTitle = [self] {
        if (self && self->m_window)
            self->m_window->setWindowTitle(self->m_model->windowTitle());
    };
    // The page's window is another client's and would cover the drop overlay painted over it:
    // a still of the page stands in while a drag is over the window.
    connect(m_model, &LibraryModel::hotZoneChanged, this, [self] {
        if (self && self->m_content->frame())
            self->m_content->frame()->setShowsStill(self->m_model->hotZone().has_value());
    });
    connect(m_model, &LibraryModel::routeChanged, this, bridgeTitle);
    connect(m_model, &LibraryModel::listsChanged, this, bridgeTitle);
    // The connections cover later changes only, so the first title is set by hand.
    bridgeTitle();

    // A closed window's page holds the library page host, and with it the whole web engine.
    m_pageRelease.setSingleShot(true);
    m_pageRelease.setInterval(defaultPageReleaseDelay);
    // The start() without arguments uses the timer's own interval, so a delay set later through
    // setPageReleaseDelay() is honoured.
    connect(m_window, &LibraryWindow::closed, &m_pageRelease, qOverload<>(&QTimer::start));
    connect(&m_pageRelease, &QTimer::timeout, this, [this] {
        // Tested again at the timeout, because a window made visible by another way than show()
        // has not stopped the timer.
        if (m_window && !m_window->isVisible())
            m_content->releasePage();
    });
}

// The window was made without a parent, so it must be deleted here; the model is a child of the
// controller and outlives both window and content.
LibraryWindowController::~LibraryWindowController() {
    // The window takes the page's frame with it; the content then gives its page back.
    delete m_window.data();
    m_content.reset();
}

void LibraryWindowController::show(const std::optional<LibraryRoute>& route) {
    // Stopped before anything else, or a close shortly before would take the page from the
    // reopened window.
    m_pageRelease.stop();
    if (route) {
        m_model->setRoute(*route);
        m_content->open(*route);
    } else if (!m_content->hasPage() || m_content->shownUrl().isEmpty()) {
        // Never loaded, or given back while the window was closed.
        m_content->open(m_model->route());
    } else if (m_content->loadFailed()) {
        // A page whose last load failed is tried again; one that loaded is left as the user had
        // it.
        m_content->reload();
    }
    bringForward(*m_window);
    // Runs on each call, also when the window was already in front.
    if (m_trackOpened)
        m_trackOpened();
}

// Changes the route and the page but, unlike show(), does not bring the window forward.
void LibraryWindowController::reloadHome() {
    m_model->setRoute(LibraryRoute::recents());
    m_content->open(LibraryRoute::recents());
}

void LibraryWindowController::pasteFromClipboard() {
    // Locked before the clipboard is read, so without a handler the clipboard is not touched.
    const auto handler = m_dropHandler.lock();
    if (!handler)
        return;
    std::optional<QString> listID;
    // Only a list's page names a target; on recents or search the ID stays empty and the paste
    // goes to no particular list.
    if (m_model->route().kind() == LibraryRoute::Kind::list)
        listID = m_model->route().id();
    handler->handleDrop(readClipboard(), DropSurface::window, listID);
}

std::optional<QString> LibraryWindowController::hitList(QPointF point) const {
    // Goes through the model's lists rather than the frames, so a frame kept for a list that is no
    // longer there cannot match. A list without a frame is passed over, and the first hit wins.
    for (const ListTarget& list : m_model->lists()) {
        const auto frame = m_model->zoneFrames().constFind(DropZone::list(list.id));
        if (frame != m_model->zoneFrames().constEnd() && frame->contains(point))
            return list.id;
    }
    return std::nullopt;
}

bool LibraryWindowController::dragUpdated(const QStringList& types, QPointF point) {
    if (!DropTargetView::canAccept(types)) {
        m_model->setHotZone(std::nullopt);
        return false;
    }
    const auto list = hitList(point);
    // Over a list's frame that list is hot; anywhere else in the window the general save zone is,
    // so an acceptable drag has a target at every point.
    m_model->setHotZone(list ? DropZone::list(*list) : DropZone::save());
    return true;
}

void LibraryWindowController::dragExited() {
    m_model->setHotZone(std::nullopt);
}

bool LibraryWindowController::performDrop(const DropPasteboard& pasteboard, QPointF point) {
    // Worked out from the drop's own point, not from the last hot zone, which may stem from an
    // earlier position.
    const auto list = hitList(point);
    // Cleared before the handler runs and even if there is none, so that the drag's display does
    // not outlast the drag.
    m_model->setHotZone(std::nullopt);
    if (const auto handler = m_dropHandler.lock())
        handler->handleDrop(pasteboard, DropSurface::window, list);
    return true;
}

} // namespace vesk
