// The panel registry, the composition of the dashboard and the settings page from the profiles' panel
// lists, and the registry's C interface.
#include "launcher_ui/ui_panels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_peripherals.h"
#include "launcher/launcher_settings_ops.h"
#include "launcher_ui/ui_game_panel.h"
#include "launcher_ui/ui_pak_panel.h"
#include "launcher_ui/ui_saves_panel.h"
#include "launcher_ui/ui_theme.h"
#include "launcher_ui/ui_video_panel.h"

// draw_settings recomputes this on each call before it draws any settings panel, so the video and
// audio panels drawn from there read the current frame's choice.
bool g_settings_two_col = false;

namespace {

bool avail_identity(const LauncherModel *m)
{
    // Any non-zero identity_offered counts as offered.
    return m->identity_offered != 0;
}

bool avail_save(const LauncherModel *m)
{
    // Without a profile there is no save-panel mode, so there is no save panel.
    if (!m->profile)
        return false;
    int32_t mode = m->profile->save_panel_mode;
    // Mode 2 always shows the panel (panel_save_draw draws the memory cards for it); mode 1 shows
    // it only when a battery save is offered; 0 or any other value hides it.
    return mode == 2 || (mode == 1 && m->sram_offered);
}

bool avail_tpak(const LauncherModel *m)
{
    // The pak cards stand beside the player cards while the controller panel shows; alone otherwise.
    if (!m->controller_panel_hidden)
        return false;
    // The panel is available only when at least one port's kind has a body; otherwise it would
    // have no card to draw.
    const int32_t ports = launcher_model_pak_ports(m);
    for (int32_t p = 0; p < ports; ++p)
        if (pak_kind_of(m, p).body)
            return true;
    return false;
}

bool avail_input(const LauncherModel *m)
{
    // The input panel appears when any multitap option or the virtual stylus applies.
    return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
           launcher_model_virtual_stylus_available(m);
}

bool avail_system(const LauncherModel *m)
{
    return launcher_model_bios_applies(m);
}

bool avail_solar(const LauncherModel *m)
{
    return m->solar_offered != 0;
}

bool list_has(const char *const *list, const char *id)
{
    // Walks until the null entry and compares exactly (case-sensitive); a null list holds nothing.
    for (; list && *list; ++list)
        if (std::strcmp(*list, id) == 0)
            return true;
    return false;
}

void draw_panel(const LauncherPanel *panel, LauncherModel *model, const LauncherTheme &theme)
{
    // A null panel or a row without a draw function is skipped, so callers can pass
    // find_composed's null results straight in; the theme goes by address because registry draw
    // functions take a pointer.
    if (panel && panel->draw)
        panel->draw(model, &theme);
}

ImU32 transparent_child_bg()
{
    // Pushed as ImGuiCol_ChildBg so the layout children (dash_l, dash_r, set_l, set_r and the
    // rest) add no fill of their own.
    return IM_COL32(0, 0, 0, 0);
}

}  // namespace

// Display order does not come from this table: the layout functions and each profile's list decide
// it. draw_settings reads column 1 to pick right-column panels; draw_dashboard reads neither page
// nor column.
const LauncherPanel kPanelRegistry[13] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 1, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

const LauncherPanel *find_composed(const char *const *list, const char *id, const LauncherModel *model)
{
    // Three steps: the id must be in the profile's list, known to the registry, and pass its test;
    // an id the list holds but the registry lacks gives null.
    if (!list || !id || !list_has(list, id))
        return nullptr;
    for (const LauncherPanel *p = kPanelRegistry; p->id; ++p) {
        // The first row with this id decides; a failing test returns null without looking further.
        if (std::strcmp(p->id, id) == 0)
            return (!p->available || p->available(model)) ? p : nullptr;
    }
    return nullptr;
}

// A warning above the cards: its headline in the warning colour, the sentence under it dimmed.
static void draw_warning(const char *headline, const char *note, const LauncherTheme &theme)
{
    // A wrap position of 0 wraps at the window's right edge, so a long note cannot widen the
    // window.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(ui_color(theme.warn), "%s", launcher_i18n_text(headline));
    // A null or empty note leaves only the headline.
    if (note && note[0])
        ImGui::TextColored(ui_color(theme.text_dim), "%s", launcher_i18n_text(note));
    ImGui::PopTextWrapPos();
    // Half a pad separates stacked warnings from each other and from the cards.
    ImGui::Dummy(ImVec2(0, theme.pad * 0.5f));
}

