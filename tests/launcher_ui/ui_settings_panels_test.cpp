// The settings page's panels in the headless fixture, on models built from test descriptors with the
// offers each case needs. Video: the rows and their order for this build's host offers, the controls at
// the right edge, the compact layout's VSync checkbox, the every-frame write-back, the FMV row under
// antialiasing, frame interpolation by renderer, rewind's dependent rows, the aspect list cycling, dynamic
// resolution and its lowest step, supersampling, scanline strength, the preset's detail line, hints on
// disabled controls and the panel's size in one or two columns. The shader row over a small presets tree.
// Audio: the rows by profile, volume limits and centring, a stored device not in the list, the MSU-1
// folder pick. The input, hotkeys, identity and solar cards. Selected and disabled popup entries are read
// from the popup's draw list (the header colour, faded for a disabled entry).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "imgui_internal.h"
#include "bindings/launcher_binds.h"
#include "host/qrv_config.h"
#include "launcher/launcher_input_sources.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform_sdl3.h"
#include "launcher/launcher_settings_ops.h"
#include "launcher_ui/ui_capture.h"
#include "launcher_ui/ui_key_conflicts.h"
#include "launcher_ui/ui_panels.h"
#include "launcher_ui/ui_shader_row.h"
#include "launcher_ui/ui_theme.h"
#include "support/test_support.h"
#include "launcher_ui/ui_video_panel.h"
#include "tests/launcher_ui/ui_pick_fixture.h"

using testsupport::PanelUi;
namespace fs = std::filesystem;

namespace {

const char *const kRendererLabels[] = {"Software", "OpenGL"};

class VideoPanel : public testing::Test {
protected:
    void SetUp() override { descriptor_ = testsupport::test_descriptor("SUPER NINTENDO", "SNES"); }
    LauncherModel &build()
    {
        model_ = std::make_unique<LauncherModel>();
        std::memset(model_.get(), 0, sizeof(LauncherModel));
        launcher_model_init(model_.get(), nullptr, &descriptor_, nullptr);
        ui_.set_body([this] { panel_video_draw(model_.get(), &ui_.theme()); });
        return *model_;
    }
    // This build's host: renderer choice, frame blending, run-ahead and vsync.
    LauncherModel &build_host()
    {
        LauncherModel &m = build();
        m.renderer_offered = 1;
        m.renderer_labels = kRendererLabels;
        m.renderer_count = 2;
        m.frame_blend_offered = 1;
        m.run_ahead_offered = 1;
        m.vsync_offered = 1;
        return m;
    }
    // The row labels of the last frame, in drawing order, among those named.
    std::vector<std::string> rows(const std::set<std::string> &names)
    {
        std::vector<std::string> out;
        for (const std::string &t : ui_.ui().texts())
            if (names.count(t))
                out.push_back(t);
        return out;
    }
    bool drew(const std::string &text)
    {
        const auto &t = ui_.ui().texts();
        return std::find(t.begin(), t.end(), text) != t.end();
    }
    // Clicks the combo (an item of the last frame) open and runs the frames its popup takes to appear.
    void open_combo(const testsupport::UiItem *combo)
    {
        ASSERT_NE(combo, nullptr);
        ui_.click_at(ImVec2((combo->min.x + combo->max.x) * 0.5f, (combo->min.y + combo->max.y) * 0.5f));
    }
    // A combo of the last frame by its ID string, in the child window whose name holds window_part.
    const testsupport::UiItem *combo(const char *window_part, const char *id)
    {
        for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && std::strstr(w->Name, window_part)) {
                const ImGuiID want = ImHashStr(id, 0, w->ID);
                for (const auto &it : ui_.ui().items())
                    if (it.id == want)
                        return &it;
            }
        return nullptr;
    }
    // Where the rows of the active window whose name holds window_part begin.
    static float row_start(const char *window_part)
    {
        for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && std::strstr(w->Name, window_part))
                return w->DC.CursorStartPos.x;
        ADD_FAILURE() << "no window " << window_part;
        return 0.0f;
    }
    static std::vector<ImGuiWindow *> active_windows(const char *prefix)
    {
        std::vector<ImGuiWindow *> out;
        for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows)
            if (w->Active && std::strncmp(w->Name, prefix, std::strlen(prefix)) == 0)
                out.push_back(w);
        return out;
    }
    static bool inside(const ImGuiWindow *w, ImVec2 p)
    {
        return p.x >= w->Pos.x && p.x <= w->Pos.x + w->Size.x && p.y >= w->Pos.y && p.y <= w->Pos.y + w->Size.y;
    }
    // A labelled item (not a window) inside the popup window.
    static bool entry(const ImGuiWindow *w, const testsupport::UiItem &it)
    {
        return !it.label.empty() && it.label.rfind("##", 0) != 0 &&
               inside(w, ImVec2((it.min.x + it.max.x) * 0.5f, (it.min.y + it.max.y) * 0.5f));
    }
    // The entries of the open combo popup, top to bottom.
    std::vector<std::string> popup_entries()
    {
        std::vector<std::string> out;
        for (const ImGuiWindow *w : active_windows("##Combo_"))
            for (const auto &it : ui_.ui().items())
                if (entry(w, it))
                    out.push_back(it.label);
        return out;
    }
    // The entries of the open combo popup drawn as selected: their row is filled with the header colour
    // (faded by the disabled alpha for a disabled entry).
    std::vector<std::string> selected_entries(bool disabled = false)
    {
        ImVec4 c = ImGui::GetStyle().Colors[ImGuiCol_Header];
        c.w *= ImGui::GetStyle().Alpha * (disabled ? ImGui::GetStyle().DisabledAlpha : 1.0f);
        const ImU32 header = ImGui::ColorConvertFloat4ToU32(c);
        std::vector<std::string> out;
        for (const ImGuiWindow *w : active_windows("##Combo_")) {
            const ImVector<ImDrawVert> &vtx = w->DrawList->VtxBuffer;
            for (int i = 0; i + 3 < vtx.Size; ++i) {
                if (vtx[i].col != header || vtx[i + 2].col != header)
                    continue;
                // A filled rectangle: four corners, the first and third opposite.
                const ImVec2 centre((vtx[i].pos.x + vtx[i + 2].pos.x) * 0.5f, (vtx[i].pos.y + vtx[i + 2].pos.y) * 0.5f);
                for (const auto &it : ui_.ui().items())
                    if (entry(w, it) && centre.y > it.min.y && centre.y < it.max.y && centre.x > it.min.x &&
                        centre.x < it.max.x && std::find(out.begin(), out.end(), it.label) == out.end())
                        out.push_back(it.label);
                i += 3;
            }
        }
        return out;
    }
    // Rests the mouse on the item for that many frames; true when a tooltip is up at the end.
    bool tooltip_after_hover(const std::string &label, int frames)
    {
        const testsupport::UiItem *it = ui_.find(label);
        if (!it) {
            ADD_FAILURE() << "no item " << label;
            return false;
        }
        ui_.ui().mouse_move(ImVec2((it->min.x + it->max.x) * 0.5f, (it->min.y + it->max.y) * 0.5f));
        ui_.frames(frames);
        const bool shown = !active_windows("##Tooltip_").empty();
        ui_.ui().mouse_move(ImVec2(-100, -100));
        ui_.frames(2);
        return shown;
    }

    TirvoLauncherCDescriptor descriptor_{};
    std::unique_ptr<LauncherModel> model_;
    PanelUi ui_;
};

