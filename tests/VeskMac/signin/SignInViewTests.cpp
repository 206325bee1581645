/*
 * Drives a SignInView as a user would and checks its layout, texts, focus, colours and clicks.
 * State reaches the view from two sides: the SessionModel says whether a sign-in runs and which
 * error to show, and a BrowserSignInStatus says how far the browser attempt has come. Clicks come
 * back through callbacks that count or collect in the fixture. The first group of tests sets model
 * and status by hand, while BrowserSignInViewTest runs a real attempt against a recording browser
 * launcher, so there the state changes come from the sign-in itself. Widgets are looked up by
 * object name, which ties these tests to the names the view assigns.
 */
#include "VeskMac/signin/SignInView.h"
#include "tests/VeskMac/Screenshots.h"

#include "VeskConstants/VeskConstants.h"
#include "VeskMac/signin/BrowserSignInStatus.h"
#include "VeskMac/signin/MacAuthError.h"
#include "VeskMac/signin/SessionModel.h"
#include "VeskMac/signin/SystemWebAuthenticationSession.h"
#include "VeskMac/signin/WebSignIn.h"
#include "platform/webauth/BrowserLauncher.h"
#include "platform/webauth/WebAuthenticationSession.h"
#include "tests/VeskMac/signin/SignInTestSupport.h"
#include "tests/support/RunTask.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using test::spinUntil;

// Holds the model under test and everything the view's callbacks report. Views are locals of the
// test bodies, so they are gone before the model they point to.
class SignInViewTest : public test::SessionFixture {
protected:
    void SetUp() override { model = makeModel(); }

    // Wires each action to a counter or list of the fixture, so a click leaves a trace but starts
    // no sign-in; a test that needs the signing-in state sets it on the model. Links go to
    // `opened` instead of a browser.
    std::unique_ptr<SignInView> makeView(SignInView::AppleButton kind = SignInView::AppleButton::web) {
        SignInActions actions;
        actions.apple = [this](const AppleSignInCredential& credential) { credentials.append(credential); };
        actions.google = [this] { ++googleClicks; };
        actions.appleOnTheWeb = [this] { ++webAppleClicks; };
        actions.appleFailed = [this](std::exception_ptr error) { appleFailures.append(error); };
        auto view = std::make_unique<SignInView>(model.get(), actions, kind);
        view->setOpenURL([this](const QUrl& url) { opened.append(url); });
        return view;
    }

    // Searches the whole widget tree, hidden widgets included, and returns null unless both name
    // and type match. Callers use the result unchecked, so a widget renamed in the view has to be
    // renamed here too.
    template <typename T> static T* find(QWidget& view, const char* name) {
        return view.findChild<T*>(QString::fromLatin1(name));
    }

    // Destroyed with this class's members, before the base destructor runs the event loop, which
    // is the order the fixture's teardown relies on.
    std::unique_ptr<SessionModel> model;
    QList<AppleSignInCredential> credentials;
    QList<std::exception_ptr> appleFailures;
    QList<QUrl> opened;
    int googleClicks = 0;
    int webAppleClicks = 0;
};

