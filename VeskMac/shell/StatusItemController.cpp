#include "VeskMac/shell/StatusItemController.h"

#include "VeskConstants/RemmetLog.h"
#include "platform/foundation/Localization.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>

#include <algorithm>

namespace vesk {

namespace {

QString text(const char* english) {
    return localized(localization::VeskMac, english);
}

void logNoTrayOnce() {
    static bool logged = false;
    if (logged) {
        return;
    }
    logged = true;
    RemmetLog::info(QStringLiteral("No system tray is available; Vesk runs without its menu bar icon."),
                    QStringLiteral("MacStatusItem"));
}

} // namespace

StatusItemController::StatusItemController(StatusMenuTarget* menuTarget, QObject* parent,
                                           std::unique_ptr<PanelAppearance> appearance)
    : QObject(parent), m_menuTarget(menuTarget),
      m_appearance(appearance ? std::move(appearance) : std::make_unique<PanelAppearance>()),
      m_menu(std::make_unique<QMenu>()) {
    connect(m_appearance.get(), &PanelAppearance::changed, this, &StatusItemController::applyImage);
    m_menu->setObjectName(QStringLiteral("statusItem.menu"));
    m_menu->setToolTipsVisible(true);
    connect(m_menu.get(), &QMenu::aboutToShow, this, &StatusItemController::menuNeedsUpdate);
    m_menu->installEventFilter(this);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(this);
        m_tray->setContextMenu(m_menu.get());
        // Tray icons here take no drops, so the tip names the program only.
        m_tray->setToolTip(text("Vesk"));
        // A click opens the menu too, as the menu bar icon does.
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) {
                m_menu->popup(QCursor::pos());
            }
        });
        // The tray's own widget shows where the tray embeds icons: it is told of a double click
        // instead of a second press, and opens nothing for it.
        qApp->installEventFilter(this);
    } else {
        logNoTrayOnce();
    }
    applyImage();
    if (m_tray) {
        m_tray->show();
    }
}

StatusItemController::~StatusItemController() {
    if (m_tray) {
        m_tray->hide();
        m_tray->setContextMenu(nullptr);
    }
}

void StatusItemController::setShowsUpdateDot(bool shows) {
    if (m_showsUpdateDot == shows) {
        return;
    }
    m_showsUpdateDot = shows;
    applyImage();
}

void StatusItemController::applyImage() {
    m_image = statusItemIcon(m_showsUpdateDot, 22, m_appearance->current());
    ++m_imageChanges;
    if (m_tray) {
        // Without the symbol the icon stays empty; there is no other image.
        QIcon icon;
        if (m_image) {
            icon = QIcon(m_image->pixmap);
            icon.setIsMask(m_image->isTemplate);
        }
        m_tray->setIcon(icon);
    }
    Q_EMIT imageChanged();
}

void StatusItemController::menuNeedsUpdate() {
    StatusMenuTarget* target = m_menuTarget;
    if (!target) {
        return;
    }
    onMenuWillOpen();
    populateStatusMenu(*m_menu, menuState(), target);
}

void StatusItemController::refreshMenu() {
    if (StatusMenuTarget* target = m_menuTarget) {
        const bool open = m_menu->isVisible();
        const QRect before = m_menu->geometry();
        populateStatusMenu(*m_menu, menuState(), target);
        if (open) {
            placeOpenMenu(before);
        }
    }
}

bool StatusItemController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick && m_tray && watched->isWidgetType() &&
        watched->objectName() == QLatin1String("QSystemTrayIconSys")) {
        // A click on the spot of the one before, within the double-click time, comes as a double
        // click only: every click opens the menu, whichever button.
        const auto* click = static_cast<QMouseEvent*>(event);
        if ((click->button() == Qt::LeftButton || click->button() == Qt::RightButton) &&
            m_tray->geometry().contains(click->globalPosition().toPoint())) {
            m_menu->popup(QCursor::pos());
            return true;
        }
    }
    if (watched == m_menu.get() && event->type() == QEvent::Show) {
        // The menu has its place by now: below the point it opened at, or above it where the
        // screen ends below (a tray at the bottom edge).
        m_opensUpward = m_menu->geometry().center().y() < QCursor::pos(m_menu->screen()).y();
    }
    return QObject::eventFilter(watched, event);
}

void StatusItemController::placeOpenMenu(const QRect& before) {
    // An open menu resizes itself from its top-left corner: a menu above a tray at the bottom
    // would run off the screen as the latest items come in.
    QRect placed(before.topLeft(), m_menu->sizeHint());
    if (m_opensUpward) {
        placed.moveBottom(before.bottom());
    }
    if (const QScreen* screen = m_menu->screen()) {
        const QRect available = screen->availableGeometry();
        placed.moveRight(std::min(placed.right(), available.right()));
        placed.moveLeft(std::max(placed.left(), available.left()));
        placed.moveBottom(std::min(placed.bottom(), available.bottom()));
        placed.moveTop(std::max(placed.top(), available.top()));
    }
    if (placed != m_menu->geometry()) {
        m_menu->setGeometry(placed);
    }
}

StatusDropOperation StatusItemController::draggingEntered(const QStringList& types) {
    if (!acceptsTypes(types)) {
        return StatusDropOperation::none;
    }
    m_highlighted = true;
    return StatusDropOperation::copy;
}

StatusDropOperation StatusItemController::draggingUpdated(const QStringList& types) {
    return acceptsTypes(types) ? StatusDropOperation::copy : StatusDropOperation::none;
}

void StatusItemController::draggingExited() {
    m_highlighted = false;
}

bool StatusItemController::performDragOperation(const QMimeData& data) {
    m_highlighted = false;
    if (!dropHandler) {
        return false;
    }
    dropHandler(data);
    return true;
}

} // namespace vesk
