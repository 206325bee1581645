#pragma once
// Notices anywhere on the system that the user started dragging something we could save,
// follows the pointer while the drag goes on, and notices when it ends. Whether the shelf
// then shows is the observer's decision; this only reports began, moved and ended.

#include "platform/dragmonitor/DragEventSource.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointF>

#include <memory>
#include <optional>

namespace vesk {

class DragSessionObserver {
public:
    virtual ~DragSessionObserver();
    virtual void dragSessionDidBegin() = 0;
    // Distance from the mouse-down point to the pointer.
    virtual void dragSessionDidMove(double distance) = 0;
    virtual void dragSessionDidEnd() = 0;
};

class DragSessionMonitor final : public QObject {
    Q_OBJECT

public:
    explicit DragSessionMonitor(std::unique_ptr<DragEventSource> source = makeSystemDragEventSource(),
                                QObject* parent = nullptr);
    ~DragSessionMonitor() override;

    // Held weakly.
    void setObserver(std::weak_ptr<DragSessionObserver> observer) { m_observer = std::move(observer); }

    // Installs the monitors unless they are installed; the system may install none.
    void start();
    // Removes the monitors and ends a tracked drag.
    void stop();

    qsizetype installedMonitorCount() const { return m_monitors.size(); }
    bool isTrackingSession() const { return m_isTrackingSession; }
    // The type identifiers of the drag examined last.
    const QStringList& examinedTypes() const { return m_examinedTypes; }

    // Dragged MIME types as type identifiers, read from their names alone.
    static QStringList typeIdentifiers(const QStringList& mimeTypes);

private:
    void handleMouseDown();
    void handleMouseDragged();
    void handleMouseUp();
    void endSession();

    std::unique_ptr<DragEventSource> m_source;
    std::weak_ptr<DragSessionObserver> m_observer;
    QList<QMetaObject::Connection> m_monitors;
    qint64 m_baselineChangeCount = 0;
    std::optional<QPointF> m_mouseDownLocation;
    bool m_isTrackingSession = false;
    QStringList m_examinedTypes;
};

} // namespace vesk
