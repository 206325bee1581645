#pragma once
// The shelf panel's content: a 300-point card in a 28-point margin with a header and what the
// model's phase calls for (the drop zone and list rows, saving, the saved card with its
// actions and list choice, or a message). It keeps no state of its own: it rebuilds from the
// model when the phase, the lists or the busy flag change, redraws the highlighted zone when
// the hot zone changes, acts only through the model's actions, and writes back its ideal size
// (through onSizeChange) and the frame of every drop zone it draws (into the model), both in
// its own coordinates from the top-left.

#include "VeskMac/capture/ShelfModel.h"
#include "VeskMac/capture/ShelfSavedCardView.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHash>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSizeF>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace vesk {

class CompositorWatch;
class ImageLoader;

// A symbol of the shelf by name ("tray.and.arrow.down", "arrow.up.circle", "checkmark", ...)
// in its colour, filling the widget; a dot for a name we have no drawing of.
class ShelfSymbol final : public QWidget {
    Q_OBJECT
public:
    ShelfSymbol(QString name, int pointSize, QWidget* parent = nullptr);
    const QString& name() const { return m_name; }
    void setColor(QColor color);
    QColor color() const { return m_color; }
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    int m_size;
    QColor m_color;
};

// The save zone: dashed outline, or filled and solid when hot; drawn hot while saving.
class ShelfDropZone final : public QWidget {
    Q_OBJECT
public:
    ShelfDropZone(bool isHot, bool isSaving, qint64 savingCount, QWidget* parent = nullptr);

    static QString title(bool isSaving, qint64 savingCount);
    static QString subtitle(bool isSaving);

    bool isHot() const { return m_isHot; }
    // animate: the highlight eases in or out over ShelfView::hotDuration instead of at once.
    void setHot(bool hot, bool animate = false);
    // How far the highlight is drawn, 0 (idle) to 1 (hot).
    qreal hotProgress() const { return m_hotProgress; }
    const QVariantAnimation& hotAnimation() const { return m_hotAnimation; }
    bool isSaving() const { return m_isSaving; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    ShelfSymbol* symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_isHot;
    bool m_isSaving;
    qreal m_hotProgress;
    QVariantAnimation m_hotAnimation;
    ShelfSymbol* m_symbol;
    QLabel* m_title;
    QLabel* m_subtitle;
};

// One list a drag can be dropped on.
class ShelfListRow final : public QWidget {
    Q_OBJECT
public:
    ShelfListRow(QString listID, const QString& title, bool isHot, QWidget* parent = nullptr);

    const QString& listID() const { return m_listID; }
    bool isHot() const { return m_isHot; }
    void setHot(bool hot, bool animate = false);
    qreal hotProgress() const { return m_hotProgress; }
    const QVariantAnimation& hotAnimation() const { return m_hotAnimation; }
    QLabel* titleLabel() const { return m_title; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyHot();

    QString m_listID;
    QString m_fullTitle;
    bool m_isHot;
    qreal m_hotProgress;
    QVariantAnimation m_hotAnimation;
    ShelfSymbol* m_symbol;
    QLabel* m_title;
};

// The close button of the header: an "xmark" without chrome.
class ShelfCloseButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit ShelfCloseButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The list picker's capsule: the chosen list's title on one line, then a chevron. The title is
// cut at its end only when it does not fit the width the capsule was laid out at.
class ShelfListPickerButton final : public QPushButton {
public:
    explicit ShelfListPickerButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The title as drawn at the current width and font.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QRect textArea() const;
    QString plainText() const;
};

class ShelfView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 300;
    static constexpr int margin = 28;
    static constexpr int width = cardWidth + 2 * margin;
    // A new phase's content fades in over this long; a zone's highlight eases in or out over
    // hotDuration. Both ease out; neither runs while the desktop asks for less motion.
    static constexpr int phaseDuration = 180;
    static constexpr int hotDuration = 120;

    // loader: where the saved card's thumbnail comes from; none shows the local preview only.
    // compositor: whether what the view leaves see-through shows the windows below; none
    // takes it that it does.
    ShelfView(ShelfModel& model, std::function<void(QSizeF)> onSizeChange, ImageLoader* loader = nullptr,
              CompositorWatch* compositor = nullptr, bool reduceMotion = false, QWidget* parent = nullptr);
    ~ShelfView() override;

    // Whether the desktop asks for less motion, read at every change; by default the flag the
    // view was made with.
    void setReduceMotion(std::function<bool()> reduceMotion) { m_reduceMotion = std::move(reduceMotion); }
    // The fade of the phase shown last, while it runs.
    QPropertyAnimation* phaseAnimation() const { return m_phaseAnimation; }

    // Entering (true) and leaving (false) the view with the pointer.
    void setOnHover(std::function<void(bool)> onHover) { m_onHover = std::move(onHover); }

    // The size the view asks for: 356 wide, as high as the phase's content.
    QSize idealSize() const;

    QWidget* card() const { return m_card; }
    ShelfDropZone* dropZone() const { return m_dropZone; }
    QList<ShelfListRow*> listRows() const;
    ShelfSavedCard* savedCard() const { return m_savedCard; }
    // The header's status text ("Saving", "Saved", "Not saved"); empty when it shows none.
    QString headerStatus() const;
    // Whether the margin around the card is painted in the background colour instead of left
    // transparent: while no compositor runs (followed as one starts or stops).
    bool hasOpaqueMargin() const { return m_opaqueMargin; }
    void setOpaqueMargin(bool opaque);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void rebuild();
    void fadeInBody();
    void buildHeader(QVBoxLayout* column);
    void buildContent(QVBoxLayout* column);
    void updateHot();
    void updateBusy();
    void watchZone(QWidget* zone);
    void reportZoneFrames();
    void reportSize();

    ShelfModel& m_model;
    std::function<void(QSizeF)> m_onSizeChange;
    std::function<void(bool)> m_onHover;
    ImageLoader* m_loader;
    std::function<bool()> m_reduceMotion;
    QPointer<QPropertyAnimation> m_phaseAnimation;
    // The phase the body shows: only a change of phase fades the new body in, not a refresh of
    // the same phase (a title that arrives, a thumbnail, the lists).
    std::optional<ShelfPhase::Case> m_shownPhase;
    QFrame* m_card = nullptr;
    QWidget* m_body = nullptr;
    QPointer<ShelfDropZone> m_dropZone;
    QHash<QString, QPointer<ShelfListRow>> m_rows;
    QList<QPointer<QWidget>> m_retired;
    // A rebuild waiting for a held button's release.
    QMetaObject::Connection m_rebuildOnRelease;
    QList<QPointer<QWidget>> m_busyControls;
    QPointer<ShelfSavedCard> m_savedCard;
    QPointer<QLabel> m_status;
    QTimer m_zoneReport;
    std::optional<QSizeF> m_reportedSize;
    bool m_opaqueMargin = false;
};

} // namespace vesk
