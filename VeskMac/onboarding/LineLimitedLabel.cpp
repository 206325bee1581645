/*
 * Shows plain text in a limited number of wrapped lines and ends it with an ellipsis when it is
 * longer. The height is computed from m_fullText, while each resize cuts the text again for the
 * new width and puts the full text in the tooltip if anything was cut.
 */
#include "VeskMac/onboarding/OnboardingViewParts.h"

#include <QTextLayout>

#include <utility>

namespace vesk::onboardingView {

LineLimitedLabel::LineLimitedLabel(QString text, int maxLines)
    : m_fullText(std::move(text)), m_maxLines(maxLines) {
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setText(m_fullText);
}

int LineLimitedLabel::heightForWidth(int width) const {
    const int lines = std::max(1, std::min(m_maxLines, lineCount(m_fullText, width)));
    return lines * fontMetrics().lineSpacing() + contentsMargins().top() + contentsMargins().bottom();
}

QSize LineLimitedLabel::sizeHint() const {
    const int width = QLabel::sizeHint().width();
    return {width, heightForWidth(width)};
}

void LineLimitedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    const QString shown = limited(contentsRect().width());
    // Setting equal text would only ask for another layout pass from within a resize.
    if (shown != text())
        setText(shown);
    setToolTip(shown == m_fullText ? QString() : m_fullText);
}

int LineLimitedLabel::lineCount(const QString& text, int width) const {
    QTextLayout layout(text, font());
    layout.beginLayout();
    int count = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max(1, width));
        ++count;
    }
    layout.endLayout();
    return count;
}

QString LineLimitedLabel::limited(int width) const {
    if (width <= 0)
        return m_fullText;
    QTextLayout layout(m_fullText, font());
    layout.beginLayout();
    int lastStart = -1;
    int count = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With a limit of 2 and lines starting at 0, 20 and 41, lastStart becomes 20: the first 20
        // characters stay and the rest is squeezed into one line.
        if (++count == m_maxLines)
            lastStart = line.textStart();
    }
    layout.endLayout();
    if (count <= m_maxLines)
        return m_fullText;
    // The tail may hold line breaks, which simplified() turns into spaces; the added ellipsis
    // marks the cut even if the tail then fits the width.
    const QString last = m_fullText.mid(lastStart).simplified() + QStringLiteral("\u2026");
    return m_fullText.left(lastStart) + fontMetrics().elidedText(last, Qt::ElideRight, width);
}

} // namespace vesk::onboardingView
