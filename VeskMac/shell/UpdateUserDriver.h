#pragma once
// What the user sees of an update check they asked for: a small window that reads
// "Checking for updates…" and then the outcome; and of an install they started: "Installing…"
// while it runs, and the reason when it failed.

#include "VeskMac/shell/AppVersion.h"

#include <QPointer>
#include <QString>

class QMessageBox;

namespace vesk {

class UpdateUserDriving {
public:
    virtual ~UpdateUserDriving();
    virtual void showChecking() = 0;
    virtual void showUpToDate(const AppVersion& running) = 0;
    virtual void showReady(const AppVersion& update) = 0;
    virtual void showInstalling(const AppVersion& update) = 0;
    // reason: the failure's user-facing sentence.
    virtual void showFailure(const QString& reason) = 0;

    // The texts each state shows: a title and a sentence.
    struct Message {
        QString title;
        QString text;
    };
    static Message checkingMessage();
    static Message upToDateMessage(const AppVersion& running);
    static Message readyMessage(const AppVersion& update);
    static Message installingMessage(const AppVersion& update);
    static Message failureMessage(const QString& reason);
    // A build that cannot update itself; the settings window's words.
    static Message unavailableMessage();
};

// One message box, reused from state to state, never modal: the state's title in its title
// bar and its sentence in the box, sized to the sentence.
class UpdateDialogs final : public UpdateUserDriving {
public:
    ~UpdateDialogs() override;
    void showChecking() override;
    void showUpToDate(const AppVersion& running) override;
    void showReady(const AppVersion& update) override;
    void showInstalling(const AppVersion& update) override;
    void showFailure(const QString& reason) override;
    void showUnavailable();

private:
    void show(const Message& message, bool busy);
    QPointer<QMessageBox> m_box;
};

} // namespace vesk
