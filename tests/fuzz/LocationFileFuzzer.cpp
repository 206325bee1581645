// Web-location files as dropped: any bytes are a web link or none, never a stop of the program
// (the reader refuses a link holding a NUL rather than letting the property-list library
// assert on it).
#include "VeskMac/capture/DropItem.h"
#include "VeskMac/capture/DropPayloadResolver.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vesk;
    if (const auto link = DropPayloadResolver::webLinkInLocationData(fuzz::bytes(data, size))) {
        if (!isWebURL(*link) || link->toString().contains(QChar(0)))
            std::abort(); // only web links leave the reader
    }
    return 0;
}