TEST_F(SignInViewTest, CanvasAndControls) {
    auto view = makeView();
    view->show();
    EXPECT_EQ(view->size(), QSize(760, 520));
    // The error row has to exist from the start although it is hidden; it is found here and
    // checked for visibility at the end.
    for (const char* name : {"signIn.apple", "signIn.google", "signIn.consent", "signIn.error"}) {
        EXPECT_NE(view->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    }
    // The two columns fill the canvas exactly: 350 + 410 = 760.
    EXPECT_EQ(find<QWidget>(*view, "signIn.brand")->width(), 350);
    EXPECT_EQ(find<QWidget>(*view, "signIn.actions")->width(), 410);
    EXPECT_EQ(find<QLabel>(*view, "signIn.heading")->text(), QStringLiteral("Ready to remember everything?"));
    EXPECT_EQ(find<QLabel>(*view, "signIn.tagline")->text(),
              QStringLiteral("Your place for everything worth remembering."));
    EXPECT_EQ(find<QAbstractButton>(*view, "signIn.apple")->text(), QStringLiteral("Sign in with Apple"));
    EXPECT_EQ(find<QAbstractButton>(*view, "signIn.google")->text(), QStringLiteral("Sign in with Google"));
    EXPECT_EQ(find<QAbstractButton>(*view, "signIn.apple")->height(), 44);
    EXPECT_EQ(find<QAbstractButton>(*view, "signIn.apple")->width(), 322);
    // Idle: no progress, no error row.
    EXPECT_FALSE(find<QWidget>(*view, "signIn.progress")->isVisible());
    EXPECT_FALSE(find<QWidget>(*view, "signIn.error")->isVisible());
}

TEST_F(SignInViewTest, DirectBuildsSignInWithAppleOnTheWeb) {
    // The choice by distribution name is checked on its own, because makeView() passes the button
    // kind explicitly and never goes through it.
    EXPECT_EQ(SignInView::appleButtonFor(QStringLiteral("direct")), SignInView::AppleButton::web);
    EXPECT_EQ(SignInView::appleButtonFor(QStringLiteral("appStore")), SignInView::AppleButton::native);
    auto view = makeView();
    view->show();
    QTest::mouseClick(find<QAbstractButton>(*view, "signIn.apple"), Qt::LeftButton);
    QTest::mouseClick(find<QAbstractButton>(*view, "signIn.google"), Qt::LeftButton);
    EXPECT_EQ(webAppleClicks, 1);
    EXPECT_EQ(googleClicks, 1);
    // The web button must not run the native authorizer as well, which would have handed over a
    // credential.
    EXPECT_TRUE(credentials.isEmpty());
}

TEST_F(SignInViewTest, NativeAppleButtonHandsOverTheCredentialOrTheFailure) {
    auto view = makeView(SignInView::AppleButton::native);
    // Filled in by the authorizer when the view calls it; it stays empty if the click never gets
    // that far, and the nonce comparison then fails.
    std::optional<QString> requestedNonce;
    // Stands in for the system's Apple dialog: it records the nonce it was asked with and succeeds
    // at once with an identity token and no other fields.
    view->setAppleAuthorizer(
        [&](AppleIDAuthorizationRequest request) -> QCoro::Task<AppleAuthorizationResult> {
            requestedNonce = request.nonce;
            co_return AppleAuthorizationResult::success(AppleAuthorization{
                AppleIDCredential{QByteArray("SECRET-identity"), std::nullopt, std::nullopt, std::nullopt}});
        });
    view->show();
    QTest::mouseClick(find<QAbstractButton>(*view, "signIn.apple"), Qt::LeftButton);
    // The authorizer is a coroutine, so its result may arrive on a later turn of the event loop
    // than the click.
    ASSERT_TRUE(spinUntil([&] { return credentials.size() == 1; }));
    // The request carries the SHA-256 hex of the nonce while the credential carries the raw nonce.
    // Swapping the two, or making a second nonce for the credential, breaks this equality.
    EXPECT_EQ(AppleSignInRequest::sha256Hex(credentials.at(0).nonce), requestedNonce);
    EXPECT_EQ(webAppleClicks, 0);

    // Replaces the authorizer on the same view, so this also shows that a button which has already
    // succeeded can be pressed again.
    view->setAppleAuthorizer([](AppleIDAuthorizationRequest) -> QCoro::Task<AppleAuthorizationResult> {
        co_return AppleAuthorizationResult::failure(std::make_exception_ptr(MacAuthError::cancelled()));
    });
    QTest::mouseClick(find<QAbstractButton>(*view, "signIn.apple"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return appleFailures.size() == 1; }));
    // The view passes a cancellation on like any other failure; telling it apart from a real error
    // is left to the handler.
    EXPECT_TRUE(MacAuthError::isCancellation(appleFailures.at(0)));
}

