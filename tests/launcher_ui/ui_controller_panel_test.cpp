// The dashboard's controller panel, the assist tools page and the controller pak cards in the headless
// fixture, on models built from test descriptors (and the fake netplay provider for the card titles):
// tab widths and the tab reset, the card and pak card side by side or stacked, the netplay seat in the
// title, the pad picture and mode buttons, the shortcut table by console and pad, the pak grid, the
// Transfer Pak lines, Remove, Use default, and file picks answered at once, cancelled or frames later.
#include <gtest/gtest.h>
#include <SDL3/SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_input_sources.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_peripherals.h"
#include "launcher_ui/ui_assist_tools.h"
#include "launcher_ui/ui_builtin_picker.h"
#include "launcher_ui/ui_capture.h"
#include "launcher_ui/ui_controller_config.h"
#include "launcher_ui/ui_controller_panel.h"
#include "launcher_ui/ui_images.h"
#include "launcher_ui/ui_pak_panel.h"
#include "launcher_ui/ui_panels.h"
#include "support/fake_netplay.h"
#include "support/ui_fixture.h"
#include "tests/launcher_ui/ui_pick_fixture.h"

using testsupport::PanelUi;
using testsupport::UiItem;

namespace {

// Stand-in pictures: distinct texture ids the draw lists can be searched for.
constexpr uint32_t kPadTex = 901, kAnalogTex = 902, kDigitalTex = 903, kTpakTex = 904, kCartTex = 910;

class ControllerPanels : public testing::Test {
protected:
    void SetUp() override
    {
        saved_ = {g_pad, g_pad_analog, g_pad_digital, g_tpak};
        for (int i = 0; i < 5; ++i)
            saved_cart_[i] = g_cart[i];
        g_pad = {kPadTex, 240, 156};
        g_pad_analog = {kAnalogTex, 240, 156};
        g_pad_digital = {kDigitalTex, 240, 156};
        g_tpak = {kTpakTex, 88, 112};
        for (int i = 0; i < 5; ++i)
            g_cart[i] = {kCartTex + (uint32_t)i, 28, 28};
        g_pad_count = 0;
        std::memset(g_pads, 0, sizeof g_pads);
        controller_panel_set_tab(0);
    }
    void TearDown() override
    {
        g_pad = saved_[0];
        g_pad_analog = saved_[1];
        g_pad_digital = saved_[2];
        g_tpak = saved_[3];
        for (int i = 0; i < 5; ++i)
            g_cart[i] = saved_cart_[i];
        g_pad_count = 0;
        controller_panel_set_tab(0);
    }

    LauncherModel &build(const char *system, const char *code, int players = 0)
    {
        descriptor_ = testsupport::test_descriptor(system, code);
        descriptor_.player_count = players;
        model_ = std::make_unique<LauncherModel>();
        std::memset(model_.get(), 0, sizeof(LauncherModel));
        launcher_model_init(model_.get(), nullptr, &descriptor_, nullptr);
        return *model_;
    }
    // Draws `draw` inside a column `width` wide.
    void column(float width, std::function<void()> draw)
    {
        ui_.set_body([width, draw] {
            ImGui::BeginChild("col", ImVec2(width, 0.0f), ImGuiChildFlags_AutoResizeY);
            draw();
            ImGui::EndChild();
        });
    }
    void controller_column(float width)
    {
        column(width, [this] { panel_controller_draw(model_.get(), &ui_.theme()); });
    }
    // The child window `name` of the last frame (its label is the window path "…/name_ID").
    const UiItem *child(const std::string &name)
    {
        const std::string key = "/" + name + "_";
        for (const UiItem &it : ui_.ui().items())
            if (it.label.find(key) != std::string::npos)
                return &it;
        return nullptr;
    }
    // The text was looked up for drawing this frame (exactly).
    bool said(const std::string &text)
    {
        const auto &t = ui_.ui().texts();
        return std::find(t.begin(), t.end(), text) != t.end();
    }
    // The text was looked up, or rendered as part of a line.
    bool drew(const std::string &text)
    {
        const auto &t = ui_.ui().texts();
        return std::find(t.begin(), t.end(), text) != t.end() || ui_.last_text().find(text) != std::string::npos;
    }
    // The last frame drew the texture.
    static bool drew_texture(uint32_t id)
    {
        ImDrawData *data = ImGui::GetDrawData();
        for (ImDrawList *list : data->CmdLists)
            for (const ImDrawCmd &cmd : list->CmdBuffer)
                if (cmd.GetTexID() == (ImTextureID)(intptr_t)id)
                    return true;
        return false;
    }
    static float width_of(const UiItem *it) { return it->max.x - it->min.x; }
    // Clicks the first unlabelled item (a combo whose label is only an id) that lies under the item
    // `above`, and runs the frames a click takes.
    void click_combo_under(const std::string &above)
    {
        const UiItem *anchor = ui_.find(above);
        ASSERT_NE(anchor, nullptr) << above;
        const float below = anchor->max.y;
        ImVec2 at;
        bool found = false;
        for (const UiItem &it : ui_.ui().items())
            if (it.label.empty() && it.min.y >= below && it.max.y - it.min.y < 40.0f) {
                at = ImVec2(it.min.x + 12.0f, (it.min.y + it.max.y) / 2.0f);
                found = true;
                break;
            }
        ASSERT_TRUE(found) << "no combo under " << above;
        ui_.click_at(at);
    }