// The player learns above the cards, before choosing or playing anything, when nothing will be kept (no
// folder can be written, or another copy of the program holds the files folder: every change made now
// would be lost at the end of the run), when the settings file is there but cannot be read (the run
// plays on the defaults), when a save the player keeps cannot be read or a file the run writes cannot be
// replaced, and when the settings changed here could not be saved as the window was left (with what will
// help: trying again, or what must change first).
static void draw_dashboard_warnings(const LauncherModel *model, const LauncherTheme &theme)
{
    // Each warning is tested on its own, so several may stack; the model's headline is used when
    // set, otherwise the built-in sentence.
    if (model->storage_warning)
        draw_warning(model->storage_headline ? model->storage_headline
                                             : "Nothing will be saved: no folder can be written.",
                     model->storage_warning, theme);
    if (model->config_warning)
        draw_warning(model->config_headline ? model->config_headline
                                            : "Default settings: the settings file cannot be read.",
                     model->config_warning, theme);
    if (model->files_warning)
        draw_warning(model->files_headline ? model->files_headline : "Some of your files cannot be read or written.",
                     model->files_warning, theme);
    // settings_save_error is a text buffer: a non-empty first byte means the last save failed.
    if (model->settings_save_error[0])
        draw_warning(model->settings_save_error, model->settings_save_help, theme);
}

void draw_dashboard(LauncherModel *model, const LauncherTheme &theme, int32_t width)
{
    // Without a profile or a dashboard list nothing is drawn, not even the warnings.
    const char *const *list = model->profile ? model->profile->dashboard_panels : nullptr;
    if (!list)
        return;
    // The game card sizes its picture to the height left under the warning, so that its buttons stay inside.
    const float top = ImGui::GetCursorPosY();
    draw_dashboard_warnings(model, theme);
    // The height left is the window height minus what the warnings took: a 600 px window with 60
    // px of warnings leaves 540 for the game card.
    g_game_visible_h = ImGui::GetWindowHeight() - (ImGui::GetCursorPosY() - top);
    // Each slot is null when the profile does not list the panel or its test fails; every branch
    // below tests these.
    const LauncherPanel *game = find_composed(list, "game", model);
    const LauncherPanel *controller = find_composed(list, "controller", model);
    const LauncherPanel *save = find_composed(list, "save", model);
    const LauncherPanel *tpak = find_composed(list, "tpak", model);
    const LauncherPanel *identity = find_composed(list, "identity", model);

    // Narrow windows stack in a fixed order (game, controller, pak, identity, save) whatever the
    // list's order.
    if (width <= 819) {
        if (game) {
            // Stacked, the game card keeps its natural height instead of filling the window.
            g_game_fill_h = false;
            draw_panel(game, model, theme);
        }
        if (controller) {
            if (game)
                ImGui::Spacing();
            draw_panel(controller, model, theme);
        }
        for (const LauncherPanel *p : {tpak, identity, save}) {
            if (!p)
                continue;
            ImGui::Spacing();
            draw_panel(p, model, theme);
        }
        return;
    }

    // The wide layout uses the theme's pad as the gutter between and under cards.
    const float gap = theme.pad;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, transparent_child_bg());
    if (save) {
        float avail_h = ImGui::GetContentRegionAvail().y;
        int32_t players = launcher_model_visible_player_count(model);
        // Without a game card the right column starts at the left edge instead of following on the
        // same line.
        bool right_only = !game;
        if (game) {
            g_game_fill_h = false;
            ImGui::BeginChild("dash_l", ImVec2(400, 0), ImGuiChildFlags_AutoResizeY);
            draw_panel(game, model, theme);
            ImGui::EndChild();
        }
        // The pak, identity and save panels are drawn only inside the controller's child, so
        // without a controller panel they do not show in this layout.
        if (controller) {
            if (!right_only)
                ImGui::SameLine(0, gap);
            // With up to two visible players the right column grows with its content and the extra
            // panels stack under the controller.
            if (players <= 2) {
                ImGui::BeginChild("dash_r", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY);
                draw_panel(controller, model, theme);
                for (const LauncherPanel *p : {tpak, identity, save}) {
                    if (!p)
                        continue;
                    ImGui::Dummy(ImVec2(0, gap));
                    draw_panel(p, model, theme);
                }
                ImGui::EndChild();
            } else {
                // With more players the right column takes the full height left (at least 80 px)
                // and the controller scrolls in its own child. With inner 700 and gap 12 the
                // controller gets 388 px, leaving about 300 px for the panels under it; it never
                // drops below 100 px.
                ImGui::BeginChild("dash_r", ImVec2(0, std::max(avail_h, 80.0f)), ImGuiChildFlags_None,
                                  ImGuiWindowFlags_NoScrollbar);
                float inner = ImGui::GetContentRegionAvail().y;
                ImGui::BeginChild("dash_ctrl", ImVec2(0, std::max(100.0f, inner - 300.0f - gap)));
                draw_panel(controller, model, theme);
                ImGui::EndChild();
                for (const LauncherPanel *p : {tpak, identity}) {
                    if (!p)
                        continue;
                    ImGui::Dummy(ImVec2(0, gap));
                    draw_panel(p, model, theme);
                }
                ImGui::Dummy(ImVec2(0, gap));
                // Set only around this draw so the save cards stretch into the column's remaining
                // height; panel_save_draw also clears it.
                g_save_fill_h = true;
                draw_panel(save, model, theme);
                g_save_fill_h = false;
                ImGui::EndChild();
            }
        }
    } else {
        if (game) {
            // Without a save panel the game card fills the window's height, and its child (height
            // 0) takes all the space left.
            g_game_fill_h = true;
            ImGui::BeginChild("dash_l", ImVec2(400, 0));
            draw_panel(game, model, theme);
            ImGui::EndChild();
        }
        if (controller) {
            if (game)
                ImGui::SameLine(0, gap);
            ImGui::BeginChild("dash_r", ImVec2(0, 0));
            draw_panel(controller, model, theme);
            for (const LauncherPanel *p : {tpak, identity}) {
                if (!p)
                    continue;
                ImGui::Dummy(ImVec2(0, gap));
                draw_panel(p, model, theme);
            }
            ImGui::EndChild();
        }
    }
    // Pops the one ChildBg push of either wide branch; the narrow branch returned before pushing.
    ImGui::PopStyleColor();
}

