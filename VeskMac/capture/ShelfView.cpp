/*
 * Shows the shelf: a card whose body is built from the model's current phase, with a header for
 * the status and a column for the drop zones, saved card or message. A change of phase, lists or
 * palette replaces the whole body in rebuild, while a change of hot zone or busy flag adjusts the
 * widgets already there. Clicks go back through the model's actions. Geometry flows the other way:
 * the view works out its ideal size and passes it to a callback, and a zero-delay timer hands the
 * zones' rectangles to the model once layout has settled. The tracked widgets belong to the
 * current body, so the row map and the busy list are emptied before each new one is filled.
 */
#include "VeskMac/capture/ShelfView.h"

#include "VeskMac/capture/ShelfSavedCardView.h"
#include "VeskMac/shell/VeskStyles.h"
#include "VeskMac/signin/Symbols.h"
#include "platform/desktop/CompositorWatch.h"
#include "platform/foundation/Localization.h"
#include "platform/imageloader/ImageLoader.h"

#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

namespace vesk {

using localization::VeskMac;

namespace {

// Sets both foreground roles, so it works for labels, which read WindowText, as well as for
// buttons, which read ButtonText. The other roles of the widget's palette stay as they were.
void setTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    widget->setPalette(palette);
}

QLabel* textLabel(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // A QLabel guesses the format by default; fixed to plain text, a string that looks like markup
    // is shown as typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setTextColour(label, colour);
    return label;
}

// The card: background, a white inner edge, clipped corners.
class ShelfCard final : public QFrame {
public:
    explicit ShelfCard(QWidget* parent) : QFrame(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds = QRectF(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(VeskPalette::background().current());
        painter.drawRoundedRect(bounds, 20, 20);
        QColor edge(Qt::white);
        edge.setAlphaF(0.7);
        painter.setPen(QPen(edge, 1));
        painter.setBrush(Qt::NoBrush);
        // A 1 px pen is centred on its path, so the path is inset by half a pixel to keep the
        // stroke inside the card. The radius shrinks by the same half, 20 to 19.5, so that the
        // edge follows the filled corner.
        painter.drawRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 19.5, 19.5);
    }
};

QColor mixed(const QColor& from, const QColor& to, qreal t) {
    return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * t),
                            static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * t),
                            static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * t),
                            static_cast<float>(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

// Scales the alpha the colour already has instead of replacing it: a colour at alpha 0.5 faded by
// 0.5 ends at 0.25, so a translucent palette colour never becomes denser than it was.
QColor faded(QColor color, qreal opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

// A zone's highlight: progress follows the animation and repaints the zone.
void setUpHotAnimation(QVariantAnimation& animation, QWidget* zone, qreal& progress) {
    animation.setDuration(ShelfView::hotDuration);
    animation.setEasingCurve(easeOutCurve());
    // The lambda holds a reference to progress, which therefore has to live as long as the zone;
    // the callers pass a member of the zone itself. With the zone as context, the connection ends
    // when the zone is destroyed.
    QObject::connect(&animation, &QVariantAnimation::valueChanged, zone,
                     [zone, &progress](const QVariant& v) {
                         progress = v.toReal();
                         zone->update();
                     });
}

void moveHot(QVariantAnimation& animation, QWidget* zone, qreal& progress, bool hot, bool animate) {
    // Stopped first, so a run still under way can't overwrite the value set below.
    animation.stop();
    const qreal target = hot ? 1.0 : 0.0;
    if (!animate || progress == target) {
        progress = target;
        zone->update();
        return;
    }
    // Starts from where the highlight stands, not from the far end, so a pointer that leaves
    // midway causes no jump: at 0.6 the fade runs from 0.6 to 0, still over the full duration.
    animation.setStartValue(progress);
    animation.setEndValue(target);
    animation.start();
}

// Plain text for a menu entry or button: a list's title is the user's, not a mnemonic.
QString menuText(const QString& title) {
    // Works on a copy, because replace changes the string in place. "R&D" becomes "R&&D", which a
    // button or menu shows as "R&D"; left single, the ampersand would vanish and underline the D.
    QString text = title;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

ShelfMessageView* messageView(QString icon, ShelfMessageTone tone, std::optional<QString> title,
                              QString message, QWidget* parent) {
    return new ShelfMessageView(
        ShelfMessageContent{std::move(icon), tone, std::move(title), std::move(message)}, parent);
}

template <typename Button>
Button* actionButton(const QString& text, const char* identifier, std::function<void()> action,
                     QWidget* parent) {
    // The button is also the context of the connection, so the action it holds is released with
    // it. The action must not be empty, since it is called without a test.
    auto* button = new Button(text, true, parent);
    button->setObjectName(QString::fromLatin1(identifier));
    QObject::connect(button, &QAbstractButton::clicked, button, [action = std::move(action)] { action(); });
    return button;
}

QWidget* buttonRow(QList<QWidget*> buttons, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (QWidget* button : buttons) {
        // The buttons arrive as children of the body and move to the row, which then owns them.
        // Equal stretch factors divide the width between them, whatever their captions.
        button->setParent(row);
        layout->addWidget(button, 1);
    }
    return row;
}

} // namespace

// ---- ShelfSymbol

ShelfSymbol::ShelfSymbol(QString name, int pointSize, QWidget* parent)
    : QWidget(parent), m_name(std::move(name)), m_size(qRound(pointSize * 1.15)) {
    // The box is a little larger than the point size: 26 gives 29.9, rounded to 30, and 13 gives
    // 14.95, rounded to 15.
    setFixedSize(m_size, m_size);
    // The symbol lies on top of its row or zone; mouse events pass through it as if it weren't
    // there.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ShelfSymbol::setColor(QColor color) {
    // A list row sets the colour again at every resize, so an unchanged one must not cost a
    // repaint.
    if (m_color == color)
        return;
    m_color = color;
    update();
}

void ShelfSymbol::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Symbols::paintOrDot(painter, m_name, QRectF(rect()), m_color);
}

// ---- ShelfDropZone

ShelfDropZone::ShelfDropZone(bool isHot, bool isSaving, qint64 savingCount, QWidget* parent)
    : QWidget(parent), m_isHot(isHot), m_isSaving(isSaving), m_hotProgress(isHot ? 1.0 : 0.0) {
    // Progress already starts at 0 or 1 from the constructor's flag, so a zone built hot appears
    // hot at once, and the animation runs only for later changes.
    setUpHotAnimation(m_hotAnimation, this, m_hotProgress);
    setFixedHeight(148);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    // The bottom margin lifts the content above the true centre: the stretches share 148 - 18 =
    // 130, whose middle is 65 instead of 74, so it sits 9 px higher.
    column->setContentsMargins(0, 0, 0, 18);
    column->setSpacing(4);
    column->addStretch();
    m_symbol = new ShelfSymbol(
        isSaving ? QStringLiteral("arrow.up.circle") : QStringLiteral("tray.and.arrow.down"), 26, this);
    m_symbol->setColor(VeskPalette::accent().current());
    column->addWidget(m_symbol, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    m_title = textLabel(title(isSaving, savingCount), pointFont(16, QFont::Bold),
                        VeskPalette::textPrimary().current(), this);
    column->addWidget(m_title, 0, Qt::AlignHCenter);
    m_subtitle = textLabel(subtitle(isSaving), pointFont(12, QFont::Normal),
                           VeskPalette::textSecondary().current(), this);
    column->addWidget(m_subtitle, 0, Qt::AlignHCenter);
    column->addStretch();
    setAccessibleName(isSaving ? m_title->text()
                               : localized(VeskMac, "Drop to save. A link, an image, or a PDF."));
}

// The count matters only while saving: 1 gives plain "Saving", 3 gives "Saving 3 Vesks". Any count
// other than 1 takes the plural form.
QString ShelfDropZone::title(bool isSaving, qint64 savingCount) {
    if (!isSaving)
        return localized(VeskMac, "Drop to save");
    if (savingCount == 1)
        return localized(VeskMac, "Saving");
    return localizedFormat(VeskMac, "Saving %lld Vesks", savingCount);
}

QString ShelfDropZone::subtitle(bool isSaving) {
    return isSaving ? localized(VeskMac, "This only takes a moment")
                    : localized(VeskMac, "A link, an image, or a PDF");
}

void ShelfDropZone::setHot(bool hot, bool animate) {
    if (m_isHot == hot)
        return;
    m_isHot = hot;
    moveHot(m_hotAnimation, this, m_hotProgress, hot, animate);
}

void ShelfDropZone::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outlines are 2 px wide and centred on this rectangle, so an inset of 1 keeps them from
    // being cut at the widget's edge.
    const QRectF inner = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal t = m_hotProgress;
    // Between idle and hot the fill fades in and the solid outline over the dashed one.
    painter.setPen(Qt::NoPen);
    painter.setBrush(faded(VeskPalette::accentSoft().current(), t));
    painter.drawRoundedRect(inner, 13, 13);
    painter.setBrush(Qt::NoBrush);
    // The two outlines cross-fade: at t = 0.25 the dashed one is drawn at 75% of its alpha and the
    // solid one at 25%. At either end the invisible one is skipped.
    if (t < 1) {
        QPen dashed(faded(VeskPalette::accentDash().current(), 1 - t), 2);
        dashed.setDashPattern({3, 2}); // 6 on, 4 off at width 2
        painter.setPen(dashed);
        painter.drawRoundedRect(inner, 13, 13);
    }
    if (t > 0) {
        painter.setPen(QPen(faded(VeskPalette::accent().current(), t), 2));
        painter.drawRoundedRect(inner, 13, 13);
    }
}

// ---- ShelfListRow

ShelfListPickerButton::ShelfListPickerButton(QWidget* parent) : QPushButton(parent) {
    setFixedHeight(32);
    // Narrower than its title when the row has no more room; then the title is cut.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString ShelfListPickerButton::plainText() const {
    // Undoes the doubling done by menuText. Measuring and painting need the title as it reads,
    // because drawText without the mnemonic flag would show "R&&D" with both ampersands.
    return QPushButton::text().replace(QStringLiteral("&&"), QStringLiteral("&"));
}

QSize ShelfListPickerButton::sizeHint() const {
    // Measured with fractions: a width rounded down would cut the title it was measured for.
    const int text = qCeil(QFontMetricsF(font()).horizontalAdvance(plainText()));
    // Left padding 12, the text, a gap of 6, the arrow's 9 and right padding 12. A text measuring
    // 80.2 counts as 81 and asks for 120. The textArea method takes off the same 39, so the two
    // have to change together.
    return {12 + text + 6 + 9 + 12, 32};
}

QSize ShelfListPickerButton::minimumSizeHint() const {
    // Room for the ellipsis alone, so a layout that is short of space can squeeze the title away
    // but not the arrow or the padding.
    return {12 + fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + 6 + 9 + 12, 32};
}

QRect ShelfListPickerButton::textArea() const {
    // What sizeHint adds around the text is taken off again: at a width of 120 the area is 120 -
    // 12 - 27 = 81, just what a text of 80.2 asked for.
    return rect().adjusted(12, 0, -(12 + 9 + 6), 0);
}

QString ShelfListPickerButton::shownText() const {
    const QString text = plainText();
    // Compared with the same fractional measure as sizeHint, so a button given its preferred width
    // returns the title untouched and elidedText is left for real shortage.
    if (QFontMetricsF(font()).horizontalAdvance(text) <= textArea().width())
        return text;
    return fontMetrics().elidedText(text, Qt::ElideRight, textArea().width());
}

// Draws the capsule, the title and the arrow without calling the base class, so the button's
// painted look is decided here. The geometry repeats the numbers of sizeHint and textArea.
void ShelfListPickerButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(VeskPalette::borderStrong().current(), 1));
    painter.setBrush(VeskPalette::surface().current());
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.setPen(VeskPalette::textPrimary().current());
    painter.setFont(font());
    // Drawn unclipped to the text area's right edge, so a title that just fits is never cut.
    painter.drawText(textArea().adjusted(0, 0, 6, 0), Qt::AlignVCenter | Qt::AlignLeft, shownText());
    // The middle of the arrow's 9 px slot: at a width of 120 it is 120 - 12 - 4.5 = 103.5. The
    // extra 1 centres the shape vertically, since its arms end 2 above this point: they lie 1
    // above the middle and the tip 1 below.
    const QPointF c(width() - 12 - 4.5, height() / 2.0 + 1);
    painter.setPen(
        QPen(VeskPalette::textPrimary().current(), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The arms span 7 px, and the round caps of the 1.6 pen bring that to 8.6, which still fits
    // the 9 px reserved.
    painter.drawPolyline(QPolygonF{c + QPointF(-3.5, -2), c, c + QPointF(3.5, -2)});
}

ShelfListRow::ShelfListRow(QString listID, const QString& title, bool isHot, QWidget* parent)
    : QWidget(parent), m_listID(std::move(listID)), m_fullTitle(title), m_isHot(isHot),
      m_hotProgress(isHot ? 1.0 : 0.0) {
    setUpHotAnimation(m_hotAnimation, this, m_hotProgress);
    setFixedHeight(40);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(10);
    m_symbol = new ShelfSymbol(QStringLiteral("square.grid.2x2"), 13, this);
    row->addWidget(m_symbol);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    // With Ignored the label's text has no say in the row's width, so a long title is cut instead
    // of widening the card; the stretch factor gives it whatever room is left.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTextColour(m_title, VeskPalette::textPrimary().current());
    row->addWidget(m_title, 1);
    // Uses the full title: the label itself holds the cut text, which would be read out with its
    // ellipsis.
    setAccessibleName(localizedFormat(VeskMac, "Drop on %@", title));
    applyHot();
}

void ShelfListRow::setHot(bool hot, bool animate) {
    if (m_isHot == hot)
        return;
    m_isHot = hot;
    // The symbol's colour and the title's weight switch at once, while moveHot fades only the
    // background and the border.
    applyHot();
    moveHot(m_hotAnimation, this, m_hotProgress, hot, animate);
}

void ShelfListRow::applyHot() {
    m_symbol->setColor(m_isHot ? VeskPalette::accent().current() : VeskPalette::textTertiary().current());
    // The font goes first because the cut depends on it: DemiBold is usually wider than Medium, so
    // a title that fits at rest may need an ellipsis when hot. The cut always starts from the full
    // title, which lets it grow back.
    m_title->setFont(pointFont(13, m_isHot ? QFont::DemiBold : QFont::Medium));
    // One line, cut at the end.
    m_title->setText(
        m_title->fontMetrics().elidedText(m_fullTitle, Qt::ElideRight, std::max(0, m_title->width())));
    update();
}

void ShelfListRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The room for the title follows the row's width. The cut made in the constructor used a width
    // from before any layout, so this is what gives the title its proper length.
    applyHot();
}

void ShelfListRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal t = m_hotProgress;
    // The border grows inwards from 1 to 2 px. Inset and radius both follow half the width (0.5
    // and 9.5 at rest, 1 and 9 when hot), so the outer edge keeps its place and its corner radius
    // of 10.
    const double width = 1 + t;
    const QRectF inner = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
    painter.setBrush(mixed(VeskPalette::surface().current(), VeskPalette::accentSoft().current(), t));
    painter.setPen(QPen(mixed(VeskPalette::border().current(), VeskPalette::accent().current(), t), width));
    painter.drawRoundedRect(inner, 10 - width / 2, 10 - width / 2);
}

// ---- ShelfCloseButton

ShelfCloseButton::ShelfCloseButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("shelf.close"));
    setAccessibleName(localized(VeskMac, "Close"));
    setFixedSize(24, 24);
    setCursor(Qt::PointingHandCursor);
}

void ShelfCloseButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(VeskPalette::textTertiary().current(), 1.8, Qt::SolidLine, Qt::RoundCap));
    // Centred in the 24 px button: 7.5 + 9 + 7.5 = 24.
    const QRectF box(7.5, 7.5, 9, 9);
    painter.drawLine(box.topLeft(), box.bottomRight());
    painter.drawLine(box.topRight(), box.bottomLeft());
}

