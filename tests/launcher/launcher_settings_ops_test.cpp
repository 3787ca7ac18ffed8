// Launcher setting operations and labels: the view switch with the netplay-views hook, restore defaults,
// the cycling rows and their labels as tables (with and without their offers), the combined view mode and
// aspect steps, the renderer with an id list, labels only or neither, shader paths, quality presets and
// their tracking, the player-source label, and the fixed names and relay-error texts.
#include "launcher/launcher_settings_ops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds the starting model for each case by zero-filling the whole object, so every offer flag is
// off, every count is zero and every hook and list pointer is empty. A case therefore shows only
// the fields it sets itself.
std::unique_ptr<LauncherModel> blank_model()
{
    auto model = std::make_unique<LauncherModel>();
    // Writes zero over whatever the constructor set, so the cases see zero in every field rather
    // than the type's own defaults.
    std::memset(model.get(), 0, sizeof(LauncherModel));
    return model;
}

// A model that offers every gated option.
std::unique_ptr<LauncherModel> offering_model()
{
    auto m = blank_model();
    // Each offer flag is set to 1 so that the gated operations act. The same operation run on a
    // blank model then shows what the gate holds back.
    m->scaling_filter_offered = m->affine_offered = m->frame_blend_offered = m->run_ahead_offered = 1;
    m->widescreen_offered = m->adaptive_offered = m->scanlines_offered = m->fmv_filter_offered = 1;
    m->rewind_offered = m->vsync_offered = m->shader_offered = m->renderer_offered = 1;
    // The cases that read the profile get the SNES one by default. The renderer case later
    // switches to the NES profile to see profile-specific names.
    m->profile = &kSystemProfileSnes;
    return m;
}

// Collects each value the view switch passes to the netplay-views hook, in call order. The
// view-switch case clears it before each switch, so one case's calls never mix with another's.
std::vector<int32_t> s_hook_calls;
void record_views_hook(int32_t active)
{
    // Only records the argument. The view switch itself keeps `netplay_views_active` in step.
    s_hook_calls.push_back(active);
}

TEST(LauncherSettingsOps, ViewSwitchTellsTheNetplayViewsHookOfEachChange)
{
    // One view switch: the starting view, whether netplay is on, the hook flag before and after,
    // the view reached, the lobby-list mark after, and the exact list of hook calls.
    struct Case {
        int32_t from;
        uint8_t netplay_on;
        uint8_t active_before;
        int32_t to;
        int32_t view_after;
        uint8_t active_after;
        uint8_t lobby_mark_after;  // the mark starts set
        std::vector<int32_t> hook;
    };
    // Traced from the rows: a target outside 0..9 leaves everything alone. Entering 3, 7, 8 or 9
    // with netplay on and the views inactive calls the hook once with 1. Switching to 0 while
    // active calls it with 0. Any other switch leaves the flag and makes no call.
    const Case cases[] = {
        {1, 1, 0, 10, 1, 0, 1, {}},   // above 9: ignored
        {1, 1, 0, -1, 1, 0, 1, {}},   // below 0: ignored
        {3, 1, 1, 1, 1, 1, 0, {}},    // leaving the lobby browser clears its mark only
        {1, 1, 0, 3, 3, 1, 1, {1}},
        {1, 1, 0, 7, 7, 1, 1, {1}},
        {1, 1, 0, 8, 8, 1, 1, {1}},
        {1, 1, 0, 9, 9, 1, 1, {1}},
        {7, 1, 1, 3, 3, 1, 1, {}},    // already active: no second call
        {1, 0, 0, 3, 3, 0, 1, {}},    // netplay off
        {3, 1, 1, 0, 0, 0, 0, {0}},   // the dashboard switches them off
        {1, 1, 0, 0, 0, 0, 1, {}},    // nothing to switch off
        {7, 1, 1, 2, 2, 1, 1, {}},    // other views keep them
    };
    // Each case gets a fresh model, so the flag, the mark and the hook list start from the case's
    // own values.
    for (const Case &c : cases) {
        auto m = blank_model();
        m->netplay_views_hook = record_views_hook;
        m->view = c.from;
        m->netplay_on = c.netplay_on;
        m->netplay_views_active = c.active_before;
        // The mark is set every time, so a case that leaves it at 1 shows the switch did not touch
        // it. In the rows, only switches away from view 3 clear it, whether to 1 or to 0.
        m->lobby_list_requested = 1;
        s_hook_calls.clear();
        // The trace is added after the call but still applies to every check below it in this
        // iteration.
        launcher_model_set_view(m.get(), c.to);
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        EXPECT_EQ(m->view, c.view_after);
        EXPECT_EQ(m->netplay_views_active, c.active_after);
        EXPECT_EQ(m->lobby_list_requested, c.lobby_mark_after);
        EXPECT_EQ(s_hook_calls, c.hook);
    }
    // Without a hook the flag still follows.
    auto m = blank_model();
    // The hook pointer stays empty here, so `launcher_model_set_view` must skip the call yet still
    // set the flag when view 9 is entered with netplay on.
    m->netplay_on = 1;
    launcher_model_set_view(m.get(), 9);
    EXPECT_EQ(m->netplay_views_active, 1);

    // Opening the config view for player 12 lands on view 2 with player 7. The index is held at 7,
    // as in the player-source label below.
    launcher_model_open_config(m.get(), 12);
    EXPECT_EQ(m->view, 2);
    EXPECT_EQ(m->config_player, 7);
}

