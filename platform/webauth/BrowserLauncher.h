#pragma once
// Opens a page in the user's web browser. Only http and https pages are handed to the
// desktop: anything else (file:, custom schemes, launchers) is refused before it leaves us.
// The page's query never reaches the terminal, also where no browser takes it.

#include <QList>
#include <QUrl>

#include <functional>

namespace vesk {

class BrowserLauncher {
public:
    virtual ~BrowserLauncher();
    // True when the desktop took the page.
    virtual bool open(const QUrl& url) = 0;

    static bool isOpenable(const QUrl& url);
};

// The desktop's default browser (QDesktopServices, so xdg-open or the portal).
class SystemBrowserLauncher final : public BrowserLauncher {
public:
    bool open(const QUrl& url) override;
};

// For tests: records every page; opening fails while told to, and onOpen runs for each
// page it accepts (after recording it).
class RecordingBrowserLauncher final : public BrowserLauncher {
public:
    bool open(const QUrl& url) override;

    const QList<QUrl>& opened() const { return m_opened; }
    void setFailing(bool failing) { m_failing = failing; }
    std::function<void(const QUrl&)> onOpen;

private:
    QList<QUrl> m_opened;
    bool m_failing = false;
};

} // namespace vesk
