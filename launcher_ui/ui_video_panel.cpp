// The video panel. Labelled rows put the label in the dim text colour and the control at the panel's
// right edge (by the control's width), or a gap after a label too long for that.
#include "launcher_ui/ui_video_panel.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "imgui.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_peripherals.h"
#include "launcher/launcher_settings_ops.h"
#include "launcher_ui/ui_panels.h"
#include "launcher_ui/ui_pick.h"
#include "launcher_ui/ui_shader_row.h"
#include "launcher_ui/ui_theme.h"
#include "launcher_ui/ui_widgets.h"

namespace {

// An entry of a value table: value is what the settings field holds and what the model setter
// receives, and label is the text shown, passed through tr except in kResolutionFloor.
struct Row {
    int32_t value;
    const char *label;
};

// Window scales listed in the combo; row_window_scale still displays a stored scale outside 1..6,
// though it is not listed here.
constexpr Row kScale[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
constexpr Row kFullscreen[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
constexpr Row kRunAhead[] = {{0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
// The settings value for Off is 2, not 0. The compact layout's checkbox counts every value other
// than 2 as on and changes the value through the model toggle instead of this table.
constexpr Row kVsync[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};
// The lowest step of dynamic resolution; these labels are shown as they are, untranslated.
constexpr Row kResolutionFloor[] = {{1, "Native"}, {720, "720p"}, {1080, "1080p"}, {1440, "1440p"}};

// Shows text as a tooltip for the last submitted item once it has been hovered for ImGui's normal
// delay; extra adds hover flags, such as AllowWhenDisabled for controls inside a disabled block.
void hint(const char *text, ImGuiHoveredFlags extra = 0)
{
    // Null or empty text shows nothing, so callers can pass optional model strings such as the
    // aspect note or the renderer label directly.
    if (text && *text && ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal | extra))
        ImGui::SetTooltip("%s", text);
}

// A combo over a value table; returns the chosen value or -1.
template <size_t N>
int32_t table_combo(const char *id, const Row (&rows)[N], int32_t current, const char *preview, int32_t selected)
{
    // -1 means nothing was picked this frame; every table value is 0 or above, so -1 cannot be
    // mistaken for a real choice.
    int32_t chosen = -1;
    ImGui::SetNextItemWidth(150);
    if (ImGui::BeginCombo(id, preview)) {
        // The highlighted row is the one equal to selected, which need not match the preview text;
        // when no row matches, nothing is highlighted.
        for (const Row &r : rows)
            if (ImGui::Selectable(tr(r.label), r.value == selected))
                chosen = r.value;
        ImGui::EndCombo();
    }
    (void)current;
    // The pick is reported only in the frame it was clicked, and nothing is stored here; the
    // caller must apply it.
    return chosen;
}

// Finds the translated label of value in a table, or "" when no row holds it; callers test for the
// empty result to fall back to their own text.
template <size_t N>
const char *table_label(const Row (&rows)[N], int32_t value)
{
    for (const Row &r : rows)
        if (r.value == value)
            return tr(r.label);
    return "";
}

// A dim label and a checkbox at the panel's right edge, with one frame height reserved as the
// checkbox's width. The checkbox edits a local copy, so the return only reports a click; the
// caller applies the change through its model toggle, and the box shows the new state on the next
// frame.
bool checkbox_row(const char *label, const char *id, int32_t value, const LauncherTheme *theme)
{
    row_label(label, ImGui::GetFrameHeight(), theme);
    bool v = value != 0;
    return ImGui::Checkbox(id, &v);
}

// A labelled button of the given width, 30 pixels high, for settings that step to their next value
// on each press. The scope is pushed as an ID so buttons with matching or changing captions keep
// distinct, stable IDs.
bool button_row(const char *label, const char *scope, const char *caption, float width, const LauncherTheme *theme)
{
    row_label(label, width, theme);
    ImGui::PushID(scope);
    // A null caption is drawn as an empty button.
    bool pressed = ImGui::Button(caption ? caption : "", ImVec2(width, 30));
    ImGui::PopID();
    return pressed;
}

void linear_filtering_row(LauncherModel *m, const LauncherTheme *theme)
{
    if (checkbox_row("Linear filtering", "##filter", m->settings.linear_filtering, theme))
        launcher_model_toggle_filter(m);
}

void frame_blend_row(LauncherModel *m, const LauncherTheme *theme)
{
    if (!m->frame_blend_offered)
        return;
    // The hint follows the checkbox so it attaches to that item.
    if (checkbox_row("Frame blending", "##frame_blend", m->settings.frame_blend, theme))
        launcher_model_toggle_frame_blend(m);
    hint(tr("Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n"
            "(thrusters, explosions) as a CRT would; costs a\nlittle motion ghosting."));
}

void integer_scale_row(LauncherModel *m, const LauncherTheme *theme)
{
    // The && short-circuits, so the row is not drawn at all when not offered.
    if (m->integer_scale_offered && checkbox_row("Integer scaling", "##intscale", m->settings.integer_scale, theme))
        launcher_model_toggle_integer_scale(m);
}

void affine_row(LauncherModel *m, const LauncherTheme *theme)
{
    if (m->affine_offered &&
        checkbox_row("Affine background smoothing", "##affine_filter", m->settings.affine_filter, theme))
        launcher_model_toggle_affine_filter(m);
}

void screen_layout_row(LauncherModel *m, const LauncherTheme *theme)
{
    // With no display layouts the row is hidden; each press moves to the next layout, whose label
    // the model supplies.
    if (m->display_layout_count > 0 &&
        button_row("Screen layout", "screen_layout", launcher_model_display_layout_label(m), 180, theme))
        launcher_model_cycle_display_layout(m);
}

// The preset row: label, preset combo and Re-detect button on one line, then optional dim detail
// text. launcher_model_quality_track runs first each frame, before any preset value is read.
void quality_block(LauncherModel *m, const LauncherTheme *theme)
{
    launcher_model_quality_track(m);
    // Because of std::max, the combo is never narrower than 110 pixels.
    const float combo_w = std::max(110.0f, 58.0f - theme->gap);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ui_color(theme->text_dim), "%s", tr("Graphics preset"));
    ImGui::SameLine(0, 0);
    // Width kept free for the gap, the combo and the 92-pixel Re-detect button, so both end at the
    // right edge. For example, with 400 available, gap 8 and combo 110, reserve is 210 and the
    // cursor moves 190 to the right; when less room is left, theme->pad is used.
    float reserve = theme->gap + combo_w + 92.0f;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() +
                         std::max(theme->pad, ImGui::GetContentRegionAvail().x - reserve));
    int32_t preset = m->settings.quality_preset;
    // Preset 0 shows "Detected" as the preview; any other value takes the model's label.
    const char *preview = preset == 0 ? tr("Detected") : launcher_model_quality_label(preset);
    ImGui::SetNextItemWidth(combo_w);
    if (ImGui::BeginCombo("##quality_preset", preview)) {
        for (int32_t i = 1; i <= 4; ++i) {
            // quality_mask holds preset i at bit i-1, so a mask of 0b0101 lists presets 1 and 3
            // only.
            if (!(m->quality_mask & (1u << (i - 1))))
                continue;
            char text[64];
            // The detected preset gets a translated "(detected)" suffix; snprintf cuts the text at
            // 63 characters.
            if (i == m->quality_detected)
                std::snprintf(text, sizeof(text), "%s (%s)", launcher_model_quality_label(i), tr("detected"));
            else
                std::snprintf(text, sizeof(text), "%s", launcher_model_quality_label(i));
            // Pushing i keeps the Selectable IDs apart, since each entry's text is also its ID.
            ImGui::PushID(i);
            if (ImGui::Selectable(text, i == preset))
                launcher_model_quality_select(m, i);
            ImGui::PopID();
        }
        // Preset 5 is listed only while active, disabled and selected, so it can be seen but not
        // picked; the detail text below describes it as "Custom, based on" the last preset.
        if (preset == 5) {
            ImGui::BeginDisabled();
            ImGui::Selectable(launcher_model_quality_label(5), true);
            ImGui::EndDisabled();
        }
        ImGui::EndCombo();
    }
    hint(tr("Sets every graphics option below for your hardware.\nChange any of them and the preset becomes "
            "Custom;\nyour choices are then kept until you pick a preset again.\nDynamic resolution still "
            "steps down if a frame runs late."));
    ImGui::SameLine(0, theme->gap);
    // Without a detection hook the Re-detect button is greyed out; its hint passes
    // AllowWhenDisabled so it still shows then.
    ImGui::BeginDisabled(m->quality_detect_hook == nullptr);
    if (ImGui::Button(tr("Re-detect"), ImVec2(92, 0)))
        launcher_model_quality_redetect(m);
    ImGui::EndDisabled();
    hint(tr("Detect this computer again and apply the preset it suits."), ImGuiHoveredFlags_AllowWhenDisabled);
    // The detail block appears only for a non-empty detail string; a detected value outside 1..4
    // prints the string without a preset name.
    if (m->quality_detail && *m->quality_detail) {
        const int32_t detected = m->quality_detected;
        ImGui::PushStyleColor(ImGuiCol_Text, ui_color(theme->text_dim));
        if (detected >= 1 && detected <= 4)
            ImGui::TextWrapped("%s %s: %s", tr("Detected"), launcher_model_quality_label(detected), m->quality_detail);
        else
            ImGui::TextWrapped("%s", m->quality_detail);
        const int32_t base = m->settings.quality_last;
        // A custom preset (5) names the preset it started from, read from quality_last, only when
        // that is a real preset 1..4.
        if (m->settings.quality_preset == 5 && base >= 1 && base <= 4)
            ImGui::TextWrapped("%s %s", tr("Custom, based on"), launcher_model_quality_label(base));
        ImGui::PopStyleColor();
    }
}

// True when the game offers none of these advanced video options. Then draw_compact is used
// instead of draw_full, and panel_video_draw also uses the result to size its child window.
bool compact(const LauncherModel *m)
{
    return !(m->window_size_offered || launcher_model_renderer_offered(m) || m->internal_resolution_offered ||
             m->antialiasing_offered ||
             m->texture_filter_offered || m->screen_kind_offered || m->scanlines_offered || m->fmv_filter_offered ||
             m->frame_interp_offered || m->skip_fmv_offered || m->perspective_offered || m->rewind_offered);
}

// A 0/1 settings field edited directly (no model operation).
bool field_check(const char *label, const char *id, int32_t *field, const LauncherTheme *theme)
{
    // Unlike checkbox_row, this writes the flag straight into the settings block, normalised to 0
    // or 1, and returns true only in the frame it changed; the label reserves 150 pixels.
    row_label(label, 150, theme);
    bool v = *field != 0;
    if (!ImGui::Checkbox(id, &v))
        return false;
    *field = v ? 1 : 0;
    return true;
}

void render_pipeline_rows(LauncherModel *m, const LauncherTheme *theme)
{
    // All three rows appear only when the model offers a render pipeline.
    if (!launcher_model_render_pipeline_offered(m))
        return;
    field_check("Render thread", "##render_thread", &m->settings.render_thread, theme);
    hint(tr("Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if you see "
            "stutter or glitches. Applies at next launch."));
    // Present thread and Smooth motion are greyed out when the model reports their parent
    // unavailable; this disabled block is why their hints pass AllowWhenDisabled.
    ImGui::BeginDisabled(!launcher_model_render_pipeline_children_enabled(m));
    field_check("Present thread", "##present_thread", &m->settings.present_thread, theme);
    hint(tr("Shows finished frames from another thread so waiting for the display never stalls drawing.\nNeeds "
            "Render thread. Applies at next launch."),
         ImGuiHoveredFlags_AllowWhenDisabled);
    field_check("Smooth motion", "##frame_generation", &m->settings.frame_generation, theme);
    hint(tr("Adds extra in-between frames up to your display's refresh rate, made from the camera.\nAdds up to "
            "one frame of delay. Needs Render thread. Applies at next launch."),
         ImGuiHoveredFlags_AllowWhenDisabled);
    ImGui::EndDisabled();
}

// The HD texture pack row: the compact layout shows the whole folder and a Browse button, the full
// layout only the folder's last component (its full path as a tooltip).
void hdpack_row(LauncherModel *m, const LauncherTheme *theme, bool compact_layout)
{
    if (!m->hdpack_offered)
        return;
    bool on = m->settings.hdpack_enabled != 0;
    // The toggle goes through the model, so on only feeds the checkbox's display.
    if (ImGui::Checkbox(tr(compact_layout ? "HD texture pack" : "HD textures"), &on))
        launcher_model_toggle_hdpack(m);
    ImGui::SameLine(0, 14);
    const char *dir = m->settings.hdpack_dir;
    char elided[kLauncherPathSize + 8];
    ImGui::AlignTextToFramePadding();
    if (compact_layout) {
        const char *text = dir[0] ? dir : tr("(not set)");
        float avail = ImGui::GetContentRegionAvail().x;
        // The path keeps 78 pixels for the Browse button plus the gap, but never less than 50
        // pixels, and elide_left fits it into that width.
        elide_left(text, std::max(50.0f, avail - 78.0f - theme->gap), elided, sizeof(elided));
        ImGui::TextColored(ui_color(theme->text_dim), "%s", elided);
        ImGui::SameLine(0, 0);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() +
                             std::max(theme->gap_small, ImGui::GetContentRegionAvail().x - 78.0f));
        ImGui::PushID("hdpack");
        if (ImGui::Button(tr("Browse"), ImVec2(78, 30)))
            ui_pick_folder(m, tr("Select HD pack folder (contains hires.txt)"), [m](const char *folder) {
                if (folder)
                    launcher_model_set_hdpack_dir(m, folder);
            });
        ImGui::PopID();
        // The compact layout ends here; the folder name and its tooltip below belong to the full
        // layout only.
        return;
    }
    // The text after the last separator that has something after it; a trailing separator stays.
    const char *name = dir;
    // Trace: "C:/packs/game" gives "game"; "C:/packs/game/" gives "game/", because its last '/'
    // has nothing after it. A path with no separator is shown whole.
    for (const char *p = dir; *p; ++p)
        if ((*p == '/' || *p == '\\') && p[1])
            name = p + 1;
    elide_left(dir[0] ? name : tr("(none selected)"), ImGui::GetContentRegionAvail().x, elided, sizeof(elided));
    ImGui::TextColored(ui_color(theme->text_dim), "%s", elided);
    // The full-path tooltip appears only when a folder is set.
    if (dir[0] && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", dir);
}

// Dynamic resolution applies to the hardware renderer below a fixed native resolution. Both controls
// write the settings block directly.
void dynamic_resolution_rows(LauncherModel *m, const LauncherTheme *theme)
{
    // Shown only for renderer index 1 when the internal resolution setting is not 1.
    if (!m->dynamic_resolution_offered || m->settings.renderer_index != 1 || m->settings.internal_resolution == 1)
        return;
    field_check("Dynamic resolution", "##dynamic_resolution", &m->settings.dynamic_resolution, theme);
    hint(tr("Steps down when the game misses frame budgets, then returns to full resolution when there is "
            "room."));
    // The floor combo appears only once dynamic resolution is on.
    if (!m->settings.dynamic_resolution)
        return;
    row_label("Lowest resolution", 150, theme);
    int32_t floor = m->settings.dynamic_resolution_min;
    const char *shown = nullptr;
    for (const Row &r : kResolutionFloor)
        if (r.value == floor)
            shown = r.label;
    // A stored floor the table does not hold is shown and highlighted as 720p, but the setting
    // stays as it is until the player picks a row.
    if (!shown) {
        floor = 720;
        shown = "720p";
    }
    ImGui::SetNextItemWidth(150);
    if (ImGui::BeginCombo("##dynamic_resolution_min", shown)) {
        for (const Row &r : kResolutionFloor)
            if (ImGui::Selectable(r.label, r.value == floor))
                m->settings.dynamic_resolution_min = r.value;
        ImGui::EndCombo();
    }
}

// Scanlines and their strength put the control right after the label, not at the panel's edge.
void scanline_rows(LauncherModel *m, const LauncherTheme *theme)
{
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ui_color(theme->text_dim), "%s", tr("Scanlines"));
    // A fixed theme->pad after the label replaces row_label's right alignment.
    ImGui::SameLine(0, theme->pad);
    bool on = m->settings.scanlines != 0;
    if (ImGui::Checkbox("##scanlines", &on))
        launcher_model_toggle_scanlines(m);
    hint(tr("Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline pitch; "
            "cleanest when the\nwindow is at least twice the console's line count tall."));
    // The strength slider shows only while scanlines are on.
    if (!m->settings.scanlines)
        return;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ui_color(theme->text_dim), "%s", tr("Scanline strength"));
    ImGui::SameLine(0, theme->pad);
    ImGui::PushID("scanline_strength");
    // The strength is read and written through the model as a percentage; the slider's range is
    // 1..100, and the setter runs only in a frame the slider changed it.
    int32_t pct = launcher_model_scanline_strength_pct(m);
    ImGui::SetNextItemWidth(150);
    if (ImGui::SliderInt("##scanline_strength", &pct, 1, 100, "%d%%"))
        launcher_model_set_scanline_strength_pct(m, pct);
    ImGui::PopID();
}

