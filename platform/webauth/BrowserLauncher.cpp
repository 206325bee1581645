#include "platform/webauth/BrowserLauncher.h"

#include "platform/foundation/QtMessageRedaction.h"

#include <QDesktopServices>

namespace vesk {

BrowserLauncher::~BrowserLauncher() = default;

bool BrowserLauncher::isOpenable(const QUrl& url) {
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

bool SystemBrowserLauncher::open(const QUrl& url) {
    if (!isOpenable(url)) {
        return false;
    }
    // Where no browser takes it, Qt says so with the page's whole address, state and all.
    const QtMessageRedaction redaction(url);
    return QDesktopServices::openUrl(url);
}

bool RecordingBrowserLauncher::open(const QUrl& url) {
    if (m_failing || !isOpenable(url)) {
        return false;
    }
    m_opened.append(url);
    if (onOpen) {
        onOpen(url);
    }
    return true;
}

} // namespace vesk
