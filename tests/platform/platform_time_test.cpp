// The host clock: monotonic nanoseconds that advance across a real sleep.
#include "platform/platform_time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(PlatformTime, IsMonotonicAndCountsNanoseconds)
{
    uint64_t t0 = corvane_host_now_ns();
    ASSERT_GT(t0, 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint64_t t1 = corvane_host_now_ns();
    EXPECT_GE(t1 - t0, 20000000u);
    EXPECT_LT(t1 - t0, 20000000000u);  // a plain sanity bound, not a timing assertion
    uint64_t prev = t1;
    for (int i = 0; i < 1000; i++) {
        uint64_t now = corvane_host_now_ns();
        ASSERT_GE(now, prev);
        prev = now;
    }
}
