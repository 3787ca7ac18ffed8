// The switch registry: each type's reading of a value, the defaults, empty values, the host's prefix order
// (CORVANE_ first, then the game's own prefix), names that are not ours, and the table itself. Every case
// sets real variables in this process and reloads.
#include "platform/platform_switches.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

// Sets variables for one scope; the tests reload the switches themselves.
struct SwitchEnvironment : testsupport::ScopedEnv {
    SwitchEnvironment() : testsupport::ScopedEnv(false) {}
};

std::string flag(bool on)
{
    return on ? "on" : "off";
}
std::string text(const char *value)
{
    return value ? "\"" + std::string(value) + "\"" : "null";
}
std::string number(const SwitchNumber &n)
{
    return n.set ? std::to_string(n.value) : "unset";
}
std::string range(const SwitchRange &r)
{
    return r.set ? std::to_string(r.lo) + ".." + std::to_string(r.hi) : "unset";
}

struct Case {
    const char *variable;
    const char *value;  // null: unset
    std::string (*read)();
    const char *expected;
};

TEST(Switches, TheRecordIsFilledBeforeMain)
{
    // The step cap is never below 1000 once read, whatever the environment says.
    EXPECT_GE(g_switches.interp_step_cap, 1000);
    EXPECT_GT(g_switches.boot_watchdog_secs, 0.0);
}

