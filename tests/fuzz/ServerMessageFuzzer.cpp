// The sync protocol's server messages: any frame is a message or a ConvexProtocolError.
#include "platform/convex/ConvexProtocol.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vesk;
    try {
        (void)convex::parseServerMessage(convex::parseFrame(fuzz::bytes(data, size)));
    } catch (const ConvexProtocolError&) {
    }
    return 0;
}
