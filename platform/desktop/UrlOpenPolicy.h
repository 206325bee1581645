#pragma once
// Which links the program hands to the desktop to open: web pages, mail addresses, phone
// numbers and places (maps:) only.
// Anything else (file:, custom schemes, javascript:, ...) could start a local program with
// outside input, so it is never passed on.

#include <QUrl>

namespace vesk {

// http and https with a host, mailto or tel with an address, maps with a place in its path or
// query; the scheme compared without regard to case.
bool isOpenableUrl(const QUrl& url);

} // namespace vesk
