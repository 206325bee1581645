#pragma once
// The library's sidebar: Recents, Map and Upcoming, the user's lists under "Lists", and at the
// bottom the getting-started card and the update card. It reads the model and calls its
// callbacks; the only thing it writes is the frames of the list rows (in the coordinates of
// the window's drop target), which the window's drag handling hit-tests. The rows scroll; the
// cards at the bottom stay in place.

#include "VeskMac/library/LibraryModel.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace vesk {

class SidebarListRow;
class UpdateReadyCard;

class LibrarySidebar final : public QWidget {
    Q_OBJECT
public:
    explicit LibrarySidebar(LibraryModel* model, QWidget* parent = nullptr);

    // The widget whose top-left corner is the origin of the reported frames.
    void setCoordinateRoot(QWidget* root);
    // The getting-started checklist card; shown while the model has a checklist with fewer
    // than all four steps done.
    void setGettingStartedCard(QWidget* card);

    // The row showing as selected, by route; none when no row matches the model's route.
    std::optional<LibraryRoute> selectedRoute() const;
    SidebarListRow* listRow(const QString& id) const;
    UpdateReadyCard* updateCard() const { return m_updateCard; }
    QScrollArea* scrollArea() const { return m_scroll; }

    // Whether the desktop asks for less motion, read at every hot-zone change; by default the
    // desktop's setting. With less motion a row's ring comes and goes at once.
    void setReduceMotion(std::function<bool()> reduceMotion) { m_reduceMotion = std::move(reduceMotion); }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildLists();
    void refreshSelection();
    void refreshHot();
    void refreshCards();
    void reportFrame(SidebarListRow* row);
    void reportFrames();

    LibraryModel* m_model;
    QPointer<QWidget> m_root;
    std::function<bool()> m_reduceMotion;
    QScrollArea* m_scroll;
    QWidget* m_list;
    QVBoxLayout* m_listsLayout;
    QLabel* m_listsHeader;
    QList<QPair<LibraryRoute, QWidget*>> m_fixedRows;
    QList<SidebarListRow*> m_listRows;
    QVBoxLayout* m_inset;
    QPointer<QWidget> m_gettingStartedCard;
    UpdateReadyCard* m_updateCard = nullptr;
};

} // namespace vesk
