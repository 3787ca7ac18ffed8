// Run report: the breadcrumb ring (160 entries, oldest first), the 191-character cut, the time stamp of the
// first breadcrumb, the stderr echo, the fatal text, and breadcrumbs from several threads at once.
#include <gtest/gtest.h>

#include "diagnostics/host_report.h"

#include <string>
#include <thread>
#include <vector>

namespace {

class HostReport : public testing::Test {
protected:
    // Resetting before each test empties the ring, the count and the fatal state. It also restarts
    // the clock, so each test's first breadcrumb is stamped +0.000s.
    void SetUp() override { host_report_reset(); }
};

TEST_F(HostReport, FirstBreadcrumbIsStampedZeroAndEchoed)
{
    testing::internal::CaptureStderr();
    host_report_breadcrumb("hello %d", 42);
    std::string err = testing::internal::GetCapturedStderr();
    // The echo is the time since the first breadcrumb, with three decimals, followed by the
    // formatted message.
    EXPECT_EQ(err, "[host +0.000s] hello 42\n");
    Breadcrumb b;
    ASSERT_TRUE(host_report_breadcrumb_at(0, &b));
    EXPECT_EQ(b.t_ms, 0u);
    EXPECT_STREQ(b.msg, "hello 42");
    // Only one entry is stored, so index 1 is past the end.
    EXPECT_FALSE(host_report_breadcrumb_at(1, &b));
}

TEST_F(HostReport, RingKeepsTheNewest160AndCountsThemAll)
{
    testing::internal::CaptureStderr();
    // 161 messages is one more than the ring's 160 slots. The count still includes all 161, but
    // crumb 1 is overwritten, so index 0 holds crumb 2 and index 159 holds crumb 161.
    for (int i = 1; i <= 161; i++)
        host_report_breadcrumb("crumb %d", i);
    // The captured output is discarded; capturing only keeps the 161 echoes out of the test log.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(host_report_breadcrumb_count(), 161u);
    Breadcrumb b;
    ASSERT_TRUE(host_report_breadcrumb_at(0, &b));
    EXPECT_STREQ(b.msg, "crumb 2");
    ASSERT_TRUE(host_report_breadcrumb_at(159, &b));
    EXPECT_STREQ(b.msg, "crumb 161");
    EXPECT_FALSE(host_report_breadcrumb_at(160, &b));
}

TEST_F(HostReport, LongMessagesAreCutTo191Characters)
{
    std::string long_text(300, 'x');
    testing::internal::CaptureStderr();
    host_report_breadcrumb("%s", long_text.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    // The 300-character message is cut to 191 characters in both the echo and the stored slot.
    EXPECT_EQ(err, "[host +0.000s] " + std::string(191, 'x') + "\n");
    Breadcrumb b;
    ASSERT_TRUE(host_report_breadcrumb_at(0, &b));
    EXPECT_EQ(std::string(b.msg).size(), 191u);
}

TEST_F(HostReport, FatalTextAndIdentity)
{
    char text[600];
    // Before any fatal call, the function returns 0 and leaves the text empty.
    EXPECT_EQ(host_report_fatal_text(text, sizeof(text)), 0);
    EXPECT_STREQ(text, "");
    testing::internal::CaptureStderr();
    host_report_init("Voltaris", "dev");
    // A null message is recorded and echoed as "(null)".
    host_report_fatal(nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("] host_report: Voltaris dev\n"), std::string::npos) << err;
    EXPECT_NE(err.find("] FATAL: (null)\n"), std::string::npos) << err;
    EXPECT_EQ(host_report_fatal_text(text, sizeof(text)), 1);
    EXPECT_STREQ(text, "(null)");
    EXPECT_STREQ(host_report_game_name(), "Voltaris");
    EXPECT_STREQ(host_report_build_version(), "dev");
    testing::internal::CaptureStderr();
    // A second fatal replaces the earlier text.
    host_report_fatal("unable to load rom");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(host_report_has_fatal(), 1);
    host_report_fatal_text(text, sizeof(text));
    EXPECT_STREQ(text, "unable to load rom");
}

TEST_F(HostReport, ConcurrentBreadcrumbsKeepWholeSlots)
{
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    // Four threads of 50 breadcrumbs each gives 200 in total, more than the ring holds.
    for (int t = 0; t < 4; t++)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; i++)
                host_report_breadcrumb("thread %d crumb %d", t, i);
        });
    for (std::thread &thread : threads)
        thread.join();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(host_report_breadcrumb_count(), 200u);
    for (uint32_t i = 0; i < 160; i++) {
        Breadcrumb b;
        ASSERT_TRUE(host_report_breadcrumb_at(i, &b));
        int thread = -1, crumb = -1;
        // sscanf matches both numbers only when the slot holds one whole message, with no text
        // from another thread mixed in.
        EXPECT_EQ(std::sscanf(b.msg, "thread %d crumb %d", &thread, &crumb), 2) << b.msg;
    }
    size_t lines = 0;
    for (char c : err)
        lines += c == '\n';
    // Each of the 200 breadcrumbs is echoed as exactly one line.
    EXPECT_EQ(lines, 200u);
}

}  // namespace