TEST(LauncherSettingsOps, RestoreDefaultsKeepsOfferedRewindValuesAndClampsRunAhead)
{
    struct Case {
        // Default rewind depth, rewind interval and run-ahead, then the values the settings hold
        // after a restore.
        int32_t depth, interval, run_ahead;
        int32_t want_depth, want_interval, want_run_ahead;
    };
    // Worked through: a depth of 60 becomes 50, an interval of 6 becomes 15, and a run-ahead of 9
    // becomes 4. Depths 100 and 200 and intervals 1 and 30 stay, and a run-ahead of -3 becomes 0.
    // Values a row offers survive, others are replaced, and run-ahead is held to 0..4.
    const Case cases[] = {
        {100, 30, 2, 100, 30, 2},  // 30 is offered by the interval row and stays
        {60, 6, 9, 50, 15, 4},
        {200, 1, -3, 200, 1, 0},
    };
    for (const Case &c : cases) {
        auto m = offering_model();
        m->defaults.rewind_depth = c.depth;
        m->defaults.rewind_interval = c.interval;
        m->defaults.run_ahead = c.run_ahead;
        // Volume 77 in the defaults against 10 in the settings shows whether a restore copied
        // anything at all.
        m->defaults.volume = 77;
        m->settings.volume = 10;
        // While `defaults_valid` is 0, restore is not allowed, a request does not set the
        // confirmation flag, and the restore call changes nothing.
        EXPECT_FALSE(launcher_model_can_restore_defaults(m.get()));
        launcher_model_request_restore_defaults(m.get());
        EXPECT_EQ(m->restore_confirm_pending, 0);
        launcher_model_restore_defaults(m.get());
        EXPECT_EQ(m->settings.volume, 10) << "no defaults, nothing restored";

        m->defaults_valid = 1;
        EXPECT_TRUE(launcher_model_can_restore_defaults(m.get()));
        // With valid defaults, a request arms `restore_confirm_pending`, and the restore clears it
        // again after copying.
        launcher_model_request_restore_defaults(m.get());
        EXPECT_EQ(m->restore_confirm_pending, 1);
        launcher_model_restore_defaults(m.get());
        EXPECT_EQ(m->restore_confirm_pending, 0);
        EXPECT_EQ(m->settings.volume, 77);
        EXPECT_EQ(m->settings.rewind_depth, c.want_depth);
        EXPECT_EQ(m->settings.rewind_interval, c.want_interval);
        EXPECT_EQ(m->settings.run_ahead, c.want_run_ahead);
        // The interval label is the number as text, so it reads back exactly the restored value.
        EXPECT_STREQ(launcher_model_rewind_interval_label(m.get()), std::to_string(c.want_interval).c_str());
    }
    // The interval row offers 30 and restore keeps it, so cycling from a restored 30 goes on to 1.
    auto m = offering_model();
    m->defaults_valid = 1;
    // Worked through: the default of 15 is restored as 15. One step gives 30, and the next wraps
    // to 1, so 30 is the last value in the interval row.
    m->defaults.rewind_interval = 15;
    launcher_model_restore_defaults(m.get());
    launcher_model_cycle_rewind_interval(m.get());
    EXPECT_EQ(m->settings.rewind_interval, 30);
    launcher_model_cycle_rewind_interval(m.get());
    EXPECT_EQ(m->settings.rewind_interval, 1);
    // A null model is answered with false rather than read.
    EXPECT_FALSE(launcher_model_can_restore_defaults(nullptr));
}

// One operation on one field: the value it starts from, the value it leaves with its option offered, and
// whether it is gated (then it leaves the value alone without the offer).
struct StepCase {
    const char *name;
    // A pointer to a member of the settings, so one loop can set and read any integer setting
    // without a case per field.
    int32_t LauncherSettings::*field;
    // The operation under test; several rows wrap a call that takes an extra argument, such as the
    // target of a setter.
    std::function<void(LauncherModel *)> op;
    int32_t from, offered_to;
    // True where the operation needs its offer flag. The blank-model run must then leave the
    // starting value unchanged.
    bool gated;
};

TEST(LauncherSettingsOps, CyclesAndSettersKeepTheirValueSets)
{
    using S = LauncherSettings;
    // Some traced steps: scale goes 5→6 and wraps 6→1, and 0 or 8 goes to 1. `set_scale` holds 8
    // to 6 and 0 to 1. Vsync cycles 0→2 and 3→1, and `set_vsync(4)` is ignored while 3 is
    // accepted. Rewind depth goes 75→100 and wraps 200→50. An interval of 7 steps as if it were
    // 15, giving 30. Volume is held to 0..100 even for an `INT32_MIN` delta. Run-ahead is held to
    // 4, and scanline strength to 1..100.
    const std::vector<StepCase> cases = {
        {"cycle_scale 6", &S::window_scale, [](LauncherModel *m) { launcher_model_cycle_scale(m); }, 6, 1, false},
        {"cycle_scale 8", &S::window_scale, [](LauncherModel *m) { launcher_model_cycle_scale(m); }, 8, 1, false},
        {"cycle_scale 0", &S::window_scale, [](LauncherModel *m) { launcher_model_cycle_scale(m); }, 0, 1, false},
        {"cycle_scale 5", &S::window_scale, [](LauncherModel *m) { launcher_model_cycle_scale(m); }, 5, 6, false},
        {"set_scale 8", &S::window_scale, [](LauncherModel *m) { launcher_model_set_scale(m, 8); }, 2, 6, false},
        {"set_scale 0", &S::window_scale, [](LauncherModel *m) { launcher_model_set_scale(m, 0); }, 2, 1, false},
        {"cycle_fullscreen -1", &S::fullscreen, [](LauncherModel *m) { launcher_model_cycle_fullscreen(m); }, -1, 1,
         false},
        {"cycle_fullscreen 2", &S::fullscreen, [](LauncherModel *m) { launcher_model_cycle_fullscreen(m); }, 2, 0,
         false},
        {"cycle_fullscreen 7", &S::fullscreen, [](LauncherModel *m) { launcher_model_cycle_fullscreen(m); }, 7, 0,
         false},
        {"toggle_fullscreen 2", &S::fullscreen, [](LauncherModel *m) { launcher_model_toggle_fullscreen(m); }, 2, 0,
         false},
        {"cycle_freq 22050", &S::audio_freq, [](LauncherModel *m) { launcher_model_cycle_freq(m); }, 22050, 32000,
         false},
        {"cycle_freq 32040", &S::audio_freq, [](LauncherModel *m) { launcher_model_cycle_freq(m); }, 32040, 32000,
         false},
        {"cycle_freq 48000", &S::audio_freq, [](LauncherModel *m) { launcher_model_cycle_freq(m); }, 48000, 32040,
         false},
        {"cycle_window_size 800", &S::window_size, [](LauncherModel *m) { launcher_model_cycle_window_size(m); }, 800,
         1280, false},
        {"cycle_window_size 1920", &S::window_size, [](LauncherModel *m) { launcher_model_cycle_window_size(m); },
         1920, 960, false},
        {"cycle_supersampling 0", &S::supersampling, [](LauncherModel *m) { launcher_model_cycle_supersampling(m); },
         0, 2, false},
        {"cycle_supersampling 4", &S::supersampling, [](LauncherModel *m) { launcher_model_cycle_supersampling(m); },
         4, 1, false},
        {"cycle_supersampling 6", &S::supersampling, [](LauncherModel *m) { launcher_model_cycle_supersampling(m); },
         6, 1, false},
        {"cycle_aa 3", &S::antialiasing, [](LauncherModel *m) { launcher_model_cycle_aa(m); }, 3, 0, false},
        {"cycle_aa 4", &S::antialiasing, [](LauncherModel *m) { launcher_model_cycle_aa(m); }, 4, 8, false},
        {"cycle_aa 8", &S::antialiasing, [](LauncherModel *m) { launcher_model_cycle_aa(m); }, 8, 0, false},
        {"cycle_interp_fps 240", &S::interp_fps, [](LauncherModel *m) { launcher_model_cycle_interp_fps(m); }, 240, 0,
         false},
        {"cycle_interp_fps 100", &S::interp_fps, [](LauncherModel *m) { launcher_model_cycle_interp_fps(m); }, 100,
         90, false},
        {"volume_delta +30 at 90", &S::volume, [](LauncherModel *m) { launcher_model_volume_delta(m, 30); }, 90, 100,
         false},
        {"volume_delta min at 5", &S::volume, [](LauncherModel *m) { launcher_model_volume_delta(m, INT32_MIN); }, 5,
         0, false},
        {"cycle_vsync 0", &S::vsync, [](LauncherModel *m) { launcher_model_cycle_vsync(m); }, 0, 2, true},
        {"cycle_vsync 3", &S::vsync, [](LauncherModel *m) { launcher_model_cycle_vsync(m); }, 3, 1, true},
        {"toggle_vsync 2", &S::vsync, [](LauncherModel *m) { launcher_model_toggle_vsync(m); }, 2, 1, true},
        {"toggle_vsync 3", &S::vsync, [](LauncherModel *m) { launcher_model_toggle_vsync(m); }, 3, 2, true},
        {"set_vsync 4", &S::vsync, [](LauncherModel *m) { launcher_model_set_vsync(m, 4); }, 1, 1, true},
        {"set_vsync 3", &S::vsync, [](LauncherModel *m) { launcher_model_set_vsync(m, 3); }, 1, 3, true},
        {"cycle_rewind_depth 200", &S::rewind_depth, [](LauncherModel *m) { launcher_model_cycle_rewind_depth(m); },
         200, 50, true},
        {"cycle_rewind_depth 75", &S::rewind_depth, [](LauncherModel *m) { launcher_model_cycle_rewind_depth(m); }, 75,
         100, true},
        {"cycle_rewind_interval 15", &S::rewind_interval,
         [](LauncherModel *m) { launcher_model_cycle_rewind_interval(m); }, 15, 30, true},
        {"cycle_rewind_interval 7", &S::rewind_interval,
         [](LauncherModel *m) { launcher_model_cycle_rewind_interval(m); }, 7, 30, true},
        {"cycle_fmv_filter 4", &S::fmv_filter, [](LauncherModel *m) { launcher_model_cycle_fmv_filter(m); }, 4, 1,
         true},
        {"cycle_fmv_filter 9", &S::fmv_filter, [](LauncherModel *m) { launcher_model_cycle_fmv_filter(m); }, 9, 1,
         true},
        {"set_run_ahead 9", &S::run_ahead, [](LauncherModel *m) { launcher_model_set_run_ahead(m, 9); }, 1, 4, true},
        {"toggle_frame_blend", &S::frame_blend, [](LauncherModel *m) { launcher_model_toggle_frame_blend(m); }, 0, 1,
         true},
        {"toggle_affine_filter", &S::affine_filter, [](LauncherModel *m) { launcher_model_toggle_affine_filter(m); },
         1, 0, true},
        {"toggle_rewind_enabled", &S::rewind_enabled,
         [](LauncherModel *m) { launcher_model_toggle_rewind_enabled(m); }, 0, 1, true},
        {"set_scanline_strength 0", &S::scanline_strength_pct,
         [](LauncherModel *m) { launcher_model_set_scanline_strength_pct(m, 0); }, 40, 1, true},
        {"set_scanline_strength 300", &S::scanline_strength_pct,
         [](LauncherModel *m) { launcher_model_set_scanline_strength_pct(m, 300); }, 40, 100, true},
    };
    // Each row is run twice on fresh models: once with every option offered and once with none.
    for (const StepCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto offered = offering_model();
        offered->settings.*c.field = c.from;
        c.op(offered.get());
        // With the offers present, every row must reach its listed value.
        EXPECT_EQ(offered->settings.*c.field, c.offered_to);

        auto bare = blank_model();
        bare->settings.*c.field = c.from;
        c.op(bare.get());
        // On the blank model a gated row keeps its starting value, while an ungated row must still
        // reach the same value it reached with the offers.
        EXPECT_EQ(bare->settings.*c.field, c.gated ? c.from : c.offered_to);
    }
}

