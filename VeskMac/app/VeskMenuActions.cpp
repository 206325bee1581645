#include "VeskMac/app/VeskMenuActions.h"

#include "VeskMac/app/WindowMenu.h"
#include "VeskMac/pagechannel/EditCommands.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <functional>

namespace vesk {

VeskMenuActions::~VeskMenuActions() = default;

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("VeskMac", text);
}

QMenu* addMenu(QMenuBar& bar, const QString& title, const QString& name) {
    QMenu* menu = bar.addMenu(title);
    menu->setObjectName(QStringLiteral("menu.") + name);
    menu->menuAction()->setObjectName(QStringLiteral("menu.") + name);
    return menu;
}

QAction* addItem(QMenu* menu, const QString& title, const QString& name, const QKeySequence& key,
                 std::function<void()> run) {
    QAction* action = menu->addAction(title);
    action->setObjectName(QStringLiteral("menu.") + name);
    if (!key.isEmpty()) {
        action->setShortcut(key);
        // Every top-level window carries the bar's shortcuts while it is active.
        action->setShortcutContext(Qt::ApplicationShortcut);
    }
    if (run) {
        QObject::connect(action, &QAction::triggered, menu, [run = std::move(run)] { run(); });
    }
    return action;
}

// The window the user works in: the active one, else the one whose part has the keyboard while
// the X focus is in another client's window inside it (the library's page), which Qt counts as no
// window of the program's being active.
QWidget* commandWindow() {
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (QWidget* part : window->findChildren<QWidget*>()) {
            const auto* target = dynamic_cast<EditCommandTarget*>(part);
            if (target && target->holdsKeyboard())
                return window;
        }
    }
    return nullptr;
}

// An item of the focused window: it acts on the widget that has focus, or the active window.
QAction* addWindowItem(QMenu* menu, const QString& title, const QString& name, const QKeySequence& key,
                       std::function<void(QWidget*)> run) {
    QAction* action = addItem(menu, title, name, key, [run = std::move(run)] {
        if (QWidget* window = commandWindow()) {
            run(window);
        }
    });
    QObject::connect(menu, &QMenu::aboutToShow, action, [action] { action->setEnabled(commandWindow()); });
    return action;
}

// An edit command's key, as a key typed into the active window would go: to the focused widget
// when it takes the key itself, else to the window's own action for it (the library window's
// paste saves the clipboard).
void sendKey(const QKeySequence& key) {
    QWidget* focus = QApplication::focusWidget();
    if (key.isEmpty()) {
        return;
    }
    const QKeyCombination combination = key[0];
    if (focus) {
        QKeyEvent override(QEvent::ShortcutOverride, combination.key(), combination.keyboardModifiers());
        override.ignore();
        QCoreApplication::sendEvent(focus, &override);
        if (override.isAccepted()) {
            QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
            QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
            QCoreApplication::sendEvent(focus, &press);
            QCoreApplication::sendEvent(focus, &release);
            return;
        }
    }
    QWidget* window = focus ? focus->window() : commandWindow();
    if (!window) {
        return;
    }
    QList<QAction*> actions = window->actions();
    actions += window->findChildren<QAction*>();
    for (QAction* action : std::as_const(actions)) {
        if (action->isEnabled() && action->shortcutContext() != Qt::WidgetShortcut &&
            action->shortcuts().contains(key)) {
            action->trigger();
            return;
        }
    }
}

// An edit command on the window the user works in: a part of it that takes the command itself
// while it has the keyboard (the library's page, another process's window), else the focused
// widget.
void performEdit(EditCommand command, const QKeySequence& key) {
    if (QWidget* window = commandWindow()) {
        for (QWidget* part : window->findChildren<QWidget*>()) {
            auto* target = dynamic_cast<EditCommandTarget*>(part);
            if (target && target->performEditCommand(command)) {
                return;
            }
        }
    }
    sendKey(key);
}

QAction* addEditItem(QMenu* menu, const QString& title, const QString& name, EditCommand command,
                     QKeySequence::StandardKey standard) {
    // The focused widget (or the page) already answers the key itself; the item only names the
    // command.
    QAction* action = menu->addAction(title);
    action->setObjectName(QStringLiteral("menu.") + name);
    action->setShortcut(QKeySequence(standard));
    action->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(action, &QAction::triggered, menu,
                     [command, standard] { performEdit(command, QKeySequence(standard)); });
    return action;
}

} // namespace