// Layout for games without the advanced options, in a fixed order. Window scale and fullscreen
// rows always appear, and exactly one of the two filter rows appears; other rows hide themselves
// when not offered.
void draw_compact(LauncherModel *m, const LauncherTheme *theme)
{
    row_window_scale(m, theme);
    render_pipeline_rows(m, theme);
    row_fullscreen(m, theme);
    screen_layout_row(m, theme);
    draw_aspect_row(m, theme);
    integer_scale_row(m, theme);
    // A scaling-filter cycle button replaces the linear-filtering checkbox when offered.
    if (m->scaling_filter_offered) {
        if (button_row("Scaling filter", "scaling_filter", launcher_model_scaling_filter_label(m), 180, theme))
            launcher_model_cycle_scaling_filter(m);
    } else {
        linear_filtering_row(m, theme);
    }
    affine_row(m, theme);
    frame_blend_row(m, theme);
    if (m->run_ahead_offered)
        row_run_ahead(m, theme);
    if (m->vsync_offered) {
        // Here VSync is a plain checkbox: any value but 2 shows ticked, and the model toggle
        // chooses the new value.
        if (checkbox_row("VSync", "##vsync", m->settings.vsync != 2 ? 1 : 0, theme))
            launcher_model_toggle_vsync(m);
        hint(tr("On: the swap waits for the panel \xe2\x80\x94 no tearing.\nOff: swap immediately \xe2\x80\x94 "
                "lowest display latency, may tear.\n\nThe runtime still paces frames to the console's own rate "
                "either way, so Off does not run the game fast."));
    }
    draw_shader_row(m, theme);
    hdpack_row(m, theme, true);
}

