#pragma once
// Holds the program's quit until what must end first has ended (the library page host, which
// writes the library's cookies and storage out as it goes; an update put in place), with the
// event loop turning meanwhile, and then ends the loop. Every way to quit comes as the
// application's quit event, which is held here; a second one while the first waits is dropped.
// Main thread only.

#include <QObject>

#include <QCoro/QCoroTask>

#include <functional>

namespace vesk {

class QuitHold final : public QObject {
    Q_OBJECT
public:
    using BeforeQuit = std::function<QCoro::Task<void>()>;

    // Watches the application from now on.
    explicit QuitHold(BeforeQuit beforeQuit, QObject* parent = nullptr);
    ~QuitHold() override;

    bool isQuitting() const { return m_quitting; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    BeforeQuit m_beforeQuit;
    bool m_quitting = false;
};

} // namespace vesk