namespace MainMenu {

void build(QMenuBar& bar, VeskMenuActions& target, bool showsCheckForUpdates) {
    VeskMenuActions* t = &target;
    const auto ctrl = [](int key, Qt::KeyboardModifiers extra = {}) {
        return QKeySequence(QKeyCombination(Qt::ControlModifier | extra, Qt::Key(key)));
    };

    QMenu* app = addMenu(bar, QStringLiteral("Vesk"), QStringLiteral("vesk"));
    addItem(app, tr("About Vesk"), QStringLiteral("showAbout"), {}, [t] { t->showAbout(); });
    if (showsCheckForUpdates) {
        addItem(app, tr("Check for Updates…"), QStringLiteral("checkForUpdates"), {},
                [t] { t->checkForUpdates(); });
    }
    app->addSeparator();
    addItem(app, tr("Settings…"), QStringLiteral("showSettings"), ctrl(Qt::Key_Comma),
            [t] { t->showSettings(); });
    // No Services menu, and no hiding or showing of other programs, on this desktop: left out.
    app->addSeparator();
    addWindowItem(app, tr("Hide Vesk"), QStringLiteral("hide"), ctrl(Qt::Key_H), [](QWidget*) {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window->isWindow()) {
                window->showMinimized();
            }
        }
    });
    app->addSeparator();
    addItem(app, tr("Quit Vesk"), QStringLiteral("terminate"), ctrl(Qt::Key_Q),
            [] { QCoreApplication::quit(); });

    QMenu* file = addMenu(bar, tr("File"), QStringLiteral("file"));
    addItem(file, tr("New Vesk from Clipboard"), QStringLiteral("newVeskFromClipboard"), ctrl(Qt::Key_N),
            [t] { t->newVeskFromClipboard(); });
    addItem(file, tr("New Vesk from File…"), QStringLiteral("newVeskFromFile"), ctrl(Qt::Key_O),
            [t] { t->newVeskFromFile(); });
    addItem(file, tr("New List…"), QStringLiteral("newList"), ctrl(Qt::Key_N, Qt::ShiftModifier),
            [t] { t->newList(); });
    addItem(file, tr("Import Google Maps List…"), QStringLiteral("importGoogleMapsList"), {},
            [t] { t->importGoogleMapsList(); });
    file->addSeparator();
    addWindowItem(file, tr("Close Window"), QStringLiteral("performClose"), ctrl(Qt::Key_W),
                  [](QWidget* window) { window->close(); });

    QMenu* edit = addMenu(bar, tr("Edit"), QStringLiteral("edit"));
    addEditItem(edit, tr("Undo"), QStringLiteral("undo"), EditCommand::undo, QKeySequence::Undo);
    addEditItem(edit, tr("Redo"), QStringLiteral("redo"), EditCommand::redo, QKeySequence::Redo);
    edit->addSeparator();
    addEditItem(edit, tr("Cut"), QStringLiteral("cut"), EditCommand::cut, QKeySequence::Cut);
    addEditItem(edit, tr("Copy"), QStringLiteral("copy"), EditCommand::copy, QKeySequence::Copy);
    addEditItem(edit, tr("Paste"), QStringLiteral("paste"), EditCommand::paste, QKeySequence::Paste);
    addEditItem(edit, tr("Select All"), QStringLiteral("selectAll"), EditCommand::selectAll,
                QKeySequence::SelectAll);

    QMenu* view = addMenu(bar, tr("View"), QStringLiteral("view"));
    addItem(view, tr("Recents"), QStringLiteral("showRecents"), ctrl(Qt::Key_1), [t] { t->showRecents(); });
    addItem(view, tr("Map"), QStringLiteral("showMap"), ctrl(Qt::Key_2), [t] { t->showMap(); });
    addItem(view, tr("Upcoming"), QStringLiteral("showUpcoming"), ctrl(Qt::Key_3),
            [t] { t->showUpcoming(); });
    view->addSeparator();
    addItem(view, tr("Reload"), QStringLiteral("reloadLibrary"), ctrl(Qt::Key_R),
            [t] { t->reloadLibrary(); });

    QMenu* window = addMenu(bar, tr("Window"), QStringLiteral("window"));
    addWindowItem(window, tr("Minimize"), QStringLiteral("performMiniaturize"), ctrl(Qt::Key_M),
                  [](QWidget* w) { w->showMinimized(); });
    addWindowItem(window, tr("Zoom"), QStringLiteral("performZoom"), {},
                  [](QWidget* w) { w->isMaximized() ? w->showNormal() : w->showMaximized(); });
    window->addSeparator();
    addItem(window, QStringLiteral("Vesk"), QStringLiteral("openVeskWindow"), ctrl(Qt::Key_0),
            [t] { t->openVeskWindow(); });
    WindowMenu::listWindowsIn(*window);

    QMenu* help = addMenu(bar, tr("Help"), QStringLiteral("help"));
    addItem(help, tr("Ways to Save"), QStringLiteral("showHowToSave"), {}, [t] { t->showHowToSave(); });
    addItem(help, tr("Contact Support"), QStringLiteral("contactSupport"), {}, [t] { t->contactSupport(); });
}

QAction* action(const QMenuBar& bar, const QString& objectName) {
    // Through what the bar shows, not whose children the items are: a window's bar holds
    // menus that another bar owns.
    std::function<QAction*(const QList<QAction*>&)> search = [&](const QList<QAction*>& actions) -> QAction* {
        for (QAction* item : actions) {
            if (item->objectName() == objectName) {
                return item;
            }
            if (QMenu* menu = item->menu()) {
                if (QAction* found = search(menu->actions())) {
                    return found;
                }
            }
        }
        return nullptr;
    };
    return search(bar.actions());
}

void attach(const QMenuBar& built, QMenuBar& bar) {
    for (QAction* top : built.actions()) {
        if (QMenu* menu = top->menu()) {
            bar.addMenu(menu);
        }
    }
}

QMenuBar* install(const QMenuBar& built, QWidget& window) {
    const QString name = window.objectName() + QStringLiteral(".menuBar");
    if (auto* existing = window.findChild<QMenuBar*>(name, Qt::FindDirectChildrenOnly)) {
        return existing;
    }
    auto* bar = new QMenuBar(&window);
    bar->setObjectName(name);
    attach(built, *bar);
    if (QLayout* layout = window.layout()) {
        layout->setMenuBar(bar);
    }
    return bar;
}

} // namespace MainMenu

} // namespace vesk
