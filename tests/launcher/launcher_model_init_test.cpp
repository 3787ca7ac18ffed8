// Launcher model initialisation and commit: players and profile by system label, the settings repairs
// (rewind, values against offers and lists), a fake netplay table's defaults and lobby, the mods table,
// setup gates and first labels; the game file preselected from the sidecars and remembered at commit
// (read back by the host's own reader), paths too long to hold, a backslash in the program's folder, the
// setup sidecars, and the BIOS check without and with hooks.
#include "launcher/launcher_model.h"
#include "platform/platform_files.h"

#include "host/rom_image_verify.h"
#include "launcher/launcher_model_fixture.h"
#include "runtime/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace lmtest;

namespace {

// Allocates a new model for every call, so the cases in a loop never share state. The rom argument
// defaults to null, which means no game file is named.
std::unique_ptr<LauncherModel> init_model(const LauncherSettings *settings, const TirvoLauncherCDescriptor *d,
                                          const char *rom = nullptr)
{
    auto model = std::make_unique<LauncherModel>();
    launcher_model_init(model.get(), settings, d, rom);
    return model;
}

// The model looks for rom.cfg in the working directory and beside the program: both are folders of the
// test's own, so that no file another test leaves can choose a game here.
class LauncherModelInit : public ModelInTempDirs {};

// The label picks the profile without regard to case. "GAME BOY COLOR" must reach
// kSystemProfileGbc before the shorter "GAME BOY" matches, and "nintendo 64" must not fall to
// kSystemProfileNes. The player count is then fitted to the profile. A count of 0 becomes 2, 12 is
// cut to the profile's ceiling (2, 4 or 8), and -5 becomes 1.
TEST_F(LauncherModelInit, PlayersAndProfileFollowTheSystemLabel)
{
    // `players` is what the descriptor asks for, and `expect_players` is what the model keeps
    // after fitting it to the profile.
    struct Case {
        const char *label;
        int32_t players;
        bool disc_traits;  // pad modes offered
        const SystemProfile *profile;
        int32_t expect_players;
    };
    // An unknown or null label falls back on the pad-mode flag, giving kSystemProfilePsx with it
    // and kSystemProfileSnes without it. In the null-label case 4 players fit the ceiling of 8 and
    // stay. With the empty label the count of 4 is cut to 2.
    const Case cases[] = {
        {"SUPER NINTENDO", 0, false, &kSystemProfileSnes, 2},
        {"SUPER NINTENDO", 12, false, &kSystemProfileSnes, 2},
        {"PLAYSTATION", 12, false, &kSystemProfilePsx, 8},
        {"PlayStation", 0, false, &kSystemProfilePsx, 2},
        {"genesis", 3, false, &kSystemProfileGenesis, 3},
        {"Sega Genesis", 12, false, &kSystemProfileGenesis, 4},
        {"famicom", 2, false, &kSystemProfileNes, 2},
        {"Nintendo", 2, false, &kSystemProfileNes, 2},
        {"GAME BOY COLOR", 2, false, &kSystemProfileGbc, 1},
        {"GAME BOY", 2, false, &kSystemProfileGb, 1},
        {"nintendo 64", -5, false, &kSystemProfileN64, 1},
        {"ATARI LYNX", 12, true, &kSystemProfilePsx, 8},
        {"ATARI LYNX", 12, false, &kSystemProfileSnes, 2},
        {nullptr, 4, true, &kSystemProfilePsx, 4},
        {"", 4, false, &kSystemProfileSnes, 2},
    };
    for (const Case &c : cases) {
        // Prints "(null)" for the null label, because streaming a null char pointer into the trace
        // is undefined.
        SCOPED_TRACE(c.label ? c.label : "(null)");
        TirvoLauncherCDescriptor d = {};
        d.system_label = c.label;
        d.player_count = c.players;
        d.pad_modes_offered = c.disc_traits;
        auto m = init_model(nullptr, &d);
        EXPECT_EQ(m->profile, c.profile);
        EXPECT_EQ(m->player_count, c.expect_players);
    }

    // With neither settings nor a descriptor, every field takes its fallback: a 2-player
    // kSystemProfileSnes model, placeholder title and file texts, no mods table and no assist
    // chord.
    auto bare = init_model(nullptr, nullptr);
    EXPECT_EQ(bare->profile, &kSystemProfileSnes);
    EXPECT_EQ(bare->player_count, 2);
    EXPECT_STREQ(bare->title, "Unknown Game");
    EXPECT_STREQ(bare->subtitle, "");
    EXPECT_STREQ(bare->media_word, "ROM");
    EXPECT_EQ(bare->assist_chord_action, -1);
    EXPECT_STREQ(bare->game_file_name, "(none)");
    EXPECT_STREQ(bare->game_size_label, "--");
    EXPECT_EQ(bare->mods, nullptr);
    EXPECT_EQ(bare->job_progress, -1.0f);
}

// Depth and interval are each checked against their own accepted set, and one can be replaced
// while the other stays. For example, 150/60 keeps depth 150 but interval 60 becomes 15. Any depth
// outside the set becomes 50 and any interval outside it becomes 15, so 60/6 and 0/0 both end as
// 50/15.
TEST_F(LauncherModelInit, RewindValuesOutsideTheLaunchersSetsAreRepaired)
{
    struct Case {
        int32_t depth, interval, want_depth, want_interval;
    };
    const Case cases[] = {
        {60, 6, 50, 15}, {100, 30, 100, 30}, {200, 1, 200, 1}, {0, 0, 50, 15}, {150, 60, 150, 15},
    };
    for (const Case &c : cases) {
        LauncherSettings s = {};
        s.rewind_depth = c.depth;
        s.rewind_interval = c.interval;
        auto m = init_model(&s, nullptr);
        EXPECT_EQ(m->settings.rewind_depth, c.want_depth) << c.depth;
        EXPECT_EQ(m->settings.rewind_interval, c.want_interval) << c.interval;
    }
}

// Builds settings whose every field lies outside what the launcher accepts once the matching
// option is offered. The same values are used to show both the repair and the untouched case.
LauncherSettings settings_to_repair()
{
    LauncherSettings s = {};
    s.display_aspect = 2;
    s.window_size = 1000;
    s.vsync = 0;
    s.player_deadzone[0] = 47;
    s.player_deadzone[1] = 13;
    s.mouse_sensitivity = 0.0f;
    s.mouse_invert_y = 0;
    s.mouse_binds[0] = s.mouse_binds[1] = s.mouse_binds[2] = 7;
    s.player_source[0] = 2;
    s.gyro_sensitivity = 10.0f;
    s.ws_cells = 0;
    s.fmv_filter = 9;
    s.interp_fps = 100;
    s.screen_kind = 9;
    s.texture_filter = 5;
    return s;
}

// Every option is offered for a kSystemProfileGenesis model. Each field must therefore come back
// in range: aspect 2 drops to the one offered bit, window 1000 becomes 960, both deadzones become
// 45, and keyboard source 2 becomes 1.
TEST_F(LauncherModelInit, ValuesAreRepairedOnlyForWhatIsOffered)
{
    const LauncherSettings s = settings_to_repair();
    TirvoLauncherCDescriptor d = {};
    d.system_label = "SEGA GENESIS";
    d.aspect_mask = 0x2;  // 16:9 only
    d.window_size_offered = d.vsync_offered = d.deadzone_offered = d.mouse_offered = d.gyro_offered = 1;
    d.fmv_filter_offered = d.frame_interp_offered = d.screen_kind_offered = d.texture_filter_offered = 1;
    auto m = init_model(&s, &d);
    const LauncherSettings &r = m->settings;
    EXPECT_EQ(r.display_aspect, 1);
    EXPECT_EQ(r.window_size, 960);
    EXPECT_EQ(r.vsync, 1);
    EXPECT_EQ(r.player_deadzone[0], 45);
    EXPECT_EQ(r.player_deadzone[1], 45);
    EXPECT_EQ(r.player_source[0], 1);
    // The mouse fields, all zero or out of range, come back as a whole set: source 1, sensitivity
    // 0.06, Y inverted, and binds 0, 2 and -1. This holds even though `mouse_invert_y` was given
    // as 0.
    EXPECT_EQ(r.mouse_source, 1);
    EXPECT_FLOAT_EQ(r.mouse_sensitivity, 0.06f);
    EXPECT_EQ(r.mouse_invert_x, 0);
    EXPECT_EQ(r.mouse_invert_y, 1);
    EXPECT_EQ(r.mouse_binds[0], 0);
    EXPECT_EQ(r.mouse_binds[1], 2);
    EXPECT_EQ(r.mouse_binds[2], -1);
    // With gyro, cells, FMV filter, interpolation, screen kind and texture filter offered, each
    // out-of-range value is replaced. The replacement for `ws_cells` follows from the Genesis
    // profile.
    EXPECT_FLOAT_EQ(r.gyro_sensitivity, 4.0f);
    EXPECT_EQ(r.ws_cells, 8);
    EXPECT_EQ(r.fmv_filter, 4);
    EXPECT_EQ(r.interp_fps, 0);
    EXPECT_EQ(r.screen_kind, 3);
    EXPECT_EQ(r.texture_filter, 1);

    // An all-zero descriptor offers nothing, so each out-of-range value from settings_to_repair
    // must pass through unchanged.
    TirvoLauncherCDescriptor none = {};
    auto untouched = init_model(&s, &none);
    const LauncherSettings &u = untouched->settings;
    EXPECT_EQ(u.display_aspect, 2);
    EXPECT_EQ(u.window_size, 1000);
    EXPECT_EQ(u.vsync, 0);
    EXPECT_EQ(u.player_deadzone[0], 47);
    EXPECT_EQ(u.player_deadzone[1], 13);
    EXPECT_EQ(u.mouse_binds[0], 7);
    EXPECT_FLOAT_EQ(u.gyro_sensitivity, 10.0f);
    EXPECT_EQ(u.ws_cells, 0) << "the SNES profile has no adjustable cells";
    EXPECT_EQ(u.fmv_filter, 9);
    EXPECT_EQ(u.texture_filter, 5);
}

// Bit n of the mask offers aspect n. A value outside the mask moves to an offered one: 2 under
// mask 0x2 becomes 1. A value above the highest offered index is limited to it, so 9 under 0x4
// becomes 2. A negative value becomes 0 even where bit 0 is clear.
TEST_F(LauncherModelInit, AspectFollowsTheMaskOrTheList)
{
    struct Case {
        uint32_t mask;
        int32_t list_count;
        int32_t aspect, want;
    };
    // The last three rows show the order of checks. With neither mask nor list, 7 is kept. A list
    // of 3 clamps to 0..2, and a list replaces the mask entirely, so -1 under mask 0x6 gives 0
    // although bit 0 is not offered.
    const Case cases[] = {
        {0x2, 0, 2, 1},   // 21:9 not offered, 16:9 is
        {0x2, 0, 1, 1},
        {0x2, 0, -3, 0},
        {0x4, 0, 1, 0},   // 16:9 not offered
        {0x4, 0, 9, 2},   // limited to 2, which is offered
        {0x6, 0, 2, 2},
        {0x0, 0, 7, 7},   // no mask, no list: left alone
        {0x0, 3, 7, 2},   // clamped to the list
        {0x6, 3, -1, 0},  // the list wins over the mask
    };
    // Only the pointer's presence and `list_count` matter to the aspect check; the label texts are
    // never compared.
    static const char *const kLabels[] = {"Native", "Wide", "Ultra"};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mask " << c.mask << " list " << c.list_count << " aspect " << c.aspect);
        TirvoLauncherCDescriptor d = {};
        d.aspect_mask = c.mask;
        d.aspect_labels = c.list_count ? kLabels : nullptr;
        d.aspect_count = c.list_count;
        LauncherSettings s = {};
        s.display_aspect = c.aspect;
        EXPECT_EQ(init_model(&s, &d)->settings.display_aspect, c.want);
    }
}

