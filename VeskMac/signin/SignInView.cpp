/*
 * Draws the sign-in window, a brand column beside an action column, and keeps it in step with a
 * sign-in attempt that runs elsewhere. The constructor builds the widgets once, then colours them
 * and fills in their state; later changes go through applyColors() for the scheme and refresh()
 * for the attempt. Button presses leave through the callbacks in SignInActions, and their outcome
 * comes back as signals from the session and the browser status, which both lead to refresh(). The
 * view itself remembers just the pressed button, the copied link and whether it moved the focus
 * for an attempt.
 */
#include "VeskMac/signin/SignInView.h"

#include "VeskConstants/VeskConstants.h"
#include "VeskMac/signin/BrowserSignInStatus.h"
#include "VeskMac/signin/MacAuthError.h"
#include "VeskMac/signin/SessionModel.h"
#include "VeskMac/signin/Symbols.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/async/Detached.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace vesk {

namespace {

// The palette entries this window uses: light and dark sRGB values.
struct Dynamic {
    QColor light;
    QColor dark;
    QColor in(SignInView::ColorScheme scheme) const {
        return scheme == SignInView::ColorScheme::dark ? dark : light;
    }
};
const Dynamic kBrandPanel{QColor(0x7A42CF), QColor(0x5B33A8)};
const Dynamic kWindowBackground{QColor(0xFCFBFE), QColor(0x201E28)};
const Dynamic kTextPrimary{QColor(0x1B1924), QColor(0xF3F1F8)};
const Dynamic kTextTertiary{QColor(0x5F5B6B), QColor(0xB2ADBE)};
const Dynamic kAccent{QColor(0x7859E3), QColor(0x9C84F2)};
const Dynamic kSubtleFill{QColor(0xF3F1F7), QColor(0x2A2833)};
const Dynamic kErrorText{QColor(0x7A1D1D), QColor(0xF6C3C3)};
const Dynamic kGoogleBorder{QColor(0x747775), QColor(0x8E918F)};
const QColor kGoogleText(0x1F1F1F);

QString localText(const char* english) {
    return localized(localization::VeskMac, english);
}

// The size is set in pixels despite the parameter's name, so text keeps its proportion to the
// fixed pixel sizes of the canvas.
QFont canvasFont(qreal pointSize, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(qRound(pointSize));
    font.setWeight(weight);
    return font;
}

// Wraps, because translated text may be longer than the English. The Minimum policy makes the size
// hint a floor, so the layout does not squeeze the lines.
QLabel* label(const QString& text, const QFont& font, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setWordWrap(true);
    l->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return l;
}

// Gives #rrggbb, which style sheets and rich text both accept; any alpha is dropped.
QString css(const QColor& color) {
    return color.name(QColor::HexRgb);
}

// A white tile with a symbol, for a value proposition.
class SymbolTile final : public QWidget {
public:
    SymbolTile(QString symbol, QWidget* parent) : QWidget(parent), m_symbol(std::move(symbol)) {
        setFixedSize(32, 32);
    }
    // A plain field with no setter, so whoever changes it must also call update(), as
    // applyColors() does.
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(rect(), 9, 9);
        // The 14 pixel symbol sits centred in the 32 pixel tile: (32 - 14) / 2 = 9 on each side.
        Symbols::paint(p, m_symbol, QRectF(9, 9, 14, 14), color);
    }

private:
    QString m_symbol;
};

// The wordmark: the product name in lower case in the display face, when it is installed.
class Wordmark final : public QLabel {
public:
    explicit Wordmark(QWidget* parent) : QLabel(QStringLiteral("vesk"), parent) {
        QFont font(QStringLiteral("Pacifico"));
        font.setStyleHint(QFont::Cursive);
        font.setPixelSize(46);
        // Without the display face Qt substitutes another font, and the slant keeps some of the
        // script look. With the face installed the text stays upright, as the face is already
        // slanted by design.
        font.setItalic(!QFontDatabase::families().contains(QStringLiteral("Pacifico")));
        font.setWeight(QFont::Bold);
        setFont(font);
        // Screen readers get the name with its capital instead of the lower-case drawing.
        setAccessibleName(QStringLiteral("Vesk"));
    }
};

} // namespace