TEST(LauncherSettingsOps, DeadZoneRowMovesBothPlayersInStepsOfFive)
{
    struct Case {
        int32_t from, want;
    } cases[] = {{47, 50}, {50, 0}, {0, 5}, {-8, 5}, {73, 0}, {12, 15}};
    for (const Case &c : cases) {
        auto m = blank_model();
        m->settings.player_deadzone[0] = c.from;
        // Player 1 starts at a different value, 33, to show that the step copies player 0's new
        // value to both players rather than stepping each.
        m->settings.player_deadzone[1] = 33;
        // The cycle returns the new percentage, the same value it stores.
        EXPECT_EQ(launcher_model_cycle_deadzone_pct(m.get()), c.want) << c.from;
        EXPECT_EQ(m->settings.player_deadzone[0], c.want);
        EXPECT_EQ(m->settings.player_deadzone[1], c.want);
        // The label is the stored percentage followed by a percent sign.
        EXPECT_EQ(launcher_model_deadzone_pct_label(m.get()), std::to_string(c.want) + "%");
    }
    auto m = blank_model();
    m->settings.player_deadzone[0] = 80;
    // The label holds an out-of-range 80 to 50 without changing the stored value.
    EXPECT_STREQ(launcher_model_deadzone_pct_label(m.get()), "50%");
}