// When ids are given, the stored id decides and the index is rewritten to match. "vk" with index 0
// gives index 2. An unknown or empty id falls back to entry 0 and its id.
TEST_F(LauncherModelInit, RendererAndTextureFilterKeepToTheDescriptorsLists)
{
    // `kFilters` is the value list for the texture filter. Settings hold one of these values, not
    // a position in the list.
    static const char *const kIds[] = {"soft", "gl", "vk"};
    static const char *const kLabels[] = {"Software", "OpenGL 3.3", "Vulkan"};
    static const int32_t kFilters[] = {4, 7};
    struct Case {
        const char *const *ids;
        const char *const *labels;
        const char *id;
        int32_t index;
        int32_t want_index;
        const char *want_id;
    };
    // Without ids, the index is checked against the labels and the id stays empty. Index 2 is in
    // range and kept, while 7 moves to entry 1 as the trailing comment states. With no labels
    // either, 5 also becomes 1.
    const Case cases[] = {
        {kIds, kLabels, "vk", 0, 2, "vk"},
        {kIds, kLabels, "metal", 2, 0, "soft"},
        {kIds, kLabels, "", 2, 0, "soft"},
        {nullptr, kLabels, "", 7, 1, ""},  // the first label that names OpenGL
        {nullptr, kLabels, "", 2, 2, ""},
        {nullptr, nullptr, "", 5, 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.index);
        TirvoLauncherCDescriptor d = {};
        d.renderer_offered = 1;
        d.renderer_ids = c.ids;
        d.renderer_labels = c.labels;
        d.renderer_count = 3;
        LauncherSettings s = {};
        // Every `id` here is a short literal, which fits the fixed `renderer_id` buffer.
        std::strcpy(s.renderer_id, c.id);
        s.renderer_index = c.index;
        auto m = init_model(&s, &d);
        EXPECT_EQ(m->settings.renderer_index, c.want_index);
        EXPECT_STREQ(m->settings.renderer_id, c.want_id);
    }

    // With a value list offered, 7 is one of the listed values and stays. 5 is not listed and
    // becomes the first value, 4.
    static const char *const kFilterLabels[] = {"Soft", "Sharp"};
    TirvoLauncherCDescriptor d = {};
    d.texture_filter_offered = 1;
    d.texture_filter_labels = kFilterLabels;
    d.texture_filter_values = kFilters;
    d.texture_filter_count = 2;
    LauncherSettings s = {};
    s.texture_filter = 7;
    EXPECT_EQ(init_model(&s, &d)->settings.texture_filter, 7);
    s.texture_filter = 5;
    EXPECT_EQ(init_model(&s, &d)->settings.texture_filter, 4);
}

