#pragma once
// What the tray menu shows, who answers its items, and the builders of the tray menu, the
// Edit menu and the tray icon.

#include "VeskMac/shell/AppVersion.h"
#include "VeskMac/shell/VeskPalette.h"

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QVariant>

#include <optional>

class QMenu;
class QWidget;

namespace vesk {

struct StatusMenuState {
    struct LatestVesk {
        QString id;
        // Shown as it is.
        QString title;

        friend bool operator==(const LatestVesk&, const LatestVesk&) = default;
    };

    bool isSignedIn = false;
    // In display order.
    QList<LatestVesk> latestVesks;
    bool showsShelf = true;
    // While an update is ready to install, or the program restarts to install it.
    std::optional<AppVersion> readyUpdate;
    bool isRestartingForUpdate = false;

    friend bool operator==(const StatusMenuState&, const StatusMenuState&) = default;
};

// The receiver of the tray menu's items (the program's menu actions). The menu holds it
// weakly: items of a target that is gone do nothing.
class StatusMenuTarget : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~StatusMenuTarget() override;

    virtual void restartToUpdate() = 0;
    virtual void openVeskWindow() = 0;
    virtual void newVeskFromClipboard() = 0;
    // The item's represented object: the saved item's id as text.
    virtual void openLatestVesk(const QVariant& representedObject) = 0;
    virtual void signIn() = 0;
    virtual void toggleShelf() = 0;
    virtual void showSettings() = 0;
};

// Empties the menu and fills it for the state; the items send to the target, except
// "Quit Vesk", which quits the application. The "Update ready" subtitle is the item's tool tip
// (and its "subtitle" property): menus here have no second line.
void populateStatusMenu(QMenu& menu, const StatusMenuState& state, StatusMenuTarget* target);

// Undo, Redo, Cut, Copy, Paste and Select All, each sent to the widget with the keyboard
// focus when it has the matching slot (text fields and editors do).
QMenu* makeEditMenu(QWidget* parent = nullptr);

struct StatusItemImage {
    QPixmap pixmap;
    // A template image is a mask the tray colours itself; the dotted image keeps its colours.
    bool isTemplate = true;
    QString accessibilityDescription;
    // Of the red dot, in pixels; 0 without it.
    double dotDiameter = 0;
};

// The "bag" symbol at the size (pixels), with a red dot of max(0.36 x width, 5) in its
// top-right corner when an update is ready. The symbol is black on a light panel and white on a
// dark one. None when the symbol cannot be drawn.
std::optional<StatusItemImage> statusItemIcon(bool showsUpdateDot, int size = 22,
                                              AppearanceMatch panel = AppearanceMatch::light);

} // namespace vesk