TEST(Switches, EachTypeReadsItsValueAsItAlwaysHas)
{
    const Case cases[] = {
        // Flag, Present: any value, even empty or "0".
        {"CORVANE_SPC_TRACE", nullptr, [] { return flag(g_switches.spc_trace); }, "off"},
        {"CORVANE_SPC_TRACE", "", [] { return flag(g_switches.spc_trace); }, "on"},
        {"CORVANE_SPC_TRACE", "0", [] { return flag(g_switches.spc_trace); }, "on"},
        // Flag, NotEmpty.
        {"CORVANE_FPS", "", [] { return flag(g_switches.fps); }, "off"},
        {"CORVANE_FPS", "0", [] { return flag(g_switches.fps); }, "on"},
        // Flag, NotLeadingZero.
        {"CORVANE_REG_TRACE", "", [] { return flag(g_switches.reg_trace); }, "off"},
        {"CORVANE_REG_TRACE", "01", [] { return flag(g_switches.reg_trace); }, "off"},
        {"CORVANE_REG_TRACE", "yes", [] { return flag(g_switches.reg_trace); }, "on"},
        // Flag, NotExactlyZero: empty is on, only "0" itself is off.
        {"CORVANE_AUDIO_SHADOW", nullptr, [] { return flag(g_switches.audio_shadow); }, "off"},
        {"CORVANE_AUDIO_SHADOW", "", [] { return flag(g_switches.audio_shadow); }, "on"},
        {"CORVANE_AUDIO_SHADOW", "0", [] { return flag(g_switches.audio_shadow); }, "off"},
        {"CORVANE_AUDIO_SHADOW", "00", [] { return flag(g_switches.audio_shadow); }, "on"},
        // Flag, LeadingOne.
        {"CORVANE_DSP1_TIMING_TRACE", "10", [] { return flag(g_switches.dsp1_timing_trace); }, "on"},
        {"CORVANE_DSP1_TIMING_TRACE", "yes", [] { return flag(g_switches.dsp1_timing_trace); }, "off"},
        // Flag, OffOnLeadingZero: on by default.
        {"CORVANE_LLE_BOUNCE", nullptr, [] { return flag(g_switches.lle_bounce); }, "on"},
        {"CORVANE_LLE_BOUNCE", "", [] { return flag(g_switches.lle_bounce); }, "on"},
        {"CORVANE_LLE_BOUNCE", "0", [] { return flag(g_switches.lle_bounce); }, "off"},
        // Integer with bounds, an empty value read as 0 (then raised to the floor).
        {"CORVANE_INTERP_STEP_CAP", nullptr, [] { return std::to_string(g_switches.interp_step_cap); }, "2000000"},
        {"CORVANE_INTERP_STEP_CAP", "", [] { return std::to_string(g_switches.interp_step_cap); }, "1000"},
        {"CORVANE_INTERP_STEP_CAP", "5", [] { return std::to_string(g_switches.interp_step_cap); }, "1000"},
        {"CORVANE_INTERP_STEP_CAP", "5000x", [] { return std::to_string(g_switches.interp_step_cap); }, "5000"},
        {"CORVANE_INTERP_STEP_CAP", "99999999999", [] { return std::to_string(g_switches.interp_step_cap); },
         "2147483647"},
        // Integer in base 0, an empty value counts as unset, negatives raised to 0.
        {"CORVANE_LLE_APU_FLUSH_THRESH", "", [] { return std::to_string(g_switches.lle_apu_flush_thresh); }, "1024"},
        {"CORVANE_LLE_APU_FLUSH_THRESH", "0x40", [] { return std::to_string(g_switches.lle_apu_flush_thresh); },
         "64"},
        {"CORVANE_LLE_APU_FLUSH_THRESH", "-5", [] { return std::to_string(g_switches.lle_apu_flush_thresh); }, "0"},
        // Integer in base 10: "0x10" is 0.
        {"CORVANE_FRAME_BMP_FRAME", nullptr, [] { return std::to_string(g_switches.frame_bmp_frame); }, "-1"},
        {"CORVANE_FRAME_BMP_FRAME", "0x10", [] { return std::to_string(g_switches.frame_bmp_frame); }, "0"},
        // Unsigned.
        {"CORVANE_WLOG_ADDR_CAP", nullptr, [] { return std::to_string(g_switches.wlog_addr_cap); }, "2000000"},
        {"CORVANE_WLOG_ADDR_CAP", "-1", [] { return std::to_string(g_switches.wlog_addr_cap); },
         "18446744073709551615"},
        {"CORVANE_SCREENSHOT_FRAME", "0x10", [] { return std::to_string(g_switches.screenshot_frame); }, "16"},
        // Real: no number at the start keeps the default.
        {"CORVANE_BOOT_WATCHDOG_SECS", nullptr, [] { return std::to_string(g_switches.boot_watchdog_secs); },
         "8.000000"},
        {"CORVANE_BOOT_WATCHDOG_SECS", "2.5s", [] { return std::to_string(g_switches.boot_watchdog_secs); },
         "2.500000"},
        {"CORVANE_BOOT_WATCHDOG_SECS", "abc", [] { return std::to_string(g_switches.boot_watchdog_secs); },
         "8.000000"},
        // Address: hex, cut to 24 bits; no hex digit keeps the default.
        {"CORVANE_LLE_INTERP_TARGET", "C0FFEE12", [] { return std::to_string(g_switches.lle_interp_target); },
         "16772626"},
        {"CORVANE_LLE_INTERP_TARGET", "zz", [] { return std::to_string(g_switches.lle_interp_target); }, "-1"},
        {"CORVANE_WLOG_INTERP_TARGET", nullptr, [] { return std::to_string(g_switches.wlog_interp_target); },
         "4294967295"},
        // OptionalNumber: set by any non-empty value, even one that reads as 0.
        {"CORVANE_LAYER_MASK", "0x11", [] { return number(g_switches.layer_mask); }, "17"},
        {"CORVANE_LAYER_MASK", "", [] { return number(g_switches.layer_mask); }, "unset"},
        {"CORVANE_IBRWATCH_FRAME", "abc", [] { return number(g_switches.ibrwatch_frame); }, "0"},
        // Ranges.
        {"CORVANE_IBRWATCH", "c00000-C0ffff", [] { return range(g_switches.ibrwatch); }, "12582912..12648447"},
        {"CORVANE_IBRWATCH", "c00000", [] { return range(g_switches.ibrwatch); }, "unset"},
        {"CORVANE_TRAP_ANCESTOR_FRAMES", "-5-20", [] { return range(g_switches.trap_ancestor_frames); }, "-5..20"},
        // Text: empty counts as unset, except where an empty value has always been a value.
        {"CORVANE_MSU1", "", [] { return text(g_switches.msu1); }, "null"},
        {"CORVANE_MSU1", "song", [] { return text(g_switches.msu1); }, "\"song\""},
        {"CORVANE_BENCH_ROM", "", [] { return text(g_switches.bench_rom); }, "\"\""},
        // A name that is not ours is read as written.
        {"SNES_MULTITAP", "both", [] { return text(g_switches.snes_multitap); }, "\"both\""},
        {"CORVANE_SNES_MULTITAP", "both", [] { return text(g_switches.snes_multitap); }, "null"},
    };
    for (const Case &c : cases) {
        SwitchEnvironment env;
        env.set("SNES_MULTITAP", nullptr);
        env.set(c.variable, c.value);
        switches_reload();
        EXPECT_EQ(c.read(), c.expected) << c.variable << "=" << (c.value ? c.value : "(unset)");
    }
}

