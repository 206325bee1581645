/*
 * Builds the window that explains saving by drag and drop. HowToSaveWindow is a thin frame around
 * FirstRunView, which stacks a title, an intro card with chips, the drop place cards, a sign-out
 * hint and the Done button. Clicks go out through the callbacks handed down the constructors, and
 * neither Done nor Sign Out closes the window here: that is left to the callbacks. The session's
 * user comes in through setUser, which decides whether the hint shows. Closing the window reports
 * through onClose, apart from onDone.
 */
#include "VeskMac/onboarding/HowToSaveWindow.h"

#include "VeskMac/onboarding/OnboardingComponents.h"
#include "VeskMac/shell/VeskStyles.h"
#include "VeskMac/signin/SessionModel.h"
#include "VeskMac/signin/Symbols.h"
#include "platform/foundation/Localization.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace vesk {

using localization::VeskMac;

namespace {

// Opens its own painter on the widget, so it may be called only from that widget's paintEvent. The
// painter ends on return, which lets the caller paint over the fill with another. The colour is
// resolved at each paint, so a repaint picks up a changed palette.
void fillRounded(QWidget* widget, qreal radius, const DynamicColor& fill) {
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill.resolved(appearanceOf(widget->palette())));
    painter.drawRoundedRect(QRectF(widget->rect()), radius, radius);
}

// A chip: the text on a capsule of the raised surface.
class Chip final : public QLabel {
public:
    Chip(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setObjectName(QStringLiteral("firstRun.chip"));
        setFont(systemFont(12, QFont::DemiBold));
        setTextColor(this, VeskPalette::accentText());
        setContentsMargins(12, 0, 12, 0);
        setFixedHeight(26);
        setAlignment(Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        // The capsule goes first, as it would cover the text if painted after it. Half the height
        // of 26 gives a radius of 13, which makes the ends full half circles.
        fillRounded(this, height() / 2.0, VeskPalette::surface());
        QLabel::paintEvent(event);
    }
};

// The texts are the untranslated English ones; FirstRunView passes title and detail through
// localized() when it builds the cards, so the table itself needs no language at start-up.
struct DropPlace {
    const char* systemImage;
    const char* title;
    const char* detail;
};

const DropPlace dropPlaces[] = {
    {"sidebar.right", "The shelf", "Slides in from the screen edge when you start dragging."},
    {"macwindow", "The Vesk window", "Drop anywhere on it, or on a list in the sidebar."},
};

} // namespace

// The two colours are kept as pointers and read at each paint, so they must outlive the tile: a
// temporary passed here would be left dangling.
SymbolTile::SymbolTile(QString systemImage, int tileSize, qreal cornerRadius, int glyphSize,
                       const DynamicColor& fill, const DynamicColor& ink, QWidget* parent)
    : QWidget(parent), m_systemImage(std::move(systemImage)), m_radius(cornerRadius), m_glyph(glyphSize),
      m_fill(&fill), m_ink(&ink) {
    setFixedSize(tileSize, tileSize);
}

void SymbolTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppearanceMatch appearance = appearanceOf(palette());
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_fill->resolved(appearance));
    painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    // A glyph of 14 in a tile of 30 gets a box at 8, 8.
    QRectF box(0, 0, m_glyph, m_glyph);
    box.moveCenter(QRectF(rect()).center());
    Symbols::paintOrDot(painter, m_systemImage, box, m_ink->resolved(appearance));
}

// The title and detail arrive already localized, and are shown and joined for the accessible name
// as they are.
DropPlaceCard::DropPlaceCard(const QString& systemImage, const QString& title, const QString& detail,
                             QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("firstRun.place"));
    setMinimumHeight(140);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    column->addWidget(
        new SymbolTile(systemImage, 30, 8, 14, VeskPalette::surface(), VeskPalette::accent(), this));
    column->addWidget(onboardingLabel(title, 13, QFont::DemiBold, &VeskPalette::textPrimary(), this));
    column->addWidget(onboardingLabel(detail, 12, QFont::Normal, &VeskPalette::textSecondary(), this, true));
    // Takes up the height left over from the minimum of 140, so the symbol and the texts stay at
    // the top instead of spreading out.
    column->addStretch(1);
    // Read as one element: the title and the detail together.
    setAccessibleName(title + QStringLiteral(", ") + detail);
}