    TirvoLauncherCDescriptor descriptor_{};
    std::unique_ptr<LauncherModel> model_;
    PanelUi ui_;
    std::array<LauncherTexture, 4> saved_{};
    LauncherTexture saved_cart_[5]{};
};

// ---- controller panel ----

TEST_F(ControllerPanels, TabWidthsFollowTheVisiblePlayers)
{
    struct Case {
        int players;
        float column;
        size_t tabs;
        float width;
    } cases[] = {
        {8, 600.0f, 8, 71.5f},   // (600 - 7 x 4) / 8
        {2, 600.0f, 2, 120.0f},  // capped
        {4, 300.0f, 4, 72.0f},   // (300 - 12) / 4
        {1, 600.0f, 0, 0.0f},    // one player: no tab row
    };
    for (const Case &c : cases) {
        LauncherModel &m = build("PLAYSTATION", "PSX", c.players);
        m.settings.multitap = 1;
        controller_column(c.column);
        ui_.frames(4);
        const std::vector<std::string> tabs = ui_.labels("PLAYER ");
        ASSERT_EQ(tabs.size(), c.tabs) << c.players;
        if (c.tabs) {
            EXPECT_EQ(tabs.back(), "PLAYER " + std::to_string(c.players) + "###ptab" + std::to_string(c.players - 1));
            EXPECT_NEAR(width_of(ui_.find("PLAYER 1###")), c.width, 0.01f) << c.players;
            // The card starts the theme's small gap under the row.
            ASSERT_NE(child("pc"), nullptr);
            EXPECT_NEAR(child("pc")->min.y, ui_.find("PLAYER 1###")->max.y + ui_.theme().gap, 0.01f) << c.players;
        }
        EXPECT_NE(child("player0"), nullptr) << "the first player's card";
    }
}

TEST_F(ControllerPanels, ShownTabFallsBackToPlayerOneWhenItsPlayerGoes)
{
    LauncherModel &m = build("NINTENDO 64", "N64", 4);
    controller_column(600.0f);
    ui_.frames(4);
    ui_.click("PLAYER 3###");
    ui_.frames(4);
    EXPECT_EQ(controller_panel_tab(), 2);
    EXPECT_NE(child("player2"), nullptr);
    m.player_count = 2;
    ui_.frames(4);
    EXPECT_EQ(controller_panel_tab(), 0);
    EXPECT_NE(child("player0"), nullptr);
    EXPECT_EQ(child("player2"), nullptr);
}

TEST_F(ControllerPanels, CardAndPakCardSideBySideFromSixHundredPlusTheGutter)
{
    const float gutter = ui_.theme().pad;
    struct Case {
        float column;
        bool side_by_side;
    } cases[] = {{600.0f + gutter, true}, {599.0f + gutter, false}, {900.0f, true}};
    for (const Case &c : cases) {
        LauncherModel &m = build("NINTENDO 64", "N64", 2);
        launcher_model_toggle_tpak(&m, 0);
        controller_column(c.column);
        ui_.frames(4);
        const UiItem *card = child("pc");
        const UiItem *pak = child("pk0");
        ASSERT_TRUE(card && pak) << c.column;
        if (c.side_by_side) {
            const float half = (c.column - gutter) / 2.0f;
            EXPECT_NEAR(width_of(card), half, 0.01f) << c.column;
            EXPECT_NEAR(width_of(pak), half, 0.01f);
            EXPECT_NEAR(pak->min.x, card->min.x + half + gutter, 0.01f);
            EXPECT_NEAR(pak->min.y, card->min.y, 0.01f);
        } else {
            EXPECT_NEAR(width_of(card), c.column, 0.01f) << c.column;
            EXPECT_NEAR(width_of(pak), c.column, 0.01f);
            EXPECT_NEAR(pak->min.x, card->min.x, 0.01f);
            EXPECT_NEAR(pak->min.y, card->max.y + gutter, 0.01f);
        }
    }
    // Without a pak the half-width card stands alone; on a console without pak ports it takes the column.
    build("NINTENDO 64", "N64", 2);
    controller_column(800.0f);
    ui_.frames(4);
    EXPECT_NEAR(width_of(child("pc")), (800.0f - gutter) / 2.0f, 0.01f);
    EXPECT_EQ(child("pk0"), nullptr);
    build("SUPER NINTENDO", "SNES", 2);
    controller_column(800.0f);
    ui_.frames(4);
    EXPECT_NEAR(width_of(child("pc")), 800.0f, 0.01f);
}

TEST_F(ControllerPanels, HiddenPanelDrawsNothing)
{
    LauncherModel &m = build("SUPER NINTENDO", "SNES", 2);
    m.controller_panel_hidden = 1;
    controller_column(600.0f);
    ui_.frames(4);
    EXPECT_TRUE(ui_.labels("PLAYER ").empty());
    EXPECT_EQ(child("pc"), nullptr);
}

std::string title_of(const LauncherModel &m, int player)
{
    char out[96];
    player_card_title(&m, player, out, sizeof out);
    return out;
}

LobbySeat seat(int32_t slot, const char *name)
{
    LobbySeat s{};
    s.slot = slot;
    std::snprintf(s.name, sizeof s.name, "%s", name);
    return s;
}

TEST_F(ControllerPanels, NetplayTitleNamesTheLocalSeat)
{
    testsupport::FakeNetplayProvider np;
    LauncherModel &m = build("SUPER NINTENDO", "SNES", 2);
    EXPECT_EQ(title_of(m, 0), "PLAYER 1") << "netplay off";
    m.netplay_on = 1;
    EXPECT_EQ(title_of(m, 0), "PLAYER 1 / NETPLAY") << "no table";
    m.netplay = &np.table;

    // The session's local slot comes first.
    np.session.valid = 1;
    np.session.local_slot = 2;
    np.session_filled = 1;
    np.seats = {seat(0, "ann")};
    std::snprintf(m.settings.netplay_name, sizeof m.settings.netplay_name, "ann");
    EXPECT_EQ(title_of(m, 0), "PLAYER 3 / NETPLAY");
    EXPECT_EQ(title_of(m, 1), "PLAYER 2") << "only player 1 carries the seat";

    // Without a session: the seat named like the local player, its slot or else its place in the list.
    np.session_filled = 0;
    np.seats = {seat(4, "zed"), seat(5, "ann"), seat(-1, "bob")};
    EXPECT_EQ(title_of(m, 0), "PLAYER 6 / NETPLAY");
    std::snprintf(m.settings.netplay_name, sizeof m.settings.netplay_name, "bob");
    EXPECT_EQ(title_of(m, 0), "PLAYER 3 / NETPLAY");
    // No name in the settings: the provider's.
    m.settings.netplay_name[0] = 0;
    np.player_name = "zed";
    EXPECT_EQ(title_of(m, 0), "PLAYER 5 / NETPLAY");

    // An invalid session, a negative slot, or no matching seat: seat 1.
    np.session_filled = 1;
    np.session.valid = 0;
    np.player_name = "nobody";
    EXPECT_EQ(title_of(m, 0), "PLAYER 1 / NETPLAY");
    np.session.valid = 1;
    np.session.local_slot = -1;
    EXPECT_EQ(title_of(m, 0), "PLAYER 1 / NETPLAY");
    np.table.seat_at = nullptr;
    np.player_name = "zed";
    EXPECT_EQ(title_of(m, 0), "PLAYER 1 / NETPLAY");

    // A slot with no 1-based seat number is refused: the next rule, else seat 1.
    testsupport::FakeNetplayProvider big;
    m.netplay = &big.table;
    big.session.valid = 1;
    big.session.local_slot = INT32_MAX;
    big.session_filled = 1;
    big.player_name = "zed";
    big.seats = {seat(3, "zed")};
    EXPECT_EQ(title_of(m, 0), "PLAYER 4 / NETPLAY");
    big.seats = {seat(INT32_MAX, "zed")};
    EXPECT_EQ(title_of(m, 0), "PLAYER 1 / NETPLAY");
}

TEST_F(ControllerPanels, PadPictureFollowsModeSourceAndProfile)
{
    struct Case {
        const char *system, *code;
        int32_t source, mode;
        uint32_t texture;
    } cases[] = {
        {"PLAYSTATION", "PSX", kLauncherSourceGamepad, kLauncherPadModeAnalog, kAnalogTex},
        {"PLAYSTATION", "PSX", kLauncherSourceGamepad, kLauncherPadModeDpad, kDigitalTex},
        {"PLAYSTATION", "PSX", kLauncherSourceKeyboard, kLauncherPadModeAnalog, kDigitalTex},  // no mode table
        {"SUPER NINTENDO", "SNES", kLauncherSourceKeyboard, kLauncherPadModeDpad, kPadTex},   // no analog picture
    };
    for (const Case &c : cases) {
        LauncherModel &m = build(c.system, c.code, 2);
        m.settings.player_source[0] = c.source;
        m.settings.pad_mode[0] = c.mode;
        controller_column(600.0f);
        ui_.frames(4);
        EXPECT_TRUE(drew_texture(c.texture)) << c.code << " " << c.source << " " << c.mode;
    }
    // A missing picture leaves its place empty.
    LauncherModel &m = build("SUPER NINTENDO", "SNES", 2);
    g_pad = {};
    controller_column(600.0f);
    ui_.frames(4);
    EXPECT_FALSE(drew_texture(kPadTex));
    EXPECT_NE(ui_.find("Configure"), nullptr);
    (void)m;
}

TEST_F(ControllerPanels, ModeButtonsSetTheModeOfPlayersOneAndTwoOnly)
{
    // The default pair for a keyboard player on a console without a mode table: "Analog" takes no press.
    LauncherModel &m = build("PLAYSTATION", "PSX", 2);
    m.pad_modes_offered = m.analog_offered = 1;
    m.settings.player_source[0] = kLauncherSourceKeyboard;
    m.settings.pad_mode[0] = kLauncherPadModeDpad;
    controller_column(600.0f);
    ui_.frames(4);
    EXPECT_TRUE(drew_texture(kDigitalTex));
    // Held down over a button: whether ImGui took it as pressed.
    auto press_takes = [this](const char *label) {
        const UiItem *it = ui_.find(label);
        if (!it)
            return false;
        const ImGuiID id = it->id;
        ui_.ui().mouse_move(ImVec2(it->min.x + 5, it->min.y + 5));
        ui_.frame();
        ui_.ui().mouse_button(0, true);
        ui_.frame();
        const bool active = ImGui::GetCurrentContext()->ActiveId == id;
        ui_.ui().mouse_button(0, false);
        ui_.frames(2);
        return active;
    };
    EXPECT_FALSE(press_takes("Analog"));
    EXPECT_TRUE(press_takes("D-Pad"));
    EXPECT_EQ(m.settings.pad_mode[0], kLauncherPadModeDpad);

    // A console's mode table: each button sets its mode id.
    LauncherModel &g = build("SEGA GENESIS", "GENESIS", 4);
    g.pad_modes_offered = g.analog_offered = 1;
    g.settings.player_source[1] = kLauncherSourceGamepad;
    controller_column(600.0f);
    ui_.frames(4);
    ui_.click("PLAYER 2###");
    ui_.frames(4);
    ui_.click("6-Button");
    EXPECT_EQ(g.settings.pad_mode[1], 1);
    ui_.click("3-Button");
    EXPECT_EQ(g.settings.pad_mode[1], 0);
    // Player 3's card has no mode buttons, so nothing there can change player 2.
    ui_.click("PLAYER 3###");
    ui_.frames(4);
    EXPECT_NE(child("player2"), nullptr);
    EXPECT_EQ(ui_.find("6-Button"), nullptr);
    EXPECT_EQ(ui_.find("3-Button"), nullptr);
}

// A disabled "Analog" keeps the field colours even when Analog is the player's stored mode.
TEST_F(ControllerPanels, DisabledAnalogNeverLooksChosen)
{
    LauncherModel &m = build("PLAYSTATION", "PSX", 2);
    m.pad_modes_offered = m.analog_offered = 1;
    m.settings.player_source[0] = kLauncherSourceKeyboard;
    m.settings.pad_mode[0] = kLauncherPadModeAnalog;
    controller_column(600.0f);
    ui_.frames(4);
    const UiItem *analog = ui_.find("Analog");
    ASSERT_NE(analog, nullptr);
    const LauncherTheme &t = ui_.theme();
    EXPECT_FALSE(testsupport::drawn_in_colour(*analog, t.accent));
    EXPECT_TRUE(testsupport::drawn_in_colour(*analog, t.control));
    EXPECT_TRUE(testsupport::drawn_in_colour(*analog, t.text_dim)) << "its text";
    // On a gamepad the same mode is chosen and drawn in the accent.
    m.settings.player_source[0] = kLauncherSourceGamepad;
    ui_.frames(4);
    EXPECT_TRUE(testsupport::drawn_in_colour(*ui_.find("Analog"), t.accent));
}

// In a column too narrow for the tabs and the card, every width handed to ImGui is at least one pixel (a
// width of zero or less would stretch the item over the rest of the line).
TEST_F(ControllerPanels, NarrowColumnGivesOnePixelWidths)
{
    LauncherModel &m = build("PLAYSTATION", "PSX", 8);
    m.settings.multitap = 1;
    controller_column(10.0f);
    ui_.frames(4);
    const std::vector<std::string> tabs = ui_.labels("PLAYER ");
    ASSERT_EQ(tabs.size(), 8u);
    for (const std::string &tab : tabs)
        EXPECT_NEAR(width_of(ui_.find(tab)), 1.0f, 0.01f) << tab;
    ASSERT_NE(ui_.find("Configure"), nullptr);
    EXPECT_NEAR(width_of(ui_.find("Configure")), 1.0f, 0.01f);
}

TEST_F(ControllerPanels, ConfigureOpensThePlayersPageAndTheIndicatorFollowsTheSource)
{
    LauncherModel &m = build("SUPER NINTENDO", "SNES", 2);
    m.settings.player_source[1] = kLauncherSourceNone;
    controller_column(600.0f);
    ui_.frames(4);
    ui_.click("PLAYER 2###");
    ui_.frames(4);
    EXPECT_TRUE(said("not assigned"));
    m.settings.player_source[1] = kLauncherSourceKeyboard;
    ui_.frames(4);
    EXPECT_TRUE(said("connected"));
    EXPECT_FALSE(said("not assigned"));
    ui_.click("Configure");
    EXPECT_EQ(m.view, 2);
    EXPECT_EQ(m.config_player, 1);
}

// A gamepad player's card says "connected" only while that player's pad is plugged in; a chosen pad that is
// absent reads "not connected" in the warn colour, and the source list still holds it, marked disconnected.
TEST_F(ControllerPanels, AChosenPadIsConnectedOnlyWhilePluggedIn)
{
    LauncherModel &m = build("SUPER NINTENDO", "SNES", 2);
    m.settings.player_source[0] = kLauncherSourceGamepad;
    std::snprintf(m.settings.player_guid[0], 40, "%s", "03000000aaaa");
    std::snprintf(m.pad_name[0], 64, "%s", "Blue Pad");
    controller_column(600.0f);
    ui_.frames(4);
    EXPECT_TRUE(said("not connected"));
    EXPECT_FALSE(said("connected"));
    SourceEntry entries[kSourceEntryMax];
    ASSERT_EQ(build_source_entries(&m, 0, g_pads, g_pad_count, nullptr, 0, entries), 1);
    char label[96];
    source_entry_label(entries[0], label, sizeof label);
    EXPECT_STREQ(label, "Blue Pad (disconnected)");

    g_pads[0] = LauncherGamepad{};
    g_pads[0].instance_id = 7;
    std::snprintf(g_pads[0].name, sizeof g_pads[0].name, "%s", "Blue Pad");
    std::snprintf(g_pads[0].guid, sizeof g_pads[0].guid, "%s", "03000000aaaa");
    g_pad_count = 1;
    ui_.frames(4);
    EXPECT_TRUE(said("connected"));
    EXPECT_FALSE(said("not connected"));
    EXPECT_TRUE(source_device_connected(&m, 0, g_pads, g_pad_count));
    g_pad_count = 0;
    EXPECT_FALSE(source_device_connected(&m, 0, g_pads, g_pad_count));
    m.settings.player_source[0] = kLauncherSourceKeyboard;
    EXPECT_TRUE(source_device_connected(&m, 0, g_pads, g_pad_count)) << "the keyboard is always there";
}

// The card says what the game does with the pads that are connected, by the game's own rule: a gamepad
// player has a pad while the connected pads, offered in SDL's order, fill that player's slot, whichever pad
// was chosen (one chosen by cycling the source has no GUID at all); a gamepad player without a pad reads
// the keyboard only while the keyboard does not already play the other player, and the tooltip says which.
TEST_F(ControllerPanels, TheCardSaysWhatTheGameDoesWithThePads)
{
    const char *const kReadsKeyboard =
        "No pad is plugged in for this player. Until one is, the game reads the keyboard for this player.";
    const std::string kKeyboardElsewhere = "The keyboard plays player 1, so this player has no controls";
    struct Case {
        const char *what;
        int32_t p1, p2;
        std::vector<int32_t> pads;  // each connected pad's SDL player index
        int player;                 // the card looked at
        const char *state;
        const char *tooltip;        // null: no tooltip; "" : the keyboard plays the other player
    } cases[] = {
        {"a pad chosen by cycling the source", kLauncherSourceGamepad, kLauncherSourceNone, {0}, 0, "connected",
         nullptr},
        {"a pad that prefers the other slot", kLauncherSourceGamepad, kLauncherSourceNone, {1}, 0, "connected",
         nullptr},
        {"no pad, the keyboard on player 1", kLauncherSourceKeyboard, kLauncherSourceGamepad, {}, 1,
         "not connected", ""},
        {"no pad, nobody on the keyboard", kLauncherSourceNone, kLauncherSourceGamepad, {}, 1, "not connected",
         kReadsKeyboard},
        {"one pad for two gamepad players", kLauncherSourceGamepad, kLauncherSourceGamepad, {0}, 1,
         "not connected", kReadsKeyboard},
        {"two gamepad players, no pad", kLauncherSourceGamepad, kLauncherSourceGamepad, {}, 1, "not connected",
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LauncherModel &m = build("SUPER NINTENDO", "SNES", 2);
        m.settings.player_source[0] = kLauncherSourceNone;
        m.settings.player_source[1] = kLauncherSourceNone;
        // The source list's "cycle" and the player card's combo reach the same settings; cycling leaves no GUID.
        for (int i = 0; i < c.p1; i++)
            launcher_model_cycle_player_src(&m, 0);
        for (int i = 0; i < c.p2; i++)
            launcher_model_cycle_player_src(&m, 1);
        ASSERT_EQ(m.settings.player_guid[0][0], 0);
        g_pad_count = (int)c.pads.size();
        for (size_t i = 0; i < c.pads.size(); i++) {
            g_pads[i] = LauncherGamepad{};
            g_pads[i].instance_id = 20 + (int32_t)i;
            std::snprintf(g_pads[i].name, sizeof g_pads[i].name, "Pad %zu", i);
            std::snprintf(g_pads[i].guid, sizeof g_pads[i].guid, "0300000077770000000000000000000%zu", i);
            g_pads[i].player_index = c.pads[i];
        }
        controller_panel_set_tab(c.player);
        controller_column(600.0f);
        ui_.frames(4);
        EXPECT_TRUE(said(c.state));
        // Hover the state, to the right of Configure.
        const UiItem *configure = ui_.find("Configure");
        ASSERT_NE(configure, nullptr);
        ui_.ui().mouse_move(ImVec2(configure->max.x + 40.0f, (configure->min.y + configure->max.y) / 2.0f));
        ui_.frames(3);
        if (!c.tooltip) {
            EXPECT_FALSE(said(kReadsKeyboard));
            EXPECT_FALSE(drew(kKeyboardElsewhere));
        } else if (c.tooltip[0]) {
            EXPECT_TRUE(said(c.tooltip));
            EXPECT_FALSE(drew(kKeyboardElsewhere));
        } else {
            EXPECT_FALSE(said(kReadsKeyboard)) << "the keyboard already plays player 1";
            EXPECT_TRUE(drew(kKeyboardElsewhere)) << ui_.last_text();
        }
        ui_.ui().mouse_move(ImVec2(-100.0f, -100.0f));
        ui_.frames(2);
    }
}

TEST_F(ControllerPanels, PakKindComboSwitchesThePak)
{
    LauncherModel &m = build("NINTENDO 64", "N64", 2);
    controller_column(800.0f);
    ui_.frames(4);
    EXPECT_EQ(child("pk0"), nullptr);
    click_combo_under("Configure");
    ui_.click("Transfer Pak");
    EXPECT_EQ(launcher_model_tpak_enabled(&m, 0), 1);
    EXPECT_NE(child("pk0"), nullptr);
    ui_.frames(4);
    click_combo_under("Configure");
    ui_.click("None");
    EXPECT_EQ(launcher_model_tpak_enabled(&m, 0), 0);
}

// ---- assist tools page ----

const char *const kActions[] = {"Infinite lives", "Level select"};

class AssistPage : public ControllerPanels {
protected:
    LauncherModel &page(const char *system = "PLAYSTATION", const char *code = "PSX")
    {
        LauncherModel &m = build(system, code, 2);
        m.settings_bindings = 1;
        m.assist_tools_offered = 1;
        m.assist_action_count = 2;
        m.assist_labels = kActions;
        ui_.set_body([this] { draw_assist_tools(model_.get(), ui_.theme()); });
        return m;
    }
};

TEST_F(AssistPage, SpeedSliderOnlyForARange)
{
    LauncherModel &m = page();
    m.fast_forward_min = m.fast_forward_max = 2;
    ui_.frames(4);
    EXPECT_EQ(ui_.find("##assist_fast_forward_speed"), nullptr);
    EXPECT_FALSE(drew("FAST-FORWARD SPEED"));
    m.fast_forward_max = 8;
    ui_.frames(4);
    EXPECT_NE(ui_.find("##assist_fast_forward_speed"), nullptr);
}

TEST_F(AssistPage, ControllerColumnFollowsPlayerOnesPadOnTheDiscConsole)
{
    LauncherModel &m = page();
    m.settings.assist_pads[0] = 7;
    m.settings.player_source[0] = kLauncherSourceKeyboard;
    ui_.frames(4);
    EXPECT_TRUE(said("Keyboard"));
    EXPECT_FALSE(said("Controller"));
    EXPECT_TRUE(drew("Controller shortcuts hidden: set Player 1's input source to a gamepad."));

    LauncherGamepad &pad = g_pads[g_pad_count++];
    pad = LauncherGamepad{};
    pad.instance_id = 41;
    std::snprintf(pad.guid, sizeof pad.guid, "0300aa");
    m.settings.player_source[0] = kLauncherSourceGamepad;
    m.pad_index[0] = 41;
    ui_.frames(4);
    EXPECT_TRUE(said("Controller"));
    EXPECT_NE(ui_.find(std::string("select + ") + settings_pad_button_label(6) + "###pad"), nullptr);
    EXPECT_TRUE(drew("Single-button shortcuts fire with Select held; capture two buttons together for a chord "
                     "without Select."));
    EXPECT_FALSE(drew("Controller shortcuts hidden: set Player 1's input source to a gamepad."));

    // Elsewhere the pad's label stands alone.
    LauncherModel &s = page("SUPER NINTENDO", "SNES");
    s.settings.assist_pads[0] = 7;
    ui_.frames(4);
    EXPECT_NE(ui_.find(std::string(settings_pad_button_label(6)) + "###pad"), nullptr);
}

TEST_F(AssistPage, UntickingStoresZeroAtOnce)
{
    LauncherModel &m = page();
    m.settings.assist_enabled = 1;
    ui_.frames(4);
    ui_.click("Enable Assist Tools / Cheats");
    EXPECT_EQ(m.settings.assist_enabled, 0);
    EXPECT_TRUE(drew("ASSIST CONTROLS"));
    EXPECT_TRUE(drew("Global controls; they only operate while Assist Tools is enabled."));
    ui_.click("Enable Assist Tools / Cheats");
    EXPECT_EQ(m.settings.assist_enabled, 1);
}

TEST_F(AssistPage, CaptureButtonsStartAssistCapturesAndResetRestores)
{
    LauncherModel &m = page("SUPER NINTENDO", "SNES");
    m.settings.assist_keys[1] = SDL_SCANCODE_F5;
    m.assist_default_keys[1] = SDL_SCANCODE_F6;
    ui_.frames(4);
    EXPECT_FALSE(drew("Listening... (Esc cancels, Backspace unbinds)"));
    ui_.click("F5###key");
    EXPECT_TRUE(m.capture_active && m.capture_assist);
    EXPECT_EQ(m.capture_row, 1);
    EXPECT_EQ(m.capture_pad, 0);
    EXPECT_NE(ui_.find("[ press a key... ]###key"), nullptr);
    EXPECT_TRUE(drew("Listening... (Esc cancels, Backspace unbinds)"));

    const std::vector<std::string> pads = ui_.labels("(unbound)###pad");
    ASSERT_EQ(pads.size(), 2u);
    ui_.click("(unbound)###pad");
    EXPECT_EQ(m.capture_row, 0);
    EXPECT_EQ(m.capture_pad, 1);
    EXPECT_NE(ui_.find("[ press a button... ]###pad"), nullptr);

    launcher_model_cancel_capture(&m);
    ui_.click("Reset Assist Controls");
    EXPECT_EQ(m.settings.assist_keys[1], (uint32_t)SDL_SCANCODE_F6);
}

// A key called "#" reads "#" on its button, which still starts its own row's capture.
TEST_F(AssistPage, KeyNamedHashShowsWhole)
{
    ASSERT_STREQ(SDL_GetScancodeName(SDL_SCANCODE_NONUSHASH), "#");
    LauncherModel &m = page("SUPER NINTENDO", "SNES");
    m.settings.assist_keys[1] = SDL_SCANCODE_NONUSHASH;
    ui_.frames(4);
    EXPECT_TRUE(drew("| Level select | [ # ] |")) << ui_.last_text();
    const UiItem *key = ui_.find("###key");
    ASSERT_NE(key, nullptr);
    ui_.click_at(ImVec2(key->min.x + 10, (key->min.y + key->max.y) / 2));
    EXPECT_TRUE(m.capture_active && m.capture_assist);
    EXPECT_EQ(m.capture_row, 1);
    EXPECT_EQ(m.capture_pad, 0);
}

TEST_F(AssistPage, NoShortcutsOutsideSettingsBindingsOrWithoutActions)
{
    LauncherModel &m = page();
    m.settings_bindings = 0;
    ui_.frames(4);
    EXPECT_TRUE(drew("Enable Assist Tools / Cheats"));
    EXPECT_FALSE(drew("ASSIST CONTROLS"));
    m.settings_bindings = 1;
    m.assist_tools_offered = 0;
    m.assist_labels = nullptr;
    ui_.frames(4);
    EXPECT_FALSE(drew("HOST SHORTCUTS"));
    m.assist_labels = kActions;
    ui_.frames(4);
    EXPECT_TRUE(drew("HOST SHORTCUTS"));
    EXPECT_NE(ui_.find("Reset Host Shortcuts"), nullptr);
}

// ---- pak panel ----

TEST(PakGrid, ColumnsAndCardWidths)
{
    struct Case {
        float avail, gap;
        int cards, columns;
        float width;
    } cases[] = {
        {500.0f, 16.0f, 2, 1, 500.0f},   // floor(516 / 316) = 1
        {700.0f, 16.0f, 2, 2, 342.0f},   // (700 - 16) / 2
        {615.0f, 16.0f, 2, 1, 615.0f},   // one pixel short of two columns
        {616.0f, 16.0f, 2, 2, 300.0f},
        {2000.0f, 16.0f, 3, 3, 656.0f},  // never more columns than cards
        {100.0f, 16.0f, 4, 1, 100.0f},   // at least one column
        {0.0f, 16.0f, 2, 1, 1.0f},       // no room: never a width ImGui reads as "the rest"
        {-40.0f, 16.0f, 2, 1, 1.0f},
    };
    for (const Case &c : cases) {
        const PakGrid g = pak_grid(c.avail, c.gap, c.cards);
        EXPECT_EQ(g.columns, c.columns) << c.avail << " " << c.cards;
        EXPECT_FLOAT_EQ(g.card_width, c.width) << c.avail << " " << c.cards;
    }
}

class PakPanel : public ControllerPanels {
protected:
    LauncherModel &paks(float width, int players = 2)
    {
        LauncherModel &m = build("NINTENDO 64", "N64", players);
        column(width, [this] { panel_tpak_draw(model_.get(), &ui_.theme()); });
        return m;
    }
};

TEST_F(PakPanel, TwoPaksStackOrStandSideBySide)
{
    for (float width : {500.0f, 700.0f}) {
        LauncherModel &m = paks(width);
        launcher_model_toggle_tpak(&m, 0);
        launcher_model_set_tpak_rom(&m, 1, "/carts/blue.gb");
        ui_.frames(4);
        const UiItem *a = child("pk0");
        const UiItem *b = child("pk1");
        ASSERT_TRUE(a && b) << width;
        if (width == 500.0f) {
            EXPECT_NEAR(width_of(a), 500.0f, 0.01f);
            EXPECT_NEAR(width_of(b), 500.0f, 0.01f);
            EXPECT_NEAR(b->min.x, a->min.x, 0.01f);
            EXPECT_NEAR(b->min.y, a->max.y + 16.0f, 0.01f);
        } else {
            EXPECT_NEAR(width_of(a), 342.0f, 0.01f);
            EXPECT_NEAR(width_of(b), 342.0f, 0.01f);
            EXPECT_NEAR(b->min.x, a->min.x + 342.0f + 16.0f, 0.01f);
            EXPECT_NEAR(b->min.y, a->min.y, 0.01f);
        }
    }
    // No pak anywhere: nothing.
    paks(700.0f);
    ui_.frames(4);
    EXPECT_EQ(child("pk0"), nullptr);
    EXPECT_EQ(child("pk1"), nullptr);
}

TEST_F(PakPanel, CartridgeLinesFromTheInspectorOrTheFileName)
{
    // The file's name: what follows the last "/" (a backslash is part of a name here).
    struct Case {
        const char *path, *name;
    } cases[] = {{"/carts/red.gb", "red.gb"}, {"carts\\sub/red.gb", "red.gb"}, {"C:\\carts/red\\blue.gb", "red\\blue.gb"}};
    for (const Case &c : cases) {
        const char *path = c.path;
        LauncherModel &m = paks(500.0f);
        launcher_model_set_tpak_rom(&m, 0, path);
        m.tpak_inspected[0] = 0;
        ui_.frames(4);
        EXPECT_TRUE(drew(c.name)) << path;
        EXPECT_FALSE(drew(path)) << path;
        EXPECT_TRUE(drew("No save data"));
        EXPECT_TRUE(drew_texture(kCartTex + 0));
        EXPECT_TRUE(drew_texture(kTpakTex));
        EXPECT_NE(ui_.find("Change cartridge..."), nullptr);
    }
    // With the inspector's description: its title, summary and ID, and the icon of its kind.
    LauncherModel &m = paks(500.0f);
    launcher_model_set_tpak_rom(&m, 0, "/carts/red.gb");
    m.tpak_inspected[0] = 1;
    TpakInfo &info = m.tpak_info[0];
    std::snprintf(info.title, sizeof info.title, "POCKET RED");
    std::snprintf(info.save_summary, sizeof info.save_summary, "32 KB save");
    std::snprintf(info.id, sizeof info.id, "AAUE");
    info.icon_kind = 3;
    ui_.frames(4);
    EXPECT_TRUE(drew("POCKET RED"));
    EXPECT_TRUE(drew("32 KB save  \xC2\xB7  ID AAUE"));
    EXPECT_TRUE(drew_texture(kCartTex + 3));
    EXPECT_FALSE(drew_texture(kCartTex + 0));
    // A kind outside 1..4 gives the generic icon.
    info.icon_kind = 9;
    info.id[0] = 0;
    ui_.frames(4);
    EXPECT_TRUE(drew("32 KB save"));
    EXPECT_TRUE(drew_texture(kCartTex + 0));
}

TEST_F(PakPanel, RemoveKeepsThePakAndUseDefaultEmptiesTheSave)
{
    LauncherModel &m = paks(500.0f);
    // The pak is on only because of its cartridge.
    launcher_model_set_tpak_rom(&m, 0, "/carts/red.gb");
    m.settings.tpak_enabled[0] = 0;
    std::snprintf(m.settings.tpak_save[0], sizeof m.settings.tpak_save[0], "/saves/red.srm");
    ui_.frames(4);
    EXPECT_TRUE(drew("red.srm"));
    ui_.click("Use default");
    EXPECT_STREQ(m.settings.tpak_save[0], "");
    EXPECT_TRUE(drew("Default (runtime chooses)"));

    ui_.click("Remove");
    EXPECT_STREQ(m.settings.tpak_rom[0], "");
    EXPECT_EQ(launcher_model_tpak_enabled(&m, 0), 1);
    EXPECT_NE(child("pk0"), nullptr);
    EXPECT_TRUE(drew("Empty"));
    EXPECT_TRUE(drew("No cartridge"));
    EXPECT_NE(ui_.find("Insert cartridge..."), nullptr);
    EXPECT_EQ(ui_.find("Remove"), nullptr);
    EXPECT_EQ(ui_.find("Browse save..."), nullptr);
}

TEST_F(PakPanel, PicksAskForTheirFilesAndCancelChangesNothing)
{
    testsupport::ScriptedDialogs dialogs;
    LauncherModel &m = paks(500.0f);
    launcher_model_set_tpak_rom(&m, 0, "/carts/red.gb");
    launcher_model_set_tpak_save(&m, 0, "/saves/red.srm");
    ui_.frames(4);

    dialogs.answer = 0;
    ui_.click("Change cartridge...");
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].title, "Select Game Boy cartridge");
    EXPECT_EQ(dialogs.asked[0].filter_name, "Game Boy cartridge (.gb .gbc)");
    EXPECT_NE(dialogs.asked[0].filter_pattern.find("gbc"), std::string::npos) << dialogs.asked[0].filter_pattern;
    ui_.click("Browse save...");
    ASSERT_EQ(dialogs.asked.size(), 2u);
    EXPECT_EQ(dialogs.asked[1].title, "Select battery save");
    EXPECT_EQ(dialogs.asked[1].filter_name, "Game Boy battery save (.srm)");
    EXPECT_NE(dialogs.asked[1].filter_pattern.find("srm"), std::string::npos);
    EXPECT_STREQ(m.settings.tpak_rom[0], "/carts/red.gb");
    EXPECT_STREQ(m.settings.tpak_save[0], "/saves/red.srm");

