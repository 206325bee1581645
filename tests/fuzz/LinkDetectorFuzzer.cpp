// Links found in dropped and pasted text: any text gives a web link or none.
#include "VeskMac/capture/DropItem.h"
#include "VeskMac/capture/LinkDetector.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vesk;
    static const LinkDetector detector;
    if (const auto link = detector.firstWebLink(fuzz::text(data, size))) {
        if (!isWebURL(*link))
            std::abort(); // mail, telephone and other schemes are passed over
    }
    return 0;
}
