/*
 * Builds the rows of the settings form and the buttons of its tab bar. Both kinds of row put their
 * text on the left, where it takes the spare width, and their control on the right. A row holds no
 * setting of its own: a button runs the function it was given, and a switch reads and writes
 * through its binding. The tab button paints itself from its checked state, which is given once at
 * construction and which a click leaves alone.
 */
#include "VeskMac/shell/SettingsRows.h"

#include "VeskMac/shell/VeskPalette.h"
#include "VeskMac/shell/VeskStyles.h"
#include "VeskMac/signin/Symbols.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

namespace {

// Title at 13 pt medium over an optional detail at 12 pt in textTertiary that wraps onto as
// many lines as it needs.
QVBoxLayout* titleAndDetail(QWidget* owner, const QString& title, const std::optional<QString>& detail,
                            QLabel** detailLabel) {
    auto* labels = new QVBoxLayout();
    labels->setSpacing(2);
    auto* titleLabel = new QLabel(title, owner);
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setFont(sizedFont(titleLabel->font(), 13, QFont::Medium));
    labels->addWidget(titleLabel);
    if (detail) {
        auto* label = new QLabel(*detail, owner);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setFont(sizedFont(label->font(), 12));
        setTextColor(label, VeskPalette::textTertiary());
        // The height of a wrapped label depends on its width. With height-for-width on and Minimum
        // as the vertical policy, the layout gives the label room for all its lines instead of
        // squeezing it.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        label->setSizePolicy(policy);
        labels->addWidget(label);
        // Null is allowed for callers that don't need the label, as in the switch row.
        if (detailLabel) {
            *detailLabel = label;
        }
    }
    return labels;
}

} // namespace

SettingsButtonRow::SettingsButtonRow(const QString& title, const std::optional<QString>& detail,
                                     const QString& button, const QString& identifier,
                                     SettingsButtonRole role, std::function<void()> action, QWidget* parent)
    : QWidget(parent), m_role(role) {
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addLayout(titleAndDetail(this, title, detail, &m_detail), 1);
    row->addSpacing(8);
    m_button = new QPushButton(button, this);
    m_button->setObjectName(identifier);
    // Inside a dialog an auto-default button can be pressed by Return; a row's action should need
    // a press of its own button.
    m_button->setAutoDefault(false);
    if (role == SettingsButtonRole::destructive) {
        setPaletteColor(m_button, QPalette::ButtonText, VeskPalette::problemText());
    }
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    // The row is the context object, so the connection ends with it. The action is called without
    // a check and must not be empty.
    connect(m_button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
}

SettingsButtonRow* makeSettingsLinkRow(const QString& title, const std::optional<QString>& detail,
                                       const QString& button, const QUrl& url, const QString& identifier,
                                       std::function<void(const QUrl&)> openURL, QWidget* parent) {
    return new SettingsButtonRow(
        title, detail, button, identifier, SettingsButtonRole::none,
        [url, openURL = std::move(openURL)] { openURL(url); }, parent);
}

SettingsToggleRow::SettingsToggleRow(const QString& title, const QString& detail, BoolBinding isOn,
                                     const QString& identifier, QWidget* parent)
    : QWidget(parent), m_isOn(std::move(isOn)) {
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addLayout(titleAndDetail(this, title, detail, nullptr), 1);
    m_toggle = new QCheckBox(this);
    m_toggle->setObjectName(identifier);
    m_toggle->setAccessibleName(title);
    row->addWidget(m_toggle, 0, Qt::AlignVCenter);
    refresh();
    // clicked comes from a press, not from setChecked, so refresh can't call set() a second time.
    // If the stored value is off and set(true) only sends a request, get() still says false and
    // the box goes back to off.
    connect(m_toggle, &QCheckBox::clicked, this, [this](bool on) {
        m_isOn.set(on);
        // set() may make the view replace its whole form. This row is still alive here because the
        // view deletes an old form later, not at once.
        refresh();
    });
}

void SettingsToggleRow::refresh() {
    const bool on = m_isOn.get();
    if (m_toggle->isChecked() != on) {
        m_toggle->setChecked(on);
    }
}

SettingsTabButton::SettingsTabButton(SettingsTab tab, bool isSelected, std::function<void()> action,
                                     QWidget* parent)
    : QAbstractButton(parent), m_tab(tab) {
    setObjectName(SettingsTabs::buttonIdentifier(tab));
    setText(SettingsTabs::title(tab));
    setAccessibleName(SettingsTabs::title(tab));
    // Checked is how Qt tells assistive technology that the button is the selected one.
    setCheckable(true);
    // Fixed from here on, since nextCheckState does nothing. When the tab changes, the view makes
    // new buttons instead of updating these.
    setChecked(isSelected);
    setFixedSize(84, 48);
    setCursor(Qt::PointingHandCursor);
    takesKeyboardFocus(this);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

QColor SettingsTabButton::foreground() const {
    return isSelected() ? VeskPalette::accent().current() : VeskPalette::textSecondary().current();
}

QColor SettingsTabButton::background() const {
    return isSelected() ? VeskPalette::accentSoft().current() : QColor(Qt::transparent);
}

void SettingsTabButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(background());
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    // Symbol at 17 in a frame 20 high, 3 above the 11 pt title; the pair is centred.
    const QFont titleFont = sizedFont(font(), 11);
    const QFontMetrics metrics(titleFont);
    const int contentHeight = 20 + 3 + metrics.height();
    // With a title 14 high the content is 37, so top is (48 - 37) / 2 = 5 in whole numbers. The
    // symbol then starts at 6.5, as 1.5 centres 17 within 20, and the title at 28.
    const int top = (height() - contentHeight) / 2;
    Symbols::paint(painter, SettingsTabs::symbolName(m_tab), QRectF((width() - 17) / 2.0, top + 1.5, 17, 17),
                   foreground());
    painter.setPen(foreground());
    painter.setFont(titleFont);
    painter.drawText(QRect(0, top + 23, width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop, text());
    // Drawn last, so that the background doesn't cover it.
    drawFocusRing(painter, *this, QRectF(rect()), 8);
}

} // namespace vesk