TEST_F(VideoPanel, HostOffersGiveTheFullLayoutInOrder)
{
    const std::set<std::string> names = {"Window scale", "Renderer", "Fullscreen", "Linear filtering",
                                         "Frame blending", "VSync", "Run-ahead", "Rewind", "Aspect ratio",
                                         "Display aspect"};
    build_host();
    ui_.frame();
    EXPECT_EQ(rows(names), (std::vector<std::string>{"Window scale", "Renderer", "Fullscreen", "Linear filtering",
                                                     "Frame blending", "VSync", "Run-ahead"}));
    // VSync is the three-way combo here, not the compact layout's checkbox.
    EXPECT_EQ(ui_.find("##vsync"), nullptr);

    // The game's descriptor adds rewind and an aspect list.
    static const char *const aspects[] = {"4:3 (CRT)", "8:7 (Square pixels)", "1:1 (Square frame)"};
    LauncherModel &m = build_host();
    m.rewind_offered = 1;
    m.aspect_labels = aspects;
    m.aspect_count = 3;
    m.aspect_title = "Display aspect";
    ui_.frame();
    EXPECT_EQ(rows(names), (std::vector<std::string>{"Window scale", "Renderer", "Fullscreen", "Display aspect",
                                                     "Linear filtering", "Frame blending", "VSync", "Rewind",
                                                     "Run-ahead"}));
}

TEST_F(VideoPanel, CheckboxesEndAtThePanelsRightEdge)
{
    build_host();
    ui_.frames(2);
    const testsupport::UiItem *panel = ui_.find("##test_root/disp");
    const testsupport::UiItem *filter = ui_.find("##filter");
    const testsupport::UiItem *blend = ui_.find("##frame_blend");
    ASSERT_TRUE(panel && filter && blend);
    EXPECT_NEAR(filter->max.x, blend->max.x, 0.5f);
    // The checkbox's box sits at the child's right edge, inside its padding.
    const float padding = ImGui::GetStyle().WindowPadding.x;
    EXPECT_NEAR(blend->max.x, panel->max.x - padding, 2.0f);
    // The label stays at the left: the control is far from it.
    EXPECT_GT(blend->min.x, panel->min.x + 300.0f);
}

TEST_F(VideoPanel, CompactVsyncCheckboxTogglesAsTheModelDecides)
{
    struct Case {
        int32_t from, to;
    } cases[] = {{2, 1}, {1, 2}, {3, 2}};
    for (const Case &c : cases) {
        LauncherModel &m = build();
        m.vsync_offered = 1;
        m.settings.vsync = c.from;
        ui_.frame();
        ASSERT_NE(ui_.find("##vsync"), nullptr);
        EXPECT_EQ(ui_.find("##vsync_mode"), nullptr);
        EXPECT_FALSE(drew("Renderer"));
        ui_.click("##vsync");
        EXPECT_EQ(m.settings.vsync, c.to) << c.from;
    }
}

// The scale and fullscreen rows show what the game will use and change it only when the player picks an
// entry: a scale the list does not offer (the game takes up to 10x) is shown as it is, frame after frame.
// The run-ahead row still brings a value below its list to Off.
TEST_F(VideoPanel, RowsChangeAValueOnlyWhenThePlayerPicksOne)
{
    LauncherModel &m = build_host();
    m.settings.window_scale = 10;
    m.settings.fullscreen = 1;
    m.settings.run_ahead = -3;
    ui_.frame();
    ui_.frame();
    EXPECT_NE(ui_.last_text().find("Window scale { 10x }"), std::string::npos) << ui_.last_text();
    EXPECT_EQ(m.settings.window_scale, 10);
    EXPECT_EQ(m.settings.fullscreen, 1);
    EXPECT_EQ(m.settings.run_ahead, 0);
    open_combo(combo("/disp_", "##window_scale"));
    ui_.click("3x");
    EXPECT_EQ(m.settings.window_scale, 3);
    ui_.frame();
    EXPECT_NE(ui_.last_text().find("Window scale { 3x }"), std::string::npos) << ui_.last_text();
}

TEST_F(VideoPanel, FmvRowIsNearestWhileAntialiasingIsOff)
{
    LauncherModel &m = build_host();
    m.antialiasing_offered = 1;
    m.fmv_filter_offered = 1;
    m.settings.antialiasing = 0;
    ui_.frame();
    EXPECT_TRUE(drew("FMV filtering"));
    EXPECT_TRUE(drew("Nearest"));
    int32_t before = m.settings.fmv_filter;
    ui_.click("Nearest");
    EXPECT_EQ(m.settings.fmv_filter, before);

    m.settings.antialiasing = 4;
    ui_.frame();
    EXPECT_FALSE(drew("Nearest"));
}

TEST_F(VideoPanel, FrameInterpolationNeedsARendererOtherThanTheFirst)
{
    LauncherModel &m = build_host();
    m.frame_interp_offered = 1;
    m.settings.renderer_index = 0;
    ui_.frame();
    EXPECT_FALSE(drew("Frame interpolation"));
    m.settings.renderer_index = 1;
    ui_.frame();
    EXPECT_TRUE(drew("Frame interpolation"));
}

TEST_F(VideoPanel, RewindOffDisablesItsRowsInTheSameFrame)
{
    LauncherModel &m = build_host();
    m.rewind_offered = 1;
    m.settings.rewind_enabled = 1;
    ui_.frame();
    const int32_t depth = m.settings.rewind_depth;
    const int32_t interval = m.settings.rewind_interval;
    ui_.click(launcher_model_rewind_depth_label(&m));
    EXPECT_NE(m.settings.rewind_depth, depth);
    const int32_t depth_on = m.settings.rewind_depth;

    ui_.click("##rewind_enabled");
    ASSERT_EQ(m.settings.rewind_enabled, 0);
    ui_.click(launcher_model_rewind_depth_label(&m));
    ui_.click(launcher_model_rewind_interval_label(&m));
    EXPECT_EQ(m.settings.rewind_depth, depth_on);
    EXPECT_EQ(m.settings.rewind_interval, interval);
}

TEST_F(VideoPanel, AspectListCyclesAndWraps)
{
    static const char *const aspects[] = {"4:3 (CRT)", "8:7 (Square pixels)", "1:1 (Square frame)"};
    LauncherModel &m = build_host();
    m.aspect_labels = aspects;
    m.aspect_count = 3;
    m.aspect_title = "Display aspect";
    m.settings.display_aspect = 0;
    ui_.frame();
    for (const char *next : {"8:7 (Square pixels)", "1:1 (Square frame)", "4:3 (CRT)"}) {
        ui_.click(launcher_model_aspect_label(&m));
        EXPECT_STREQ(launcher_model_aspect_label(&m), next);
    }
}

