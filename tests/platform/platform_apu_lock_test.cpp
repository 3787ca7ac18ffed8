// The APU lock: nesting per thread and exclusion between threads, and the release hook, which runs
// once on a thread's outermost release while that thread still holds the lock.
#include "platform/platform_apu_lock.h"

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

// What the hook saw on its last call.
int s_hook_calls;
int32_t s_depth_in_hook;
bool s_other_thread_got_lock;

bool other_thread_can_lock()
{
    bool got = false;
    std::thread other([&] {
        got = g_audio_mutex.try_lock();
        if (got)
            g_audio_mutex.unlock();
    });
    other.join();
    return got;
}

void counting_hook()
{
    s_hook_calls += 1;
    s_depth_in_hook = RtlApuLockDepth();
    s_other_thread_got_lock = other_thread_can_lock();
}

TEST(ApuLock, ReleaseHookRunsOnceOnTheOutermostReleaseWithTheLockStillHeld)
{
    s_hook_calls = 0;
    platform_apu_lock_set_release_hook(counting_hook);
    RtlApuLock();
    RtlApuLock();
    RtlApuUnlock();
    EXPECT_EQ(s_hook_calls, 0) << "an inner release is not the outermost";
    RtlApuUnlock();
    EXPECT_EQ(s_hook_calls, 1);
    EXPECT_EQ(s_depth_in_hook, 0);
    EXPECT_FALSE(s_other_thread_got_lock) << "the hook runs before the last unlock";
    EXPECT_TRUE(other_thread_can_lock());

    // A hook may give the lock up and take it back to wait; the release still ends free.
    platform_apu_lock_set_release_hook([] {
        s_hook_calls += 1;
        g_audio_mutex.unlock();
        s_other_thread_got_lock = other_thread_can_lock();
        g_audio_mutex.lock();
    });
    RtlApuLock();
    RtlApuUnlock();
    EXPECT_EQ(s_hook_calls, 2);
    EXPECT_TRUE(s_other_thread_got_lock);
    EXPECT_TRUE(other_thread_can_lock());

    platform_apu_lock_set_release_hook(nullptr);
    RtlApuLock();
    RtlApuUnlock();
    EXPECT_EQ(s_hook_calls, 2);
    EXPECT_EQ(RtlApuLockDepth(), 0);
}

}  // namespace