TEST_F(SignInViewTest, SigningInDisablesTheColumnAndShowsProgress) {
    auto view = makeView();
    view->show();
    // No event loop turn lies between the change and the checks, so the view has to follow the
    // model synchronously.
    model->setIsSigningIn(true);
    EXPECT_TRUE(find<QWidget>(*view, "signIn.progress")->isVisible());
    EXPECT_FALSE(find<QWidget>(*view, "signIn.apple")->isEnabled());
    EXPECT_FALSE(find<QWidget>(*view, "signIn.google")->isEnabled());
    QTest::mouseClick(find<QAbstractButton>(*view, "signIn.apple"), Qt::LeftButton);
    QTest::mouseClick(find<QAbstractButton>(*view, "signIn.google"), Qt::LeftButton);
    // Neither counter ever goes down, so a sum of zero means both clicks were swallowed by the
    // disabled buttons.
    EXPECT_EQ(webAppleClicks + googleClicks, 0);

    model->setIsSigningIn(false);
    EXPECT_FALSE(find<QWidget>(*view, "signIn.progress")->isVisible());
    // The button must work again after the attempt, not just look idle.
    QTest::mouseClick(find<QAbstractButton>(*view, "signIn.google"), Qt::LeftButton);
    EXPECT_EQ(googleClicks, 1);
}

TEST_F(SignInViewTest, ErrorTextIsShownAsItIsAndRemovedWhenCleared) {
    auto view = makeView();
    view->show();
    // Not looked up, not interpreted as markup.
    model->setSignInError(QStringLiteral("Terms of Service <b>x</b>"));
    auto* error = find<QLabel>(*view, "signIn.error");
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("Terms of Service <b>x</b>"));
    // A label returns the string it was given whatever its format, so the text check alone would
    // pass even if the tags were rendered as bold. The plain text format is what proves they are
    // shown literally.
    EXPECT_EQ(error->textFormat(), Qt::PlainText);
    model->setSignInError(std::nullopt);
    EXPECT_FALSE(error->isVisible());
}

