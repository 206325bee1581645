#pragma once
// One of the user's lists in the sidebar: grid symbol, title on one line, the item count in
// the user's locale, and while a drag points at the list a 2-point accent ring drawn 4 points
// outside the row (the row's own size never changes).

#include "VeskMac/capture/ListTarget.h"

#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class QLabel;

namespace vesk {

class SidebarListRow final : public QWidget {
    Q_OBJECT
public:
    SidebarListRow(ListTarget list, bool isHot, QWidget* parent = nullptr);

    const ListTarget& list() const { return m_list; }
    void setList(const ListTarget& list);
    bool isHot() const { return m_isHot; }
    // animate: the ring grows or thins over ringDuration instead of at once.
    void setHot(bool hot, bool animate = false);
    // The ring's line width now: 2 when hot, 0 when not, in between while it changes.
    qreal ringWidth() const { return m_ringWidth; }
    const QVariantAnimation& ringAnimation() const { return m_ringAnimation; }
    static constexpr int ringDuration = 120;
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

    // The row itself, inside the room its ring takes; what a drop over the row hits.
    QRect rowRect() const;

    // "<title>, <n> Vesks".
    static QString accessibilityText(const ListTarget& list);

    std::function<void()> onClick = [] {};
    // Told the row's frame whenever it moves or changes size.
    std::function<void()> onGeometryChange = [] {};

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    ListTarget m_list;
    bool m_isHot;
    qreal m_ringWidth;
    QVariantAnimation m_ringAnimation;
    bool m_selected = false;
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_count;
};

} // namespace vesk
