// The controller configuration page in the headless fixture: the pad-code texts, the gyro meter, the dead
// zone slider's range, which cards a profile and player get, the source list built over fake and
// remembered pads, the binding grid and its auto map, the pad keys the game takes first (from its own
// reading of config.ini and config.local.ini in the test's folder), the disc console's tables, and the
// pad-profile buttons on a spy of the profile operations.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bindings/launcher_binds.h"
#include "bindings/psx_pad_binds.h"
#include "host/qrv_config.h"
#include "launcher/launcher_input_sources.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_peripherals.h"
#include "launcher/launcher_platform_sdl3.h"
#include "launcher_ui/launcher_backend.h"
#include "launcher_ui/ui_capture.h"
#include "launcher_ui/ui_controller_config.h"
#include "launcher_ui/ui_panels.h"
#include "support/ui_fixture.h"
#include "tests/launcher_ui/ui_pick_fixture.h"

using testsupport::PanelUi;
namespace fs = std::filesystem;

namespace {

std::string pad_text(int code, size_t size = 96)
{
    char out[96];
    settings_pad_label(code, out, size);
    return out;
}

TEST(PadLabel, CodesReadAsButtonsAxesAndChords)
{
    const std::string b0 = settings_pad_button_label(0);
    const std::string b1 = settings_pad_button_label(1);
    const std::string axis0 = SDL_GetGamepadStringForAxis(SDL_GAMEPAD_AXIS_LEFTX);
    struct Case {
        int code;
        std::string text;
    } cases[] = {
        {0, "(unbound)"},    {-5, "(unbound)"},       {1, b0}, {101, axis0 + "+"}, {100, axis0 + "-"},
        {1000, "(unbound)"}, {1003, b0 + " + " + b1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pad_text(c.code), c.text) << c.code;
    // SDL's names with the five the launcher renames.
    struct Rename {
        SDL_GamepadButton button;
        const char *text;
    } renames[] = {{SDL_GAMEPAD_BUTTON_BACK, "select"},
                   {SDL_GAMEPAD_BUTTON_LEFT_STICK, "l3"},
                   {SDL_GAMEPAD_BUTTON_RIGHT_STICK, "r3"},
                   {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, "l1"},
                   {SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, "r1"}};
    for (const Rename &r : renames)
        EXPECT_EQ(pad_text(r.button + 1), r.text) << r.button;
    // A long chord is cut, and a small buffer still ends in a terminator.
    EXPECT_LE(pad_text(1000 + 0x3fffffff).size(), 95u);
    EXPECT_EQ(pad_text(1003, 4), (b0 + " + " + b1).substr(0, 3));
}

TEST(GyroOutput, ScaledInvertedAndClamped)
{
    EXPECT_EQ(gyro_output(15.0f, 1.0f), -1536.0f);
    EXPECT_EQ(gyro_output(-15.0f, 1.0f), 1536.0f);
    EXPECT_EQ(gyro_output(-6.0f, 1.0f), 768.0f);
    EXPECT_EQ(gyro_output(-6.0f, 0.25f), 192.0f);
}

// ---- the page on a model from a test descriptor ----

class ConfigPage : public testing::Test {
  protected:
    void SetUp() override
    {
        // The pad stores the page opens (input.ini) lie in the working directory: a folder of the test's own.
        saved_cwd_ = fs::current_path();
        fs::current_path(dir_.path());
        g_pad_count = 0;
        std::memset(g_pads, 0, sizeof g_pads);
        ui_set_controller_profile_ops(nullptr);
    }
    void TearDown() override
    {
        g_pad_count = 0;
        binding_automap_stop();
        ui_set_controller_profile_ops(nullptr);
        fs::current_path(saved_cwd_);
    }
    LauncherModel &build(const char *system = "SUPER NINTENDO", const char *code = "SNES")
    {
        descriptor_ = testsupport::test_descriptor(system, code);
        model_ = std::make_unique<LauncherModel>();
        std::memset(model_.get(), 0, sizeof(LauncherModel));
        launcher_model_init(model_.get(), nullptr, &descriptor_, nullptr);
        ui_.set_body([this] { panel_controller_config_draw(model_.get(), &ui_.theme()); });
        return *model_;
    }
    // The cards drawn in the last frame, in order.
    std::vector<std::string> cards()
    {
        std::vector<std::string> out;
        for (const char *id : {"cfg_src", "cfg_pak", "cfg_mouse", "cfg_motion", "cfg_camera", "cfg_binds", "cfg_zapper",
                               "cfg_assist_binds"})
            if (ui_.find(std::string("##test_root/") + id))
                out.push_back(id);
        return out;
    }
    bool shows(const std::string &text) { return ui_.last_text().find(text) != std::string::npos; }
    // Player 1 on the keyboard with these keys for the twelve SNES rows, in the settings block, and none of
    // the game's keys until a test gives some.
    LauncherModel &keyboard_player(const std::vector<SDL_Scancode> &keys)
    {
        LauncherModel &m = build();
        m.settings_bindings = 1;
        m.settings.player_source[0] = kLauncherSourceKeyboard;
        for (size_t i = 0; i < keys.size(); i++)
            m.settings.key_codes[0][i] = keys[i];
        std::memset(m.hotkey_labels, 0, sizeof m.hotkey_labels);
        m.game_key_count = 0;
        return m;
    }
    // The game's keys, as it reads these settings files from the test's folder (the working directory);
    // an empty local text: no config.local.ini.
    void read_game_keys(const std::string &config, const std::string &local = "")
    {
        testsupport::write_text(dir_.path() / "config.ini", config);
        if (local.empty())
            fs::remove(dir_.path() / "config.local.ini");
        else
            testsupport::write_text(dir_.path() / "config.local.ini", local);
        launcher_binds_keep_config_path(nullptr);
        launcher_binds_load_hotkeys(model_.get());
    }
    void add_pad(int32_t id, const char *name, const char *guid, bool gyro = false, float rate = 0)
    {
        LauncherGamepad &p = g_pads[g_pad_count++];
        p = LauncherGamepad{};
        p.instance_id = id;
        std::snprintf(p.name, sizeof p.name, "%s", name);
        std::snprintf(p.guid, sizeof p.guid, "%s", guid);
        p.gyro_valid = gyro;
        p.gyro = rate;
    }
    void on_pad(int player, int32_t id, const char *guid)
    {
        model_->settings.player_source[player] = kLauncherSourceGamepad;
        model_->pad_index[player] = id;
        std::snprintf(model_->settings.player_guid[player], 40, "%s", guid);
    }

    testsupport::TempDir dir_;
    fs::path saved_cwd_;
    TirvoLauncherCDescriptor descriptor_{};
    std::unique_ptr<LauncherModel> model_;
    PanelUi ui_;
};

// A mods table with one feature, camera controls enabled or not.
struct CameraMods {
    static inline bool enabled = true;
    TirvoLauncherCModCallbacks table{};
    CameraMods()
    {
        table.feature_count = [](void *) { return 2; };
        table.feature_at = [](void *, int32_t i, TirvoLauncherCModFeature *f) {
            f->enabled = i == 1 ? enabled : 1;
            f->camera_controls = i == 1;
            return (int32_t)1;
        };
    }
};

TEST_F(ConfigPage, CardsByProfilePlayerAndOffers)
{
    CameraMods mods;
    struct Case {
        const char *what;
        int player;
        int source;
        bool camera_enabled;
        bool hidden;
        std::vector<std::string> want;
    } cases[] = {
        {"p1 keyboard",
         0,
         1,
         true,
         false,
         {"cfg_src", "cfg_mouse", "cfg_motion", "cfg_camera", "cfg_binds", "cfg_zapper"}},
        {"p2 keyboard", 1, 1, true, false, {"cfg_src", "cfg_mouse", "cfg_binds", "cfg_zapper"}},
        {"p1 gamepad", 0, 2, true, false, {"cfg_src", "cfg_motion", "cfg_camera", "cfg_binds", "cfg_zapper"}},
        {"camera feature off", 0, 1, false, false, {"cfg_src", "cfg_mouse", "cfg_motion", "cfg_binds", "cfg_zapper"}},
        {"bindings hidden", 0, 1, true, true, {"cfg_src", "cfg_mouse", "cfg_motion", "cfg_camera"}},
    };
    for (const Case &c : cases) {
        LauncherModel &m = build();
        m.mouse_offered = 1;
        m.gyro_offered = 1;
        m.zapper_offered = 1;
        m.mods = &mods.table;
        m.bindings_hidden = c.hidden;
        m.config_player = c.player;
        m.settings.player_source[c.player] = c.source;
        CameraMods::enabled = c.camera_enabled;
        ui_.frames(2);
        EXPECT_EQ(cards(), c.want) << c.what;
    }
    CameraMods::enabled = true;
}

TEST_F(ConfigPage, ARefusedKeyIsExplainedAboveTheBindings)
{
    LauncherModel &m = build();
    launcher_model_refuse_entry(&m, kEntryHotkey, "Fullscreen", "#", "config.ini");
    ui_.frames(2);
    EXPECT_FALSE(shows("not changed")) << "the hotkeys page's note";
    launcher_model_refuse_entry(&m, kEntryBinding, "Key", ",", "keybinds.ini");
    ui_.frames(2);
    EXPECT_TRUE(shows("Key not changed: keybinds.ini would not read \",\" back as written.")) << ui_.last_text();
    EXPECT_EQ(cards().back(), "cfg_binds");
}

TEST_F(ConfigPage, CameraKeyStartsItsCaptureAndShowsTheListeningState)
{
    CameraMods mods;
    LauncherModel &m = build();
    m.mods = &mods.table;
    ui_.frames(2);
    EXPECT_TRUE(shows("Toggle Voxel 3D"));
    EXPECT_TRUE(shows("Right stick right"));
    std::vector<testsupport::UiItem> keys;
    for (const testsupport::UiItem &it : ui_.ui().items())
        if (it.label.size() > 5 && it.label.compare(it.label.size() - 5, 5, "##cam") == 0)
            keys.push_back(it);
    ASSERT_EQ(keys.size(), 12u);
    const ImVec2 at((keys[3].min.x + keys[3].max.x) / 2, (keys[3].min.y + keys[3].max.y) / 2);
    ui_.click_at(at);
    EXPECT_TRUE(m.camera_capture_active);
    EXPECT_EQ(m.camera_capture_index, 3);
    EXPECT_NE(ui_.find("[ press a key... ]"), nullptr);
    EXPECT_TRUE(shows("Listening... (Esc cancels, Backspace unbinds)"));
    launcher_model_cancel_camera_capture(&m);
    ui_.frames(1);
    EXPECT_EQ(ui_.find("[ press a key... ]"), nullptr);
}

TEST_F(ConfigPage, ShortcutCardFollowsTheDiscConsolesPad)
{
    static const char *const names[] = {"Save state", "Load state"};
    LauncherModel &m = build("PLAYSTATION", "PSX");
    m.assist_action_count = 2;
    m.assist_labels = names;
    m.settings.assist_pads[0] = 7;
    m.settings.player_source[0] = kLauncherSourceKeyboard;
    ui_.frames(2);
    EXPECT_FALSE(assist_pad_column_available(&m));
    EXPECT_TRUE(shows("Controller shortcuts hidden: set Player 1's input source to a gamepad."));

    // Player 1 on a pad that is connected: the column with "select + " and the chord hint.
    add_pad(41, "Pad", "0300aa");
    on_pad(0, 41, "0300aa");
    ui_.frames(2);
    EXPECT_TRUE(assist_pad_column_available(&m));
    EXPECT_NE(ui_.find(std::string("select + ") + settings_pad_button_label(6)), nullptr);
    EXPECT_TRUE(shows("Single-button shortcuts fire with Select held"));

    // Its pad gone: hidden with the other reason.
    g_pad_count = 0;
    ui_.frames(2);
    EXPECT_TRUE(shows("Controller shortcuts hidden: Player 1's gamepad is not connected."));

    // Another console: the label alone, no hint.
    LauncherModel &s = build();
    s.assist_action_count = 2;
    s.assist_labels = names;
    s.settings.assist_pads[0] = 7;
    ui_.frames(2);
    EXPECT_NE(ui_.find(std::string(settings_pad_button_label(6)) + "###pad"), nullptr);
    EXPECT_FALSE(shows("Single-button shortcuts fire"));
}

TEST_F(ConfigPage, GyroMeterCaptionsAndOutput)
{
    LauncherModel &m = build();
    m.gyro_offered = 1;
    m.settings.gyro_sensitivity = 1.0f;
    ui_.frames(2);
    EXPECT_TRUE(shows("No gyro controller detected"));
    EXPECT_TRUE(shows("Output +0 / 1536"));

    add_pad(5, "Motion Pad", "05aa", false);
    on_pad(0, 5, "05aa");
    ui_.frames(2);
    EXPECT_TRUE(shows("Selected controller has no gyro sensor"));

    g_pads[0].gyro_valid = 1;
    g_pads[0].gyro = 15.0f;
    ui_.frames(2);
    EXPECT_TRUE(shows("Motion Pad"));
    EXPECT_TRUE(shows("Output -1536 / 1536   Sensor +15.00 rad/s"));
    // Found by GUID when the instance id is unknown.
    m.pad_index[0] = 0;
    g_pads[0].gyro = -6.0f;
    ui_.frames(2);
    EXPECT_TRUE(shows("Output +768 / 1536"));
}

TEST_F(ConfigPage, DeadzoneSliderWidensAboveFifty)
{
    LauncherModel &m = build();
    auto click_right_end = [&] {
        const testsupport::UiItem *dz = ui_.find("##dz");
        ASSERT_NE(dz, nullptr);
        ui_.click_at(ImVec2(dz->max.x - 1, (dz->min.y + dz->max.y) / 2));
    };
    m.settings.player_deadzone[0] = 60;
    ui_.frames(2);
    click_right_end();
    EXPECT_EQ(m.settings.player_deadzone[0], 100);
    launcher_model_set_deadzone(&m, 0, 50);
    ui_.frames(2);
    click_right_end();
    EXPECT_EQ(m.settings.player_deadzone[0], 50);
}

// ---- source lists ----

SourceKnownPad known(const char *guid, const char *name, bool custom = false)
{
    SourceKnownPad k{};
    std::snprintf(k.guid, sizeof k.guid, "%s", guid);
    std::snprintf(k.name, sizeof k.name, "%s", name);
    k.custom_name = custom;
    return k;
}

std::vector<std::string> labels_of(const SourceEntry *e, int n)
{
    std::vector<std::string> out;
    for (int i = 0; i < n; i++) {
        char label[128];
        source_entry_label(e[i], label, sizeof label);
        out.push_back(label);
    }
    return out;
}

TEST_F(ConfigPage, DiscConsoleSourceListMergesRememberedOwnAndConnectedPads)
{
    LauncherModel &m = build("PLAYSTATION", "PSX");
    add_pad(11, "DualSense", "aa11");
    add_pad(12, "Gamepad", "bb22");
    add_pad(13, "NoGuid", "");
    on_pad(0, 99, "cc33");
    std::snprintf(m.pad_name[0], 64, "Own Stick");
    const SourceKnownPad remembered[] = {
        known("dd44", "Old Pad"),        // not connected
        known("aa11", "Stored Name"),    // connected: the live name replaces it
        known("bb22", "My Pad", true),   // a custom name stays
        known("cc33", "Remembered Own"),  // the player's own pad, listed once
    };
    SourceEntry e[kSourceEntryMax];
    int n = build_source_entries(&m, 0, g_pads, g_pad_count, remembered, 4, e);
    EXPECT_EQ(labels_of(e, n), (std::vector<std::string>{"Old Pad (disconnected)", "DualSense", "My Pad",
                                                         "Remembered Own (disconnected)"}));
    EXPECT_EQ(e[0].instance_id, 0);
    EXPECT_EQ(e[1].instance_id, 11);
    EXPECT_EQ(e[3].instance_id, 0);

    // Without the remembered entry the own pad comes with its own id and name.
    n = build_source_entries(&m, 0, g_pads, g_pad_count, nullptr, 0, e);
    EXPECT_EQ(labels_of(e, n), (std::vector<std::string>{"Own Stick (disconnected)", "DualSense", "Controller"}));
    EXPECT_EQ(e[0].instance_id, 99);
}

TEST_F(ConfigPage, SourceListKeepsThirtyTwoPads)
{
    LauncherModel &m = build("PLAYSTATION", "PSX");
    std::vector<SourceKnownPad> remembered;
    for (int i = 0; i < 33; i++)
        remembered.push_back(known(("g" + std::to_string(i)).c_str(), ("Pad " + std::to_string(i)).c_str()));
    SourceEntry e[kSourceEntryMax];
    int n = build_source_entries(&m, 0, g_pads, 0, remembered.data(), 33, e);
    EXPECT_EQ(n, 32);
    EXPECT_STREQ(e[31].guid, "g31");
}

TEST_F(ConfigPage, SourceComboEntriesByProfileAndPlayer)
{
    auto drawn = [&](int player) {
        ui_.set_body([&, player] { draw_source_selectables(model_.get(), player); });
        ui_.frames(2);
        // The entries, from "None" on (the window's own items come first).
        std::vector<std::string> out;
        for (const testsupport::UiItem &it : ui_.ui().items())
            if (!out.empty() || it.label == "None")
                out.push_back(it.label);
        return out;
    };
    LauncherModel &m = build();
    m.mouse_offered = 1;
    add_pad(21, "Gamepad", "ee55");
    EXPECT_EQ(drawn(0), (std::vector<std::string>{"None", "Keyboard + Mouse", "Keyboard", "Controller"}));
    EXPECT_EQ(drawn(1), (std::vector<std::string>{"None", "Keyboard", "Controller"}));

    // Choosing the pad makes the player a gamepad player with its id and GUID.
    ui_.click("Controller");
    EXPECT_EQ(m.settings.player_source[1], kLauncherSourceGamepad);
    EXPECT_EQ(m.pad_index[1], 21);
    EXPECT_STREQ(m.settings.player_guid[1], "ee55");

    // A gamepad player with no pad known and none plugged in still finds the choice in the list, disabled.
    build();
    g_pad_count = 0;
    model_->settings.player_source[0] = kLauncherSourceGamepad;
    EXPECT_EQ(drawn(0), (std::vector<std::string>{"None", "Keyboard", "Gamepad (disconnected)", "(no gamepad connected)"}));

    // The nes profile keeps SDL's name.
    build("NINTENDO ENTERTAINMENT SYSTEM", "NES");
    add_pad(22, "Gamepad", "");
    EXPECT_EQ(drawn(0).back(), "Gamepad");
}

// A pad the disc console's store remembers but that is not plugged in can still be chosen: the player
// becomes a gamepad player on it with instance id 0.
TEST_F(ConfigPage, RememberedDiscConsolePadIsChosenWhileDisconnected)
{
    tvu_psx_pad_binds_save_profile(launcher_binds_psx_input_ini(), "0300dead0000beef0000000000000000", "Old Pad", 1,
                                   10);
    LauncherModel &m = build("PLAYSTATION", "PSX");
    m.settings.player_source[0] = kLauncherSourceKeyboard;
    ui_.set_body([&] { draw_source_selectables(&m, 0); });
    ui_.frames(2);
    ASSERT_TRUE(ui_.click("Old Pad (disconnected)"));
    EXPECT_EQ(m.settings.player_source[0], kLauncherSourceGamepad);
    EXPECT_EQ(m.pad_index[0], 0);
    EXPECT_STREQ(m.settings.player_guid[0], "0300dead0000beef0000000000000000");
    // Now the player's own pad as well: still one entry.
    ui_.frames(1);
    EXPECT_EQ(ui_.labels("Old Pad").size(), 1u);
}

TEST_F(ConfigPage, PadOfAnotherVisiblePlayerIsTaken)
{
    LauncherModel &m = build("PLAYSTATION", "PSX");
    ASSERT_EQ(launcher_model_visible_player_count(&m), 2);
    on_pad(2, 31, "ff66");  // player 3: not visible without the multitap
    EXPECT_FALSE(source_guid_taken(&m, 0, "ff66"));
    on_pad(1, 31, "ff66");
    EXPECT_TRUE(source_guid_taken(&m, 0, "ff66"));
    EXPECT_FALSE(source_guid_taken(&m, 1, "ff66"));
}

// The nes list offers every connected pad; two pads of one model share a GUID, so the pad slot the player
// chose (instance id + 1) decides which one is the player's, and the GUID only when no slot is known.
TEST_F(ConfigPage, NesPadIsThePlayersBySlotThenByGuid)
{
    LauncherModel &m = build("NINTENDO ENTERTAINMENT SYSTEM", "NES");
    add_pad(5, "Twin", "0300aa");
    add_pad(6, "Twin", "0300aa");
    add_pad(7, "Other", "0300bb");
    struct Case {
        const char *what;
        int source;
        int32_t slot;
        const char *guid;
        std::vector<bool> selected;
    } cases[] = {
        {"slot of the second twin", 2, 7, "0300aa", {false, true, false}},
        {"slot wins over the GUID", 2, 8, "0300aa", {false, false, true}},
        {"slot of no connected pad", 2, 42, "0300aa", {false, false, false}},
        {"no slot: by GUID", 2, 0, "0300aa", {true, true, false}},
        {"no slot, no GUID", 2, 0, "", {false, false, false}},
        {"on the keyboard", 1, 7, "0300aa", {false, false, false}},
    };
    for (const Case &c : cases) {
        m.settings.player_source[1] = c.source;
        m.settings.pad_slot[1] = c.slot;
        std::snprintf(m.settings.player_guid[1], 40, "%s", c.guid);
        std::vector<bool> got;
        for (int i = 0; i < g_pad_count; i++)
            got.push_back(nes_source_selected(&m, 1, g_pads[i]));
        EXPECT_EQ(got, c.selected) << c.what;
    }
    EXPECT_FALSE(nes_source_selected(&m, -1, g_pads[0]));
    EXPECT_FALSE(nes_source_selected(&m, kLauncherMaxPlayers, g_pads[0]));

    // Choosing the second twin in the list gives the player its slot, and only that entry reads as chosen.
    m.settings.player_source[1] = kLauncherSourceNone;
    ui_.set_body([&] { draw_source_selectables(&m, 1); });
    ui_.frames(2);
    const std::vector<std::string> twins = ui_.labels("Twin");
    ASSERT_EQ(twins.size(), 2u);
    const testsupport::UiItem *second = nullptr;
    for (const testsupport::UiItem &it : ui_.ui().items())
        if (it.label == "Twin")
            second = &it;
    ui_.click_at(ImVec2(second->min.x + 10, (second->min.y + second->max.y) / 2));
    EXPECT_EQ(m.settings.player_source[1], kLauncherSourceGamepad);
    EXPECT_EQ(m.settings.pad_slot[1], 7);
    EXPECT_FALSE(nes_source_selected(&m, 1, g_pads[0]));
    EXPECT_TRUE(nes_source_selected(&m, 1, g_pads[1]));
}

// A key called "#" and a pad whose name holds "##" show whole on their buttons, entries and previews, and
// the buttons still start the capture of their own row.
TEST_F(ConfigPage, LabelsWithHashesShowWhole)
{
    ASSERT_STREQ(SDL_GetScancodeName(SDL_SCANCODE_NONUSHASH), "#");
    static const char *const names[] = {"Save state"};
    LauncherModel &m = build();
    m.settings_bindings = 1;
    m.settings.player_source[0] = kLauncherSourceKeyboard;
    m.settings.key_codes[0][1] = SDL_SCANCODE_NONUSHASH;  // Down
    m.assist_action_count = 1;
    m.assist_labels = names;
    m.settings.assist_keys[0] = SDL_SCANCODE_NONUSHASH;
    ui_.frames(2);
    std::vector<testsupport::UiItem> hash_keys;
    for (const testsupport::UiItem &it : ui_.ui().items())
        if (it.label == "###key")
            hash_keys.push_back(it);
    ASSERT_EQ(hash_keys.size(), 2u) << "the grid's Down and the shortcut";
    EXPECT_TRUE(shows("Down [ # ]")) << ui_.last_text();
    EXPECT_TRUE(shows("| Save state | [ # ] |")) << ui_.last_text();
    ui_.click_at(ImVec2(hash_keys[0].min.x + 10, (hash_keys[0].min.y + hash_keys[0].max.y) / 2));
    EXPECT_TRUE(m.capture_active);
    EXPECT_FALSE(m.capture_assist);
    EXPECT_EQ(m.capture_row, 1);
    launcher_model_cancel_capture(&m);

    // A pad named with "##": its entry in the source list and, once chosen, the combo's preview.
    add_pad(9, "Pro##2", "0300cc");
    ui_.set_body([&] { draw_source_selectables(&m, 0); });
    ui_.frames(2);
    EXPECT_TRUE(shows("Pro##2")) << ui_.last_text();
    const testsupport::UiItem *entry = ui_.find("###");  // the entry whose text is drawn apart from its id
    ASSERT_NE(entry, nullptr);
    ui_.click_at(ImVec2(entry->min.x + 10, (entry->min.y + entry->max.y) / 2));
    EXPECT_EQ(m.settings.player_source[0], kLauncherSourceGamepad);
    EXPECT_STREQ(m.pad_name[0], "Pro##2");
    ui_.set_body([this] { panel_controller_config_draw(model_.get(), &ui_.theme()); });
    ui_.frames(2);
    EXPECT_TRUE(shows("Input source { Pro##2 }")) << ui_.last_text();
}

// ---- binding card ----

// The inputs shown by the key buttons of the last frame, in drawing order (host mode names key i "A"+i).
std::vector<int> key_inputs(PanelUi &ui)
{
    std::vector<int> out;
    for (const testsupport::UiItem &it : ui.ui().items()) {
        const size_t at = it.label.find("###key");
        if (at == 1)
            out.push_back(it.label[0] - 'A');
    }
    return out;
}

TEST_F(ConfigPage, SnesGridListsTheInputsColumnByColumn)
{
    LauncherModel &m = build();
    m.settings_bindings = 1;
    m.settings.player_source[0] = kLauncherSourceKeyboard;
    for (int i = 0; i < 12; i++)
        m.settings.key_codes[0][i] = SDL_SCANCODE_A + i;
    ui_.frames(2);
    EXPECT_EQ(key_inputs(ui_), (std::vector<int>{0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11}));
    const testsupport::UiItem *up = ui_.find("A###key");
    const testsupport::UiItem *a = ui_.find("E###key");
    ASSERT_TRUE(up && a);
    EXPECT_NEAR(up->max.x - up->min.x, 160.0f, 0.5f);
    EXPECT_NEAR(up->min.y, a->min.y, 0.5f);

    // A narrow page falls back to one column in input order when the count misses the grid.
    build("SEGA GENESIS", "GENESIS");
    model_->settings_bindings = 1;
    model_->settings.player_source[0] = kLauncherSourceKeyboard;
    for (int i = 0; i < 12; i++)
        model_->settings.key_codes[0][i] = SDL_SCANCODE_A + i;
    ui_.set_body([this] {
        ImGui::BeginChild("narrow", ImVec2(360, 0));
        draw_binding_card(model_.get(), ui_.theme());
        ImGui::EndChild();
    });
    ui_.frames(2);
    std::vector<int> order = key_inputs(ui_);
    ASSERT_FALSE(order.empty());
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    const testsupport::UiItem *first = ui_.find("A###key");
    const testsupport::UiItem *second = ui_.find("B###key");
    ASSERT_TRUE(first && second);
    EXPECT_NEAR(first->min.x, second->min.x, 0.5f);
}

// A key that keybinds.ini did not take keeps its old label; the binding card says why, in the warning
// colour.
TEST_F(ConfigPage, BindingCardShowsWhyAKeyWasNotSaved)
{
    LauncherModel &m = build();
    m.settings.player_source[0] = kLauncherSourceKeyboard;
    const testsupport::UiItem everywhere{0, "", ImVec2(0, 0), ImVec2(1e6f, 1e6f)};
    ui_.frames(2);
    EXPECT_FALSE(testsupport::drawn_in_colour(everywhere, ui_.theme().warn));
    const char kWhy[] = "Could not save to keybinds.ini (Input/output error); the old key is kept.";
    std::snprintf(m.key_save_error, sizeof m.key_save_error, "%s", kWhy);
    ui_.frames(2);
    EXPECT_TRUE(shows(kWhy)) << ui_.last_text();
    EXPECT_TRUE(testsupport::drawn_in_colour(everywhere, ui_.theme().warn));
}

// Without a bind-order grid the inputs run left to right in as many columns of one cell width (label
// column plus a 160-pixel key button and gaps) as the card's width takes, at least 1 and at most 4.
TEST_F(ConfigPage, GridlessCardTakesOneToFourColumnsByWidth)
{
    LauncherModel &m = build("SEGA GENESIS", "GENESIS");
    m.settings_bindings = 1;
    m.settings.player_source[0] = kLauncherSourceKeyboard;
    for (int i = 0; i < 12; i++)
        m.settings.key_codes[0][i] = SDL_SCANCODE_A + i;
    const int count = launcher_model_active_button_count(&m, 0);
    ASSERT_GE(count, 8);
    for (const float cells : {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 9.0f}) {
        const int want = std::clamp((int)cells, 1, 4);
        ui_.set_body([&, cells] {
            float label_w = 70.0f;
            for (int i = 0; i < count; i++)
                label_w = std::max(label_w, ImGui::CalcTextSize(m.profile->pad_buttons[i].label).x + 20.0f);
            const float cell_w = label_w + 160.0f + 16.0f;
            ImGui::BeginChild("page", ImVec2(cells * cell_w + 2.0f * ImGui::GetStyle().WindowPadding.x, 0));
            draw_binding_card(&m, ui_.theme());
            ImGui::EndChild();
        });
        ui_.frames(2);
        // The key buttons by input ("A"+input###key); input k sits in column k mod want of row k / want.
        std::vector<const testsupport::UiItem *> keys(count, nullptr);
        for (const testsupport::UiItem &it : ui_.ui().items())
            if (it.label.find("###key") == 1 && it.label[0] - 'A' < count)
                keys[it.label[0] - 'A'] = &it;
        for (int k = 0; k < count; k++) {
            ASSERT_NE(keys[k], nullptr) << cells << " " << k;
            EXPECT_NEAR(keys[k]->min.x, keys[k % want]->min.x, 0.5f) << cells << " " << k;
            EXPECT_NEAR(keys[k]->min.y, keys[(k / want) * want]->min.y, 0.5f) << cells << " " << k;
        }
        for (int c = 1; c < want; c++)
            EXPECT_GT(keys[c]->min.x, keys[c - 1]->max.x) << cells << " column " << c;
        if (want < count) {
            EXPECT_GT(keys[want]->min.y, keys[0]->max.y) << cells << " a second row";
        }
    }
}

TEST_F(ConfigPage, GameBoyShowsTwoKeySlotsPerInput)
{
    LauncherModel &m = build("GAME BOY", "GB");
    ui_.frames(2);
    const testsupport::UiItem *slot0 = nullptr, *slot1 = nullptr;
    for (const testsupport::UiItem &it : ui_.ui().items()) {
        if (!slot0 && it.label.size() > 3 && it.label.compare(it.label.size() - 3, 3, "##0") == 0)
            slot0 = &it;
        if (!slot1 && it.label.size() > 3 && it.label.compare(it.label.size() - 3, 3, "##1") == 0)
            slot1 = &it;
    }
    ASSERT_TRUE(slot0 && slot1);
    EXPECT_NEAR(slot0->max.x - slot0->min.x, 118.0f, 0.5f);
    EXPECT_NEAR(slot1->max.x - slot1->min.x, 118.0f, 0.5f);
    EXPECT_NEAR(slot1->min.x - slot0->max.x, 6.0f, 0.5f);
    std::string alt = m.key_labels_alt[0][0][0] ? m.key_labels_alt[0][0] : "(unbound)";
    EXPECT_EQ(slot1->label, alt + "###1");
    EXPECT_TRUE(shows("KEYBOARD BINDINGS - PLAYER 1"));
}

TEST_F(ConfigPage, AutoMapStepsOncePerEndedCaptureAndEscapeEndsIt)
{
    LauncherModel &m = build();
    m.settings.player_source[0] = kLauncherSourceKeyboard;
    ui_.frames(2);
    ASSERT_TRUE(ui_.click("Auto Map All"));
    EXPECT_TRUE(m.capture_active);
    EXPECT_EQ(m.capture_row, 0);
    EXPECT_TRUE(shows("Auto Map 1/12 - press Up"));
    // The main loop ends the capture: the next input follows, one per frame.
    launcher_model_cancel_capture(&m);
    ui_.frame();
    EXPECT_EQ(m.capture_row, 1);
    EXPECT_TRUE(shows("Auto Map 2/12 - press Down"));
    EXPECT_NE(ui_.find("Cancel Auto Map"), nullptr);

    // Escape reaches the capture routing, not ImGui: it ends the capture and the sequence.
    LauncherPlatform platform{};
    platform.coord_scale = 1.0f;
    SDL_Event esc{};
    esc.type = SDL_EVENT_KEY_DOWN;
    esc.key.key = SDLK_ESCAPE;
    esc.key.scancode = SDL_SCANCODE_ESCAPE;
    esc.key.down = true;
    EXPECT_FALSE(ui_route_event(&platform, &m, &esc));
    ui_.frame();
    EXPECT_FALSE(m.capture_active);
    EXPECT_EQ(binding_automap_step(), -1);
    EXPECT_NE(ui_.find("Auto Map All"), nullptr);

    // Escape between steps (no capture) is ImGui's and ends it too; Cancel as well.
    ASSERT_TRUE(ui_.click("Auto Map All"));
    launcher_model_cancel_capture(&m);
    ui_.ui().key(ImGuiKey_Escape, true);
    ui_.frame();
    ui_.ui().key(ImGuiKey_Escape, false);
    ui_.frame();
    EXPECT_EQ(binding_automap_step(), -1);
    EXPECT_FALSE(m.capture_active);
    ASSERT_TRUE(ui_.click("Auto Map All"));
    ASSERT_TRUE(ui_.click("Cancel Auto Map"));
    EXPECT_EQ(binding_automap_step(), -1);
    EXPECT_NE(ui_.find("Auto Map All"), nullptr);
}

// ---- the disc console ----

TEST_F(ConfigPage, DiscConsoleKeyTableMarksSharedKeysAndClearsOnRightClick)
{
    static std::vector<std::string> calls;
    calls.clear();
    ControllerProfileOps ops = ui_controller_profile_ops();
    ops.set_button_slot = [](LauncherModel *m, int32_t p, int32_t input, int32_t slot, int32_t code) {
        calls.push_back(std::to_string(p) + "," + std::to_string(input) + "," + std::to_string(slot) + "," +
                        std::to_string(code));
        (slot == 0 ? m->key_labels : m->key_labels_alt)[p - 1][input][0] = 0;
    };
    ui_set_controller_profile_ops(&ops);
    LauncherModel &m = build("PLAYSTATION", "PSX");
    m.settings.player_source[0] = kLauncherSourceKeyboard;
    for (int i = 0; i < 24; i++) {
        std::snprintf(m.key_labels[0][i], kLauncherLabelSize, "K%d", i);
        m.key_labels_alt[0][i][0] = 0;
    }
    const std::string up = m.profile->pad_buttons[0].label, cross = m.profile->pad_buttons[6].label;
    std::snprintf(m.key_labels[0][6], kLauncherLabelSize, "K0");
    EXPECT_EQ(psx_shared_with(&m, 0, 0, 0), cross);
    EXPECT_EQ(psx_shared_with(&m, 0, 6, 0), up);
    EXPECT_EQ(psx_shared_with(&m, 0, 1, 0), "");
    ui_.frames(2);
    EXPECT_TRUE(shows("KEYBOARD BINDINGS - PLAYER 1"));

    // Right click on Cross's primary clears it through the store; Up is no longer shared.
    const testsupport::UiItem *b = ui_.find("K0###0");
    ASSERT_NE(b, nullptr);
    ui_.ui().mouse_move(ImVec2((b->min.x + b->max.x) / 2, (b->min.y + b->max.y) / 2));
    ui_.frame();
    ui_.ui().mouse_button(1, true);
    ui_.frame();
    ui_.ui().mouse_button(1, false);
    ui_.frame();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_TRUE(calls[0] == "1,0,0,0" || calls[0] == "1,6,0,0") << calls[0];
    EXPECT_EQ(psx_shared_with(&m, 0, calls[0] == "1,0,0,0" ? 6 : 0, 0), "");

    // The status line during map all.
    m.capture_active = 1;
    m.capture_row = 0;
    m.capture_slot = 1;
    m.map_all_active = 1;
    ui_.frames(1);
    EXPECT_TRUE(shows("Map an alternate key / mouse button to " + up +
                      " (Esc cancels, Backspace unbinds) \xE2\x80\x94 Map All"));
}

TEST_F(ConfigPage, DiscConsoleKeyTableDrawsSharedKeysInWarnAndNamesTheOthers)
{
    LauncherModel &m = build("PLAYSTATION", "PSX");
    m.settings.player_source[0] = kLauncherSourceKeyboard;
    for (int i = 0; i < 24; i++) {
        std::snprintf(m.key_labels[0][i], kLauncherLabelSize, "K%d", i);
        m.key_labels_alt[0][i][0] = 0;
    }
    // Up's primary key is also Down's alternate and Cross's primary.
    std::snprintf(m.key_labels_alt[0][1], kLauncherLabelSize, "K0");
    std::snprintf(m.key_labels[0][6], kLauncherLabelSize, "K0");
    const std::string up = m.profile->pad_buttons[0].label, down = m.profile->pad_buttons[1].label,
                      cross = m.profile->pad_buttons[6].label;
    ui_.frames(2);
    std::vector<testsupport::UiItem> shared, single;
    for (const testsupport::UiItem &it : ui_.ui().items()) {
        if (it.label == "K0###0" || it.label == "K0###1")
            shared.push_back(it);
        if (it.label == "K1###0" || it.label == "K2###0")
            single.push_back(it);
    }
    ASSERT_EQ(shared.size(), 3u) << "Up and Cross primaries, Down's alternate";
    ASSERT_EQ(single.size(), 2u);
    for (const testsupport::UiItem &it : shared)
        EXPECT_TRUE(testsupport::drawn_in_colour(it, ui_.theme().warn))
            << it.label << " at " << it.min.x << "," << it.min.y;
    for (const testsupport::UiItem &it : single)
        EXPECT_FALSE(testsupport::drawn_in_colour(it, ui_.theme().warn)) << it.label;

    // Each tooltip names the other inputs on that key, in input order. Up's column is left of Cross's.
    struct Hover {
        std::string label;
        bool leftmost;
        std::string others;
    } hovers[] = {{"K0###0", true, down + ", " + cross}, {"K0###0", false, up + ", " + down}, {"K2###0", true, ""}};
    for (const Hover &h : hovers) {
        const testsupport::UiItem *button = nullptr;
        for (const testsupport::UiItem &it : ui_.ui().items())
            if (it.label == h.label && (!button || (h.leftmost ? it.min.x < button->min.x : it.min.x > button->min.x)))
                button = &it;
        ASSERT_NE(button, nullptr) << h.label;
        ui_.ui().mouse_move(ImVec2((button->min.x + button->max.x) / 2, (button->min.y + button->max.y) / 2));
        ui_.frames(3);
        const std::string key = h.label.substr(0, h.label.find('#'));
        EXPECT_TRUE(shows("Primary bind: " + key)) << h.others;
        if (h.others.empty())
            EXPECT_FALSE(shows("Also bound to:"));
        else
            EXPECT_TRUE(shows("Also bound to: " + h.others + "\n")) << ui_.last_text();
    }
}

// A key bound to an input that a program hotkey takes on its own (no Ctrl, Alt or Shift) is drawn in the
// warn colour with a tooltip naming the hotkey; a hotkey that needs a modifier leaves the key to the pad.
TEST_F(ConfigPage, AKeyAHotkeyUsesIsShownAsAConflict)
{
    LauncherModel &m = keyboard_player({SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_P,
                                        SDL_SCANCODE_RSHIFT, SDL_SCANCODE_RETURN, SDL_SCANCODE_X, SDL_SCANCODE_Z,
                                        SDL_SCANCODE_S, SDL_SCANCODE_A, SDL_SCANCODE_F5, SDL_SCANCODE_V});
    // FPS readout's F5 comes before the slot keys' defaults, so the game gives F5 to it.
    read_game_keys("[KeyMap]\nPauseDimmed = p\nWindowBigger = Ctrl+Up\nDisplayPerf = Shift+F5, F5\n");
    ui_.frames(2);
    const LauncherTheme &t = ui_.theme();
    for (const char *label : {"P###key", "F5###key"}) {
        const testsupport::UiItem *button = ui_.find(label);
        ASSERT_NE(button, nullptr) << label;
        EXPECT_TRUE(testsupport::drawn_in_colour(*button, t.warn)) << label;
    }
    for (const char *label : {"Up###key", "Down###key", "X###key"}) {
        const testsupport::UiItem *button = ui_.find(label);
        ASSERT_NE(button, nullptr) << label;
        EXPECT_FALSE(testsupport::drawn_in_colour(*button, t.warn)) << label;
    }
    const testsupport::UiItem *p = ui_.find("P###key");
    ui_.ui().mouse_move(ImVec2((p->min.x + p->max.x) / 2, (p->min.y + p->max.y) / 2));
    ui_.frames(3);
    EXPECT_TRUE(shows("P is also the hotkey \"Pause (dimmed)\"")) << ui_.last_text();

    EXPECT_EQ(hotkey_sharing_key(&m, "Right Shift"), -1);
    EXPECT_EQ(hotkey_sharing_key(&m, "F5"), 9);
    EXPECT_EQ(hotkey_sharing_key(&m, ""), -1);
    EXPECT_EQ(hotkey_sharing_key(&m, "(unbound)"), -1);
    EXPECT_EQ(hotkey_sharing_key(&m, "Keypad +"), 7) << "a key whose name holds a '+' (Volume up's default)";
    EXPECT_EQ(hotkey_sharing_key(nullptr, "P"), -1);
}

// The game takes more keys than the hotkey list shows: the save and load slot keys, and a key that makes one
// of its chords with other pad keys (Select on Left Ctrl, and Ctrl+Up). The card marks those too, and its
// tooltip sends a hotkey's change to where the hotkeys are; a player the game does not read from the
// keyboard has nothing marked.
TEST_F(ConfigPage, SlotKeysAndChordsOfPadKeysAreShownAsConflicts)
{
    // Up, Down, Left, Right, A, B, X, Y, L, R, Start, Select.
    LauncherModel &m = keyboard_player({SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT,
                                        SDL_SCANCODE_X, SDL_SCANCODE_Z, SDL_SCANCODE_S, SDL_SCANCODE_A, SDL_SCANCODE_F5,
                                        SDL_SCANCODE_F3, SDL_SCANCODE_RETURN, SDL_SCANCODE_LCTRL});
    // Reset's R is no pad key; save slot 3 needs Shift, which is no pad key either.
    read_game_keys("[KeyMap]\nWindowBigger = Ctrl+Up\nWindowSmaller = None\nReset = Ctrl+R\n"
                   "Load = None, None, None, None, F5\nSave = ,,Shift+F3\n");
    struct Case {
        const char *button;
        const char *tip;  // null: not marked
    } cases[] = {
        {"F5###key", "F5 is also the game's key for \"Load slot 5\": pressing it runs that, not this input.\n"
                     "Bind another key, or change it under [KeyMap] in config.ini."},
        {"Up###key", "Up with Left Ctrl (pad keys too) is Ctrl+Up, the hotkey \"Window bigger\": pressing them "
                     "together runs the hotkey, not this input.\nBind another key, or change the hotkey in "
                     "Settings, under Hotkeys."},
        {"Left Ctrl###key", nullptr},
        {"F3###key", nullptr},
        {"Down###key", nullptr},
    };
    ui_.frames(2);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        const testsupport::UiItem *button = ui_.find(c.button);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(testsupport::drawn_in_colour(*button, ui_.theme().warn), c.tip != nullptr);
        if (!c.tip)
            continue;
        ui_.ui().mouse_move(ImVec2((button->min.x + button->max.x) / 2, (button->min.y + button->max.y) / 2));
        ui_.frames(3);
        EXPECT_TRUE(shows(c.tip)) << ui_.last_text();
        EXPECT_FALSE(shows("Hotkeys page"));
    }

    m.settings.player_source[0] = kLauncherSourceNone;
    ui_.ui().mouse_move(ImVec2(-100, -100));
    ui_.frames(2);
    for (const char *label : {"F5###key", "Up###key"}) {
        const testsupport::UiItem *button = ui_.find(label);
        ASSERT_NE(button, nullptr) << label;
        EXPECT_FALSE(testsupport::drawn_in_colour(*button, ui_.theme().warn)) << label;
    }
}

// The pad keys are marked by the game's own reading of its keys: config.local.ini's lines add to
// config.ini's (a local Load line does not free the slots config.ini gave), every [KeyMap] line of a key
// counts, the keys no line names have the game's defaults (Ctrl+Up sizes the window, F11 and F12 open the
// browser and rewind), and a game with the save-state-menu keys moves old slot keys as it does.
TEST_F(ConfigPage, PadKeysAreMarkedByTheGamesReadingOfItsKeys)
{
    // Up, Down, Left, Right, A, B, X, Y, L, R, Start, Select.
    LauncherModel &m = keyboard_player({SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT,
                                        SDL_SCANCODE_F2, SDL_SCANCODE_F5, SDL_SCANCODE_F7, SDL_SCANCODE_F11,
                                        SDL_SCANCODE_F12, SDL_SCANCODE_X, SDL_SCANCODE_RETURN, SDL_SCANCODE_LCTRL});
    const std::string slot = "is also the game's key for \"Load slot ";
    const std::string hotkey = "is also the hotkey \"";
    const std::string up = "Up with Left Ctrl (pad keys too) is Ctrl+Up, the hotkey \"Window bigger\"";
    const std::string down = "Down with Left Ctrl (pad keys too) is Ctrl+Down, the hotkey \"Window smaller\"";
    struct Case {
        const char *what;
        std::string config, local;
        bool state_menu;
        // The tooltip's start for each key (empty: not marked), in the order of kKeys.
        std::vector<std::string> tips;
    } cases[] = {
        {"the generated config.ini and config.local.ini's Load = F5", kDefaultConfigIniContent,
         "[KeyMap]\nLoad = F5\n", false,
         {up, down, "F2 " + slot + "2\"", "F5 " + slot + "5\"", "F7 " + slot + "7\"",
          "F11 " + hotkey + "Save states menu\"", "F12 " + hotkey + "Rewind\"", "", "", ""}},
        {"a config.ini without [KeyMap]: the game's defaults", "[Graphics]\nWindowScale = 2\n", "", false,
         {up, down, "F2 " + slot + "2\"", "F5 " + slot + "5\"", "F7 " + slot + "7\"",
          "F11 " + hotkey + "Save states menu\"", "F12 " + hotkey + "Rewind\"", "", "", ""}},
        {"the save-state-menu keys", "[KeyMap]\nLoad = F1,F2,F3,F4,F5,F6,F7,F8,F9,F10\n", "", true,
         {up, down, "F2 " + slot + "2\"", "F5 " + slot + "5\"", "F7 " + hotkey + "Save states menu\"",
          "F11 " + slot + "7\"", "F12 " + slot + "8\"", "", "", ""}},
        {"every line of a key counts, in either file",
         "[KeyMap]\nReset = Ctrl+R\nLoad = None\nWindowBigger = None\nWindowSmaller = None\n[Sound]\nVolume = 5\n"
         "[keymap]\nReset = F2\n",
         "[KeyMap]\nScreenshot = F5\n", false,
         {"", "", "F2 " + hotkey + "Reset\"", "F5 is also the game's key for \"Screenshot\"", "",
          "F11 " + hotkey + "Save states menu\"", "F12 " + hotkey + "Rewind\"", "", "", ""}},
    };
    const char *const kKeys[] = {"Up", "Down", "F2", "F5", "F7", "F11", "F12", "X", "Return", "Left Ctrl"};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        m.state_menu_keys = c.state_menu;
        read_game_keys(c.config, c.local);
        for (size_t i = 0; i < c.tips.size(); i++) {
            const std::string tip = pad_key_conflict(&m, 0, kKeys[i]);
            if (c.tips[i].empty())
                EXPECT_EQ(tip, "") << kKeys[i];
            else
                EXPECT_EQ(tip.rfind(c.tips[i], 0), 0u) << kKeys[i] << ": " << tip;
        }
    }
    // What the card draws follows: F2 in the warn colour.
    ui_.frames(2);
    const testsupport::UiItem *f2 = ui_.find("F2###key");
    ASSERT_NE(f2, nullptr);
    EXPECT_TRUE(testsupport::drawn_in_colour(*f2, ui_.theme().warn));
}