TEST(LauncherSettingsOps, LabelsOfTheValueRows)
{
    struct Case {
        const char *name;
        // Changes only the settings, so each label is read from a blank model with one or two
        // fields set.
        std::function<void(LauncherSettings &)> set;
        std::function<const char *(const LauncherModel *)> label;
        const char *want;
    };
    using M = const LauncherModel *;
    // Window-size rows: the height comes from the width and the aspect. For example, 1280 at 4:3
    // gives 960, at 16:9 gives 720, and at 21:9 gives 1280×9/21 = 548.57, cut to 548. A zero width
    // shows as 960, and aspect -1 is read as 4:3.
    const std::vector<Case> cases = {
        {"window size 1280, 4:3", [](LauncherSettings &s) { s.window_size = 1280; },
         [](M m) { return launcher_model_window_size_label(m); }, "1280 \u00d7 960"},
        {"window size 1280, 16:9",
         [](LauncherSettings &s) {
             s.window_size = 1280;
             s.display_aspect = 1;
         },
         [](M m) { return launcher_model_window_size_label(m); }, "1280 \u00d7 720"},
        {"window size 1280, 21:9",
         [](LauncherSettings &s) {
             s.window_size = 1280;
             s.display_aspect = 2;
         },
         [](M m) { return launcher_model_window_size_label(m); }, "1280 \u00d7 548"},
        {"window size 0, aspect -1",
         [](LauncherSettings &s) { s.display_aspect = -1; }, [](M m) { return launcher_model_window_size_label(m); },
         "960 \u00d7 720"},
        {"supersampling 1", [](LauncherSettings &s) { s.supersampling = 1; },
         [](M m) { return launcher_model_supersampling_label(m); }, "1x"},
        {"supersampling 6", [](LauncherSettings &s) { s.supersampling = 6; },
         [](M m) { return launcher_model_supersampling_label(m); }, "4x"},
        {"supersampling 3", [](LauncherSettings &s) { s.supersampling = 3; },
         [](M m) { return launcher_model_supersampling_label(m); }, "3x"},
        {"scale 0", [](LauncherSettings &s) { s.window_scale = 0; }, [](M m) { return launcher_model_scale_label(m); },
         "1x"},
        {"scale 123456789", [](LauncherSettings &s) { s.window_scale = 123456789; },
         [](M m) { return launcher_model_scale_label(m); }, "123456789x"},
        {"aa 3", [](LauncherSettings &s) { s.antialiasing = 3; }, [](M m) { return launcher_model_aa_label(m); },
         "On"},
        {"aa 4", [](LauncherSettings &s) { s.antialiasing = 4; }, [](M m) { return launcher_model_aa_label(m); },
         "4x"},
        {"freq", [](LauncherSettings &s) { s.audio_freq = 44100; }, [](M m) { return launcher_model_freq_label(m); },
         "44100 Hz"},
        {"interp 0", [](LauncherSettings &) {}, [](M m) { return launcher_model_interp_fps_label(m); },
         "Display refresh"},
        {"interp 144", [](LauncherSettings &s) { s.interp_fps = 144; },
         [](M m) { return launcher_model_interp_fps_label(m); }, "144 fps"},
        {"rewind depth 75", [](LauncherSettings &s) { s.rewind_depth = 75; },
         [](M m) { return launcher_model_rewind_depth_label(m); }, "50"},
        {"rewind interval 7", [](LauncherSettings &s) { s.rewind_interval = 7; },
         [](M m) { return launcher_model_rewind_interval_label(m); }, "15"},
        {"vsync 3", [](LauncherSettings &s) { s.vsync = 3; }, [](M m) { return launcher_model_vsync_label(m); },
         "Adaptive"},
        {"vsync 2", [](LauncherSettings &s) { s.vsync = 2; }, [](M m) { return launcher_model_vsync_label(m); },
         "Off"},
        {"fmv 3", [](LauncherSettings &s) { s.fmv_filter = 3; }, [](M m) { return launcher_model_fmv_filter_label(m); },
         "Sharp"},
        {"fmv 0", [](LauncherSettings &) {}, [](M m) { return launcher_model_fmv_filter_label(m); }, "Bicubic"},
        {"fullscreen 9", [](LauncherSettings &s) { s.fullscreen = 9; },
         [](M m) { return launcher_model_fullscreen_label(m); }, "Exclusive"},
        {"cells 0", [](LauncherSettings &) {}, [](M m) { return launcher_model_ws_cells_label(m); }, "8 cells"},
        {"cells 40", [](LauncherSettings &s) { s.ws_cells = 40; }, [](M m) { return launcher_model_ws_cells_label(m); },
         "16 cells"},
    };
    // Each row starts from a blank model, so only the fields its setter writes differ from zero.
    for (const Case &c : cases) {
        auto m = blank_model();
        c.set(m->settings);
        EXPECT_STREQ(c.label(m.get()), c.want) << c.name;
    }
    // Each formatted label has its own buffer: one row's label survives another row's.
    auto m = blank_model();
    m->settings.window_scale = 3;
    m->settings.supersampling = 2;
    // Both pointers are kept before either is compared, so a label that shared one buffer with the
    // other would show up as the wrong text.
    const char *scale = launcher_model_scale_label(m.get());
    const char *factor = launcher_model_supersampling_label(m.get());
    EXPECT_STREQ(scale, "3x");
    EXPECT_STREQ(factor, "2x");

    // Scanlines switched on without a strength get half strength.
    EXPECT_EQ(launcher_model_scanline_strength_pct(m.get()), 50);
    m->scanlines_offered = 1;
    // Switching scanlines on also stores the 50, so the setting and the query agree afterwards.
    launcher_model_toggle_scanlines(m.get());
    EXPECT_EQ(m->settings.scanlines, 1);
    EXPECT_EQ(m->settings.scanline_strength_pct, 50);
}