namespace {

bool video_tall(const LauncherModel *m)
{
    // Any offered video option makes the panel taller than the fixed 240 px box used for short
    // panels in two-column mode.
    return m->window_size_offered || launcher_model_renderer_offered(m) || m->internal_resolution_offered ||
           m->antialiasing_offered || m->texture_filter_offered || m->screen_kind_offered || m->scanlines_offered ||
           m->fmv_filter_offered || m->frame_interp_offered || m->skip_fmv_offered || m->perspective_offered ||
           m->rewind_offered || (m->aspect_labels && m->aspect_count > 0) || m->aspect_mask != 0 ||
           m->shader_offered || m->scaling_filter_offered || m->affine_offered || m->frame_blend_offered ||
           m->vsync_offered || m->run_ahead_offered || m->display_layout_count > 0 || m->integer_scale_offered ||
           m->hdpack_offered;
}

bool audio_tall(const LauncherModel *m)
{
    // Any of these options makes the audio panel too tall for the fixed 240 px box.
    return m->spu_hq_offered || m->language_count >= 1 || m->audio_device_count > 0;
}

}  // namespace

void draw_settings(LauncherModel *model, const LauncherTheme &theme)
{
    // A save error replaces the note about when changes are saved; the note shows only with a
    // settings bridge.
    if (model->settings_save_error[0]) {
        draw_warning(model->settings_save_error, model->settings_save_help, theme);
    } else if (model->settings_bridge) {
        ImGui::TextDisabled("%s", launcher_i18n_text("Changes are saved when you press Play or close the launcher."));
        ImGui::Spacing();
    }
    const float gap = theme.pad;
    const float avail = ImGui::GetContentRegionAvail().x;
    // A column needs the width of the longest label plus 150 px for its control and three gaps.
    // With a 200 px label and a gap of 10, need is 380; an 800 px page gives half = 395, so two
    // columns.
    const float need = ImGui::CalcTextSize("Affine background smoothing").x + 150.0f + 3.0f * gap;
    const float half = (avail - gap) * 0.5f;
    g_settings_two_col = half >= need;
    const bool two = g_settings_two_col;
    const float col_w = two ? half : avail;

    const char *const *list = model->profile ? model->profile->settings_panels : nullptr;
    const LauncherPanel *video = find_composed(list, "video", model);
    const LauncherPanel *audio = find_composed(list, "audio", model);
    const LauncherPanel *hotkeys = find_composed(list, "hotkeys", model);
    // On the psx profile the hotkeys panel joins the right column instead of standing alone at the
    // bottom.
    const bool psx = model->profile && model->profile->id && std::strcmp(model->profile->id, "psx") == 0;
    const ImVec2 origin = ImGui::GetCursorPos();

    ImGui::PushStyleColor(ImGuiCol_ChildBg, transparent_child_bg());
    float left_bottom = origin.y;
    ImVec2 left_pos = origin;
    if (video) {
        // In two columns a short video panel gets a fixed 240 px height; otherwise its child grows
        // with its content.
        bool fixed = two && !video_tall(model);
        ImGui::BeginChild("set_l", ImVec2(col_w, fixed ? 240.0f : 0.0f),
                          fixed ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY);
        draw_panel(video, model, theme);
        ImGui::EndChild();
        // The bottom is converted from screen coordinates to window content coordinates (window
        // position off, scroll back on), the space SetCursorPos uses.
        left_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
    }
    float right_x = origin.x;
    float right_bottom = origin.y;
    if (audio) {
        if (video) {
            if (two) {
                ImGui::SameLine(0, gap);
            } else {
                // In one column, audio goes under the video child with a gap.
                ImGui::SetCursorPos(ImVec2(origin.x, left_bottom + gap));
            }
        }
        // Remembered so that later right-column panels line up under audio.
        right_x = ImGui::GetCursorPosX();
        bool fixed = two && !audio_tall(model);
        ImGui::BeginChild("set_r", ImVec2(col_w, fixed ? 240.0f : 0.0f),
                          fixed ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY);
        draw_panel(audio, model, theme);
        ImGui::EndChild();
        right_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
    }
    (void)left_pos;

    bool drew_right = false;
    bool hotkeys_drawn = false;
    // The remaining ids are drawn in list order: empty ids, video and audio are skipped, hotkeys
    // pass only on psx, and other panels need column 1.
    for (const char *const *it = list; it && *it; ++it) {
        const char *id = *it;
        if (!*id || std::strcmp(id, "video") == 0 || std::strcmp(id, "audio") == 0)
            continue;
        bool is_hotkeys = std::strcmp(id, "hotkeys") == 0;
        if (is_hotkeys && !psx)
            continue;
        const LauncherPanel *p = find_composed(list, id, model);
        if (!p || (p->column != 1 && !(psx && is_hotkeys)))
            continue;
        // With audio present, each panel gets its own auto-sizing child placed under the previous
        // right-column bottom.
        if (audio) {
            char name[48];
            std::snprintf(name, sizeof(name), "set_r_%s", id);
            ImGui::SetCursorPos(ImVec2(right_x, right_bottom + gap));
            ImGui::BeginChild(name, ImVec2(col_w, 0), ImGuiChildFlags_AutoResizeY);
            draw_panel(p, model, theme);
            ImGui::EndChild();
            right_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
        } else {
            // Without audio, the panels are drawn inline at the current cursor.
            draw_panel(p, model, theme);
        }
        drew_right = true;
        if (is_hotkeys)
            hotkeys_drawn = true;
    }
    if (drew_right && audio) {
        // The cursor moves below the taller column, and the empty Dummy records that position as
        // content so the window's size and scrolling reach it.
        ImGui::SetCursorPos(ImVec2(origin.x, std::max(left_bottom, right_bottom) + gap));
        ImGui::Dummy(ImVec2(0, 0));
    }
    ImGui::PopStyleColor();
    // Other profiles get hotkeys here at the bottom; on psx the loop above has already drawn it.
    if (hotkeys && !hotkeys_drawn)
        draw_panel(hotkeys, model, theme);
}

extern "C" {

const char *launcher_backend_name(void)
{
    return "Dear ImGui";
}

const LauncherPanel *launcher_panels_all(void)
{
    return kPanelRegistry;
}

const LauncherPanel *launcher_panel_find(const char *id)
{
    if (!id)
        return nullptr;
    // A linear scan up to the null-id row; the first exact match wins.
    for (const LauncherPanel *p = kPanelRegistry; p->id; ++p)
        if (std::strcmp(p->id, id) == 0)
            return p;
    return nullptr;
}

bool launcher_panel_available(const LauncherPanel *panel, const LauncherModel *model)
{
    if (!panel)
        return false;
    // The same availability rule find_composed applies.
    return !panel->available || panel->available(model);
}
}
