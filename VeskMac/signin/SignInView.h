#pragma once
// The whole content of the sign-in window: 760 x 520, a brand column (wordmark, tagline, three
// value propositions) beside an action column (heading, the Apple and Google buttons, a hint
// for people who use the phone app, the consent sentence with its links, progress and error).
//
// It holds no sign-in logic: it reads isSigningIn and signInError of the session model and
// hands every action to SignInActions. Controls carry their accessibility identifiers as
// object names ("signIn.apple", "signIn.google", "signIn.consent", "signIn.error").
//
// Under the consent sentence one box of reserved height holds the progress, what a browser
// sign-in waits for ("signIn.waiting": the browser, or no browser at all with "signIn.copyLink"
// to take the page's link to another browser on this computer, reading "Link Copied" once it
// has), its "signIn.cancel", and the error text. While signing in everything else is disabled;
// the box stays usable, and keyboard focus moves into it (back to the pressed button after).

#include "VeskMac/signin/SignInActions.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vesk {

class BrowserSignInStatus;
class SessionModel;

// A capsule button drawn in the view's colours (the Apple and Google buttons).
class SignInCapsuleButton final : public QAbstractButton {
    Q_OBJECT
public:
    enum class Mark { apple, google };
    SignInCapsuleButton(Mark mark, const QString& text, QWidget* parent = nullptr);

    void setColors(QColor fill, QColor content, std::optional<QColor> border);
    QColor fillColor() const { return m_fill; }
    QColor contentColor() const { return m_content; }
    std::optional<QColor> borderColor() const { return m_border; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Mark m_mark;
    QColor m_fill;
    QColor m_content;
    std::optional<QColor> m_border;
};

class SignInView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int canvasWidth = 760;
    static constexpr int canvasHeight = 520;
    static constexpr int brandWidth = 350;
    // The status box under the consent sentence: its tallest state fits without a jump.
    static constexpr int statusHeight = 104;

    // The web button for "direct" builds, the native flow for "appStore" builds.
    enum class AppleButton { web, native };
    enum class ColorScheme { light, dark };
    static AppleButton appleButtonFor(const QString& distributionChannel);

    // The native flow: shows the platform's sheet for the prepared request.
    using AppleAuthorizer = std::function<QCoro::Task<AppleAuthorizationResult>(AppleIDAuthorizationRequest)>;

    SignInView(SessionModel* session, SignInActions actions, AppleButton appleButton,
               QWidget* parent = nullptr);
    ~SignInView() override;

    // How consent links open; the desktop's handler for http and https by default.
    void setOpenURL(std::function<void(const QUrl&)> openURL) { m_openURL = std::move(openURL); }
    void setAppleAuthorizer(AppleAuthorizer authorizer) { m_authorizer = std::move(authorizer); }
    // What a browser sign-in waits for (held weakly); none shows no waiting.
    void setBrowserStatus(BrowserSignInStatus* status);
    // The appearance; taken from the palette, and again on each change of it, until set.
    void setColorScheme(ColorScheme scheme);
    ColorScheme colorScheme() const { return m_scheme; }

    // The consent sentence as rich text, with the two labels linked where they are found.
    static QString consentHtml(const QString& linkColor);

protected:
    void changeEvent(QEvent* event) override;

private:
    ColorScheme schemeOfPalette() const;
    void build();
    void applyColors();
    void refresh();
    void keepFocusUseful(bool signingIn);
    void pressApple();
    QCoro::Task<void> runNativeApple();

    QPointer<SessionModel> m_session;
    SignInActions m_actions;
    AppleButton m_appleButtonKind;
    ColorScheme m_scheme = ColorScheme::light;
    bool m_schemeIsSet = false;
    AppleSignInRequest m_appleRequest;
    AppleAuthorizer m_authorizer;
    std::function<void(const QUrl&)> m_openURL;

    QWidget* m_brand = nullptr;
    QWidget* m_actionsColumn = nullptr;
    QWidget* m_hintBox = nullptr;
    QList<QLabel*> m_brandTexts;
    QLabel* m_heading = nullptr;
    QLabel* m_hint = nullptr;
    QLabel* m_consent = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_waiting = nullptr;
    QWidget* m_status = nullptr;
    QPushButton* m_copyLink = nullptr;
    QPushButton* m_cancel = nullptr;
    QPointer<BrowserSignInStatus> m_browserStatus;
    QProgressBar* m_progress = nullptr;
    SignInCapsuleButton* m_apple = nullptr;
    SignInCapsuleButton* m_google = nullptr;
    QList<QWidget*> m_icons;
    // The sign-in button last pressed, and whether focus was taken from it for the attempt.
    QPointer<QWidget> m_pressed;
    bool m_holdsFocusForAttempt = false;
    // The link Copy Link last put on the clipboard.
    QString m_copiedLink;
};

} // namespace vesk