TEST(LauncherSettingsOps, ScalingFilterNeverSetsBothFlags)
{
    // Starting from zero, both flags off reads as "Nearest".
    auto m = offering_model();
    std::vector<std::string> seen;
    // Four steps show the full three-way cycle and its wrap back to "Nearest".
    for (int i = 0; i < 4; i++) {
        seen.push_back(launcher_model_scaling_filter_label(m.get()));
        launcher_model_cycle_scaling_filter(m.get());
        // The invariant holds after every step: linear filtering and sharp fractional scaling are
        // never both on.
        EXPECT_FALSE(m->settings.linear_filtering && m->settings.sharp_fractional);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Nearest", "Linear", "Sharp fractional", "Nearest"}));
    // Switching linear filtering on ends sharp scaling where the three-way row is offered.
    m->settings.linear_filtering = 0;
    m->settings.sharp_fractional = 1;
    launcher_model_toggle_filter(m.get());
    EXPECT_EQ(m->settings.linear_filtering, 1);
    EXPECT_EQ(m->settings.sharp_fractional, 0);
    // Without the offer the cycle leaves both flags off, so the label stays "Nearest".
    auto bare = blank_model();
    launcher_model_cycle_scaling_filter(bare.get());
    EXPECT_STREQ(launcher_model_scaling_filter_label(bare.get()), "Nearest");
}

// Collects the label before the first step and after each step, giving `steps + 1` labels. Each
// expected list in the view-mode case ends with its first label again, to show the wrap.
std::vector<std::string> view_mode_steps(LauncherModel *m, int steps)
{
    std::vector<std::string> labels = {launcher_model_view_mode_label(m)};
    for (int i = 0; i < steps; i++) {
        launcher_model_cycle_view_mode(m);
        labels.push_back(launcher_model_view_mode_label(m));
    }
    return labels;
}

TEST(LauncherSettingsOps, ViewModeStepsThroughWhatIsOffered)
{
    using Labels = std::vector<std::string>;
    // A label list that takes priority over both the mask and the fixed names.
    const char *const kListed[] = {"Wide A", "Wide B", "Wide C"};
    struct Case {
        const char *name;
        uint8_t widescreen, adaptive;
        uint32_t mask;
        bool listed;
        Labels want;
    };
    // Traced from the rows: with no mask and no list, the row names are "Native", "16:9 fixed" and
    // "Adaptive", each present only where its flag is offered. Set mask bits add aspects 1 and 2
    // after aspect 0. A list replaces the aspects with its own entries even when a mask is set.
    // "Adaptive" comes last wherever it is offered.
    const Case cases[] = {
        {"widescreen and adaptive", 1, 1, 0, false, {"Native", "16:9 fixed", "Adaptive", "Native"}},
        {"widescreen only", 1, 0, 0, false, {"Native", "16:9 fixed", "Native"}},
        {"adaptive only", 0, 1, 0, false, {"Native", "Adaptive", "Native"}},
        {"mask 1 and 2 with adaptive", 0, 1, 0x6, false,
         {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)", "Adaptive", "4:3 (Native)"}},
        {"mask 2 without adaptive", 0, 0, 0x4, false, {"4:3 (Native)", "21:9 (Ultrawide)", "4:3 (Native)"}},
        {"list with adaptive", 0, 1, 0, true, {"Wide A", "Wide B", "Wide C", "Adaptive", "Wide A"}},
        {"list without adaptive", 0, 0, 0x6, true, {"Wide A", "Wide B", "Wide C", "Wide A"}},
    };
    for (const Case &c : cases) {
        auto m = blank_model();
        m->widescreen_offered = c.widescreen;
        m->adaptive_offered = c.adaptive;
        m->aspect_mask = c.mask;
        // Only the listed rows get the label array and its count of 3; the others keep the empty
        // pointer from the blank model.
        if (c.listed) {
            m->aspect_labels = kListed;
            m->aspect_count = 3;
        }
        // Steps one fewer than the labels expected, so the final label compares the value after
        // the wrap.
        EXPECT_EQ(view_mode_steps(m.get(), static_cast<int>(c.want.size()) - 1), c.want) << c.name;
    }
    // An adaptive view left on where it is not offered: the row works the widescreen switch.
    auto m = blank_model();
    m->widescreen_offered = 1;
    // The adaptive view is stored as on while `adaptive_offered` stays 0, so the row must step the
    // widescreen flag between 0 and 1 instead.
    m->settings.adaptive_view = 1;
    launcher_model_cycle_view_mode(m.get());
    EXPECT_EQ(m->settings.widescreen, 1);
    launcher_model_cycle_view_mode(m.get());
    EXPECT_EQ(m->settings.widescreen, 0);
    // A negative aspect goes to aspect 0.
    m = blank_model();
    m->aspect_mask = 0x6;
    m->settings.display_aspect = -4;
    // With bits 1 and 2 in the mask, -4 is taken to aspect 0 rather than stepped from.
    launcher_model_cycle_view_mode(m.get());
    EXPECT_EQ(m->settings.display_aspect, 0);
}

TEST(LauncherSettingsOps, AspectStepFollowsTheMaskBits)
{
    struct Case {
        uint32_t mask;
        int32_t from;
        int32_t want;
    } cases[] = {
        {0x6, 0, 1}, {0x6, 1, 2}, {0x6, 2, 0}, {0x4, 0, 2}, {0x4, 1, 2}, {0x2, 0, 1}, {0x2, 1, 0},
        {0x1, 0, 0}, {0x6, -3, 1}, {0x6, 5, 0}, {0x0, 1, 1},
    };
    for (const Case &c : cases) {
        auto m = blank_model();
        m->aspect_mask = c.mask;
        m->settings.display_aspect = c.from;
        launcher_model_cycle_aspect(m.get());
        EXPECT_EQ(m->settings.display_aspect, c.want) << "mask " << c.mask << " from " << c.from;
    }
    // With no model, aspect 0 is offered and aspect 1 is not.
    const bool offered[] = {launcher_model_aspect_offered(nullptr, 0), launcher_model_aspect_offered(nullptr, 1)};
    EXPECT_TRUE(offered[0]);
    EXPECT_FALSE(offered[1]);
    auto m = blank_model();
    m->aspect_mask = 0x4;
    // With the model, an index counts as offered only where its mask bit is set, apart from aspect
    // 0.
    EXPECT_FALSE(launcher_model_aspect_offered(m.get(), 1));
    EXPECT_TRUE(launcher_model_aspect_offered(m.get(), 2));
    EXPECT_FALSE(launcher_model_aspect_offered(m.get(), 3));
    // With a list: next with wrap, a negative index goes to entry 1.
    const char *const kListed[] = {"A", "B", "C"};
    m->aspect_labels = kListed;
    m->aspect_count = 3;
    m->settings.display_aspect = -2;
    // A negative index counts as entry 0 and steps to entry 1, "B".
    launcher_model_cycle_aspect(m.get());
    EXPECT_STREQ(launcher_model_aspect_label(m.get()), "B");
    m->settings.display_aspect = 2;
    // From the last entry, 2, the step wraps to entry 0, "A".
    launcher_model_cycle_aspect(m.get());
    EXPECT_STREQ(launcher_model_aspect_label(m.get()), "A");
    // The adaptive view holds the aspect while a full screen shows it.
    m->adaptive_offered = 1;
    m->settings.adaptive_view = 1;
    m->settings.fullscreen = 1;
    launcher_model_cycle_aspect(m.get());
    // With the adaptive view on and fullscreen set, the step leaves the aspect at 0 instead of
    // moving to "B".
    EXPECT_EQ(m->settings.display_aspect, 0);
}

TEST(LauncherSettingsOps, ListRowsWrapAndClamp)
{
    const char *const kLayouts[] = {"Stacked", "Side", "Single"};
    // The null second entry shows that a missing label reads as an empty string rather than being
    // dereferenced.
    const char *const kLanguages[] = {"English", nullptr};
    auto m = blank_model();
    m->display_layouts = kLayouts;
    m->display_layout_count = 3;
    // A negative layout counts as entry 0, so one step shows "Side".
    m->settings.display_layout = -5;
    launcher_model_cycle_display_layout(m.get());
    EXPECT_STREQ(launcher_model_display_layout_label(m.get()), "Side");
    m->settings.display_layout = 40;  // past the list: counts as the last entry
    launcher_model_cycle_display_layout(m.get());
    EXPECT_EQ(m->settings.display_layout, 0);
    m->language_labels = kLanguages;
    m->language_count = 2;
    // From language 0 the step reaches the null entry, and the next step wraps to "English".
    launcher_model_cycle_language(m.get());
    EXPECT_STREQ(launcher_model_language_label(m.get()), "");  // a null entry
    launcher_model_cycle_language(m.get());
    EXPECT_STREQ(launcher_model_language_label(m.get()), "English");

    auto bare = blank_model();
    // Without a layout list the label falls back to "Default", and the language label to an empty
    // string.
    launcher_model_cycle_display_layout(bare.get());
    EXPECT_STREQ(launcher_model_display_layout_label(bare.get()), "Default");
    EXPECT_STREQ(launcher_model_language_label(bare.get()), "");
    // Screen kinds: the profile's list, else four; a negative kind goes to kind 1; 1 when it wrapped.
    bare->settings.screen_kind = -1;
    // The return value is 1 only when the step wrapped. From -1 it reaches kind 1, "CRT", without
    // a wrap, so it returns 0.
    EXPECT_EQ(launcher_model_cycle_screen_kind(bare.get()), 0);
    EXPECT_STREQ(launcher_model_screen_kind_label(bare.get()), "CRT");
    bare->settings.screen_kind = 3;
    // Without a profile list there are four kinds: from kind 3 the step wraps to 0, "Raw", and
    // returns 1.
    EXPECT_EQ(launcher_model_cycle_screen_kind(bare.get()), 1);
    EXPECT_STREQ(launcher_model_screen_kind_label(bare.get()), "Raw");
    bare->profile = &kSystemProfileGb;
    // The GB profile brings its own kind names. From kind 6 the step wraps and returns 1.
    bare->settings.screen_kind = 6;
    EXPECT_STREQ(launcher_model_screen_kind_label(bare.get()), "Super Game Boy (No Border)");
    EXPECT_EQ(launcher_model_cycle_screen_kind(bare.get()), 1);
    // Widescreen cells only where the console adjusts them.
    EXPECT_EQ(launcher_model_ws_cells_delta(bare.get(), 2), 0);
    bare->profile = &kSystemProfileGenesis;
    EXPECT_EQ(launcher_model_ws_cells_delta(bare.get(), 2), 10);  // 0 stands for 8
    // A delta of -40 from 10 is held at the lower bound and returns 1.
    EXPECT_EQ(launcher_model_ws_cells_delta(bare.get(), -40), 1);
}

TEST(LauncherSettingsOps, RendererWithIdsLabelsOrNeither)
{
    // Parallel arrays: entry i of the labels names entry i of the ids. The empty middle label
    // tests the fallback to the id.
    const char *const kIds[] = {"sdl", "gl", "vk"};
    const char *const kLabels[] = {"SDL", "", "Vulkan"};
    auto m = offering_model();
    m->renderer_ids = kIds;
    m->renderer_labels = kLabels;
    m->renderer_count = 3;
    m->settings.renderer_index = 2;
    // From the last index, 2, the toggle wraps to 0.
    launcher_model_toggle_renderer(m.get());
    EXPECT_EQ(m->settings.renderer_index, 0);
    EXPECT_STREQ(launcher_model_renderer_id(m.get()), "sdl");
    // Setting an index past the end holds it to the last entry and copies that entry's id into the
    // settings, here "vk". A negative index gives entry 0.
    launcher_model_set_renderer(m.get(), 9);
    EXPECT_EQ(m->settings.renderer_index, 2);
    EXPECT_STREQ(m->settings.renderer_id, "vk");
    launcher_model_set_renderer(m.get(), -3);
    EXPECT_STREQ(m->settings.renderer_id, "sdl");
    // Setting by id finds its index. An id not in the list leaves the index where it was.
    launcher_model_set_renderer_id(m.get(), "gl");
    EXPECT_EQ(m->settings.renderer_index, 1);
    launcher_model_set_renderer_id(m.get(), "metal");
    EXPECT_EQ(m->settings.renderer_index, 1);
    EXPECT_STREQ(launcher_model_renderer_label(m.get()), "gl");  // an empty label shows the id
    EXPECT_STREQ(launcher_model_renderer_label_at(m.get(), 2), "Vulkan");
    // An index past the list reads as an empty label.
    EXPECT_STREQ(launcher_model_renderer_label_at(m.get(), 3), "");
    EXPECT_EQ(launcher_model_renderer_count(m.get()), 3);
    EXPECT_TRUE(launcher_model_renderer_offered(m.get()));
    // The pipeline row needs its own offer flag on top of the renderer offer.
    EXPECT_TRUE(launcher_model_render_pipeline_offered(m.get()) == false);  // pipeline not offered
    m->render_pipeline_offered = 1;
    EXPECT_TRUE(launcher_model_render_pipeline_offered(m.get()));
    // The pipeline's child rows become available only once `render_thread` is on.
    EXPECT_FALSE(launcher_model_render_pipeline_children_enabled(m.get()));
    m->settings.render_thread = 1;
    EXPECT_TRUE(launcher_model_render_pipeline_children_enabled(m.get()));
    // With a count of 0 the renderer row is no longer offered, even though the lists stay set.
    m->renderer_count = 0;
    EXPECT_FALSE(launcher_model_renderer_offered(m.get()));
    EXPECT_EQ(launcher_model_renderer_count(m.get()), 0);

    // Labels only: the index stays inside them and the id is cleared.
    const char *const kOnlyLabels[] = {"Software", "OpenGL (fast)", "Vulkan"};
    m = offering_model();
    m->renderer_labels = kOnlyLabels;
    m->renderer_count = 3;
    // Seeds a stale id so the check can see the setter clear it when there is no id list.
    std::strcpy(m->settings.renderer_id, "old");
    launcher_model_set_renderer(m.get(), 7);
    EXPECT_EQ(m->settings.renderer_index, 2);
    EXPECT_STREQ(m->settings.renderer_id, "");
    launcher_model_toggle_renderer(m.get());
    EXPECT_EQ(m->settings.renderer_index, 0);
    // An index past the labels reads as the last label, "Vulkan".
    m->settings.renderer_index = 8;
    EXPECT_STREQ(launcher_model_renderer_label(m.get()), "Vulkan");

    // Neither: two built-in choices, named by the profile where it has its own names.
    m = offering_model();
    // With no lists the toggle moves between two built-in choices: 0, "Software", and 1, "OpenGL".
    launcher_model_toggle_renderer(m.get());
    EXPECT_EQ(m->settings.renderer_index, 1);
    EXPECT_STREQ(launcher_model_renderer_label(m.get()), "OpenGL");
    launcher_model_toggle_renderer(m.get());
    EXPECT_STREQ(launcher_model_renderer_label(m.get()), "Software");
    EXPECT_EQ(launcher_model_renderer_count(m.get()), 2);
    m->profile = &kSystemProfileNes;
    EXPECT_STREQ(launcher_model_renderer_label_at(m.get(), 0), "Accelerated");
    // Out-of-range indexes are held to 1, the last of the two built-in choices.
    launcher_model_set_renderer(m.get(), 5);
    EXPECT_EQ(m->settings.renderer_index, 1);
    m->renderer_offered = 0;
    // With `renderer_offered` at 0, the setter leaves the index at 1.
    launcher_model_set_renderer(m.get(), 0);
    EXPECT_EQ(m->settings.renderer_index, 1) << "not offered";
}

TEST(LauncherSettingsOps, ShaderPathChoosesOpenGlOutput)
{
    const char *const kIds[] = {"sdl", "gl"};
    const char *const kOneId[] = {"sdl"};
    struct Case {
        const char *const *ids;
        int32_t count;
        const char *want_id;
    } cases[] = {{kIds, 2, "gl"}, {kOneId, 1, ""}, {nullptr, 0, ""}};
    for (const Case &c : cases) {
        auto m = offering_model();
        m->renderer_ids = c.ids;
        m->renderer_count = c.count;
        // Seeds a stale id so each case can see whether it is replaced or cleared.
        std::strcpy(m->settings.renderer_id, "old");
        launcher_model_set_shader_path(m.get(), "shaders/crt.glslp");
        EXPECT_STREQ(m->settings.shader_path, "shaders/crt.glslp");
        EXPECT_EQ(m->settings.output_method, 2);
        EXPECT_EQ(m->settings.renderer_index, 1);
        EXPECT_STREQ(m->settings.renderer_id, c.want_id);
    }
    auto m = offering_model();
    m->settings.output_method = 1;
    std::strcpy(m->settings.shader_path, "old.glslp");
    // An empty path clears the stored path but leaves the output method at 1. A null path clears
    // it the same way.
    launcher_model_set_shader_path(m.get(), "");
    EXPECT_STREQ(m->settings.shader_path, "");
    EXPECT_EQ(m->settings.output_method, 1);
    std::strcpy(m->settings.shader_path, "old.glslp");
    launcher_model_set_shader_path(m.get(), nullptr);
    EXPECT_STREQ(m->settings.shader_path, "");
    std::string longest(600, 'p');
    // A 600-character path is cut to 511 characters in the stored setting.
    launcher_model_set_shader_path(m.get(), longest.c_str());
    EXPECT_EQ(std::strlen(m->settings.shader_path), 511u);
    launcher_model_clear_shader_path(m.get());
    EXPECT_STREQ(m->settings.shader_path, "");

    auto bare = blank_model();
    // Without the shader offer the path is not stored and the output method stays 0.
    launcher_model_set_shader_path(bare.get(), "crt.glslp");
    EXPECT_STREQ(bare->settings.shader_path, "");
    EXPECT_EQ(bare->settings.output_method, 0);
}

// Collects every preset passed to the apply hook, in order. The quality case clears it before each
// check that depends on it.
std::vector<int32_t> s_applied;
void apply_preset(int32_t preset, LauncherSettings *settings)
{
    s_applied.push_back(preset);
    // Writes values derived from the preset, supersampling equal to it and antialiasing twice it,
    // so the checks can see which preset reached the settings.
    settings->supersampling = preset;
    settings->antialiasing = preset * 2;
}
int32_t s_detected = 0;
int32_t detect_preset(const LauncherModel *)
{
    // Returns whatever value the quality case last stored in `s_detected`.
    return s_detected;
}

TEST(LauncherSettingsOps, QualityPresetsApplyAndTurnCustomWhenATrackedValueMoves)
{
    auto m = blank_model();
    // Bit n−1 stands for preset n, so 0x5 offers presets 1 and 3.
    m->quality_mask = 0x5;  // Low and High
    // A mask alone does not offer the row; the apply hook must also be set.
    EXPECT_FALSE(launcher_model_quality_offered(m.get()));
    m->quality_apply_hook = apply_preset;
    EXPECT_TRUE(launcher_model_quality_offered(m.get()));
    s_applied.clear();
    launcher_model_quality_select(m.get(), 2);  // Medium: its bit is clear
    // Preset 2's bit is clear and preset 5 is not selectable, so both calls are ignored. Nothing
    // is applied, and no baseline is taken.
    launcher_model_quality_select(m.get(), 5);
    EXPECT_TRUE(s_applied.empty());
    EXPECT_EQ(m->settings.quality_preset, 0);
    EXPECT_EQ(m->quality_baseline_valid, 0);
    // A selected preset runs the hook, stores itself as both the current and the last preset, and
    // marks the baseline as taken.
    launcher_model_quality_select(m.get(), 3);
    EXPECT_EQ(s_applied, std::vector<int32_t>{3});
    EXPECT_EQ(m->settings.quality_preset, 3);
    EXPECT_EQ(m->settings.quality_last, 3);
    EXPECT_EQ(m->settings.supersampling, 3);
    EXPECT_EQ(m->quality_baseline_valid, 1);

    // Each of the fourteen tracked values turns the preset Custom; an untracked one does not.
    using S = LauncherSettings;
    // The fourteen values compared against the baseline. A change to any of them marks the preset
    // as Custom.
    int32_t S::*const kTracked[] = {
        &S::internal_resolution, &S::supersampling,    &S::dynamic_resolution,    &S::dynamic_resolution_min,
        &S::render_thread,       &S::present_thread,   &S::frame_generation,      &S::antialiasing,
        &S::texture_filter,      &S::fmv_filter,       &S::geometry_correction,   &S::perspective_texturing,
        &S::frame_interp,        &S::interp_fps,
    };
    const LauncherSettings chosen = m->settings;
    // Right after the selection nothing differs from the baseline, so the preset stays 3.
    launcher_model_quality_track(m.get());
    EXPECT_EQ(m->settings.quality_preset, 3);
    // Volume is not one of the fourteen, so moving it keeps the preset.
    m->settings.volume += 7;
    launcher_model_quality_track(m.get());
    EXPECT_EQ(m->settings.quality_preset, 3);
    // Each pass restores the chosen settings first, so exactly one tracked value differs.
    for (size_t i = 0; i < std::size(kTracked); i++) {
        m->settings = chosen;
        m->settings.*kTracked[i] += 1;
        launcher_model_quality_track(m.get());
        // Custom is preset 5. The last preset stays 3, recording the preset that was departed
        // from.
        EXPECT_EQ(m->settings.quality_preset, 5) << "tracked value " << i;
        EXPECT_EQ(m->settings.quality_last, 3);
    }
    // Without a baseline, tracking takes one.
    m->settings = chosen;
    m->quality_baseline_valid = 0;
    m->settings.supersampling = 4;
    // With no baseline, tracking copies the current values, supersampling 4 included, and leaves
    // the preset unchanged.
    launcher_model_quality_track(m.get());
    EXPECT_EQ(m->settings.quality_preset, 3);
    EXPECT_EQ(m->quality_baseline.supersampling, 4);

    // Re-detection applies a detected preset when it is offered.
    m->quality_detect_hook = detect_preset;
    s_applied.clear();
    s_detected = 2;
    // A detected preset 2 is recorded but not applied, because its mask bit is clear.
    launcher_model_quality_redetect(m.get());
    EXPECT_EQ(m->quality_detected, 2);
    EXPECT_TRUE(s_applied.empty());
    s_detected = 1;
    // Preset 1 is offered, so it is applied and becomes the current preset.
    launcher_model_quality_redetect(m.get());
    EXPECT_EQ(s_applied, std::vector<int32_t>{1});
    EXPECT_EQ(m->settings.quality_preset, 1);
    s_detected = 7;
    // An out-of-range detection of 7 is ignored, so the recorded detection stays 1.
    launcher_model_quality_redetect(m.get());
    EXPECT_EQ(m->quality_detected, 1);

    // Index 0, index 6 and the negative index have no name and read as empty strings.
    const char *const want[] = {"", "Low", "Medium", "High", "Ultra", "Custom", ""};
    for (int32_t i = 0; i <= 6; i++)
        EXPECT_STREQ(launcher_model_quality_label(i), want[i]);
    EXPECT_STREQ(launcher_model_quality_label(-1), "");
}

TEST(LauncherSettingsOps, TextureFilterAndInternalResolutionFollowTheDescriptorLists)
{
    // Values and labels are parallel arrays, and the stored setting is a value, not an index.
    const int32_t kValues[] = {0, 3, 7};
    const char *const kLabels[] = {"Point", "Smooth", "xBR"};
    auto m = blank_model();
    m->texture_filter_values = kValues;
    m->texture_filter_labels = kLabels;
    m->texture_filter_count = 3;
    struct Case {
        int32_t from, want;
        const char *label_before;
    } cases[] = {{3, 7, "Smooth"}, {7, 0, "xBR"}, {5, 0, "Point"}};
    for (const Case &c : cases) {
        m->settings.texture_filter = c.from;
        EXPECT_STREQ(launcher_model_texture_filter_label(m.get()), c.label_before);
        launcher_model_toggle_texture_filter(m.get());
        EXPECT_EQ(m->settings.texture_filter, c.want) << c.from;
    }
    m->texture_filter_values = nullptr;
    m->settings.texture_filter = 7;
    // With the value list removed, a stored 7 reads as the first label, "Point".
    EXPECT_STREQ(launcher_model_texture_filter_label(m.get()), "Point");
    auto bare = blank_model();
    // Without any lists the filter toggles between two built-in names, starting from "Nearest".
    launcher_model_toggle_texture_filter(bare.get());
    EXPECT_STREQ(launcher_model_texture_filter_label(bare.get()), "Bilinear");
    launcher_model_toggle_texture_filter(bare.get());
    EXPECT_STREQ(launcher_model_texture_filter_label(bare.get()), "Nearest");

    const int32_t kResValues[] = {1, 2, 4};
    const char *const kResLabels[] = {"Native", "2x", "4x"};
    auto r = blank_model();
    r->resolution_values = kResValues;
    r->resolution_labels = kResLabels;
    r->resolution_count = 3;
    r->resolution_note = "note";
    r->settings.internal_resolution = 4;
    // Until the resolution row is offered, the index reads -1 and the note reads null even though
    // the lists are set.
    EXPECT_EQ(launcher_model_internal_resolution_index(r.get()), -1) << "not offered";
    EXPECT_EQ(launcher_model_internal_resolution_note(r.get()), nullptr);
    r->internal_resolution_offered = 1;
    EXPECT_EQ(launcher_model_internal_resolution_count(r.get()), 3);
    // The index is found by value: 4 is at entry 2.
    EXPECT_EQ(launcher_model_internal_resolution_index(r.get()), 2);
    EXPECT_STREQ(launcher_model_internal_resolution_label(r.get()), "4x");
    EXPECT_STREQ(launcher_model_internal_resolution_label_at(r.get(), 3), "");
    // An index past the list is ignored, while index 1 stores that entry's value, 2.
    launcher_model_set_internal_resolution(r.get(), 3);
    EXPECT_EQ(r->settings.internal_resolution, 4);
    launcher_model_set_internal_resolution(r.get(), 1);
    EXPECT_EQ(r->settings.internal_resolution, 2);
    r->settings.internal_resolution = 3;
    // A value missing from the list reads as an empty label.
    EXPECT_STREQ(launcher_model_internal_resolution_label(r.get()), "");
    // Applying the settings replaces the unlisted 3 with the first entry's value, 1.
    launcher_model_apply_internal_resolution_settings(r.get());
    EXPECT_EQ(r->settings.internal_resolution, 1);
    // Geometry correction has no effect at native internal resolution (else below 2x supersampling).
    r->settings.geometry_correction = 1;
    // When the resolution row is offered, correction is inert only at the native value, 1.
    EXPECT_TRUE(launcher_model_geometry_correction_inert(r.get()));
    r->settings.internal_resolution = 2;
    EXPECT_FALSE(launcher_model_geometry_correction_inert(r.get()));
    // When the row is not offered, supersampling decides instead: 2 makes correction active, and 1
    // makes it inert.
    r->internal_resolution_offered = 0;
    r->settings.supersampling = 2;
    EXPECT_FALSE(launcher_model_geometry_correction_inert(r.get()));
    r->settings.supersampling = 1;
    EXPECT_TRUE(launcher_model_geometry_correction_inert(r.get()));
    // The toggle returns the new state, 0. With correction off it is no longer reported as inert.
    EXPECT_EQ(launcher_model_toggle_geometry_correction(r.get()), 0);
    EXPECT_FALSE(launcher_model_geometry_correction_inert(r.get()));
}

TEST(LauncherSettingsOps, PlayerSourceLabel)
{
    struct Case {
        const char *name;
        int32_t player;
        int32_t source;
        const char *pad_name;
        const char *guid;
        uint8_t mouse;
        const char *want;
    } cases[] = {
        {"none", 0, 0, "", "", 0, "None"},
        {"negative source", 1, -2, "Pad", "", 0, "None"},
        {"keyboard", 1, 1, "", "", 1, "Keyboard"},
        {"keyboard and mouse", 0, 1, "", "", 1, "Keyboard + Mouse"},
        {"named pad", 2, 2, "Arcade Stick", "03000000aa", 0, "Arcade Stick"},
        {"generic name shows the GUID", 3, 2, "Gamepad", "03000000bb", 0, "03000000bb"},
        {"generic name, no GUID", 3, 2, "Gamepad", "", 0, "Gamepad"},
        {"no name, no GUID", 4, 2, "", "", 0, "Gamepad"},
        {"player clamped to 7", 40, 2, "Last Pad", "", 0, "Last Pad"},
    };
    for (const Case &c : cases) {
        auto m = blank_model();
        // The case clamps the player the same way the label does, so it fills the slot the label
        // will read.
        const int32_t p = c.player > 7 ? 7 : c.player;
        m->mouse_offered = 1;
        m->settings.mouse_source = c.mouse;
        // Only the clamped slot is written; all other players keep source 0 from the blank model.
        m->settings.player_source[p] = c.source;
        std::strcpy(m->pad_name[p], c.pad_name);
        std::strcpy(m->settings.player_guid[p], c.guid);
        // The label is called with the unclamped player, so 40 must be held to 7 inside it.
        EXPECT_STREQ(launcher_model_player_src_label(m.get(), c.player), c.want) << c.name;
    }
}

TEST(LauncherSettingsOps, NamesAndRelayErrorTexts)
{
    // Button names cover 0 through 11. Any other index, negative included, reads "?".
    EXPECT_STREQ(launcher_button_name(0), "Up");
    EXPECT_STREQ(launcher_button_name(11), "Select");
    EXPECT_STREQ(launcher_button_name(12), "?");
    EXPECT_STREQ(launcher_button_name(-1), "?");
    // Hotkey 17 is the last with a name, and view 7 is the last view name; the next index of each
    // reads "?".
    EXPECT_STREQ(launcher_hotkey_name(17), "Fast-forward toggle");
    EXPECT_STREQ(launcher_hotkey_name(18), "?");
    EXPECT_STREQ(launcher_view_name(7), "Lobby");
    EXPECT_STREQ(launcher_view_name(8), "?");

    // A null code, an empty code or an unknown code gives no text at all, so the caller can test
    // for null.
    EXPECT_EQ(launcher_model_relay_error_text(nullptr, false), nullptr);
    EXPECT_EQ(launcher_model_relay_error_text("", true), nullptr);
    EXPECT_EQ(launcher_model_relay_error_text("relay_broken", true), nullptr);
    EXPECT_STREQ(launcher_model_relay_error_text("host_relay_spectators", false),
                 "A match carried by the host can't include spectators. Remove them and press Play again.");
    // The flag chooses between two texts for the same code. The true variant speaks of a guest not
    // yet connected, and the false one of port forwarding.
    const std::string with = launcher_model_relay_error_text("relay_unavailable", true);
    const std::string without = launcher_model_relay_error_text("relay_unavailable", false);
    EXPECT_NE(with.find("A guest has no connection to you yet."), std::string::npos);
    EXPECT_NE(without.find("Check port forwarding/UPnP"), std::string::npos);
    // Both codes must have some text even when the flag is false.
    for (const char *code : {"ice_not_connected", "host_relay_unproven"})
        EXPECT_NE(launcher_model_relay_error_text(code, false), nullptr) << code;
}

}  // namespace
