/*
 * Draws a saved drop as a card with its picture, title and progress bar or subtitle, and its
 * messages as separate rows. The card asks ShelfSavedCardContent for its preview while it is being
 * constructed. With a loader, a picture not decoded before comes in later through
 * setLocalPicture(), and setThumbnail() may bring the thumbnail before or after that.
 * previewImage() settles which one PreviewArea paints, so the order of arrival doesn't matter.
 * Backgrounds look up their colour at each paint, but the symbols are pixmaps and have to be drawn
 * anew when the palette changes.
 */
#include "VeskMac/capture/ShelfSavedCardView.h"
#include "VeskMac/shell/VeskStyles.h"
#include "VeskMac/signin/Symbols.h"
#include "platform/imageloader/ImageLoader.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegion>
#include <QResizeEvent>
#include <QSequentialAnimationGroup>
#include <QVBoxLayout>

namespace vesk {

namespace {

// The label shows the symbol as a picture in the colour; a dot for a name we have no drawing of.
void setSymbol(QLabel* label, const QString& name, int pixelSize, const QColor& color) {
    const qreal ratio = label->devicePixelRatioF();
    // The pixmap is sized in device pixels while the painter works in logical ones: size 16 at
    // ratio 2 makes 32 x 32 pixels and is still drawn into a 16 x 16 rectangle.
    QPixmap pixmap(qRound(pixelSize * ratio), qRound(pixelSize * ratio));
    pixmap.setDevicePixelRatio(ratio);
    // A new QPixmap holds undefined pixels, which would show around the symbol.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    Symbols::paintOrDot(painter, name, QRectF(0, 0, pixelSize, pixelSize), color);
    painter.end();
    label->setPixmap(pixmap);
}

// Wrapped text needs its height for the width it is given, or its last line is cut.
QSizePolicy heightForWidthPolicy() {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    return policy;
}

QLabel* wrappingLabel(const QString& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(true);
    // QLabel otherwise guesses the format, and a text that looks like HTML would be shown as
    // markup.
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(heightForWidthPolicy());
    return label;
}

} // namespace

ShelfMessageView::ShelfMessageView(ShelfMessageContent content, QWidget* parent)
    : QFrame(parent), m_content(std::move(content)) {
    setObjectName(QStringLiteral("shelf.message"));
    setAccessibleName(m_content.title ? *m_content.title + QLatin1Char('\n') + m_content.message
                                      : m_content.message);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    // Wrapped text needs the row's height for its width, or the last line is cut.
    setSizePolicy(heightForWidthPolicy());

    m_icon = new QLabel(this);
    m_icon->setContentsMargins(0, 1, 0, 0);
    m_icon->setAlignment(Qt::AlignTop);
    row->addWidget(m_icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    if (m_content.title) {
        m_title = wrappingLabel(*m_content.title, pointFont(13, QFont::DemiBold), this);
        column->addWidget(m_title);
    }
    m_message = wrappingLabel(m_content.message, pointFont(12, QFont::Normal), this);
    column->addWidget(m_message);
    column->addStretch();
    row->addLayout(column, 1);
    applyColours();
}

// Run by the constructor and again at each palette change, since the icon's colour is baked into
// its pixmap. The update() repaints the background, whose colour paintEvent() looks up itself.
void ShelfMessageView::applyColours() {
    const ShelfMessageColors colours = shelfMessageColors(m_content.tone);
    setSymbol(m_icon, m_content.icon, 16, colours.icon.resolved(appearanceFor(this)));
    if (m_title)
        setTextColor(m_title, colours.text);
    setTextColor(m_message, colours.text);
    update();
}

void ShelfMessageView::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        applyColours();
    QFrame::changeEvent(event);
}

void ShelfMessageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shelfMessageColors(m_content.tone).background.current());
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
}

ShelfProcessingBar::ShelfProcessingBar(bool reduceMotion, QWidget* parent)
    : QWidget(parent), m_reduceMotion(reduceMotion) {
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(shelfWorkingOutText());
}

