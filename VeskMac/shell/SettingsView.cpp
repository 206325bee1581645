/*
 * Shows the settings window and keeps it in step with the model, the preferences, the session and
 * the update state. When one of these signals a change, the whole form is thrown away and built
 * again for the selected tab, so the sections simply read the values of the moment. Clicks travel
 * the other way, into the actions, the model or the preferences, and come back as such a signal.
 * The delete-account sheet stands outside this cycle: it follows a flag in the model, and the
 * deletion it starts may outlast it.
 */
#include "VeskMac/shell/SettingsView.h"
#include "VeskMac/shell/VeskStyles.h"

#include "VeskAPI/auth/SupportEmailComposer.h"
#include "VeskConstants/ConvexEnvironment.h"
#include "VeskConstants/VeskConstants.h"
#include "VeskMac/shell/AppPreferences.h"
#include "VeskMac/shell/MacPushService.h"
#include "VeskMac/shell/NotificationPermissionRow.h"
#include "VeskMac/shell/SettingsRows.h"
#include "VeskMac/shell/UpdateModel.h"
#include "VeskMac/shell/VeskPalette.h"
#include "VeskMac/signin/SessionModel.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/async/Detached.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace vesk {

namespace {

QString text(const char* english) {
    return localized(localization::VeskMac, english);
}

// A one-pixel line in the border colour. Filled through the palette, not a style sheet: a
// style sheet's background becomes the widget's Window colour, and that would hide the
// appearance from it.
void styleAsLine(QFrame* line) {
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    setPaletteColor(line, QPalette::Window, VeskPalette::border());
}

// The rounded box of a section, painted in the appearance it sits in; its rows read that
// appearance from it.
class SectionBox final : public QFrame {
public:
    explicit SectionBox(QWidget* parent) : QFrame(parent) {
        setObjectName(QStringLiteral("settingsSection"));
    }