// ---- ShelfView

ShelfView::ShelfView(ShelfModel& model, std::function<void(QSizeF)> onSizeChange, ImageLoader* loader,
                     CompositorWatch* compositor, bool reduceMotion, QWidget* parent)
    : QWidget(parent), m_model(model), m_onSizeChange(std::move(onSizeChange)), m_loader(loader),
      m_reduceMotion([reduceMotion] { return reduceMotion; }) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Without a compositor the see-through margin would show black over the windows below.
    if (compositor) {
        // Read once for the present state; the signal then reports changes. The flag is the
        // inverse of compositing.
        m_opaqueMargin = !compositor->isCompositing();
        connect(compositor, &CompositorWatch::compositingChanged, this,
                [this](bool compositing) { setOpaqueMargin(!compositing); });
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(margin, margin, margin, margin);
    // The view sizes itself from idealSize in rebuild and reportSize; a layout constraint of its
    // own would compete with that.
    outer->setSizeConstraint(QLayout::SetNoConstraint);
    m_card = new ShelfCard(this);
    m_card->setObjectName(QStringLiteral("shelf.root"));
    m_card->setFixedWidth(cardWidth);
    auto* shadow = new QGraphicsDropShadowEffect(m_card);
    shadow->setColor(QColor(0, 0, 0, qRound(0.35 * 255)));
    // The shadow is painted into the margin around the card, and the view's edge cuts it. Blur 44
    // and offset 14 reach up to 58 below the card and 30 above it, so a change here has to be
    // weighed against the margin.
    shadow->setBlurRadius(44);
    shadow->setOffset(0, 14);
    m_card->setGraphicsEffect(shadow);
    auto* cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_card, 0, Qt::AlignLeft | Qt::AlignTop);
    outer->addStretch();

    // A zero-interval single shot gathers the many move, resize and layout events of one pass:
    // each start replaces the pending one, and a single report runs once the event loop is free
    // again.
    m_zoneReport.setSingleShot(true);
    m_zoneReport.setInterval(0);
    connect(&m_zoneReport, &QTimer::timeout, this, &ShelfView::reportZoneFrames);

    connect(&m_model, &ShelfModel::phaseChanged, this, &ShelfView::rebuild);
    connect(&m_model, &ShelfModel::listTargetsChanged, this, &ShelfView::rebuild);
    connect(&m_model, &ShelfModel::allListsChanged, this, &ShelfView::rebuild);
    // Only the saved phase's controls follow the busy flag; the card itself stays as it is.
    connect(&m_model, &ShelfModel::isWorkingOnActionChanged, this, &ShelfView::updateBusy);
    connect(&m_model, &ShelfModel::hotZoneChanged, this, &ShelfView::updateHot);
    // The signals above tell only of changes, so the state the model already has is built here.
    rebuild();
    // The card's colours are read as it is built: a new appearance builds it again.
    followPalette(this, [this, built = false]() mutable {
        // The first call only sets the flag, because the body has just been built; later calls
        // find it set and rebuild.
        if (std::exchange(built, true))
            rebuild();
    });
}

