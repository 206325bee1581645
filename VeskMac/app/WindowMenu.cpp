#include "VeskMac/app/WindowMenu.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace vesk {

namespace {

// Marks the items this file adds, so each opening replaces them.
constexpr const char* listedProperty = "vesk.windowListItem";

bool isListed(const QWidget* window) {
    const Qt::WindowType type = window->windowType();
    return window->isWindow() && window->isVisible() && (type == Qt::Window || type == Qt::Dialog) &&
           !window->windowFlags().testFlag(Qt::BypassWindowManagerHint) &&
           window->objectName() != QLatin1String("QSystemTrayIconSys");
}

QPointer<QWidget>& lastActive() {
    static QPointer<QWidget> window;
    return window;
}

// Notes the program's window that takes the focus; a window of another process (the library's
// page) taking it leaves the last one noted.
void followActiveWindow() {
    static bool following = false;
    if (following || !qApp) {
        return;
    }
    following = true;
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow* focused) {
        if (!focused) {
            return;
        }
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->windowHandle() == focused && isListed(window)) {
                lastActive() = window;
                return;
            }
        }
    });
}

QString titleOf(const QWidget* window) {
    const QString title = window->windowTitle();
    return title.isEmpty() ? QStringLiteral("Vesk") : title;
}

void refill(QMenu& menu) {
    for (QAction* item : menu.actions()) {
        if (item->property(listedProperty).toBool()) {
            menu.removeAction(item);
            item->deleteLater();
        }
    }
    const QList<QWidget*> windows = WindowMenu::openWindows();
    if (windows.isEmpty()) {
        return;
    }
    menu.addSeparator()->setProperty(listedProperty, true);
    QWidget* front = WindowMenu::frontWindow();
    for (QWidget* window : windows) {
        QAction* item = menu.addAction(titleOf(window));
        item->setProperty(listedProperty, true);
        item->setObjectName(QStringLiteral("menu.window.") + window->objectName());
        item->setCheckable(true);
        item->setChecked(window == front);
        QObject::connect(item, &QAction::triggered, window,
                         [shown = QPointer<QWidget>(window)] { bringForward(shown); });
    }
}

} // namespace

void bringForward(QWidget* window) {
    if (!window) {
        return;
    }
    // Leaving the minimized state maps the window again; the window manager then restores it.
    if (window->isMinimized()) {
        window->setWindowState((window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

namespace WindowMenu {

QList<QWidget*> openWindows() {
    QList<QWidget*> windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (isListed(window)) {
            windows.append(window);
        }
    }
    std::sort(windows.begin(), windows.end(), [](const QWidget* a, const QWidget* b) {
        const int byTitle = titleOf(a).localeAwareCompare(titleOf(b));
        return byTitle != 0 ? byTitle < 0 : a->objectName() < b->objectName();
    });
    return windows;
}

QWidget* frontWindow() {
    QWidget* active = QApplication::activeWindow();
    if (active && isListed(active)) {
        return active;
    }
    QWidget* last = lastActive();
    return last && isListed(last) ? last : nullptr;
}

void listWindowsIn(QMenu& menu) {
    followActiveWindow();
    QObject::connect(&menu, &QMenu::aboutToShow, &menu, [menu = &menu] { refill(*menu); });
}

} // namespace WindowMenu

} // namespace vesk
