#include "VeskMac/library/LibrarySidebar.h"

#include "VeskMac/library/LibrarySymbols.h"
#include "VeskMac/library/SidebarListRow.h"
#include "VeskMac/library/UpdateReadyCard.h"
#include "VeskMac/shell/VeskPalette.h"
#include "platform/desktop/ReducedMotion.h"
#include "platform/foundation/Localization.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vesk {

namespace {

constexpr int allChecklistSteps = 4;

// A fixed destination: symbol and text, selected when the model's route is its own.
class RouteRow final : public QWidget {
public:
    RouteRow(const QString& symbol, const QString& text, std::function<void()> onClick, QWidget* parent)
        : QWidget(parent), m_onClick(std::move(onClick)) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(6, 6, 6, 6);
        row->setSpacing(8);
        auto* icon = new QLabel(this);
        icon->setPixmap(librarySymbol(symbol).pixmap(16, 16));
        row->addWidget(icon);
        row->addWidget(new QLabel(text, this), 1);
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
    }
    void setSelected(bool selected) {
        if (selected != m_selected) {
            m_selected = selected;
            update();
        }
    }
    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!m_selected)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(VeskPalette::accentSoft().resolved(appearanceOf(palette())));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
    bool m_selected = false;
};

QString text(const char* key) {
    return localized(localization::VeskMac, key);
}

} // namespace

LibrarySidebar::LibrarySidebar(LibraryModel* model, QWidget* parent)
    : QWidget(parent), m_model(model), m_reduceMotion([] { return desktopPrefersReducedMotion(); }) {
    watchDesktopMotionSetting();
    setMinimumWidth(180);
    setMaximumWidth(280);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // However many lists there are, the sidebar keeps its size and the rows theirs: the rows
    // scroll, vertically only, on the sidebar's own background.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("library.sidebar.scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_list = new QWidget(m_scroll);
    m_list->setAutoFillBackground(false);
    m_list->setObjectName(QStringLiteral("library.sidebar"));
    auto* list = new QVBoxLayout(m_list);
    list->setContentsMargins(8, 8, 8, 8);
    list->setSpacing(0);
    const struct {
        const char* symbol;
        const char* title;
        LibraryRoute route;
    } fixed[] = {{"clock", "Recents", LibraryRoute::recents()},
                 {"map", "Map", LibraryRoute::map()},
                 {"calendar", "Upcoming", LibraryRoute::upcoming()}};
    for (const auto& row : fixed) {
        const LibraryRoute route = row.route;
        auto* widget = new RouteRow(
            QString::fromLatin1(row.symbol), text(row.title),
            [this, route] { m_model->onSelectRoute(route); }, m_list);
        widget->setObjectName(QStringLiteral("library.route.") + QString::fromLatin1(row.symbol));
        list->addWidget(widget);
        m_fixedRows.append({route, widget});
    }
    m_listsHeader = new QLabel(text("Lists"), m_list);
    QFont headerFont = m_listsHeader->font();
    headerFont.setPixelSize(11);
    headerFont.setWeight(QFont::DemiBold);
    m_listsHeader->setFont(headerFont);
    m_listsHeader->setContentsMargins(6, 14, 6, 4);
    list->addWidget(m_listsHeader);
    m_listsLayout = new QVBoxLayout;
    m_listsLayout->setSpacing(0);
    list->addLayout(m_listsLayout);
    list->addStretch();
    m_scroll->setWidget(m_list);
    column->addWidget(m_scroll, 1);
    // Scrolling moves the rows without moving them inside the list: their frames change.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &LibrarySidebar::reportFrames);
    m_scroll->viewport()->installEventFilter(this);

    m_inset = new QVBoxLayout;
    m_inset->setContentsMargins(10, 10, 10, 10);
    m_inset->setSpacing(8);
    column->addLayout(m_inset);

    connect(m_model, &LibraryModel::listsChanged, this, &LibrarySidebar::rebuildLists);
    connect(m_model, &LibraryModel::routeChanged, this, &LibrarySidebar::refreshSelection);
    connect(m_model, &LibraryModel::hotZoneChanged, this, &LibrarySidebar::refreshHot);
    connect(m_model, &LibraryModel::gettingStartedChanged, this, &LibrarySidebar::refreshCards);
    connect(m_model, &LibraryModel::readyUpdateChanged, this, &LibrarySidebar::refreshCards);
    connect(m_model, &LibraryModel::isRestartingForUpdateChanged, this, &LibrarySidebar::refreshCards);
    rebuildLists();
    refreshCards();
}

