#pragma once
// While one lives, Qt's own messages that name the given address go on with the address cut
// to its scheme, host and path. Asked to open a page for the user, Qt names the page in full
// when nothing takes it ("Unable to detect a web browser to launch '…'"), and a page's query
// may hold a one-time secret (a sign-in page's state). Every other message, and every message
// once it is gone, goes on unchanged to the handler that was in place before. One at a time.
//
//   const QtMessageRedaction redaction(page);
//   QDesktopServices::openUrl(page);

#include <QUrl>

namespace vesk {

class QtMessageRedaction {
public:
    explicit QtMessageRedaction(const QUrl& address);
    ~QtMessageRedaction();
    QtMessageRedaction(const QtMessageRedaction&) = delete;
    QtMessageRedaction& operator=(const QtMessageRedaction&) = delete;

    // The address as the redacted messages show it.
    static QString shown(const QUrl& address);
};

} // namespace vesk
