#include "platform/foundation/QtMessageRedaction.h"

#include <QStringList>

#include <mutex>

namespace vesk {

namespace {

// The handler may run on any thread, also while an instance comes or goes.
struct Redaction {
    std::mutex mutex;
    bool active = false;
    // The ways Qt writes the address, each replaced by shown.
    QStringList forms;
    QString shown;
    QtMessageHandler previous = nullptr;
};

Redaction& redaction() {
    static auto* const state = new Redaction;
    return *state;
}

void redactingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    Redaction& state = redaction();
    QtMessageHandler previous = nullptr;
    QString text = message;
    {
        std::lock_guard lock(state.mutex);
        previous = state.previous;
        for (const QString& form : std::as_const(state.forms))
            text.replace(form, state.shown);
    }
    if (previous)
        previous(type, context, text);
}

} // namespace

QString QtMessageRedaction::shown(const QUrl& address) {
    return address.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

QtMessageRedaction::QtMessageRedaction(const QUrl& address) {
    Redaction& state = redaction();
    std::lock_guard lock(state.mutex);
    Q_ASSERT(!state.active);
    state.active = true;
    state.forms.clear();
    for (const QString& form :
         {address.toString(), address.toString(QUrl::FullyEncoded), address.toDisplayString()}) {
        if (!form.isEmpty() && !state.forms.contains(form))
            state.forms.append(form);
    }
    state.shown = shown(address);
    // Installed under the lock: a message of another thread waits until the previous handler
    // is known. Qt answers its own default handler when none was installed.
    state.previous = qInstallMessageHandler(redactingHandler);
}

QtMessageRedaction::~QtMessageRedaction() {
    Redaction& state = redaction();
    std::lock_guard lock(state.mutex);
    qInstallMessageHandler(state.previous);
    state.forms.clear();
    state.active = false;
}

} // namespace vesk
