#include "VeskMac/capture/WorkerThread.h"

#include <malloc.h>

namespace vesk {

namespace {

// glibc's allocator raises its mapping threshold to the size of every large block freed, up to
// 32 MiB: after the first 2048-pixel picture (12 MiB) is freed, the next ones come from the heap
// of the thread that makes them, and stay resident there once freed, one heap per thread of
// the pool. A fixed threshold ends that growth.
void mapLargeBlocksApart() {
    constexpr int threshold = 1 << 20;
    mallopt(M_MMAP_THRESHOLD, threshold);
    mallopt(M_TRIM_THRESHOLD, 2 * threshold);
}

} // namespace

QThreadPool& dropWorkerPool() {
    static QThreadPool& pool = []() -> QThreadPool& {
        mapLargeBlocksApart();
        static QThreadPool made;
        return made;
    }();
    return pool;
}

void releaseFreedMemory() {
    malloc_trim(0);
}

} // namespace vesk
