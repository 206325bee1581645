#include "platform/desktop/UrlOpenPolicy.h"

namespace vesk {

bool isOpenableUrl(const QUrl& url) {
    if (!url.isValid()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        return !url.host().isEmpty();
    }
    if (scheme == QLatin1String("maps")) {
        // A place is named in the query as often as in the path.
        return !url.path().isEmpty() || !url.query().isEmpty();
    }
    return (scheme == QLatin1String("mailto") || scheme == QLatin1String("tel")) && !url.path().isEmpty();
}

} // namespace vesk
