// The APU lock: it nests on one thread with a per-thread depth, and keeps another thread out until the
// outermost unlock.
#include "host/audio_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(ApuLock, NestsPerThreadAndExcludesOtherThreads)
{
    ASSERT_EQ(RtlApuLockDepth(), 0);
    RtlApuLock();
    RtlApuLock();
    EXPECT_EQ(RtlApuLockDepth(), 2);

    std::atomic<int> other_depth{-1};
    std::atomic<bool> other_has_lock{false};
    std::thread other([&] {
        other_depth = RtlApuLockDepth();  // its own depth, not this thread's
        RtlApuLock();
        other_has_lock = true;
        RtlApuUnlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(other_has_lock.load());
    RtlApuUnlock();
    EXPECT_EQ(RtlApuLockDepth(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(other_has_lock.load());  // still held once
    RtlApuUnlock();
    other.join();
    EXPECT_TRUE(other_has_lock.load());
    EXPECT_EQ(other_depth.load(), 0);
    EXPECT_EQ(RtlApuLockDepth(), 0);
}

}  // namespace
