// The launcher's frame: header, top bar, body views, footer and modals.
#include "launcher_ui/ui_frame.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_bios.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_input_sources.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_settings_ops.h"
#include "launcher_ui/ui_assist_tools.h"
#include "launcher_ui/ui_builtin_picker.h"
#include "launcher_ui/ui_commit.h"
#include "launcher_ui/ui_footer.h"
#include "launcher_ui/ui_images.h"
#include "launcher_ui/ui_mods_view.h"
#include "launcher_ui/ui_netplay_funcs.h"
#include "launcher_ui/ui_panels.h"
#include "launcher_ui/ui_pick.h"
#include "launcher_ui/ui_setup_wizard.h"
#include "launcher_ui/ui_theme.h"
#include "launcher_ui/ui_widgets.h"

namespace {

// True only for a non-null, non-empty string, so an absent optional text and a blank one are
// treated alike for the brand image, credits and system label.
bool text_set(const char *text)
{
    return text && *text;
}

// Top-bar and Back buttons switch views only through launcher_model_set_view, never by writing
// model->view directly.
void go(LauncherModel *model, int32_t view)
{
    launcher_model_set_view(model, view);
}

// ---- header ----

void draw_header(LauncherModel *model, const LauncherTheme &theme)
{
    // The header's start is kept so that the brand mark, the title group and the absolutely placed
    // top bar can all be positioned from it.
    const ImVec2 start = ImGui::GetCursorPos();
    const float line = ImGui::GetTextLineHeight();
    // Height of the title line at 1.55 scale, plus item spacing, plus one normal line for the
    // wordmark or subtitle. It is used only to centre the brand mark vertically; for example, a 16
    // px line and 4 px spacing give 24.8 + 4 + 16 = 44.8.
    const float header_h = 1.55f * line + ImGui::GetStyle().ItemSpacing.y + line;
    // The mark is drawn only for a loaded texture with positive size, which also keeps the
    // divisions below from dividing by zero.
    if (g_brand.texture && g_brand.width > 0 && g_brand.height > 0) {
        // The default box is 44x33. When the profile names its own brand image, the box is 32 high
        // and as wide as the image's aspect needs, capped at 130; for example, a 400x100 image
        // gives 400*32/100 = 128.
        float box_w = 44.0f, box_h = 33.0f;
        if (model->profile && text_set(model->profile->brand_image)) {
            box_h = 32.0f;
            box_w = std::min(130.0f, (float)g_brand.width * 32.0f / (float)g_brand.height);
        }
        // A single scale fits the image inside the box without distortion. For example, a 128x128
        // image in 44x33 gives min(0.344, 0.258) = 0.258, so it is drawn about 33x33.
        float s = std::min(box_w / (float)g_brand.width, box_h / (float)g_brand.height);
        ImVec2 size((float)g_brand.width * s, (float)g_brand.height * s);
        ImGui::SetCursorPos(ImVec2(start.x, start.y + (header_h - size.y) * 0.5f));
        ImGui::Image((ImTextureID)(intptr_t)g_brand.texture, size);
        ImGui::SameLine(0, 12);
        // SameLine moves the title group to the right of the mark, and resetting Y puts the title
        // back at the header's top instead of at the mark's centred offset.
        ImGui::SetCursorPosY(start.y);
    }
    ImGui::BeginGroup();
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(model->title ? model->title : "");
    // The scale is reset at once so that the rest of the window draws at normal size.
    ImGui::SetWindowFontScale(1.0f);
    // A wordmark takes precedence over the system label. A wordmark with zero height still
    // reserves a 240x20 gap instead of drawing an image.
    if (g_wordmark.texture && g_wordmark.width > 0) {
        ImGui::Dummy(ImVec2(0, 2));
        if (g_wordmark.height > 0) {
            // The wordmark is fitted into 240x20 keeping its aspect; for example, 480x20 gives
            // min(0.5, 1) = 0.5, so it is drawn at 240x10.
            float s = std::min(240.0f / (float)g_wordmark.width, 20.0f / (float)g_wordmark.height);
            ImGui::Image((ImTextureID)(intptr_t)g_wordmark.texture,
                         ImVec2((float)g_wordmark.width * s, (float)g_wordmark.height * s));
        } else {
            ImGui::Dummy(ImVec2(240, 20));
        }
    } else if (text_set(model->system_label)) {
        ImGui::TextColored(ui_color(theme.text_dim), "%s", model->system_label);
    }
    ImGui::EndGroup();
    // This is the position below the title group. It is restored after the top bar is drawn so
    // that the header rule follows the title, not the buttons placed over it.
    const ImVec2 after = ImGui::GetCursorPos();

    // Top bar, right-aligned on the header's first line.
    const float right = ImGui::GetWindowContentRegionMax().x;
    const float bar_y = start.y + 6.0f;
    const ImVec2 button(110, 34);
    const int32_t view = model->view;
    // Only the dashboard (view 0) gets the navigation row. View 7 shows a LOBBY label with no Back
    // button, and every other view gets Back.
    if (view == 0) {
        struct TopButton {
            const char *label;
            int32_t view;
        } shown[4];
        int n = 0;
        shown[n++] = {"Settings", 1};
        if (model->mods)
            shown[n++] = {"Mods", 4};
        if (model->assist_tools_offered)
            shown[n++] = {"Assist Tools", 5};
        if (text_set(model->credits_text))
            shown[n++] = {"Credits", 6};
        // The starting x is chosen so that the row of n buttons with 6 px gaps ends at the right
        // edge; for example, n = 3 needs 3*110 + 2*6 = 342, so the row starts at right - 342.
        float x = right - ((float)n * button.x + (float)(n - 1) * 6.0f);
        for (int i = 0; i < n; ++i) {
            ImGui::SetCursorPos(ImVec2(x, bar_y));
            if (ImGui::Button(tr(shown[i].label), button))
                go(model, shown[i].view);
            x += button.x + 6.0f;
        }
    } else if (view == 7) {
        const char *label = tr("LOBBY");
        ImVec2 size = ImGui::CalcTextSize(label);
        // The label is right-aligned and centred vertically within the 34 px height the buttons
        // use, so it lines up with other views' bars.
        ImGui::SetCursorPos(ImVec2(right - size.x, bar_y + (34.0f - size.y) * 0.5f));
        ImGui::TextColored(ui_color(theme.link), "%s", label);
    } else {
        // On views 3 and 8, the netplay layer's name button is drawn left of Back, but only with
        // netplay on and the function present. Its x leaves 110 px for Back, a 6 px gap and 170 px
        // for the name button.
        if ((view == 3 || view == 8) && model->netplay_on && g_launcher_ui_netplay_funcs.draw_name_button)
            g_launcher_ui_netplay_funcs.draw_name_button(model, &theme, right - 110.0f - 170.0f - 6.0f, bar_y);
        ImGui::SetCursorPos(ImVec2(right - button.x, bar_y));
        if (ImGui::Button(tr("< Back"), button))
            go(model, (view == 3 || view == 9) ? 8 : 0);
    }
    ImGui::SetCursorPos(after);

    // Header rule: a fading accent bar with a soft glow around its left half.
    ImGui::Dummy(ImVec2(0, 8));
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    const ImVec2 end(p.x + w, p.y + 2.0f);
    // Three translucent rectangles over the left half shrink by 2 px per pass (grow 6, 4, 2) while
    // their alpha rises (about 0.017, 0.033, 0.05). The overlap is therefore densest near the bar.
    for (int k = 0; k < 3; ++k) {
        const float grow = 6.0f - 2.0f * (float)k;
        const float alpha = (0.05f + 0.05f * (float)k) / 3.0f;
        dl->AddRectFilled(ImVec2(p.x - grow, p.y - grow), ImVec2(p.x + w * 0.5f + grow, end.y + grow),
                          ui_color_u32(theme.link, alpha), grow);
    }
    // Corner colours run upper-left, upper-right, lower-right, lower-left, so the 2 px bar is 0.9
    // alpha at the left and fades to 0.15 at the right.
    dl->AddRectFilledMultiColor(p, end, ui_color_u32(theme.link, 0.9f), ui_color_u32(theme.link, 0.15f),
                                ui_color_u32(theme.link, 0.15f), ui_color_u32(theme.link, 0.9f));
    // Draw-list shapes do not move the cursor, so this reserves the bar's 2 px plus 12 px below it
    // before the body starts.
    ImGui::Dummy(ImVec2(w, 2.0f + 12.0f));
}

// ---- view 4: ROM PATCH block and the mods part ----

void draw_rom_patch_block(LauncherModel *model, const LauncherTheme &theme)
{
    // The block is a bordered child of fixed 170 px height, so a long note or status line scrolls
    // inside it instead of pushing the mods part down.
    ImGui::BeginChild("##rom_patch", ImVec2(0, 170), ImGuiChildFlags_Borders);
    eyebrow_tracked(tr("ROM PATCH"));
    // The checkbox edits a local copy. The setting itself changes only through
    // launcher_model_toggle_rom_patch, never by ImGui writing into settings.
    bool enabled = model->settings.rom_patch_enabled != 0;
    if (ImGui::Checkbox(tr("Enable ROM patch"), &enabled))
        launcher_model_toggle_rom_patch(model);
    const float spacing = 8.0f;
    const float right = ImGui::GetWindowContentRegionMax().x;
    // Browse is placed so that Browse (95), the gap and Clear (70) end at the content's right
    // edge.
    ImGui::SameLine(right - 95.0f - spacing - 70.0f);
    if (ImGui::Button(tr("Browse..."), ImVec2(95, 28))) {
        // The choice arrives later through the callback, and a null path is ignored, leaving the
        // current patch as it was.
        ui_pick_file(model, tr("Select ROM patch"), {"*.ips", "*.ips32", "*.bps"}, tr("ROM patches"),
                     [model](const char *path) {
                         if (path)
                             launcher_model_set_rom_patch(model, path);
                     });
    }
    ImGui::SameLine(0, spacing);
    // An empty path both disables Clear and selects the placeholder text below.
    const bool no_path = model->settings.rom_patch_path[0] == '\0';
    ImGui::BeginDisabled(no_path);
    if (ImGui::Button(tr("Clear"), ImVec2(70, 28)))
        launcher_model_clear_rom_patch(model);
    ImGui::EndDisabled();
    const char *shown = no_path ? tr("No patch selected") : model->settings.rom_patch_path;
    char elided[384];
    // The shown text is fitted to the remaining width through elide_left into a 384-byte buffer;
    // the hover tooltip shows the full path.
    elide_left(shown, ImGui::GetContentRegionAvail().x, elided, sizeof(elided));
    ImGui::TextColored(ui_color(theme.text_dim), "%s", elided);
    if (!no_path && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", model->settings.rom_patch_path);
    if (text_set(model->rom_patch_note))
        ImGui::TextWrapped("%s", model->rom_patch_note);
    if (model->patch_status[0])
        ImGui::TextColored(ui_color(theme.accent), "%s", model->patch_status);
    ImGui::EndChild();
}

void draw_view_mods(LauncherModel *model, const LauncherTheme &theme)
{
    // View 4 draws nothing when neither mods nor a ROM patch is offered. When both are offered,
    // the patch block comes first with an 8 px spacer.
    if (!model->mods && !model->rom_patch_offered)
        return;
    if (model->rom_patch_offered) {
        draw_rom_patch_block(model, theme);
        if (model->mods)
            ImGui::Dummy(ImVec2(0, 8));
    }
    if (model->mods)
        draw_mods_part(model, theme);
}

void draw_view_credits(LauncherModel *model, const LauncherTheme &theme)
{
    // The child grows to its text (AutoResizeY). A translated placeholder stands in when no
    // credits text is set.
    ImGui::BeginChild("credits_page", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    eyebrow_tracked(tr("CREDITS"));
    const char *text = text_set(model->credits_text) ? model->credits_text
                                                      : tr("Credits have not been supplied for this title.");
    ImGui::PushTextWrapPos(ImGui::GetWindowContentRegionMax().x);
    ImGui::TextColored(ui_color(theme.text), "%s", text);
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
}

void draw_body(LauncherModel *model, const LauncherTheme &theme, float logical_width)
{
    // The body leaves 92 px below it for the footer but is never shorter than 80; for example, 600
    // px available gives 508, and 150 gives 80.
    const float h = std::max(ImGui::GetContentRegionAvail().y - 92.0f, 80.0f);
    // The transparent background applies to the body child only. It is popped right after
    // BeginChild so the views drawn inside keep the normal child colour.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImGui::BeginChild("body", ImVec2(0, h), ImGuiChildFlags_None);
    ImGui::PopStyleColor();
    // Any view number not listed falls through to the dashboard.
    switch (model->view) {
    case 1:
        draw_settings(model, theme);
        break;
    case 2: {
        // The controller page is whatever panel find_composed returns for "controller_config" from
        // the profile's list. Nothing is drawn when there is no profile, no panel or no draw
        // function.
        const char *const *list = model->profile ? model->profile->controller_panels : nullptr;
        const LauncherPanel *panel = find_composed(list, "controller_config", model);
        if (panel && panel->draw)
            panel->draw(model, &theme);
        break;
    }
    // All four netplay views go to the netplay layer's table with the view number, and are skipped
    // when that table has no draw_view.
    case 3:
    case 7:
    case 8:
    case 9:
        if (g_launcher_ui_netplay_funcs.draw_view)
            g_launcher_ui_netplay_funcs.draw_view(model, &theme, model->view);
        break;
    case 4:
        draw_view_mods(model, theme);
        break;
    case 5:
        draw_assist_tools(model, theme);
        break;
    case 6:
        draw_view_credits(model, theme);
        break;
    default:
        draw_dashboard(model, theme, (int32_t)logical_width);
        break;
    }
    ImGui::EndChild();
}

// ---- modals ----

void wrapped(const char *text, float wrap)
{
    ImGui::PushTextWrapPos(wrap);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
}

// One body serves two dialogs. With play_prompt true it is the PLAY-time prompt driven by
// bios_play_prompt; with it false it is the switch confirmation driven by bios_confirm_pending.
// The flag chooses the title, texts, the path shown and which model calls the three buttons make.
void bios_modal(LauncherModel *model, const LauncherTheme &theme, bool play_prompt)
{
    const char *name = play_prompt ? "BIOS not ready to Play" : "Switch BIOS?";
    // The EndPopup at the end is reached only when begin_flag_modal returned true.
    if (!begin_flag_modal(name, play_prompt ? model->bios_play_prompt : model->bios_confirm_pending))
        return;
    const float wrap = play_prompt ? 440.0f : 420.0f;
    // When a prepare step is available, the model supplies both the note and the first button's
    // label, replacing the Generate & rebuild path.
    const bool prepare = launcher_model_bios_prepare_available(model);
    if (prepare)
        wrapped(launcher_model_bios_prepare_note(model), wrap);
    else if (play_prompt)
        wrapped(tr("The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc "
                   "and toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current "
                   "selection."),
                wrap);
    else
        wrapped(tr("This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its "
                   "BIOS C and rebuild the game binary with your current disc and toolchain. OpenBIOS switches "
                   "never need this \xE2\x80\x94 use Use OpenBIOS instead."),
                wrap);
    ImGui::Dummy(ImVec2(0, 8));
    // The play prompt shows the saved setting and the confirmation shows the pending choice. An
    // empty path is shown as OpenBIOS.
    const char *path = play_prompt ? model->settings.bios_path : model->pending_bios_path;
    if (path[0]) {
        ImGui::TextColored(ui_color(theme.text_dim), "%s", tr(play_prompt ? "Current selection:" : "Selected:"));
        wrapped(path, wrap);
    } else {
        ImGui::TextColored(ui_color(theme.text_dim), "%s",
                           tr(play_prompt ? "Current selection: OpenBIOS" : "Selected: OpenBIOS"));
    }
    if (model->bios_status_text[0]) {
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::PushTextWrapPos(wrap);
        ImGui::TextColored(ui_color(theme.warn), "%s", model->bios_status_text);
        ImGui::PopTextWrapPos();
    }
    ImGui::Dummy(ImVec2(0, 12));
    bool first_pressed = false;
    if (prepare) {
        first_pressed = ImGui::Button(launcher_model_bios_prepare_button(model), ImVec2(200, 32));
    } else {
        // Generate is enabled only with a game file that has a path, and with at least one of the
        // disc-prepare or rebuild hooks.
        const bool game = model->has_game_file && model->game_path[0];
        const bool jobs = model->disc_prepare_hook || model->rebuild_hook;
        const bool enabled = game && jobs;
        ImGui::BeginDisabled(!enabled);
        first_pressed = ImGui::Button(tr("Generate & rebuild\xE2\x80\xA6"), ImVec2(200, 32));
        ImGui::EndDisabled();
        // AllowWhenDisabled lets the disabled button explain itself. Without hooks, the tooltip
        // points at the missing project or SDK; with hooks but no game, it asks for a disc image.
        if (!enabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            if (jobs)
                ImGui::SetTooltip("%s", tr(game ? "Generate is unavailable." : "Select a disc image first"));
            else
                ImGui::SetTooltip("%s", tr("Generate is unavailable: the game project or its SDK was not found.\n"
                                           "Start the game from its project folder so that they are found."));
        }
    }
    // The first button maps to the same model call whether it shows the prepare label or Generate.
    if (first_pressed) {
        if (play_prompt)
            launcher_model_bios_play_generate(model);
        else
            launcher_model_bios_confirm_accept(model);
    }
    ImGui::SameLine();
    // In the confirmation, Use OpenBIOS drops the pending switch and then requests the empty path,
    // which is what this dialog shows as OpenBIOS.
    if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(130, 32))) {
        if (play_prompt) {
            launcher_model_bios_play_use_openbios(model);
        } else {
            launcher_model_bios_confirm_cancel(model);
            launcher_model_request_bios_path(model, "");
        }
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Cancel"), ImVec2(100, 32))) {
        if (play_prompt)
            launcher_model_bios_play_cancel(model);
        else
            launcher_model_bios_confirm_cancel(model);
    }
    ImGui::EndPopup();
}

// One body serves two dialogs: pgo true confirms the FMV PGO training rebuild, and false confirms
// the FMV timing regenerate and rebuild. Each has its own pending flag and its own accept and
// cancel calls.
void fmv_modal(LauncherModel *model, const LauncherTheme &theme, bool pgo)
{
    if (!begin_flag_modal(pgo ? "Optimize FMV Playback?" : "Apply FMV Timing Opt?",
                          pgo ? model->pgo_confirm_pending : model->fmv_timing_confirm_pending))
        return;
    ImGui::PushTextWrapPos(460.0f);
    if (pgo) {
        ImGui::TextUnformatted(tr("This will rebuild an instrumented binary, run the intro FMV in PGO training mode "
                                  "(video window open \xE2\x80\x94 do not close or interact with it), then rebuild "
                                  "the game with those profiles. Existing generated C is reused; the setup wizard "
                                  "is not run."));
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::TextColored(ui_color(theme.warn), "%s",
                           tr("Expect several minutes. Keep this launcher open until training finishes, then the "
                              "optimized binary relaunches."));
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::TextColored(ui_color(theme.text_dim), "%s",
                           tr("Each peer may run this independently for rollback netplay. Digests must still "
                              "match."));
    } else {
        ImGui::TextUnformatted(tr("This regenerates game C from game.toml (including load_charge_batch for VLC "
                                  "leaves), then rebuilds. It does not disable load-delay and does not run PGO "
                                  "training."));
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::TextColored(ui_color(theme.warn), "%s",
                           tr("Expect a few minutes for generate + rebuild. The launcher will relaunch the new "
                              "binary when done."));
        ImGui::Dummy(ImVec2(0, 6));
        ImGui::TextColored(ui_color(theme.text_dim), "%s",
                           tr("Both peers need the same load_charge_batch setting for matching rollback digests."));
    }
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 12));
    // The confirm button is 160 wide for "Start training" and 180 for "Generate & rebuild".
    if (ImGui::Button(tr(pgo ? "Start training" : "Generate & rebuild"), ImVec2(pgo ? 160.0f : 180.0f, 32))) {
        if (pgo)
            launcher_model_pgo_confirm_accept(model);
        else
            launcher_model_fmv_timing_confirm_accept(model);
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Cancel"), ImVec2(100, 32))) {
        if (pgo)
            launcher_model_pgo_confirm_cancel(model);
        else
            launcher_model_fmv_timing_confirm_cancel(model);
    }
    ImGui::EndPopup();
}

