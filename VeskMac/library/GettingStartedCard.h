#pragma once
// The getting-started card of the library's sidebar: "Getting started" with "<n> of 4", then
// one row per step, ticked and struck through when done. It has no buttons and no action.
// Object names: "library.gettingStarted" (the card); the rows, for tests, "library.gettingStarted."
// followed by the state's field name.

#include "VeskMac/library/GettingStartedState.h"

#include <QWidget>

class QLabel;

namespace vesk {

// One step: a tick in a filled circle when done, an empty circle when not, and the title.
// For accessibility one element, valued "Done" or "Not done".
class ChecklistRow final : public QWidget {
    Q_OBJECT
public:
    ChecklistRow(const QString& title, bool isDone, QWidget* parent = nullptr);

    QString title() const;
    bool isDone() const { return m_isDone; }
    void setDone(bool done);
    QLabel* titleLabel() const { return m_title; }

private:
    void apply();

    QWidget* m_mark = nullptr;
    QLabel* m_title = nullptr;
    bool m_isDone;
};

class GettingStartedCard final : public QWidget {
    Q_OBJECT
public:
    static constexpr int padding = 12;
    static constexpr int cornerRadius = 12;

    explicit GettingStartedCard(GettingStartedState state = {}, QWidget* parent = nullptr);

    const GettingStartedState& state() const { return m_state; }
    void setState(const GettingStartedState& state);

    QString countText() const;
    QList<ChecklistRow*> rows() const { return m_rows; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void apply();

    GettingStartedState m_state;
    QLabel* m_count = nullptr;
    QList<ChecklistRow*> m_rows;
};

} // namespace vesk
