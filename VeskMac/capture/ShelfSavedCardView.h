#pragma once
// The widgets of a saved drop on the shelf: the card (preview, title, then a sweeping bar
// while the backend reads the item or a one-line subtitle once it has), the notes under it,
// and the message row the shelf also uses for its other results. Built from the batch;
// the shelf view rebuilds them when the phase changes.

#include "VeskMac/capture/ShelfSavedCard.h"

#include <QFrame>
#include <QImage>
#include <QWidget>

#include <optional>

class QLabel;
class QSequentialAnimationGroup;

namespace vesk {

class ImageLoader;

// One message row; accessibility identifier "shelf.message".
class ShelfMessageView final : public QFrame {
    Q_OBJECT
public:
    explicit ShelfMessageView(ShelfMessageContent content, QWidget* parent = nullptr);

    const ShelfMessageContent& content() const { return m_content; }
    // The symbol, as a picture in the tone's icon colour.
    QLabel* iconLabel() const { return m_icon; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* messageLabel() const { return m_message; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColours();

    ShelfMessageContent m_content;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_message = nullptr;
};

// An indeterminate bar: a capsule travelling from the left end to the right end and back,
// standing still at the left end when the desktop asks for reduced motion.
class ShelfProcessingBar final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double sweep READ sweep WRITE setSweep)
public:
    explicit ShelfProcessingBar(bool reduceMotion, QWidget* parent = nullptr);

    bool isSweeping() const;
    // 0 at the left end, 1 at the right end.
    double sweep() const { return m_sweep; }
    void setSweep(double sweep);

    QSize sizeHint() const override { return {120, 4}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool m_reduceMotion;
    double m_sweep = 0;
    QSequentialAnimationGroup* m_animation = nullptr;
};

// A tinted box with a symbol and an optional caption; not seen by assistive technology.
class ShelfPreviewPlaceholderView final : public QWidget {
    Q_OBJECT
public:
    explicit ShelfPreviewPlaceholderView(ShelfPreviewPlaceholder placeholder, QWidget* parent = nullptr);
    const ShelfPreviewPlaceholder& placeholder() const { return m_placeholder; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShelfPreviewPlaceholder m_placeholder;
};

class ShelfSavedCard final : public QFrame {
    Q_OBJECT
public:
    // With a loader, a dropped picture not shown before is decoded through it, off the GUI
    // thread, and drawn once it is in; without one it is decoded here.
    ShelfSavedCard(const SavedBatch& batch, std::optional<QString> listTitle, bool reduceMotion,
                   ImageLoader* loader = nullptr, QWidget* parent = nullptr);

    // The thumbnail once loaded; until then (and when it fails) the local preview stays.
    void setThumbnail(const QImage& image);
    const std::optional<Url>& thumbnailURL() const { return m_preview.thumbnailURL; }

    QLabel* titleLabel() const { return m_title; }
    // None while the bar shows, or when there is no subtitle.
    QLabel* subtitleLabel() const { return m_subtitle; }
    ShelfProcessingBar* processingBar() const { return m_bar; }
    ShelfPreviewPlaceholderView* placeholderView() const { return m_placeholder; }
    // The picture drawn in the preview: the thumbnail, or the local image; null for a placeholder.
    QImage previewImage() const;
    // The preview is a page: its top shows.
    bool previewShowsTop() const { return m_preview.showsTop; }
    const std::optional<QString>& listTitle() const { return m_listTitle; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // Clips the preview and everything else to the card's rounded corners.
    void resizeEvent(QResizeEvent* event) override;

private:
    void setLocalPicture(const QImage& image);

    ShelfSavedCardPreview m_preview;
    std::optional<QString> m_listTitle;
    QImage m_thumbnail;
    QWidget* m_previewArea = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_subtitle = nullptr;
    ShelfProcessingBar* m_bar = nullptr;
    ShelfPreviewPlaceholderView* m_placeholder = nullptr;
};

// The notes of a saved drop: zero to three message rows.
class ShelfSavedNotesView final : public QWidget {
    Q_OBJECT
public:
    ShelfSavedNotesView(const SavedBatch& batch, const std::optional<QString>& listTitle,
                        QWidget* parent = nullptr);
    QList<ShelfMessageView*> rows() const;
};

} // namespace vesk
