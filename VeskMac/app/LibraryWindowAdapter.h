#pragma once
// The library window as the application model sees it.

#include "VeskAPI/auth/AuthSessionStoring.h"
#include "VeskConstants/ConvexEnvironment.h"
#include "VeskMac/app/AppWindows.h"
#include "VeskMac/library/GettingStartedState.h"
#include "platform/foundation/Preferences.h"

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace vesk {

class EmptyLibraryView;
class GettingStartedCard;
class LibraryPageProcess;
class LibraryWindowController;

// What the composition root hands a library window besides the model's inputs.
struct LibraryWindowSetupInputs {
    LibraryPageProcess* process = nullptr;
    ConvexEnvironmentOption environment;
    std::shared_ptr<AuthSessionStoring> sessions;
    // Where the page's links for the desktop go.
    std::function<void(const QUrl&)> openExternally;
    // Where the window's frame is kept.
    Preferences frames;
    // Sends "library window opened".
    std::function<void()> trackOpened;
};

// The library window as the model sees it. The controller is made asynchronously (a removal
// of the former user's website data may be running), so until it is there the adapter keeps
// what the model set and the last route asked for, and hands them over when it arrives.
// close() drops the controller; a controller that arrives after close() is dropped too.
class LibraryWindowAdapter final : public QObject, public AppLibraryWindow {
    Q_OBJECT
public:
    using Maker = std::function<QCoro::Task<std::unique_ptr<LibraryWindowController>>()>;

    LibraryWindowAdapter(LibraryWindowInputs inputs, Maker make, QObject* parent = nullptr);
    // The real window: its controller made by the library window's factory.
    static std::unique_ptr<LibraryWindowAdapter> make(LibraryWindowInputs inputs,
                                                      LibraryWindowSetupInputs setup);
    ~LibraryWindowAdapter() override;

    // Present once made and until closed.
    LibraryWindowController* controller() const { return m_controller.get(); }
    // Runs each time a controller is handed over (after the menu bar is installed).
    std::function<void(LibraryWindowController&)> onReady = [](LibraryWindowController&) {};

    void show(const std::optional<LibraryRoute>& route) override;
    void close() override;
    void reload() override;
    void openRoute(const LibraryRoute& route) override;
    QWidget* window() const override;
    void setLists(const QList<ListTarget>& lists) override;
    void setIsEmpty(bool isEmpty) override;
    void setGettingStarted(const std::optional<HomeProgressionStatePayload>& state) override;
    void setReadyUpdate(const std::optional<AppVersion>& version) override;
    void setIsRestartingForUpdate(bool restarting) override;
    std::optional<QString> savingStarterID() const override;
    void setSavingStarterID(std::optional<QString> id) override;

    // Waiting: the last show's route (an inner none keeps the current page).
    const std::optional<std::optional<LibraryRoute>>& pendingShow() const { return m_pendingShow; }

private:
    class DropForwarder;
    static QCoro::Task<void> build(QPointer<LibraryWindowAdapter> self, Maker make);
    void adopt(std::unique_ptr<LibraryWindowController> controller);
    void applyGettingStarted();

    LibraryWindowInputs m_inputs;
    std::shared_ptr<DropForwarder> m_dropForwarder;
    std::unique_ptr<LibraryWindowController> m_controller;
    QPointer<EmptyLibraryView> m_emptyView;
    QPointer<GettingStartedCard> m_card;
    bool m_closed = false;
    std::optional<std::optional<LibraryRoute>> m_pendingShow;
    QList<ListTarget> m_lists;
    bool m_isEmpty = false;
    std::optional<GettingStartedState> m_gettingStarted;
    std::optional<AppVersion> m_readyUpdate;
    bool m_isRestarting = false;
    std::optional<QString> m_savingStarterID;
};

} // namespace vesk
