/*
 * Builds the view of an empty library once, in its constructor: a heading, a card with one row per
 * starter, two buttons and the sign-out notice. Clicks leave through the owner's callbacks and
 * change nothing here by themselves. The state comes back through setSavingStarterID, which stores
 * the id and has apply() work out each row's look from it. The row being saved then shows its
 * indicator in place of Save, and the other rows' Save buttons are disabled.
 */
#include "VeskMac/onboarding/EmptyLibraryView.h"

#include "VeskMac/onboarding/OnboardingComponents.h"
#include "VeskMac/shell/VeskPalette.h"
#include "VeskMac/shell/VeskStyles.h"
#include "VeskMac/signin/Symbols.h"
#include "platform/foundation/Localization.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

using localization::VeskMac;

namespace {

// The starter's symbol, without a tile.
class Glyph final : public QWidget {
public:
    // Wider than the 13-point symbol it holds, so that the titles of all rows start at the same x
    // whatever the symbol's shape.
    Glyph(QString name, QWidget* parent) : QWidget(parent), m_name(std::move(name)) { setFixedSize(24, 16); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QRectF box(0, 0, 13, 13);
        // In the 24 by 16 widget this puts the box at x 5.5, y 1.5.
        box.moveCenter(QRectF(rect()).center());
        Symbols::paintOrDot(painter, m_name, box, VeskPalette::accent().resolved(appearanceOf(palette())));
    }

private:
    QString m_name;
};

// The starters on a raised, outlined card.
class StarterList final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const AppearanceMatch appearance = appearanceOf(palette());
        painter.setPen(QPen(VeskPalette::border().resolved(appearance), 1));
        painter.setBrush(VeskPalette::surface().resolved(appearance));
        // The outline is centred on the rectangle's edge, so it is drawn half a pixel inside: on
        // the edge itself the outer half of the 1-wide line would be clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

class Notice final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(VeskPalette::noticeBackground().resolved(appearanceOf(palette())));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

} // namespace