// Every state of the status box: what it shows, that the rest of the column does not move,
// and that its controls stay usable while everything else waits.
TEST_F(SignInViewTest, StatusBoxStatesShowTheirRowsWithoutMovingTheColumn) {
    // Declared before the view, which is given its address, so that the view is destroyed first.
    BrowserSignInStatus status;
    auto view = makeView();
    view->setBrowserStatus(&status);
    view->show();
    // Maps every widget into the view's coordinates, since widgets with different parents could
    // not be compared by their own positions.
    const auto geometryOf = [&](const char* name) {
        auto* widget = find<QWidget>(*view, name);
        return QRect(widget->mapTo(view.get(), QPoint(0, 0)), widget->size());
    };
    // The status box is in this list itself: it has to keep its place and size whether its rows
    // are shown or hidden.
    const QStringList fixed{QStringLiteral("signIn.heading"), QStringLiteral("signIn.apple"),
                            QStringLiteral("signIn.google"), QStringLiteral("signIn.consent"),
                            QStringLiteral("signIn.status")};
    // Lets pending layout work finish before the baseline is taken; otherwise later cases would be
    // compared with unsettled positions.
    QApplication::processEvents();
    QList<QRect> idleGeometry;
    for (const QString& name : fixed) {
        idleGeometry << geometryOf(name.toLatin1().constData());
    }
    const QString page = QStringLiteral("https://site.example/mac/sign-in?provider=apple&state=S");

    // One row of inputs (signingIn, phase, error) and the visibility expected of each part of the
    // box. The waiting text is compared only in rows where `waiting` is true.
    struct Case {
        const char* name;
        bool signingIn;
        BrowserSignInStatus::Phase phase;
        std::optional<QString> error;
        bool progress, waiting, copyLink, cancel, errorRow;
        const char* waitingText;
    };
    // The cases run in order on one view, so each also tests the change from the one before. For
    // example, going from "no browser" to "error" has to hide the progress, waiting, Copy Link and
    // Cancel parts again while the error row appears.
    const Case cases[] = {
        {"idle", false, BrowserSignInStatus::Phase::idle, std::nullopt, false, false, false, false, false,
         ""},
        {"signing in", true, BrowserSignInStatus::Phase::idle, std::nullopt, true, false, false, false, false,
         ""},
        {"waiting for the browser", true, BrowserSignInStatus::Phase::waitingForBrowser, std::nullopt, true,
         true, false, true, false, "Waiting for your browser…"},
        {"no browser", true, BrowserSignInStatus::Phase::noBrowser, std::nullopt, true, true, true, true,
         false,
         "No browser could be opened. Copy the sign-in link, open it in a browser on this computer, and "
         "finish signing in there."},
        {"error", false, BrowserSignInStatus::Phase::idle,
         QStringLiteral("Sign in isn't available right now. Please try again."), false, false, false, false,
         true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model->setIsSigningIn(c.signingIn);
        model->setSignInError(c.error);
        // The idle rows pass a page as well, so it is the phase and not the presence of a link
        // that has to decide what is visible.
        status.setWaiting(c.phase, page);
        QApplication::processEvents();
        EXPECT_EQ(find<QWidget>(*view, "signIn.progress")->isVisible(), c.progress);
        EXPECT_EQ(find<QWidget>(*view, "signIn.waiting")->isVisible(), c.waiting);
        EXPECT_EQ(find<QWidget>(*view, "signIn.copyLink")->isVisible(), c.copyLink);
        EXPECT_EQ(find<QWidget>(*view, "signIn.cancel")->isVisible(), c.cancel);
        EXPECT_EQ(find<QWidget>(*view, "signIn.error")->isVisible(), c.errorRow);
        if (c.waiting) {
            EXPECT_EQ(find<QLabel>(*view, "signIn.waiting")->text(), QString::fromUtf8(c.waitingText));
        }
        // Cancel and Copy Link answer while the rest of the column is disabled.
        EXPECT_EQ(find<QWidget>(*view, "signIn.google")->isEnabled(), !c.signingIn);
        // A Qt widget counts as disabled when an ancestor is, whether or not it is visible. These
        // two checks therefore fail if the box is ever placed inside the part that gets disabled
        // during a sign-in.
        EXPECT_TRUE(find<QWidget>(*view, "signIn.cancel")->isEnabled());
        EXPECT_TRUE(find<QWidget>(*view, "signIn.copyLink")->isEnabled());
        // Positions in `fixed` and `idleGeometry` correspond, so index i compares a widget with
        // its own idle rectangle.
        for (qsizetype i = 0; i < fixed.size(); ++i) {
            EXPECT_EQ(geometryOf(fixed.at(i).toLatin1().constData()), idleGeometry.at(i))
                << fixed.at(i).toStdString();
        }
        // The box's rows stay inside it and the box inside the canvas.
        const QRect box = geometryOf("signIn.status");
        EXPECT_TRUE(view->rect().contains(box));
        for (const char* row : {"signIn.progress", "signIn.waiting", "signIn.cancel", "signIn.error"}) {
            // Hidden rows are skipped, because their geometry need not be up to date.
            if (find<QWidget>(*view, row)->isVisible()) {
                EXPECT_TRUE(box.contains(geometryOf(row))) << row;
            }
        }
    }
}

TEST_F(SignInViewTest, CancelEndsTheAttemptAndCopyLinkTakesTheExactPage) {
    BrowserSignInStatus status;
    int cancels = 0;
    // Only counts. Nothing ends the attempt here, so the model stays in the signing-in state after
    // the click on Cancel.
    status.onCancel = [&] { ++cancels; };
    auto view = makeView();
    view->setBrowserStatus(&status);
    view->show();
    // Written as the page was built: upper-case host and escapes are kept.
    const QString page =
        QStringLiteral("https://Site.example/mac/sign-in?provider=google&code_challenge=a-b_c"
                       "&state=S%2Bt&env=my%20key");
    model->setIsSigningIn(true);
    status.setWaiting(BrowserSignInStatus::Phase::noBrowser, page);
    // A known value beforehand keeps text left on the clipboard by something else from passing for
    // the copied link.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    auto* copyLink = find<QAbstractButton>(*view, "signIn.copyLink");
    EXPECT_EQ(copyLink->text(), QStringLiteral("Copy Link"));
    QTest::mouseClick(copyLink, Qt::LeftButton);
    // Compares the raw string: the capital S in the host, %2B and %20 must all survive. Rebuilding
    // the link from a parsed URL could normalise them and give a different text.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), page);
    // The button says it copied, until there is another link to copy.
    EXPECT_EQ(copyLink->text(), QStringLiteral("Link Copied"));
    // The phase stays the same and only the link differs, so the label has to be reset by the new
    // page and not by a change of phase.
    status.setWaiting(BrowserSignInStatus::Phase::noBrowser, page + QStringLiteral("&again=1"));
    EXPECT_EQ(copyLink->text(), QStringLiteral("Copy Link"));
    QTest::mouseClick(find<QAbstractButton>(*view, "signIn.cancel"), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
}

TEST_F(SignInViewTest, FocusGoesToTheAttemptAndBackToThePressedButton) {
    BrowserSignInStatus status;
    auto view = makeView();
    view->setBrowserStatus(&status);
    view->show();
    // Qt reports a focus widget only for the active window, so every check below depends on this
    // activation having taken effect.
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == view.get(); }));
    const QString page = QStringLiteral("https://site.example/mac/sign-in?provider=google&state=S");
    const auto focused = [] {
        QWidget* focus = QApplication::focusWidget();
        return focus ? focus->objectName() : QStringLiteral("none");
    };
    // Both buttons are tried on the same view, so focus returning to one fixed button, or to the
    // one from the previous round, would be noticed.
    for (const char* pressed : {"signIn.google", "signIn.apple"}) {
        SCOPED_TRACE(pressed);
        auto* button = find<QAbstractButton>(*view, pressed);
        // click() does not move the focus the way a real mouse press can, so the focus is set
        // first.
        button->setFocus();
        ASSERT_EQ(focused(), QString::fromLatin1(pressed));
        button->click();
        // The press starts the attempt: never the consent sentence's links.
        model->setIsSigningIn(true);
        // The pressed button has just been disabled while it had the focus. Qt then moves the
        // focus along the tab chain by itself, so the view has to place it deliberately.
        EXPECT_NE(focused(), QStringLiteral("signIn.consent"));
        status.setWaiting(BrowserSignInStatus::Phase::waitingForBrowser, page);
        EXPECT_EQ(focused(), QStringLiteral("signIn.cancel"));
        status.setWaiting(BrowserSignInStatus::Phase::noBrowser, page);
        // Copy Link has appeared next to Cancel by now, but its arrival must not take the focus
        // from where the user already is.
        EXPECT_EQ(focused(), QStringLiteral("signIn.cancel"));
        // The status ends before the model does. A disabled widget cannot take the focus, so the
        // pressed button can only get it back once the second call has enabled it.
        status.setWaiting(BrowserSignInStatus::Phase::idle, QString());
        model->setIsSigningIn(false);
        EXPECT_EQ(focused(), QString::fromLatin1(pressed));
    }
}

