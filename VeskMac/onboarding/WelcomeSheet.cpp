/*
 * Builds the welcome sheet's content and guards how its window may close. The view hands button
 * clicks and an unhandled Return to the owner's callbacks and closes nothing itself; the owner
 * then calls end(). One flag, m_ending, decides whether a close request is accepted: begin()
 * clears it, and end() or the application's quit sets it.
 */
#include "VeskMac/onboarding/WelcomeSheet.h"

#include "VeskMac/onboarding/HowToSaveWindow.h"
#include "VeskMac/onboarding/OnboardingComponents.h"
#include "VeskMac/shell/VeskPalette.h"
#include "VeskMac/shell/VeskStyles.h"
#include "platform/desktop/DesktopWindows.h"
#include "platform/foundation/Localization.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace vesk {

using localization::VeskMac;

namespace {

struct Tip {
    const char* systemImage;
    const char* text;
};

const Tip tips[] = {
    {"sidebar.right", "Start dragging in any app and the shelf slides in from the screen edge."},
    {"doc.on.clipboard", "Paste a link with File, then New Vesk from Clipboard."},
};

} // namespace

// The text is also the accessible name, so the icon and label read as one tip.
WelcomeTip::WelcomeTip(const QString& systemImage, const QString& text, QWidget* parent)
    : QWidget(parent), m_text(text) {
    setObjectName(QStringLiteral("welcome.tip"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(
        new SymbolTile(systemImage, 30, 8, 14, VeskPalette::accentSoft(), VeskPalette::accent(), this), 0,
        Qt::AlignTop);
    row->addWidget(onboardingLabel(text, 13, QFont::Normal, &VeskPalette::textPrimary(), this, true), 1,
                   Qt::AlignVCenter);
    setAccessibleName(text);
}

// Keeps the order of the table, one text for each entry, which the constructor relies on to pair
// texts with symbols.
QStringList WelcomeSheetView::tipTexts() {
    QStringList texts;
    for (const Tip& tip : tips)
        texts.append(localized(VeskMac, tip.text));
    return texts;
}

// Both callbacks must be callable: they are invoked without a check, and an empty std::function
// throws.
WelcomeSheetView::WelcomeSheetView(QWidget* loginItemRow, std::function<void()> onShowMeHow,
                                   std::function<void()> onGetStarted, QWidget* parent)
    : QWidget(parent), m_onShowMeHow(std::move(onShowMeHow)), m_onGetStarted(std::move(onGetStarted)) {
    setObjectName(QStringLiteral("welcome.sheet"));
    setAutoFillBackground(true);
    setPaletteColor(this, QPalette::Window, VeskPalette::background());
    setFixedWidth(contentWidth);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(16);
    // The wordmark's colour is resolved here, once, from the palette the view has at construction.
    column->addWidget(new VeskWordmark(30, VeskPalette::accent().resolved(appearanceOf(palette())), this));

    auto* heading = new QVBoxLayout;
    heading->setSpacing(6);
    auto* title = onboardingLabel(localized(VeskMac, "Welcome to Vesk for Linux"), 22, QFont::Bold,
                                  &VeskPalette::textPrimary(), this, true);
    title->setAccessibleDescription(localized(VeskMac, "Heading"));
    heading->addWidget(title);
    heading->addWidget(onboardingLabel(
        localized(VeskMac, "Everything you've saved is here. On this computer, you save by dragging."), 14,
        QFont::Normal, &VeskPalette::textSecondary(), this, true));
    column->addLayout(heading);

    auto* tipColumn = new QVBoxLayout;
    tipColumn->setSpacing(12);
    const QStringList texts = tipTexts();
    // The index is shared: texts[i] was made from tips[i], so each symbol lands beside its own
    // text.
    for (qsizetype i = 0; i < texts.size(); ++i)
        tipColumn->addWidget(new WelcomeTip(QString::fromLatin1(tips[i].systemImage), texts[i], this));
    column->addLayout(tipColumn);

    if (loginItemRow) {
        // From here the row is a child of the view and is deleted with it.
        loginItemRow->setParent(this);
        column->addWidget(loginItemRow);
    }

    auto* buttons = new QHBoxLayout;
    auto* showMeHow = new VeskSecondaryButton(localized(VeskMac, "Show Me How"), false, this);
    showMeHow->setObjectName(QStringLiteral("welcome.showMeHow"));
    connect(showMeHow, &QAbstractButton::clicked, this, [this] { m_onShowMeHow(); });
    auto* getStarted = new VeskPrimaryButton(localized(VeskMac, "Get Started"), false, this);
    getStarted->setObjectName(QStringLiteral("welcome.getStarted"));
    connect(getStarted, &QAbstractButton::clicked, this, [this] { m_onGetStarted(); });
    buttons->addWidget(showMeHow);
    buttons->addStretch(1);
    buttons->addWidget(getStarted);
    column->addLayout(buttons);
}

// A key press reaches the view when the focused child ignores it, since Qt passes it on to the
// parent. Both the main Return key and the keypad's Enter count.
void WelcomeSheetView::keyPressEvent(QKeyEvent* event) {
    // Get Started is the default action: Return that no control inside took.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        // Nothing of the view is used after this call, because the callback may end the sheet.
        m_onGetStarted();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The window flags ask for a title without a close button, but a window manager can still request
// a close, which closeEvent() has to answer.
WelcomeSheet::WelcomeSheet(QWidget* loginItemRow, std::function<void()> onShowMeHow,
                           std::function<void()> onGetStarted, QWidget* parentWindow, QObject* application)
    : QDialog(parentWindow, Qt::Sheet | Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_application(application) {
    setWindowTitle(localized(VeskMac, "Welcome to Vesk for Linux"));
    setWindowModality(Qt::WindowModal);
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new WelcomeSheetView(loginItemRow, std::move(onShowMeHow), std::move(onGetStarted), this);
    layout->addWidget(m_view);
    // Holds the dialog at the view's size hint, so the user cannot resize it and it follows the
    // content's height.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    if (m_application)
        m_application->installEventFilter(this);
}

bool WelcomeSheet::eventFilter(QObject* watched, QEvent* event) {
    // m_application turns null when the application object goes first, hence the null test. The
    // filter sees Quit before the application handles it, so the flag is set by the time its
    // windows are asked to close.
    if (watched != nullptr && watched == m_application && event->type() == QEvent::Quit)
        m_ending = true;
    return QDialog::eventFilter(watched, event);
}

void WelcomeSheet::begin() {
    // An earlier end() leaves the flag set, and a sheet shown again would then accept a user's
    // close.
    m_ending = false;
    // The constructor's setModal(false) leaves the dialog non-modal, so modality is set again
    // before it is shown.
    setWindowModality(Qt::WindowModal);
    bringForward(*this);
}

void WelcomeSheet::end() {
    m_ending = true;
    // Hiding sends no close event, so this does not pass through closeEvent().
    hide();
}

void WelcomeSheet::reject() {
    // Escape: only the two buttons close the sheet.
}

// The base version is not called: it would go through reject(), which does nothing here, and then
// ignore the event because the sheet is still visible, blocking the quit too.
void WelcomeSheet::closeEvent(QCloseEvent* event) {
    if (m_ending)
        event->accept();
    else
        event->ignore();
}

} // namespace vesk