void DropPlaceCard::paintEvent(QPaintEvent*) {
    fillRounded(this, 14, VeskPalette::surfaceSubtle());
}

// The callback is moved into the click's connection and called unchecked, so it must not be empty.
ExistingAccountHint::ExistingAccountHint(std::function<void()> onSignOut, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("firstRun.hint"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    // Tile and glyph are both 16, the corners are square and the fill is the hint's own
    // background, so only the symbol is seen.
    auto* phone = new SymbolTile(QStringLiteral("iphone"), 16, 0, 16, VeskPalette::noticeBackground(),
                                 VeskPalette::noticeIcon(), this);
    row->addWidget(phone, 0, Qt::AlignVCenter);
    row->addWidget(
        onboardingLabel(
            localized(VeskMac, "Already use Vesk on iPhone? Sign out and choose the same sign-in."), 12,
            QFont::Normal, &VeskPalette::noticeText(), this, true),
        1, Qt::AlignVCenter);
    row->addSpacing(8);
    auto* signOut = new QPushButton(localized(VeskMac, "Sign Out"), this);
    signOut->setObjectName(QStringLiteral("firstRun.signOut"));
    // Keeps Sign Out from acting as an automatic default button, which Return could press; Return
    // is meant for Done.
    signOut->setAutoDefault(false);
    connect(signOut, &QPushButton::clicked, this, [onSignOut = std::move(onSignOut)] { onSignOut(); });
    row->addWidget(signOut, 0, Qt::AlignVCenter);
}

void ExistingAccountHint::paintEvent(QPaintEvent*) {
    fillRounded(this, 12, VeskPalette::noticeBackground());
}

// The texts are looked up on the first call and kept for the life of the process, so the order
// here is the order of the chips.
const QStringList& FirstRunView::chipTexts() {
    static const QStringList texts{localized(VeskMac, "A link"), localized(VeskMac, "An image"),
                                   localized(VeskMac, "A PDF"), localized(VeskMac, "Text with a link")};
    return texts;
}

// The session may be null, in which case the hint stays hidden. Both callbacks are called
// unchecked and must not be empty.
FirstRunView::FirstRunView(SessionModel* session, std::function<void()> onDone,
                           std::function<void()> onSignOut, QWidget* parent)
    : QWidget(parent), m_onDone(std::move(onDone)), m_onSignOut(std::move(onSignOut)) {
    setAutoFillBackground(true);
    setPaletteColor(this, QPalette::Window, VeskPalette::background());
    // The fixed width is what the word-wrapped labels below work their height out from.
    setFixedWidth(contentWidth);
    setMinimumHeight(minimumContentHeight);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 16, 28, 20);
    column->setSpacing(14);

    auto* title = onboardingLabel(localized(VeskMac, "Saving to Vesk"), 24, QFont::Bold,
                                  &VeskPalette::textPrimary(), this);
    // Adds to the column's top margin of 16, so the title starts 34 below the top edge.
    title->setContentsMargins(0, 18, 0, 0);
    column->addWidget(title);

    // The intro card.
    class IntroCard final : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent*) override { fillRounded(this, 16, VeskPalette::accentSoft()); }
    };
    auto* intro = new IntroCard(this);
    auto* introRow = new QHBoxLayout(intro);
    introRow->setContentsMargins(20, 20, 20, 20);
    introRow->setSpacing(18);
    introRow->addWidget(new SymbolTile(QStringLiteral("tray.and.arrow.down.fill"), 48, 12, 22,
                                       VeskPalette::surface(), VeskPalette::accent(), intro),
                        0, Qt::AlignTop);
    auto* introText = new QVBoxLayout;
    introText->setSpacing(8);
    introText->addWidget(onboardingLabel(localized(VeskMac, "Drag it onto Vesk"), 18, QFont::Bold,
                                         &VeskPalette::textPrimary(), intro));
    introText->addWidget(
        onboardingLabel(localized(VeskMac, "Every drop becomes a Vesk, with no form to fill in. You can "
                                           "change its list or undo right after."),
                        13, QFont::Normal, &VeskPalette::textSecondary(), intro, true));
    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    for (const QString& text : chipTexts())
        chips->addWidget(new Chip(text, intro));
    // Keeps the chips at their own width on the left; without it they would share out the whole
    // line.
    chips->addStretch(1);
    introText->addLayout(chips);
    introRow->addLayout(introText, 1);
    column->addWidget(intro);

    column->addWidget(onboardingLabel(localized(VeskMac, "Where you can drop"), 12, QFont::DemiBold,
                                      &VeskPalette::textTertiary(), this));
    auto* places = new QHBoxLayout;
    places->setSpacing(12);
    for (const DropPlace& place : dropPlaces)
        places->addWidget(new DropPlaceCard(QString::fromLatin1(place.systemImage),
                                            localized(VeskMac, place.title), localized(VeskMac, place.detail),
                                            this),
                          1, Qt::AlignTop);
    column->addLayout(places);

    // Goes through the member because the parameter of the same purpose was moved from in the
    // initializer list.
    m_hint = new ExistingAccountHint([this] { m_onSignOut(); }, this);
    column->addWidget(m_hint);
    column->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_done = new VeskPrimaryButton(localized(VeskMac, "Done"), false, this);
    m_done->setObjectName(QStringLiteral("firstRun.done"));
    connect(m_done, &QAbstractButton::clicked, this, [this] { m_onDone(); });
    buttons->addWidget(m_done);
    column->addLayout(buttons);

    if (session) {
        // The signal reports later changes, so the present user is also set once by hand below.
        // With this view as the context, the connection ends when either the view or the session
        // is destroyed, and the captured pointer is not used after that.
        connect(session, &SessionModel::userChanged, this, [this, session] { setUser(session->user()); });
        setUser(session->user());
    } else {
        setUser(std::nullopt);
    }
}

