#include "VeskMac/library/LibraryView.h"

#include "VeskMac/library/LibrarySidebar.h"
#include "VeskMac/library/LibrarySymbols.h"
#include "VeskMac/library/WindowDropOverlay.h"
#include "VeskMac/shell/VeskPalette.h"
#include "VeskMac/shell/VeskStyles.h"
#include "platform/foundation/Localization.h"

#include <QAction>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QSplitter>
#include <QStackedLayout>
#include <QToolBar>
#include <QVBoxLayout>

namespace vesk {

namespace {

constexpr int fadeMilliseconds = 120;
constexpr int overlayPadding = 8;

QString text(const char* key) {
    return localized(localization::VeskMac, key);
}

} // namespace

LibraryView::LibraryView(LibraryModel* model, QWidget* webView, QWidget* parent)
    : QWidget(parent), m_model(model), m_webView(webView) {
    setObjectName(QStringLiteral("library.view"));
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setChildrenCollapsible(false);
    root->addWidget(m_splitter);

    m_sidebar = new LibrarySidebar(model, m_splitter);
    setPaletteColor(m_sidebar, QPalette::Window, VeskPalette::surfaceSubtle());
    m_sidebar->setAutoFillBackground(true);
    m_splitter->addWidget(m_sidebar);

    auto* detail = new QWidget(m_splitter);
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_toolbar = new QToolBar(detail);
    m_toolbar->setObjectName(QStringLiteral("library.toolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_title = new QLabel(m_toolbar);
    m_title->setObjectName(QStringLiteral("library.title"));
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(15);
    titleFont.setWeight(QFont::Bold);
    m_title->setFont(titleFont);
    m_title->setContentsMargins(12, 0, 0, 0);
    m_toolbar->addWidget(m_title);
    auto* spacer = new QWidget(m_toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);
    m_search = m_toolbar->addAction(librarySymbol(QStringLiteral("magnifyingglass")), text("Search Vesks"));
    m_search->setToolTip(text("Search Vesks"));
    m_search->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    m_search->setShortcutContext(Qt::WindowShortcut);
    m_toolbar->widgetForAction(m_search)->setObjectName(QStringLiteral("library.search"));
    connect(m_search, &QAction::triggered, this, [this] { m_model->onSearch(); });
    m_settings = m_toolbar->addAction(librarySymbol(QStringLiteral("gearshape")), text("Settings"));
    m_settings->setToolTip(text("Settings"));
    m_toolbar->widgetForAction(m_settings)->setObjectName(QStringLiteral("library.settings"));
    connect(m_settings, &QAction::triggered, this, [this] { m_model->onShowSettings(); });
    column->addWidget(m_toolbar);

    // Layers, back to front: the page, the empty library, the drop overlay.
    m_layers = new QWidget(detail);
    auto* layers = new QStackedLayout(m_layers);
    layers->setStackingMode(QStackedLayout::StackAll);
    webView->setParent(m_layers);
    layers->addWidget(webView);
    m_overlayHolder = new QWidget(m_layers);
    m_overlayHolder->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* padding = new QVBoxLayout(m_overlayHolder);
    padding->setContentsMargins(overlayPadding, overlayPadding, overlayPadding, overlayPadding);
    padding->addWidget(new WindowDropOverlay(m_overlayHolder));
    layers->addWidget(m_overlayHolder);
    m_overlayOpacity = new QGraphicsOpacityEffect(m_overlayHolder);
    m_overlayOpacity->setOpacity(0.0);
    m_overlayHolder->setGraphicsEffect(m_overlayOpacity);
    m_overlayFade = new QPropertyAnimation(m_overlayOpacity, "opacity", this);
    m_overlayFade->setDuration(fadeMilliseconds);
    m_overlayFade->setEasingCurve(easeOutCurve());
    connect(m_overlayFade, &QPropertyAnimation::finished, this, [this] {
        if (!m_overlayWanted)
            m_overlayHolder->hide();
    });
    m_overlayHolder->hide();
    column->addWidget(m_layers, 1);
    m_splitter->addWidget(detail);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({210, 910});

    connect(m_model, &LibraryModel::hotZoneChanged, this, &LibraryView::refreshOverlay);
    connect(m_model, &LibraryModel::isEmptyChanged, this, &LibraryView::refreshEmpty);
    connect(m_model, &LibraryModel::routeChanged, this, &LibraryView::refreshEmpty);
    connect(m_model, &LibraryModel::routeChanged, this, &LibraryView::refreshTitle);
    connect(m_model, &LibraryModel::listsChanged, this, &LibraryView::refreshTitle);
    refreshTitle();
    refreshOverlay();
}

void LibraryView::setEmptyLibraryView(QWidget* view) {
    if (m_emptyView == view)
        return;
    if (m_emptyView)
        m_emptyView->hide();
    m_emptyView = view;
    if (view) {
        auto* layers = static_cast<QStackedLayout*>(m_layers->layout());
        view->setParent(m_layers);
        layers->insertWidget(1, view);
    }
    refreshEmpty();
}

bool LibraryView::showsEmptyLibrary() const {
    return m_model->isEmpty() && m_model->route() == LibraryRoute::recents();
}

void LibraryView::refreshEmpty() {
    if (!m_emptyView)
        return;
    // Over the page, which stays loaded underneath; the page's own window would cover anything
    // painted over it, so it is hidden meanwhile.
    const bool empty = showsEmptyLibrary();
    m_webView->setVisible(!empty);
    m_emptyView->setVisible(empty);
    m_emptyView->raise();
    m_overlayHolder->raise();
}

void LibraryView::refreshOverlay() {
    const bool wanted = m_model->hotZone().has_value();
    if (wanted == m_overlayWanted && (wanted == m_overlayHolder->isVisible()))
        return;
    m_overlayWanted = wanted;
    m_overlayFade->stop();
    if (wanted) {
        m_overlayHolder->show();
        m_overlayHolder->raise();
    }
    m_overlayFade->setStartValue(m_overlayOpacity->opacity());
    m_overlayFade->setEndValue(wanted ? 1.0 : 0.0);
    m_overlayFade->start();
}

void LibraryView::refreshTitle() {
    m_title->setText(m_model->title());
}

} // namespace vesk