// The browser sign-in as the window shows it, over the real web-authentication session with a
// browser opener that fails or works.
class BrowserSignInViewTest : public SignInViewTest {
protected:
    void SetUp() override {
        // The base class creates the model, so it has to run before restore() can be called.
        SignInViewTest::SetUp();
        test::runTask(model->restore());
    }

    // Starts a sign-in through the page; its redeemed code lands in `redeemed`.
    void startSignIn() {
        // The attempt gets a factory instead of a finished session; the sessions it makes share
        // the fixture's launcher, which a test can set to fail and ask what was opened.
        auto attempt = std::make_shared<SystemWebAuthenticationSession>(
            [this] { return std::make_unique<WebAuthenticationSession>(launcher, nullptr); });
        // Connected before the sign-in starts, so the first phase change is not missed by the
        // view.
        attempt->setStatus(&status);
        // The callback shares ownership of the attempt, which keeps it alive for as long as the
        // status holds this callback.
        status.onCancel = [attempt] { attempt->cancel(); };
        running = attempt;
        WebSignIn webSignIn{*Url::parse(QStringLiteral("https://site.example")), std::nullopt, 7, attempt,
                            [this](QString code, QString) -> QCoro::Task<AuthResponse> {
                                redeemed << code;
                                co_return test::makeResponse();
                            }};
        // Copies webSignIn into the closure, because startSignIn() returns while the sign-in is
        // still waiting for the browser.
        SessionModel::SignInOperation operation = [webSignIn]() -> QCoro::Task<AuthResponse> {
            auto signIn = webSignIn.signIn(WebSignInProvider::apple, nullptr);
            co_return co_await signIn;
        };
        // The task is kept, not awaited: it stays suspended until the test sends a callback or
        // cancels. QCoro tasks start at once, so the attempt has already run to its first
        // suspension when this returns.
        signing = std::make_unique<QCoro::Task<void>>(
            model->signIn(SignInMethod::apple, SignInFlow::web, std::nullopt, std::nullopt, operation));
    }

