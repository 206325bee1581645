#pragma once
// The program's tray icon: the "bag" symbol in the colour that reads on the panel, a menu
// rebuilt from a fresh StatusMenuState each time it opens, and a red dot while an update is ready. Where no
// tray host exists the controller keeps its menu but shows no icon (and says so once in the log); the program
// runs on without it. The owner creates it while the menu-bar preference is on and drops it
// when the preference goes off, which removes the icon. Main thread only.
//
// Tray icons here take no drops, so the drag calls below are reached only by a drop target
// the owner forwards; a drop without a handler is refused, so its source keeps the data.

#include "VeskMac/shell/PanelAppearance.h"
#include "VeskMac/shell/StatusMenu.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include <functional>
#include <memory>

class QMenu;
class QMimeData;
class QSystemTrayIcon;

namespace vesk {

enum class StatusDropOperation { none, copy };

class StatusItemController final : public QObject {
    Q_OBJECT
public:
    // appearance: the panel's, followed for the icon's colour; none: the desktop's own.
    explicit StatusItemController(StatusMenuTarget* menuTarget, QObject* parent = nullptr,
                                  std::unique_ptr<PanelAppearance> appearance = nullptr);
    ~StatusItemController() override;

    // The drop pipeline, with the surface of the tray icon; empty until the owner attaches it.
    std::function<void(const QMimeData&)> dropHandler;
    // Whether a drag's types could be saved (the drop target's rule); nothing by default.
    std::function<bool(const QStringList&)> acceptsTypes = [](const QStringList&) { return false; };
    std::function<StatusMenuState()> menuState = [] { return StatusMenuState{}; };
    // Called just before the menu is rebuilt; must not block.
    std::function<void()> onMenuWillOpen = [] {};

    bool showsUpdateDot() const { return m_showsUpdateDot; }
    // Replaces the icon only when the value changes.
    void setShowsUpdateDot(bool shows);

    QMenu* menu() const { return m_menu.get(); }
    // None where no tray host exists.
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    const std::optional<StatusItemImage>& image() const { return m_image; }
    PanelAppearance* panelAppearance() const { return m_appearance.get(); }
    int imageChangeCount() const { return m_imageChanges; }
    bool isHighlighted() const { return m_highlighted; }

    // The menu is about to open: rebuilds it for the target, or leaves it as it is once the
    // target is gone.
    void menuNeedsUpdate();
    // Rebuilds the menu from menuState without the will-open hook: the owner's latest items
    // changed, and a menu already open (or exported to the panel) shows them at once. An open
    // menu that grows or shrinks keeps the edge it was placed against and stays on its screen.
    void refreshMenu();

    StatusDropOperation draggingEntered(const QStringList& types);
    StatusDropOperation draggingUpdated(const QStringList& types);
    void draggingExited();
    // True when a handler took the drop.
    bool performDragOperation(const QMimeData& data);

Q_SIGNALS:
    void imageChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyImage();
    void placeOpenMenu(const QRect& before);

    QPointer<StatusMenuTarget> m_menuTarget;
    std::unique_ptr<PanelAppearance> m_appearance;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon* m_tray = nullptr;
    std::optional<StatusItemImage> m_image;
    bool m_showsUpdateDot = false;
    bool m_highlighted = false;
    int m_imageChanges = 0;
    // Whether the open menu was placed above the pointer (a tray at the bottom).
    bool m_opensUpward = false;
};

} // namespace vesk