TEST_F(VideoPanel, PresetChoiceGoesThroughTheModelAndAnEditMakesItCustom)
{
    LauncherModel &m = build_host();
    m.antialiasing_offered = 1;
    m.quality_mask = 0xF;
    m.quality_apply_hook = [](int32_t preset, LauncherSettings *s) { s->antialiasing = preset >= 3 ? 4 : 0; };
    m.quality_detect_hook = nullptr;
    ui_.frames(2);
    EXPECT_TRUE(drew("Graphics preset"));
    // The combo is the item just before "Re-detect".
    const auto &items = ui_.ui().items();
    const testsupport::UiItem *combo = nullptr;
    for (size_t i = 1; i < items.size(); ++i)
        if (items[i].label == "Re-detect")
            combo = &items[i - 1];
    ASSERT_NE(combo, nullptr);
    ui_.click_at(ImVec2((combo->min.x + combo->max.x) * 0.5f, (combo->min.y + combo->max.y) * 0.5f));
    ui_.click("High");
    EXPECT_EQ(m.settings.quality_preset, 3);
    EXPECT_EQ(m.settings.antialiasing, 4);

    // Without a detect callback Re-detect does nothing.
    ui_.click("Re-detect");
    EXPECT_EQ(m.settings.quality_preset, 3);

    ui_.click(launcher_model_aa_label(&m));
    ui_.frame();
    EXPECT_EQ(m.settings.quality_preset, 5);
    EXPECT_NE(ui_.last_text().find("Custom"), std::string::npos);
}

TEST_F(VideoPanel, RenderThreadCheckboxesWriteTheFieldsAndGateTheirChildren)
{
    LauncherModel &m = build();
    m.render_pipeline_offered = 1;
    m.settings.renderer_index = 1;
    m.settings.render_thread = 0;
    m.settings.present_thread = 0;
    ui_.frame();
    ui_.click("##present_thread");
    EXPECT_EQ(m.settings.present_thread, 0) << "disabled while the render thread is off";
    ui_.click("##render_thread");
    EXPECT_EQ(m.settings.render_thread, 1);
    ui_.click("##present_thread");
    EXPECT_EQ(m.settings.present_thread, 1);
}

TEST_F(VideoPanel, HdPackFolderRowByLayout)
{
    testsupport::ScriptedDialogs dialogs;
    LauncherModel &m = build();
    m.hdpack_offered = 1;
    std::snprintf(m.settings.hdpack_dir, sizeof(m.settings.hdpack_dir), "%s", "/packs/old");
    ui_.frame();
    EXPECT_TRUE(drew("HD texture pack"));
    dialogs.answer = 0;
    ui_.click("Browse");
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].title, "Select HD pack folder (contains hires.txt)");
    EXPECT_STREQ(m.settings.hdpack_dir, "/packs/old");
    dialogs.answer = 1;
    dialogs.chosen = "/packs/new";
    ui_.click("Browse");
    EXPECT_STREQ(m.settings.hdpack_dir, "/packs/new");

    // The full layout names the folder's last component and has no Browse.
    LauncherModel &full = build_host();
    full.hdpack_offered = 1;
    std::snprintf(full.settings.hdpack_dir, sizeof(full.settings.hdpack_dir), "%s", "/packs/voltaris");
    ui_.frame();
    EXPECT_TRUE(drew("HD textures"));
    EXPECT_EQ(ui_.find("Browse"), nullptr);
    EXPECT_NE(ui_.last_text().find("voltaris"), std::string::npos);
    EXPECT_EQ(ui_.last_text().find("/packs"), std::string::npos);
}

TEST_F(VideoPanel, LowestResolutionShowsTheNearestFloorAndStoresTheChosenOne)
{
    LauncherModel &m = build_host();
    m.dynamic_resolution_offered = 1;
    m.settings.renderer_index = 1;
    m.settings.internal_resolution = 0;
    m.settings.dynamic_resolution = 1;
    m.settings.dynamic_resolution_min = 900;
    ui_.frame();
    ASSERT_TRUE(drew("Lowest resolution"));
    EXPECT_NE(ui_.last_text().find("720p"), std::string::npos) << ui_.last_text();
    open_combo(combo("/disp_", "##dynamic_resolution_min"));
    EXPECT_EQ(popup_entries(), (std::vector<std::string>{"Native", "720p", "1080p", "1440p"}));
    EXPECT_EQ(selected_entries(), (std::vector<std::string>{"720p"}));
    ui_.click("Native");
    EXPECT_EQ(m.settings.dynamic_resolution_min, 1);
    ui_.frame();
    EXPECT_NE(ui_.last_text().find("Native"), std::string::npos) << ui_.last_text();

    // Turning the checkbox off hides the floor; it writes the field directly.
    ui_.click("##dynamic_resolution");
    EXPECT_EQ(m.settings.dynamic_resolution, 0);
    EXPECT_FALSE(drew("Lowest resolution"));
    ui_.click("##dynamic_resolution");
    EXPECT_EQ(m.settings.dynamic_resolution, 1);
    EXPECT_TRUE(drew("Lowest resolution"));
}

TEST_F(VideoPanel, DynamicResolutionOnlyForTheSecondRendererBelowNative)
{
    struct Case {
        int32_t renderer, internal;
        bool shown;
    } cases[] = {{1, 0, true}, {0, 0, false}, {1, 1, false}, {1, 720, true}};
    for (const Case &c : cases) {
        LauncherModel &m = build_host();
        m.dynamic_resolution_offered = 1;
        m.settings.renderer_index = c.renderer;
        m.settings.internal_resolution = c.internal;
        ui_.frame();
        EXPECT_EQ(drew("Dynamic resolution"), c.shown) << c.renderer << " " << c.internal;
    }
}

TEST_F(VideoPanel, SupersamplingRowWithoutAResolutionList)
{
    LauncherModel &m = build();
    m.internal_resolution_offered = 1;  // no label or value list: the factor button, not the combo
    m.settings.supersampling = 1;
    ui_.frame();
    EXPECT_TRUE(drew("Supersampling"));
    EXPECT_FALSE(drew("Internal resolution"));
    ui_.click("1x");
    EXPECT_EQ(m.settings.supersampling, 2);
    EXPECT_NE(ui_.find("2x"), nullptr);
}

TEST_F(VideoPanel, ExperimentalAspectTagFollowsTheButtonAtTheRightEdge)
{
    static const char *const aspects[] = {"4:3 (CRT)", "8:7 (Square pixels)"};
    LauncherModel &m = build_host();
    m.aspect_labels = aspects;
    m.aspect_count = 2;
    ui_.frames(2);
    EXPECT_FALSE(drew("EXPERIMENTAL"));
    const testsupport::UiItem *plain = ui_.find("4:3 (CRT)");
    ASSERT_NE(plain, nullptr);
    const float plain_right = plain->max.x;

    m.aspect_experimental = 1;
    ui_.frames(2);
    EXPECT_TRUE(drew("EXPERIMENTAL"));
    EXPECT_TRUE(drew("Aspect ratio"));
    const testsupport::UiItem *tagged = ui_.find("4:3 (CRT)");
    ASSERT_NE(tagged, nullptr);
    // The button moves left by the tag's width and its gap, so the tag ends where the button did.
    EXPECT_NEAR(plain_right - tagged->max.x, ImGui::CalcTextSize("EXPERIMENTAL").x + 8.0f, 1.0f);
}

