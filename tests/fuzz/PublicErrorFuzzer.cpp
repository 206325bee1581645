// The public error payload: found in any text or bytes, or none; never an error.
#include "VeskAPI/core/PublicNetworkErrorPayload.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vesk;
    if (const auto payload = PublicNetworkErrorParser::decode(fuzz::bytes(data, size))) {
        (void)payload->userDisplayMessage();
        (void)payload->blockedReason();
    }
    if (const auto payload = PublicNetworkErrorParser::decode(fuzz::text(data, size))) {
        (void)payload->userDisplayMessage();
    }
    return 0;
}