// The descriptor does not offer a ROM patch, so every patch field is expected to be cleared,
// including the stored source path and the result digests.
TEST_F(LauncherModelInit, HostValuesAreRepairedIntoTheirSets)
{
    LauncherSettings s = {};
    s.rom_patch_enabled = 1;
    std::strcpy(s.rom_patch_path, "fix.ips");
    std::strcpy(s.patch_source_path, "old.sfc");
    std::strcpy(s.patch_result_sha1, "abc");
    std::strcpy(s.patch_result_crc32, "12345678");
    s.netplay_match.valid = 1;
    s.netplay_room_size = 40;
    s.lobby_list_index = 5;
    s.memcard_enabled[0] = -1;
    s.memcard_enabled[1] = 0;
    s.linear_filtering = 3;
    s.sharp_fractional = 1;
    s.run_ahead = 9;
    s.assist_keys[1] = 99;

    // The room range 0..6 has its lower end raised to 2 and 40 is cut to 6. The chord action 3 is
    // out of range for 3 actions and becomes 2, the last valid one. Without a lobby list, the list
    // index returns to 0.
    TirvoLauncherCDescriptor d = {};
    d.room_size_min = 0;
    d.room_size_max = 6;
    d.scaling_filter_offered = 1;
    d.run_ahead_offered = 1;
    d.assist_action_count = 3;
    d.assist_chord_action = 3;
    // Eight defaults are given, but only the first `assist_action_count` (3) unbound slots take
    // theirs. Slot 1 keeps its bound 99 and slot 3 stays 0.
    static const uint32_t kKeys[8] = {11, 12, 13, 14, 15, 16, 17, 18};
    static const uint32_t kPads[8] = {21, 22, 23, 24, 25, 26, 27, 28};
    d.assist_default_keys = kKeys;
    d.assist_default_pads = kPads;
    auto m = init_model(&s, &d);
    const LauncherSettings &r = m->settings;
    EXPECT_EQ(r.rom_patch_enabled, 0) << "the ROM patch is not offered";
    EXPECT_STREQ(r.rom_patch_path, "");
    EXPECT_STREQ(r.patch_source_path, "");
    EXPECT_STREQ(r.patch_result_sha1, "");
    EXPECT_STREQ(r.patch_result_crc32, "");
    EXPECT_EQ(r.netplay_match.valid, 0u);
    EXPECT_EQ(r.netplay_room_size, 6);
    EXPECT_EQ(m->room_size_min, 2);
    EXPECT_EQ(r.lobby_list_index, 0);
    // An out-of-range memory-card flag becomes 0, while 0 becomes 1. The filtering,
    // fractional-scaling and run-ahead values are also pulled back into their offered ranges, with
    // run-ahead 9 becoming 4.
    EXPECT_EQ(r.memcard_enabled[0], 0);
    EXPECT_EQ(r.memcard_enabled[1], 1);
    EXPECT_EQ(r.linear_filtering, 1);
    EXPECT_EQ(r.sharp_fractional, 0);
    EXPECT_EQ(r.run_ahead, 4);
    EXPECT_EQ(m->assist_chord_action, 2);
    EXPECT_EQ(r.assist_keys[0], 11u);
    EXPECT_EQ(r.assist_keys[1], 99u) << "a bound assist key stays";
    EXPECT_EQ(r.assist_keys[3], 0u) << "only the offered actions take defaults";
    EXPECT_EQ(r.assist_pads[2], 23u);

    // Once the patch is offered, `rom_patch_enabled` survives only while `rom_patch_path` is
    // non-empty. The same settings give 0 with an empty path and 1 with one.
    d.rom_patch_offered = 1;
    s.rom_patch_path[0] = 0;
    EXPECT_EQ(init_model(&s, &d)->settings.rom_patch_enabled, 0) << "enabled without a patch path";
    std::strcpy(s.rom_patch_path, "fix.ips");
    EXPECT_EQ(init_model(&s, &d)->settings.rom_patch_enabled, 1);
}

// ---- a fake netplay provider ----

struct FakeNetplay {
    const char *name = "Ferris";
    const char *server = "lobby.example.net";
    int32_t room_answer = 6;
    int32_t rollback_default = 0;
    int32_t in_lobby = 0;
    int32_t input_delay = 1;
    int32_t rollback_now = 1;
    int32_t room_lan = -1;
    int32_t room_game_players = -1;
    int32_t rollback_asked_for = -1;
};

// The netplay views hook takes only the active flag and no user pointer. A captureless lambda can
// therefore only record into a global, which the test clears before use.
std::vector<int32_t> g_views_calls;

FakeNetplay &fake(void *user)
{
    return *static_cast<FakeNetplay *>(user);
}

// Each callback is a captureless lambda, so it converts to a plain function pointer. It reaches
// its FakeNetplay only through `user`, so the table is valid only while `np` lives.
TirvoLauncherCNetplayCallbacks fake_table(FakeNetplay *np)
{
    TirvoLauncherCNetplayCallbacks t = {};
    t.user = np;
    t.player_name = [](void *u) { return fake(u).name; };
    t.lobby_server = [](void *u) { return fake(u).server; };
    // Records the LAN flag and player count it was asked about, then answers with the configured
    // room size.
    t.room_max_players_for = [](void *u, int32_t lan, int32_t players) {
        fake(u).room_lan = lan;
        fake(u).room_game_players = players;
        return fake(u).room_answer;
    };
    // Records the room size it was asked about. A negative `rollback_default` tests the model's
    // "keep the current switch" path.
    t.rollback_default_for = [](void *u, int32_t players) {
        fake(u).rollback_asked_for = players;
        return fake(u).rollback_default;
    };
    t.in_lobby = [](void *u) { return fake(u).in_lobby; };
    t.input_delay = [](void *u) { return fake(u).input_delay; };
    t.rollback_enabled = [](void *u) { return fake(u).rollback_now; };
    return t;
}

