#pragma once
// The library window's content: the sidebar beside the detail column, which layers the
// hosted web view, the empty-library view (while the library is empty and Recents is shown)
// and the drop overlay (while a drag is over the window, faded in and out in 0.12 s). The
// detail column's toolbar has Search (Ctrl+F) and Settings.

#include "VeskMac/library/LibraryModel.h"

#include <QPointer>
#include <QWidget>

class QAction;
class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QSplitter;
class QToolBar;

namespace vesk {

class LibrarySidebar;
class WindowDropOverlay;

class LibraryView final : public QWidget {
    Q_OBJECT
public:
    // The view keeps the web view in its detail column.
    LibraryView(LibraryModel* model, QWidget* webView, QWidget* parent = nullptr);

    LibrarySidebar* sidebar() const { return m_sidebar; }
    QWidget* webView() const { return m_webView; }
    QToolBar* toolbar() const { return m_toolbar; }
    QAction* searchAction() const { return m_search; }
    QAction* settingsAction() const { return m_settings; }
    // The empty library's own view (built by its owner with the model's empty actions).
    void setEmptyLibraryView(QWidget* view);
    QWidget* emptyLibraryView() const { return m_emptyView; }
    bool showsEmptyLibrary() const;
    // The overlay's holder, present while the model has a hot zone (and while it fades out).
    QWidget* dropOverlay() const { return m_overlayHolder; }
    bool showsDropOverlay() const { return m_overlayWanted; }

private:
    void refreshEmpty();
    void refreshOverlay();
    void refreshTitle();

    LibraryModel* m_model;
    QWidget* m_webView;
    LibrarySidebar* m_sidebar;
    QSplitter* m_splitter;
    QToolBar* m_toolbar;
    QLabel* m_title;
    QAction* m_search;
    QAction* m_settings;
    QWidget* m_layers;
    QPointer<QWidget> m_emptyView;
    QWidget* m_overlayHolder;
    QGraphicsOpacityEffect* m_overlayOpacity;
    QPropertyAnimation* m_overlayFade;
    bool m_overlayWanted = false;
};

} // namespace vesk