// There is no animation before the first show, nor at any time with reduced motion.
bool ShelfProcessingBar::isSweeping() const {
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

void ShelfProcessingBar::setSweep(double sweep) {
    m_sweep = sweep;
    update();
}

void ShelfProcessingBar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A widget can be shown more than once; the second test keeps one animation group instead of
    // adding a rival that writes the same property.
    if (m_reduceMotion || m_animation)
        return;
    // Left to right and back, for as long as the bar is up.
    m_animation = new QSequentialAnimationGroup(this);
    for (const auto& [from, to] : {std::pair{0.0, 1.0}, std::pair{1.0, 0.0}}) {
        // The property is looked up by this string at run time, so it must match the declared
        // property name. The group is the leg's parent and deletes it.
        auto* leg = new QPropertyAnimation(this, "sweep", m_animation);
        leg->setStartValue(from);
        leg->setEndValue(to);
        leg->setDuration(1100);
        leg->setEasingCurve(QEasingCurve::InOutQuad);
        m_animation->addAnimation(leg);
    }
    // Two legs of 1100 ms make a round of 2.2 s, repeated until the group is stopped or deleted
    // with the bar.
    m_animation->setLoopCount(-1);
    m_animation->start();
}

void ShelfProcessingBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track(rect());
    const double radius = track.height() / 2;
    QPainterPath clip;
    clip.addRoundedRect(track, radius, radius);
    // The clip rounds both the track and the moving piece, so the track can be filled as a plain
    // rectangle.
    painter.setClipPath(clip);
    painter.setBrush(VeskPalette::track().current());
    painter.drawRect(track);
    const double w = track.width();
    painter.setBrush(VeskPalette::accent().current());
    // The two factors add up to 1, so for a sweep from 0 to 1 the piece stays within the track: at
    // a width of 200 it is 90 wide and its left edge moves from 0 to 110.
    painter.drawRoundedRect(QRectF(0.55 * w * m_sweep, 0, 0.45 * w, track.height()), radius, radius);
}

ShelfPreviewPlaceholderView::ShelfPreviewPlaceholderView(ShelfPreviewPlaceholder placeholder, QWidget* parent)
    : QWidget(parent), m_placeholder(std::move(placeholder)) {
    setAccessibleName(QString());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 0, 12, 0);
    column->setSpacing(6);
    column->addStretch();
    auto* symbol = new QLabel(this);
    symbol->setAlignment(Qt::AlignCenter);
    followPalette(symbol, [symbol, name = m_placeholder.systemImage] {
        setSymbol(symbol, name, 26, VeskPalette::accent().resolved(appearanceFor(symbol)));
    });
    column->addWidget(symbol);
    if (m_placeholder.caption) {
        auto* caption = new QLabel(*m_placeholder.caption, this);
        caption->setFont(pointFont(12, QFont::Medium));
        caption->setAlignment(Qt::AlignCenter);
        caption->setTextFormat(Qt::PlainText);
        setTextColor(caption, VeskPalette::accentText());
        column->addWidget(caption);
    }
    column->addStretch();
}

void ShelfPreviewPlaceholderView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), VeskPalette::accentSoft().current());
}

