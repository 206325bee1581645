#pragma once
// What the onboarding view's step pages are built from, inside this folder only: a few layout
// helpers, and the widgets of the steps, each defined in the file named after it.

#include "VeskMac/onboarding/OnboardingComponents.h"
#include "VeskMac/onboarding/OnboardingModel.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

namespace vesk::onboardingView {

using R = OnboardingTransitionReason;

QString localText(const char* text);
OnboardingStepPosition positionOf(const OnboardingModel& model);
QWidget* column(int spacing, QList<QWidget*> parts, Qt::Alignment alignment = Qt::AlignLeft);
QWidget* row(int spacing, QList<QWidget*> parts);
// A holder of tiles in a grid without margins, 10 apart both ways; its layout comes back in layout.
QWidget* tileGrid(QGridLayout*& layout);
OnboardingQuietButton* quietButton(const QString& text, const char* id, std::function<void()> action);
VeskSecondaryButton* secondaryButton(const QString& text, const char* id, std::function<void()> action);
QLabel* errorLine(const QString& text, const char* id);
QWidget* symbolLine(OnboardingSymbol::Kind kind, int size, const DynamicColor& color);
QLabel* zoneText(const QString& text, const char* id = nullptr);

// A busy line standing in for the spinning indicator: three dots that fill in turn.
class BusyIndicator final : public QWidget {
public:
    explicit BusyIndicator(int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QTimer m_timer;
    int m_phase = 0;
};

// Wrapped text of at most maxLines lines at the width it is given; a longer text ends its
// last line with an ellipsis and keeps the whole in its tooltip.
class LineLimitedLabel final : public QLabel {
public:
    LineLimitedLabel(QString text, int maxLines);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int lineCount(const QString& text, int width) const;
    QString limited(int width) const;

    QString m_fullText;
    int m_maxLines;
};

class SampleTile final : public QAbstractButton {
public:
    SampleTile(const SampleScreenshot& sample, const ResourceBundle& bundle, bool picked, bool saving);
    bool isPicked() const { return m_picked; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    QImage m_image;
    bool m_picked;
    bool m_saving;
};

class IntentTile final : public QAbstractButton {
public:
    IntentTile(ScreenshotSuggestionIntent intent, bool selected);
    bool isSelected() const { return m_selected; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    // The model decides the selection; a click only reports.
    void nextCheckState() override {}

private:
    bool m_selected;
};

// The draggable chip of the shelf step: carries the practice link as a URL item.
class PracticeChip final : public QWidget {
public:
    explicit PracticeChip(std::function<void(bool)> onDrag);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    std::function<void(bool)> m_onDrag;
    QPoint m_pressedAt;
};

class ShelfIllustration final : public QWidget {
public:
    ShelfIllustration();

protected:
    void paintEvent(QPaintEvent*) override;
};

// A switch standing in for the platform's toggle: a rounded track with a knob.
class LoginSwitch final : public QAbstractButton {
public:
    LoginSwitch();

protected:
    void paintEvent(QPaintEvent*) override;
};

// One founder's picture, "images/<name>.png" of the program's resources; empty when missing.
class FounderSticker final : public QLabel {
public:
    FounderSticker(const QString& name, double rotation, int height);

    static std::optional<QString> imagePath(const QString& name);
};

// The preview's picture: the image filled into 250 x 170, or the tint while there is none.
class PreviewPicture final : public QWidget {
public:
    explicit PreviewPicture(QImage image);
    bool hasImage() const { return !m_image.isNull(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage m_image;
};

class RoundedPanel final : public QWidget {
public:
    RoundedPanel(const DynamicColor& fill, double radius, const DynamicColor* stroke = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    const DynamicColor& m_fill;
    double m_radius;
    const DynamicColor* m_stroke;
};

} // namespace vesk::onboardingView