TEST_F(VideoPanel, PresetDetailLineNamesTheDetectedAndTheBasePreset)
{
    LauncherModel &m = build_host();
    m.antialiasing_offered = 1;
    m.quality_mask = 0xF;
    m.quality_apply_hook = [](int32_t preset, LauncherSettings *s) { s->antialiasing = preset >= 3 ? 4 : 0; };
    m.quality_detected = 2;
    m.quality_detail = "Integrated graphics, 4 cores";
    ui_.frame();
    EXPECT_NE(ui_.last_text().find("Detected Medium: Integrated graphics, 4 cores"), std::string::npos)
        << ui_.last_text();
    EXPECT_EQ(ui_.last_text().find("Custom, based on"), std::string::npos);

    launcher_model_quality_select(&m, 3);
    ui_.frame();
    ui_.click(launcher_model_aa_label(&m));
    ASSERT_EQ(m.settings.quality_preset, 5);
    EXPECT_NE(ui_.last_text().find("Custom, based on High"), std::string::npos) << ui_.last_text();

    // A detection outside 1..4 shows the detail alone.
    m.quality_detected = 0;
    ui_.frame();
    EXPECT_NE(ui_.last_text().find("Integrated graphics, 4 cores"), std::string::npos);
    EXPECT_EQ(ui_.last_text().find("Detected Medium"), std::string::npos);
}

TEST_F(VideoPanel, ScanlineStrengthWhileScanlinesAreOn)
{
    LauncherModel &m = build_host();
    m.scanlines_offered = 1;
    m.settings.scanlines = 0;
    m.settings.scanline_strength_pct = 0;
    ui_.frames(2);
    EXPECT_FALSE(drew("Scanline strength"));
    // The checkbox sits right after its label, not at the panel's right edge.
    const testsupport::UiItem *panel = ui_.find("##test_root/disp");
    const testsupport::UiItem *box = ui_.find("##scanlines");
    ASSERT_TRUE(panel && box);
    EXPECT_LT(box->max.x, panel->min.x + 200.0f);
    // A 16-px gap after the label.
    EXPECT_NEAR(box->min.x - (row_start("/disp_") + ImGui::CalcTextSize("Scanlines").x), 16.0f, 0.5f);
    ui_.click("##scanlines");
    EXPECT_EQ(m.settings.scanlines, 1);
    EXPECT_TRUE(drew("Scanline strength"));
    EXPECT_NE(ui_.last_text().find("50%"), std::string::npos) << "an unset strength shows 50\n" << ui_.last_text();
}

TEST_F(VideoPanel, HintsOnDisabledControlsAfterTheHoverDelay)
{
    const int delay = 60;  // a second of frames: past ImGui's normal hover delay
    LauncherModel &compact = build();
    compact.render_pipeline_offered = 1;
    compact.settings.renderer_index = 1;
    compact.settings.render_thread = 0;  // Present thread and Smooth motion disabled
    ui_.frames(2);
    EXPECT_FALSE(tooltip_after_hover("##present_thread", 2)) << "not before the delay";
    EXPECT_TRUE(tooltip_after_hover("##present_thread", delay));
    EXPECT_TRUE(tooltip_after_hover("##frame_generation", delay));

    LauncherModel &m = build_host();
    m.rewind_offered = 1;
    m.settings.rewind_enabled = 0;  // Rewind buffer disabled
    m.antialiasing_offered = 1;
    m.fmv_filter_offered = 1;
    m.settings.antialiasing = 0;  // the disabled "Nearest"
    m.quality_mask = 0xF;
    m.quality_apply_hook = [](int32_t, LauncherSettings *) {};
    ui_.frames(2);
    EXPECT_TRUE(tooltip_after_hover("Re-detect", delay));
    EXPECT_TRUE(tooltip_after_hover("Nearest", 2)) << "the FMV note shows at once";
    EXPECT_FALSE(tooltip_after_hover(launcher_model_rewind_depth_label(&m), delay));
}

// With two columns and nothing offered the panel fills its column without a scrollbar; otherwise, and
// always in one-column mode, it grows to its content.
TEST_F(VideoPanel, ChildFillsItsColumnOnlyWhenNothingIsOfferedInTwoColumns)
{
    struct Case {
        bool two_col, offered, fills;
    } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
    for (const Case &c : cases) {
        for (int audio = 0; audio <= 1; ++audio) {
            LauncherModel &m = build();
            if (c.offered) {
                m.frame_blend_offered = 1;
                m.spu_hq_offered = 1;
            }
            g_settings_two_col = c.two_col;
            ui_.set_body([this, audio] {
                ImGui::BeginChild("col", ImVec2(420, 600));
                (audio ? panel_audio_draw : panel_video_draw)(model_.get(), &ui_.theme());
                ImGui::EndChild();
            });
            ui_.frames(3);
            g_settings_two_col = false;
            const ImGuiWindow *panel = nullptr;
            for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows)
                if (w->Active && std::strstr(w->Name, audio ? "/audio_" : "/disp_"))
                    panel = w;
            ASSERT_NE(panel, nullptr);
            SCOPED_TRACE(testing::Message() << (audio ? "audio" : "video") << " two_col " << c.two_col
                                            << " offered " << c.offered);
            if (c.fills) {
                EXPECT_GT(panel->Size.y, 560.0f);
                EXPECT_TRUE(panel->Flags & ImGuiWindowFlags_NoScrollbar);
                EXPECT_TRUE(panel->Flags & ImGuiWindowFlags_NoScrollWithMouse);
            } else {
                EXPECT_LT(panel->Size.y, 400.0f);
                EXPECT_NEAR(panel->Size.y, panel->ContentSize.y + 2.0f * panel->WindowPadding.y, 2.0f);
            }
        }
    }
}

// The shader row over a presets folder beside the test program (where the launcher looks for it),
// removed again after each case; the working directory is a temporary folder elsewhere.
class ShaderRow : public VideoPanel {
protected:
    void SetUp() override
    {
        VideoPanel::SetUp();
        root_ = fs::path(asset("assets/shaders"));
        fs::remove_all(root_);
        saved_cwd_ = fs::current_path();
        fs::current_path(dir_.path());
        opened_.clear();
        ImGui::GetPlatformIO().Platform_OpenInShellFn = [](ImGuiContext *, const char *path) {
            opened_.push_back(path);
            return true;
        };
    }
    void TearDown() override
    {
        fs::current_path(saved_cwd_);
        fs::remove_all(root_);
    }
    void put(const char *rel)
    {
        fs::create_directories((root_ / rel).parent_path());
        testsupport::write_text(root_ / rel, "void main() {}\n");
    }
    LauncherModel &build_shader(const char *system)
    {
        descriptor_.system_label = system;
        LauncherModel &m = build_host();
        m.shader_offered = 1;
        return m;
    }
    // Opens the preset combo (the item just before "Browse") and clicks the entry.
    void choose(const std::string &entry)
    {
        const auto &items = ui_.ui().items();
        const testsupport::UiItem *combo = nullptr;
        for (size_t i = 1; i < items.size(); ++i)
            if (items[i].label == "Browse")
                combo = &items[i - 1];
        ASSERT_NE(combo, nullptr);
        ImVec2 c((combo->min.x + combo->max.x) * 0.5f, (combo->min.y + combo->max.y) * 0.5f);
        ui_.click_at(c);
        ui_.click(entry);
    }
    std::vector<std::string> labels()
    {
        std::vector<std::string> out;
        for (const ShaderPresetEntry &e : g_shader_presets)
            out.push_back(e.label);
        return out;
    }

