#pragma once
// The welcome sheet, for a user whose account already holds saved items: everything saved is
// in the library, saving here is by dragging, three ways to save, the open-at-login switch,
// and two buttons, "Show Me How" and "Get Started". Nothing else closes it: no cancel button,
// no Escape, no close from the title bar; the owner ends it when either button has been handled.
//
// Quitting the application still closes it.
//
// Object names: "welcome.sheet" (the view), "welcome.showMeHow", "welcome.getStarted"; for tests
// "welcome.tip" (each tip).

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace vesk {

class WelcomeTip final : public QWidget {
    Q_OBJECT
public:
    // text is shown as given (already localised).
    WelcomeTip(const QString& systemImage, const QString& text, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }

private:
    QString m_text;
};

class WelcomeSheetView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 480;

    // loginItemRow: the open-at-login switch the owner builds over the application's
    // preferences; taken over by the view (none leaves its place empty).
    WelcomeSheetView(QWidget* loginItemRow, std::function<void()> onShowMeHow,
                     std::function<void()> onGetStarted, QWidget* parent = nullptr);

    // The three tips, localised now.
    static QStringList tipTexts();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> m_onShowMeHow;
    std::function<void()> m_onGetStarted;
};

// The sheet's window, modal to its parent window (the library window).
class WelcomeSheet final : public QDialog {
    Q_OBJECT
public:
    // application: whose quitting closes the sheet although a user's close would not (may be null).
    WelcomeSheet(QWidget* loginItemRow, std::function<void()> onShowMeHow, std::function<void()> onGetStarted,
                 QWidget* parentWindow, QObject* application);

    WelcomeSheetView* view() const { return m_view; }
    // Shows it attached to the parent window.
    void begin();
    // Removes it; the only way it closes.
    void end();

    void reject() override;
    // Watches the application's quit, which closes every window first.
    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QPointer<QObject> m_application;
    WelcomeSheetView* m_view = nullptr;
    bool m_ending = false;
};

} // namespace vesk
