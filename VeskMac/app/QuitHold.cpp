/*
 * A filter on the application object swallows the quit event, and one detached task then closes
 * the windows, awaits the callback and leaves the loop with code 0.
 */
#include "VeskMac/app/QuitHold.h"

#include "platform/foundation/async/Detached.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

namespace vesk {

QuitHold::QuitHold(BeforeQuit beforeQuit, QObject* parent)
    : QObject(parent), m_beforeQuit(std::move(beforeQuit)) {
    QCoreApplication::instance()->installEventFilter(this);
}

QuitHold::~QuitHold() {
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool QuitHold::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance())
        return false;
    // The flag is set and its old value read in one step, so a repeated quit never starts a second
    // task.
    if (std::exchange(m_quitting, true))
        return true;
    spawnDetached(QStringLiteral("quit"), [self = QPointer<QuitHold>(this)]() -> QCoro::Task<void> {
        // The windows close first, as a quit closes them.
        QApplication::closeAllWindows();
        if (self) {
            // A copy, so the callback outlives this object if it is destroyed during the wait.
            const BeforeQuit beforeQuit = self->m_beforeQuit;
            try {
                co_await beforeQuit();
            } catch (...) {
                // Whatever went wrong on the way out, the program still ends.
            }
        }
        QCoreApplication::exit(0);
    });
    return true;
}

} // namespace vesk
