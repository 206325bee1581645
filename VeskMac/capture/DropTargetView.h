#pragma once
// Makes any widget a place to drop things: wraps the content edge to edge and hands hovering,
// leaving and dropping to a delegate. canAccept() is the program's one answer to whether a
// drag could be saved; the drag monitor and every drop target ask it.

#include "VeskMac/capture/DropPasteboard.h"

#include <QPointF>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <optional>

namespace vesk {

class DropTargetView;

class DropTargetViewDelegate {
public:
    virtual ~DropTargetViewDelegate();
    // Whether a drop at point (from the view's top-left) would be taken.
    virtual bool dropTargetViewDraggingUpdated(DropTargetView& view, const QStringList& types,
                                               QPointF point) = 0;
    // The drag left the view, or ended (also after a drop).
    virtual void dropTargetViewDraggingExited(DropTargetView& view) = 0;
    virtual bool dropTargetViewPerformDrop(DropTargetView& view, const DropPasteboard& pasteboard,
                                           QPointF point) = 0;
};

class DropTargetView final : public QWidget {
    Q_OBJECT

public:
    // The view takes the content as its only child.
    explicit DropTargetView(QWidget* content, QWidget* parent = nullptr);

    // Held weakly.
    void setDelegate(std::weak_ptr<DropTargetViewDelegate> delegate) { m_delegate = std::move(delegate); }

    QWidget* content() const { return m_content; }

    // Every dragged type a drop here can save, made once.
    static const QStringList& acceptedTypes();
    // True when one type is accepted or names an image type; false for none.
    static bool canAccept(const QStringList& types);
    // The type identifiers a drag carries, read without its bulky data.
    static QStringList draggedTypes(const QMimeData& mimeData);
    // Starts loading Qt's image plugins on a worker of Qt's shared pool, once per process:
    // reading a drag's formats the first time loads every one of them, which on the GUI thread
    // held the loop for 12 ms and more at the drag's entry. Called as a drag begins anywhere, so
    // the idle program loads none and the GUI thread finds them loaded when the drag arrives.
    static void loadImagePluginsAhead();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void updateDrag(QDragMoveEvent* event);
    void exited();

    QWidget* m_content;
    std::weak_ptr<DropTargetViewDelegate> m_delegate;
    // The drag's types, read at its entry: its formats stay as they are while it goes on, and
    // reading its URLs may wait on the X selection's owner.
    std::optional<QStringList> m_dragTypes;
};

} // namespace vesk
