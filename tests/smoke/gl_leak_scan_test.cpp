// A test program that has drawn with OpenGL still ends with the leak checker's scan. This program runs
// itself again as a child that opens and closes a GL window twice (the driver loaded, unloaded and loaded
// again, as the launcher tests do), then loses a block of a size no library asks for; the child's report
// must name that block, and the checker must not have crashed on its way there.
#include <gtest/gtest.h>

#include "host/host_child.h"
#include "support/gl_window.h"
#include "support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr size_t kLostBytes = 4243;
constexpr char kChildSwitch[] = "GL_LEAK_SCAN_CHILD";

// The child's part: skipped unless this program was started by GlLeakScan below.
TEST(GlLeakScanChild, DrawsTwiceThenLosesABlock)
{
    if (!std::getenv(kChildSwitch))
        GTEST_SKIP() << "run only as GlLeakScan's child";
    for (int round = 0; round < 2; ++round) {
        SDL_Window *window = nullptr;
        SDL_GLContext context = nullptr;
        std::string why = testsupport::open_gl33_window("leak scan", 64, 64, &window, &context);
        testsupport::close_gl_window(window, context, false);
        ASSERT_EQ(why, "");
    }
    static char *volatile lost;
    lost = static_cast<char *>(malloc(kLostBytes));
    lost[0] = 1;
    lost = nullptr;
}

TEST(GlLeakScan, AProgramThatDrewWithOpenGLReportsABlockItLost)
{
    std::string why;
    ASSERT_TRUE(testsupport::use_xvfb_display(&why)) << why;
    testsupport::TempDir dir;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    hostchild::Result run = hostchild::run(self, {"--gtest_filter=GlLeakScanChild.*"}, dir.path(),
                                           {{kChildSwitch, "1"}, {"DISPLAY", std::getenv("DISPLAY")}});
    EXPECT_NE(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(hostchild::contains(run.out, "[  PASSED  ] 1 test")) << run.out;
    EXPECT_TRUE(hostchild::contains(run.err, "Direct leak of " + std::to_string(kLostBytes) + " byte(s)")) << run.err;
    EXPECT_FALSE(hostchild::contains(run.err, "Tracer caught signal")) << run.err;
}

}  // namespace