    std::shared_ptr<RecordingBrowserLauncher> launcher = std::make_shared<RecordingBrowserLauncher>();
    BrowserSignInStatus status;
    // Lets a test reach the web-authentication session in progress and hand it a callback as the
    // browser would.
    std::shared_ptr<SystemWebAuthenticationSession> running;
    std::unique_ptr<QCoro::Task<void>> signing;
    QStringList redeemed;
};

TEST_F(BrowserSignInViewTest, WithoutABrowserTheLinkFinishesTheSignInFromAnyBrowser) {
    auto view = makeView();
    view->setBrowserStatus(&status);
    view->show();
    // Has to come before startSignIn(), which already tries to open the browser.
    launcher->setFailing(true);
    startSignIn();
    ASSERT_TRUE(spinUntil([&] { return status.phase() == BrowserSignInStatus::Phase::noBrowser; }));
    EXPECT_TRUE(find<QWidget>(*view, "signIn.copyLink")->isVisible());
    // Not the generic failure: the attempt waits on.
    EXPECT_FALSE(find<QWidget>(*view, "signIn.error")->isVisible());
    EXPECT_TRUE(model->isSigningIn());

    QTest::mouseClick(find<QAbstractButton>(*view, "signIn.copyLink"), Qt::LeftButton);
    const QString copied = QGuiApplication::clipboard()->text();
    // The state is new for each attempt, so the test reads it from the copied link, just as the
    // page in the user's browser would receive it.
    const auto page = Url::parse(copied);
    ASSERT_TRUE(page);
    EXPECT_TRUE(copied.startsWith(QStringLiteral("https://site.example/mac/sign-in?provider=apple&")));
    // The browser the user picked answers; the callback reaches the waiting attempt.
    const auto state = WebSignIn::queryValue(QStringLiteral("state"), *page->queryItems());
    ASSERT_TRUE(state && running->runningSession());
    EXPECT_TRUE(running->runningSession()->handleCallback(QStringLiteral("vesk-mac-auth://callback?state=") +
                                                          *state + QStringLiteral("&code=one-time")));
    ASSERT_TRUE(spinUntil([&] { return model->isSignedIn(); }));
    // Comparing the whole list also shows that the code was redeemed once and not twice.
    EXPECT_EQ(redeemed, QStringList{QStringLiteral("one-time")});
    EXPECT_EQ(status.phase(), BrowserSignInStatus::Phase::idle);
    EXPECT_FALSE(find<QWidget>(*view, "signIn.waiting")->isVisible());
}

