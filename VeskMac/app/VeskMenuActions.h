#pragma once
// The program's own commands, sent by the main menu and the tray menu to one target (the
// application delegate), and the main menu built from them. Command shortcuts become Ctrl.
//
// The menu bar: "Vesk" (About, Check for Updates… when distributed directly, Settings…, Hide,
// Quit), "File", "Edit", "View", "Window", "Help". Items without a target of ours act on the
// focused window. The bar is built once; the program's main windows show its menus in bars of
// their own (attach). There is no Services menu, no hiding of other programs and no Dock on this
// desktop: those items are left out.
// The Window menu ends with the program's open windows (WindowMenu.h).

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace vesk {

class VeskMenuActions {
public:
    virtual ~VeskMenuActions();
    // The object the target lives as; the model holds the target through it, weakly.
    virtual QObject* menuTargetObject() = 0;

    virtual void newVeskFromClipboard() = 0;
    virtual void newVeskFromFile() = 0;
    virtual void newList() = 0;
    virtual void importGoogleMapsList() = 0;
    virtual void openVeskWindow() = 0;
    virtual void showSettings() = 0;
    virtual void showHowToSave() = 0;
    virtual void showAbout() = 0;
    virtual void checkForUpdates() = 0;
    virtual void restartToUpdate() = 0;
    virtual void showRecents() = 0;
    virtual void showMap() = 0;
    virtual void showUpcoming() = 0;
    virtual void reloadLibrary() = 0;
    virtual void contactSupport() = 0;
    virtual void toggleShelf() = 0;
    virtual void signIn() = 0;
    // The sender's represented object: an item id as text, or anything else (ignored).
    virtual void openLatestVesk(const QVariant& representedObject) = 0;
};

namespace MainMenu {

// Fills the bar: every item's object name is "menu." followed by its action's name
// ("menu.newList", "menu.quit"), every submenu's "menu." and its lower-case title.
// showsCheckForUpdates: the build is distributed directly.
void build(QMenuBar& bar, VeskMenuActions& target, bool showsCheckForUpdates);

// The item of that object name (or none).
QAction* action(const QMenuBar& bar, const QString& objectName);

// Puts the menus of a built bar into another one: the same menus and items, so every window's
// bar sends the same commands and shows the same state.
void attach(const QMenuBar& built, QMenuBar& bar);
// Gives a main window a bar of its own with the built bar's menus, named after the window
// ("library" -> "library.menuBar") and placed above the window's layout; once per window.
QMenuBar* install(const QMenuBar& built, QWidget& window);

} // namespace MainMenu

} // namespace vesk
