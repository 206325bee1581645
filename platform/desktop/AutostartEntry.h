#pragma once
// Open at login as an XDG autostart entry: $XDG_CONFIG_HOME/autostart/<application id>.desktop.
// The entry counts as enabled when the file exists and the desktop has not been told to skip
// it (Hidden=true, or X-GNOME-Autostart-enabled=false, which session managers write when the
// user turns an entry off in their own settings).

#include "platform/foundation/Error.h"

#include <QString>
#include <QStringList>

namespace vesk {

// A failure to write or remove the entry, with a readable sentence.
class LoginItemError final : public Error {
public:
    explicit LoginItemError(QString message) : m_message(std::move(message)) {}
    QString typeName() const override { return QStringLiteral("LoginItemError"); }
    QString description() const override;
    std::optional<QString> errorDescription() const override { return m_message; }
    QString domain() const override { return QStringLiteral("VeskDesktop.LoginItemError"); }

private:
    QString m_message;
};

class AutostartEntry {
public:
    enum class Status { notRegistered, enabled, disabledByUser };

    // applicationId: a plain file name ("example.vesk.mac"); command: the program and its
    // arguments, quoted into the Exec line as the desktop-entry rules require.
    AutostartEntry(QString applicationId, QString displayName, QStringList command);

    QString filePath() const;
    Status status() const;
    bool isEnabled() const { return status() == Status::enabled; }

    // Writes the entry (replacing one there). Throws LoginItemError.
    void registerEntry() const;
    // Removes the entry; nothing to do when there is none. Throws LoginItemError.
    void unregisterEntry() const;

    // The entry's text.
    QByteArray contents() const;
    // One argument quoted for an Exec line.
    static QString quoteExecArgument(const QString& argument);

private:
    QString m_applicationId;
    QString m_displayName;
    QStringList m_command;
};

} // namespace vesk
