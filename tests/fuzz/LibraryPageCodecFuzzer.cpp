// The library page channel's codec over whatever bytes arrive on its socket: every message it
// reads is one of the vocabulary, takes exactly its frame off the stream, and comes back the same
// once written again and read.
#include "VeskMac/pagechannel/LibraryPageChannel.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vesk;
    QByteArray buffer = fuzz::bytes(data, size);
    for (;;) {
        const qsizetype before = buffer.size();
        bool broken = false;
        const auto message = LibraryPageCodec::takeNext(buffer, broken);
        if (broken || !message)
            break;
        if (quint8(message->type()) == 0 || quint8(message->type()) > lastLibraryPageMessageType)
            std::abort();
        QByteArray again = LibraryPageCodec::encode(*message);
        if (again.size() > before - buffer.size())
            std::abort();
        const auto reread = LibraryPageCodec::takeNext(again, broken);
        if (broken || !reread || *reread != *message || !again.isEmpty())
            std::abort();
    }
    return 0;
}