    static inline std::vector<std::string> opened_;
    fs::path root_;
    fs::path saved_cwd_;
    testsupport::TempDir dir_;
};

TEST_F(ShaderRow, ScanListsShadersByReadableLabel)
{
    for (const char *f : {"crt/warm-glow.glslp", "soft_blur.GLSL", "_lib/common.glsl", ".hidden.glsl", "notes.txt",
                          "9lives.glsl", "foo.glsl", "foo.glslp", ".git/x.glsl"})
        put(f);
    refresh_shader_presets();
    EXPECT_EQ(labels(), (std::vector<std::string>{"9lives", "Crt Warm Glow", "Foo", "Foo", "Soft Blur"}));
    EXPECT_EQ(g_shader_presets[1].path, (root_ / "crt/warm-glow.glslp").generic_string());

    fs::remove_all(root_);
    refresh_shader_presets();
    EXPECT_TRUE(g_shader_presets.empty());
}

TEST_F(ShaderRow, ChosenPresetIsStoredInTheSystemsForm)
{
    put("crt/warm-glow.glslp");
    LauncherModel &m = build_shader("SUPER NINTENDO");
    ui_.frame();
    choose("Crt Warm Glow");
    EXPECT_STREQ(m.settings.shader_path, "assets/shaders/crt/warm-glow.glslp");
    // That form is found beside the program from this other working directory.
    EXPECT_TRUE(shader_path_matches((root_ / "crt/warm-glow.glslp").generic_string(), m.settings.shader_path));
    ui_.frame();
    EXPECT_NE(ui_.last_text().find("Crt Warm Glow"), std::string::npos);

    LauncherModel &other = build_shader("NINTENDO 64");
    ui_.frame();
    choose("Crt Warm Glow");
    std::string expected = fs::relative(root_ / "crt/warm-glow.glslp", fs::current_path()).generic_string();
    EXPECT_EQ(std::string(other.settings.shader_path), expected);
    EXPECT_TRUE(shader_path_matches((root_ / "crt/warm-glow.glslp").generic_string(), other.settings.shader_path));
}

TEST_F(ShaderRow, OutsideFileShowsCustomUntilCleared)
{
    put("soft_blur.glsl");
    testsupport::write_text(dir_ / "mine.glsl", "x");
    LauncherModel &m = build_shader("SUPER NINTENDO");
    launcher_model_set_shader_path(&m, (dir_ / "mine.glsl").string().c_str());
    ui_.frame();
    EXPECT_TRUE(drew("Custom"));
    EXPECT_FALSE(drew("None"));
    EXPECT_FALSE(shader_path_matches((root_ / "soft_blur.glsl").generic_string(), m.settings.shader_path));
    ui_.click("Clear");
    EXPECT_STREQ(m.settings.shader_path, "");
    EXPECT_TRUE(drew("None"));
    EXPECT_FALSE(shader_path_matches((root_ / "soft_blur.glsl").generic_string(), ""));
}

TEST_F(ShaderRow, FolderCreatesThePresetsFolderAndOpensItOnce)
{
    build_shader("SUPER NINTENDO");
    ui_.frame();
    ui_.click("Folder");
    EXPECT_TRUE(fs::is_directory(root_));
    ASSERT_EQ(opened_.size(), 1u);
    EXPECT_EQ(fs::path(opened_[0]), root_);
}

TEST_F(ShaderRow, OpenPopupListsAStoredOutsideFileAsADisabledCustomEntry)
{
    put("soft_blur.glsl");
    testsupport::write_text(dir_ / "mine.glsl", "x");
    LauncherModel &m = build_shader("SUPER NINTENDO");
    launcher_model_set_shader_path(&m, (dir_ / "mine.glsl").string().c_str());
    ui_.frame();
    open_combo(combo("/disp_", "##shader_preset"));
    EXPECT_EQ(popup_entries(), (std::vector<std::string>{"None", "Soft Blur", "Custom"}));
    EXPECT_EQ(selected_entries(true), (std::vector<std::string>{"Custom"}));
    EXPECT_TRUE(selected_entries(false).empty());
    ui_.click("Custom");
    EXPECT_EQ(fs::path(m.settings.shader_path), dir_ / "mine.glsl") << "the entry does nothing";
}

TEST_F(ShaderRow, ComboFollowsTheLabelAndTheButtonsStandEightApart)
{
    build_shader("SUPER NINTENDO");
    ui_.frames(2);
    const testsupport::UiItem *preset = combo("/disp_", "##shader_preset");
    const testsupport::UiItem *browse = ui_.find("Browse");
    const testsupport::UiItem *folder = ui_.find("Folder");
    const testsupport::UiItem *clear = ui_.find("Clear");
    ASSERT_TRUE(preset && browse && folder && clear);
    EXPECT_NEAR(preset->min.x - (row_start("/disp_") + ImGui::CalcTextSize("Shader").x), 16.0f, 0.5f);
    EXPECT_NEAR(browse->min.x - preset->max.x, 8.0f, 0.5f);
    EXPECT_NEAR(folder->min.x - browse->max.x, 8.0f, 0.5f);
    EXPECT_NEAR(clear->min.x - folder->max.x, 8.0f, 0.5f);
}

TEST_F(ShaderRow, MissingPresetsFolderOffersOnlyNone)
{
    LauncherModel &m = build_shader("SUPER NINTENDO");
    ASSERT_FALSE(fs::exists(root_));
    ui_.frame();
    EXPECT_TRUE(drew("None"));
    open_combo(combo("/disp_", "##shader_preset"));
    EXPECT_EQ(popup_entries(), (std::vector<std::string>{"None"}));
    EXPECT_EQ(selected_entries(), (std::vector<std::string>{"None"}));
    EXPECT_STREQ(m.settings.shader_path, "");
}

// The audio panel.
class AudioPanel : public VideoPanel {
protected:
    LauncherModel &build_audio(const char *system, const char *code)
    {
        descriptor_ = testsupport::test_descriptor(system, code);
        LauncherModel &m = build();
        ui_.set_body([this] { panel_audio_draw(model_.get(), &ui_.theme()); });
        return m;
    }
    std::vector<std::string> rows()
    {
        return VideoPanel::rows({"Sample rate", "Volume", "Output device", "High-quality SPU", "Language"});
    }
};

TEST_F(AudioPanel, SampleRateRowUnlessTheProfileFixesIt)
{
    build_audio("SUPER NINTENDO", "SNES");
    ui_.frame();
    ASSERT_FALSE(rows().empty());
    EXPECT_EQ(rows().front(), "Sample rate");
    build_audio("NINTENDO ENTERTAINMENT SYSTEM", "NES");
    ui_.frame();
    ASSERT_FALSE(rows().empty());
    EXPECT_EQ(rows().front(), "Volume");
}

TEST_F(AudioPanel, VolumeStepsStopAtTheLimits)
{
    struct Case {
        int32_t from;
        const char *button;
        int32_t to;
    } cases[] = {{3, "-", 0}, {98, "+", 100}, {50, "+", 55}, {0, "-", 0}};
    for (const Case &c : cases) {
        LauncherModel &m = build_audio("SUPER NINTENDO", "SNES");
        m.settings.volume = c.from;
        ui_.frame();
        ui_.click(c.button);
        EXPECT_EQ(m.settings.volume, c.to) << c.from << c.button;
    }
}

