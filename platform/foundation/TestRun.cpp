/*
 * Holds one process-wide atomic flag that starts false and is never cleared.
 */
#include "platform/foundation/TestRun.h"

#include <atomic>

namespace vesk::TestRun {

namespace {
std::atomic<bool> marked{false};
}

void mark() {
    marked.store(true);
}

bool isMarked() {
    return marked.load();
}

} // namespace vesk::TestRun
