/*
 * Shows the four flags of a GettingStartedState as a card with a heading, a count and a row per
 * step. The steps table drives it: the constructor makes the rows in table order, and apply()
 * later pairs row i with entry i. A new state enters through setState(), goes through apply() to
 * ChecklistRow::setDone(), and ends in the painted mark. Both of these setters return early when
 * nothing changed. The paint methods resolve their colours from the palette at each paint, so a
 * repaint picks up a changed appearance.
 */
#include "VeskMac/library/GettingStartedCard.h"
#include "VeskMac/shell/VeskStyles.h"

#include "VeskMac/shell/VeskPalette.h"
#include "platform/foundation/Localization.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vesk {

using localization::VeskMac;

namespace {

// The row's mark: a filled circle with a tick, or an empty ring.
class CheckMark final : public QWidget {
public:
    explicit CheckMark(QWidget* parent) : QWidget(parent) { setFixedSize(14, 14); }
    void setDone(bool done) {
        m_done = done;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppearanceMatch appearance = appearanceOf(palette());
        // The ring's pen is 1.5 wide and reaches 0.75 outside its ellipse, so an inset of 1 keeps
        // it from being clipped at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (!m_done) {
            painter.setPen(QPen(VeskPalette::borderStrong().resolved(appearance), 1.5));
            painter.drawEllipse(box);
            return;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(VeskPalette::success().resolved(appearance));
        painter.drawEllipse(box);
        // The points are fractions of the circle's box, so the tick scales with the mark. In the
        // 14 by 14 widget the box starts at 1 and is 12 wide: the tick runs from (4.36, 7.24) down
        // to (6.28, 9.16) and up to (9.88, 5.08).
        QPainterPath tick;
        tick.moveTo(box.left() + box.width() * 0.28, box.top() + box.height() * 0.52);
        tick.lineTo(box.left() + box.width() * 0.44, box.top() + box.height() * 0.68);
        tick.lineTo(box.left() + box.width() * 0.74, box.top() + box.height() * 0.34);
        painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // drawPath() also fills an open path when a brush is set; without one, just the stroke is
        // drawn.
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(tick);
    }

private:
    bool m_done = false;
};

// The flag is a pointer to member, so one table entry can read its step from whichever state is
// current.
struct Step {
    const char* field;
    const char* title;
    bool GettingStartedState::*flag;
};

// The table's order is the order of the rows on screen. The count's text has its total of 4
// written out, so a change in the number of entries must be made there and in completedCount()
// too.
const Step steps[] = {
    {"firstVesk", "First Vesk", &GettingStartedState::firstVesk},
    {"savedFromOutside", "Drag into Vesk", &GettingStartedState::savedFromOutside},
    {"fiveVesks", "Save 5 Vesks", &GettingStartedState::fiveVesks},
    {"firstList", "First List", &GettingStartedState::firstList},
};

} // namespace

ChecklistRow::ChecklistRow(const QString& title, bool isDone, QWidget* parent)
    : QWidget(parent), m_isDone(isDone) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_mark = new CheckMark(this);
    layout->addWidget(m_mark, 0, Qt::AlignVCenter);
    m_title = new QLabel(title, this);
    layout->addWidget(m_title, 1, Qt::AlignVCenter);
    // One element for accessibility: the mark says nothing of its own.
    m_mark->setAccessibleName(QString());
    setAccessibleName(title);
    // Called directly, since setDone() would return early for the value m_isDone already has and
    // leave the row unstyled.
    apply();
}

QString ChecklistRow::title() const {
    return m_title->text();
}

void ChecklistRow::setDone(bool done) {
    if (done == m_isDone)
        return;
    m_isDone = done;
    apply();
}

void ChecklistRow::apply() {
    // The cast holds because the constructor puts nothing but a CheckMark here; the header sees a
    // plain QWidget, as the class is local to this source.
    static_cast<CheckMark*>(m_mark)->setDone(m_isDone);
    QFont font = systemFont(12);
    font.setStrikeOut(m_isDone);
    m_title->setFont(font);
    setTextColor(m_title, m_isDone ? VeskPalette::textTertiary() : VeskPalette::textPrimary());
    setAccessibleDescription(m_isDone ? localized(VeskMac, "Done") : localized(VeskMac, "Not done"));
}

GettingStartedCard::GettingStartedCard(GettingStartedState state, QWidget* parent)
    : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("library.gettingStarted"));
    setAccessibleName(localized(VeskMac, "Getting started"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(6);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(localized(VeskMac, "Getting started"), this);
    title->setFont(systemFont(12, QFont::Bold));
    setTextColor(title, VeskPalette::textPrimary());
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    m_count = new QLabel(this);
    m_count->setFont(systemFont(11));
    setTextColor(m_count, VeskPalette::textTertiary());
    header->addWidget(m_count, 0, Qt::AlignVCenter);
    column->addLayout(header);

    for (const Step& step : steps) {
        auto* row = new ChecklistRow(localized(VeskMac, step.title), m_state.*step.flag, this);
        row->setObjectName(QStringLiteral("library.gettingStarted.") + QLatin1String(step.field));
        column->addWidget(row);
        m_rows.append(row);
    }
    // The rows were made with their flags already, so this first call just fills in the count.
    apply();
}

void GettingStartedCard::setState(const GettingStartedState& state) {
    if (state == m_state)
        return;
    m_state = state;
    apply();
}

QString GettingStartedCard::countText() const {
    return localizedFormat(VeskMac, "%lld of 4", m_state.completedCount());
}

void GettingStartedCard::apply() {
    m_count->setText(countText());
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setDone(m_state.*steps[i].flag);
}

void GettingStartedCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppearanceMatch appearance = appearanceOf(palette());
    // The border is drawn inside the edge: half a point in from the bounds.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(VeskPalette::border().resolved(appearance), 1));
    painter.setBrush(VeskPalette::surface().resolved(appearance));
    painter.drawRoundedRect(box, cornerRadius, cornerRadius);
}

} // namespace vesk
