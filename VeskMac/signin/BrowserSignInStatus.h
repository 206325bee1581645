#pragma once
// What a browser sign-in is doing while it waits for the page's answer, for the sign-in
// window: nothing, waiting for the browser it opened, or waiting although no browser could
// be opened (the user can copy the page's link and finish in another browser on this computer,
// where the callback comes back). Cancel ends the waiting attempt. Notifies only on a change. Main thread
// only.
//
// The link carries the attempt's one-time state: it goes to the clipboard when the user asks,
// never into a log.

#include <QObject>
#include <QString>

#include <functional>

namespace vesk {

class BrowserSignInStatus final : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, waitingForBrowser, noBrowser };

    explicit BrowserSignInStatus(QObject* parent = nullptr) : QObject(parent) {}

    Phase phase() const { return m_phase; }
    // The page the attempt waits on, exactly as built; empty while idle.
    const QString& link() const { return m_link; }
    void setWaiting(Phase phase, const QString& link);
    void setIdle() { setWaiting(Phase::idle, QString()); }

    // Ends the waiting attempt as cancelled; the owner installs it.
    std::function<void()> onCancel = [] {};
    void cancel() const { onCancel(); }

Q_SIGNALS:
    void changed();

private:
    Phase m_phase = Phase::idle;
    QString m_link;
};

} // namespace vesk