void picker_modal(LauncherModel *model, const LauncherTheme &theme)
{
    // Nothing is drawn when the built-in picker is closed or is embedded. Only a standalone picker
    // gets this modal.
    if (!g_picker.open || g_picker.embedded)
        return;
    const char *name = "##builtin_picker_modal";
    // The popup is opened only when not already open, so calling this every frame keeps one popup
    // alive instead of reopening it.
    if (!ImGui::IsPopupOpen(name))
        ImGui::OpenPopup(name);
    // The modal is centred on the main viewport at a fixed 720 px width with height from its
    // contents, and it cannot be moved.
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(720, 0), ImGuiCond_Always);
    if (ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                                  ImGuiWindowFlags_NoTitleBar)) {
        draw_builtin_rom_picker_contents(model, theme, true);
        ImGui::EndPopup();
    }
}

// A generic two-button confirmation: Cancel on the left calls on_no, the confirm button on the
// right calls on_yes, and each then closes the popup. Both callbacks are called without a null
// check, so callers must pass real functions.
void confirm_modal(const char *name, bool flag, const char *text, const char *yes, float yes_w, float no_w,
                   LauncherModel *model, void (*on_yes)(LauncherModel *), void (*on_no)(LauncherModel *))
{
    if (!begin_flag_modal(name, flag))
        return;
    wrapped(text, 460.0f);
    ImGui::Spacing();
    if (ImGui::Button(tr("Cancel"), ImVec2(no_w, 0))) {
        on_no(model);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(yes, ImVec2(yes_w, 0))) {
        on_yes(model);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The modals are drawn in a fixed order each frame, and each shows only while its own model flag
// or picker state asks for it. The netplay layer's modals come between the skip and restore
// confirmations.
void draw_modals(LauncherModel *model, const LauncherTheme &theme)
{
    draw_setup_wizard_modal(model, theme);
    bios_modal(model, theme, false);
    bios_modal(model, theme, true);
    fmv_modal(model, theme, true);
    fmv_modal(model, theme, false);
    picker_modal(model, theme);
    // The text tells the player the two ways back, the --launcher switch and the SkipLauncher key
    // in config.ini, since the launcher no longer appears once this is confirmed.
    confirm_modal("Skip the launcher on boot?", model->skip_confirm_pending,
                  tr("The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or "
                     "set \"SkipLauncher = 0\" in config.ini to bring it back."),
                  tr("Skip on Boot"), 140, 120, model, launcher_model_skip_confirm, launcher_model_skip_cancel);
    if (g_launcher_ui_netplay_funcs.draw_modals)
        g_launcher_ui_netplay_funcs.draw_modals(model, &theme);
    confirm_modal("Restore default settings?", model->restore_confirm_pending,
                  tr("This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and "
                     "save states are not changed."),
                  tr("Restore Defaults"), 150, 120, model, launcher_model_restore_defaults,
                  launcher_model_cancel_restore_defaults);
}

}  // namespace

void draw_ui(LauncherModel *model, const LauncherTheme *theme_ptr, float logical_width)
{
    const ImGuiViewport *viewport = ImGui::GetMainViewport();
    // Without a model or theme, only the backdrop is drawn, so a frame can still be rendered.
    if (!model || !theme_ptr) {
        draw_crt_background(viewport->Pos, viewport->Size);
        return;
    }
    const LauncherTheme &theme = *theme_ptr;
    // The lobby view is synced before anything is drawn, so the header, body and footer all see
    // the same view this frame.
    if (model->netplay_on && g_launcher_ui_netplay_funcs.sync_lobby_view)
        g_launcher_ui_netplay_funcs.sync_lobby_view(model);

    // The window covers the whole viewport with no title, resize, move or bring-to-front, and its
    // background is transparent so the backdrop drawn just before shows through.
    ImGui::SetNextWindowPos(viewport->Pos);
    ImGui::SetNextWindowSize(viewport->Size);
    draw_crt_background(viewport->Pos, viewport->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();
    // The model's job is polled exactly once a frame while it runs (each poll advances the pulse): by the
    // setup wizard when it draws, else here, so that a job started elsewhere (the system panel's FMV
    // optimisation, a BIOS prepare) also lands its result in a build without setup.
    const bool modals = !s_launch_commit || !s_launch_commit->running;
    // setup_wizard_polls_job is asked only when modals are allowed. If it answers false, or modals
    // are off, the frame polls the job itself.
    if (model->job_running && !(modals && setup_wizard_polls_job(model)))
        launcher_model_poll_prepare_disc(model);
    // Header, body and footer are drawn top to bottom; the body's height leaves the footer's 92
    // px.
    draw_header(model, theme);
    draw_body(model, theme, logical_width);
    draw_footer(model, theme);
    // Modals are drawn last so they sit over the rest of the frame.
    if (modals)
        draw_modals(model, theme);
    ImGui::End();
}
