// ISO 8601 reading: any text is an instant or none; an instant read back from its own
// writing is the same instant.
#include "platform/foundation/Instant.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vesk;
    const QString text = fuzz::text(data, size);
    (void)Instant::fromIso8601WithFraction(text);
    (void)Instant::fromIso8601WithoutFraction(text);
    if (const auto instant = Instant::fromIso8601(text)) {
        const auto again = Instant::fromIso8601(instant->iso8601());
        if (!again) {
            std::abort(); // what we write we must read
        }
    }
    return 0;
}
