/*
 * Stands in for a window that may not exist yet. The constructor starts build(), which awaits the
 * maker and passes the finished controller to adopt(); that wires the callbacks, replays the
 * stored values, runs onReady and then carries out a waiting show. Each setter stores its value
 * first and forwards it only if a controller is there, so it may be called before or after the
 * controller arrives. After close() no controller is adopted and show() does nothing, so a new
 * window needs a new adapter.
 */
#include "VeskMac/app/LibraryWindowAdapter.h"

#include "VeskMac/library/GettingStartedCard.h"
#include "VeskMac/library/LibraryModel.h"
#include "VeskMac/library/LibrarySidebar.h"
#include "VeskMac/library/LibraryView.h"
#include "VeskMac/library/LibraryWebContent.h"
#include "VeskMac/library/LibraryWindowController.h"
#include "VeskMac/library/LibraryWindowFactory.h"
#include "VeskMac/onboarding/EmptyLibraryView.h"
#include "platform/foundation/async/Detached.h"

namespace vesk {

// Lets a handler known only by raw pointer be passed on as a shared_ptr. It does not own the
// target, which must outlive any drop still delivered; with a null target drops are ignored.
class LibraryWindowAdapter::DropForwarder final : public DropHandling {
public:
    explicit DropForwarder(DropHandling* target) : m_target(target) {}
    void handleDrop(const DropPasteboard& pasteboard, DropSurface surface,
                    const std::optional<QString>& listID) override {
        if (m_target) {
            m_target->handleDrop(pasteboard, surface, listID);
        }
    }

private:
    DropHandling* m_target;
};

// The forwarder reads m_inputs, not the moved-from parameter, so m_inputs must stay declared
// before m_dropForwarder.
LibraryWindowAdapter::LibraryWindowAdapter(LibraryWindowInputs inputs, Maker make, QObject* parent)
    : QObject(parent), m_inputs(std::move(inputs)),
      m_dropForwarder(std::make_shared<DropForwarder>(m_inputs.dropHandler)) {
    spawnDetached(QStringLiteral("library window"),
                  [self = QPointer<LibraryWindowAdapter>(this), make = std::move(make)]() mutable {
                      return build(self, std::move(make));
                  });
}

// Defined here because the unique_ptr needs the complete controller type to delete it.
LibraryWindowAdapter::~LibraryWindowAdapter() = default;

// Static, with a QPointer instead of this, because the adapter may be destroyed while the maker is
// awaited. Taking the maker by value keeps its captures alive in the coroutine. A controller that
// is not adopted is destroyed when the coroutine ends.
QCoro::Task<void> LibraryWindowAdapter::build(QPointer<LibraryWindowAdapter> self, Maker make) {
    std::unique_ptr<LibraryWindowController> controller = co_await make();
    if (self && controller && !self->m_closed) {
        self->adopt(std::move(controller));
    }
}

void LibraryWindowAdapter::adopt(std::unique_ptr<LibraryWindowController> controller) {
    // Stored before the wiring, since applyGettingStarted() below returns early while m_controller
    // is null.
    m_controller = std::move(controller);
    LibraryWindowController& c = *m_controller;
    c.setDropHandler(m_dropForwarder);
    c.onSignInPageShown = m_inputs.onSignInPageShown;
    // Captures a copy of the callback and not the adapter, so the handler does not depend on the
    // adapter's life.
    c.content()->shellHandler().onMessage = [onMessage = m_inputs.onShowSettingsMessage](
                                                const ShellMessage& message) { onMessage(message.tab()); };
    LibraryModel& model = *c.model();
    model.onShowSettings = m_inputs.onShowSettings;
    model.onRestartToUpdate = m_inputs.onRestartToUpdate;
    model.emptyActions = {m_inputs.saveStarter, m_inputs.chooseFile, m_inputs.paste, m_inputs.signOut};

    auto* empty = new EmptyLibraryView;
    empty->onSaveStarter = m_inputs.saveStarter;
    empty->onChooseFile = m_inputs.chooseFile;
    empty->onPaste = m_inputs.paste;
    empty->onSignOut = m_inputs.signOut;
    m_emptyView = empty;
    // The view is the connection's context and the model its sender, so the connection ends with
    // whichever goes first and the captured pointers stay valid. Connected before the replay
    // below, so that a change emitted there reaches the view.
    connect(&model, &LibraryModel::savingStarterIDChanged, empty,
            [empty, &model] { empty->setSavingStarterID(model.savingStarterID()); });
    c.view()->setEmptyLibraryView(empty);
    m_card = new GettingStartedCard;
    c.view()->sidebar()->setGettingStartedCard(m_card);

    // Replays what the setters stored while there was no controller; a value never set goes over
    // as its default, such as an empty list or none.
    model.setLists(m_lists);
    model.setIsEmpty(m_isEmpty);
    model.setReadyUpdate(m_readyUpdate);
    model.setIsRestartingForUpdate(m_isRestarting);
    model.setSavingStarterID(m_savingStarterID);
    applyGettingStarted();
    if (c.window()) {
        m_inputs.installMenuBar(*c.window());
    }
    onReady(c);
    // The outer optional says that a show was asked for, the inner one holds its route. Checked
    // after onReady, so a close() made in that hook, which resets it, also cancels the show.
    if (m_pendingShow) {
        const auto route = *std::exchange(m_pendingShow, std::nullopt);
        c.show(route);
    }
}

void LibraryWindowAdapter::applyGettingStarted() {
    if (!m_controller) {
        return;
    }
    // Without a state the card keeps what it last showed, while the model's completed count is
    // still cleared below.
    if (m_gettingStarted && m_card) {
        m_card->setState(*m_gettingStarted);
    }
    m_controller->model()->setGettingStartedCompleted(
        m_gettingStarted ? std::optional<int>(m_gettingStarted->completedCount()) : std::nullopt);
}

void LibraryWindowAdapter::show(const std::optional<LibraryRoute>& route) {
    if (m_closed) {
        return;
    }
    // Example: show(A) and then show(none) leaves A waiting, while show(none) and then show(A)
    // ends with A.
    if (!m_controller) {
        // A later show without a route keeps the route still waiting.
        if (route || !m_pendingShow) {
            m_pendingShow = route;
        }
        return;
    }
    m_controller->show(route);
}

void LibraryWindowAdapter::close() {
    // Set before anything else and never cleared: build() checks it when a controller arrives
    // late.
    m_closed = true;
    m_pendingShow.reset();
    if (m_controller) {
        if (QWidget* window = m_controller->window()) {
            window->hide();
        }
        // The close may be running inside one of the controller's own calls.
        m_controller.release()->deleteLater();
    }
}

void LibraryWindowAdapter::reload() {
    if (m_controller) {
        m_controller->content()->reload();
    }
}

void LibraryWindowAdapter::openRoute(const LibraryRoute& route) {
    if (!m_controller) {
        // Replaces the route of a show that is already waiting. With none waiting the route is
        // dropped, because selecting a route must not open the window by itself.
        if (m_pendingShow) {
            m_pendingShow = route;
        }
        return;
    }
    // The sidebar's own choice: the route is selected and its page loads.
    m_controller->model()->onSelectRoute(route);
}

QWidget* LibraryWindowAdapter::window() const {
    return m_controller ? m_controller->window() : nullptr;
}

void LibraryWindowAdapter::setLists(const QList<ListTarget>& lists) {
    m_lists = lists;
    if (m_controller) {
        m_controller->model()->setLists(lists);
    }
}

void LibraryWindowAdapter::setIsEmpty(bool isEmpty) {
    m_isEmpty = isEmpty;
    if (m_controller) {
        m_controller->model()->setIsEmpty(isEmpty);
    }
}

void LibraryWindowAdapter::setGettingStarted(const std::optional<HomeProgressionStatePayload>& state) {
    m_gettingStarted = state ? GettingStartedState::fromProgression(*state) : std::nullopt;
    applyGettingStarted();
}

void LibraryWindowAdapter::setReadyUpdate(const std::optional<AppVersion>& version) {
    m_readyUpdate = version;
    if (m_controller) {
        m_controller->model()->setReadyUpdate(version);
    }
}

void LibraryWindowAdapter::setIsRestartingForUpdate(bool restarting) {
    m_isRestarting = restarting;
    if (m_controller) {
        m_controller->model()->setIsRestartingForUpdate(restarting);
    }
}

std::optional<QString> LibraryWindowAdapter::savingStarterID() const {
    // The model's value wins while there is a controller, as m_savingStarterID holds just what was
    // last set through the adapter.
    return m_controller ? m_controller->model()->savingStarterID() : m_savingStarterID;
}

void LibraryWindowAdapter::setSavingStarterID(std::optional<QString> id) {
    m_savingStarterID = id;
    if (m_controller) {
        m_controller->model()->setSavingStarterID(id);
    }
}

std::unique_ptr<LibraryWindowAdapter> LibraryWindowAdapter::make(LibraryWindowInputs inputs,
                                                                 LibraryWindowSetupInputs setup) {
    // Built before inputs is moved into the adapter, because it copies appVersion from it.
    LibraryWindowSetup window{setup.process,
                              std::move(setup.environment),
                              std::move(setup.sessions),
                              inputs.appVersion,
                              std::move(setup.openExternally),
                              std::move(setup.frames),
                              std::move(setup.trackOpened)};
    // The maker moves its setup out, so it is good for one call; the constructor makes just that
    // one.
    return std::make_unique<LibraryWindowAdapter>(std::move(inputs), [window = std::move(window)]() mutable {
        return makeLibraryWindowController(std::move(window));
    });
}

} // namespace vesk