TEST_F(LauncherModelInit, NetplayTableGivesNameServerRoomAndLobby)
{
    // Twenty entries are passed, but only two are non-null. The model is expected to keep at most
    // 16 of them.
    static const char *const kLobbies[20] = {"a", "b"};
    FakeNetplay np;
    TirvoLauncherCNetplayCallbacks table = fake_table(&np);
    TirvoLauncherCDescriptor d = {};
    d.system_label = "PLAYSTATION";
    d.player_count = 5;
    d.netplay_on = 1;
    d.netplay = &table;
    d.lobby_list = kLobbies;
    d.lobby_count = 20;

    // With no saved name, the provider's name fills the settings, the name field and the "<name>'s
    // Lobby" text. The room size is asked for the game's 5 players on a non-LAN host, and the
    // provider's answer of 6 becomes `host_max_players`.
    auto m = init_model(nullptr, &d);
    EXPECT_EQ(m->netplay_on, 1);
    EXPECT_STREQ(m->settings.netplay_name, "Ferris");
    EXPECT_STREQ(m->player_name_edit, "Ferris");
    EXPECT_STREQ(m->lobby_name_edit, "Ferris's Lobby");
    EXPECT_STREQ(m->lobby_url, "lobby.example.net");
    EXPECT_EQ(m->host_max_players, 6);
    EXPECT_EQ(np.room_lan, 0);
    EXPECT_EQ(np.room_game_players, 5);
    // The rollback default is asked for the room size of 6, not for the 5 game players.
    EXPECT_EQ(np.rollback_asked_for, 6);
    EXPECT_EQ(m->rollback_enabled, 0) << "the provider's default for a room of 6";
    EXPECT_EQ(m->lobby_count, 16);
    EXPECT_EQ(m->view, 0);
    // The remaining fields take the fixed start values for hosting, joining and lobby selection.
    EXPECT_STREQ(m->host_port, "7777");
    EXPECT_STREQ(m->host_address, "Detecting...");
    EXPECT_STREQ(m->join_direct_host, "127.0.0.1");
    EXPECT_EQ(m->lobby_selected, -1);
    EXPECT_EQ(m->input_prediction, 10);

    // A name the player chose stays; an answer below 2 gives a room of 2; a negative default keeps the switch.
    LauncherSettings s = {};
    // A saved name wins over the provider's. A room answer of 1 is raised to 2, and the default of
    // -1 leaves `rollback_enabled` at the provider's current value of 1.
    std::strcpy(s.netplay_name, "Kim");
    np.room_answer = 1;
    np.rollback_default = -1;
    auto chosen = init_model(&s, &d);
    EXPECT_STREQ(chosen->settings.netplay_name, "Kim");
    EXPECT_STREQ(chosen->lobby_name_edit, "Kim's Lobby");
    EXPECT_EQ(chosen->host_max_players, 2);
    EXPECT_EQ(chosen->rollback_enabled, 1);

    // Opening on the lobby: the views are told once, the provider's delay and prediction are taken.
    g_views_calls.clear();
    // The hook must be called exactly once, with 1, when the model opens straight onto the lobby
    // view.
    d.netplay_views_hook = [](int32_t active) { g_views_calls.push_back(active); };
    d.lobby_at_start = 1;
    d.lobby_text = "Room of Ferris";
    // With `in_lobby` set, the provider's delay and prediction are taken. Its delay of 1 is below
    // 2, so the model uses 6.
    np.in_lobby = 1;
    auto lobby = init_model(nullptr, &d);
    EXPECT_EQ(lobby->view, 3);
    EXPECT_EQ(lobby->lobby_list_requested, 1);
    EXPECT_EQ(lobby->netplay_views_active, 1);
    EXPECT_EQ(g_views_calls, std::vector<int32_t>{1});
    EXPECT_STREQ(lobby->lobby_text, "Room of Ferris");
    EXPECT_EQ(lobby->input_delay, 6) << "a delay below 2 becomes 6";
    EXPECT_EQ(lobby->rollback_enabled, 1);

    // The switch off: no netplay, the lobby list dropped, and the room is the player count.
    d.netplay_on = 0;
    // With netplay switched off, the lobby list is dropped and the view starts at 0. The room size
    // falls back to the descriptor's player count of 5.
    auto off = init_model(nullptr, &d);
    EXPECT_EQ(off->netplay_on, 0);
    EXPECT_EQ(off->lobby_count, 0);
    EXPECT_EQ(off->view, 0);
    EXPECT_EQ(off->host_max_players, 5);
}

// The model stores the descriptor's pointer itself, not a copy of the table, so the table must
// outlive the model.
TEST_F(LauncherModelInit, ModsTableIsCopiedWhenTheDescriptorHasOne)
{
    TirvoLauncherCModCallbacks mods = {};
    TirvoLauncherCDescriptor d = {};
    d.mods = &mods;
    EXPECT_EQ(init_model(nullptr, &d)->mods, &mods);
    d.mods = nullptr;
    EXPECT_EQ(init_model(nullptr, &d)->mods, nullptr);
}

// A model with no settings labels player 1's keyboard rows from kSystemProfileSnes. Player 2's
// keys and both players' pad rows read "(unbound)", and rows the profile lacks (row 12) stay
// empty.
TEST_F(LauncherModelInit, FirstBindingLabelsFollowTheProfile)
{
    auto snes = init_model(nullptr, nullptr);
    EXPECT_STREQ(snes->key_labels[0][0], "Up");
    EXPECT_STREQ(snes->key_labels[0][4], "X");
    EXPECT_STREQ(snes->key_labels[0][11], "RShift");
    EXPECT_STREQ(snes->key_labels[1][4], "(unbound)");
    EXPECT_STREQ(snes->pad_labels[0][4], "(unbound)");
    EXPECT_STREQ(snes->pad_labels[1][11], "(unbound)");
    EXPECT_STREQ(snes->key_labels[0][12], "") << "no row 12 on the SNES pad";
    EXPECT_STREQ(snes->key_labels[2][0], "") << "players 3 to 8 wait for the bindings";
    EXPECT_STREQ(snes->hotkey_labels[0], "");

    TirvoLauncherCDescriptor d = {};
    d.system_label = "PLAYSTATION";
    // kSystemProfilePsx has more rows than the other profile, so rows up to 23 are labelled.
    auto psx = init_model(nullptr, &d);
    EXPECT_STREQ(psx->key_labels[0][11], "RShift");
    EXPECT_STREQ(psx->key_labels[0][23], "(unbound)");
}

// With setup offered and no game file named, setup is pending. The ready hook answering 0 marks
// the tools missing, the status hook's text is copied into `toolchain_note`, and the wizard starts
// on page 0.
TEST_F(LauncherModelInit, SetupWizardAndBuildToolsGates)
{
    TirvoLauncherCDescriptor d = {};
    d.setup_offered = 1;
    d.toolchain_offered = 1;
    d.toolchain_ready_hook = [] { return int32_t{0}; };
    // `capacity` is the size of the model's note buffer, so snprintf cannot overrun it.
    d.toolchain_status_hook = [](char *note, int32_t capacity) { std::snprintf(note, capacity, "tools missing"); };
    auto m = init_model(nullptr, &d);
    EXPECT_EQ(m->setup_pending, 1) << "no game file chosen";
    EXPECT_EQ(m->toolchain_installed, 0);
    EXPECT_STREQ(m->toolchain_note, "tools missing");
    EXPECT_EQ(m->setup_page, 0);
    EXPECT_EQ(m->toolchain_auto_download, 1);

    d.toolchain_ready_hook = [] { return int32_t{1}; };
    // Differing installed and offered versions, with the hook returning 1, mark an update as
    // available. The wizard still starts on page 0.
    d.toolchain_version_hook = [](char *installed, char *offered) {
        std::strcpy(installed, "1.0");
        std::strcpy(offered, "1.1");
        return int32_t{1};
    };
    auto update = init_model(nullptr, &d);
    EXPECT_EQ(update->toolchain_installed, 1);
    EXPECT_EQ(update->toolchain_update_available, 1);
    EXPECT_STREQ(update->toolchain_offered_version, "1.1");
    EXPECT_EQ(update->setup_page, 0);

    // Without the build-tools step its hooks are dropped and the tools count as present.
    d.toolchain_offered = 0;
    // The model clears the tools hooks and sets `toolchain_installed`, so the wizard skips to page
    // 1.
    auto no_tools = init_model(nullptr, &d);
    EXPECT_EQ(no_tools->toolchain_ready_hook, nullptr);
    EXPECT_EQ(no_tools->toolchain_installed, 1);
    EXPECT_EQ(no_tools->setup_page, 1);

    // Without setup the setup hooks are not even copied.
    d.setup_offered = 0;
    d.toolchain_offered = 1;
    d.rebuild_hook = [](const char *, char *, int32_t, char *, int32_t, TirvoLauncherCProgressFn, void *) {
        return int32_t{1};
    };
    // With setup off, the rebuild hook is not copied and `toolchain_offered` reads 0 even though
    // the descriptor sets it.
    auto plain = init_model(nullptr, &d);
    EXPECT_EQ(plain->setup_pending, 0);
    EXPECT_EQ(plain->rebuild_hook, nullptr);
    EXPECT_EQ(plain->toolchain_offered, 0);
}

