#pragma once
// The web origin of the library per backend environment, the key handed to the page, and the
// one same-origin rule that every check of the library window applies.

#include "VeskConstants/ConvexEnvironment.h"
#include "VeskMac/pagechannel/LibraryRoute.h"
#include "platform/foundation/Url.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

namespace vesk {

// The development origin is loopback http on port 3000; every other kind the product site
// over https. The "local" option (the development backend) is its own deployment URL.
Url libraryWebOrigin(const ConvexEnvironmentOption& option);
Url libraryWebOrigin(ConvexEnvironmentKind kind);
// A development option "dev-<key>" hands <key> (possibly empty) to the page; others none.
std::optional<QString> webEnvironmentKey(const ConvexEnvironmentOption& option);

// Scheme and host without regard to case, ports after the defaults 443 and 80.
bool isSameOrigin(const Url& a, const Url& b);
bool isSameOrigin(const std::optional<Url>& a, const std::optional<Url>& b);
// The explicit port, else 443 for https and 80 for http; none for other schemes.
std::optional<int> effectivePort(const Url& url);

// The route's full URL under the origin, where the program opens it and the host loads it.
QUrl libraryPageUrl(const Url& origin, const LibraryRoute& route);
// A load of the library page that has not finished by then is stopped, as a request that timed
// out, unless the program sets another deadline.
inline constexpr std::chrono::milliseconds libraryPageLoadDeadline{60000};

} // namespace vesk
