#pragma once
// The how-to-save window ("Saving to Vesk", identifier "firstRun"): how saving works on the
// desktop, the four places that take drops, and, for an account of which nothing has been
// processed yet, a hint to sign in again the way the phone app does.
//
// FirstRunView holds no flow logic: Done and the hint's Sign Out go to the owner's callbacks.
// Object names: "firstRun.done", "firstRun.signOut"; for tests "firstRun.hint" (the hint),
// "firstRun.chip" (each chip) and "firstRun.place" (each drop-place card).

#include "VeskAPI/auth/AuthUser.h"
#include "VeskMac/shell/VeskPalette.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace vesk {

class SessionModel;
class VeskPrimaryButton;

// A rounded tile with a symbol in it by name ("sidebar.right", "macwindow",
// "tray.and.arrow.down.fill", "fork.knife", ...). An unknown name draws a dot.
class SymbolTile final : public QWidget {
    Q_OBJECT
public:
    SymbolTile(QString systemImage, int tileSize, qreal cornerRadius, int glyphSize, const DynamicColor& fill,
               const DynamicColor& ink, QWidget* parent = nullptr);

    const QString& systemImage() const { return m_systemImage; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_systemImage;
    qreal m_radius;
    int m_glyph;
    const DynamicColor* m_fill;
    const DynamicColor* m_ink;
};

// One place that takes drops: symbol, title and detail on a subtle card.
class DropPlaceCard final : public QWidget {
    Q_OBJECT
public:
    DropPlaceCard(const QString& systemImage, const QString& title, const QString& detail,
                  QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// "Already use Vesk on iPhone? ..." with its Sign Out button.
class ExistingAccountHint final : public QWidget {
    Q_OBJECT
public:
    explicit ExistingAccountHint(std::function<void()> onSignOut, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class FirstRunView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 760;
    static constexpr int minimumContentHeight = 520;

    // session may be null (then setUser drives the hint).
    FirstRunView(SessionModel* session, std::function<void()> onDone, std::function<void()> onSignOut,
                 QWidget* parent = nullptr);

    // The hint shows only for a user record whose processed count is present and 0.
    static bool showsHint(const std::optional<AuthUser>& user);
    void setUser(const std::optional<AuthUser>& user);
    bool isHintShown() const;

    static const QStringList& chipTexts();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::function<void()> m_onDone;
    std::function<void()> m_onSignOut;
    ExistingAccountHint* m_hint = nullptr;
    VeskPrimaryButton* m_done = nullptr;
};

// The window around FirstRunView: titled "Saving to Vesk", closable only, sized to the view.
// The title bar's close button closes it without an event; onClose follows every close.
class HowToSaveWindow final : public QWidget {
    Q_OBJECT
public:
    HowToSaveWindow(SessionModel* session, std::function<void()> onDone, std::function<void()> onSignOut,
                    QWidget* parent = nullptr);

    FirstRunView* view() const { return m_view; }
    // Centres the window on its screen, shows it and brings it to the front.
    void present();

    std::function<void()> onClose = [] {};

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    FirstRunView* m_view = nullptr;
};

} // namespace vesk