void LibrarySidebar::setCoordinateRoot(QWidget* root) {
    m_root = root;
    reportFrames();
}

void LibrarySidebar::reportFrames() {
    for (SidebarListRow* row : m_listRows)
        reportFrame(row);
}

void LibrarySidebar::setGettingStartedCard(QWidget* card) {
    if (m_gettingStartedCard == card)
        return;
    if (m_gettingStartedCard)
        m_gettingStartedCard->hide();
    m_gettingStartedCard = card;
    if (card) {
        card->setParent(this);
        m_inset->insertWidget(0, card);
    }
    refreshCards();
}

void LibrarySidebar::rebuildLists() {
    const QList<ListTarget>& lists = m_model->lists();
    // Rows are kept by position and refilled; extra ones go, missing ones come.
    while (m_listRows.size() > lists.size())
        delete m_listRows.takeLast();
    for (qsizetype i = 0; i < lists.size(); ++i) {
        if (i < m_listRows.size()) {
            m_listRows[i]->setList(lists[i]);
            m_listRows[i]->setObjectName(QStringLiteral("library.list.") + lists[i].id);
            continue;
        }
        auto* row = new SidebarListRow(lists[i], false, m_list);
        row->onClick = [this, row] { m_model->onSelectRoute(LibraryRoute::list(row->list().id)); };
        row->onGeometryChange = [this, row] { reportFrame(row); };
        m_listsLayout->addWidget(row);
        m_listRows.append(row);
    }
    m_listsHeader->setVisible(!lists.isEmpty());
    refreshSelection();
    refreshHot();
}

void LibrarySidebar::refreshSelection() {
    const LibraryRoute& route = m_model->route();
    for (const auto& [rowRoute, widget] : m_fixedRows)
        static_cast<RouteRow*>(widget)->setSelected(rowRoute == route);
    for (SidebarListRow* row : m_listRows)
        row->setSelected(route == LibraryRoute::list(row->list().id));
}

void LibrarySidebar::refreshHot() {
    const auto& hot = m_model->hotZone();
    for (SidebarListRow* row : m_listRows)
        row->setHot(hot && *hot == DropZone::list(row->list().id), !m_reduceMotion());
}

void LibrarySidebar::refreshCards() {
    const auto& completed = m_model->gettingStartedCompleted();
    if (m_gettingStartedCard)
        m_gettingStartedCard->setVisible(completed.has_value() && *completed != allChecklistSteps);
    if (!m_model->readyUpdate()) {
        delete m_updateCard;
        m_updateCard = nullptr;
        return;
    }
    if (!m_updateCard) {
        m_updateCard = new UpdateReadyCard(
            m_model->isRestartingForUpdate(), [this] { m_model->onRestartToUpdate(); }, this);
        m_inset->addWidget(m_updateCard);
    }
    m_updateCard->setRestarting(m_model->isRestartingForUpdate());
}

std::optional<LibraryRoute> LibrarySidebar::selectedRoute() const {
    for (const auto& [route, widget] : m_fixedRows) {
        if (static_cast<RouteRow*>(widget)->isSelected())
            return route;
    }
    for (SidebarListRow* row : m_listRows) {
        if (row->isSelected())
            return LibraryRoute::list(row->list().id);
    }
    return std::nullopt;
}

SidebarListRow* LibrarySidebar::listRow(const QString& id) const {
    for (SidebarListRow* row : m_listRows) {
        if (row->list().id == id)
            return row;
    }
    return nullptr;
}

void LibrarySidebar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    reportFrames();
}

bool LibrarySidebar::eventFilter(QObject* watched, QEvent* event) {
    // The part of the rows in sight changes with the viewport.
    if (watched == m_scroll->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        reportFrames();
    return QWidget::eventFilter(watched, event);
}

void LibrarySidebar::reportFrame(SidebarListRow* row) {
    QWidget* root = m_root ? m_root.data() : window();
    if (!root || !root->isAncestorOf(row))
        return;
    const QRect inner = row->rowRect();
    const QRect frame(row->mapTo(root, inner.topLeft()), inner.size());
    // Only the part in sight takes a drop; a row scrolled out of sight takes none (an empty
    // frame where it left the view).
    QWidget* viewport = m_scroll->viewport();
    const QRect shown(viewport->mapTo(root, QPoint(0, 0)), viewport->size());
    QRect visible = frame.intersected(shown);
    if (visible.isEmpty())
        visible = QRect(frame.topLeft(), QSize(frame.width(), 0));
    m_model->setZoneFrame(DropZone::list(row->list().id), QRectF(visible));
}

} // namespace vesk
