/*
 * Builds the widgets an onboarding step is assembled from and routes their input. A page stacks
 * dots, titles, content and footer, and finds its continue button by the object name that
 * makeContinueButton sets. Drags go from the DropTargetView to a Coordinator and on to two
 * callbacks, which can be replaced while the target stays in place. The custom-painted parts ask
 * their DynamicColor for current() at each paint, so a repaint is enough to pick up a changed
 * appearance.
 */
#include "VeskMac/onboarding/OnboardingComponents.h"

#include "VeskMac/signin/Symbols.h"
#include "platform/foundation/Localization.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace vesk {

namespace {

// A QLabel draws with its foreground role, WindowText by default; Text gets the same colour so
// that the two roles can't differ.
void setTextAndFieldColor(QWidget* widget, const DynamicColor& color) {
    setPaletteColor(widget, QPalette::WindowText, color);
    setPaletteColor(widget, QPalette::Text, color);
}

} // namespace

QLabel* onboardingLabel(const QString& text, int pointSize, int weight, const DynamicColor* color,
                        QWidget* parent, bool wraps) {
    auto* label = new QLabel(text, parent);
    label->setFont(systemFont(pointSize, static_cast<QFont::Weight>(weight)));
    // Markup characters in the text are shown as typed instead of being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wraps);
    if (color)
        setTextAndFieldColor(label, *color);
    return label;
}

OnboardingStepDots::OnboardingStepDots(int current, int count, QWidget* parent)
    : QWidget(parent), m_current(current), m_count(count) {
    // The %lld placeholders take 64-bit values, hence the casts from int.
    setAccessibleName(
        localizedFormat(localization::VeskMac, "Step %lld of %lld", qint64(current), qint64(count)));
    setFixedSize(sizeHint());
}

QColor OnboardingStepDots::dotColor(int i) const {
    return i == m_current ? VeskPalette::accent().current() : VeskPalette::borderStrong().current();
}

// Each dot is 7 wide with gaps of 6: four dots give 28 + 18 = 46. A count of 0 is drawn as one
// dot, which also keeps the width from becoming -6.
QSize OnboardingStepDots::sizeHint() const {
    const int dots = std::max(m_count, 1);
    return {dots * 7 + (dots - 1) * 6, 16};
}

void OnboardingStepDots::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int dots = std::max(m_count, 1);
    for (int i = 1; i <= dots; ++i) {
        painter.setBrush(dotColor(i));
        // The step of 13 is one dot plus one gap, so the fourth dot runs from 39 to 46 and ends
        // exactly at the width from sizeHint().
        painter.drawEllipse(QRectF((i - 1) * 13, (height() - 7) / 2.0, 7, 7));
    }
}

OnboardingSymbol::OnboardingSymbol(Kind kind, int size, const DynamicColor& color, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_color(color) {
    setFixedSize(size, size);
}

QString OnboardingSymbol::symbolName(Kind kind) {
    switch (kind) {
    case Kind::checkmark:
        return QStringLiteral("checkmark");
    case Kind::checkmarkCircleFill:
        return QStringLiteral("checkmark.circle.fill");
    case Kind::arrowDownToLine:
        return QStringLiteral("arrow.down.to.line");
    case Kind::photo:
        return QStringLiteral("photo");
    case Kind::link:
        return QStringLiteral("link");
    }
    // Reached only for a value outside the enum. The switch has no default, so compilers that
    // check enum switches can warn when a new kind is left out.
    return {};
}

void OnboardingSymbol::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Symbols::paint(painter, symbolName(m_kind), QRectF(rect()), m_color.current());
}

