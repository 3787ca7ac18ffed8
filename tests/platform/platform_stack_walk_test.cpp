// Stack walks of every thread of this process: a helper thread waiting in a function of its own is
// stopped where it waits and walked from there, the calling thread is walked from the context it hands
// in, frames carry function names with their source file and line, and the stopped thread goes on
// afterwards.
#include <gtest/gtest.h>

#include "platform/platform_crash.h"
#include "platform/platform_stack_walk.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <ucontext.h>

namespace {

std::atomic<bool> s_release{false};
std::atomic<int32_t> s_helper_tid{0};

__attribute__((noinline)) void helper_waits_here()
{
    s_helper_tid = platform_thread_id();
    while (!s_release.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    asm volatile("" ::: "memory");  // not a tail call: this frame stays on the stack
}

bool lists(const PlatformThreadWalk &walk, const std::string &function)
{
    for (uint32_t i = 0; i < walk.frame_count; i++)
        if (walk.frames[i].name && std::string(walk.frames[i].name).find(function) != std::string::npos)
            return true;
    return false;
}

__attribute__((noinline)) int32_t walk_from_here(PlatformThreadWalk *walks, int32_t capacity, bool *named)
{
    ucontext_t here;
    getcontext(&here);
    PlatformCpuContext context;
    platform_context_from_signal(&here, &context);
    int32_t count = platform_walk_threads(&context, walks, capacity, 60000, named);
    asm volatile("" ::: "memory");
    return count;
}

TEST(PlatformStackWalk, EveryThreadIsWalkedFromWhereItStoodAndNamed)
{
    s_release = false;
    std::thread helper(helper_waits_here);
    while (s_helper_tid.load() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    static PlatformThreadWalk walks[64];
    bool named = false;
    int32_t count = walk_from_here(walks, 64, &named);
    s_release = true;
    helper.join();

    ASSERT_GE(count, 2);
    EXPECT_TRUE(named) << "the naming child finished";
    const PlatformThreadWalk *self = nullptr, *other = nullptr;
    for (int32_t i = 0; i < count; i++) {
        EXPECT_NE(walks[i].pc, 0u) << walks[i].tid;
        EXPECT_GT(walks[i].frame_count, 0u) << walks[i].tid;
        if (walks[i].tid == platform_thread_id())
            self = &walks[i];
        if (walks[i].tid == s_helper_tid.load())
            other = &walks[i];
    }
    ASSERT_NE(self, nullptr);
    ASSERT_NE(other, nullptr) << "the helper thread was stopped and walked";
    EXPECT_TRUE(lists(*self, "walk_from_here")) << "the walk starts at the context handed in";
    EXPECT_TRUE(lists(*self, "EveryThreadIsWalkedFromWhereItStoodAndNamed"));
    EXPECT_TRUE(lists(*other, "helper_waits_here"));
    const PlatformFrame &top = self->frames[0];
    ASSERT_NE(top.name, nullptr);
    EXPECT_NE(std::string(top.name).find("walk_from_here"), std::string::npos) << top.name;
    ASSERT_NE(top.file, nullptr);
    EXPECT_NE(std::string(top.file).find("platform_stack_walk_test.cpp"), std::string::npos) << top.file;
    EXPECT_GT(top.line, 0u);
}

TEST(PlatformStackWalk, WithoutAContextTheCallerIsWalkedFromTheWalkItself)
{
    static PlatformThreadWalk walks[64];
    bool named = false;
    int32_t count = platform_walk_threads(nullptr, walks, 64, 60000, &named);
    ASSERT_GE(count, 1);
    bool found = false;
    for (int32_t i = 0; i < count; i++)
        if (walks[i].tid == platform_thread_id())
            found = lists(walks[i], "WithoutAContextTheCallerIsWalkedFromTheWalkItself");
    EXPECT_TRUE(found);
}

}  // namespace