// Retired bodies were detached from the card, so the usual deletion of child widgets doesn't reach
// them. Those already gone have become null pointers, and deleting null does nothing.
ShelfView::~ShelfView() {
    // Bodies whose deferred deletion never came (the event loop ended first).
    for (const QPointer<QWidget>& body : std::as_const(m_retired))
        delete body.data();
}

QList<ShelfListRow*> ShelfView::listRows() const {
    return m_body ? m_body->findChildren<ShelfListRow*>() : QList<ShelfListRow*>();
}

QString ShelfView::headerStatus() const {
    return m_status ? m_status->text() : QString();
}

// Replaces the body with one built from the model's present state, then fits the view to it,
// reports the size and schedules the zone frames. It can run several times within one phase, for
// instance when the lists change, so nothing may be kept in the body's widgets that the model
// doesn't know.
void ShelfView::rebuild() {
    // A button held down keeps its body until it is let go: replaced under the pointer, its
    // release would reach no button, and an Undo pressed as the item's reading came in did
    // nothing. What changed meanwhile shows right after the click.
    if (m_body) {
        for (QAbstractButton* button : m_body->findChildren<QAbstractButton*>()) {
            // The list picker's press opens its menu, which takes the click instead.
            const auto* picker = qobject_cast<QPushButton*>(button);
            if (!button->isDown() || (picker && picker->menu()))
                continue;
            // One connection is enough however often the model changes during the press. It is
            // queued because released is emitted before clicked: run directly, the rebuild would
            // retire the button before its click was delivered.
            if (!m_rebuildOnRelease)
                m_rebuildOnRelease = connect(
                    button, &QAbstractButton::released, this,
                    [this] {
                        // The stored connection is cleared before rebuilding, so a later press can
                        // arm a new one, even if this rebuild has to wait for another held button.
                        disconnect(std::exchange(m_rebuildOnRelease, {}));
                        rebuild();
                    },
                    Qt::QueuedConnection);
            return;
        }
    }
    // Noted before m_body is reassigned: the very first body has nothing to replace and appears
    // without a fade.
    const bool replacing = m_body != nullptr;
    if (m_body) {
        // Later: a button of the old body may be the one whose click led here.
        m_body->hide();
        // Detaching takes the old body out of the card's layout at once, so the new one is
        // measured alone although the old one is deleted later.
        m_body->setParent(nullptr);
        m_body->deleteLater();
        // Entries whose body has been deleted are dropped on the way, so the list doesn't grow
        // with the number of rebuilds.
        m_retired.removeIf([](const QPointer<QWidget>& body) { return body.isNull(); });
        m_retired.append(m_body);
    }
    m_rows.clear();
    m_busyControls.clear();
    m_body = new QWidget(m_card);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    buildHeader(column);
    buildContent(column);
    m_card->layout()->addWidget(m_body);
    // Applies the pending layout now, so that idealSize measures the new body. The resize is
    // needed even though reportSize has its own, because that method returns early when the ideal
    // size equals the one last reported.
    layout()->activate();
    resize(idealSize());
    reportSize();
    m_zoneReport.start();
    // The old body's fade ends with it.
    if (m_phaseAnimation) {
        // Stopping before the end emits no finished signal, so the opacity effect remains on the
        // old body and is deleted along with it.
        m_phaseAnimation->stop();
        m_phaseAnimation = nullptr;
    }
    // Compared before the new phase is stored. A rebuild within the same phase, such as one for
    // changed lists, swaps the body without a fade so the card doesn't blink.
    const bool phaseChanged = m_shownPhase != m_model.phase().kind();
    m_shownPhase = m_model.phase().kind();
    if (replacing && phaseChanged && !m_reduceMotion())
        fadeInBody();
}

