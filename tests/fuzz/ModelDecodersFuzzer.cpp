// The item, card and entity decoders: any JSON either decodes or fails with a DecodingError
// (or, for an item answer without its item, the client error that stands for it).
// Every input goes through each decoder, so one corpus serves them all.
#include "VeskAPI/models/RemmetCardV2.h"
#include "VeskAPI/models/RemmetClientError.h"
#include "VeskAPI/models/RemmetDetailsV2.h"
#include "VeskAPI/models/RemmetItem.h"
#include "VeskAPI/models/VeskEntity.h"
#include "platform/foundation/Json.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

template <class T> void decodeAs(const QByteArray& bytes) {
    try {
        (void)vesk::json::decode<T>(bytes, &T::decode);
    } catch (const vesk::DecodingError&) {
    } catch (const vesk::RemmetClientError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vesk;
    const QByteArray bytes = fuzz::bytes(data, size);
    decodeAs<RemmetItem>(bytes);
    decodeAs<VeskEntity>(bytes);
    decodeAs<RemmetCardV2>(bytes);
    decodeAs<ListRemmetsResponseV2>(bytes);
    decodeAs<BrowseRemmetsResponseV2>(bytes);
    decodeAs<GetRemmetResponseV2>(bytes);
    return 0;
}