TEST_F(AudioPanel, MissingStoredDeviceIsThePreview)
{
    static const char *const devices[] = {"Speakers", "", "Headphones"};
    LauncherModel &m = build_audio("SUPER NINTENDO", "SNES");
    m.audio_devices = devices;
    m.audio_device_count = 3;
    std::snprintf(m.settings.audio_device, sizeof(m.settings.audio_device), "%s", "USB DAC");
    ui_.frame();
    EXPECT_TRUE(drew("Output device"));
    EXPECT_NE(ui_.last_text().find("USB DAC"), std::string::npos) << ui_.last_text();
    open_combo(combo("/audio_", "##audiodev"));
    EXPECT_EQ(popup_entries(), (std::vector<std::string>{"(system default)", "Speakers", "Headphones"}));
    EXPECT_TRUE(selected_entries().empty());

    // A device in the list is the one selected.
    ui_.click("Headphones");
    EXPECT_STREQ(m.settings.audio_device, "Headphones");
    open_combo(combo("/audio_", "##audiodev"));
    EXPECT_EQ(selected_entries(), (std::vector<std::string>{"Headphones"}));
}

TEST_F(AudioPanel, VolumeTextIsCentredBetweenItsButtons)
{
    for (int32_t volume : {5, 50, 100}) {
        LauncherModel &m = build_audio("SUPER NINTENDO", "SNES");
        m.settings.volume = volume;
        ui_.frames(2);
        const testsupport::UiItem *minus = ui_.find("-");
        const testsupport::UiItem *plus = ui_.find("+");
        ASSERT_TRUE(minus && plus);
        // The glyphs drawn between the two buttons on their line.
        float left = 1e9f, right = -1e9f;
        for (ImGuiWindow *w : ImGui::GetCurrentContext()->Windows) {
            if (!w->Active)
                continue;
            for (const ImDrawVert &v : w->DrawList->VtxBuffer)
                if (v.pos.x > minus->max.x + 2.0f && v.pos.x < plus->min.x - 2.0f && v.pos.y > minus->min.y &&
                    v.pos.y < minus->max.y) {
                    left = std::min(left, v.pos.x);
                    right = std::max(right, v.pos.x);
                }
        }
        ASSERT_LT(left, right) << volume;
        EXPECT_NEAR(plus->min.x - minus->max.x, 6.0f + 74.0f + 6.0f, 0.5f);
        EXPECT_NEAR((left + right) * 0.5f, (minus->max.x + plus->min.x) * 0.5f, 1.5f) << volume;
    }
}

TEST_F(AudioPanel, CancelledMsu1FolderPickKeepsTheFolder)
{
    testsupport::ScriptedDialogs dialogs;
    LauncherModel &m = build_audio("SUPER NINTENDO", "SNES");
    m.msu1_offered = 1;
    std::snprintf(m.settings.msu1_dir, sizeof(m.settings.msu1_dir), "%s", "/music/old");
    ui_.frame();
    EXPECT_FALSE(drew("(?)"));
    dialogs.answer = 0;
    ui_.click("Browse");
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0].title, "Select MSU-1 music folder");
    EXPECT_STREQ(m.settings.msu1_dir, "/music/old");
    dialogs.answer = 1;
    dialogs.chosen = "/music/new";
    ui_.click("Browse");
    EXPECT_STREQ(m.settings.msu1_dir, "/music/new");
}

// The input, hotkeys and solar cards.
class Cards : public VideoPanel {
protected:
    LauncherModel &card(void (*draw)(LauncherModel *, const LauncherTheme *), float width = 0.0f)
    {
        LauncherModel &m = build();
        ui_.set_body([this, draw, width] {
            ImGui::BeginChild("col", ImVec2(width, 0), ImGuiChildFlags_AutoResizeY);
            draw(model_.get(), &ui_.theme());
            ImGui::EndChild();
        });
        return m;
    }
    std::vector<int32_t> shown_hotkeys()
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < kLauncherHotkeyCount; ++i)
            if (drew(launcher_hotkey_name(i)))
                out.push_back(i);
        return out;
    }
    size_t hotkey_columns()
    {
        std::set<float> xs;
        for (const auto &it : ui_.ui().items())
            if (it.label == "(unbound)")
                xs.insert(it.min.x);
        return xs.size();
    }
};

TEST_F(Cards, HotkeysFollowTheMaskAndSolar)
{
    LauncherModel &m = card(panel_hotkeys_draw);
    ASSERT_NE(m.profile, nullptr);
    ui_.frames(3);  // the nested cards grow to their content over a few frames
    EXPECT_EQ(shown_hotkeys(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 15}));

    SystemProfile profile = *m.profile;
    profile.hotkey_mask = 2047;
    m.profile = &profile;
    m.solar_offered = 1;
    ui_.frames(3);  // the nested cards grow to their content over a few frames
    EXPECT_EQ(shown_hotkeys(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    m.profile = nullptr;
}

TEST_F(Cards, OpenLauncherHotkeyWhenTheGameCanReopenIt)
{
    LauncherModel &m = card(panel_hotkeys_draw);
    m.in_game_launcher = 1;
    ui_.frames(3);  // the nested cards grow to their content over a few frames
    EXPECT_EQ(shown_hotkeys(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 15, 16}));
}

TEST_F(Cards, ARefusedHotkeyIsExplainedOnTheHotkeysCardOnly)
{
    LauncherModel &m = card(panel_hotkeys_draw);
    launcher_model_refuse_entry(&m, kEntryShader, "Shader", "a #b", "config.ini");
    ui_.frames(3);  // the nested cards grow to their content over a few frames
    EXPECT_EQ(ui_.last_text().find("not changed"), std::string::npos) << "a note of another page";
    launcher_model_refuse_entry(&m, kEntryHotkey, "Fullscreen", "#", "config.ini");
    ui_.frames(2);
    EXPECT_NE(ui_.last_text().find("Fullscreen not changed: config.ini would not read \"#\" back as written."),
              std::string::npos)
        << ui_.last_text();
    launcher_model_clear_entry_note(&m, kEntryHotkey);
    ui_.frames(2);
    EXPECT_EQ(ui_.last_text().find("not changed"), std::string::npos);
}

TEST_F(Cards, IdentityNoteUnderTheNameField)
{
    LauncherModel &m = card(panel_identity_draw);
    ui_.frames(3);  // the nested cards grow to their content over a few frames
    EXPECT_NE(ui_.find("##identity_name"), nullptr);
    const std::string without = ui_.last_text();
    m.identity_note = "Shown to players in online rooms.";
    ui_.frames(2);
    EXPECT_EQ(without.find("online rooms"), std::string::npos);
    EXPECT_NE(ui_.last_text().find("Shown to players in online rooms."), std::string::npos) << ui_.last_text();
}

TEST_F(Cards, HotkeyColumnsByWidthAndCaptureStart)
{
    struct Case {
        float width;
        size_t columns;
    } cases[] = {{600, 2}, {900, 3}, {1200, 3}, {300, 1}};
    for (const Case &c : cases) {
        LauncherModel &m = card(panel_hotkeys_draw, c.width);
        for (auto &label : m.hotkey_labels)
            label[0] = '\0';
        ui_.frames(2);
        EXPECT_EQ(hotkey_columns(), c.columns) << c.width;
    }
    LauncherModel &m = card(panel_hotkeys_draw, 900);
    for (auto &label : m.hotkey_labels)
        label[0] = '\0';
    ui_.frames(3);  // the nested cards grow to their content over a few frames
    ui_.click("(unbound)");
    EXPECT_TRUE(m.hk_capture_active);
    EXPECT_EQ(m.hk_capture_index, 0);
    EXPECT_TRUE(drew("[ press... ]"));
}