void ShelfView::fadeInBody() {
    // The new content fades in where it stands; once in, the effect goes and the body draws
    // exactly as it would without the fade.
    auto* opacity = new QGraphicsOpacityEffect(m_body);
    // Set before the animation's first step, so the body can't flash at full strength for a frame.
    opacity->setOpacity(0);
    m_body->setGraphicsEffect(opacity);
    auto* fade = new QPropertyAnimation(opacity, "opacity", m_body);
    fade->setDuration(phaseDuration);
    fade->setEasingCurve(easeOutCurve());
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // Captures this body and not the member, which may point to a newer one by then. Removing the
    // effect also deletes it, as the widget owns it.
    connect(fade, &QAbstractAnimation::finished, m_body,
            [body = m_body] { body->setGraphicsEffect(nullptr); });
    m_phaseAnimation = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void ShelfView::buildHeader(QVBoxLayout* column) {
    const ShelfPhase& phase = m_model.phase();
    auto* header = new QWidget(m_body);
    // As tall as the close button, so a phase without a status keeps the content at the same
    // height.
    header->setMinimumHeight(24);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new VeskWordmark(20, VeskPalette::accent().current(), header), 0, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addStretch();
    // Phases without a status text leave this null, and headerStatus then returns an empty string
    // instead of the previous body's text.
    m_status = nullptr;
    switch (phase.kind()) {
    case ShelfPhase::Case::saving: {
        auto* status = new QWidget(header);
        auto* line = new QHBoxLayout(status);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto* progress = new QProgressBar(status);
        // A range from 0 to 0 turns a QProgressBar into a busy indicator without a percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedSize(28, 6);
        line->addWidget(progress, 0, Qt::AlignVCenter);
        m_status = textLabel(localized(VeskMac, "Saving"), pointFont(12, QFont::DemiBold),
                             VeskPalette::textTertiary().current(), status);
        line->addWidget(m_status);
        row->addWidget(status, 0, Qt::AlignVCenter);
        break;
    }
    case ShelfPhase::Case::saved: {
        auto* status = new QWidget(header);
        status->setObjectName(QStringLiteral("shelf.saved"));
        auto* line = new QHBoxLayout(status);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(5);
        auto* check = new ShelfSymbol(QStringLiteral("checkmark"), 11, status);
        check->setColor(VeskPalette::success().current());
        line->addWidget(check, 0, Qt::AlignVCenter);
        m_status = textLabel(localized(VeskMac, "Saved"), pointFont(12, QFont::DemiBold),
                             VeskPalette::success().current(), status);
        line->addWidget(m_status);
        status->setAccessibleName(m_status->text());
        row->addWidget(status, 0, Qt::AlignVCenter);
        break;
    }
    case ShelfPhase::Case::rejected:
    case ShelfPhase::Case::failed:
        m_status = textLabel(localized(VeskMac, "Not saved"), pointFont(12, QFont::DemiBold),
                             VeskPalette::textTertiary().current(), header);
        m_status->setObjectName(QStringLiteral("shelf.notSaved"));
        row->addWidget(m_status, 0, Qt::AlignVCenter);
        break;
    case ShelfPhase::Case::signedOut: {
        auto* close = new ShelfCloseButton(header);
        connect(close, &QAbstractButton::clicked, this, [this] { m_model.actions().dismiss(); });
        row->addWidget(close, 0, Qt::AlignVCenter);
        break;
    }
    case ShelfPhase::Case::info:
    case ShelfPhase::Case::ready:
    case ShelfPhase::Case::removed:
    case ShelfPhase::Case::practiced:
        break;
    }
    column->addWidget(header);
}

void ShelfView::buildContent(QVBoxLayout* column) {
    const ShelfPhase& phase = m_model.phase();
    // Makes a click handler from a member of ShelfActions. The actions are looked up at the click,
    // not when the button is built, so it calls what the model holds at that moment.
    const auto act = [this](std::function<void()> ShelfActions::*member) {
        return [this, member] { (m_model.actions().*member)(); };
    };
    switch (phase.kind()) {
    case ShelfPhase::Case::saving:
        // Built hot to show the highlighted look while saving. It isn't watched, since it takes no
        // drop, and updateHot passes over it.
        m_dropZone = new ShelfDropZone(true, true, phase.count(), m_body);
        column->addWidget(m_dropZone);
        break;
    case ShelfPhase::Case::ready: {
        const std::optional<DropZone>& hot = m_model.hotZone();
        // The hot zone is read while building, so a body replaced in the middle of a drag keeps
        // its highlight. With no hot zone the comparisons are false.
        m_dropZone = new ShelfDropZone(hot == DropZone::save(), false, 1, m_body);
        column->addWidget(m_dropZone);
        watchZone(m_dropZone);
        if (!m_model.listTargets().isEmpty()) {
            auto* section = new QWidget(m_body);
            auto* rows = new QVBoxLayout(section);
            rows->setContentsMargins(0, 0, 0, 0);
            rows->setSpacing(6);
            rows->addWidget(textLabel(localized(VeskMac, "Or drop on a list"), pointFont(12, QFont::DemiBold),
                                      VeskPalette::textTertiary().current(), section));
            for (const ListTarget& target : m_model.listTargets()) {
                auto* row =
                    new ShelfListRow(target.id, target.title, hot == DropZone::list(target.id), section);
                rows->addWidget(row);
                // Keyed by list id for updateHot and reportZoneFrames. Ids have to be distinct: a
                // second row with the same id would take the first one's place in the map.
                m_rows.insert(target.id, row);
                watchZone(row);
            }
            column->addWidget(section);
            // A move event reaches only the widget whose position in its parent changed. When the
            // section shifts, its rows get none although their place in the view is new, so the
            // section is watched as well.
            watchZone(section);
        }
        break;
    }
    case ShelfPhase::Case::saved: {
        // Dereferenced without a test: the saved phase has to carry a batch.
        const SavedBatch& batch = *phase.batch();
        const std::optional<QString> listTitle = m_model.listTitle(batch.listID);
        m_dropZone = nullptr;
        auto* card = new ShelfSavedCard(batch, listTitle, m_reduceMotion(), m_loader, m_body);
        m_savedCard = card;
        column->addWidget(card);
        // Each rebuild in this phase makes a new card, so the picture is asked for again every
        // time and handed to the card that asked.
        if (m_loader && card->thumbnailURL()) {
            m_loader->load(
                card->thumbnailURL()->toQUrl(), card,
                [card](const ImageLoadResult& result) {
                    if (!result.failure)
                        card->setThumbnail(result.image);
                },
                ShelfSavedCardContent::previewPixels);
        }
        auto* notes = new ShelfSavedNotesView(batch, listTitle, m_body);
        // Empty notes stay out of the column, where they would add a second 12 px gap. They are
        // hidden because a child without a layout would otherwise sit at the body's top left
        // corner; the body still owns them.
        if (!notes->rows().isEmpty())
            column->addWidget(notes);
        else
            notes->hide();
        if (!m_model.allLists().isEmpty()) {
            auto* picker = new QWidget(m_body);
            auto* line = new QHBoxLayout(picker);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(12);
            line->addWidget(textLabel(localized(VeskMac, "List"), pointFont(13, QFont::Normal),
                                      VeskPalette::textTertiary().current(), picker));
            line->addStretch();
            const std::optional<QString> selected = m_model.listTitle(batch.listID);
            auto* menuButton = new ShelfListPickerButton(picker);
            menuButton->setObjectName(QStringLiteral("shelf.listPicker"));
            // The title goes through menuText because a button treats a single ampersand as a
            // mnemonic; the accessible description below takes it unchanged.
            menuButton->setText(selected ? menuText(*selected) : localized(VeskMac, "Add to a list"));
            menuButton->setAccessibleName(localized(VeskMac, "List"));
            menuButton->setAccessibleDescription(selected ? *selected : localized(VeskMac, "None"));
            menuButton->setFont(pointFont(13, QFont::Medium));
            menuButton->setFixedHeight(32);
            menuButton->setStyleSheet(
                QStringLiteral(
                    "QPushButton { border: 1px solid %1; border-radius: 16px; background: %2; color: %3;"
                    " padding: 0 12px; } QPushButton::menu-indicator { image: none; width: 0; }")
                    .arg(VeskPalette::borderStrong().current().name(QColor::HexArgb),
                         VeskPalette::surface().current().name(QColor::HexArgb),
                         VeskPalette::textPrimary().current().name(QColor::HexArgb)));
            auto* menu = new QMenu(menuButton);
            connect(menu->addAction(localized(VeskMac, "No List")), &QAction::triggered, this,
                    [this] { m_model.actions().chooseList(std::nullopt); });
            menu->addSeparator();
            for (const ListTarget& list : m_model.allLists()) {
                // The id is copied into the handler: the model's list may have changed by the time
                // an entry is chosen.
                connect(menu->addAction(menuText(list.title)), &QAction::triggered, this,
                        [this, id = list.id] { m_model.actions().chooseList(id); });
            }
            // Attaching the menu makes a press open it, and it is also the mark by which rebuild
            // tells this button from those it waits for.
            menuButton->setMenu(menu);
            m_busyControls.append(menuButton);
            line->addWidget(menuButton);
            column->addWidget(picker);
        }
        auto* open = actionButton<VeskSecondaryButton>(localized(VeskMac, "Open"), "shelf.open",
                                                       act(&ShelfActions::open), m_body);
        open->setAccessibleDescription(localized(VeskMac, "Opens this Vesk in the Vesk window"));
        auto* undo = actionButton<VeskSecondaryButton>(localized(VeskMac, "Undo"), "shelf.undo",
                                                       act(&ShelfActions::undo), m_body);
        undo->setAccessibleDescription(batch.vesks.size() == 1 ? localized(VeskMac, "Removes this Vesk")
                                                               : localized(VeskMac, "Removes these Vesks"));
        m_busyControls.append(open);
        m_busyControls.append(undo);
        // Run after the controls are listed, because a body built while an action is running would
        // otherwise start enabled: the signal comes only when the flag changes.
        updateBusy();
        column->addWidget(buttonRow({open, undo}, m_body));
        break;
    }
    case ShelfPhase::Case::rejected:
        column->addWidget(messageView(QStringLiteral("exclamationmark.circle"), ShelfMessageTone::problem,
                                      localized(VeskMac, "Vesk can't save this yet"), phase.message(),
                                      m_body));
        column->addWidget(actionButton<VeskSecondaryButton>(localized(VeskMac, "OK"), "shelf.ok",
                                                            act(&ShelfActions::dismiss), m_body));
        break;
    case ShelfPhase::Case::failed:
        column->addWidget(messageView(QStringLiteral("wifi.exclamationmark"), ShelfMessageTone::problem,
                                      localized(VeskMac, "Couldn't save to Vesk"), phase.message(), m_body));
        column->addWidget(
            buttonRow({actionButton<VeskSecondaryButton>(localized(VeskMac, "Cancel"), "shelf.cancel",
                                                         act(&ShelfActions::dismiss), m_body),
                       actionButton<VeskSecondaryButton>(localized(VeskMac, "Try Again"), "shelf.retry",
                                                         act(&ShelfActions::retry), m_body)},
                      m_body));
        break;
    case ShelfPhase::Case::info:
        column->addWidget(messageView(QStringLiteral("checkmark.circle"), ShelfMessageTone::neutral,
                                      std::nullopt, phase.message(), m_body));
        break;
    case ShelfPhase::Case::removed:
        column->addWidget(messageView(QStringLiteral("arrow.uturn.backward"), ShelfMessageTone::neutral,
                                      std::nullopt, localized(VeskMac, "Removed"), m_body));
        break;
    case ShelfPhase::Case::signedOut:
        column->addWidget(messageView(QStringLiteral("person.crop.circle"), ShelfMessageTone::notice,
                                      localized(VeskMac, "Sign in to save"),
                                      localized(VeskMac, "Vesk can't save until you sign in."), m_body));
        column->addWidget(actionButton<VeskPrimaryButton>(localized(VeskMac, "Sign In"), "shelf.signIn",
                                                          act(&ShelfActions::signIn), m_body));
        break;
    case ShelfPhase::Case::practiced: {
        auto* message =
            messageView(QStringLiteral("checkmark.circle"), ShelfMessageTone::neutral, std::nullopt,
                        localized(VeskMac, "You found the shelf. Drop anything here to save it."), m_body);
        message->setObjectName(QStringLiteral("shelf.practiced"));
        column->addWidget(message);
        break;
    }
    }
    // The old card goes away with its retired body, so the other phases must not keep pointing to
    // it.
    if (phase.kind() != ShelfPhase::Case::saved)
        m_savedCard = nullptr;
}

void ShelfView::updateBusy() {
    for (const QPointer<QWidget>& control : std::as_const(m_busyControls)) {
        if (control)
            control->setEnabled(!m_model.isWorkingOnAction());
    }
}

// Adjusts the zones in place, since a rebuild would lose the running fades. Every zone is told its
// state, but setHot ignores an unchanged one: moving from the drop zone to a list animates just
// those two.
void ShelfView::updateHot() {
    const std::optional<DropZone>& hot = m_model.hotZone();
    const bool animate = !m_reduceMotion();
    // A saving zone keeps the hot look it was built with, whatever the pointer does.
    if (m_dropZone && !m_dropZone->isSaving())
        m_dropZone->setHot(hot == DropZone::save(), animate);
    for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
        if (it.value())
            it.value()->setHot(hot == DropZone::list(it.key()), animate);
    }
}