    // Worked out anew at each paint instead of being stored, so a repaint after a change of
    // appearance picks up the matching colours.
    QColor fillColor() const { return VeskPalette::surface().resolved(appearanceFor(this)); }
    QColor outlineColor() const { return VeskPalette::border().resolved(appearanceFor(this)); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(outlineColor(), 1));
        painter.setBrush(fillColor());
        // A pen of width 1 is centred on its path, so the path lies half a pixel inside. In a box
        // 100 wide it runs from 0.5 to 99.5 and the line covers 0 to 100; without the inset, half
        // of the line would be cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

// Plain text format shows any markup in the content as typed, which matters for messages that come
// from elsewhere. Without a colour the label keeps the one from its palette. Wrapping is on, and
// callers with one-line rows switch it off again.
QLabel* plainLabel(const QString& content, int pixelSize, const std::optional<DynamicColor>& color,
                   QWidget* parent) {
    auto* label = new QLabel(content, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(sizedFont(label->font(), pixelSize));
    if (color) {
        setTextColor(label, *color);
    }
    return label;
}

// One group of the form: an optional header over a rounded box whose rows are parted by lines.
class Section {
public:
    // The form layout must already be set on a widget, because that widget becomes the parent of
    // the header and the box. A Section is only a builder: the widgets belong to their Qt parents,
    // so it can go out of scope once its rows are added.
    Section(QVBoxLayout* form, const std::optional<QString>& header) {
        QWidget* owner = form->parentWidget();
        if (header) {
            auto* title = new QLabel(*header, owner);
            title->setTextFormat(Qt::PlainText);
            title->setFont(sizedFont(title->font(), 13, QFont::DemiBold));
            title->setContentsMargins(4, 0, 0, 0);
            form->addWidget(title);
        }
        m_box = new SectionBox(owner);
        m_rows = new QVBoxLayout(m_box);
        m_rows->setContentsMargins(12, 10, 12, 10);
        m_rows->setSpacing(10);
        form->addWidget(m_box);
        form->addSpacing(14);
    }

    QWidget* owner() const { return m_box; }

    // The line goes in front of each row except the first, so three rows get two lines and none
    // hangs at the end. The row comes back in its own type, which lets the caller go on
    // configuring it.
    template <typename W> W* add(W* row) {
        if (m_count++ > 0) {
            auto* line = new QFrame(m_box);
            styleAsLine(line);
            m_rows->addWidget(line);
        }
        m_rows->addWidget(row);
        return row;
    }

    // Wraps a bare layout in a widget so that it counts as a row like the others. Setting the
    // layout moves its widgets from the box to the holder, and the zero margins keep the row flush
    // with its neighbours.
    void addLayout(QLayout* layout) {
        auto* holder = new QWidget(m_box);
        holder->setLayout(layout);
        layout->setContentsMargins(0, 0, 0, 0);
        add(holder);
    }

private:
    QFrame* m_box;
    QVBoxLayout* m_rows;
    int m_count = 0;
};

QString orQuestionMark(const QString& value) {
    return value.isEmpty() ? QStringLiteral("?") : value;
}

// The account line: the user record's e-mail, else the account's, else a plain name.
QString accountName(const SessionModel& session) {
    // Each step asks only whether an e-mail is present; one that is present but empty is returned
    // as it is.
    if (session.user() && session.user()->email) {
        return *session.user()->email;
    }
    const auto& account = session.state().account();
    if (account && account->email) {
        return *account->email;
    }
    return text("Vesk account");
}

std::optional<QString> signInMethodLine(const std::optional<SignInMethod>& method) {
    if (!method) {
        return std::nullopt;
    }
    switch (*method) {
    case SignInMethod::apple:
        return text("Signed in with Apple");
    case SignInMethod::google:
        return text("Signed in with Google");
    case SignInMethod::devToken:
        return text("Signed in with a developer token");
    }
    // A value that matches no case above is treated like a missing method, and the account tab
    // then shows the name alone.
    return std::nullopt;
}

} // namespace

// Collects the build's constants into one value that the view keeps, so every rebuild of the form
// reads the same data. The three links behind a check may be missing; they then stay unset, and
// the help tab leaves out their rows.
SettingsEnvironment SettingsEnvironment::current(const QString& webAppOrigin) {
    SettingsEnvironment environment;
    environment.channel = distributionChannel();
    environment.chromeExtensionURL = VeskConstants::chromeExtensionWebStoreURL().toQUrl();
    environment.connectAIGuideURL = VeskConstants::connectAIGuideURL().toQUrl();
    if (const auto url = VeskConstants::termsOfServiceURL()) {
        environment.termsOfServiceURL = url->toQUrl();
    }
    if (const auto url = VeskConstants::privacyPolicyURL()) {
        environment.privacyPolicyURL = url->toQUrl();
    }
    if (const auto url = VeskConstants::appStoreWriteReviewURL()) {
        environment.reviewURL = url->toQUrl();
    }
    environment.supportRecipient = SupportEmailComposer::recipient();
    environment.bundleVersion = AppVersion::current();
    environment.backendName = VeskConstants::currentEnvironment().displayName;
    environment.webAppOrigin = webAppOrigin;
    return environment;
}

// MARK: - Delete-account sheet

DeleteAccountSheet::DeleteAccountSheet(std::function<void()> onCancel, Delete onDelete, QWidget* parent)
    : QDialog(parent), m_onCancel(std::move(onCancel)), m_onDelete(std::move(onDelete)) {
    // Blocks the settings window under the sheet but not the application's unrelated windows.
    setWindowModality(Qt::WindowModal);
    setFixedWidth(420);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(22, 22, 22, 22);
    stack->setSpacing(14);
    auto* title = new QLabel(text("Delete Account Permanently?"), this);
    title->setFont(sizedFont(title->font(), 17, QFont::Bold));
    stack->addWidget(title);
    stack->addWidget(
        plainLabel(text("This cannot be undone. All of your Vesks, uploads, chat history, and account "
                        "data will be permanently deleted forever."),
                   13, VeskPalette::textSecondary(), this));
    m_field = new QLineEdit(this);
    m_field->setObjectName(QStringLiteral("deleteAccount.field"));
    m_field->setPlaceholderText(text("Type DELETE"));
    stack->addWidget(m_field);
    m_errorLabel = plainLabel(QString(), 12, VeskPalette::problemText(), this);
    m_errorLabel->hide();
    stack->addWidget(m_errorLabel);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_cancel = new QPushButton(text("Cancel"), this);
    m_delete = new QPushButton(text("Delete Account"), this);
    m_delete->setObjectName(QStringLiteral("deleteAccount.confirm"));
    setPaletteColor(m_delete, QPalette::ButtonText, VeskPalette::problemText());
    // Return in the field must not delete anything: no button is the default.
    for (QPushButton* button : {m_cancel, m_delete}) {
        button->setAutoDefault(false);
        button->setDefault(false);
        buttons->addWidget(button);
    }
    stack->addLayout(buttons);

    // Each edit of the field passes through refresh, so the Delete button follows the text as it
    // is typed or removed.
    connect(m_field, &QLineEdit::textChanged, this, &DeleteAccountSheet::refresh);
    connect(m_cancel, &QPushButton::clicked, this, &DeleteAccountSheet::reject);
    connect(m_delete, &QPushButton::clicked, this, &DeleteAccountSheet::startDeletion);
    // Run once by hand, because textChanged has not fired yet and the Delete button would
    // otherwise start out enabled.
    refresh();
}

QString DeleteAccountSheet::confirmation() const {
    return m_field->text();
}

// The Cancel button, Escape and closing the window all end here. The base class hides the sheet
// first; then the callback lowers the model's flag, and the view answers that signal by dropping
// the sheet. The sheet survives the callback because the view deletes it later.
void DeleteAccountSheet::reject() {
    QDialog::reject();
    m_onCancel();
}

void DeleteAccountSheet::refresh() {
    // The running flag counts as well as the text, so editing the field during a deletion can't
    // bring the button back.
    m_delete->setEnabled(isConfirmed(confirmation()) && !m_isDeleting);
    // The message of an earlier attempt stays up while a new one runs, until finishDeletion
    // replaces it.
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
}

void DeleteAccountSheet::startDeletion() {
    // Repeats the button's own condition, so that a call by another route can't start an
    // unconfirmed or a second deletion.
    if (!isConfirmed(confirmation()) || m_isDeleting) {
        return;
    }
    // The flag must go up before the task is made. A QCoro task runs at once until it first
    // suspends, so an action that answers immediately reaches finishDeletion before detached is
    // even called; raising the flag after that would leave the button off for good.
    m_isDeleting = true;
    refresh();
    detached(QStringLiteral("deleteAccount"),
             runDeletion(QPointer<DeleteAccountSheet>(this), m_onDelete, confirmation()));
}

// None as the answer clears the message. The sheet isn't closed here, even on success: it goes
// away when the model's flag is lowered.
void DeleteAccountSheet::finishDeletion(std::optional<QString> error) {
    m_error = std::move(error);
    m_isDeleting = false;
    refresh();
}

// Static, so nothing reads a sheet that was closed while the deletion ran.
QCoro::Task<void> DeleteAccountSheet::runDeletion(QPointer<DeleteAccountSheet> sheet, Delete onDelete,
                                                  QString confirmationText) {
    // The parameters are taken by value and live in the coroutine's frame, so they outlast the
    // sheet. That matters most for onDelete: if it holds a coroutine lambda, its captures are read
    // from this copy for as long as the deletion runs.
    std::optional<QString> error;
    try {
        error = co_await onDelete(confirmationText);
    } catch (...) {
        // The application model answers failures with a message; an escaped error still
        // lets the user try again.
        if (sheet) {
            // Hands the sheet its own message back, so the text stays as it was and only the
            // running flag is cleared. The argument is copied first, which makes the move inside
            // harmless.
            sheet->finishDeletion(sheet->m_error);
        }
        throw;
    }
    // Tested after the wait, since the sheet may have been destroyed in the meantime; the QPointer
    // is null then and the answer is dropped.
    if (sheet) {
        sheet->finishDeletion(std::move(error));
    }
}

// MARK: - Settings view

SettingsView::SettingsView(SettingsModel& model, AppPreferences& preferences, SessionModel& session,
                           SettingsActions actions, bool showsDeveloperTab,
                           bool showsNotificationPermissionRow, MacPushService& push, UpdateModel& updates,
                           SettingsEnvironment environment, QWidget* parent)
    : QWidget(parent), m_model(model), m_preferences(preferences), m_session(session),
      m_actions(std::move(actions)), m_showsDeveloperTab(showsDeveloperTab),
      m_showsNotificationPermissionRow(showsNotificationPermissionRow), m_push(push), m_updates(updates),
      m_environment(std::move(environment)) {
    setObjectName(QStringLiteral("settings.window"));
    setFixedSize(560, 620);
    setPaletteColor(this, QPalette::Window, VeskPalette::background());
    setAutoFillBackground(true);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    m_tabBar = new QWidget(this);
    auto* bar = new QHBoxLayout(m_tabBar);
    bar->setContentsMargins(0, 8, 0, 4);
    bar->setSpacing(4);
    stack->addWidget(m_tabBar);
    auto* divider = new QFrame(this);
    styleAsLine(divider);
    stack->addWidget(divider);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Fits the form to the width of the viewport, which makes long details wrap. There is no
    // horizontal bar, so content that insisted on more width would be cut off.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stack->addWidget(m_scroll, 1);

    const auto rebuild = [this] { rebuildForm(); };
    // The bar is rebuilt only here, because the selected tab is the one signalled change that
    // alters it. The view is the context of all these connections, so they end with it; the
    // objects it refers to must outlive it.
    connect(&m_model, &SettingsModel::tabChanged, this, [this] {
        rebuildTabBar();
        rebuildForm();
    });
    connect(&m_model, &SettingsModel::statusMessageChanged, this, rebuild);
    connect(&m_model, &SettingsModel::showsDeleteSheetChanged, this, &SettingsView::presentOrDismissSheet);
    connect(&m_model, &SettingsModel::unsavedPreferenceFilesChanged, this, rebuild);
    connect(&m_session, &SessionModel::stateChanged, this, rebuild);
    connect(&m_session, &SessionModel::userChanged, this, rebuild);
    connect(&m_preferences, &AppPreferences::showsShelfWhileDraggingChanged, this, rebuild);
    connect(&m_preferences, &AppPreferences::showsMenuBarIconChanged, this, rebuild);
    connect(&m_preferences, &AppPreferences::opensAtLoginChanged, this, rebuild);
    connect(&m_preferences, &AppPreferences::loginItemErrorChanged, this, rebuild);
    connect(&m_updates, &UpdateModel::statusChanged, this, rebuild);

    // Signals report only later changes, so the first state is built by hand. The last call
    // matters when the model's flag was already up before this window was made.
    rebuildTabBar();
    rebuildForm();
    presentOrDismissSheet();
}

SettingsView::~SettingsView() = default;

QList<SettingsTab> SettingsView::visibleTabs() const {
    QList<SettingsTab> tabs;
    // Keeps the order of allCases, which is the order of the bar. This filters the buttons only;
    // rebuildForm goes by the model's tab alone.
    for (const SettingsTab tab : SettingsTabs::allCases()) {
        if (tab != SettingsTab::developer || m_showsDeveloperTab) {
            tabs.append(tab);
        }
    }
    return tabs;
}

QList<SettingsTabButton*> SettingsView::tabButtons() const {
    // The widget tree is the only record of the buttons, so a button counts as part of the bar for
    // as long as it is a child of it.
    return m_tabBar->findChildren<SettingsTabButton*>(QString(), Qt::FindDirectChildrenOnly);
}

void SettingsView::rebuildTabBar() {
    for (SettingsTabButton* button : tabButtons()) {
        // The button that was clicked is often the cause of this call, with its signal still being
        // delivered, so it can't be deleted on the spot. Taking away its parent removes it from
        // tabButtons at once.
        button->hide();
        button->setParent(nullptr);
        button->deleteLater();
    }
    auto* bar = static_cast<QHBoxLayout*>(m_tabBar->layout());
    // Clears what the layout still holds, such as the two stretches of the last round, which would
    // otherwise pile up. Deleting a layout item doesn't delete a widget.
    while (QLayoutItem* item = bar->takeAt(0)) {
        delete item;
    }
    // Equal stretches at both ends centre the buttons. Six of them take 6 * 84 + 5 * 4 = 524 of
    // the 560 pixels, leaving 18 on each side; five take 436 and leave 62.
    bar->addStretch(1);
    for (const SettingsTab tab : visibleTabs()) {
        bar->addWidget(new SettingsTabButton(
            tab, m_model.tab() == tab, [this, tab] { m_model.setTab(tab); }, m_tabBar));
    }
    bar->addStretch(1);
}

void SettingsView::rebuildForm() {
    // The old form may be the sender of the change (a switch, a button): it goes later. The
    // new form keeps the scroll position while the tab stays.
    const bool sameTab = m_form && m_form->objectName() == SettingsTabs::formIdentifier(m_model.tab());
    // Read while the old form is still in place, because taking it out can change the bar's range
    // and with it the value.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    if (m_form) {
        // setWidget would delete the form it replaces immediately. Taking the form out first hands
        // it over to this method, which can then put off the deletion.
        QWidget* old = m_scroll->takeWidget();
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    m_form = new QWidget();
    m_form->setObjectName(SettingsTabs::formIdentifier(m_model.tab()));
    m_form->setAccessibleName(SettingsTabs::title(m_model.tab()));
    auto* form = new QVBoxLayout(m_form);
    form->setContentsMargins(20, 16, 20, 16);
    form->setSpacing(6);
    addSavingNotice(form);
    switch (m_model.tab()) {
    case SettingsTab::general:
        addGeneralSections(form);
        break;
    case SettingsTab::account:
        addAccountSections(form);
        break;
    case SettingsTab::notifications:
        addNotificationsSections(form);
        break;
    case SettingsTab::setup:
        addSetupSections(form);
        break;
    case SettingsTab::help:
        addHelpSections(form);
        break;
    case SettingsTab::developer:
        addDeveloperSections(form);
        break;
    }
    addStatusSection(form);
    // Takes up the spare height, so the sections of a short tab stay together at the top.
    form->addStretch(1);
    // Handed over only when the layout is set and filled; a scroll area doesn't pick up a layout
    // that its widget gets afterwards.
    m_scroll->setWidget(m_form);
    if (sameTab) {
        // The bar limits a value to its range, and the range follows the size of the form. Sizing
        // the form now lets a position of 120 be restored where a range not yet updated could cut
        // it to 0. If the new form is shorter, the position ends at its bottom.
        m_form->adjustSize();
        m_scroll->verticalScrollBar()->setValue(scrolled);
    }
}

void SettingsView::addStatusSection(QVBoxLayout* form) {
    // Checked before the Section is made, because its constructor adds the box straight away and
    // an empty one would show.
    if (!m_model.statusMessage()) {
        return;
    }
    Section section(form, std::nullopt);
    auto* status = plainLabel(*m_model.statusMessage(), 12, VeskPalette::noticeText(), section.owner());
    status->setObjectName(QStringLiteral("settings.status"));
    section.add(status);
}

void SettingsView::addGeneralSections(QVBoxLayout* form) {
    {
        Section saving(form, text("Saving"));
        saving.add(new SettingsToggleRow(text("Show the shelf when I start dragging"),
                                         text("The shelf slides in from the right edge of the screen."),
                                         {[this] { return m_preferences.showsShelfWhileDragging(); },
                                          [this](bool on) { m_preferences.setShowsShelfWhileDragging(on); }},
                                         QStringLiteral("settings.showShelf"), saving.owner()));
        saving.add(new SettingsToggleRow(text("Show Vesk in the tray"),
                                         // Tray icons here take no drops: only the click is said.
                                         text("Click the icon for your latest Vesks."),
                                         {[this] { return m_preferences.showsMenuBarIcon(); },
                                          [this](bool on) { m_preferences.setShowsMenuBarIcon(on); }},
                                         QStringLiteral("settings.showMenuBar"), saving.owner()));
    }
    {
        Section startup(form, text("Startup"));
        // The switch never writes the mirror: the change re-reads the login item into it.
        startup.add(new SettingsToggleRow(
            text("Open Vesk at login"), text("Vesk waits in the tray, so the shelf is ready when you drag."),
            {[this] { return m_preferences.opensAtLogin(); },
             [this](bool on) { m_preferences.setOpensAtLogin(on); }},
            QStringLiteral("settings.openAtLogin"), startup.owner()));
        // Stands right under the switch it concerns. loginItemErrorChanged rebuilds the form, so
        // the line comes and goes with the error.
        if (const auto& error = m_preferences.loginItemError()) {
            startup.add(plainLabel(*error, 11, VeskPalette::problemText(), startup.owner()));
        }
    }
    Section library(form, text("Library"));
    // The value lives in the user record, so without a record there is no row; userChanged brings
    // it in later. The getter checks for the user again because the record may be gone by the time
    // the switch is refreshed. The setter only calls the action, and the switch follows the
    // record.
    if (m_session.user()) {
        library.add(new SettingsToggleRow(
            text("Default to Screenshot Image"),
            text("Show the screenshot or photo you saved as each Vesk's main image, on every device."),
            {[this] { return m_session.user() && m_session.user()->preferSourceImage; },
             [this](bool on) { m_actions.setPreferSourceImage(on); }},
            QStringLiteral("settings.preferSourceImage"), library.owner()));
    }
    library.add(new SettingsButtonRow(
        text("Reload your Vesks"), text("Clears what this computer has cached and loads everything again."),
        text("Reload"), QStringLiteral("settings.reload"), SettingsButtonRole::none,
        [this] { m_actions.reloadVesks(); }, library.owner()));
}

void SettingsView::addAccountSections(QVBoxLayout* form) {
    // Any state other than signed in gets the sign-in row. The return keeps the Danger Zone below
    // for a signed-in session.
    if (m_session.state().kind() != SessionState::Case::signedIn) {
        Section signedOut(form, std::nullopt);
        auto* row = new QHBoxLayout();
        auto* signedOutLine = plainLabel(text("You’re signed out."), 13, std::nullopt, signedOut.owner());
        // The label shares its row with a stretch, where a wrapping label could be broken over
        // several lines although there is room for one.
        signedOutLine->setWordWrap(false);
        row->addWidget(signedOutLine);
        row->addStretch(1);
        auto* signIn = new QPushButton(text("Sign In"), signedOut.owner());
        signIn->setAutoDefault(false);
        connect(signIn, &QPushButton::clicked, this, [this] { m_actions.signIn(); });
        row->addWidget(signIn);
        signedOut.addLayout(row);
        return;
    }
    {
        Section signedIn(form, text("Signed in"));
        auto* row = new QHBoxLayout();
        auto* lines = new QVBoxLayout();
        lines->setSpacing(2);
        auto* name = new QLabel(accountName(m_session), signedIn.owner());
        name->setTextFormat(Qt::PlainText);
        name->setObjectName(QStringLiteral("settings.account"));
        name->setFont(sizedFont(name->font(), 13, QFont::Medium));
        lines->addWidget(name);
        if (const auto method = signInMethodLine(m_session.signInMethod())) {
            auto* methodLine = plainLabel(*method, 12, VeskPalette::textTertiary(), signedIn.owner());
            methodLine->setWordWrap(false);
            lines->addWidget(methodLine);
        }
        row->addLayout(lines);
        row->addStretch(1);
        auto* logOut = new QPushButton(text("Log Out"), signedIn.owner());
        logOut->setObjectName(QStringLiteral("settings.signOut"));
        logOut->setAutoDefault(false);
        connect(logOut, &QPushButton::clicked, this, [this] { m_actions.signOut(); });
        row->addWidget(logOut);
        signedIn.addLayout(row);
    }
    Section danger(form, text("Danger Zone"));
    // Nothing is deleted from here: the click raises the model's flag, and presentOrDismissSheet
    // opens the sheet in answer.
    danger.add(new SettingsButtonRow(
        text("Delete Account"),
        text("This is permanent and cannot be undone. All of your Vesks and account data will be lost "
             "forever."),
        text("Delete Account…"), QStringLiteral("settings.deleteAccount"), SettingsButtonRole::destructive,
        [this] { m_model.setShowsDeleteSheet(true); }, danger.owner()));
}

void SettingsView::addNotificationsSections(QVBoxLayout* form) {
    // Comes before the test for a user because the permission concerns this computer, so the row
    // is shown when signed out too.
    if (m_showsNotificationPermissionRow) {
        Section thisMac(form, text("This computer"));
        thisMac.add(new NotificationPermissionRow(m_push, thisMac.owner()));
    }
    // What follows, the footnote included, is about the two switches that need the user record.
    // Without a record the tab ends here.
    if (!m_session.user()) {
        return;
    }
    // Both switches show the user record; a change arrives with the next record.
    {
        Section reminders(form, text("Reminders"));
        reminders.add(new SettingsToggleRow(
            text("Smart reminders"),
            text("We'll remind you before events we detect in your Vesks. Reminders you create yourself "
                 "aren't "
                 "affected."),
            {[this] { return m_session.user() && m_session.user()->autoEventRemindersEnabled; },
             [this](bool on) { m_actions.setAutoEventReminders(on); }},
            QStringLiteral("settings.smartReminders"), reminders.owner()));
    }
    {
        Section suggestions(form, text("Suggestions"));
        suggestions.add(new SettingsToggleRow(
            text("Saving suggestions"),
            text("Occasional notifications suggesting things worth saving. Turning this off doesn't affect "
                 "reminders or Vesks that finish processing."),
            {[this] { return m_session.user() && m_session.user()->engagementPushEnabled; },
             [this](bool on) { m_actions.setEngagementPush(on); }},
            QStringLiteral("settings.savingSuggestions"), suggestions.owner()));
    }
    // A section without a header still draws its box, so the footnote looks like a group of its
    // own below the switches.
    Section footnote(form, std::nullopt);
    footnote.add(plainLabel(text("Smart reminders and Saving suggestions apply on your iPhone and iPad too."),
                            12, VeskPalette::textTertiary(), footnote.owner()));
}

void SettingsView::addSetupSections(QVBoxLayout* form) {
    // openURL is looked up at the click, not when the form is built, so it can be set after the
    // view exists. While it is empty a click does nothing.
    const auto open = [this](const QUrl& url) {
        if (openURL)
            openURL(url);
    };
    {
        Section more(form, text("More ways to save"));
        more.add(new SettingsButtonRow(
            text("Vesk for iPhone and iPad"), text("Save from any app with the Share button."),
            text("Show QR Code"), QStringLiteral("settings.phone"), SettingsButtonRole::none,
            [this] { m_actions.showPhoneQRCode(); }, more.owner()));
        // This link and the next are filled in without a condition by
        // SettingsEnvironment::current, so unlike the optional ones on the help tab they need no
        // check.
        more.add(makeSettingsLinkRow(text("Vesk for Chrome"), text("Save pages from your desktop browser"),
                                     text("Add to Chrome"), m_environment.chromeExtensionURL,
                                     QStringLiteral("settings.chrome"), open, more.owner()));
        more.add(makeSettingsLinkRow(
            text("Connect Your AI"), text("Use your Vesks in ChatGPT, Claude, and Gemini"), text("Set Up"),
            m_environment.connectAIGuideURL, QStringLiteral("settings.connectAI"), open, more.owner()));
    }
    Section onThisMac(form, text("On this computer"));
    onThisMac.add(new SettingsButtonRow(
        text("Ways to save"), text("The shelf and the Vesk window."), text("Show"),
        QStringLiteral("settings.waysToSave"), SettingsButtonRole::none,
        [this] { m_actions.showWaysToSave(); }, onThisMac.owner()));
    onThisMac.add(new SettingsButtonRow(
        text("Welcome tour"), text("Go through the first-run steps again."), text("Replay"),
        QStringLiteral("settings.welcomeTour"), SettingsButtonRole::none,
        [this] { m_actions.replayWelcome(); }, onThisMac.owner()));
}

QString SettingsView::updateDetail(const UpdateModel& updates) {
    const UpdateStatus& status = updates.status();
    switch (status.kind()) {
    case UpdateStatus::Kind::ready:
        // The version is read without a check, so a ready status must carry one. For 1.4 the line
        // reads "Update ready: version 1.4. It installs the next time you quit and reopen Vesk."
        return text("Update ready") + QStringLiteral(": version ") + status.version()->shortVersion +
               QStringLiteral(". ") + text("It installs the next time you quit and reopen Vesk.");
    case UpdateStatus::Kind::restarting:
        return text("Restarting to install the update…");
    case UpdateStatus::Kind::current:
        return text("Vesk checks for updates every hour.");
    case UpdateStatus::Kind::unavailable:
        break;
    }
    return text("This build can’t check for updates.");
}

// Restarting counts as well as ready, so the button keeps the words "Restart Now" while the
// restart is under way instead of turning back into a check. updateButtonEnabled turns it off for
// that time.
bool SettingsView::updateButtonRestarts(const UpdateModel& updates) {
    const auto kind = updates.status().kind();
    return kind == UpdateStatus::Kind::ready || kind == UpdateStatus::Kind::restarting;
}

// When ready, the button restarts and needs nothing else; while restarting, a second press is kept
// out. In the other two states it asks for a check, which depends on there being a driver, so even
// an unavailable status leaves it enabled if there is one.
bool SettingsView::updateButtonEnabled(const UpdateModel& updates) {
    switch (updates.status().kind()) {
    case UpdateStatus::Kind::ready:
        return true;
    case UpdateStatus::Kind::restarting:
        return false;
    case UpdateStatus::Kind::current:
    case UpdateStatus::Kind::unavailable:
        break;
    }
    return updates.driver() != nullptr;
}

void SettingsView::addHelpSections(QVBoxLayout* form) {
    const auto open = [this](const QUrl& url) {
        if (openURL)
            openURL(url);
    };
    // The channel decides two things on this tab: a store build can show the rating row and gets a
    // plain version line, while other builds get the row with the update button.
    const bool fromStore = m_environment.channel == DistributionChannel::appStore;
    {
        Section support(form, text("Support"));
        support.add(new SettingsButtonRow(
            text("Contact Support"), m_environment.supportRecipient, text("Email Support"),
            QStringLiteral("settings.contactSupport"), SettingsButtonRole::none,
            [this] { m_actions.contactSupport(); }, support.owner()));
        if (fromStore && m_environment.reviewURL) {
            support.add(makeSettingsLinkRow(text("Rate Vesk"), text("Leave a review on the Mac App Store"),
                                            text("Rate"), *m_environment.reviewURL,
                                            QStringLiteral("settings.rate"), open, support.owner()));
        }
    }
    // Tested for both links together, so the header and its box don't appear with no rows in them.
    if (m_environment.termsOfServiceURL || m_environment.privacyPolicyURL) {
        Section legal(form, text("Legal"));
        if (m_environment.termsOfServiceURL) {
            legal.add(makeSettingsLinkRow(text("Terms of Service"), std::nullopt, text("Open"),
                                          *m_environment.termsOfServiceURL, QStringLiteral("settings.terms"),
                                          open, legal.owner()));
        }
        if (m_environment.privacyPolicyURL) {
            legal.add(makeSettingsLinkRow(text("Privacy Policy"), std::nullopt, text("Open"),
                                          *m_environment.privacyPolicyURL, QStringLiteral("settings.privacy"),
                                          open, legal.owner()));
        }
    }
    Section version(form, std::nullopt);
    if (fromStore) {
        // An empty part is shown as a question mark: version 2.1 without a build number reads
        // "Vesk for Linux, version 2.1 (?)".
        auto* label =
            plainLabel(text("Vesk for Linux, version ") +
                           orQuestionMark(m_environment.bundleVersion.shortVersion) + QStringLiteral(" (") +
                           orQuestionMark(m_environment.bundleVersion.build) + QStringLiteral(")"),
                       12, VeskPalette::textTertiary(), version.owner());
        label->setObjectName(QStringLiteral("settings.version"));
        version.add(label);
        // Leaves before the update row, so a store build offers no check or restart of its own.
        return;
    }
    const AppVersion& running = m_updates.runningVersion();
    // Worked out once and used for both the label and the click, so the button does what it says
    // even if the status has moved on. The next statusChanged builds a new row.
    const bool restarts = updateButtonRestarts(m_updates);
    auto* row = version.add(new SettingsButtonRow(
        text("Vesk for Linux ") + running.shortVersion + QStringLiteral(" (") + running.build +
            QStringLiteral(")"),
        updateDetail(m_updates), restarts ? text("Restart Now") : text("Check for Updates…"),
        QStringLiteral("settings.updates"), SettingsButtonRole::none,
        [this, restarts] { restarts ? m_actions.restartToUpdate() : m_actions.checkForUpdates(); },
        version.owner()));
    // Set from outside because the row's constructor has no parameter for it. Each rebuild makes a
    // fresh button, so a disabled state doesn't carry over.
    row->button()->setEnabled(updateButtonEnabled(m_updates));
}

void SettingsView::addDeveloperSections(QVBoxLayout* form) {
    {
        Section server(form, text("Server"));
        // Refers to the section by reference, so it may be used only within this block, while the
        // section still exists.
        const auto valueRow = [&](const QString& label, const QString& value) {
            auto* row = new QHBoxLayout();
            auto* name = plainLabel(label, 13, std::nullopt, server.owner());
            name->setWordWrap(false);
            row->addWidget(name);
            row->addStretch(1);
            auto* shown = plainLabel(value, 13, VeskPalette::textTertiary(), server.owner());
            shown->setWordWrap(false);
            // Lets the value be selected and copied with the mouse.
            shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
            shown->setAccessibleName(label);
            row->addWidget(shown);
            server.addLayout(row);
        };
        valueRow(text("Backend"), m_environment.backendName);
        valueRow(text("Web app"), m_environment.webAppOrigin);
    }
    Section reset(form, text("Reset"));
    // Both buttons of this section call their action straight from the click; this view asks for
    // no confirmation in between.
    reset.add(new SettingsButtonRow(
        text("Reset Setup Onboarding"), text("Shows onboarding again for this account on this computer."),
        text("Reset"), QStringLiteral("settings.resetOnboarding"), SettingsButtonRole::none,
        [this] { m_actions.resetOnboarding(); }, reset.owner()));
    reset.add(new SettingsButtonRow(
        text("Reset to Fresh Install"),
        text("Signs out and clears this computer's Vesk preferences and web data."), text("Reset"),
        QStringLiteral("settings.resetFresh"), SettingsButtonRole::destructive,
        [this] { m_actions.resetFreshInstall(); }, reset.owner()));
}

// Brings the sheet into line with the model's flag and can run any number of times: a sheet that
// is already up is left alone with what was typed in it, and lowering the flag without a sheet
// does nothing.
void SettingsView::presentOrDismissSheet() {
    if (m_model.showsDeleteSheet()) {
        if (m_sheet) {
            return;
        }
        // Cancelling only lowers the flag; the signal that follows leads back here, and the branch
        // below removes the sheet. The view is the parent, so the sheet is modal to this window
        // and is destroyed with it.
        m_sheet = new DeleteAccountSheet([this] { m_model.setShowsDeleteSheet(false); },
                                         m_actions.deleteAccount, this);
        m_sheet->setWindowTitle(text("Delete Account"));
        // show returns at once, unlike exec, so no nested event loop runs inside the model's
        // signal.
        m_sheet->show();
        return;
    }
    if (m_sheet) {
        DeleteAccountSheet* sheet = m_sheet;
        // Cleared first, so the view holds no pointer to a sheet on its way out and a raised flag
        // gets a new one. The old sheet is hidden, not rejected, as reject would call the cancel
        // callback again. Its deletion waits because this may be running inside its own reject.
        m_sheet = nullptr;
        sheet->hide();
        sheet->deleteLater();
    }
}

// Over every tab: whatever is changed there is affected.
void SettingsView::addSavingNotice(QVBoxLayout* form) {
    const QStringList& files = m_model.unsavedPreferenceFiles();
    if (files.isEmpty()) {
        return;
    }
    Section section(form, std::nullopt);
    // The paths follow on a second line, parted by commas: two files a and b end the notice with
    // "a, b".
    auto* notice = plainLabel(
        text("Your settings can’t be saved on this computer, so changes last only until "
             "Vesk quits.") +
            u'\n' + text("Check that this file can be written:") + u' ' + files.join(QStringLiteral(", ")),
        12, VeskPalette::problemText(), section.owner());
    notice->setObjectName(QStringLiteral("settings.cannotSave"));
    // Allows a path to be copied from the notice.
    notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    section.add(notice);
}

} // namespace vesk
