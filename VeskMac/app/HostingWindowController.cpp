/*
 * Wraps a given view in a top-level window and reports its end through onClose, also when the
 * window was never shown. An inner widget class catches the close and activation events, keeps the
 * error reports' active screen up to date and calls back into the controller. The controller owns
 * the window and the window owns the view; closing only hides them, so the controller can show
 * them again.
 */
#include "VeskMac/app/HostingWindowController.h"

#include "VeskAPI/telemetry/SentryBootstrap.h"
#include "VeskMac/shell/OutsideApp.h"
#include "platform/desktop/DesktopWindows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QUuid>
#include <QVBoxLayout>

namespace vesk {

class HostingWindowController::Window final : public QWidget {
public:
    Window(HostingWindowController* controller, QUuid screenToken)
        : m_controller(controller), m_screenToken(screenToken) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        // Sheets first, in the order they were opened.
        for (QDialog* sheet : findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
            if (sheet->isVisible()) {
                sheet->reject();
            }
        }
        SentryBootstrap::clearActiveScreen(m_screenToken);
        event->accept();
        if (m_controller) {
            m_controller->windowWillClose();
        }
    }
    void changeEvent(QEvent* event) override {
        // The event comes on losing activation as well as on gaining it; the second test lets only
        // the gain mark the screen.
        if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
            SentryBootstrap::markActiveScreen(objectName(), m_screenToken);
        }
        QWidget::changeEvent(event);
    }

private:
    QPointer<HostingWindowController> m_controller;
    QUuid m_screenToken;
};

HostingWindowController::HostingWindowController(Recipe recipe, QWidget* rootView, QObject* parent)
    : QObject(parent), m_recipe(std::move(recipe)), m_rootView(rootView) {
    auto* window = new Window(this, QUuid::createUuid());
    window->setObjectName(m_recipe.identifier);
    window->setWindowTitle(m_recipe.title);
    // The controller deletes the window itself; deletion on close would leave nothing to show
    // again.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    Qt::WindowFlags flags = Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    window->setWindowFlags(flags);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (rootView) {
        layout->addWidget(rootView);
    }
    if (m_recipe.fitsContent) {
        window->adjustSize();
        layout->setSizeConstraint(QLayout::SetFixedSize);
    } else {
        window->setFixedSize(m_recipe.contentSize);
    }
    m_window = window;
    // Centred on the screen it opens on.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Half the size is taken off the centre: a 760 by 520 window starts 380 left of it and 260
        // above.
        const QSize size = m_recipe.fitsContent ? window->sizeHint() : m_recipe.contentSize;
        window->move(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
    }
}

HostingWindowController::~HostingWindowController() {
    // Replaced first, so that no owner's code runs during destruction. It is a callable no-op
    // because windowWillClose calls onClose without testing it.
    onClose = [] {};
    delete m_window.data();
}

void HostingWindowController::show() {
    if (!m_window) {
        return;
    }
    bringForward(*m_window);
}

void HostingWindowController::close() {
    if (m_window && m_window->isVisible()) {
        m_window->close();
        return;
    }
    // Never shown (or already hidden): it goes all the same.
    windowWillClose();
}

QWidget* HostingWindowController::widget() const {
    return m_window.data();
}

void HostingWindowController::windowWillClose() {
    // The callback may close the window again; the flag ends that inner call.
    if (m_closed) {
        return;
    }
    m_closed = true;
    // Copied, since the callback may replace onClose while it runs. The controller must survive
    // the call, as the flag is written afterwards.
    const auto run = onClose;
    run();
    // Reusable: a window shown again after closing closes again.
    m_closed = false;
}

std::function<void(const QUrl&)> HostingWindowController::openURLAction(OutsideApp& outside) {
    return [&outside](const QUrl& url) { outside.open(url); };
}

QWidget* HostingWindowController::findWindow(const QString& identifier) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == identifier && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

} // namespace vesk