void ShelfView::watchZone(QWidget* zone) {
    zone->installEventFilter(this);
}

bool ShelfView::eventFilter(QObject* watched, QEvent* event) {
    // Only starts the timer: in the middle of a layout pass, other widgets may not have their
    // final places yet. The event itself goes on to its receiver.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        m_zoneReport.start();
    return QWidget::eventFilter(watched, event);
}

QSize ShelfView::idealSize() const {
    const QSize hint = layout()->totalSizeHint();
    // When the layout's height depends on its width, as with wrapped text, the plain hint may be
    // measured at another width, so the height is asked for at the fixed one.
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width) : hint.height();
    return {width, height};
}

void ShelfView::setOpaqueMargin(bool opaque) {
    if (std::exchange(m_opaqueMargin, opaque) != opaque)
        update();
}

// With compositing the margin stays untouched and see-through. Otherwise the whole view is filled,
// and the card draws its rounded shape on the same colour.
void ShelfView::paintEvent(QPaintEvent*) {
    if (!m_opaqueMargin)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), VeskPalette::background().current());
}

bool ShelfView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Qt posts a layout request when a child's size hint changes, so content that grows or shrinks
    // without a rebuild still leads to a new size and new zone frames.
    if (event->type() == QEvent::LayoutRequest) {
        reportSize();
        m_zoneReport.start();
    } else if (event->type() == QEvent::Resize) {
        m_zoneReport.start();
    }
    return handled;
}

