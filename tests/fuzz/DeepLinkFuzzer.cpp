// The deep-link parser: any URL text is a target or none.
#include "VeskConstants/RemmetDeepLink.h"
#include "platform/foundation/Url.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vesk;
    static const RemmetDeepLink::Grammar grammar{QStringLiteral("vesk"), QStringLiteral("vesk.example"),
                                                 QStringLiteral("/app")};
    static const RemmetDeepLink::Grammar bare{QStringLiteral("vesk"), QStringLiteral("vesk.example"),
                                              QString()};
    if (const auto url = Url::parse(fuzz::text(data, size))) {
        (void)RemmetDeepLink::target(*url, grammar);
        (void)RemmetDeepLink::target(*url, bare);
    }
    return 0;
}
