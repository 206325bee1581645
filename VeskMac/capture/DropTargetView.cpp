#include "VeskMac/capture/DropTargetView.h"

#include "VeskMac/capture/ContentTypes.h"

#include <QDragEnterEvent>
#include <QImageReader>
#include <QMimeData>
#include <QThreadPool>
#include <QVBoxLayout>

#include <mutex>

namespace vesk {

DropTargetViewDelegate::~DropTargetViewDelegate() = default;

DropTargetView::DropTargetView(QWidget* content, QWidget* parent) : QWidget(parent), m_content(content) {
    setObjectName(QStringLiteral("dropTarget"));
    if (content)
        resize(content->size());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content)
        layout->addWidget(content);
    setAcceptDrops(true);
}

const QStringList& DropTargetView::acceptedTypes() {
    // No file-promise receiver exists here, so none of its types follow the marker.
    static const QStringList types{
        contentTypes::fileURL(), contentTypes::url(),  contentTypes::plainText(),
        contentTypes::png(),     contentTypes::tiff(), contentTypes::pdf(),
        contentTypes::jpeg(),    contentTypes::heic(), contentTypes::heif(),
        contentTypes::gif(),     contentTypes::webp(), contentTypes::promiseMetaData(),
    };
    return types;
}

bool DropTargetView::canAccept(const QStringList& types) {
    for (const QString& type : types) {
        if (acceptedTypes().contains(type) || contentTypes::conformsToImage(type))
            return true;
    }
    return false;
}

QStringList DropTargetView::draggedTypes(const QMimeData& mimeData) {
    QStringList types;
    const auto add = [&](const QString& type) {
        if (!types.contains(type))
            types.append(type);
    };
    for (const QString& format : mimeData.formats()) {
        if (format == u"text/uri-list") {
            const QList<QUrl> urls = mimeData.urls();
            add(!urls.isEmpty() && urls.first().isLocalFile() ? contentTypes::fileURL()
                                                              : contentTypes::url());
        } else if (format == u"text/x-moz-url" || format == u"_NETSCAPE_URL") {
            add(contentTypes::url());
        } else if (format.startsWith(u"text/plain")) {
            add(contentTypes::plainText());
        } else {
            add(contentTypes::identifierForMimeType(format));
        }
    }
    return types;
}

void DropTargetView::loadImagePluginsAhead() {
    static std::once_flag started;
    // The call the drag's formats make (QInternalMimeData::formats); Qt's plugin loader is
    // thread-safe, and a GUI-thread reader that came meanwhile would wait only for what is left.
    // Qt's shared pool, not the drop pool: the drop pool's first use changes how the allocator
    // hands out large blocks, which should come with the first drop, not the first drag.
    std::call_once(
        started, [] { QThreadPool::globalInstance()->start([] { QImageReader::supportedImageFormats(); }); });
}

void DropTargetView::updateDrag(QDragMoveEvent* event) {
    const std::shared_ptr<DropTargetViewDelegate> delegate = m_delegate.lock();
    const QMimeData* mime = event->mimeData();
    if (!delegate || !mime) {
        event->ignore();
        return;
    }
    if (!m_dragTypes)
        m_dragTypes = draggedTypes(*mime);
    if (delegate->dropTargetViewDraggingUpdated(*this, *m_dragTypes, event->position())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DropTargetView::dragEnterEvent(QDragEnterEvent* event) {
    m_dragTypes.reset();
    updateDrag(event);
}

void DropTargetView::dragMoveEvent(QDragMoveEvent* event) {
    updateDrag(event);
}

void DropTargetView::dragLeaveEvent(QDragLeaveEvent* event) {
    event->accept();
    exited();
}

void DropTargetView::exited() {
    m_dragTypes.reset();
    if (const std::shared_ptr<DropTargetViewDelegate> delegate = m_delegate.lock())
        delegate->dropTargetViewDraggingExited(*this);
}

void DropTargetView::dropEvent(QDropEvent* event) {
    const std::shared_ptr<DropTargetViewDelegate> delegate = m_delegate.lock();
    const QMimeData* mime = event->mimeData();
    bool taken = false;
    if (delegate && mime) {
        // The drag's data is only there now: copy it before anything else runs.
        const DropPasteboard pasteboard = DropPasteboard::fromMimeData(*mime);
        taken = delegate->dropTargetViewPerformDrop(*this, pasteboard, event->position());
    }
    if (taken) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
    // Qt sends no leave after a drop; the drag has ended here all the same.
    exited();
}

} // namespace vesk