SignInCapsuleButton::SignInCapsuleButton(Mark mark, const QString& text, QWidget* parent)
    : QAbstractButton(parent), m_mark(mark) {
    setText(text);
    setAccessibleName(text);
    setFont(canvasFont(15, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(44);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// An empty border means no outline at all. The colours are only stored here; update() schedules
// the repaint that uses them.
void SignInCapsuleButton::setColors(QColor fill, QColor content, std::optional<QColor> border) {
    m_fill = fill;
    m_content = content;
    m_border = border;
    update();
}

// The width is just a preference, since the Expanding policy lets the column stretch the button;
// the height matches the fixed one.
QSize SignInCapsuleButton::sizeHint() const {
    return {322, 44};
}

// QAbstractButton draws nothing itself, so the disabled and pressed looks, the mark and the text
// are all painted here.
void SignInCapsuleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) {
        p.setOpacity(0.5);
    }
    // A 1 pixel pen is centred on its path, so the half pixel inset puts the outline on whole
    // pixels and inside the widget. A height of 44 leaves 43, hence a radius of 21.5 and fully
    // round ends.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = bounds.height() / 2;
    p.setPen(m_border ? QPen(*m_border, 1) : Qt::NoPen);
    p.setBrush(isDown() ? m_fill.darker(110) : m_fill);
    p.drawRoundedRect(bounds, radius, radius);

    const QFontMetricsF metrics(font());
    const qreal markSize = m_mark == Mark::apple ? 17 : 18;
    const qreal spacing = m_mark == Mark::apple ? 8 : 10;
    // Mark, gap and text are centred as one group. With a 322 wide button and a 140 wide Apple
    // text, the total is 17 + 8 + 140 = 165, so the mark starts at 78.5.
    const qreal total = markSize + spacing + metrics.horizontalAdvance(text());
    const qreal left = (width() - total) / 2;
    const QRectF markBox(left, (height() - markSize) / 2, markSize, markSize);
    if (m_mark == Mark::apple) {
        // A plain fruit: a round body and a leaf.
        p.setPen(Qt::NoPen);
        p.setBrush(m_content);
        p.drawEllipse(markBox.adjusted(1, 3, -1, 0));
        QPainterPath leaf;
        // The two curves run between the same two points, out to the tip and back, and so enclose
        // the leaf.
        leaf.moveTo(markBox.center().x(), markBox.top() + 3);
        leaf.quadTo(markBox.center().x() + 1, markBox.top() - 1, markBox.center().x() + 5, markBox.top());
        leaf.quadTo(markBox.center().x() + 3, markBox.top() + 4, markBox.center().x(), markBox.top() + 3);
        p.drawPath(leaf);
    } else {
        // Our neutral sign-in mark: a ring with a bar, in the text colour.
        p.setPen(QPen(m_content, 2.4, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        const QRectF ring = markBox.adjusted(2, 2, -2, -2);
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. This one
        // runs from 40 to 330 degrees and leaves a 70 degree gap on the right, where the bar is
        // drawn at 0 degrees.
        p.drawArc(ring, 40 * 16, 290 * 16);
        p.drawLine(QPointF(ring.center().x(), ring.center().y()), QPointF(ring.right(), ring.center().y()));
    }
    p.setPen(m_content);
    p.setFont(font());
    // The rectangle is deliberately wider than the space left: alignment is to the left, so only
    // its left edge decides where the text goes.
    p.drawText(QRectF(markBox.right() + spacing, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter,
               text());
}

// The match is exact and case-sensitive; every other channel gets the web button.
SignInView::AppleButton SignInView::appleButtonFor(const QString& distributionChannel) {
    return distributionChannel == QLatin1String("appStore") ? AppleButton::native : AppleButton::web;
}

// The order matters: build() creates the widgets that applyColors() and refresh() dereference, and
// applyColors() needs the scheme chosen first. A null session is allowed and leaves the view
// showing no attempt and no error.
SignInView::SignInView(SessionModel* session, SignInActions actions, AppleButton appleButton, QWidget* parent)
    : QWidget(parent), m_session(session), m_actions(std::move(actions)), m_appleButtonKind(appleButton),
      m_openURL([](const QUrl& url) {
          // Links with any other scheme are silently ignored by this default opener.
          if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) {
              QDesktopServices::openUrl(url);
          }
      }) {
    setFixedSize(canvasWidth, canvasHeight);
    m_scheme = schemeOfPalette();
    build();
    applyColors();
    refresh();
    if (m_session) {
        connect(m_session, &SessionModel::isSigningInChanged, this, &SignInView::refresh);
        connect(m_session, &SessionModel::signInErrorChanged, this, &SignInView::refresh);
    }
}

SignInView::~SignInView() = default;

// Creates the widgets and their connections, once. Scheme colours and changing texts are left to
// applyColors() and refresh(), so they are set in one place at the start and on every later
// change.
void SignInView::build() {
    auto* canvas = new QHBoxLayout(this);
    canvas->setContentsMargins(0, 0, 0, 0);
    canvas->setSpacing(0);

    // Brand column.
    m_brand = new QWidget(this);
    m_brand->setObjectName(QStringLiteral("signIn.brand"));
    m_brand->setFixedWidth(brandWidth);
    m_brand->setAutoFillBackground(true);
    auto* brand = new QVBoxLayout(m_brand);
    brand->setContentsMargins(28, 36, 28, 0);
    brand->setSpacing(22);
    auto* wordmark = new Wordmark(m_brand);
    m_brandTexts.append(wordmark);
    brand->addWidget(wordmark);
    auto* tagline = label(localText("Your place for everything worth remembering."),
                          canvasFont(19, QFont::DemiBold), m_brand);
    tagline->setObjectName(QStringLiteral("signIn.tagline"));
    m_brandTexts.append(tagline);
    brand->addWidget(tagline);

    auto* props = new QVBoxLayout;
    props->setContentsMargins(0, 6, 0, 0);
    props->setSpacing(16);
    const struct {
        const char* symbol;
        const char* title;
        const char* detail;
    } valueProps[] = {
        {"square.grid.2x2", "Everything In One Place", "Save any content from any app"},
        {"sparkle", "Organized For You",
         "Vesk will extract all the important information from what you save"},
        {"magnifyingglass", "Find Everything Fast", "Everything you save is easy to search"},
    };
    for (const auto& prop : valueProps) {
        auto* row = new QWidget(m_brand);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(12);
        auto* tile = new SymbolTile(QString::fromLatin1(prop.symbol), row);
        m_icons.append(tile);
        rowLayout->addWidget(tile, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = label(localText(prop.title), canvasFont(14, QFont::Bold), row);
        auto* detail = label(localText(prop.detail), canvasFont(13, QFont::Normal), row);
        m_brandTexts.append(title);
        m_brandTexts.append(detail);
        texts->addWidget(title);
        texts->addWidget(detail);
        rowLayout->addLayout(texts, 1);
        // Puts title and detail together as one name for assistive tools, in the language of the
        // labels.
        row->setAccessibleName(localText(prop.title) + QStringLiteral(", ") + localText(prop.detail));
        props->addWidget(row);
    }
    brand->addLayout(props);
    brand->addStretch(1);
    canvas->addWidget(m_brand);

    // Action column.
    m_actionsColumn = new QWidget(this);
    m_actionsColumn->setObjectName(QStringLiteral("signIn.actions"));
    m_actionsColumn->setAutoFillBackground(true);
    // Holds focus while an attempt runs with no button of the status box to take it.
    m_actionsColumn->setFocusPolicy(Qt::ClickFocus);
    auto* column = new QVBoxLayout(m_actionsColumn);
    column->setContentsMargins(44, 0, 44, 0);
    column->setSpacing(14);
    column->addSpacing(20 - 14);
    column->addStretch(1);

    m_heading =
        label(localText("Ready to remember everything?"), canvasFont(28, QFont::Bold), m_actionsColumn);
    m_heading->setObjectName(QStringLiteral("signIn.heading"));
    m_heading->setContentsMargins(0, 0, 0, 10);
    column->addWidget(m_heading);

    m_apple = new SignInCapsuleButton(SignInCapsuleButton::Mark::apple, localText("Sign in with Apple"),
                                      m_actionsColumn);
    m_apple->setObjectName(QStringLiteral("signIn.apple"));
    connect(m_apple, &QAbstractButton::clicked, this, [this] {
        // Remembered before the action runs, because the action may start the attempt at once and
        // disable this button; keepFocusUseful() later gives the focus back to it.
        m_pressed = m_apple;
        pressApple();
    });
    column->addWidget(m_apple);

    m_google = new SignInCapsuleButton(SignInCapsuleButton::Mark::google, localText("Sign in with Google"),
                                       m_actionsColumn);
    m_google->setObjectName(QStringLiteral("signIn.google"));
    connect(m_google, &QAbstractButton::clicked, this, [this] {
        m_pressed = m_google;
        // Called without a check because SignInActions starts each callback as a no-op. Replacing
        // one with an empty std::function would make this call throw.
        m_actions.google();
    });
    column->addWidget(m_google);

    m_hintBox = new QWidget(m_actionsColumn);
    m_hintBox->setObjectName(QStringLiteral("signIn.hint"));
    auto* hintLayout = new QVBoxLayout(m_hintBox);
    hintLayout->setContentsMargins(12, 10, 12, 10);
    m_hint = label(
        localText(
            "Already use Vesk on your iPhone? Pick the same sign-in here and your Vesks come with you."),
        canvasFont(13, QFont::Normal), m_hintBox);
    hintLayout->addWidget(m_hint);
    column->addSpacing(4);
    column->addWidget(m_hintBox);

    m_consent = label(QString(), canvasFont(12, QFont::Normal), m_actionsColumn);
    m_consent->setObjectName(QStringLiteral("signIn.consent"));
    // The text stays empty until applyColors() fills it, since the link colour is written into the
    // HTML.
    m_consent->setTextFormat(Qt::RichText);
    m_consent->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(m_consent, &QLabel::linkActivated, this, [this](const QString& link) {
        if (m_openURL) {
            m_openURL(QUrl(link));
        }
    });
    column->addWidget(m_consent);

    // Progress, the browser's waiting and the error share one box of reserved height, so a
    // row that comes or goes moves nothing else in the column.
    m_status = new QWidget(m_actionsColumn);
    m_status->setObjectName(QStringLiteral("signIn.status"));
    m_status->setMinimumHeight(statusHeight);
    auto* status = new QVBoxLayout(m_status);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(8);

    m_progress = new QProgressBar(m_status);
    m_progress->setObjectName(QStringLiteral("signIn.progress"));
    // Equal minimum and maximum turn this into a busy indicator, as an attempt has no measurable
    // progress.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(64, 8);
    status->addWidget(m_progress);

    m_waiting = label(QString(), canvasFont(12, QFont::Medium), m_status);
    m_waiting->setObjectName(QStringLiteral("signIn.waiting"));
    m_waiting->setTextFormat(Qt::PlainText);
    status->addWidget(m_waiting);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_copyLink = new QPushButton(localText("Copy Link"), m_status);
    m_copyLink->setObjectName(QStringLiteral("signIn.copyLink"));
    connect(m_copyLink, &QAbstractButton::clicked, this, [this] {
        // With no browser status or no link yet, a click leaves the clipboard and the button's
        // text alone.
        if (m_browserStatus && !m_browserStatus->link().isEmpty()) {
            QGuiApplication::clipboard()->setText(m_browserStatus->link());
            // Said on the button itself, where the user looks.
            m_copiedLink = m_browserStatus->link();
            refresh();
        }
    });
    buttons->addWidget(m_copyLink);
    m_cancel = new QPushButton(localText("Cancel"), m_status);
    m_cancel->setObjectName(QStringLiteral("signIn.cancel"));
    connect(m_cancel, &QAbstractButton::clicked, this, [this] {
        // Only passes the request on. The view changes when the status or the session signals, not
        // on the click.
        if (m_browserStatus) {
            m_browserStatus->cancel();
        }
    });
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    status->addLayout(buttons);

    m_error = label(QString(), canvasFont(12, QFont::Normal), m_status);
    m_error->setObjectName(QStringLiteral("signIn.error"));
    // QLabel otherwise guesses the format, and a message containing markup characters could be
    // rendered as rich text.
    m_error->setTextFormat(Qt::PlainText);
    status->addWidget(m_error);
    status->addStretch(1);
    column->addWidget(m_status);

    column->addStretch(1);
    column->addSpacing(12 - 14);
    canvas->addWidget(m_actionsColumn, 1);
}

// Builds the sentence first and then looks for the labels in it, so translators can place them
// freely. In English the terms label starts at 32 and is 16 long, and the privacy label starts at
// 53 and is 14 long. The loop therefore writes 0 to 32 as text, 32 to 48 as a link, 48 to 53 as
// text and 53 to 67 as a link, and the full stop follows.
QString SignInView::consentHtml(const QString& linkColor) {
    const QString terms = localText("Terms of Service");
    const QString privacy = localText("Privacy Policy");
    const QString sentence =
        localizedFormat(localization::VeskMac, "By signing in, you agree to the %@ and %@.", terms, privacy);
    struct Link {
        qsizetype at;
        qsizetype length;
        QString url;
    };
    QList<Link> links;
    const auto addLink = [&](const QString& text, const std::optional<Url>& url) {
        const qsizetype at = sentence.indexOf(text, 0, Qt::CaseSensitive);
        // A label that is missing from the sentence or has no address simply stays plain text.
        if (at >= 0 && url && !text.isEmpty()) {
            links.append({at, text.size(), url->toString()});
        }
    };
    addLink(terms, VeskConstants::termsOfServiceURL());
    addLink(privacy, VeskConstants::privacyPolicyURL());
    // A translation may name the privacy policy first, and the loop below can only move forward
    // through the sentence.
    std::sort(links.begin(), links.end(), [](const Link& a, const Link& b) { return a.at < b.at; });
    QString html;
    qsizetype position = 0;
    for (const auto& link : links) {
        if (link.at < position) {
            continue; // overlapping labels: the first keeps its link
        }
        // Each piece is escaped separately, after the positions were found: escaping the whole
        // sentence first would lengthen it and shift them.
        html += sentence.mid(position, link.at - position).toHtmlEscaped();
        html += QStringLiteral("<a href=\"") + link.url.toHtmlEscaped() +
                QStringLiteral("\" style=\"color:") + linkColor +
                QStringLiteral("; text-decoration:none;\">") +
                sentence.mid(link.at, link.length).toHtmlEscaped() + QStringLiteral("</a>");
        position = link.at + link.length;
    }
    // The rest after the last link; with no links at all this is the whole sentence.
    html += sentence.mid(position).toHtmlEscaped();
    return html;
}

// Fixes the scheme for the rest of the view's life: from here on changeEvent() no longer follows
// the palette.
void SignInView::setColorScheme(ColorScheme scheme) {
    m_schemeIsSet = true;
    m_scheme = scheme;
    applyColors();
}

// Lightness runs from 0 to 255, so a window colour below the middle counts as dark.
SignInView::ColorScheme SignInView::schemeOfPalette() const {
    return palette().color(QPalette::Window).lightness() < 128 ? ColorScheme::dark : ColorScheme::light;
}

void SignInView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A light/dark switch while the window is open; colours set on the children do not come back
    // here, only the view's own palette does.
    if (event->type() == QEvent::PaletteChange && !m_schemeIsSet && schemeOfPalette() != m_scheme) {
        // Reached only when the palette crossed between light and dark, so smaller palette changes
        // do not restyle everything.
        m_scheme = schemeOfPalette();
        applyColors();
    }
}

// Can run any number of times, but only after build(). Everything that depends on the scheme has
// to be set here, or it keeps its old colour after a switch.
void SignInView::applyColors() {
    // Starts from the widget's own palette, so its other roles survive. The colour shows because
    // build() turned on autoFillBackground for both columns.
    const auto background = [](QWidget* widget, const QColor& color) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, color);
        widget->setPalette(palette);
    };
    background(m_brand, kBrandPanel.in(m_scheme));
    background(m_actionsColumn, kWindowBackground.in(m_scheme));
    for (auto* text : std::as_const(m_brandTexts)) {
        // White in both schemes, because the brand panel stays a deep violet in either.
        text->setStyleSheet(QStringLiteral("color: white;"));
    }
    for (auto* icon : std::as_const(m_icons)) {
        // The list holds plain widgets, so this cast is valid only while build() appends nothing
        // but SymbolTile objects to it.
        static_cast<SymbolTile*>(icon)->color = kAccent.in(m_scheme);
        icon->update();
    }
    m_heading->setStyleSheet(QStringLiteral("color: ") + css(kTextPrimary.in(m_scheme)) + u';');
    m_hint->setStyleSheet(QStringLiteral("color: ") + css(kTextPrimary.in(m_scheme)) + u';');
    // The dot in the object name is escaped, since a selector would otherwise read what follows it
    // as a class. Selecting by name also keeps the fill and the rounding off the label inside.
    m_hintBox->setStyleSheet(QStringLiteral("#signIn\\.hint { background: ") + css(kSubtleFill.in(m_scheme)) +
                             QStringLiteral("; border-radius: 10px; }"));
    // A plain QWidget needs this for the style to paint the background given in its sheet.
    m_hintBox->setAttribute(Qt::WA_StyledBackground, true);
    m_consent->setStyleSheet(QStringLiteral("color: ") + css(kTextTertiary.in(m_scheme)) + u';');
    // The sentence is built again because the label's style sheet does not reach the colour
    // written into each link.
    m_consent->setText(consentHtml(css(kAccent.in(m_scheme))));
    m_error->setStyleSheet(QStringLiteral("color: ") + css(kErrorText.in(m_scheme)) + u';');
    m_waiting->setStyleSheet(QStringLiteral("color: ") + css(kTextPrimary.in(m_scheme)) + u';');
    for (QPushButton* button : {m_copyLink, m_cancel}) {
        button->setFont(canvasFont(12, QFont::DemiBold));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; "
                                             "border-radius: 14px; padding: 6px 14px; }"
                                             "QPushButton:pressed { background: %4; }")
                                  .arg(css(kTextPrimary.in(m_scheme)), css(kWindowBackground.in(m_scheme)),
                                       css(kGoogleBorder.in(m_scheme)), css(kSubtleFill.in(m_scheme))));
    }
    const bool dark = m_scheme == ColorScheme::dark;
    // The Apple button inverts with the scheme, while the Google button stays white and changes
    // only its border.
    m_apple->setColors(dark ? Qt::white : Qt::black, dark ? Qt::black : Qt::white, std::nullopt);
    m_google->setColors(Qt::white, kGoogleText, kGoogleBorder.in(m_scheme));
}

