/*
 * Turns raw press, drag and release signals into began, moved and ended calls on a weakly held
 * observer. A press records the drag selection's change count and the pointer position; the first
 * drag event with a different count has its types examined and may open a session. While the
 * session is open, further drag events only report distance, and a release or stop() closes it.
 * m_isTrackingSession gates both paths: types are examined only while it is false, and an end is
 * reported only while it is true.
 */
#include "VeskMac/capture/DragSessionMonitor.h"

#include "VeskMac/capture/ContentTypes.h"
#include "VeskMac/capture/DropTargetView.h"

#include <cmath>

namespace vesk {

DragSessionObserver::~DragSessionObserver() = default;

DragSessionMonitor::DragSessionMonitor(std::unique_ptr<DragEventSource> source, QObject* parent)
    : QObject(parent), m_source(std::move(source)) {
    // Content already on the drag selection at construction must not look new to a drag event that
    // arrives before any press.
    m_baselineChangeCount = m_source->dragChangeCount();
}

DragSessionMonitor::~DragSessionMonitor() {
    for (const QMetaObject::Connection& monitor : m_monitors)
        QObject::disconnect(monitor);
    m_source->uninstall();
}

QStringList DragSessionMonitor::typeIdentifiers(const QStringList& mimeTypes) {
    QStringList types;
    for (const QString& mime : mimeTypes) {
        QString type;
        if (mime == u"text/uri-list" || mime == u"text/x-moz-url" || mime == u"_NETSCAPE_URL")
            type = contentTypes::url();
        else if (mime.startsWith(u"text/plain") || mime == u"UTF8_STRING" || mime == u"STRING" ||
                 mime == u"TEXT")
            type = contentTypes::plainText();
        else
            type = contentTypes::identifierForMimeType(mime);
        // Several formats often name the same content: text/uri-list, text/x-moz-url and
        // UTF8_STRING give two identifiers, URL then plain text, in order of first appearance.
        if (!types.contains(type))
            types.append(type);
    }
    return types;
}

void DragSessionMonitor::start() {
    // Connecting twice would run every handler twice per event. When nothing was installed the
    // list stays empty, so a later call tries again.
    if (!m_monitors.isEmpty())
        return;
    for (DragEventSource::Monitor monitor : m_source->install()) {
        switch (monitor) {
        case DragEventSource::Monitor::mouseDown:
            m_monitors.append(connect(m_source.get(), &DragEventSource::mouseDown, this,
                                      &DragSessionMonitor::handleMouseDown));
            break;
        case DragEventSource::Monitor::mouseDragged:
            m_monitors.append(connect(m_source.get(), &DragEventSource::mouseDragged, this,
                                      &DragSessionMonitor::handleMouseDragged));
            break;
        case DragEventSource::Monitor::mouseUp:
            m_monitors.append(
                connect(m_source.get(), &DragEventSource::mouseUp, this, &DragSessionMonitor::handleMouseUp));
            break;
        }
    }
}

void DragSessionMonitor::stop() {
    for (const QMetaObject::Connection& monitor : m_monitors)
        QObject::disconnect(monitor);
    m_monitors.clear();
    m_source->uninstall();
    // Runs after the disconnects, so no move from the source can follow the reported end.
    endSession();
}

void DragSessionMonitor::handleMouseDown() {
    // With a count of 41 here, drag events that still read 41 are ignored and the first that reads
    // 42 is examined.
    m_baselineChangeCount = m_source->dragChangeCount();
    m_mouseDownLocation = m_source->pointerLocation();
    m_isTrackingSession = false;
}

void DragSessionMonitor::handleMouseDragged() {
    bool began = false;
    if (!m_isTrackingSession) {
        // Nothing new on the drag selection since the button went down: a text selection,
        // a window being moved. Costs one count read, no round trip to the display.
        const qint64 changeCount = m_source->dragChangeCount();
        if (changeCount == m_baselineChangeCount)
            return;
        // Each content is examined once.
        m_baselineChangeCount = changeCount;
        m_examinedTypes = typeIdentifiers(m_source->dragTypes());
        // A source offering three types or fewer may name them only to the window under the
        // pointer (a file manager's single file): then nothing is known here, and the shelf
        // comes in; its drop zone decides once the drag reaches it.
        const bool named = !m_examinedTypes.isEmpty();
        // The baseline has already moved on, so a refused drag costs later events only the count
        // comparison.
        if (named && !DropTargetView::canAccept(m_examinedTypes))
            return;
        m_isTrackingSession = true;
        began = true;
    }
    const QPointF location = m_source->pointerLocation();
    if (began) {
        // Without a recorded press, distance is measured from where the drag was first noticed, so
        // it starts at 0.
        if (!m_mouseDownLocation)
            m_mouseDownLocation = location;
        if (const std::shared_ptr<DragSessionObserver> observer = m_observer.lock())
            observer->dragSessionDidBegin();
    }
    const double distance = m_mouseDownLocation ? std::hypot(location.x() - m_mouseDownLocation->x(),
                                                             location.y() - m_mouseDownLocation->y())
                                                : 0.0;
    // The event that opens a session also reports a move, straight after the begin. A press at
    // (100, 100) and a pointer at (130, 140) give 50.
    if (const std::shared_ptr<DragSessionObserver> observer = m_observer.lock())
        observer->dragSessionDidMove(distance);
}

void DragSessionMonitor::handleMouseUp() {
    endSession();
}

void DragSessionMonitor::endSession() {
    m_mouseDownLocation.reset();
    if (!m_isTrackingSession)
        return;
    // Cleared before the observer is called, so a stop() from inside its callback finds no session
    // and reports no second end.
    m_isTrackingSession = false;
    if (const std::shared_ptr<DragSessionObserver> observer = m_observer.lock())
        observer->dragSessionDidEnd();
}

} // namespace vesk
