#pragma once
// Where the library page shows in its window. Under X11 the page is the library page host's own
// window, embedded here: it follows the frame's size; a click into it gives it the keyboard (the
// host takes it) and a click into the window's own widgets takes the keyboard back. A native
// child window covers whatever is painted over it, so while something must show over the page a
// still image of it stands in, and the page's window is hidden while the frame is. A page that
// stopped (its host died, or could not start) is said in its place, with a way to load it again.

#include "VeskMac/pagechannel/EditCommands.h"

#include <QAbstractNativeEventFilter>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>

class QLabel;

namespace vesk {

class LibraryPageFrame final : public QWidget, public EditCommandTarget, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit LibraryPageFrame(QWidget* parent = nullptr);
    ~LibraryPageFrame() override;

    // The page's window, or none.
    void setPageWindow(QWindow* window);
    QWidget* container() const { return m_container; }
    QWindow* pageWindow() const { return m_window; }
    // The page as it shows now, from the X server (null without a page window).
    QImage grabPage() const;
    // A still of the page takes its place, or the live page comes back.
    void setShowsStill(bool still);
    bool showsStill() const { return m_still != nullptr && m_stillShown; }

    enum class Stop { none, ended, couldNotStart, couldNotLoad };
    // What is said in the page's place: nothing, or why it stopped.
    void setStopped(Stop stop);
    Stop stopped() const { return m_stop; }
    // The stopped page's "Reload".
    std::function<void()> onReload = [] {};

    // The page's window was destroyed from outside (with a window that held it).
    bool pageWindowIsGone() const;
    // The window's keyboard is the page's: the host last said its window took the keyboard, and
    // no press on the window's own widgets has taken it back since. Menus, the window manager's
    // frame and other windows in front do not change that: the page gets the X focus back when
    // its window is active again.
    bool pageHasKeyboard() const;
    bool holdsKeyboard() const override { return pageHasKeyboard(); }
    // The host's report on its page's window: it took the X focus, or lost it.
    void setPageTookKeyboard(bool took);
    // The Edit menu's commands go to the page while it has the keyboard.
    bool performEditCommand(EditCommand command) override;
    std::function<void(EditCommand)> onEditCommand = [](EditCommand) {};

    // For checks from outside the library window's folder, by name: the page's text is asked of
    // the host and arrives in pageTextArrived; the "pageUrl" property holds what the host said.
    Q_INVOKABLE void requestPageText() { onPageTextRequested(); }
    std::function<void()> onPageTextRequested = [] {};

Q_SIGNALS:
    void pageTextArrived(const QString& text);
    void pageLoadFinished(bool ok);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    // The page's window over the whole frame.
    void place();
    void embedPageWindow();
    void parkPageWindow();
    void takeKeyboardBack(QWidget* pressed);
    // Whether the page's window is in the frame and shown.
    bool pageShown() const;
    // The X focus back to the page, while it has the window's keyboard and its window is active.
    void returnKeyboard();
    void returnKeyboardSoon();
    void tryReturnKeyboard();

    QPointer<QWindow> m_window;
    // The page's X window, also while it waits outside the frame for the window to show again.
    WId m_pageWindowId = 0;
    QPointer<QWidget> m_container;
    bool m_pageKeyboard = false;
    QTimer m_keyboardRetry;
    int m_keyboardTries = 0;
    QLabel* m_still = nullptr;
    bool m_stillShown = false;
    Stop m_stop = Stop::none;
    QWidget* m_stoppedNotice = nullptr;
    QLabel* m_stoppedText = nullptr;
};

} // namespace vesk