void ShelfView::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (m_onHover)
        m_onHover(true);
}

void ShelfView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (m_onHover)
        m_onHover(false);
}

// Tells the owner about the ideal size, margins included, only when it differs from the last one
// reported.
void ShelfView::reportSize() {
    const QSizeF size = idealSize();
    if (m_reportedSize == size)
        return;
    // Stored before the resize and the callback: if either leads back here, the comparison above
    // ends the second call.
    m_reportedSize = size;
    if (size.toSize() != this->size())
        resize(size.toSize());
    if (m_onSizeChange)
        m_onSizeChange(size);
}

void ShelfView::reportZoneFrames() {
    // Applies a pending layout first, so the rectangles read below are the final ones.
    layout()->activate();
    // Starts from the frames the model holds. Outside the ready phase nothing is placed and they
    // go back unchanged; within it, the zones now present overwrite their entries.
    ShelfZoneFrames frames = m_model.zoneFrames();
    const auto place = [&](const DropZone& zone, QWidget* widget) {
        // In the view's own coordinates, margin included, whatever the nesting: a row sits inside
        // the section, the body and the card, and mapTo adds up the offsets.
        frames.insert(zone, QRectF(QPointF(widget->mapTo(this, QPoint(0, 0))), QSizeF(widget->size())));
    };
    if (m_model.phase().kind() == ShelfPhase::Case::ready) {
        if (m_dropZone)
            place(DropZone::save(), m_dropZone);
        for (auto it = m_rows.cbegin(); it != m_rows.cend(); ++it) {
            if (it.value())
                place(DropZone::list(it.key()), it.value());
        }
    }
    m_model.setZoneFrames(std::move(frames));
}

} // namespace vesk
