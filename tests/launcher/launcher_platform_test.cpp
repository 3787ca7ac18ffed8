// The launcher window's sizing rules as tables over their pure functions (creation size in the usable
// area, the second sizing in window units, the metrics with a forced scale), the boot-timing marks in child
// processes (timing is decided once per process) and the text lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_platform_sdl3.h"
#include "support/child_process.h"

namespace {

TEST(LauncherWindowSizing, TheCreationSizeFitsTheUsableArea)
{
    struct Case {
        const char *what;
        bool bounds_known;
        int bounds_w, bounds_h;
        int width, height;
        int expect_w, expect_h;
    } cases[] = {
        // aw 960, ah 704: f = 0.8 limited by the height.
        {"1024x768 scales by 0.8", true, 1024, 768, 1100, 880, 880, 704},
        // aw 836, ah 636: f = 0.7227; 795 wide is raised to 820, which the area allows.
        {"900x700 keeps 820 wide", true, 900, 700, 1100, 880, 820, 636},
        // aw 736, ah 636: f = 0.669 by the width; 588 high is raised to 600, 736 stays (820 does not fit).
        {"800x700 keeps 600 high", true, 800, 700, 1100, 880, 736, 600},
        {"60x60 leaves nothing usable", true, 60, 60, 1100, 880, 1100, 880},
        {"a request that fits", true, 1024, 768, 960, 704, 960, 704},
        {"unknown bounds", false, 0, 0, 1100, 880, 1100, 880},
        {"no size requested", true, 1024, 768, 0, 0, 0, 0},
        {"no width requested", true, 1024, 768, 0, 880, 0, 880},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LauncherUsableBounds bounds = {0, 0, c.bounds_w, c.bounds_h};
        int w = -1, h = -1;
        launcher_platform_initial_size(c.width, c.height, c.bounds_known ? &bounds : nullptr, &w, &h);
        EXPECT_EQ(w, c.expect_w);
        EXPECT_EQ(h, c.expect_h);
    }
}

TEST(LauncherWindowSizing, TheSecondSizingPlacesTheWindowInsideBordersAndMargin)
{
    struct Case {
        const char *what;
        bool bounds_known;
        LauncherUsableBounds bounds;
        LauncherWindowBorders borders;
        float scale;
        int width, height;
        LauncherWindowPlan expect;  // resize, centre, maximise, width, height, x, y
    } cases[] = {
        {"no bounds, scale 1: left alone", false, {}, {}, 1.0f, 1100, 880, {false, false, false, 0, 0, 0, 0}},
        {"no bounds, scale 2: doubled and centred by SDL", false, {}, {}, 2.0f, 500, 400,
         {true, true, false, 1000, 800, 0, 0}},
        {"no bounds, scale 0 counts as 1", false, {}, {}, 0.0f, 500, 400, {false, false, false, 0, 0, 0, 0}},
        // margin 32: 992 x 736 available, 1100 x 880 does not fit.
        {"does not fit: shrunk and maximised", true, {0, 0, 1024, 768}, {}, 1.0f, 1100, 880,
         {true, false, true, 992, 736, 16, 16}},
        {"fits: centred", true, {0, 0, 1024, 768}, {}, 1.0f, 980, 720, {true, false, false, 980, 720, 22, 24}},
        // borders 30 top, 4 at the sides and bottom; origin 100, 50: available 984 x 702.
        {"borders and origin", true, {100, 50, 1024, 768}, {30, 4, 4, 4}, 1.0f, 900, 600,
         {true, false, false, 900, 600, 100 + 4 + (1024 - 908) / 2, 50 + 30 + (768 - 634) / 2}},
        // scale 1.5: target 1500 x 1200, margin 2 * 24 = 48: available 1872 x 1032.
        {"scale 1.5 in a wide area", true, {0, 0, 1920, 1080}, {}, 1.5f, 1000, 800,
         {true, false, true, 1500, 1032, 210, 24}},
        // nothing available: the target as it is, placed at the area's corner inside the borders.
        {"no room at all", true, {10, 20, 30, 30}, {5, 1, 1, 1}, 1.0f, 400, 300,
         {true, false, false, 400, 300, 11, 25}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LauncherWindowPlan plan =
            launcher_platform_plan_window(c.width, c.height, c.scale, c.bounds_known ? &c.bounds : nullptr, c.borders);
        EXPECT_EQ(plan.resize, c.expect.resize);
        EXPECT_EQ(plan.centre, c.expect.centre);
        EXPECT_EQ(plan.maximise, c.expect.maximise);
        if (!c.expect.resize)
            continue;
        EXPECT_EQ(plan.width, c.expect.width);
        EXPECT_EQ(plan.height, c.expect.height);
        if (c.expect.centre)
            continue;
        EXPECT_EQ(plan.x, c.expect.x);
        EXPECT_EQ(plan.y, c.expect.y);
    }
}

TEST(LauncherWindowSizing, MetricsFollowTheDisplayScaleOrTheForcedOne)
{
    struct Case {
        const char *what;
        int w, h, pw, ph;
        float display;
        const char *forced;
        LauncherMetrics expect;
    } cases[] = {
        {"forced 2 on a scale-1 display, units = pixels", 1100, 880, 1100, 880, 1.0f, "2", {550, 440, 2.0f, 2.0f}},
        {"forced 5 is ignored", 1100, 880, 1100, 880, 1.0f, "5", {1100, 880, 1.0f, 1.0f}},
        {"forced 1 is ignored", 1100, 880, 1100, 880, 1.0f, "1", {1100, 880, 1.0f, 1.0f}},
        {"forced 4 is the largest taken", 1000, 800, 1000, 800, 1.0f, "4", {250, 200, 4.0f, 4.0f}},
        {"forced text that is no number", 1100, 880, 1100, 880, 1.0f, "big", {1100, 880, 1.0f, 1.0f}},
        {"unknown display scale, nothing forced", 800, 600, 800, 600, 0.0f, nullptr, {800, 600, 1.0f, 1.0f}},
        {"unknown display scale, forced empty", 800, 600, 800, 600, 0.0f, "", {800, 600, 1.0f, 1.0f}},
        {"unknown display scale, forced 2", 800, 600, 800, 600, 0.0f, "2", {400, 300, 2.0f, 2.0f}},
        // 1000 / 1.5 = 666: the interface converts by 1000 / 666.
        {"display 1.5, units = pixels", 1000, 700, 1000, 700, 1.5f, nullptr, {666, 466, 1.5f, 1000.0f / 666.0f}},
        {"display 2, the system scales units", 550, 440, 1100, 880, 2.0f, nullptr, {550, 440, 2.0f, 1.0f}},
        {"forced 3 over a scaling system", 550, 440, 1100, 880, 2.0f, "3", {550, 440, 3.0f, 1.0f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LauncherMetrics m = launcher_platform_metrics(c.w, c.h, c.pw, c.ph, c.display, c.forced);
        EXPECT_EQ(m.logical_width, c.expect.logical_width);
        EXPECT_EQ(m.logical_height, c.expect.logical_height);
        EXPECT_FLOAT_EQ(m.display_scale, c.expect.display_scale);
        EXPECT_FLOAT_EQ(m.coord_scale, c.expect.coord_scale);
    }
}

// ---- boot timing ------------------------------------------------------------------------------------

struct Mark {
    double delta, total;
    std::string label;
};

// Parses "[boot-timing] +%7.1f ms  total %7.1f ms  %s" lines; anything else fails the test.
std::vector<Mark> parse_marks(const std::string &text)
{
    std::vector<Mark> marks;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        Mark m;
        char label[128] = "";
        int consumed = 0;
        if (std::sscanf(line.c_str(), "[boot-timing] +%lf ms  total %lf ms  %n", &m.delta, &m.total, &consumed) != 2 ||
            consumed == 0) {
            ADD_FAILURE() << "not a mark: " << line;
            continue;
        }
        std::snprintf(label, sizeof(label), "%s", line.c_str() + consumed);
        m.label = label;
        marks.push_back(m);
    }
    return marks;
}

int three_marks()
{
    launcher_boot_timing_mark("tvu:run_window:enter");
    launcher_boot_timing_mark(nullptr);
    launcher_boot_timing_mark("");
    launcher_boot_timing_mark("tvu:platform_closed");
    return 0;
}

TEST(LauncherBootTiming, OnlyTheChosenSwitchDecidesAndTotalsAreRunningSums)
{
    struct Case {
        const char *zaz;
        const char *psx;
        bool on;
    } cases[] = {
        {"0", nullptr, false},
        {nullptr, nullptr, false},
        {"", nullptr, false},
        {"1", nullptr, true},
        {"yes", "", true},       // an empty PSX value leaves the choice to ZAZ
        {"1", "0", false},       // a PSX value that is set wins, and it says off
        {"0", "1", true},
        {"1", "0ff", false},     // off is any value starting with 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("ZAZ_BOOT_TIMING=") + (c.zaz ? c.zaz : "(unset)") +
                     " PSX_LAUNCHER_BOOT_TIMING=" + (c.psx ? c.psx : "(unset)"));
        testsupport::ChildRun run =
            testsupport::run_child({{"ZAZ_BOOT_TIMING", c.zaz}, {"PSX_LAUNCHER_BOOT_TIMING", c.psx}}, three_marks);
        ASSERT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.out, "");
        if (!c.on) {
            EXPECT_EQ(run.err, "");
            continue;
        }
        std::vector<Mark> marks = parse_marks(run.err);
        ASSERT_EQ(marks.size(), 4u);
        EXPECT_EQ(marks[0].label, "tvu:run_window:enter");
        EXPECT_EQ(marks[1].label, "?");
        EXPECT_EQ(marks[2].label, "?");
        EXPECT_EQ(marks[3].label, "tvu:platform_closed");
        // The first mark starts the clock.
        EXPECT_EQ(marks[0].delta, 0.0);
        EXPECT_EQ(marks[0].total, 0.0);
        double sum = 0.0;
        for (size_t i = 0; i < marks.size(); i++) {
            EXPECT_GE(marks[i].delta, 0.0);
            sum += marks[i].delta;
            // Each printed value is rounded to 0.1 ms on its own.
            EXPECT_NEAR(marks[i].total, sum, 0.05 * static_cast<double>(i + 1) + 1e-9) << "mark " << i;
        }
    }
}

TEST(LauncherBootTiming, TheDecisionIsTakenOnceAtTheFirstMark)
{
    // The switch changes between the first and the second mark: the second follows the first's decision.
    struct Case {
        const char *first, *then;
        size_t marks;
    } cases[] = {{"1", "0", 2}, {"0", "1", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.first) + " then " + c.then);
        testsupport::ChildRun run =
            testsupport::run_child({{"ZAZ_BOOT_TIMING", c.first}, {"PSX_LAUNCHER_BOOT_TIMING", nullptr}}, [&] {
                launcher_boot_timing_mark("first");
                setenv("ZAZ_BOOT_TIMING", c.then, 1);
                switches_reload();
                launcher_boot_timing_mark("second");
                return 0;
            });
        ASSERT_EQ(run.exit_code, 0);
        std::vector<Mark> marks = parse_marks(run.err);
        ASSERT_EQ(marks.size(), c.marks);
        if (c.marks == 2) {
            EXPECT_EQ(marks[1].label, "second");
        }
    }
}

TEST(LauncherI18n, EnglishOnlyAndNeverNull)
{
    EXPECT_STREQ(launcher_i18n_language(), "en");
    const char *text = "Play";
    EXPECT_EQ(launcher_i18n_text(text), text);
    ASSERT_NE(launcher_i18n_text(nullptr), nullptr);
    EXPECT_STREQ(launcher_i18n_text(nullptr), "");
}

}  // namespace