TEST(Switches, HostSwitchesTryCorvaneFirstThenTheGamesPrefix)
{
    struct PrefixCase {
        const char *corvane;  // CORVANE_RUN_FRAMES, null: unset
        const char *game;     // VOLTARIS_RUN_FRAMES
        const char *prefix;
        int64_t expected;
    };
    const PrefixCase cases[] = {
        {nullptr, nullptr, "VOLTARIS", 0},
        {"600", nullptr, "VOLTARIS", 600},
        {"600", "30", "VOLTARIS", 600},
        {nullptr, "30", "VOLTARIS", 30},
        {"", "30", "VOLTARIS", 30},  // an empty value counts as unset
        {"", "", "VOLTARIS", 0},
        {nullptr, "30", "", 0},  // no prefix: only the first name
        {nullptr, "30", nullptr, 0},
    };
    for (const PrefixCase &c : cases) {
        SwitchEnvironment env;
        env.set("CORVANE_RUN_FRAMES", c.corvane);
        env.set("VOLTARIS_RUN_FRAMES", c.game);
        switches_reload(c.prefix);
        EXPECT_EQ(g_switches.run_frames, c.expected)
            << (c.corvane ? c.corvane : "(unset)") << " / " << (c.game ? c.game : "(unset)") << " / "
            << (c.prefix ? c.prefix : "(null)");
    }
}

TEST(Switches, OnlyTheHostsSwitchesReadTheGamesPrefix)
{
    SwitchEnvironment env;
    env.set("CORVANE_MSU1", nullptr);
    env.set("VOLTARIS_MSU1", "song");
    env.set("CORVANE_SCREENSHOT", nullptr);
    env.set("VOLTARIS_SCREENSHOT", "shot.ppm");
    env.set("CORVANE_KEYMAP_DUMP", nullptr);
    env.set("VOLTARIS_KEYMAP_DUMP", "1");
    switches_reload("VOLTARIS");
    EXPECT_EQ(g_switches.msu1, nullptr);
    ASSERT_NE(g_switches.screenshot, nullptr);
    EXPECT_STREQ(g_switches.screenshot, "shot.ppm");
    EXPECT_TRUE(g_switches.keymap_dump);
    // A reload without the prefix forgets what only the game's names said.
    switches_reload();
    EXPECT_EQ(g_switches.screenshot, nullptr);
    EXPECT_FALSE(g_switches.keymap_dump);
}

TEST(Switches, EveryRowIsDeclaredOnceWithHelpAndItsOwnField)
{
    size_t count = 0;
    const SwitchDef *rows = switches_table(&count);
    ASSERT_GT(count, 0u);
    std::set<std::string> names;
    std::set<const void *> fields;
    const char *begin = reinterpret_cast<const char *>(&g_switches);
    const char *end = begin + sizeof(g_switches);
    for (size_t i = 0; i < count; i++) {
        const SwitchDef &row = rows[i];
        const std::string full = row.scope == SwitchScope::Exact ? row.name : std::string("CORVANE_") + row.name;
        EXPECT_TRUE(names.insert(full).second) << full << " is declared twice";
        EXPECT_TRUE(fields.insert(row.field).second) << full << " shares its field";
        EXPECT_TRUE(row.help && std::strlen(row.help) > 10) << full << " has no help line";
        const char *field = static_cast<const char *>(row.field);
        EXPECT_TRUE(field >= begin && field < end) << full << " points outside g_switches";
    }
}

}  // namespace
