// The drop target view's type test and its hand-over of drags to the delegate. Events go
// straight to the view's handler: QApplication only routes drops while a real drag runs.

#include "CaptureTestSupport.h"
#include "VeskMac/capture/ContentTypes.h"
#include "VeskMac/capture/DropTargetView.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

namespace vesk {
namespace {

// One acceptable type is enough: colour data alone is refused, yet the same type beside a file URL
// passes, and an empty list is refused. The raw camera types get in both as a MIME type and as a
// dotted identifier. The size and the two ends of acceptedTypes() are pinned, so adding a type or
// reordering the ends must be matched here.
TEST(DropTargetViewTest, CanAcceptListedTypesAndAnyImageType) {
    EXPECT_TRUE(DropTargetView::canAccept({contentTypes::plainText()}));
    EXPECT_TRUE(DropTargetView::canAccept({QStringLiteral("image/x-canon-cr2")}));
    EXPECT_TRUE(DropTargetView::canAccept({QStringLiteral("public.camera-raw-image")}));
    EXPECT_TRUE(DropTargetView::canAccept({QStringLiteral("application/x-color"), contentTypes::fileURL()}));
    EXPECT_FALSE(DropTargetView::canAccept({QStringLiteral("application/x-color")}));
    EXPECT_FALSE(DropTargetView::canAccept({}));
    EXPECT_EQ(DropTargetView::acceptedTypes().size(), 12);
    EXPECT_EQ(DropTargetView::acceptedTypes().first(), contentTypes::fileURL());
    EXPECT_EQ(DropTargetView::acceptedTypes().last(), contentTypes::promiseMetaData());
}

// Keeps the order of the calls in one list, while types, point and pasteboard hold just what the
// latest call that carries them passed. An exit adds to calls and leaves the rest as it was.
struct RecordingDelegate final : DropTargetViewDelegate {
    bool dropTargetViewDraggingUpdated(DropTargetView&, const QStringList& t, QPointF p) override {
        calls.append(QStringLiteral("updated"));
        types = t;
        point = p;
        return answer;
    }
    void dropTargetViewDraggingExited(DropTargetView&) override { calls.append(QStringLiteral("exited")); }
    bool dropTargetViewPerformDrop(DropTargetView&, const DropPasteboard& pb, QPointF p) override {
        calls.append(QStringLiteral("perform"));
        pasteboard = pb;
        point = p;
        return answer;
    }
    // Returned for both an update and a drop, so a test flips it between events to play a delegate
    // that refuses.
    bool answer = true;
    QStringList calls;
    QStringList types;
    // Starts outside the view, so that a reported (0, 0) can't be mistaken for a point that was
    // never set.
    QPointF point{-1, -1};
    DropPasteboard pasteboard;
};

class DropTargetViewEventsTest : public testing::Test {
protected:
    DropTargetViewEventsTest() : view(new QLabel(QStringLiteral("content"))) {
        view.resize(200, 100);
        mime = test::mimeBundle(std::vector<std::pair<const char*, QByteArray>>{
            {"text/uri-list", "https://x.example/a\r\n"}, {"text/plain", "https://x.example/a"}});
    }
    // True only if the view both accepts the event and settles on copy, though the source offers
    // move as well.
    bool enter(QPointF at) {
        QDragEnterEvent event(at.toPoint(), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton,
                              Qt::NoModifier);
        // QWidget::event() is protected but QObject::event() is public; the call is virtual, so it
        // still reaches the view's own handler.
        static_cast<QObject&>(view).event(&event);
        return event.isAccepted() && event.dropAction() == Qt::CopyAction;
    }
    bool drop(QPointF at) {
        QDropEvent event(at, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject&>(view).event(&event);
        return event.isAccepted();
    }
    DropTargetView view;
    std::unique_ptr<QMimeData> mime;
};

TEST_F(DropTargetViewEventsTest, DelegateDecidesAndPointsAreFromTheTopLeft) {
    ASSERT_EQ(view.content()->parentWidget(), &view);
    auto delegate = std::make_shared<RecordingDelegate>();
    view.setDelegate(delegate);
    EXPECT_TRUE(enter(QPointF(0, 0)));
    EXPECT_EQ(delegate->point, QPointF(0, 0));
    // The web address in text/uri-list arrives as a URL type, not a file URL, and comes before the
    // plain text; the comparison depends on that order.
    EXPECT_EQ(delegate->types, (QStringList{contentTypes::url(), contentTypes::plainText()}));
    delegate->answer = false;
    EXPECT_FALSE(enter(QPointF(5, 7)));
    QDragLeaveEvent leave;
    static_cast<QObject&>(view).event(&leave);
    delegate->answer = true;
    // Sent after the leave with no new enter: a drop reaches the delegate without one.
    EXPECT_TRUE(drop(QPointF(30, 40)));
    EXPECT_EQ(delegate->point, QPointF(30, 40));
    // An assertion rather than an expectation, since the next check indexes the first item. Two
    // formats of one address make one item, and its URL has lost the list's trailing line break.
    ASSERT_EQ(delegate->pasteboard.items().size(), 1);
    EXPECT_EQ(delegate->pasteboard.items()[0].string(contentTypes::url()),
              QStringLiteral("https://x.example/a"));
    // The refused enter still counts as an update. The first exit comes from the leave event, the
    // second from the drop itself, after the delegate has performed it.
    EXPECT_EQ(delegate->calls,
              (QStringList{QStringLiteral("updated"), QStringLiteral("updated"), QStringLiteral("exited"),
                           QStringLiteral("perform"), QStringLiteral("exited")}));
}

// A drag's data as the X11 drop data is: every read goes to the drag's source, and reading its
// URLs may wait on the selection's owner.
class CountingMimeData final : public QMimeData {
public:
    QStringList formats() const override {
        ++formatReads;
        return QMimeData::formats();
    }
    mutable int formatReads = 0;
    mutable int urlReads = 0;

protected:
    // QMimeData's getters fetch through this hook, so a read of the URLs is counted whether it
    // comes by urls() or by data(). The counters are mutable because both overrides are const.
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override {
        if (mimeType == u"text/uri-list")
            ++urlReads;
        return QMimeData::retrieveData(mimeType, type);
    }
};

TEST_F(DropTargetViewEventsTest, ADragsTypesAreReadOnceAtItsEntryNotAtEveryMove) {
    auto delegate = std::make_shared<RecordingDelegate>();
    view.setDelegate(delegate);
    CountingMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/Harbour.jpg"))});
    // Takes enter events too, as QDragEnterEvent derives from QDragMoveEvent; the event keeps its
    // own type, so the view can still tell them apart.
    const auto send = [&](QDragMoveEvent&& event) {
        static_cast<QObject&>(view).event(&event);
        return event.isAccepted();
    };
    for (int drag = 1; drag <= 2; ++drag) {
        SCOPED_TRACE(drag);
        EXPECT_TRUE(send(QDragEnterEvent({1, 1}, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier)));
        for (int step = 0; step < 5; ++step) {
            // Emptied before each move, so the check below proves that the move itself passed the
            // types on and not that the entry's were left over.
            delegate->types.clear();
            EXPECT_TRUE(
                send(QDragMoveEvent({2 + step, 3}, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier)));
            EXPECT_EQ(delegate->types, QStringList{contentTypes::fileURL()});
            EXPECT_EQ(delegate->point, QPointF(2 + step, 3));
        }
        // The counters run on across both drags, so one read per entry gives 1, then 2. Reading at
        // every move as well would give 6 after the first drag; keeping the first drag's types for
        // the second would leave 1.
        EXPECT_EQ(data.urlReads, drag);
        EXPECT_EQ(data.formatReads, drag);
        // The next drag may carry other things: read again at its entry.
        QDragLeaveEvent leave;
        static_cast<QObject&>(view).event(&leave);
    }
}

TEST_F(DropTargetViewEventsTest, WithoutADelegateEveryDragIsRefused) {
    EXPECT_FALSE(enter(QPointF(1, 1)));
    EXPECT_FALSE(drop(QPointF(1, 1)));
    auto delegate = std::make_shared<RecordingDelegate>();
    view.setDelegate(delegate);
    delegate.reset(); // held weakly: gone with its owner
    // Setting a delegate doesn't keep it alive, and once it has gone the view refuses just as it
    // did before one was set.
    EXPECT_FALSE(enter(QPointF(1, 1)));
}

} // namespace
} // namespace vesk