// Null is accepted and puts the view back to idle. The old status is disconnected first, so its
// later changes no longer refresh this view; the refresh at the end shows the new one without
// waiting for a signal.
void SignInView::setBrowserStatus(BrowserSignInStatus* status) {
    if (m_browserStatus) {
        disconnect(m_browserStatus, nullptr, this, nullptr);
    }
    m_browserStatus = status;
    if (status) {
        connect(status, &BrowserSignInStatus::changed, this, &SignInView::refresh);
    }
    refresh();
}

// Works out the whole display from the current session and browser status rather than from what
// changed, so any signal may call it, in any order and repeatedly.
void SignInView::refresh() {
    const bool signingIn = m_session && m_session->isSigningIn();
    const std::optional<QString> error = m_session ? m_session->signInError() : std::nullopt;
    const BrowserSignInStatus::Phase phase =
        m_browserStatus ? m_browserStatus->phase() : BrowserSignInStatus::Phase::idle;
    // Everything but the status box: its Cancel and Copy Link are for the attempt under way.
    for (QWidget* part : {static_cast<QWidget*>(m_heading), static_cast<QWidget*>(m_apple),
                          static_cast<QWidget*>(m_google), m_hintBox, static_cast<QWidget*>(m_consent)}) {
        part->setEnabled(!signingIn);
    }
    m_progress->setVisible(signingIn);
    switch (phase) {
    case BrowserSignInStatus::Phase::idle:
        m_waiting->clear();
        break;
    case BrowserSignInStatus::Phase::waitingForBrowser:
        m_waiting->setText(localText("Waiting for your browser…"));
        break;
    case BrowserSignInStatus::Phase::noBrowser:
        // The callback comes back to this computer, so the sign-in must finish here.
        m_waiting->setText(localText("No browser could be opened. Copy the sign-in link, open it in a "
                                     "browser on this computer, and finish signing in there."));
        break;
    }
    m_waiting->setVisible(phase != BrowserSignInStatus::Phase::idle);
    // A later attempt with a different link fails this comparison, so the button returns to "Copy
    // Link" without a reset. The empty check keeps a link never copied from matching a status that
    // has none.
    const bool copied = m_browserStatus && !m_copiedLink.isEmpty() && m_copiedLink == m_browserStatus->link();
    m_copyLink->setText(copied ? localText("Link Copied") : localText("Copy Link"));
    // Copying is offered only when no browser opened, while Cancel is there in both browser
    // phases.
    m_copyLink->setVisible(phase == BrowserSignInStatus::Phase::noBrowser);
    m_cancel->setVisible(phase != BrowserSignInStatus::Phase::idle);
    // Shown as it is: the driver has already worded it.
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
    // Must come last, as it decides by which widgets are visible and enabled after the changes
    // above.
    keepFocusUseful(signingIn);
}

