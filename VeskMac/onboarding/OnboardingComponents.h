#pragma once
// The parts every onboarding step is drawn with: the page frame (dots, title, subtitle,
// content, footer), the step dots, the check rows, the quiet footer button, the continue
// button, the steps' symbols, the labels, and the drop area with its dashed zone.

#include "VeskMac/capture/DropTargetView.h"
#include "VeskMac/shell/VeskPalette.h"
#include "VeskMac/shell/VeskStyles.h"

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

class VeskPrimaryButton;

// The 1-based position of step in steps (1 when absent) and the count.
struct OnboardingStepPosition {
    int number = 1;
    int count = 0;
};

class OnboardingStepDots final : public QWidget {
    Q_OBJECT
public:
    OnboardingStepDots(int current, int count, QWidget* parent = nullptr);
    int current() const { return m_current; }
    int count() const { return m_count; }
    // The colour of dot i (1-based).
    QColor dotColor(int i) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_current;
    int m_count;
};

// One of the steps' symbols in its colour, filling the square widget.
class OnboardingSymbol final : public QWidget {
    Q_OBJECT
public:
    enum class Kind { checkmark, checkmarkCircleFill, arrowDownToLine, photo, link };
    OnboardingSymbol(Kind kind, int size, const DynamicColor& color, QWidget* parent = nullptr);
    Kind kind() const { return m_kind; }
    // The symbol name the kind is drawn from ("checkmark.circle.fill" ...).
    static QString symbolName(Kind kind);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind m_kind;
    const DynamicColor& m_color;
};

class OnboardingCheckRow final : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingCheckRow(const QString& text, QWidget* parent = nullptr);
};

// A borderless footer button: the label in textSecondary, at 0.6 opacity while pressed; the
// whole 36-point-high frame takes clicks.
class OnboardingQuietButton final : public QAbstractButton {
    Q_OBJECT
public:
    explicit OnboardingQuietButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// The primary footer button, "onboarding.continue". The page's Return key presses it while
// it is enabled (see OnboardingPage).
VeskPrimaryButton* makeContinueButton(const QString& title, bool enabled, std::function<void()> action);

class OnboardingPage final : public QWidget {
    Q_OBJECT
public:
    // footerLeading may be null; the continue button (or whatever trailing is) sits at the end.
    OnboardingPage(const QString& title, const std::optional<QString>& subtitle,
                   OnboardingStepPosition position, QWidget* content, QWidget* footerLeading,
                   QWidget* footerTrailing, QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Holds content inside the program's drop target and reports hover and drops.
class PasteboardDropArea final : public QWidget {
    Q_OBJECT
public:
    PasteboardDropArea(std::function<void(bool)> onHover, std::function<void(const DropPasteboard&)> onDrop,
                       QWidget* content, QWidget* parent = nullptr);
    DropTargetView* dropTarget() const { return m_target; }
    void setCallbacks(std::function<void(bool)> onHover, std::function<void(const DropPasteboard&)> onDrop);

    class Coordinator final : public DropTargetViewDelegate {
    public:
        Coordinator(std::function<void(bool)> onHover, std::function<void(const DropPasteboard&)> onDrop)
            : onHover(std::move(onHover)), onDrop(std::move(onDrop)) {}
        bool dropTargetViewDraggingUpdated(DropTargetView&, const QStringList& types, QPointF) override;
        void dropTargetViewDraggingExited(DropTargetView&) override;
        bool dropTargetViewPerformDrop(DropTargetView&, const DropPasteboard& pasteboard, QPointF) override;
        std::function<void(bool)> onHover;
        std::function<void(const DropPasteboard&)> onDrop;
    };

private:
    std::shared_ptr<Coordinator> m_coordinator;
    DropTargetView* m_target;
};

// A tinted panel with a dashed accent border that turns solid while targeted.
class DashedDropZone final : public QWidget {
    Q_OBJECT
public:
    DashedDropZone(bool isTargeted, int height, QWidget* parent = nullptr);
    bool isTargeted() const { return m_targeted; }
    void setTargeted(bool targeted);
    double fillOpacity() const { return m_targeted ? 1.0 : 0.85; }
    // The pen's dashes in points: 6 on, 5 off; none while targeted.
    QList<double> dashPattern() const;
    // The zone's content column (centred, 10 points apart).
    QWidget* contentHolder() const { return m_holder; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_targeted;
    QWidget* m_holder;
};

// A plain-text label in the system face; color may be null (the palette's own). The colour
// follows the appearance.
QLabel* onboardingLabel(const QString& text, int pointSize, int weight, const DynamicColor* color,
                        QWidget* parent = nullptr, bool wraps = false);

} // namespace vesk