// Pad modes are checked against the profile's set. Genesis mode 1 stays, while 5 is not a Genesis
// mode and becomes the first one, 0.
TEST_F(LauncherModelInit, PadModesAndDiscSet)
{
    TirvoLauncherCDescriptor d = {};
    d.system_label = "SEGA GENESIS";
    d.pad_modes_offered = 1;
    d.analog_offered = 1;
    LauncherSettings s = {};
    s.pad_mode[0] = 1;
    s.pad_mode[1] = 5;
    EXPECT_EQ(init_model(&s, &d)->settings.pad_mode[0], 1);
    EXPECT_EQ(init_model(&s, &d)->settings.pad_mode[1], 0) << "not a Genesis mode: the first one";

    // Under kSystemProfilePsx, player 4's zero mode becomes 1. Player 3, whose source is 1, gets
    // mode 2 as a keyboard player.
    d.system_label = "PLAYSTATION";
    s.player_source[2] = 1;
    auto psx = init_model(&s, &d);
    EXPECT_EQ(psx->settings.pad_mode[3], 1) << "mode 0 becomes 1";
    EXPECT_EQ(psx->settings.pad_mode[2], 2) << "a keyboard player";

    // Without analog, the fixed mode of 7 is repaired to 2. That fixed mode then replaces each
    // player's mode, as player 2 shows.
    d.analog_offered = 0;
    d.fixed_pad_mode = 7;
    auto fixed = init_model(&s, &d);
    EXPECT_EQ(fixed->fixed_pad_mode, 2);
    EXPECT_EQ(fixed->settings.pad_mode[1], 2);

    // Only the leading entries with a non-empty path count. The empty third path ends the set at 2
    // even though the fourth has a path.
    static const TirvoLauncherCDisc kDiscs[] = {
        {0, "One", "a.cue"}, {0, nullptr, "b.cue"}, {0, nullptr, ""}, {0, nullptr, "d.cue"}};
    d.disc_set = kDiscs;
    d.disc_count = 4;
    // A disc number past the set is clamped to the last index, 1, and 0 gives 0.
    s.disc_number = 9;
    auto discs = init_model(&s, &d);
    EXPECT_EQ(discs->disc_count, 2) << "the leading discs with a path";
    EXPECT_EQ(discs->selected_disc, 1);
    s.disc_number = 0;
    EXPECT_EQ(init_model(&s, &d)->selected_disc, 0);
}

// ---- files: preselection, commit and the setup sidecars ----

class LauncherModelSidecars : public ModelInTempDirs {
protected:
    // Writes 0x8000 seeded pattern bytes under `root_` and keeps them in `rom_`. crc_descriptor
    // hashes `rom_`, so it describes the ROM made most recently.
    std::string make_rom(const char *name, uint32_t seed = 1)
    {
        rom_ = pattern_bytes(0x8000, seed);
        fs::path path = root_ / name;
        testsupport::write_file(path, rom_);
        return path.string();
    }
    // Builds a descriptor that expects the CRC-32 of `rom_`. Callers that make several ROMs must
    // restore `rom_` to the intended file before calling it.
    TirvoLauncherCDescriptor crc_descriptor()
    {
        TirvoLauncherCDescriptor d = {};
        d.system_label = "SUPER NINTENDO";
        d.crc32_expected = 1;
        d.expected_crc32 = crc32_compute(rom_.data(), rom_.size());
        return d;
    }
    std::vector<uint8_t> rom_;
};

TEST_F(LauncherModelSidecars, MissingRomIsPreselectedFromTheSidecars)
{
    const std::string good = make_rom("good.sfc");
    const std::string other = make_rom("other.sfc", 2);

    // The line ends in CRLF. The model must strip both characters, or the path would not name a
    // readable file.
    write_text(work_ / "rom.cfg", good + "\r\n");
    launcher_model_init(&model(), nullptr, nullptr, (root_ / "missing.sfc").c_str());
    EXPECT_STREQ(model().game_path, good.c_str());

    // A readable rom argument wins over every sidecar.
    launcher_model_init(&model(), nullptr, nullptr, other.c_str());
    EXPECT_STREQ(model().game_path, other.c_str());

    // Beside the executable when the working directory has none; disc.cfg when rom.cfg names no file.
    fs::remove(work_ / "rom.cfg");
    write_text(exe_dir_ / "rom.cfg", other + "\n");
    // Both a null rom argument and, below, an empty one let the sidecars choose. rom.cfg beside
    // the program is used when the working folder has none.
    launcher_model_init(&model(), nullptr, nullptr, nullptr);
    EXPECT_STREQ(model().game_path, other.c_str());
    // This rom.cfg names a file that is gone, so reading moves on to disc.cfg, whose first line
    // wins over the second.
    write_text(exe_dir_ / "rom.cfg", (root_ / "gone.sfc").string() + "\n");
    write_text(work_ / "disc.cfg", good + "\n" + other + "\n");
    launcher_model_init(&model(), nullptr, nullptr, "");
    EXPECT_STREQ(model().game_path, good.c_str());

    // Nothing usable: the argument stays, unreadable.
    fs::remove(work_ / "disc.cfg");
    // No sidecar names a readable file, so the unreadable argument is kept as given and no size is
    // shown.
    launcher_model_init(&model(), nullptr, nullptr, "missing.sfc");
    EXPECT_STREQ(model().game_path, "missing.sfc");
    EXPECT_STREQ(model().game_size_label, "--");
}

