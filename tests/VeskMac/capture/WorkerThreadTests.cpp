// The drop pool's jobs: their values and errors come back to the awaiting coroutine, and the
// large blocks they free (decoded pictures) go back to the system instead of staying resident
// in the heaps of the pool's threads.

#include "VeskMac/capture/WorkerThread.h"
#include "tests/support/RunTask.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <malloc.h>

#include <stdexcept>

namespace vesk {
namespace {

TEST(WorkerThreadTest, AJobsValueOrErrorComesBackToTheAwaitingCoroutine) {
    EXPECT_EQ(test::runTask(onWorkerThread([] { return 42; })), 42);
    EXPECT_THROW(test::runTask(onWorkerThread([]() -> int { throw std::runtime_error("no"); })),
                 std::runtime_error);
}

// What glibc holds in mappings of their own, which it hands back as each is freed (unused
// where a sanitizer replaces the allocator).
[[maybe_unused]] size_t mappedBytes() {
    return mallinfo2().hblkhd;
}

TEST(WorkerThreadTest, LargeBlocksAreMappedApartAfterALargerOneWasFreed) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator stands in for glibc's";
#else
    // A 2048-pixel page (13 MB decoded) freed, then a 2048-pixel photo (12 MB): the allocator's
    // own rule would raise its threshold past the photo and take it from the thread's heap,
    // where it stays resident once freed.
    const auto mappedWhileHeld = test::runTask(onWorkerThread([] {
        { const QByteArray page(13 << 20, '\1'); }
        const size_t before = mappedBytes();
        const QByteArray photo(12 << 20, '\1');
        return qint64(mappedBytes()) - qint64(before);
    }));
    EXPECT_GE(mappedWhileHeld, qint64(12) << 20);
#endif
}

} // namespace
} // namespace vesk