OnboardingCheckRow::OnboardingCheckRow(const QString& text, QWidget* parent) : QWidget(parent) {
    setFixedHeight(28);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* disc = new QLabel(this);
    disc->setFixedSize(20, 20);
    disc->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px;")
                            .arg(VeskPalette::accentSoft().current().name()));
    auto* discLayout = new QHBoxLayout(disc);
    // Margins of 5 in the 20-wide disc leave exactly the 10 that the checkmark is built with.
    discLayout->setContentsMargins(5, 5, 5, 5);
    discLayout->addWidget(
        new OnboardingSymbol(OnboardingSymbol::Kind::checkmark, 10, VeskPalette::accentText(), disc));
    layout->addWidget(disc);
    layout->addWidget(onboardingLabel(text, 13, QFont::Normal, &VeskPalette::textPrimary(), this));
    layout->addStretch(1);
}

OnboardingQuietButton::OnboardingQuietButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setFont(systemFont(13, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    // Text and font have to be set before this, because sizeHint() measures the one in the other.
    // The size is fixed here and isn't recomputed if either changes later.
    setFixedSize(sizeHint());
    takesKeyboardFocus(this);
}

QSize OnboardingQuietButton::sizeHint() const {
    // The 44 leaves 22 on each side of the text.
    return {fontMetrics().horizontalAdvance(text()) + 44, 36};
}

void OnboardingQuietButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(isDown() ? 0.6 : 1.0);
    painter.setPen(VeskPalette::textSecondary().current());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
    drawFocusRing(painter, *this, QRectF(rect()), 10);
}

// The button is returned without a parent; placing it in a page's footer layout gives it one. The
// action must be callable, since it is invoked without a check, and it lives as long as the
// connection, which ends with the button.
VeskPrimaryButton* makeContinueButton(const QString& title, bool enabled, std::function<void()> action) {
    auto* button = new VeskPrimaryButton(title);
    button->setObjectName(QStringLiteral("onboarding.continue"));
    button->setEnabled(enabled);
    QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] { action(); });
    return button;
}

OnboardingPage::OnboardingPage(const QString& title, const std::optional<QString>& subtitle,
                               OnboardingStepPosition position, QWidget* content, QWidget* footerLeading,
                               QWidget* footerTrailing, QWidget* parent)
    : QWidget(parent) {
    // Lets the page itself hold the keyboard focus, so keyPressEvent gets keys even when no
    // control inside is focused.
    setFocusPolicy(Qt::StrongFocus);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(28, 12, 28, 20);
    column->setSpacing(14);

    auto* dotsRow = new QHBoxLayout;
    dotsRow->addStretch(1);
    auto* dots = new OnboardingStepDots(position.number, position.count, this);
    dots->setObjectName(QStringLiteral("onboarding.stepDots"));
    dotsRow->addWidget(dots);
    dotsRow->addStretch(1);
    column->addLayout(dotsRow);

    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(6);
    auto* titleLabel = onboardingLabel(title, 24, QFont::Bold, &VeskPalette::textPrimary(), this);
    titleLabel->setObjectName(QStringLiteral("onboarding.title"));
    titleLabel->setAccessibleName(title);
    titleBlock->addWidget(titleLabel);
    if (subtitle) {
        auto* subtitleLabel =
            onboardingLabel(*subtitle, 14, QFont::Normal, &VeskPalette::textSecondary(), this);
        subtitleLabel->setObjectName(QStringLiteral("onboarding.subtitle"));
        subtitleLabel->setWordWrap(true);
        subtitleLabel->setMaximumWidth(620);
        subtitleLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        titleBlock->addWidget(subtitleLabel);
    }
    column->addLayout(titleBlock);

    // Content takes the spare height but stays at the top left in its own size. Without content a
    // stretch takes that height, so the footer is at the bottom either way.
    if (content)
        column->addWidget(content, 1, Qt::AlignTop | Qt::AlignLeft);
    else
        column->addStretch(1);

    auto* footer = new QHBoxLayout;
    footer->setSpacing(12);
    if (footerLeading)
        footer->addWidget(footerLeading, 0, Qt::AlignVCenter);
    // The stretch is added even when there is no leading widget, which keeps the trailing one at
    // the right edge.
    footer->addStretch(1);
    if (footerTrailing)
        footer->addWidget(footerTrailing, 0, Qt::AlignVCenter);
    column->addLayout(footer);
}