namespace {

// Draws the preview picture filling its frame with the aspect ratio kept: its middle, or for a
// page its top.
class PreviewArea final : public QWidget {
public:
    // The card passes itself as the parent too, so it deletes this area and the pointer isn't left
    // dangling.
    explicit PreviewArea(const ShelfSavedCard* card, QWidget* parent) : QWidget(parent), m_card(card) {
        setFixedHeight(120);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QImage image = m_card->previewImage();
        if (image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // A 600 x 450 image in a 300 x 120 area is drawn at 300 x 225. Centred, it starts at -52.5
        // and loses as much above as below; a page starts at 0 and loses 105 at the bottom.
        const QSizeF filled = QSizeF(image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
        const double top = m_card->previewShowsTop() ? 0 : (height() - filled.height()) / 2;
        const QRectF target((width() - filled.width()) / 2, top, filled.width(), filled.height());
        painter.drawImage(target, image);
    }

private:
    const ShelfSavedCard* m_card;
};

} // namespace

// The loader decides how the preview is made: with one, a picture not decoded before is left for
// it; without one, the picture is decoded here and holds up the calling thread.
ShelfSavedCard::ShelfSavedCard(const SavedBatch& batch, std::optional<QString> listTitle, bool reduceMotion,
                               ImageLoader* loader, QWidget* parent)
    : QFrame(parent), m_preview(ShelfSavedCardContent::preview(batch, loader != nullptr)),
      m_listTitle(std::move(listTitle)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_previewArea = new PreviewArea(this, this);
    auto* previewLayout = new QVBoxLayout(m_previewArea);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    if (const auto* placeholder = std::get_if<ShelfPreviewPlaceholder>(&m_preview.local)) {
        m_placeholder = new ShelfPreviewPlaceholderView(*placeholder, m_previewArea);
        previewLayout->addWidget(m_placeholder);
    }
    column->addWidget(m_previewArea);
    if (m_preview.undecoded) {
        // The placeholder only once the bytes turn out not to be a picture: a photo's card
        // shows its picture a moment later, not a symbol first.
        if (m_placeholder)
            m_placeholder->hide();
        // The loader isn't null here, as undecoded is filled only when one was given. The callback
        // keeps its own copy of the bytes because setLocalPicture() clears undecoded; a QByteArray
        // copy shares its data.
        loader->decodeLocal(
            *m_preview.undecoded, this,
            [this, bytes = *m_preview.undecoded](const ImageLoadResult& result) {
                // Remembered even when null, so that a card rebuilt from the same bytes shows its
                // placeholder at once.
                ShelfSavedCardContent::rememberPicture(bytes, result.image);
                setLocalPicture(result.image);
            },
            ShelfSavedCardContent::previewPixels);
    }

    auto* text = new QVBoxLayout;
    text->setContentsMargins(12, 10, 12, 12);
    text->setSpacing(ShelfSavedCardContent::textSpacing(batch));
    m_title = new QLabel(ShelfSavedCardContent::title(batch), this);
    m_title->setFont(pointFont(14, QFont::DemiBold));
    m_title->setWordWrap(true);
    m_title->setTextFormat(Qt::PlainText);
    setTextColor(m_title, VeskPalette::textPrimary());
    // At most two lines.
    m_title->setMaximumHeight(QFontMetrics(m_title->font()).lineSpacing() * 2);
    text->addWidget(m_title);
    // subtitle() gives none in this state, so a card has the bar or the subtitle, never both.
    if (ShelfSavedCardContent::isProcessing(batch)) {
        m_bar = new ShelfProcessingBar(reduceMotion, this);
        text->addWidget(m_bar);
    } else if (const auto subtitle = ShelfSavedCardContent::subtitle(batch)) {
        m_subtitle = new QLabel(*subtitle, this);
        m_subtitle->setFont(pointFont(12, QFont::Normal));
        m_subtitle->setTextFormat(Qt::PlainText);
        setTextColor(m_subtitle, VeskPalette::textTertiary());
        text->addWidget(m_subtitle);
    }
    column->addLayout(text);

    // Assistive technology gets the card as one phrase, taken from the widgets just built, so this
    // has to come after them.
    QStringList spoken{m_title->text()};
    if (m_bar)
        spoken << m_bar->accessibleName();
    else if (m_subtitle)
        spoken << m_subtitle->text();
    setAccessibleName(spoken.join(QStringLiteral(", ")));
}

void ShelfSavedCard::setThumbnail(const QImage& image) {
    if (image.isNull())
        return;
    m_thumbnail = image;
    if (m_placeholder)
        m_placeholder->hide();
    m_previewArea->update();
}

void ShelfSavedCard::setLocalPicture(const QImage& image) {
    m_preview.undecoded.reset();
    if (image.isNull()) {
        // A thumbnail may have arrived while the bytes were being decoded; the placeholder must
        // not come back over it.
        if (m_placeholder && m_thumbnail.isNull())
            m_placeholder->show();
        return;
    }
    m_preview.local = image;
    if (m_placeholder)
        m_placeholder->hide();
    m_previewArea->update();
}

QImage ShelfSavedCard::previewImage() const {
    if (!m_thumbnail.isNull())
        return m_thumbnail;
    if (const auto* image = std::get_if<QImage>(&m_preview.local))
        return *image;
    return {};
}

void ShelfSavedCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(VeskPalette::surfaceSubtle().current());
    painter.drawRoundedRect(QRectF(rect()), 14, 14);
}

void ShelfSavedCard::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), 14, 14);
    // Rounding the painted background doesn't cut the child widgets, so the mask takes the
    // preview's square corners off. It depends on the size, hence its place here, and its radius
    // of 14 must match paintEvent().
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

ShelfSavedNotesView::ShelfSavedNotesView(const SavedBatch& batch, const std::optional<QString>& listTitle,
                                         QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(heightForWidthPolicy());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    for (const ShelfMessageContent& message : ShelfSavedNotes::messages(batch, listTitle))
        column->addWidget(new ShelfMessageView(message, this));
}

QList<ShelfMessageView*> ShelfSavedNotesView::rows() const {
    // Direct children only, in the order the constructor added them, which is the order of the
    // messages.
    return findChildren<ShelfMessageView*>(Qt::FindDirectChildrenOnly);
}

} // namespace vesk