// A hotkey that config.ini did not take keeps its old label; the card says why, in the warning colour.
TEST_F(Cards, HotkeysCardShowsWhyAKeyWasNotSaved)
{
    LauncherModel &m = card(panel_hotkeys_draw, 900);
    const testsupport::UiItem everywhere{0, "", ImVec2(0, 0), ImVec2(1e6f, 1e6f)};
    ui_.frames(3);  // the nested cards grow to their content over a few frames
    EXPECT_FALSE(testsupport::drawn_in_colour(everywhere, ui_.theme().warn));
    const char kWhy[] = "Could not save to config.ini (No space left on device); the old key is kept.";
    std::snprintf(m.hotkey_save_error, sizeof m.hotkey_save_error, "%s", kWhy);
    ui_.frames(3);
    EXPECT_NE(ui_.last_text().find(kWhy), std::string::npos) << ui_.last_text();
    EXPECT_TRUE(testsupport::drawn_in_colour(everywhere, ui_.theme().warn));
}

// A hotkey captured on a pad key, or on a chord made of pad keys, is marked as soon as the capture ends: in
// the game that press runs the hotkey and the pad loses the key. The warn colour, and a tooltip naming the
// inputs; a chord that needs a key off the pad is left alone.
TEST_F(Cards, AHotkeyCapturedOnPadKeysIsShownAsAConflict)
{
    testsupport::TempDir dir;
    const std::string config = (dir.path() / "config.ini").string();
    launcher_binds_keep_config_path(config.c_str());
    LauncherModel &m = card(panel_hotkeys_draw, 900);
    m.settings.player_source[0] = kLauncherSourceKeyboard;
    // Player 1's keys by row: Up, Down, Left, Right, A, B, X, Y, L, R, Start, Select.
    const char *const keys[12] = {"Up", "Down", "Left", "Right", "X", "Z", "S", "A", "C", "V", "Return", "Left Ctrl"};
    for (int row = 0; row < 12; row++)
        std::snprintf(m.key_labels[0][row], kLauncherLabelSize, "%s", keys[row]);
    std::memset(m.hotkey_labels, 0, sizeof m.hotkey_labels);
    const std::string a = m.profile->pad_buttons[4].label, up = m.profile->pad_buttons[0].label,
                      select = m.profile->pad_buttons[11].label;
    struct Case {
        int32_t hotkey;
        SDL_Scancode key;
        SDL_Keymod mod;
        const char *label;
        std::string tip;  // empty: not marked
    } cases[] = {
        {1, SDL_SCANCODE_X, SDL_KMOD_NONE, "X",
         "X is also a pad key: X plays " + a + " for player 1. In the game, pressing it runs \"Reset\", not the pad."},
        {5, SDL_SCANCODE_UP, SDL_KMOD_LCTRL, "Ctrl+Up",
         "Ctrl+Up is made of pad keys: Left Ctrl plays " + select + " for player 1, Up plays " + up +
             " for player 1. In the game, pressing them together runs \"Window bigger\", not the pad."},
        {2, SDL_SCANCODE_P, SDL_KMOD_LSHIFT, "Shift+P", ""},
        {0, SDL_SCANCODE_R, SDL_KMOD_LCTRL, "Ctrl+R", ""},
    };
    LauncherPlatform platform{};
    platform.coord_scale = 1.0f;
    ui_.frames(3);  // the nested cards grow to their content over a few frames
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        launcher_model_begin_hk_capture(&m, c.hotkey);
        SDL_Event e{};
        e.type = SDL_EVENT_KEY_DOWN;
        e.key.scancode = c.key;
        e.key.key = SDL_GetKeyFromScancode(c.key, SDL_KMOD_NONE, false);
        e.key.mod = c.mod;
        e.key.down = true;
        ui_route_event(&platform, &m, &e);
        ASSERT_FALSE(m.hk_capture_active);
        ASSERT_STREQ(m.hotkey_labels[c.hotkey], c.label);
        ui_.frames(2);
        const testsupport::UiItem *button = ui_.find(c.label);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(testsupport::drawn_in_colour(*button, ui_.theme().warn), !c.tip.empty());
        ui_.ui().mouse_move(ImVec2((button->min.x + button->max.x) / 2, (button->min.y + button->max.y) / 2));
        ui_.frames(3);
        const std::string shown = ui_.last_text();
        if (c.tip.empty()) {
            EXPECT_EQ(shown.find("pad key"), std::string::npos) << shown;
            continue;
        }
        EXPECT_NE(shown.find(c.tip + "\nPick another key here, or rebind the pad key with Configure on the player's "
                                     "card."),
                  std::string::npos)
            << shown;
    }
    launcher_binds_keep_config_path(nullptr);
}