// A sidecar name containing a folder is read relative to the working folder, and the preselected
// file matches the expected CRC-32.
TEST_F(LauncherModelSidecars, SidecarNameWithAFolderIsThatRelativePath)
{
    const std::string rom = make_rom("game.sfc");
    TirvoLauncherCDescriptor d = crc_descriptor();
    d.sidecar_name = "saves/game.cfg";
    fs::create_directories(work_ / "saves");
    write_text(work_ / "saves" / "game.cfg", rom + "\n");
    launcher_model_init(&model(), nullptr, &d, nullptr);
    EXPECT_STREQ(model().game_path, rom.c_str());
    EXPECT_EQ(model().crc32_match, 1);

    // The sidecar is removed first, so the check below sees only what commit writes. Commit
    // recreates it at the same relative path and writes nothing beside the program or under the
    // default name.
    fs::remove(work_ / "saves" / "game.cfg");
    launcher_model_commit(&model(), nullptr);
    EXPECT_EQ(read_text(work_ / "saves" / "game.cfg"), rom + "\n");
    EXPECT_FALSE(fs::exists(exe_dir_ / "saves"));
    EXPECT_FALSE(fs::exists(work_ / "rom.cfg"));
}

// The host's volume of 40 is changed to 75 in the model. Commit must copy the model's settings out
// and remember the verified file even though `action` records a quit.
TEST_F(LauncherModelSidecars, CommitRemembersAVerifiedFileWhereTheHostReadsIt)
{
    const std::string rom = make_rom("good.sfc");
    TirvoLauncherCDescriptor d = crc_descriptor();
    LauncherSettings host = {};
    host.volume = 40;
    launcher_model_init(&model(), &host, &d, rom.c_str());
    model().settings.volume = 75;
    model().action = 2;  // the player quit

    LauncherSettings out = {};
    launcher_model_commit(&model(), &out);
    EXPECT_EQ(out.volume, 75);
    EXPECT_EQ(read_text(work_ / "rom.cfg"), rom + "\n");
    EXPECT_EQ(read_text(exe_dir_ / "rom.cfg"), rom + "\n");
    // The host's own reader must return the exact path that commit wrote.
    char cached[1024];
    ASSERT_EQ(corvane_rom_cache_read(cached, sizeof cached), 1);
    EXPECT_STREQ(cached, rom.c_str());

    // A relative game path is remembered in its full form.
    fs::copy_file(rom, work_ / "here.sfc");
    launcher_model_set_rom(&model(), "here.sfc");
    launcher_model_commit(&model(), nullptr);
    EXPECT_EQ(read_text(exe_dir_ / "rom.cfg"), (work_ / "here.sfc").string() + "\n");
}

// `rom_` is set back to the good bytes after making the bad file, so the expected CRC-32 belongs
// to good.sfc and bad.sfc fails it.
TEST_F(LauncherModelSidecars, OnlyAFileThatMeetsEveryExpectationIsRemembered)
{
    const std::string good = make_rom("good.sfc", 1);
    const std::vector<uint8_t> good_bytes = rom_;
    const std::string bad = make_rom("bad.sfc", 2);
    rom_ = good_bytes;
    TirvoLauncherCDescriptor d = crc_descriptor();
    write_text(work_ / "rom.cfg", "old\n");

    launcher_model_init(&model(), nullptr, &d, bad.c_str());
    launcher_model_commit(&model(), nullptr);
    EXPECT_EQ(read_text(work_ / "rom.cfg"), "old\n") << "a failing file keeps the old sidecar";
    EXPECT_FALSE(fs::exists(exe_dir_ / "rom.cfg"));

    // A SHA-256 expectation beside the CRC-32 must hold too.
    static const uint8_t kOtherDigest[1][32] = {{1}};
    d.expected_sha256 = kOtherDigest;
    d.sha256_count = 1;
    launcher_model_init(&model(), nullptr, &d, good.c_str());
    EXPECT_EQ(model().crc32_match, 1);
    launcher_model_commit(&model(), nullptr);
    EXPECT_EQ(read_text(work_ / "rom.cfg"), "old\n");

    // No expectation at all: the file is remembered as it is.
    TirvoLauncherCDescriptor plain = {};
    launcher_model_init(&model(), nullptr, &plain, bad.c_str());
    launcher_model_commit(&model(), nullptr);
    EXPECT_EQ(read_text(work_ / "rom.cfg"), bad + "\n");

    // A write that fails keeps the old sidecar whole.
    write_text(work_ / "rom.cfg", "old\n");
    fail_writes_after(4);
    launcher_model_commit(&model(), nullptr);
    EXPECT_EQ(read_text(work_ / "rom.cfg"), "old\n");
    EXPECT_EQ(testsupport::file_names(work_), std::vector<std::string>{"rom.cfg"});
}

// Each commit must write nothing in either folder: one with the setup wizard offered, one for a
// disc-based profile.
TEST_F(LauncherModelSidecars, DiscSetsAndTheSetupWizardRememberNothingAtCommit)
{
    const std::string rom = make_rom("game.cue");
    TirvoLauncherCDescriptor d = {};
    d.setup_offered = 1;
    launcher_model_init(&model(), nullptr, &d, rom.c_str());
    launcher_model_commit(&model(), nullptr);
    d.setup_offered = 0;
    d.system_label = "PLAYSTATION";
    launcher_model_init(&model(), nullptr, &d, rom.c_str());
    launcher_model_commit(&model(), nullptr);
    EXPECT_EQ(testsupport::file_names(work_), std::vector<std::string>{});
    EXPECT_EQ(testsupport::file_names(exe_dir_), std::vector<std::string>{});
}

// Records the arguments of the two persist hooks and how often each ran.
struct PersistCalls {
    std::vector<std::string> discs;
    std::string game, bios;
    int rom_calls = 0, disc_calls = 0;
};