    dialogs.answer = 1;
    dialogs.chosen = "/carts/blue.gbc";
    ui_.click("Change cartridge...");
    EXPECT_STREQ(m.settings.tpak_rom[0], "/carts/blue.gbc");
    dialogs.chosen = "/saves/blue.srm";
    ui_.click("Browse save...");
    EXPECT_STREQ(m.settings.tpak_save[0], "/saves/blue.srm");
}

TEST_F(PakPanel, BrowserPickFramesLaterLandsOnThePortThatAsked)
{
    testsupport::ScriptedDialogs dialogs;
    dialogs.service = false;
    LauncherModel &m = paks(700.0f, 4);
    launcher_model_toggle_tpak(&m, 2);
    ui_.frames(4);
    ASSERT_NE(child("pk2"), nullptr);
    ui_.click("Insert cartridge...");
    ASSERT_TRUE(g_picker.open);
    EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"*.gb", "*.gbc"}));
    // The player browses for a while; meanwhile another port gets a pak of its own.
    ui_.frames(4);
    launcher_model_toggle_tpak(&m, 0);
    ui_.frames(4);
    builtin_picker_finish("/carts/green.gbc");
    ui_.frames(4);
    EXPECT_STREQ(m.settings.tpak_rom[2], "/carts/green.gbc");
    EXPECT_STREQ(m.settings.tpak_rom[0], "");
    EXPECT_TRUE(drew("green.gbc"));

    // A cancelled browser changes nothing.
    ui_.click("Change cartridge...");
    ASSERT_TRUE(g_picker.open);
    builtin_picker_finish(nullptr);
    ui_.frames(4);
    EXPECT_STREQ(m.settings.tpak_rom[2], "/carts/green.gbc");
}

TEST_F(PakPanel, AvailableOnlyWhileTheControllerPanelIsHidden)
{
    LauncherModel &m = paks(700.0f);
    const LauncherPanel *row = launcher_panel_find("tpak");
    ASSERT_NE(row, nullptr);
    launcher_model_toggle_tpak(&m, 1);
    EXPECT_FALSE(launcher_panel_available(row, &m));
    m.controller_panel_hidden = 1;
    EXPECT_TRUE(launcher_panel_available(row, &m));
    launcher_model_toggle_tpak(&m, 1);
    EXPECT_FALSE(launcher_panel_available(row, &m));
}

}  // namespace
