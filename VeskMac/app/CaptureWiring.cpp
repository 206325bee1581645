/*
 * Fits the shelf controller, the drop pipeline and the tray icon's controller to the interfaces
 * the application model uses. One ShelfPresenter can serve both CaptureShelf and the pipeline,
 * which share its ownership. Drops enter through CapturePipeline, which passes them to a shared
 * DropPipeline and turns its results into the model's types. Tray menu choices go through
 * StatusMenuForwarder, which drops them once the object behind the menu actions is gone. Running
 * drops may outlive the CapturePipeline, so its destructor cuts the callbacks to the model before
 * it cancels them.
 */
#include "VeskMac/app/CaptureWiring.h"

#include "VeskMac/app/MacDependencies.h"
#include "VeskMac/app/VeskMenuActions.h"
#include "VeskMac/capture/DropPasteboard.h"
#include "VeskMac/capture/DropTargetView.h"
#include "VeskMac/capture/ListsModel.h"
#include "VeskMac/capture/SessionDropGate.h"
#include "VeskMac/shell/PanelAppearance.h"
#include "platform/foundation/async/Detached.h"

#include <QCoreApplication>
#include <QMimeData>

namespace vesk {

ShelfPresenter::ShelfPresenter(ShelfControllerOptions options) : m_controller(std::move(options)) {}

ShelfPresenter::~ShelfPresenter() = default;

// m_observer is read from m_presenter, so the presenter must stay declared first in the class.
CaptureShelf::CaptureShelf(ShelfControllerOptions options)
    : m_presenter(std::make_shared<ShelfPresenter>(std::move(options))),
      m_observer(m_presenter->controller().dragSessionObserver()) {}

CaptureShelf::~CaptureShelf() = default;

// The recent lists and the full set are kept apart in the shelf's model, so both are replaced
// together.
void CaptureShelf::setListTargets(const QList<ListTarget>& recent, const QList<ListTarget>& all) {
    ShelfModel& model = m_presenter->model();
    model.setListTargets(recent);
    model.setAllLists(all);
}

void CaptureShelf::showFailure(const QString& message) {
    m_presenter->present(ShelfPhase::failed(message));
}

void CaptureShelf::dismiss() {
    m_presenter->apply(ShelfVisibility::Event::dismissed());
}

void CaptureShelf::dragSessionDidBegin() {
    m_observer->dragSessionDidBegin();
}

void CaptureShelf::dragSessionDidMove(double distance) {
    m_observer->dragSessionDidMove(distance);
}

void CaptureShelf::dragSessionDidEnd() {
    m_observer->dragSessionDidEnd();
}

CapturePipeline::CapturePipeline(std::shared_ptr<DropPipeline> pipeline) : m_pipeline(std::move(pipeline)) {}

CapturePipeline::~CapturePipeline() {
    // A drop still running keeps the pipeline: it must not reach its routes' owner any more.
    m_pipeline->routes = {};
    // A function that does nothing, not an empty one: calling an empty std::function throws.
    m_pipeline->onPractice = [] {};
    m_pipeline->practiceLink.reset();
    m_pipeline->cancelDrops();
}

void CapturePipeline::handleDrop(const DropPasteboard& pasteboard, DropSurface surface,
                                 const std::optional<QString>& listID) {
    m_pipeline->handleDrop(pasteboard, surface, listID);
}

// Returns before the drop is done. The closure therefore owns the entries, the list ID and a share
// of the pipeline, and uses nothing of this object.
void CapturePipeline::process(QList<DropPasteboardEntry> entries, DropSurface surface,
                              std::optional<QString> listID) {
    spawnDetached(QStringLiteral("drop"),
                  [pipeline = m_pipeline, entries = std::move(entries), surface,
                   listID = std::move(listID)]() { return pipeline->process(entries, surface, listID); });
}

namespace {

// A free function, so that the coroutine holds a share of the pipeline instead of this wrapper's
// address. A save under way can then finish after the CapturePipeline is destroyed.
QCoro::Task<QList<SavedVesk>> savingItems(std::shared_ptr<DropPipeline> pipeline, QList<DropItem> items,
                                          DropSurface surface) {
    const std::vector<SavedVesk> saved = co_await pipeline->saveItems(std::move(items), surface);
    QList<SavedVesk> list(saved.begin(), saved.end());
    co_return list;
}

} // namespace

QCoro::Task<QList<SavedVesk>> CapturePipeline::saveItems(QList<DropItem> items, DropSurface surface) {
    return savingItems(m_pipeline, std::move(items), surface);
}

// Replaces the whole set of routes at once, so a route left out of the argument does not keep its
// earlier value. Only saved needs a wrapper: the pipeline reports a std::vector, while the model's
// route takes a QList.
void CapturePipeline::setRoutes(DropRoutes routes) {
    DropPipeline::Routes mapped;
    mapped.openVesk = std::move(routes.openVesk);
    mapped.openLibrary = std::move(routes.openLibrary);
    mapped.signIn = std::move(routes.signIn);
    mapped.saved = [saved = std::move(routes.saved)](const std::vector<SavedVesk>& items, DropSurface surface,
                                                     const std::optional<QString>& listID) {
        saved(QList<SavedVesk>(items.begin(), items.end()), surface, listID);
    };
    mapped.removed = std::move(routes.removed);
    m_pipeline->routes = std::move(mapped);
}

void CapturePipeline::setPracticeLink(std::optional<Url> link) {
    m_pipeline->practiceLink = std::move(link);
}

// An empty function becomes one that does nothing, so the pipeline's callback can be called
// without a test.
void CapturePipeline::setOnPractice(std::function<void()> onPractice) {
    m_pipeline->onPractice = onPractice ? std::move(onPractice) : [] {};
}

std::unique_ptr<CapturePipeline> makeCapturePipeline(CapturePipelineInputs inputs) {
    DropPipeline::Dependencies dependencies;
    dependencies.session = std::make_shared<SessionDropGate>(inputs.session);
    dependencies.lists = inputs.lists;
    dependencies.shelf = std::move(inputs.shelf);
    dependencies.analytics = std::move(inputs.analytics);
    dependencies.fileStore = std::move(inputs.fileStore);
    // Asks for the graph each time it is called, so saves follow a change of environment.
    // Coordinator and saver come from the same answer and so belong to one graph.
    dependencies.saving = [source = std::move(inputs.dependencies)] {
        const std::shared_ptr<MacDependencies> graph = source();
        return DropSaving{graph->saveCoordinator, graph->saver};
    };
    dependencies.reporter = std::move(inputs.reporter);
    auto pipeline = DropPipeline::create(std::move(dependencies));
    pipeline->attachShelf();
    return std::make_unique<CapturePipeline>(std::move(pipeline));
}

// The actions pointer cannot tell when its target is destroyed, so a QPointer to the target's
// QObject is kept beside it. With null actions both are null and each menu item does nothing.
StatusMenuForwarder::StatusMenuForwarder(VeskMenuActions* actions, QObject* parent)
    : StatusMenuTarget(parent), m_actions(actions),
      m_actionsObject(actions ? actions->menuTargetObject() : nullptr) {}

// The bare pointer may be used only while the QPointer is set. Each forwarding method asks again
// when it is called, since the target may go between two menu choices.
VeskMenuActions* StatusMenuForwarder::live() const {
    return m_actionsObject ? m_actions : nullptr;
}

void StatusMenuForwarder::restartToUpdate() {
    if (VeskMenuActions* actions = live()) {
        actions->restartToUpdate();
    }
}

void StatusMenuForwarder::openVeskWindow() {
    if (VeskMenuActions* actions = live()) {
        actions->openVeskWindow();
    }
}

void StatusMenuForwarder::newVeskFromClipboard() {
    if (VeskMenuActions* actions = live()) {
        actions->newVeskFromClipboard();
    }
}

void StatusMenuForwarder::openLatestVesk(const QVariant& representedObject) {
    if (VeskMenuActions* actions = live()) {
        actions->openLatestVesk(representedObject);
    }
}

void StatusMenuForwarder::signIn() {
    if (VeskMenuActions* actions = live()) {
        actions->signIn();
    }
}

void StatusMenuForwarder::toggleShelf() {
    if (VeskMenuActions* actions = live()) {
        actions->toggleShelf();
    }
}

void StatusMenuForwarder::showSettings() {
    if (VeskMenuActions* actions = live()) {
        actions->showSettings();
    }
}

// The controller is given the forwarder's bare pointer, so m_forwarder must stay declared before
// m_controller.
CaptureStatusItem::CaptureStatusItem(StatusItemInputs inputs)
    : m_forwarder(std::make_unique<StatusMenuForwarder>(inputs.menuTarget)),
      m_controller(std::make_unique<StatusItemController>(
          m_forwarder.get(), nullptr,
          std::make_unique<PanelAppearance>(PanelAppearance::Sources{
              PortalSetting::desktopPortal(), qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
              QCoreApplication::instance()}))) {
    // Without a handler the controller's own dropHandler is left as it is. The handler is captured
    // as a bare pointer, and drops on the icon carry no list.
    if (DropHandling* handler = inputs.dropHandler) {
        m_controller->dropHandler = [handler](const QMimeData& data) {
            handler->handleDrop(DropPasteboard::fromMimeData(data), DropSurface::menuBar, std::nullopt);
        };
    }
    m_controller->acceptsTypes = [](const QStringList& types) { return DropTargetView::canAccept(types); };
    // An empty function is not passed on, here or for onMenuWillOpen below, so the controller
    // keeps what it had.
    if (inputs.menuState) {
        m_controller->menuState = [content = std::move(inputs.menuState)] { return content(); };
    }
    if (inputs.onMenuWillOpen) {
        m_controller->onMenuWillOpen = std::move(inputs.onMenuWillOpen);
    }
}

CaptureStatusItem::~CaptureStatusItem() {
    // The controller's menu refers to the forwarder.
    m_controller.reset();
}

// Destroys the controller but keeps the forwarder until this item goes. A second call does
// nothing, and the methods below test for the missing controller.
void CaptureStatusItem::remove() {
    m_controller.reset();
}

// False once the icon is removed, whatever was set before.
bool CaptureStatusItem::showsUpdateDot() const {
    return m_controller && m_controller->showsUpdateDot();
}

void CaptureStatusItem::setShowsUpdateDot(bool shows) {
    if (m_controller) {
        m_controller->setShowsUpdateDot(shows);
    }
}

void CaptureStatusItem::refreshMenu() {
    if (m_controller)
        m_controller->refreshMenu();
}

} // namespace vesk
