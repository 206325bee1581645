#pragma once
// The library window: its model, the library view inside a drop target, and the web content.
// It ties the sidebar's choices to the page and the page's navigation back to the sidebar,
// turns drags over the window into the model's hot zone, and hands drops and pastes to the
// drop handler with the surface "window" (and the list under the pointer, or the list page
// being shown). Closing the window only hides it; once it has stayed closed for a while the web
// page is given back (the library page host ends; window, sidebar and route stay) and loads again
// when the window opens. Main thread only.

#include "VeskMac/capture/DropItem.h"
#include "VeskMac/capture/DropPasteboard.h"
#include "VeskMac/library/LibraryModel.h"
#include "VeskMac/library/LibraryWebContent.h"
#include "platform/foundation/Preferences.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class DropTargetView;
class DropTargetViewDelegate;
class LibraryView;

// The top-level window; a close hides it, and its frame is kept under "VeskLibraryWindow" in
// the given preferences.
class LibraryWindow final : public QWidget {
    Q_OBJECT
public:
    explicit LibraryWindow(Preferences frames, QWidget* parent = nullptr);

    static QString frameAutosaveName();
    void restoreFrame();
    void saveFrame() const;

Q_SIGNALS:
    // The user's close, the Close Window command or the application's quit.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    Preferences m_frames;
};

class LibraryWindowController final : public QObject {
    Q_OBJECT

public:
    // frames: where the window's frame is kept; trackOpened sends "library window opened".
    LibraryWindowController(std::unique_ptr<LibraryWebContent> content, Preferences frames,
                            std::function<void()> trackOpened, QObject* parent = nullptr);
    ~LibraryWindowController() override;

    LibraryModel* model() const { return m_model; }
    LibraryWebContent* content() const { return m_content.get(); }
    LibraryWindow* window() const { return m_window; }
    LibraryView* view() const { return m_view; }
    DropTargetView* dropTarget() const { return m_dropTarget; }

    // Held weakly: once the handler is gone, drops and pastes go nowhere.
    void setDropHandler(std::weak_ptr<DropHandling> handler) { m_dropHandler = std::move(handler); }
    std::function<void()> onSignInPageShown = [] {};
    // Where pastes come from; the clipboard by default.
    std::function<DropPasteboard()> readClipboard;

    // A route loads (unless shown already) and is selected; without one, a page that never
    // loaded opens the model's route and a shown page stays. Then the window comes to front.
    void show(const std::optional<LibraryRoute>& route = std::nullopt);
    // Recents selected and the library's home loaded (after the page lost its own session).
    void reloadHome();

    // How long the window stays closed before its page is given back.
    static constexpr std::chrono::milliseconds defaultPageReleaseDelay{60000};
    void setPageReleaseDelay(std::chrono::milliseconds delay) { m_pageRelease.setInterval(delay); }
    std::chrono::milliseconds pageReleaseDelay() const { return m_pageRelease.intervalAsDuration(); }
    // The Paste command: the clipboard as a drop on the window, into the list being shown.
    void pasteFromClipboard();

    bool dragUpdated(const QStringList& types, QPointF point);
    void dragExited();
    // Always true: the drop pipeline reports on its own whether anything could be saved.
    bool performDrop(const DropPasteboard& pasteboard, QPointF point);

private:
    std::optional<QString> hitList(QPointF point) const;

    std::unique_ptr<LibraryWebContent> m_content;
    std::function<void()> m_trackOpened;
    LibraryModel* m_model;
    QPointer<LibraryWindow> m_window;
    LibraryView* m_view = nullptr;
    DropTargetView* m_dropTarget = nullptr;
    std::weak_ptr<DropHandling> m_dropHandler;
    std::shared_ptr<DropTargetViewDelegate> m_delegate;
    QTimer m_pageRelease;
};

} // namespace vesk