// Return and Enter press the continue button while it is enabled, as a default button would.
void OnboardingPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The button is looked up at each key press, so it may sit anywhere below the page and may
        // be absent. When it is missing, disabled or hidden, the key goes on to the default
        // handling, which passes it to the parent.
        if (auto* button = findChild<QAbstractButton*>(QStringLiteral("onboarding.continue"));
            button && button->isEnabled() && !button->isHidden()) {
            button->click();
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

bool PasteboardDropArea::Coordinator::dropTargetViewDraggingUpdated(DropTargetView&, const QStringList& types,
                                                                    QPointF) {
    // Hover is reported as the acceptance result, so a drag whose types can't be taken turns the
    // highlight off instead of on.
    const bool accepted = DropTargetView::canAccept(types);
    onHover(accepted);
    return accepted;
}

void PasteboardDropArea::Coordinator::dropTargetViewDraggingExited(DropTargetView&) {
    onHover(false);
}

bool PasteboardDropArea::Coordinator::dropTargetViewPerformDrop(DropTargetView&,
                                                                const DropPasteboard& pasteboard, QPointF) {
    // Hover ends before the drop is handled, so onDrop runs with the highlight already cleared and
    // may change the content. The drop is reported as performed whatever onDrop makes of it.
    onHover(false);
    onDrop(pasteboard);
    return true;
}

PasteboardDropArea::PasteboardDropArea(std::function<void(bool)> onHover,
                                       std::function<void(const DropPasteboard&)> onDrop, QWidget* content,
                                       QWidget* parent)
    : QWidget(parent), m_coordinator(std::make_shared<Coordinator>(std::move(onHover), std::move(onDrop))) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_target = new DropTargetView(content, this);
    m_target->setObjectName(QStringLiteral("onboarding.dropArea"));
    m_target->setDelegate(m_coordinator);
    layout->addWidget(m_target);
}

// Only the functions inside the coordinator change; the target keeps the same delegate. Both must
// be callable, because the coordinator calls them without a check.
void PasteboardDropArea::setCallbacks(std::function<void(bool)> onHover,
                                      std::function<void(const DropPasteboard&)> onDrop) {
    m_coordinator->onHover = std::move(onHover);
    m_coordinator->onDrop = std::move(onDrop);
}

DashedDropZone::DashedDropZone(bool isTargeted, int height, QWidget* parent)
    : QWidget(parent), m_targeted(isTargeted), m_holder(new QWidget(this)) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->addStretch(1);
    layout->addWidget(m_holder, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    // The holder has its own column, centred by the stretches around it, so widgets added to it
    // don't disturb the zone's outer margins.
    auto* inner = new QVBoxLayout(m_holder);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(10);
    inner->setAlignment(Qt::AlignHCenter);
}

void DashedDropZone::setTargeted(bool targeted) {
    // Drag updates can repeat the same state many times; only a real change causes a repaint.
    if (m_targeted == targeted)
        return;
    m_targeted = targeted;
    update();
}

QList<double> DashedDropZone::dashPattern() const {
    if (m_targeted)
        return {};
    return {6, 5};
}

void DashedDropZone::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF inset = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = VeskPalette::accentSoft().current();
    // Replaces the colour's own alpha: 0.85 at rest, 1.0 while targeted.
    fill.setAlphaF(fillOpacity());
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), 16, 16);
    // The flat cap keeps the dashes at their stated length. Qt's default square cap would add half
    // the pen width at both ends, making 6 on and 5 off look like 8 on and 3 off.
    QPen pen(VeskPalette::accent().current(), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    if (!m_targeted) {
        // Qt's dashes are in units of the pen width.
        pen.setDashPattern({6.0 / 2, 5.0 / 2});
        pen.setDashOffset(0);
    }
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(inset, 15, 15);
}

} // namespace vesk