TEST_F(BrowserSignInViewTest, CancelWhileWaitingForTheBrowserEndsTheAttemptQuietly) {
    auto view = makeView();
    view->setBrowserStatus(&status);
    view->show();
    startSignIn();
    // No wait is needed, because the eagerly started task has opened the page before startSignIn()
    // returns.
    ASSERT_EQ(launcher->opened().size(), 1);
    EXPECT_EQ(status.phase(), BrowserSignInStatus::Phase::waitingForBrowser);
    EXPECT_TRUE(find<QWidget>(*view, "signIn.waiting")->isVisible());
    EXPECT_FALSE(find<QWidget>(*view, "signIn.copyLink")->isVisible());
    QTest::mouseClick(find<QAbstractButton>(*view, "signIn.cancel"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !model->isSigningIn(); }));
    EXPECT_FALSE(model->isSignedIn());
    // A cancellation ends the attempt without an error text, unlike a failure.
    EXPECT_EQ(model->signInError(), std::nullopt);
    EXPECT_EQ(status.phase(), BrowserSignInStatus::Phase::idle);
    // No callback arrived, so there was no code to redeem.
    EXPECT_TRUE(redeemed.isEmpty());
    EXPECT_TRUE(find<QWidget>(*view, "signIn.google")->isEnabled());
}

TEST_F(SignInViewTest, ConsentLinksOpenThroughTheWindowsHandler) {
    const QString html = SignInView::consentHtml(QStringLiteral("#7859e3"));
    const auto terms = VeskConstants::termsOfServiceURL();
    const auto privacy = VeskConstants::privacyPolicyURL();
    ASSERT_TRUE(terms && privacy);
    // Together the three checks pin the wording around both links and their order, while the link
    // attributes between them, such as the colour, are left open.
    EXPECT_TRUE(
        html.startsWith(QStringLiteral("By signing in, you agree to the <a href=\"") + terms->toString()));
    EXPECT_TRUE(
        html.contains(QStringLiteral("\">Terms of Service</a> and <a href=\"") + privacy->toString()));
    EXPECT_TRUE(html.endsWith(QStringLiteral("\">Privacy Policy</a>.")));

    auto view = makeView();
    auto* consent = find<QLabel>(*view, "signIn.consent");
    // Emits the label's signal directly, since where a link could be clicked depends on how the
    // text is laid out.
    Q_EMIT consent->linkActivated(terms->toString());
    EXPECT_EQ(opened, QList<QUrl>{terms->toQUrl()});
}

TEST_F(SignInViewTest, ButtonColoursFollowTheAppearance) {
    auto view = makeView();
    auto* apple = find<SignInCapsuleButton>(*view, "signIn.apple");
    auto* google = find<SignInCapsuleButton>(*view, "signIn.google");
    // The Apple button swaps black and white between the schemes. The Google button keeps its
    // white fill and dark text in both, and only its border changes.
    view->setColorScheme(SignInView::ColorScheme::light);
    EXPECT_EQ(apple->fillColor(), QColor(Qt::black));
    EXPECT_EQ(apple->contentColor(), QColor(Qt::white));
    EXPECT_EQ(google->fillColor(), QColor(Qt::white));
    EXPECT_EQ(google->contentColor(), QColor(0x1F1F1F));
    EXPECT_EQ(google->borderColor(), QColor(0x747775));
    view->setColorScheme(SignInView::ColorScheme::dark);
    EXPECT_EQ(apple->fillColor(), QColor(Qt::white));
    EXPECT_EQ(apple->contentColor(), QColor(Qt::black));
    EXPECT_EQ(google->fillColor(), QColor(Qt::white));
    EXPECT_EQ(google->contentColor(), QColor(0x1F1F1F));
    EXPECT_EQ(google->borderColor(), QColor(0x8E918F));
}