// A hotkey whose key another of the game's commands also names is marked, and the tooltip says what the game
// does with the key, from the game's own reading of its keys: the binding read first keeps the key (Pause =
// F3 above the generated Load line takes F3 from slot 3; below it, Pause gets nothing), except that the
// save-state browser takes its key over from a slot key; a default key counts as the game's (Pause = P
// leaves Pause (dimmed) without its P). Keys made of pad keys from the game's defaults are marked too.
TEST_F(Cards, HotkeysSharingAKeyWithTheGamesOtherKeysAreMarked)
{
    testsupport::TempDir dir;
    const fs::path saved_cwd = fs::current_path();
    fs::current_path(dir.path());  // config.local.ini is read from the working directory
    launcher_binds_keep_config_path(nullptr);
    LauncherModel &m = card(panel_hotkeys_draw, 900);
    std::string pause_f3 = kDefaultConfigIniContent;
    pause_f3.replace(pause_f3.find("Pause = Shift+p"), 15, "Pause = F3");
    const std::string other_card = "\nPick another key for one of them here.";
    struct Case {
        const char *what;
        std::string config;
        int32_t hotkey;
        const char *label;
        std::string tip;  // empty: not marked
    } cases[] = {
        {"Pause = F3 above the Load line", pause_f3, 2, "F3",
         "F3 is also given to \"Load slot 3\": in the game, pressing it runs \"Pause\", and \"Load slot 3\" has no "
         "key F3.\nPick another key here, or change \"Load slot 3\" under [KeyMap] in config.ini."},
        {"Pause = F3 below the Load line", "[KeyMap]\nLoad = F1, F2, F3\nPause = F3\n", 2, "F3",
         "F3 is also the key of \"Load slot 3\": in the game, pressing it runs \"Load slot 3\", not \"Pause\".\nPick "
         "another key here, or change \"Load slot 3\" under [KeyMap] in config.ini."},
        {"a default key another hotkey's line took: the loser", "[KeyMap]\nPause = P\n", 3, "P",
         "P is also the key of \"Pause\": in the game, pressing it runs \"Pause\", not \"Pause (dimmed)\"." +
             other_card},
        {"a default key another hotkey's line took: the keeper", "[KeyMap]\nPause = P\n", 2, "P",
         "P is also given to \"Pause (dimmed)\": in the game, pressing it runs \"Pause\", and \"Pause (dimmed)\" "
         "has no key P." + other_card},
        {"the browser takes F11 from a slot", "[KeyMap]\nLoad = F1,F2,F3,F4,F5,F6,F7,F8,F9,F10,F11\n", 15, "F11",
         "F11 is also given to \"Load slot 11\": in the game, pressing it runs \"Save states menu\", and \"Load "
         "slot 11\" has no key F11.\nPick another key here, or change \"Load slot 11\" under [KeyMap] in "
         "config.ini."},
        {"the generated file: no clash", kDefaultConfigIniContent, 2, "Shift+P", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::write_text(dir.path() / "config.ini", c.config);
        launcher_binds_load_hotkeys(&m);
        ASSERT_STREQ(m.hotkey_labels[c.hotkey], c.label);
        EXPECT_EQ(hotkey_conflict(&m, c.hotkey), c.tip);
    }
    // The generated file has no clash among the hotkeys the card lists.
    for (int32_t i = 0; i < kLauncherHotkeyCount; i++)
        EXPECT_EQ(hotkey_conflict(&m, i), "") << i;

    // On the card: the warn colour and the tooltip.
    testsupport::write_text(dir.path() / "config.ini", pause_f3);
    launcher_binds_load_hotkeys(&m);
    ui_.frames(3);  // the nested cards grow to their content over a few frames
    const testsupport::UiItem *button = ui_.find("F3");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(testsupport::drawn_in_colour(*button, ui_.theme().warn));
    ui_.ui().mouse_move(ImVec2((button->min.x + button->max.x) / 2, (button->min.y + button->max.y) / 2));
    ui_.frames(3);
    EXPECT_NE(ui_.last_text().find(cases[0].tip), std::string::npos) << ui_.last_text();

    // A player on the keyboard with Select on Left Ctrl and Up on the Up arrow: Window bigger's default
    // Ctrl+Up, which the game binds though config.ini names no key for it, is made of pad keys.
    testsupport::write_text(dir.path() / "config.ini", "[Graphics]\nWindowScale = 2\n");
    launcher_binds_load_hotkeys(&m);
    m.settings.player_source[0] = kLauncherSourceKeyboard;
    std::snprintf(m.key_labels[0][0], kLauncherLabelSize, "Up");
    std::snprintf(m.key_labels[0][11], kLauncherLabelSize, "Left Ctrl");
    EXPECT_STREQ(m.hotkey_labels[5], "Ctrl+Up");
    EXPECT_EQ(hotkey_conflict(&m, 5).rfind("Ctrl+Up is made of pad keys: Left Ctrl plays ", 0), 0u)
        << hotkey_conflict(&m, 5);
    fs::current_path(saved_cwd);
}

TEST_F(Cards, InputCardWithTheStylusAlone)
{
    LauncherModel &m = card(panel_input_draw);
    m.virtual_stylus_offered = 1;
    ui_.frames(3);  // the nested cards grow to their content over a few frames
    EXPECT_TRUE(drew("Virtual Stylus"));
    EXPECT_FALSE(drew("Multitap"));
    const testsupport::UiItem *box = ui_.find("Virtual Stylus");
    ASSERT_NE(box, nullptr);
    // Right under the heading: the heading's line and the default item spacing, no extra gap.
    const testsupport::UiItem *child = nullptr;
    for (const auto &it : ui_.ui().items())
        if (it.label.find("/input_") != std::string::npos)
            child = &it;
    ASSERT_NE(child, nullptr);
    EXPECT_LT(box->min.y - child->min.y, ImGui::GetTextLineHeightWithSpacing() * 2.0f + ImGui::GetStyle().WindowPadding.y);
}

TEST_F(Cards, InputChecksStandEightApart)
{
    descriptor_ = testsupport::test_descriptor("PLAYSTATION", "PSX");
    LauncherModel &m = card(panel_input_draw);
    m.player_count = 4;
    m.virtual_stylus_offered = 1;
    ui_.frames(3);  // the nested cards grow to their content over a few frames
    const testsupport::UiItem *tap = ui_.find("Multitap");
    const testsupport::UiItem *analog = ui_.find("Multitap analog (hack)");
    const testsupport::UiItem *stylus = ui_.find("Virtual Stylus");
    ASSERT_TRUE(tap && analog && stylus);
    // An 8-px gap between consecutive boxes, with the item spacing on both sides of it.
    const float step = 2.0f * ImGui::GetStyle().ItemSpacing.y + 8.0f;
    EXPECT_NEAR(analog->min.y - tap->max.y, step, 0.5f);
    EXPECT_NEAR(stylus->min.y - analog->max.y, step, 0.5f);
}

TEST_F(Cards, SolarRowsKeepTheirGaps)
{
    LauncherModel &m = card(panel_solar_draw, 600);
    m.solar_offered = 1;
    m.settings.solar_source = 0;
    ui_.frames(3);  // the nested cards grow to their content over a few frames
    const testsupport::UiItem *live = ui_.find("Live \xe2\x9c\x93");
    const testsupport::UiItem *fixed = ui_.find("Fixed");
    ASSERT_TRUE(live && fixed);
    EXPECT_NEAR(fixed->min.x - live->max.x, 8.0f, 0.5f);

    ui_.click("Edit");
    ui_.frames(2);
    const testsupport::UiItem *input = ui_.find("##solarzip");
    const testsupport::UiItem *save = ui_.find("Save");
    const testsupport::UiItem *cancel = ui_.find("Cancel");
    ASSERT_TRUE(input && save && cancel);
    EXPECT_NEAR(input->min.x - (row_start("/solar_") + ImGui::CalcTextSize("Postal code").x), 16.0f, 0.5f);
    EXPECT_NEAR(save->min.x - input->max.x, 8.0f, 0.5f);
    EXPECT_NEAR(cancel->min.x - save->max.x, 8.0f, 0.5f);
    ui_.click("Cancel");
}

TEST_F(Cards, SolarFullSunAndPostalCode)
{
    LauncherModel &m = card(panel_solar_draw);
    m.solar_offered = 1;
    m.settings.solar_source = 0;
    m.settings.solar_full_sun = 0;
    std::snprintf(m.settings.solar_zip, sizeof(m.settings.solar_zip), "%s", "10115");
    ui_.frames(3);  // the nested cards grow to their content over a few frames
    EXPECT_NE(ui_.last_text().find("900 W/m"), std::string::npos) << ui_.last_text();

    ui_.click("Edit");
    ui_.type("##solarzip", "  80331 ");
    ui_.ui().key(ImGuiKey_Enter, true);
    ui_.frames(3);  // the nested cards grow to their content over a few frames
    ui_.ui().key(ImGuiKey_Enter, false);
    ui_.frames(2);
    EXPECT_STREQ(m.settings.solar_zip, "80331");
    EXPECT_EQ(ui_.find("##solarzip"), nullptr);

    ui_.click("Edit");
    ui_.type("##solarzip", "99999");
    ui_.click("Cancel");
    EXPECT_STREQ(m.settings.solar_zip, "80331");
    EXPECT_EQ(ui_.find("##solarzip"), nullptr);
}

}  // namespace
