#pragma once
// Controller of every hosted window (sign-in, ways to save, settings, onboarding, list import,
// phone app): builds the window around its root view by one recipe and runs onClose as the
// window goes. Closing it ends its sheets first (the dialogs open on it), so a window with an
// open sheet still closes in one step. Links in a hosted view open through the outside-app
// facade, never inside the window. While active, the window is the error reports' active
// screen. Main thread only.

#include "VeskMac/app/AppWindows.h"
#include "VeskMac/shell/OutsideApp.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

namespace vesk {

class HostingWindowController final : public QObject, public AppWindow {
    Q_OBJECT
public:
    struct Recipe {
        QString title;      // localised already
        QString identifier; // also the window's object name
        QSize contentSize;
        // Content under the title bar; the title is not drawn.
        bool transparentTitleBar = false;
        // The window takes the view's preferred size; otherwise it keeps contentSize.
        bool fitsContent = false;
    };

    // rootView is reparented into the window.
    HostingWindowController(Recipe recipe, QWidget* rootView, QObject* parent = nullptr);
    ~HostingWindowController() override;

    void show() override;
    void close() override;
    QWidget* widget() const override;
    QWidget* rootView() const { return m_rootView; }
    const Recipe& recipe() const { return m_recipe; }

    // What hosted views hand their links to: the outside-app facade, which opens http, https
    // and mailto links with the desktop and reports every link handled.
    static std::function<void(const QUrl&)> openURLAction(OutsideApp& outside);

    // The window of that identifier among the open top-level windows.
    static QWidget* findWindow(const QString& identifier);

private:
    class Window;
    void windowWillClose();

    Recipe m_recipe;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_rootView;
    bool m_closed = false;
};

} // namespace vesk