TEST_F(ConfigPage, SharedKeyListRefusesOutOfRangeArguments)
{
    LauncherModel &m = build("PLAYSTATION", "PSX");
    for (int i = 0; i < 24; i++)
        std::snprintf(m.key_labels[0][i], kLauncherLabelSize, "K");
    ASSERT_NE(psx_shared_with(&m, 0, 0, 0), "");
    struct Case {
        int player, input, slot;
    } cases[] = {{-1, 0, 0}, {kLauncherMaxPlayers, 0, 0}, {0, -1, 0}, {0, 24, 0}, {0, 1000, 0}, {0, 0, 2}, {0, 0, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(psx_shared_with(&m, c.player, c.input, c.slot), "") << c.player << " " << c.input << " " << c.slot;
    EXPECT_EQ(psx_shared_with(nullptr, 0, 0, 0), "");
}

TEST_F(ConfigPage, DiscConsolePadTableStatusLine)
{
    LauncherModel &m = build("PLAYSTATION", "PSX");
    on_pad(0, 0, "0300aa");
    m.capture_active = 1;
    m.capture_pad = 1;
    m.capture_row = 6;
    m.map_all_active = 1;
    ui_.frames(2);
    EXPECT_TRUE(shows("GAMEPAD BINDINGS - PLAYER 1"));
    EXPECT_TRUE(shows("Map an input to " + std::string(m.profile->pad_buttons[6].label) +
                      " (Esc cancels, Backspace unbinds) \xE2\x80\x94 Map All"));
    m.capture_wait_release = 1;
    m.map_all_active = 0;
    ui_.frames(1);
    EXPECT_TRUE(shows("Release Button (Esc cancels, Backspace unbinds)"));
    EXPECT_FALSE(shows("Map All\n"));
}

// ---- pad-profile buttons ----

// A launcher run starts with none of the page's leftovers from the run before: no auto map running, no
// "Input Profile Saved!" (timed on ImGui's clock, which starts again at zero in the new run) and no rename
// dialog.
TEST_F(ConfigPage, ANewRunForgetsTheAutoMapTheSavedLineAndTheRenameDialog)
{
    ControllerProfileOps ops = ui_controller_profile_ops();
    ops.save_n64 = [](LauncherModel *, int32_t) {};
    ui_set_controller_profile_ops(&ops);
    LauncherModel &m = build("NINTENDO 64", "N64");
    on_pad(0, 0, "0300aa");
    ui_.frames(2);
    ui_.click("Save Profile");
    ASSERT_TRUE(shows("Input Profile Saved!"));
    ASSERT_TRUE(ui_.click("Auto Map All"));
    ASSERT_EQ(binding_automap_player(), 0);
    ui_.click("Rename Gamepad");
    ui_.frames(2);
    ASSERT_NE(ui_.find("##n64_rename_pad"), nullptr);
    launcher_model_cancel_capture(&m);

    // The next run: a new model drawn on a new ImGui context.
    launcher_ui_forget_run_state();
    auto next = std::make_unique<LauncherModel>();
    std::memset(next.get(), 0, sizeof(LauncherModel));
    launcher_model_init(next.get(), nullptr, &descriptor_, nullptr);
    next->settings.player_source[0] = kLauncherSourceGamepad;
    std::snprintf(next->settings.player_guid[0], 40, "%s", "0300aa");
    PanelUi run;
    run.set_body([&] { panel_controller_config_draw(next.get(), &run.theme()); });
    run.frames(2);
    EXPECT_EQ(binding_automap_step(), -1);
    EXPECT_FALSE(next->capture_active);
    EXPECT_EQ(run.last_text().find("Input Profile Saved!"), std::string::npos);
    EXPECT_EQ(run.find("##n64_rename_pad"), nullptr);
    EXPECT_NE(run.find("Auto Map All"), nullptr);
}

TEST_F(ConfigPage, ProfileButtonsReachTheStoreWithTheOneBasedPlayer)
{
    static std::vector<std::string> calls;
    calls.clear();
    ControllerProfileOps ops = ui_controller_profile_ops();
    ops.save_snes = [](LauncherModel *, int32_t p) { calls.push_back("save " + std::to_string(p)); };
    ops.delete_snes = [](LauncherModel *, int32_t p) { calls.push_back("delete " + std::to_string(p)); };
    ops.rename_snes = [](LauncherModel *, int32_t p, const char *n) {
        calls.push_back("rename " + std::to_string(p) + " " + n);
    };
    ui_set_controller_profile_ops(&ops);
    LauncherModel &m = build();
    m.config_player = 1;
    m.settings.player_source[1] = kLauncherSourceKeyboard;
    ui_.frames(2);
    ui_.click("Save Profile");
    ui_.click("Delete Profile");
    ui_.click("Rename");
    EXPECT_TRUE(calls.empty());

    on_pad(1, 0, "0300bb");
    std::snprintf(m.pad_name[1], 64, "Old");
    ui_.frames(2);
    ui_.click("Save Profile");
    ui_.click("Delete Profile");
    ui_.click("Rename");
    ui_.frames(2);
    ui_.type("##snes_rename_pad", "Arcade Stick");
    ui_.click("OK");
    EXPECT_EQ(calls, (std::vector<std::string>{"save 2", "delete 2", "rename 2 Arcade Stick"}));
}

}  // namespace