// Both disc paths lie in a folder that does not exist. The chosen game path replaces disc 1's
// path, and a stale bios.cfg is made ready to be overwritten.
TEST_F(LauncherModelSidecars, SetupSidecarsRememberGameDiscsAndBios)
{
    const fs::path relaunch_dir = root_ / "next";
    fs::create_directories(relaunch_dir);
    static const std::string a = (fs::temp_directory_path() / "no-such-dir" / "Game (Disc 1).cue").string();
    static const std::string b = (fs::temp_directory_path() / "no-such-dir" / "Game (Disc 2).cue").string();
    const TirvoLauncherCDisc discs[] = {{1, nullptr, a.c_str()}, {2, nullptr, b.c_str()}};
    PersistCalls calls;
    TirvoLauncherCDescriptor d = {};
    d.system_label = "PLAYSTATION";
    d.uses_bios = 1;
    d.disc_set = discs;
    d.disc_count = 2;
    d.hook_user = &calls;
    d.persist_discs_hook = [](void *u, const char *const *paths, int32_t count, const char *bios) {
        auto &c = *static_cast<PersistCalls *>(u);
        c.disc_calls++;
        c.discs.assign(paths, paths + count);
        c.bios = bios;
    };
    d.persist_rom_hook = [](void *u, const char *game, const char *bios) {
        auto &c = *static_cast<PersistCalls *>(u);
        c.rom_calls++;
        c.game = game;
        c.bios = bios;
    };
    launcher_model_init(&model(), nullptr, &d, nullptr);
    launcher_model_set_rom(&model(), "/games/picked.cue");
    // The folder of `relaunch_exe` is a third place where the sidecars are written, beside the
    // working folder and the program's folder.
    std::strcpy(model().relaunch_exe, (relaunch_dir / "voltaris").c_str());
    std::strcpy(model().settings.bios_path, "/bios/scph.bin");
    write_text(work_ / "bios.cfg", "stale\n");

    // Neither disc file exists: disc.cfg gets the game path.
    lm_persist_setup_sidecars(&model());
    // With neither disc readable, disc.cfg holds only the game path. The disc hook still gets both
    // entries, with the chosen path as disc 1.
    for (const fs::path &dir : {work_, exe_dir_, relaunch_dir}) {
        SCOPED_TRACE(dir.string());
        EXPECT_EQ(read_text(dir / "rom.cfg"), "/games/picked.cue\n");
        EXPECT_EQ(read_text(dir / "disc.cfg"), "/games/picked.cue\n");
        EXPECT_EQ(read_text(dir / "bios.cfg"), "/bios/scph.bin\n");
    }
    EXPECT_EQ(calls.disc_calls, 1);
    EXPECT_EQ(calls.rom_calls, 0);
    ASSERT_EQ(calls.discs.size(), 2u);
    EXPECT_EQ(calls.discs[0], "/games/picked.cue") << "the chosen file became disc 1's path";
    EXPECT_EQ(calls.discs[1], b);

    // One disc file readable: the list; no BIOS: bios.cfg goes.
    const std::string disc2 = make_rom("Game (Disc 2).cue");
    launcher_model_set_disc_path(&model(), 1, disc2.c_str());
    model().settings.bios_path[0] = 0;
    lm_persist_setup_sidecars(&model());
    EXPECT_EQ(read_text(work_ / "disc.cfg"), "/games/picked.cue\n" + disc2 + "\n");
    EXPECT_FALSE(fs::exists(work_ / "bios.cfg"));
    EXPECT_FALSE(fs::exists(relaunch_dir / "bios.cfg"));
    EXPECT_EQ(calls.bios, "");

    // Kept external: the hooks alone; a single game goes to the ROM hook.
    fs::remove_all(work_);
    fs::create_directories(work_);
    TirvoLauncherCDescriptor single = d;
    single.disc_set = nullptr;
    single.disc_count = 0;
    single.sidecars_external = 1;
    launcher_model_init(&model(), nullptr, &single, disc2.c_str());
    lm_persist_setup_sidecars(&model());
    EXPECT_EQ(testsupport::file_names(work_), std::vector<std::string>{});
    EXPECT_EQ(calls.rom_calls, 1);
    EXPECT_EQ(calls.game, disc2);
}