void SignInView::keepFocusUseful(bool signingIn) {
    // Disabling the focused button hands focus down the chain, to the consent sentence's links:
    // focus goes where the attempt can be acted on instead.
    QWidget* focus = QApplication::focusWidget();
    // Focus in another window or outside this view is left alone, so a background change never
    // steals it.
    if (!focus || (focus != this && !isAncestorOf(focus))) {
        return;
    }
    const auto usable = [](QWidget* widget) { return widget->isVisible() && widget->isEnabled(); };
    if (signingIn) {
        // Remembers that an attempt took over the focus, so the first pass after it ends knows to
        // give it back.
        m_holdsFocusForAttempt = true;
        // A user already on Copy Link or Cancel stays there when another refresh arrives during
        // the attempt.
        if ((focus == m_copyLink || focus == m_cancel) && usable(focus)) {
            return;
        }
        QWidget* target = m_actionsColumn;
        // Copy Link is tried first, so it gets the focus when no browser opened. While waiting for
        // a browser it is hidden and Cancel is chosen; with neither shown, the column itself takes
        // the focus.
        for (QWidget* button : {static_cast<QWidget*>(m_copyLink), static_cast<QWidget*>(m_cancel)}) {
            if (usable(button)) {
                target = button;
                break;
            }
        }
        target->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The exchange reads and clears the flag in one step, so focus is returned once and later
    // refreshes do not pull it away from where the user has moved it.
    if (std::exchange(m_holdsFocusForAttempt, false) || !usable(focus) || focus == m_actionsColumn) {
        // The Google button is the fallback when nothing was pressed here or the pressed button
        // cannot take focus.
        QWidget* back = m_pressed && usable(m_pressed) ? m_pressed.data() : m_google;
        back->setFocus(Qt::OtherFocusReason);
    }
}

// The web route is a plain callback, while the native one has to wait for the system's answer and
// so runs as a coroutine.
void SignInView::pressApple() {
    if (m_appleButtonKind == AppleButton::web) {
        m_actions.appleOnTheWeb();
        return;
    }
    spawnDetached(QStringLiteral("Sign in with Apple"),
                  [self = QPointer<SignInView>(this)]() -> QCoro::Task<void> {
                      // The view may be gone by the time the task starts, in which case nothing is
                      // run.
                      if (self) {
                          co_await self->runNativeApple();
                      }
                  });
}

QCoro::Task<void> SignInView::runNativeApple() {
    QPointer<SignInView> self(this);
    AppleIDAuthorizationRequest request;
    // The same m_appleRequest prepares the request and later reads the result, so the two calls
    // belong together.
    m_appleRequest.configure(request);
    // A copy, so the callable stays alive through the wait even if the view is destroyed.
    const AppleAuthorizer authorizer = m_authorizer;
    // Stands as the outcome when no authorizer is set, so that case takes the same path below as a
    // cancelled request.
    AppleAuthorizationResult result =
        AppleAuthorizationResult::failure(std::make_exception_ptr(MacAuthError::cancelled()));
    if (authorizer) {
        result = co_await authorizer(request);
    }
    // The view can be closed while the request is open; after that neither its members nor its
    // callbacks may be touched.
    if (!self) {
        co_return;
    }
    try {
        const AppleSignInCredential credential = m_appleRequest.credential(result);
        // Inside the try as well, so an exception thrown by this callback also ends up in
        // appleFailed.
        m_actions.apple(credential);
    } catch (...) {
        m_actions.appleFailed(std::current_exception());
    }
}

} // namespace vesk