void FirstRunView::keyPressEvent(QKeyEvent* event) {
    // Done is the default action: Return that no control inside took.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Accepting stops the key here, so it does not travel on to the window. The keypad's Enter
        // counts as Return.
        event->accept();
        m_onDone();
        return;
    }
    QWidget::keyPressEvent(event);
}

// A signed-in user with a count of 0 gets the hint, and one with a count of 1 does not. With
// nobody signed in there is no account to leave, so the answer is false.
bool FirstRunView::showsHint(const std::optional<AuthUser>& user) {
    return user && user->lifetimeProcessedOwnedVeskCount == 0;
}

void FirstRunView::setUser(const std::optional<AuthUser>& user) {
    m_hint->setVisible(showsHint(user));
}

// Asks for the hint's own hidden flag. isVisible() would also be false while the window is not on
// screen, whatever setUser had decided.
bool FirstRunView::isHintShown() const {
    return !m_hint->isHidden();
}

// CustomizeWindowHint turns the default decorations off, leaving the title and the close button
// that are asked for: no minimize or maximize.
HowToSaveWindow::HowToSaveWindow(SessionModel* session, std::function<void()> onDone,
                                 std::function<void()> onSignOut, QWidget* parent)
    : QWidget(parent,
              Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
    setObjectName(QStringLiteral("firstRun"));
    setWindowTitle(localized(VeskMac, "Saving to Vesk"));
    // Closing only hides the window, so the same object can be presented again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new FirstRunView(session, std::move(onDone), std::move(onSignOut), this);
    layout->addWidget(m_view);
    // Ties the window to its content's size hint: it cannot be resized by hand, and it adapts when
    // the hint appears or goes.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void HowToSaveWindow::present() {
    presentCentred(this);
}

// Runs for a close from the title bar as well as for one made by code, so onClose must cope with
// both.
void HowToSaveWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    onClose();
}

} // namespace vesk