// Joins a folder and a name into a 64-byte buffer. Only "/" counts as a separator, so "/a/b" and
// "/a/b/" both give "/a/b/rom.cfg".
TEST_F(LauncherModelSidecars, SidecarPathsAndReads)
{
    char buf[64];
    struct Case {
        const char *dir, *name, *want;
    };
    // A name with a "/" is used as it stands, and a null or empty folder gives the bare name.
    const Case cases[] = {
        {"/a/b", "rom.cfg", "/a/b/rom.cfg"}, {"/a/b/", "rom.cfg", "/a/b/rom.cfg"},
        {"/a", "sub/rom.cfg", "sub/rom.cfg"},
        // "/" alone separates: a backslash or a colon is part of a name here.
        {"C:\\x\\", "rom.cfg", "C:\\x\\/rom.cfg"}, {"/a", "sub\\rom.cfg", "/a/sub\\rom.cfg"},
        {"/a", "D:rom.cfg", "/a/D:rom.cfg"},
        {nullptr, "rom.cfg", "rom.cfg"}, {"", "rom.cfg", "rom.cfg"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(lm_cache_candidate_path(c.dir, c.name, buf, sizeof buf)) << c.name;
        EXPECT_STREQ(buf, c.want);
    }
    // An empty name is refused. A 60-character folder plus "/rom.cfg" is 68 characters, which
    // cannot fit 64 bytes, so that call fails too.
    EXPECT_FALSE(lm_cache_candidate_path("/a", "", buf, sizeof buf));
    EXPECT_FALSE(lm_cache_candidate_path(std::string(60, 'd').c_str(), "rom.cfg", buf, sizeof buf));

    char dir[256];
    ASSERT_TRUE(lm_exe_dir(dir, sizeof dir));
    EXPECT_EQ(std::string(dir), exe_dir_.string());

    // The first line counts only when it names a readable file.
    const std::string rom = make_rom("x.sfc");
    char out[1024];
    write_text(work_ / "rom.cfg", "\n" + rom + "\n");
    EXPECT_FALSE(lm_try_cached_rom_name("rom.cfg", out, sizeof out));
    write_text(work_ / "rom.cfg", rom);
    ASSERT_TRUE(lm_try_cached_rom_name("rom.cfg", out, sizeof out));
    EXPECT_STREQ(out, rom.c_str());
    EXPECT_FALSE(lm_try_cached_rom_name("rom.cfg", out, 4)) << "does not fit";

    // Writing a path of 1,100 characters or more does nothing; an empty text deletes, except in a copy of
    // the program that keeps nothing.
    EXPECT_TRUE(lm_write_sidecar_in_dir(nullptr, std::string(1100, 'n').c_str(), "x"));
    platform_files_refuse_changes(true);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(lm_write_sidecar_in_dir(work_.c_str(), "rom.cfg", ""));
    EXPECT_FALSE(lm_write_sidecar_in_dir(work_.c_str(), "rom.cfg", "/elsewhere.sfc"));
    const std::string refused = testing::internal::GetCapturedStderr();
    platform_files_refuse_changes(false);
    EXPECT_EQ(testsupport::read_text(work_ / "rom.cfg"), rom);
    EXPECT_NE(refused.find("[launcher] could not remove " + (work_ / "rom.cfg").string() + ": "), std::string::npos)
        << refused;
    // An empty text deletes the file. Deleting a file that is already gone still reports success.
    EXPECT_TRUE(lm_write_sidecar_in_dir(work_.c_str(), "rom.cfg", ""));
    EXPECT_FALSE(fs::exists(work_ / "rom.cfg"));
    EXPECT_TRUE(lm_write_sidecar_in_dir(work_.c_str(), "rom.cfg", ""));
}

// A file at a path of exactly `length` characters under root, through folders of 200-character names.
std::string file_at_length(const fs::path &root, size_t length)
{
    fs::create_directories(root);
    std::string path = root.string();
    while (length - path.size() > 202) {
        path += "/" + std::string(200, 'd');
        fs::create_directories(path);
    }
    path += "/" + std::string(length - path.size() - 1, 'f');
    testsupport::write_file(path, pattern_bytes(0x8000, 5));
    return path;
}

// rom.cfg naming a game by a path longer than the launcher holds (511 characters in the model, 1,023 in a
// sidecar line): no reader takes it cut short, which would name another file (a decoy put exactly there),
// the next sidecar is tried instead, and choosing such a path is refused with a message.
TEST_F(LauncherModelSidecars, APathTooLongToHoldIsNeverUsedCutShort)
{
    // Each case writes a real file at the long path and a decoy file at each cut length. rom.cfg
    // in both folders names the long path, and disc.cfg names the fallback.
    const std::string fallback = make_rom("fallback.sfc", 3);
    struct Case {
        const char *what;
        size_t length, cut;
    } cases[] = {
        {"longer than the model holds", 600, 511},
        {"longer than a sidecar line", 1100, 1023},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string game = file_at_length(root_ / c.what, c.length);
        // A cut can land on a folder that file_at_length created, so a decoy is written only where
        // nothing exists yet.
        for (size_t cut : {c.cut, size_t{511}}) {
            if (!fs::exists(game.substr(0, cut)))
                testsupport::write_file(game.substr(0, cut), pattern_bytes(64, 9));
        }
        write_text(work_ / "rom.cfg", game + "\n");
        write_text(exe_dir_ / "rom.cfg", game + "\n");
        write_text(work_ / "disc.cfg", fallback + "\n");

        // Both rom.cfg files are passed over with a message, and disc.cfg's fallback is chosen.
        testing::internal::CaptureStderr();
        launcher_model_init(&model(), nullptr, nullptr, nullptr);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_STREQ(model().game_path, fallback.c_str());
        EXPECT_NE(err.find("more than the launcher takes"), std::string::npos) << err;

        // Each reader of rom.cfg gives the whole path or nothing.
        char out[2048] = "";
        if (lm_try_cached_rom_name("rom.cfg", out, sizeof out)) {
            EXPECT_EQ(std::string(out), game);
        }
        char host[1024] = "";
        testing::internal::CaptureStderr();
        if (corvane_rom_cache_read(host, sizeof host)) {
            EXPECT_EQ(std::string(host), game);
        }
        testing::internal::GetCapturedStderr();

        // Choosing the long path directly is refused. The previous choice stays and the status
        // text reports the length.
        launcher_model_set_rom(&model(), game.c_str());
        EXPECT_STREQ(model().game_path, fallback.c_str()) << "the choice before stays";
        EXPECT_NE(std::string(model().status_text).find("too long"), std::string::npos) << model().status_text;
    }
}

// On this system a backslash is part of a name: the program's folder (where rom.cfg is kept beside it and
// where the host reads it) is not cut there.
TEST_F(LauncherModelSidecars, ABackslashInTheProgramsFolderIsPartOfItsName)
{
    const fs::path folder = root_ / "my\\games";
    fs::create_directories(folder);
    const std::string exe = (folder / "voltaris").string();
    platform_paths_override_module_file_name(exe.c_str());
    char dir[1024];
    ASSERT_TRUE(lm_exe_dir(dir, sizeof dir));
    EXPECT_EQ(std::string(dir), folder.string());

    // Commit writes rom.cfg in that folder, and the host's reader must find it there.
    const std::string rom = make_rom("good.sfc");
    TirvoLauncherCDescriptor d = crc_descriptor();
    launcher_model_init(&model(), nullptr, &d, rom.c_str());
    launcher_model_commit(&model(), nullptr);
    EXPECT_EQ(read_text(folder / "rom.cfg"), rom + "\n");
    char cached[1024];
    ASSERT_EQ(corvane_rom_cache_read(cached, sizeof cached), 1);
    EXPECT_STREQ(cached, rom.c_str());

    // Preselected from there, with nothing in the working folder.
    fs::remove(work_ / "rom.cfg");
    // With the working folder's rom.cfg removed, preselection must read the copy in the backslash
    // folder.
    launcher_model_init(&model(), nullptr, &d, nullptr);
    EXPECT_STREQ(model().game_path, rom.c_str());
}

// ---- BIOS status ----

TEST_F(LauncherModelSidecars, BiosCheckWithoutHooks)
{
    // Without a check hook, the status depends only on whether a BIOS is used and whether its path
    // names a file. An empty path counts as usable with the fallback message.
    // `launcher_model_bios_missing` is true only when a BIOS is used and not ok.
    const std::string bios = make_rom("bios.bin");
    struct Case {
        bool uses_bios;
        std::string path;
        uint8_t ok;
        const char *text;
    };
    const Case cases[] = {
        {false, "/no/such/bios.bin", 1, ""},
        {true, "/no/such/bios.bin", 0, "BIOS file not found."},
        {true, "", 1, "Using OpenBIOS."},
        {true, bios, 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        TirvoLauncherCDescriptor d = {};
        d.uses_bios = c.uses_bios;
        LauncherSettings s = {};
        std::strcpy(s.bios_path, c.path.c_str());
        launcher_model_init(&model(), &s, &d, nullptr);
        EXPECT_EQ(model().bios_ok, c.ok);
        EXPECT_STREQ(model().bios_status_text, c.text);
        EXPECT_EQ(launcher_model_bios_missing(&model()), c.uses_bios && !c.ok);
    }
}

// As the model tests above: rom.cfg is looked for in folders of the test's own.
class LauncherModelBios : public ModelInTempDirs {};

TEST_F(LauncherModelBios, CheckHookResults)
{
    struct Case {
        int32_t ran;
        BiosCheck answer;
        const char *path;
        const char *label;
        uint8_t ok, rebuild, built_in;
        const char *text;
    };
    // When the hook reports it did not run, the failure text is shown whatever it wrote. Otherwise
    // the hook's own text becomes the status. An empty path gives the fallback text without a
    // label, and no text with one. A built-in BIOS makes `launcher_model_bios_applies` false.
    const Case cases[] = {
        {0, {1, 0, "", 0, 0}, "/b.bin", nullptr, 0, 0, 0, "BIOS verification failed."},
        {1, {0, 1, "Needs compiling", 1, 0}, "/b.bin", nullptr, 0, 1, 0, "Needs compiling"},
        {1, {1, 0, "", 1, 0}, "", nullptr, 1, 0, 0, "Using OpenBIOS."},
        {1, {1, 0, "", 1, 0}, "", "SCPH-1001", 1, 0, 0, ""},
        {1, {0, 0, "Built in", 0, 1}, "/b.bin", nullptr, 1, 0, 1, "Built in"},
    };
    // The hook is a captureless lambda and cannot capture `c`. The current case and the game
    // argument it receives therefore pass through these statics.
    static const Case *s_case = nullptr;
    static std::string s_game;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        s_case = &c;
        TirvoLauncherCDescriptor d = {};
        d.uses_bios = 1;
        d.bios_label = c.label;
        d.bios_check_hook = [](void *, const char *, const char *game, BiosCheck *out) {
            s_game = game;
            *out = s_case->answer;
            return s_case->ran;
        };
        LauncherSettings s = {};
        std::strcpy(s.bios_path, c.path);
        auto m = std::make_unique<LauncherModel>();
        launcher_model_init(m.get(), &s, &d, nullptr);
        EXPECT_EQ(m->bios_ok, c.ok);
        EXPECT_EQ(m->bios_needs_rebuild, c.rebuild);
        EXPECT_EQ(m->bios_built_in, c.built_in);
        EXPECT_STREQ(m->bios_status_text, c.text);
        EXPECT_EQ(s_game, "") << "no game file chosen";
        EXPECT_EQ(launcher_model_bios_applies(m.get()), !c.built_in);
    }
    // Both texts come back even for a null model, so they depend on no model state.
    EXPECT_STREQ(launcher_model_bios_prepare_button(nullptr), "Prepare BIOS");
    EXPECT_STREQ(launcher_model_bios_prepare_title(nullptr), "Prepare this BIOS");
}

}  // namespace
