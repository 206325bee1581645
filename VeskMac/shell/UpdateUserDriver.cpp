#include "VeskMac/shell/UpdateUserDriver.h"

#include "platform/foundation/Localization.h"

#include <QMessageBox>
#include <QPushButton>

namespace vesk {

namespace {

QString text(const char* english) {
    return localized(localization::VeskMac, english);
}

} // namespace

UpdateUserDriving::~UpdateUserDriving() = default;

UpdateUserDriving::Message UpdateUserDriving::checkingMessage() {
    return {text("Check for Updates…"), text("Checking for updates…")};
}

UpdateUserDriving::Message UpdateUserDriving::upToDateMessage(const AppVersion& running) {
    return {text("You’re up to date."),
            localizedFormat(localization::VeskMac, "Vesk %@ (%@) is the newest version.",
                            running.shortVersion, running.build)};
}

UpdateUserDriving::Message UpdateUserDriving::readyMessage(const AppVersion& update) {
    // The settings row's words for a ready update.
    return {text("Update ready"), text("Update ready") + QStringLiteral(": version ") + update.shortVersion +
                                      QStringLiteral(". ") +
                                      text("It installs the next time you quit and reopen Vesk.")};
}

UpdateUserDriving::Message UpdateUserDriving::installingMessage(const AppVersion& update) {
    return {text("Installing…"), localizedFormat(localization::VeskMac, "Installing Vesk %@ (%@)…",
                                                 update.shortVersion, update.build)};
}

UpdateUserDriving::Message UpdateUserDriving::failureMessage(const QString& reason) {
    return {text("Vesk couldn’t update"), reason};
}

UpdateUserDriving::Message UpdateUserDriving::unavailableMessage() {
    return {text("Check for Updates…"), text("This build can’t check for updates.")};
}

UpdateDialogs::~UpdateDialogs() {
    delete m_box.data();
}

void UpdateDialogs::show(const Message& message, bool busy) {
    if (!m_box) {
        m_box = new QMessageBox();
        m_box->setObjectName(QStringLiteral("updates.checkWindow"));
        m_box->setAttribute(Qt::WA_DeleteOnClose);
        m_box->setStandardButtons(QMessageBox::Ok);
    }
    // The title once, in the title bar; the sentence alone in the box, which then takes the
    // sentence's width (a second, informative line would be wrapped to the box's narrowest).
    m_box->setWindowTitle(message.title);
    m_box->setText(message.text);
    m_box->setIcon(busy ? QMessageBox::NoIcon : QMessageBox::Information);
    if (QAbstractButton* ok = m_box->button(QMessageBox::Ok)) {
        ok->setEnabled(!busy);
    }
    m_box->show();
    m_box->raise();
}

void UpdateDialogs::showChecking() {
    show(checkingMessage(), true);
}

void UpdateDialogs::showUpToDate(const AppVersion& running) {
    show(upToDateMessage(running), false);
}

void UpdateDialogs::showReady(const AppVersion& update) {
    show(readyMessage(update), false);
}

void UpdateDialogs::showInstalling(const AppVersion& update) {
    show(installingMessage(update), true);
}

void UpdateDialogs::showFailure(const QString& reason) {
    show(failureMessage(reason), false);
}

void UpdateDialogs::showUnavailable() {
    show(unavailableMessage(), false);
}

} // namespace vesk
