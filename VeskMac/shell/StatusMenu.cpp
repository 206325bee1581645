/*
 * Fills the tray menu from a snapshot of state, builds an Edit menu for the focused widget, and
 * draws the tray icon with or without its update dot. StatusItemController passes in its menu,
 * state and target before the menu opens or on a refresh, and the choices go back through the
 * target's methods; Quit goes straight to the application. Nothing is kept here between calls, so
 * a change in state shows only once the caller populates the menu or draws the icon again.
 */
#include "VeskMac/shell/StatusMenu.h"

#include "VeskMac/signin/Symbols.h"
#include "platform/foundation/Localization.h"

#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPointer>

namespace vesk {

namespace {

QString text(const char* english) {
    return localized(localization::VeskMac, english);
}

// Connects the item to a member of the target; nothing happens once the target is gone.
template <typename Call> void sendTo(QAction* action, StatusMenuTarget* target, Call call) {
    if (!target) {
        return;
    }
    // The target is also the connection's context object, so Qt drops the connection when it is
    // destroyed. With a null target the item still appears in the menu but does nothing.
    QObject::connect(action, &QAction::triggered, target,
                     [target = QPointer<StatusMenuTarget>(target), call] {
                         if (target) {
                             call(*target);
                         }
                     });
}

} // namespace

StatusMenuTarget::~StatusMenuTarget() = default;

void populateStatusMenu(QMenu& menu, const StatusMenuState& state, StatusMenuTarget* target) {
    // Clearing deletes the actions the menu owns, so a QAction pointer kept from an earlier call
    // must not be used after this.
    menu.clear();
    if (state.readyUpdate) {
        QAction* ready = menu.addAction(text("Update ready"));
        const QString subtitle = text("It installs the next time you quit and reopen Vesk.");
        ready->setToolTip(subtitle);
        // QAction has no subtitle of its own, so the sentence travels as the tooltip and as a
        // dynamic property.
        ready->setProperty("subtitle", subtitle);
        ready->setEnabled(false);
        QAction* restart = menu.addAction(text("Restart Now"));
        sendTo(restart, target, [](StatusMenuTarget& t) { t.restartToUpdate(); });
        // A menu rebuilt while the restart is under way shows the item greyed out, so it can't be
        // chosen twice.
        restart->setEnabled(!state.isRestartingForUpdate);
        menu.addSeparator();
    }
    if (state.isSignedIn) {
        sendTo(menu.addAction(text("Open Vesk")), target, [](StatusMenuTarget& t) { t.openVeskWindow(); });
        sendTo(menu.addAction(text("New Vesk from Clipboard")), target,
               [](StatusMenuTarget& t) { t.newVeskFromClipboard(); });
        if (!state.latestVesks.isEmpty()) {
            menu.addSeparator();
            menu.addAction(text("Latest Vesks"))->setEnabled(false);
            for (const auto& latest : state.latestVesks) {
                QAction* item = menu.addAction(latest.title);
                item->setData(latest.id);
                // The id is read from the action when it is chosen; the QPointer turns an action
                // deleted by a rebuild into an invalid QVariant rather than a dangling read.
                sendTo(item, target, [item = QPointer<QAction>(item)](StatusMenuTarget& t) {
                    t.openLatestVesk(item ? item->data() : QVariant());
                });
            }
        }
    } else {
        sendTo(menu.addAction(text("Sign In…")), target, [](StatusMenuTarget& t) { t.signIn(); });
    }
    menu.addSeparator();
    QAction* shelf = menu.addAction(text("Show Shelf When Dragging"));
    shelf->setCheckable(true);
    // setChecked doesn't emit triggered, so copying the state in never calls toggleShelf; only the
    // user's choice does.
    shelf->setChecked(state.showsShelf);
    sendTo(shelf, target, [](StatusMenuTarget& t) { t.toggleShelf(); });
    QAction* settings = menu.addAction(text("Settings…"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    sendTo(settings, target, [](StatusMenuTarget& t) { t.showSettings(); });
    menu.addSeparator();
    QAction* quit = menu.addAction(text("Quit Vesk"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Queued, so the quit runs from the event loop after the menu has finished handling the click.
    // It needs no target and works without one.
    QObject::connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

QMenu* makeEditMenu(QWidget* parent) {
    auto* menu = new QMenu(text("Edit"), parent);
    const auto add = [menu](const char* title, const QKeySequence& keys, const char* slot) {
        QAction* action = menu->addAction(text(title));
        action->setShortcut(keys);
        QObject::connect(action, &QAction::triggered, menu, [slot] {
            // The focused widget answers, as the first responder would.
            if (QWidget* focus = QApplication::focusWidget()) {
                // The slot is looked up by name at run time, so a focused widget without it is
                // left unchanged. The lambda keeps only the pointer to the name, which must
                // therefore be a string literal.
                QMetaObject::invokeMethod(focus, slot);
            }
        });
    };
    add("Undo", QKeySequence(Qt::CTRL | Qt::Key_Z), "undo");
    add("Redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), "redo");
    menu->addSeparator();
    add("Cut", QKeySequence(Qt::CTRL | Qt::Key_X), "cut");
    add("Copy", QKeySequence(Qt::CTRL | Qt::Key_C), "copy");
    add("Paste", QKeySequence(Qt::CTRL | Qt::Key_V), "paste");
    add("Select All", QKeySequence(Qt::CTRL | Qt::Key_A), "selectAll");
    return menu;
}

std::optional<StatusItemImage> statusItemIcon(bool showsUpdateDot, int size, AppearanceMatch panel) {
    // The tray draws the pixels as they are: a black symbol vanishes on a dark panel.
    const QColor ink = panel == AppearanceMatch::dark ? QColor(Qt::white) : QColor(Qt::black);
    QPixmap symbol(size, size);
    symbol.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is copied or drawn elsewhere.
        QPainter painter(&symbol);
        if (!Symbols::paint(painter, QStringLiteral("bag"), QRectF(0, 0, size, size), ink)) {
            return std::nullopt;
        }
    }
    StatusItemImage image;
    if (!showsUpdateDot) {
        image.pixmap = symbol;
        image.isTemplate = true;
        image.accessibilityDescription = text("Vesk");
        return image;
    }
    QPixmap dotted(size, size);
    dotted.fill(Qt::transparent);
    {
        QPainter painter(&dotted);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawPixmap(0, 0, symbol);
        // Tints the symbol's opaque pixels with the label colour, the panel's rather than the
        // program's: the two differ where the panel is dark whatever the colour scheme.
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter.fillRect(dotted.rect(), ink);
        // Under SourceAtop the dot would show only where it overlaps the symbol's opaque pixels.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // At size 22 the dot is 7.92 wide and starts at x = 14.08, flush with the top right
        // corner; at size 10, 0.36 gives 3.6, so the minimum of 5 applies.
        const double diameter = std::max(0.36 * size, 5.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xFF3B30));
        painter.drawEllipse(QRectF(size - diameter, 0, diameter, diameter));
        image.dotDiameter = diameter;
    }
    image.pixmap = dotted;
    // The controller makes a template image a mask, which may be recoloured as a whole, and the
    // dot has to keep its own colour.
    image.isTemplate = false;
    image.accessibilityDescription = text("Vesk, update ready");
    return image;
}

} // namespace vesk