// The parameter is moved into m_starter before the body runs, so everything below reads the member
// and not the parameter. The action must not be empty, as a click calls it unchecked.
StarterRow::StarterRow(RecentStarterVesk starter, std::function<void()> action, QWidget* parent)
    : QWidget(parent), m_starter(std::move(starter)) {
    setObjectName(QStringLiteral("empty.row.") + m_starter.id);
    setFixedHeight(rowHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(12);
    row->addWidget(new Glyph(m_starter.systemImage, this), 0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    // This stretch and the one after the host line keep the two lines together in the middle of
    // the fixed row height.
    text->addStretch(1);
    text->addWidget(onboardingLabel(m_starter.title, 13, QFont::DemiBold, &VeskPalette::textPrimary(), this));
    text->addWidget(
        onboardingLabel(hostLine(m_starter.url), 11, QFont::Normal, &VeskPalette::textTertiary(), this));
    text->addStretch(1);
    row->addLayout(text, 1);

    auto* indicator = new QProgressBar(this);
    indicator->setObjectName(QStringLiteral("empty.saving"));
    // An empty range makes the bar a busy indicator without an end, since no progress is known
    // here.
    indicator->setRange(0, 0);
    indicator->setTextVisible(false);
    indicator->setFixedSize(40, 8);
    indicator->setAccessibleName(localized(VeskMac, "Saving"));
    m_indicator = indicator;
    row->addWidget(m_indicator, 0, Qt::AlignVCenter);
    m_save = new VeskSecondaryButton(localized(VeskMac, "Save"), false, this);
    m_save->setObjectName(QStringLiteral("empty.starter.") + m_starter.id);
    // The lambda drops the checked flag that clicked carries and owns the action for as long as
    // the connection lasts.
    connect(m_save, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    row->addWidget(m_save, 0, Qt::AlignVCenter);
    // Hides the indicator before the row is first shown; otherwise it would appear next to Save.
    setState(false, false);
}

QString StarterRow::hostLine(const Url& url) {
    return UrlComponents(url).percentEncodedHost().value_or(QString());
}

// The indicator and Save trade places, so one of them is in the row at a time. The disabled flag
// shows on rows that are not saving, since a saving row's button is hidden anyway.
void StarterRow::setState(bool isSaving, bool isDisabled) {
    m_isSaving = isSaving;
    m_indicator->setVisible(isSaving);
    m_save->setVisible(!isSaving);
    m_save->setEnabled(!isDisabled);
}

EmptyLibraryView::EmptyLibraryView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("library.empty"));
    setAutoFillBackground(true);
    // Automatic filling paints with the Window role, so that is the role given the background
    // colour.
    setPaletteColor(this, QPalette::Window, VeskPalette::background());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(18);
    // Together with the stretch at the end of the constructor, this centres the content vertically
    // when the window is taller than it needs.
    column->addStretch(1);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(6);
    auto* title = onboardingLabel(localized(VeskMac, "What do you want to remember?"), 22, QFont::Bold,
                                  &VeskPalette::textPrimary(), this);
    auto* subtitle = onboardingLabel(
        localized(VeskMac, "Drag a link, an image, or a PDF onto this window, or try one of these:"), 14,
        QFont::Normal, &VeskPalette::textSecondary(), this);
    for (QLabel* text : {title, subtitle}) {
        text->setAlignment(Qt::AlignHCenter);
        text->setWordWrap(true);
        heading->addWidget(text);
    }
    column->addLayout(heading);

    auto* list = new StarterList(this);
    list->setMaximumWidth(listMaximumWidth);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    const auto& starters = RecentStarterVesk::emptyLibraryOrder();
    for (qsizetype i = 0; i < starters.size(); ++i) {
        const RecentStarterVesk& starter = starters[i];
        // The lambda keeps its own copy of the starter and looks onSaveStarter up at the click, so
        // the owner can assign the callback after the view is built.
        auto* row = new StarterRow(
            starter, [this, starter] { onSaveStarter(starter); }, list);
        rows->addWidget(row);
        m_rows.append(row);
        // Dividers go between rows and not after the last: three rows would get two.
        if (i + 1 < starters.size()) {
            auto* divider = new QWidget(list);
            divider->setObjectName(QStringLiteral("empty.divider"));
            divider->setFixedHeight(1);
            divider->setAutoFillBackground(true);
            setPaletteColor(divider, QPalette::Window, VeskPalette::border());
            auto* indent = new QHBoxLayout;
            // Lines the divider up with the row's text: 12 of margin, 24 of symbol and 12 of
            // spacing make 48.
            indent->setContentsMargins(48, 0, 0, 0);
            indent->addWidget(divider);
            rows->addLayout(indent);
        }
    }
    column->addWidget(list, 0, Qt::AlignHCenter);
    // With the same value as the maximum, this pins the card's width. A widget added with an
    // alignment gets its size hint rather than the full width, so the card would otherwise be as
    // narrow as its rows allow.
    list->setMinimumWidth(listMaximumWidth);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    auto* chooseFile = new VeskSecondaryButton(localized(VeskMac, "Choose a File\u2026"), false, this);
    chooseFile->setObjectName(QStringLiteral("empty.chooseFile"));
    connect(chooseFile, &QAbstractButton::clicked, this, [this] { onChooseFile(); });
    auto* paste = new VeskSecondaryButton(localized(VeskMac, "Paste a Link"), false, this);
    paste->setObjectName(QStringLiteral("empty.pasteLink"));
    connect(paste, &QAbstractButton::clicked, this, [this] { onPaste(); });
    buttons->addWidget(chooseFile);
    buttons->addWidget(paste);
    buttons->addStretch(1);
    column->addLayout(buttons);

    auto* notice = new Notice(this);
    auto* noticeRow = new QHBoxLayout(notice);
    noticeRow->setContentsMargins(12, 8, 12, 8);
    noticeRow->setSpacing(8);
    noticeRow->addWidget(onboardingLabel(
        localized(VeskMac, "Already use Vesk on iPhone? Sign out and choose the same sign-in."), 12,
        QFont::Normal, &VeskPalette::noticeText(), notice));
    auto* signOut = new QPushButton(localized(VeskMac, "Sign Out"), notice);
    signOut->setObjectName(QStringLiteral("empty.signOut"));
    signOut->setFlat(true);
    signOut->setCursor(Qt::PointingHandCursor);
    signOut->setFont(systemFont(12, QFont::DemiBold));
    QPalette link = signOut->palette();
    // The button's label is drawn in the ButtonText role; the accent makes the flat button read as
    // a link.
    link.setColor(QPalette::ButtonText, VeskPalette::accent().resolved(appearanceOf(link)));
    signOut->setPalette(link);
    connect(signOut, &QPushButton::clicked, this, [this] { onSignOut(); });
    noticeRow->addWidget(signOut);
    column->addWidget(notice, 0, Qt::AlignHCenter);
    column->addStretch(1);
    apply();
}

// The same id again changes nothing and returns early. The new one is stored before apply(), which
// reads the member.
void EmptyLibraryView::setSavingStarterID(const std::optional<QString>& id) {
    if (id == m_savingStarterID)
        return;
    m_savingStarterID = id;
    apply();
}

// With "a" being saved, row "a" gets (true, true) and the others (false, true), so no second save
// can be clicked meanwhile. Without an id every row gets (false, false). An id that matches no row
// disables every Save and shows no indicator.
void EmptyLibraryView::apply() {
    for (StarterRow* row : m_rows)
        row->setState(m_savingStarterID == row->starter().id, m_savingStarterID.has_value());
}

} // namespace vesk