void draw_full(LauncherModel *m, const LauncherTheme *theme)
{
    // Games with their own window size list get a cycle button instead of the scale combo.
    if (m->window_size_offered) {
        if (button_row("Window size", "window_size", launcher_model_window_size_label(m), 150, theme))
            launcher_model_cycle_window_size(m);
    } else {
        row_window_scale(m, theme);
    }
    integer_scale_row(m, theme);
    if (launcher_model_renderer_offered(m)) {
        row_label("Renderer", 150, theme);
        ImGui::SetNextItemWidth(150);
        const char *current = launcher_model_renderer_label(m);
        if (ImGui::BeginCombo("##renderer", current ? current : "")) {
            // Renderers with a null or empty label are skipped, but i still matches the model's
            // index, so it is what becomes renderer_index.
            for (int32_t i = 0; i < launcher_model_renderer_count(m); ++i) {
                const char *label = launcher_model_renderer_label_at(m, i);
                if (!label || !*label)
                    continue;
                ImGui::PushID(i);
                if (ImGui::Selectable(label, i == m->settings.renderer_index))
                    launcher_model_set_renderer(m, i);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        // The current renderer's label doubles as its tooltip; the model's note, when there is
        // one, is shown on a line under the combo.
        hint(launcher_model_renderer_label(m));
        const char *note = launcher_model_renderer_note(m);
        if (note && *note)
            ImGui::TextColored(ui_color(theme->text_dim), "%s", note);
    }
    // The model's internal-resolution list, when offered, takes precedence over the supersampling
    // button that internal_resolution_offered alone brings.
    if (launcher_model_internal_resolution_offered(m)) {
        row_label("Internal resolution", 150, theme);
        ImGui::SetNextItemWidth(150);
        const char *current = launcher_model_internal_resolution_label(m);
        if (ImGui::BeginCombo("##internal_resolution", current ? current : "")) {
            for (int32_t i = 0; i < launcher_model_internal_resolution_count(m); ++i) {
                const char *label = launcher_model_internal_resolution_label_at(m, i);
                if (!label || !*label)
                    continue;
                ImGui::PushID(i);
                if (ImGui::Selectable(label, i == launcher_model_internal_resolution_index(m)))
                    launcher_model_set_internal_resolution(m, i);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        hint(tr("Renders the game at this height, not an upscale.\nCost grows with the square of the scale.\n"
                "Match display uses your monitor's full resolution.\nApplies when the game starts.\nNetplay: your "
                "view only; other players are unaffected."));
        const char *note = launcher_model_internal_resolution_note(m);
        if (note && *note) {
            ImGui::PushStyleColor(ImGuiCol_Text, ui_color(theme->text_dim));
            ImGui::TextWrapped("%s", note);
            ImGui::PopStyleColor();
        }
    } else if (m->internal_resolution_offered) {
        if (button_row("Supersampling", "supersampling", launcher_model_supersampling_label(m), 150, theme))
            launcher_model_cycle_supersampling(m);
        hint(tr("Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present "
                "quality via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests."));
    }
    // dynamic_resolution_rows checks its own conditions, including the renderer that may have just
    // been set above.
    dynamic_resolution_rows(m, theme);
    row_fullscreen(m, theme);
    screen_layout_row(m, theme);
    draw_aspect_row(m, theme);
    // Only one filter row is drawn: scaling filter first, then texture filtering, then linear
    // filtering.
    if (m->scaling_filter_offered) {
        if (button_row("Scaling filter", "scaling_filter", launcher_model_scaling_filter_label(m), 150, theme))
            launcher_model_cycle_scaling_filter(m);
    } else if (m->texture_filter_offered) {
        if (button_row("Texture filtering", "texture_filter", launcher_model_texture_filter_label(m), 150, theme))
            launcher_model_toggle_texture_filter(m);
    } else {
        linear_filtering_row(m, theme);
    }
    frame_blend_row(m, theme);
    if (m->antialiasing_offered &&
        button_row("Antialiasing", "antialiasing", launcher_model_aa_label(m), 150, theme))
        launcher_model_cycle_aa(m);
    if (m->fmv_filter_offered) {
        // FMV filtering is live when antialiasing is not offered or is on. With antialiasing
        // offered but off, a disabled button shows "Nearest" instead of the stored choice.
        if (!m->antialiasing_offered || m->settings.antialiasing != 0) {
            if (button_row("FMV filtering", "fmv_filter", launcher_model_fmv_filter_label(m), 150, theme))
                launcher_model_cycle_fmv_filter(m);
        } else {
            ImGui::BeginDisabled();
            button_row("FMV filtering", "fmv_filter", tr("Nearest"), 150, theme);
            ImGui::EndDisabled();
            // IsItemHovered sees the button drawn by button_row, since PopID adds no item;
            // AllowWhenDisabled lets the tooltip show over the greyed-out button.
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("%s", tr("Antialiasing is off, so video is presented with hard pixels."));
        }
    }
    affine_row(m, theme);
    draw_shader_row(m, theme);
    if (m->perspective_offered) {
        if (checkbox_row("Perspective textures", "##persptex", m->settings.perspective_texturing, theme))
            launcher_model_toggle_perspective_texturing(m);
        // A tooltip set directly, so unlike hint it shows without the hover delay.
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", tr("Interpolates textures with perspective, which stops large floors and walls "
                                       "from warping as the camera moves.\n\nApplied only to polygons the runtime "
                                       "can prove came from the 3D pipeline, so 2D art and menus are left alone."));
    }
    // The wider 220-pixel button fits longer screen model names.
    if (m->screen_kind_offered &&
        button_row("Screen model", "screen_model", launcher_model_screen_kind_label(m), 220, theme))
        launcher_model_cycle_screen_kind(m);
    if (m->scanlines_offered)
        scanline_rows(m, theme);
    // Frame interpolation is hidden for renderer index 0; its presentation target row shows only
    // while interpolation is on.
    if (m->frame_interp_offered && m->settings.renderer_index != 0) {
        if (checkbox_row("Frame interpolation", "##fi", m->settings.frame_interp, theme))
            launcher_model_toggle_frame_interp(m);
        if (m->settings.frame_interp &&
            button_row("Presentation target", "interp_fps", launcher_model_interp_fps_label(m), 150, theme))
            launcher_model_cycle_interp_fps(m);
    }
    if (m->vsync_offered) {
        row_label("VSync", 150, theme);
        ImGui::SetNextItemWidth(150);
        // The preview comes from the model while the list comes from kVsync, so all three modes
        // can be picked in this layout.
        if (ImGui::BeginCombo("##vsync_mode", launcher_model_vsync_label(m))) {
            for (const Row &r : kVsync)
                if (ImGui::Selectable(tr(r.label), r.value == m->settings.vsync))
                    launcher_model_set_vsync(m, r.value);
            ImGui::EndCombo();
        }
        hint(tr("On: the swap waits for the panel \xe2\x80\x94 no tearing.\nOff: swap immediately \xe2\x80\x94 "
                "lowest display latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it "
                "drops below the refresh rate.\n\nThe runtime still paces frames to the console's own rate either "
                "way, so Off does not run the game fast."));
    }
    if (m->skip_fmv_offered && checkbox_row("Skip FMVs", "##skipfmv", m->settings.skip_fmv, theme))
        launcher_model_toggle_skip_fmv(m);
    if (m->rewind_offered) {
        if (checkbox_row("Rewind", "##rewind_enabled", m->settings.rewind_enabled, theme))
            launcher_model_toggle_rewind_enabled(m);
        hint(tr("Rewind the last few seconds of play (F8, or Select+R3).\nOff by default: it keeps whole-machine "
                "snapshots in memory,\nwhich costs hundreds of MB and a capture every few frames.\nTurning it off "
                "frees that immediately."));
        // Depth and interval stay visible but greyed out while rewind is off.
        ImGui::BeginDisabled(m->settings.rewind_enabled == 0);
        if (button_row("Rewind buffer", "rewind_depth", launcher_model_rewind_depth_label(m), 150, theme))
            launcher_model_cycle_rewind_depth(m);
        hint(tr("How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nEach one is a few MB of machine "
                "state.\nTakes effect on the next launch."));
        if (button_row("Rewind interval", "rewind_interval", launcher_model_rewind_interval_label(m), 150, theme))
            launcher_model_cycle_rewind_interval(m);
        hint(tr("Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nFMV still densifies toward 4 when this is "
                "sparser.\nTakes effect on the next launch."));
        ImGui::EndDisabled();
    }
    // Run-ahead comes last, after the display rows and before the HD pack.
    if (m->run_ahead_offered)
        row_run_ahead(m, theme);
    hdpack_row(m, theme, false);
}

}  // namespace

void row_window_scale(LauncherModel *m, const LauncherTheme *theme)
{
    row_label("Window scale", 150, theme);
    // A scale the list does not offer (the game takes up to 10x) is shown as it is and kept until the
    // player picks another: the row never changes a setting by itself.
    int32_t v = m->settings.window_scale;
    char other[16];
    // Example: a stored 8 gives the preview "8x" and no highlighted row. A stored 0 finds no
    // label, shows "1x" and highlights the 1x row, because both use std::max(1, v).
    std::snprintf(other, sizeof other, "%dx", std::max(1, v));
    const char *preview = table_label(kScale, v)[0] ? table_label(kScale, v) : other;
    int32_t chosen = table_combo("##window_scale", kScale, v, preview, std::max(1, v));
    // Only a pick changes the setting.
    if (chosen >= 0)
        launcher_model_set_scale(m, chosen);
}

void row_fullscreen(LauncherModel *m, const LauncherTheme *theme)
{
    row_label("Fullscreen", 150, theme);
    int32_t v = m->settings.fullscreen;
    // A stored mode outside the table gives an empty preview, and no row is highlighted.
    int32_t chosen = table_combo("##fullscreen", kFullscreen, v, table_label(kFullscreen, v), v);
    if (chosen >= 0)
        launcher_model_set_fullscreen(m, chosen);
}

void row_run_ahead(LauncherModel *m, const LauncherTheme *theme)
{
    row_label("Run-ahead", 150, theme);
    int32_t v = m->settings.run_ahead;
    int32_t chosen = table_combo("##run_ahead", kRunAhead, v, table_label(kRunAhead, v), v);
    hint(tr("Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of "
            "depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during "
            "netplay,\nwhere a peer's input cannot be predicted."));
    // The setter runs every frame, with the pick when there is one and otherwise with the current
    // value unchanged.
    launcher_model_set_run_ahead(m, chosen >= 0 ? chosen : v);
}

void draw_aspect_row(LauncherModel *m, const LauncherTheme *theme)
{
    // The row shows when the model has a label list with at least one entry or a non-zero aspect
    // mask.
    if (!((m->aspect_labels && m->aspect_count > 0) || m->aspect_mask != 0))
        return;
    // A missing or empty model title falls back to "Aspect ratio".
    const char *label = (m->aspect_title && *m->aspect_title) ? m->aspect_title : "Aspect ratio";
    const char *tag = m->aspect_experimental ? tr("EXPERIMENTAL") : nullptr;
    // The reserved width includes the tag and its 8-pixel gap, so row_label puts button and tag
    // together at the right edge. Without a tag it is the button's 180.
    const float width = 180.0f + (tag ? ImGui::CalcTextSize(tag).x + 8.0f : 0.0f);
    row_label(label, width, theme);
    ImGui::PushID("aspect_ratio");
    if (ImGui::Button(launcher_model_aspect_label(m), ImVec2(180, 30)))
        launcher_model_cycle_aspect(m);
    ImGui::PopID();
    // The model's note serves as the tooltip; null or empty shows none.
    hint(m->aspect_note);
    if (tag) {
        ImGui::SameLine(0, 8);
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(ui_color(theme->warn), "%s", tag);
    }
}

void draw_display_controls(LauncherModel *m, const LauncherTheme *theme)
{
    // The heading comes first, then the quality block when presets are offered, then one of the
    // two layouts as compact chooses.
    eyebrow_tracked(tr("DISPLAY"));
    if (launcher_model_quality_offered(m))
        quality_block(m, theme);
    if (compact(m))
        draw_compact(m, theme);
    else
        draw_full(m, theme);
}

void panel_video_draw(LauncherModel *m, const LauncherTheme *theme)
{
    // grows is false only for a compact game that has none of the listed extras and is shown in
    // the two-column settings view.
    const bool grows = !compact(m) || (m->aspect_labels && m->aspect_count >= 1) || m->aspect_mask != 0 ||
                       m->shader_offered || m->scaling_filter_offered || m->affine_offered ||
                       m->frame_blend_offered || m->vsync_offered || m->run_ahead_offered ||
                       m->display_layout_count >= 1 || m->integer_scale_offered || m->hdpack_offered ||
                       !g_settings_two_col;
    // A growing panel resizes to its content's height; otherwise the child keeps the size ImGui
    // gives it, with scrolling turned off.
    bool visible = grows ? ImGui::BeginChild("disp", ImVec2(0, 0),
                                             ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY)
                         : ImGui::BeginChild("disp", ImVec2(0, 0), ImGuiChildFlags_Borders,
                                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    if (visible)
        draw_display_controls(m, theme);
    // EndChild runs whether or not BeginChild reported the child visible, as ImGui requires.
    ImGui::EndChild();
}
