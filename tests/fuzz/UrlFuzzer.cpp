// Url parsing: any text is a Url or none, and every part of a parsed one can be read and
// rebuilt.
#include "platform/foundation/Url.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vesk;
    const auto url = Url::parse(fuzz::text(data, size));
    if (!url) {
        return 0;
    }
    (void)url->toQUrl();
    (void)url->scheme();
    (void)url->host();
    (void)url->port();
    (void)url->user();
    (void)url->password();
    (void)url->path();
    (void)url->percentEncodedPath();
    (void)url->pathComponents();
    (void)url->pathSegments();
    (void)url->lastPathComponent();
    (void)url->query();
    (void)url->queryItems();
    (void)url->fragment();
    (void)url->isLoopback();
    (void)url->appendingPathComponent(QStringLiteral("a b"));
    (void)url->appendingPathSegmentEncoded(QStringLiteral("x%2Fy"));
    (void)UrlComponents(*url).url();
    return 0;
}