// Renders the window on a real display (xcb under Xvfb) into docs/screenshots when
// VESK_SCREENSHOT_DIR names that folder, else into a temporary one:
//   VESK_TEST_QPA_PLATFORM=xcb VESK_SCREENSHOT_DIR=docs/screenshots bash tools/with-test-services.sh
//     build/dev/bin/VeskMac_signin_tests --gtest_filter='*SignInWindowScreenshot*'
TEST_F(SignInViewTest, SignInWindowScreenshot) {
    VESK_SCREENSHOT_FOLDER(folder);

    auto view = makeView();
    view->setWindowTitle(QStringLiteral("Sign In"));
    view->setColorScheme(SignInView::ColorScheme::light);
    view->show();
    // Sizes, positions and grabbed pixels mean little before the window system has shown the
    // window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    for (const char* name : {"signIn.apple", "signIn.google", "signIn.consent"}) {
        auto* control = view->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(control, nullptr) << name;
        EXPECT_TRUE(control->isVisible()) << name;
        EXPECT_TRUE(view->rect().contains(QRect(control->mapTo(view.get(), QPoint(0, 0)), control->size())))
            << name;
    }
    const QImage idle = view->grab().toImage();
    // The grab is in device pixels: at a ratio of 2 the image is 1520 by 1040.
    EXPECT_EQ(idle.size(), QSize(760, 520) * view->devicePixelRatioF());
    // The brand column is the brand colour, the action column the window background.
    EXPECT_EQ(idle.pixelColor(10, 500), QColor(0x7A42CF));
    // The brand column ends at x = 350, so 750 lies near the right edge of the action column.
    EXPECT_EQ(idle.pixelColor(750, 10), QColor(0xFCFBFE));
    ASSERT_TRUE(idle.save(folder + QStringLiteral("/sign-in.png")));

    model->setSignInError(QStringLiteral("Vesk couldn't sign you in. Please try again."));
    ASSERT_TRUE(view->findChild<QWidget*>(QStringLiteral("signIn.error"))->isVisible());
    ASSERT_TRUE(view->grab().toImage().save(folder + QStringLiteral("/sign-in-error.png")));

    // A browser sign-in under way: waiting for the browser, and with no browser to open.
    BrowserSignInStatus status;
    view->setBrowserStatus(&status);
    // The error from the previous picture is cleared first, so that it does not show up in the
    // waiting ones.
    model->setSignInError(std::nullopt);
    model->setIsSigningIn(true);
    const QString page = QStringLiteral("https://site.example/mac/sign-in?provider=apple&state=S");
    status.setWaiting(BrowserSignInStatus::Phase::waitingForBrowser, page);
    // Lets the changed rows be laid out before the picture is taken.
    QApplication::processEvents();
    ASSERT_TRUE(view->findChild<QWidget*>(QStringLiteral("signIn.cancel"))->isVisible());
    ASSERT_TRUE(view->grab().toImage().save(folder + QStringLiteral("/sign-in-waiting.png")));
    status.setWaiting(BrowserSignInStatus::Phase::noBrowser, page);
    QApplication::processEvents();
    ASSERT_TRUE(view->findChild<QWidget*>(QStringLiteral("signIn.copyLink"))->isVisible());
    ASSERT_TRUE(view->grab().toImage().save(folder + QStringLiteral("/sign-in-no-browser.png")));
    model->setIsSigningIn(false);
}

} // namespace
} // namespace vesk
