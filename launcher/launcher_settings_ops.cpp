// Launcher setting operations and labels: one operation per settings row, each keeping its field of the
// model's settings block inside the values the row offers, and the label the row shows. Value orders are
// small tables below; "next of" steps through a table and sends any value not in it to a fixed entry.
// Launcher thread only (the labels share static buffers).
#include "launcher/launcher_settings_ops.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// Bounds are inclusive and lo must not exceed hi; for example clamp_i(7, 1, 6) gives 6 and
// clamp_i(-3, 0, 2) gives 0.
int32_t clamp_i(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Any nonzero value, including a negative or large one read from config.ini, counts as on and
// becomes 0, so a toggle always leaves a clean 0 or 1.
int32_t flip(int32_t v)
{
    return v != 0 ? 0 : 1;
}

// The entry after v in a cyclic order, or `other` when v is not in it.
template <size_t N>
int32_t next_of(const int32_t (&order)[N], int32_t v, int32_t other)
{
    // The first matching entry wins, and the last entry wraps to the first. For example, with
    // kFreqOrder 44100 gives 48000 and 48000 gives 32040. A value found nowhere in the table
    // returns `other` rather than the first entry.
    for (size_t i = 0; i < N; i++) {
        if (order[i] == v)
            return order[(i + 1) % N];
    }
    return other;
}

// A plain membership test. It lets set_vsync refuse a mode outside the table and lets a label fall
// back for a value the table does not hold.
template <size_t N>
bool listed(const int32_t (&values)[N], int32_t v)
{
    for (int32_t x : values) {
        if (x == v)
            return true;
    }
    return false;
}

// The value as a number when the row offers it, else the row's default.
template <size_t N>
const char *listed_value_label(char (&label)[16], const int32_t (&values)[N], int32_t v, int32_t other)
{
    // The label goes into the caller's 16-byte buffer, which holds any int32_t in decimal. For
    // example, a rewind depth of 75 is not in kRewindDepths, so it shows as "50".
    std::snprintf(label, sizeof label, "%d", listed(values, v) ? v : other);
    return label;
}

// Index of the entry after `index` in a list of `count` entries: a negative index goes to entry 1 (modulo
// the count), an index past the list counts as its last entry.
int32_t next_index_wrapping(int32_t index, int32_t count)
{
    // count must be at least 1, since the modulo would otherwise divide by zero; every caller here
    // checks this or passes a fixed count. Examples with count 3: -1 gives 1, 0 gives 1, 2 wraps
    // to 0, and 7 clamps to 2 and wraps to 0. With count 1, every index gives 0.
    if (index < 0)
        return 1 % count;
    return (clamp_i(index, 0, count - 1) + 1) % count;
}

// The index is clamped, so a stored value past either end shows the first or last entry and never
// reads outside the list. A null list, a count below 1 or a null entry gives the fallback.
const char *entry_or(const char *const *list, int32_t count, int32_t index, const char *fallback)
{
    if (!list || count < 1)
        return fallback;
    const char *entry = list[clamp_i(index, 0, count - 1)];
    return entry ? entry : fallback;
}

// The cycle order of the audio frequency row. An unlisted frequency steps to 32000.
constexpr int32_t kFreqOrder[] = {32040, 32000, 44100, 48000};
constexpr int32_t kWindowWidths[] = {960, 1280, 1600, 1920};
constexpr int32_t kAaOrder[] = {0, 2, 4, 8};
// 0 stands for following the display refresh, as the interp fps label shows. The other entries are
// fps targets.
constexpr int32_t kInterpFpsTable[] = {0, 90, 120, 144, 165, 240};
constexpr int32_t kRewindDepths[] = {50, 100, 150, 200};
constexpr int32_t kRewindIntervals[] = {1, 4, 8, 12, 15, 30};
// The block's vsync codes, 1 on, 2 off and 3 adaptive, in their cycle order.
constexpr int32_t kVsyncOrder[] = {1, 2, 3};

// Indexed by the fullscreen mode after clamping to 0..2.
const char *const kFullscreenLabels[] = {"Off", "Borderless", "Exclusive"};
const char *const kAspectLabels[] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
const char *const kScreenKindLabels[] = {"Raw", "CRT", "Composite", "Trinitron"};
// Indexed by preset: entry 0 is empty, 1 to 4 are the selectable presets and 5 is kQualityCustom.
const char *const kQualityLabels[] = {"", "Low", "Medium", "High", "Ultra", "Custom"};
// Used only when the model has neither renderer ids nor renderer labels and the profile gives no
// fallback pair. Only indexes 0 and 1 are read.
const char *const kDefaultRendererLabels[] = {"Software", "OpenGL"};

constexpr int32_t kVsyncOn = 1, kVsyncOff = 2;
constexpr int32_t kOutputOpenGl = 2;
constexpr int32_t kQualityCustom = 5;
// Views run from 0 to kMaxView; set_view ignores any value outside that range.
constexpr int32_t kViewDashboard = 0, kViewController = 2, kViewNetplay = 3, kMaxView = 9;

// View 3 is kViewNetplay; 7, 8 and 9 also count as netplay views for the hook.
bool is_netplay_view(int32_t view)
{
    return view == 3 || view == 7 || view == 8 || view == 9;
}

// The flag and the hook move together, so the hook hears each change the flag makes. set_view
// calls this only on a real change of state.
void set_netplay_views(LauncherModel *m, bool active)
{
    m->netplay_views_active = active ? 1 : 0;
    if (m->netplay_views_hook)
        m->netplay_views_hook(active ? 1 : 0);
}

bool has_aspect_list(const LauncherModel *m)
{
    return m->aspect_labels && m->aspect_count > 0;
}

// A block that says adaptive while the model does not offer it reads as not adaptive here. The
// row's labels and steps then treat the aspect settings as live.
bool adaptive_on(const LauncherModel *m)
{
    return m->adaptive_offered && m->settings.adaptive_view;
}

// This checks only the pointer, so a model may have an id list with a count of zero.
// renderer_id_count and launcher_model_renderer_offered handle that case.
bool has_renderer_ids(const LauncherModel *m)
{
    return m->renderer_ids != nullptr;
}

int32_t renderer_id_count(const LauncherModel *m)
{
    // A negative count reads as 0, so loops over the ids do not run.
    return m->renderer_count > 0 ? m->renderer_count : 0;
}

bool has_renderer_labels(const LauncherModel *m)
{
    return m->renderer_labels && m->renderer_count > 0;
}

// Callers pass a nonnegative index. One at or past the id count, as with an empty id list, hands
// lm_copy_text a null id instead of reading past the list.
void select_renderer_entry(LauncherModel *m, int32_t index)
{
    m->settings.renderer_index = index;
    const char *id = index < renderer_id_count(m) ? m->renderer_ids[index] : nullptr;
    lm_copy_text(m->settings.renderer_id, sizeof m->settings.renderer_id, id);
}

// The profile's two built-in renderer labels, else the defaults.
const char *fallback_renderer_label(const LauncherModel *m, int32_t index)
{
    // index must be 0 or 1, which launcher_model_renderer_label_at checks before calling. A
    // profile's own array is read at the same two indexes.
    const SystemProfile *p = m->profile;
    const char *const *labels = p && p->fallback_renderer_labels ? p->fallback_renderer_labels : kDefaultRendererLabels;
    return labels[index];
}

bool quality_preset_allowed(const LauncherModel *m, int32_t preset)
{
    // Presets 1 to 4 use bits 0 to 3 of quality_mask; for example, preset 3 needs bit value 4.
    // Preset 0 and Custom (5) are never selectable.
    return preset >= 1 && preset <= 4 && (m->quality_mask & (1u << (preset - 1)));
}

// The values a quality preset sets; a change to any of them makes the preset Custom.
bool tracked_values_differ(const LauncherSettings &a, const LauncherSettings &b)
{
    // A table of pointers to members, so the loop compares these int32_t fields by name. The
    // static_assert pins the count at 14, so adding or removing a field means changing it as well.
    const int32_t LauncherSettings::*const kTracked[] = {
        &LauncherSettings::internal_resolution, &LauncherSettings::supersampling,
        &LauncherSettings::dynamic_resolution,  &LauncherSettings::dynamic_resolution_min,
        &LauncherSettings::render_thread,       &LauncherSettings::present_thread,
        &LauncherSettings::frame_generation,    &LauncherSettings::antialiasing,
        &LauncherSettings::texture_filter,      &LauncherSettings::fmv_filter,
        &LauncherSettings::geometry_correction, &LauncherSettings::perspective_texturing,
        &LauncherSettings::frame_interp,        &LauncherSettings::interp_fps,
    };
    static_assert(std::size(kTracked) == 14);
    for (auto field : kTracked) {
        if (a.*field != b.*field)
            return true;
    }
    return false;
}

// The aspect after `aspect` among those the mask offers (0 always, 1 and 2 by their bits); -1 past the
// last one.
int32_t next_masked_aspect(uint32_t mask, int32_t aspect)
{
    // The search starts at aspect + 1, with a negative aspect treated as 0, and stops at 2. Bit 0
    // is never tested because aspect 0 is always offered and is reached only by wrapping. For
    // example, mask 0b100 with aspect 0 skips 1 and returns 2; aspect 2 returns -1 at once.
    for (int32_t next = (aspect < 0 ? 0 : aspect) + 1; next <= 2; next++) {
        if (mask & (1u << next))
            return next;
    }
    return -1;
}

// The view row when the model has no aspect list and no mask. It cycles Native, then widescreen if
// offered, then adaptive if offered, then back to Native. If the block holds adaptive but the
// model does not offer it, only widescreen flips, when it is offered, and the stored adaptive flag
// is left as loaded.
void step_native_widescreen_adaptive(LauncherModel *m)
{
    LauncherSettings &s = m->settings;
    const bool w = m->widescreen_offered, a = m->adaptive_offered;
    if (s.adaptive_view && !a) {
        s.widescreen = w && !s.widescreen ? 1 : 0;
    } else if (s.adaptive_view) {
        s.adaptive_view = 0;
        s.widescreen = 0;
    } else if (s.widescreen) {
        s.widescreen = 0;
        s.adaptive_view = a ? 1 : 0;
    } else if (w) {
        s.widescreen = 1;
    } else if (a) {
        s.adaptive_view = 1;
    }
}

// Past the last aspect the row goes to the adaptive view when it is offered, else back to aspect 0.
void aspect_past_last(LauncherModel *m)
{
    // Only adaptive_view is set; display_aspect keeps the last aspect. The next cycle_view_mode
    // call sees adaptive on and resets both to 0.
    if (m->adaptive_offered)
        m->settings.adaptive_view = 1;
    else
        m->settings.display_aspect = 0;
}

// A negative aspect restarts at 0. One above 2 is treated as past the last one. Example: with mask
// 0b010 and aspect 1, no bit above 1 is set, so the row goes to adaptive or back to 0.
void step_masked_aspects(LauncherModel *m)
{
    int32_t &aspect = m->settings.display_aspect;
    if (aspect < 0) {
        aspect = 0;
        return;
    }
    const int32_t next = aspect > 2 ? -1 : next_masked_aspect(m->aspect_mask, aspect);
    if (next < 0)
        aspect_past_last(m);
    else
        aspect = next;
}

// Example with three listed aspects: aspect 2 steps to 3, which is past the list, so the row goes
// to adaptive or back to 0. A negative aspect becomes 0.
void step_listed_aspects(LauncherModel *m)
{
    int32_t &aspect = m->settings.display_aspect;
    const int32_t next = aspect < 0 ? 0 : aspect + 1;
    if (next >= m->aspect_count)
        aspect_past_last(m);
    else
        aspect = next;
}

}  // namespace

// ---- view and defaults ----

void launcher_model_set_view(LauncherModel *model, int32_t view)
{
    // A negative view is as meaningless as one above the last and is ignored with it.
    if (!model || view < 0 || view > kMaxView)
        return;
    // Going to the dashboard ends the netplay views. Entering any netplay view while netplay is on
    // starts them. The active flag keeps the hook from firing twice for the same state.
    if (view == kViewDashboard && model->netplay_views_active)
        set_netplay_views(model, false);
    if (is_netplay_view(view) && model->netplay_on && !model->netplay_views_active)
        set_netplay_views(model, true);
    // Leaving the netplay view drops the lobby list request, so a return to that view starts with
    // lobby_list_requested at 0.
    if (model->view == kViewNetplay && view != kViewNetplay)
        model->lobby_list_requested = 0;
    model->view = view;
}

void launcher_model_open_config(LauncherModel *model, int32_t player)
{
    if (!model)
        return;
    // The view is set directly, not through launcher_model_set_view, so the netplay view hook and
    // the lobby flag are not touched here. The player index is clamped into the player range.
    model->view = kViewController;
    model->config_player = clamp_i(player, 0, kLauncherMaxPlayers - 1);
}

bool launcher_model_can_restore_defaults(const LauncherModel *model)
{
    return model && model->defaults_valid;
}

void launcher_model_request_restore_defaults(LauncherModel *model)
{
    if (model && model->defaults_valid)
        model->restore_confirm_pending = 1;
}

// This does not look at restore_confirm_pending, so it works with or without a prior request. The
// whole block is replaced, and then the rewind fields are put right and run_ahead is clamped to
// 0..4 in case the defaults hold values the rows would not offer.
void launcher_model_restore_defaults(LauncherModel *model)
{
    if (!model || !model->defaults_valid)
        return;
    LauncherSettings &s = model->settings;
    s = model->defaults;
    lm_repair_rewind(&s);
    s.run_ahead = clamp_i(s.run_ahead, 0, 4);
    model->restore_confirm_pending = 0;
}

void launcher_model_cancel_restore_defaults(LauncherModel *model)
{
    if (model)
        model->restore_confirm_pending = 0;
}

// ---- window and picture ----

int32_t launcher_model_cycle_scale(LauncherModel *model)
{
    if (!model)
        return 0;
    int32_t &scale = model->settings.window_scale;
    // The cycle runs 1 to 6 and wraps. A stored 6, a negative value or anything above 6 goes to 1,
    // and 0 goes to 1 as well. Returns the new scale, or 0 for a null model.
    scale = scale >= 0 && scale <= 5 ? scale + 1 : 1;
    return scale;
}

void launcher_model_set_scale(LauncherModel *model, int32_t scale)
{
    if (model)
        model->settings.window_scale = clamp_i(scale, 1, 6);
}

const char *launcher_model_scale_label(const LauncherModel *model)
{
    // Room for any stored value: config.ini may hold a scale of many digits.
    static char label[16];
    const int32_t scale = model ? model->settings.window_scale : 1;
    // Values below 1 show as "1x". Values above 6 show as stored, since the label does not clamp
    // from above.
    std::snprintf(label, sizeof label, "%dx", scale < 1 ? 1 : scale);
    return label;
}

int32_t launcher_model_cycle_fullscreen(LauncherModel *model)
{
    if (!model)
        return 0;
    int32_t &mode = model->settings.fullscreen;
    // The cycle is Off, Borderless, Exclusive, Off. A negative mode goes to Borderless and any
    // mode of 2 or more goes to Off.
    mode = mode < 0 ? 1 : (mode >= 2 ? 0 : mode + 1);
    return mode;
}

void launcher_model_set_fullscreen(LauncherModel *model, int32_t mode)
{
    if (model)
        model->settings.fullscreen = clamp_i(mode, 0, 2);
}

int32_t launcher_model_toggle_fullscreen(LauncherModel *model)
{
    if (!model)
        return 0;
    // Through flip, both Borderless and Exclusive go to Off, and Off goes to Borderless (1). The
    // toggle never reaches Exclusive.
    model->settings.fullscreen = flip(model->settings.fullscreen);
    return model->settings.fullscreen;
}

const char *launcher_model_fullscreen_label(const LauncherModel *model)
{
    return kFullscreenLabels[clamp_i(model ? model->settings.fullscreen : 0, 0, 2)];
}

void launcher_model_cycle_window_size(LauncherModel *model)
{
    // An unlisted width goes to 1280, and 1920 wraps to 960.
    if (model)
        model->settings.window_size = next_of(kWindowWidths, model->settings.window_size, 1280);
}

const char *launcher_model_window_size_label(const LauncherModel *model)
{
    static char label[32];
    int32_t width = model ? model->settings.window_size : 0;
    const int32_t aspect = model ? model->settings.display_aspect : 0;
    // A width below 1 shows as 960. The height is truncated: 4:3 for aspect 0 or below, 16:9 for
    // aspect 1, 21:9 otherwise. For example, 1280 gives 960, 720 or 548.
    if (width < 1)
        width = 960;
    // In 64 bits: a stored width may be any 32-bit value.
    const int64_t w = width;
    const int64_t height = aspect <= 0 ? w * 3 / 4 : (aspect == 1 ? w * 9 / 16 : w * 9 / 21);
    std::snprintf(label, sizeof label, "%d \u00d7 %lld", width, static_cast<long long>(height));
    return label;
}

void launcher_model_toggle_filter(LauncherModel *model)
{
    if (!model)
        return;
    LauncherSettings &s = model->settings;
    s.linear_filtering = flip(s.linear_filtering);
    // sharp_fractional is cleared only when the scaling filter row is offered. Without that row, a
    // loaded sharp flag stays and still wins in the scaling filter label.
    if (s.linear_filtering && model->scaling_filter_offered)
        s.sharp_fractional = 0;
}

void launcher_model_cycle_scaling_filter(LauncherModel *model)
{
    if (!model || !model->scaling_filter_offered)
        return;
    LauncherSettings &s = model->settings;
    // The cycle is Linear, Sharp fractional, Nearest, Linear. If both flags are set, the linear
    // branch runs first and leaves only sharp set.
    if (s.linear_filtering) {
        s.linear_filtering = 0;
        s.sharp_fractional = 1;
    } else if (s.sharp_fractional) {
        s.sharp_fractional = 0;
    } else {
        s.linear_filtering = 1;
    }
}

const char *launcher_model_scaling_filter_label(const LauncherModel *model)
{
    if (!model)
        return "Nearest";
    // Sharp is checked first, matching the cycle, so a block with both flags set shows "Sharp
    // fractional".
    if (model->settings.sharp_fractional)
        return "Sharp fractional";
    return model->settings.linear_filtering ? "Linear" : "Nearest";
}

void launcher_model_toggle_affine_filter(LauncherModel *model)
{
    if (model && model->affine_offered)
        model->settings.affine_filter = flip(model->settings.affine_filter);
}

void launcher_model_toggle_frame_blend(LauncherModel *model)
{
    if (model && model->frame_blend_offered)
        model->settings.frame_blend = flip(model->settings.frame_blend);
}

void launcher_model_set_run_ahead(LauncherModel *model, int32_t frames)
{
    // Frames are clamped to 0..4, the same range restore_defaults enforces.
    if (model && model->run_ahead_offered)
        model->settings.run_ahead = clamp_i(frames, 0, 4);
}

void launcher_model_toggle_widescreen(LauncherModel *model)
{
    if (model && model->widescreen_offered)
        model->settings.widescreen = flip(model->settings.widescreen);
}

void launcher_model_toggle_adaptive_view(LauncherModel *model)
{
    if (model && model->adaptive_offered)
        model->settings.adaptive_view = flip(model->settings.adaptive_view);
}

void launcher_model_cycle_view_mode(LauncherModel *model)
{
    if (!model)
        return;
    // With no aspect list and no mask, the row uses the Native, widescreen and adaptive steps.
    // Otherwise adaptive goes back to aspect 0, and then a list takes precedence over a mask.
    if (!has_aspect_list(model) && model->aspect_mask == 0) {
        step_native_widescreen_adaptive(model);
        return;
    }
    if (adaptive_on(model)) {
        model->settings.adaptive_view = 0;
        model->settings.display_aspect = 0;
        return;
    }
    if (has_aspect_list(model))
        step_listed_aspects(model);
    else
        step_masked_aspects(model);
}

const char *launcher_model_view_mode_label(const LauncherModel *model)
{
    if (!model)
        return "Native";
    if (adaptive_on(model))
        return "Adaptive";
    // Checked in the same order as cycle_view_mode, so the label names the branch the next step
    // will act on.
    if (has_aspect_list(model))
        return entry_or(model->aspect_labels, model->aspect_count, model->settings.display_aspect, "");
    if (model->aspect_mask != 0)
        return kAspectLabels[clamp_i(model->settings.display_aspect, 0, 2)];
    return model->settings.widescreen ? "16:9 fixed" : "Native";
}

void launcher_model_cycle_display_layout(LauncherModel *model)
{
    if (!model || !model->display_layouts || model->display_layout_count < 1)
        return;
    int32_t &layout = model->settings.display_layout;
    // A negative layout goes to entry 1 (or 0 when there is only one), and a layout past the list
    // wraps to 0.
    layout = next_index_wrapping(layout, model->display_layout_count);
}

const char *launcher_model_display_layout_label(const LauncherModel *model)
{
    if (!model)
        return "Default";
    return entry_or(model->display_layouts, model->display_layout_count, model->settings.display_layout, "Default");
}

int32_t launcher_model_ws_cells_delta(LauncherModel *model, int32_t delta)
{
    // Returns 0 and changes nothing when the profile does not let the cell count be adjusted.
    if (!model || !model->profile || !model->profile->ws_cells_adjustable)
        return 0;
    int32_t &cells = model->settings.ws_cells;
    // 0 stands for 8 cells. The sum is taken in 64 bits so a large delta cannot overflow before
    // clamping to 1..16. For example, 0 with +1 gives 9, and 16 with +5 stays 16.
    const int64_t value = static_cast<int64_t>(cells == 0 ? 8 : cells) + delta;
    cells = static_cast<int32_t>(value < 1 ? 1 : (value > 16 ? 16 : value));
    return cells;
}

const char *launcher_model_ws_cells_label(const LauncherModel *model)
{
    static char label[16];
    const int32_t cells = model ? model->settings.ws_cells : 0;
    // Uses the same 0-as-8 rule and the same 1..16 range as the delta, so a stored value out of
    // range shows as its clamped value.
    std::snprintf(label, sizeof label, "%d cells", cells == 0 ? 8 : clamp_i(cells, 1, 16));
    return label;
}

bool launcher_model_aspect_offered(const LauncherModel *model, int32_t aspect)
{
    // Aspect 0 is offered even for a null model. Aspects 1 and 2 depend on their mask bits, and
    // every other value is refused. An aspect list does not enter into it.
    if (aspect == 0)
        return true;
    if (!model || (aspect != 1 && aspect != 2))
        return false;
    return (model->aspect_mask & (1u << aspect)) != 0;
}

void launcher_model_cycle_aspect(LauncherModel *model)
{
    if (!model)
        return;
    // The adaptive view decides the shape while a full screen shows it.
    if (adaptive_on(model) && model->settings.fullscreen != 0)
        return;
    int32_t &aspect = model->settings.display_aspect;
    if (has_aspect_list(model)) {
        aspect = next_index_wrapping(aspect, model->aspect_count);
        return;
    }
    if (model->aspect_mask == 0)
        return;
    // Unlike the view row, this row never enters adaptive and wraps to 0. For example, with mask
    // 0b110, aspect 2 goes to 0 and aspect 0 goes to 1. A negative aspect is searched from 0.
    if (aspect >= 2) {
        aspect = 0;
        return;
    }
    const int32_t next = next_masked_aspect(model->aspect_mask, aspect);
    aspect = next < 0 ? 0 : next;
}

const char *launcher_model_aspect_label(const LauncherModel *model)
{
    if (model && has_aspect_list(model))
        return entry_or(model->aspect_labels, model->aspect_count, model->settings.display_aspect, "");
    // Without a list, the three built-in labels are used whether or not the mask offers them, with
    // the aspect clamped to 0..2.
    return kAspectLabels[clamp_i(model ? model->settings.display_aspect : 0, 0, 2)];
}

int32_t launcher_model_cycle_screen_kind(LauncherModel *model)
{
    if (!model)
        return 0;
    const SystemProfile *p = model->profile;
    // The profile's own list of screen kinds is used when it has entries; otherwise the four
    // built-in kinds.
    const int32_t kinds = p && p->screen_kinds && p->screen_kind_count > 0 ? p->screen_kind_count : 4;
    int32_t &kind = model->settings.screen_kind;
    kind = next_index_wrapping(kind, kinds);
    // Returns 1 when the step lands on entry 0, else 0; the kind itself stays in the settings.
    return kind == 0 ? 1 : 0;
}

const char *launcher_model_screen_kind_label(const LauncherModel *model)
{
    const int32_t kind = model ? model->settings.screen_kind : 0;
    const SystemProfile *p = model ? model->profile : nullptr;
    if (p && p->screen_kinds && p->screen_kind_count > 0)
        return entry_or(p->screen_kinds, p->screen_kind_count, kind, "");
    return kScreenKindLabels[clamp_i(kind, 0, 3)];
}

void launcher_model_toggle_scanlines(LauncherModel *model)
{
    if (!model || !model->scanlines_offered)
        return;
    LauncherSettings &s = model->settings;
    s.scanlines = flip(s.scanlines);
    // Only a strength of exactly 0 becomes 50, so switching on does not show an empty effect. A
    // nonzero strength, even one outside 1..100, is kept.
    if (s.scanlines && s.scanline_strength_pct == 0)
        s.scanline_strength_pct = 50;
}

void launcher_model_set_scanline_strength_pct(LauncherModel *model, int32_t pct)
{
    if (model && model->scanlines_offered)
        model->settings.scanline_strength_pct = clamp_i(pct, 1, 100);
}

int32_t launcher_model_scanline_strength_pct(const LauncherModel *model)
{
    const int32_t pct = model ? model->settings.scanline_strength_pct : 0;
    // A strength outside 1..100 reads as 50, the same value the toggle gives a zero strength.
    return pct >= 1 && pct <= 100 ? pct : 50;
}

int32_t launcher_model_toggle_frame_interp(LauncherModel *model)
{
    if (!model)
        return 0;
    model->settings.frame_interp = flip(model->settings.frame_interp);
    return model->settings.frame_interp;
}

void launcher_model_cycle_interp_fps(LauncherModel *model)
{
    // The cycle is 0, 90, 120, 144, 165, 240 and back to 0. An unlisted rate goes to 90.
    if (model)
        model->settings.interp_fps = next_of(kInterpFpsTable, model->settings.interp_fps, 90);
}

const char *launcher_model_interp_fps_label(const LauncherModel *model)
{
    static char label[24];
    const int32_t fps = model ? model->settings.interp_fps : 0;
    // 0 shows as following the display. Any other value, listed or not, is printed as stored.
    if (fps == 0)
        return "Display refresh";
    std::snprintf(label, sizeof label, "%d fps", fps);
    return label;
}

void launcher_model_cycle_language(LauncherModel *model)
{
    if (!model || !model->language_labels || model->language_count < 1)
        return;
    int32_t &language = model->settings.language;
    // The stored value is clamped before stepping, so -1 goes to 1 and a value past the list wraps
    // to 0. For example, with three languages, 2 goes to 0.
    language = (clamp_i(language, 0, model->language_count - 1) + 1) % model->language_count;
}

const char *launcher_model_language_label(const LauncherModel *model)
{
    if (!model)
        return "";
    return entry_or(model->language_labels, model->language_count, model->settings.language, "");
}

// ---- renderer, resolution and quality ----

void launcher_model_toggle_renderer(LauncherModel *model)
{
    if (!model)
        return;
    int32_t &index = model->settings.renderer_index;
    // Three sources, tried in order: an id list advances and also copies the id; a label list
    // advances only the index; otherwise the two built-in renderers swap, with any index but 0
    // going to 0.
    if (has_renderer_ids(model) && renderer_id_count(model) > 0) {
        const int32_t n = renderer_id_count(model);
        select_renderer_entry(model, index >= 0 && index < n - 1 ? index + 1 : 0);
    } else if (has_renderer_labels(model)) {
        index = index >= 0 && index < model->renderer_count - 1 ? index + 1 : 0;
    } else {
        index = index == 0 ? 1 : 0;
    }
}

void launcher_model_set_renderer(LauncherModel *model, int32_t index)
{
    if (!model || !model->renderer_offered)
        return;
    // With an id list, the index is clamped to it and the matching id is copied. An empty list
    // gives index 0 with a null id.
    if (has_renderer_ids(model)) {
        const int32_t n = renderer_id_count(model);
        select_renderer_entry(model, n > 0 ? clamp_i(index, 0, n - 1) : 0);
        return;
    }
    const int32_t last = has_renderer_labels(model) ? model->renderer_count - 1 : 1;
    model->settings.renderer_index = clamp_i(index, 0, last);
    // Without an id list, no id goes with the index, so any id left from before is cleared.
    model->settings.renderer_id[0] = 0;
}

void launcher_model_set_renderer_id(LauncherModel *model, const char *id)
{
    if (!model || !model->renderer_offered || !has_renderer_ids(model) || !id)
        return;
    // The match is exact and case-sensitive, null entries are skipped and the first match wins. An
    // unknown id leaves the settings unchanged.
    for (int32_t i = 0; i < renderer_id_count(model); i++) {
        if (model->renderer_ids[i] && std::strcmp(model->renderer_ids[i], id) == 0) {
            select_renderer_entry(model, i);
            return;
        }
    }
}

const char *launcher_model_renderer_id(const LauncherModel *model)
{
    return model ? model->settings.renderer_id : "";
}

int32_t launcher_model_renderer_count(const LauncherModel *model)
{
    // A null model or a model with no lists reports the two built-in renderers. A label list with
    // a count below 1 also reports 2, while an id list reports its real count, which may be 0.
    if (!model)
        return 2;
    if (has_renderer_ids(model))
        return renderer_id_count(model);
    if (model->renderer_labels)
        return model->renderer_count < 1 ? 2 : model->renderer_count;
    return 2;
}

bool launcher_model_renderer_offered(const LauncherModel *model)
{
    if (!model || !model->renderer_offered)
        return false;
    // An id list that exists but is empty hides the row.
    return !has_renderer_ids(model) || renderer_id_count(model) > 0;
}

const char *launcher_model_renderer_label_at(const LauncherModel *model, int32_t index)
{
    if (!model)
        return "";
    if (has_renderer_ids(model)) {
        if (index < 0 || index >= renderer_id_count(model))
            return "";
        // renderer_labels is read at the id's index, so a label list given alongside ids must be
        // at least as long as the id list. An empty label falls back to the id.
        const char *label = model->renderer_labels ? model->renderer_labels[index] : nullptr;
        if (label && label[0])
            return label;
        return model->renderer_ids[index] ? model->renderer_ids[index] : "";
    }
    if (has_renderer_labels(model)) {
        if (index < 0 || index >= model->renderer_count)
            return "";
        return model->renderer_labels[index] ? model->renderer_labels[index] : "";
    }
    // Without lists, only indexes 0 and 1 have names.
    return index == 0 || index == 1 ? fallback_renderer_label(model, index) : "";
}

const char *launcher_model_renderer_label(const LauncherModel *model)
{
    if (!model)
        return "";
    const int32_t index = model->settings.renderer_index;
    // With ids, the raw index is passed on, so an index outside the list shows "". The other
    // sources clamp it first.
    if (has_renderer_ids(model))
        return launcher_model_renderer_label_at(model, index);
    const int32_t last = has_renderer_labels(model) ? model->renderer_count - 1 : 1;
    return launcher_model_renderer_label_at(model, clamp_i(index, 0, last));
}

const char *launcher_model_renderer_note(const LauncherModel *model)
{
    return model ? model->renderer_note : nullptr;
}

bool launcher_model_render_pipeline_offered(const LauncherModel *model)
{
    // The pipeline rows apply only while renderer index 1 is chosen.
    return model && model->render_pipeline_offered && model->settings.renderer_index == 1;
}

bool launcher_model_render_pipeline_children_enabled(const LauncherModel *model)
{
    return launcher_model_render_pipeline_offered(model) && model->settings.render_thread != 0;
}

void launcher_model_cycle_supersampling(LauncherModel *model)
{
    if (!model)
        return;
    int32_t &factor = model->settings.supersampling;
    // The cycle is 1, 2, 3, 4, 1. A value below 1 goes to 2, and any value of 4 or more goes to 1.
    factor = factor < 1 ? 2 : (factor >= 4 ? 1 : factor + 1);
}

const char *launcher_model_supersampling_label(const LauncherModel *model)
{
    static char label[24];
    const int32_t factor = model ? model->settings.supersampling : 1;
    if (factor <= 1)
        return "1x";
    // A factor above 4 shows as "4x"; 1 and below show as "1x" without formatting.
    std::snprintf(label, sizeof label, "%dx", factor > 4 ? 4 : factor);
    return label;
}

void launcher_model_cycle_aa(LauncherModel *model)
{
    // The cycle is Off, 2x, 4x, 8x, Off. An unlisted sample count goes to 0.
    if (model)
        model->settings.antialiasing = next_of(kAaOrder, model->settings.antialiasing, 0);
}

const char *launcher_model_aa_label(const LauncherModel *model)
{
    switch (model ? model->settings.antialiasing : 0) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    // A nonzero value outside the table shows as "On" rather than a number.
    default: return "On";
    }
}

bool launcher_model_internal_resolution_offered(const LauncherModel *model)
{
    // Every internal resolution function goes through this check, so an offer without both arrays
    // or without entries acts as no offer.
    return model && model->internal_resolution_offered && model->resolution_labels && model->resolution_values &&
           model->resolution_count > 0;
}

int32_t launcher_model_internal_resolution_count(const LauncherModel *model)
{
    return launcher_model_internal_resolution_offered(model) ? model->resolution_count : 0;
}

const char *launcher_model_internal_resolution_label_at(const LauncherModel *model, int32_t index)
{
    if (!launcher_model_internal_resolution_offered(model) || index < 0 || index >= model->resolution_count)
        return "";
    const char *label = model->resolution_labels[index];
    return label ? label : "";
}

int32_t launcher_model_internal_resolution_index(const LauncherModel *model)
{
    if (!launcher_model_internal_resolution_offered(model))
        return -1;
    // The lookup is by stored value, not by index. A value not in the list gives -1, which the
    // label turns into "".
    for (int32_t i = 0; i < model->resolution_count; i++) {
        if (model->resolution_values[i] == model->settings.internal_resolution)
            return i;
    }
    return -1;
}

const char *launcher_model_internal_resolution_label(const LauncherModel *model)
{
    return launcher_model_internal_resolution_label_at(model, launcher_model_internal_resolution_index(model));
}

const char *launcher_model_internal_resolution_note(const LauncherModel *model)
{
    return launcher_model_internal_resolution_offered(model) ? model->resolution_note : nullptr;
}

void launcher_model_set_internal_resolution(LauncherModel *model, int32_t index)
{
    if (launcher_model_internal_resolution_offered(model) && index >= 0 && index < model->resolution_count)
        model->settings.internal_resolution = model->resolution_values[index];
}

void launcher_model_apply_internal_resolution_settings(LauncherModel *model)
{
    // A stored value the list does not hold becomes the first entry's value. A listed value is
    // kept.
    if (launcher_model_internal_resolution_offered(model) && launcher_model_internal_resolution_index(model) < 0)
        model->settings.internal_resolution = model->resolution_values[0];
}

bool launcher_model_quality_offered(const LauncherModel *model)
{
    // The row needs at least one selectable preset among bits 0..3 and an apply hook.
    return model && (model->quality_mask & 0xFu) && model->quality_apply_hook;
}

const char *launcher_model_quality_label(int32_t preset)
{
    return preset >= 0 && preset <= kQualityCustom ? kQualityLabels[preset] : "";
}

void launcher_model_quality_select(LauncherModel *model, int32_t preset)
{
    if (!launcher_model_quality_offered(model) || !quality_preset_allowed(model, preset))
        return;
    LauncherSettings &s = model->settings;
    // The hook fills the block first. The baseline is taken afterwards, so the preset's own values
    // become the reference that quality_track compares against and are not seen as a change.
    model->quality_apply_hook(preset, &s);
    s.quality_preset = preset;
    s.quality_last = preset;
    model->quality_baseline = s;
    model->quality_baseline_valid = 1;
}

void launcher_model_quality_redetect(LauncherModel *model)
{
    if (!launcher_model_quality_offered(model) || !model->quality_detect_hook)
        return;
    // A detected preset outside 1..4 is ignored. quality_detected is recorded before select, so it
    // keeps the hook's answer even when the mask does not allow that preset and select leaves the
    // settings alone.
    const int32_t preset = model->quality_detect_hook(model);
    if (preset < 1 || preset > 4)
        return;
    model->quality_detected = preset;
    launcher_model_quality_select(model, preset);
}

void launcher_model_quality_track(LauncherModel *model)
{
    if (!launcher_model_quality_offered(model))
        return;
    LauncherSettings &s = model->settings;
    // Only presets 1 to 4 are tracked. Once the preset is Custom, further calls return here and
    // leave the baseline as it was.
    if (s.quality_preset < 1 || s.quality_preset > 4)
        return;
    // Without a baseline, the current block becomes one and nothing is marked changed on this
    // call.
    if (!model->quality_baseline_valid) {
        model->quality_baseline = s;
        model->quality_baseline_valid = 1;
        return;
    }
    // Any difference in the 14 tracked fields makes the preset Custom, with quality_last keeping
    // the preset it came from.
    if (tracked_values_differ(model->quality_baseline, s)) {
        s.quality_last = s.quality_preset;
        s.quality_preset = kQualityCustom;
    }
}

void launcher_model_toggle_texture_filter(LauncherModel *model)
{
    if (!model)
        return;
    int32_t &filter = model->settings.texture_filter;
    const int32_t *values = model->texture_filter_values;
    const int32_t count = model->texture_filter_count;
    // Without a value list the filter just switches between 0 and 1. With a list it steps and
    // wraps, and an unlisted value goes to the first entry.
    if (!values || count < 1) {
        filter = flip(filter);
        return;
    }
    for (int32_t i = 0; i < count; i++) {
        if (values[i] == filter) {
            filter = values[(i + 1) % count];
            return;
        }
    }
    filter = values[0];
}

const char *launcher_model_texture_filter_label(const LauncherModel *model)
{
    if (!model)
        return "Nearest";
    const int32_t filter = model->settings.texture_filter;
    const char *const *labels = model->texture_filter_labels;
    const int32_t count = model->texture_filter_count;
    if (!labels || count < 1)
        return filter != 0 ? "Bilinear" : "Nearest";
    // Labels are read at the position of the matching value, so they must line up with the value
    // list. An unmatched value, or a missing value list, shows the first label.
    int32_t position = 0;
    for (int32_t i = 0; model->texture_filter_values && i < count; i++) {
        if (model->texture_filter_values[i] == filter) {
            position = i;
            break;
        }
    }
    return labels[position] ? labels[position] : "";
}

void launcher_model_cycle_fmv_filter(LauncherModel *model)
{
    if (!model || !model->fmv_filter_offered)
        return;
    int32_t &filter = model->settings.fmv_filter;
    // The cycle is 1 to 4, and any value outside 1..3, including 4, goes to 1.
    filter = filter >= 1 && filter <= 3 ? filter + 1 : 1;
}

const char *launcher_model_fmv_filter_label(const LauncherModel *model)
{
    switch (model ? model->settings.fmv_filter : 0) {
    case 1: return "Nearest";
    case 2: return "Bilinear";
    case 3: return "Sharp";
    // 4, and any value outside 1..3 such as 0, shows as "Bicubic".
    default: return "Bicubic";
    }
}

void launcher_model_set_shader_path(LauncherModel *model, const char *path)
{
    // Nothing changes when launcher_model_config_text_fits refuses the path. An empty path clears
    // the field and leaves the renderer choice as it was.
    if (!model || !model->shader_offered || !launcher_model_config_text_fits(model, kEntryShader, "Shader", path))
        return;
    LauncherSettings &s = model->settings;
    lm_copy_text(s.shader_path, sizeof s.shader_path, path);
    if (!s.shader_path[0])
        return;
    // Shader presets run only on the OpenGL output, the second renderer of an id list.
    s.output_method = kOutputOpenGl;
    s.renderer_index = 1;
    const bool second_id = has_renderer_ids(model) && renderer_id_count(model) > 1;
    // With no second id, the block gets index 1 and lm_copy_text is handed a null id.
    lm_copy_text(s.renderer_id, sizeof s.renderer_id, second_id ? model->renderer_ids[1] : nullptr);
}

void launcher_model_clear_shader_path(LauncherModel *model)
{
    // Only the path is cleared; the OpenGL output and renderer set with it stay.
    if (model && model->shader_offered)
        model->settings.shader_path[0] = 0;
}

int32_t launcher_model_toggle_geometry_correction(LauncherModel *model)
{
    if (!model)
        return 0;
    model->settings.geometry_correction = flip(model->settings.geometry_correction);
    return model->settings.geometry_correction;
}

void launcher_model_toggle_perspective_texturing(LauncherModel *model)
{
    if (model)
        model->settings.perspective_texturing = flip(model->settings.perspective_texturing);
}

bool launcher_model_geometry_correction_inert(const LauncherModel *model)
{
    if (!model || !model->settings.geometry_correction)
        return false;
    // True only when correction is on and either the internal resolution value is 1 or, without
    // that offer, supersampling is below 2.
    if (launcher_model_internal_resolution_offered(model))
        return model->settings.internal_resolution == 1;
    return model->settings.supersampling < 2;
}

// ---- sound, rewind, frame pacing and input ----

void launcher_model_cycle_freq(LauncherModel *model)
{
    // The cycle is 32040, 32000, 44100, 48000 and back. An unlisted rate goes to 32000.
    if (model)
        model->settings.audio_freq = next_of(kFreqOrder, model->settings.audio_freq, 32000);
}

const char *launcher_model_freq_label(const LauncherModel *model)
{
    static char label[16];
    // The stored rate is printed even when it is not in the cycle. 16 bytes hold any int32_t with
    // the unit.
    std::snprintf(label, sizeof label, "%d Hz", model ? model->settings.audio_freq : 0);
    return label;
}

void launcher_model_volume_delta(LauncherModel *model, int32_t delta)
{
    if (!model)
        return;
    // The sum is taken in 64 bits before clamping to 0..100. For example, 95 + 10 gives 100 and 3
    // - 10 gives 0.
    const int64_t volume = static_cast<int64_t>(model->settings.volume) + delta;
    model->settings.volume = static_cast<int32_t>(volume < 0 ? 0 : (volume > 100 ? 100 : volume));
}

void launcher_model_toggle_spu_hq(LauncherModel *model)
{
    if (model)
        model->settings.spu_hq = flip(model->settings.spu_hq);
}

void launcher_model_toggle_rewind_enabled(LauncherModel *model)
{
    if (model && model->rewind_offered)
        model->settings.rewind_enabled = flip(model->settings.rewind_enabled);
}

void launcher_model_cycle_rewind_depth(LauncherModel *model)
{
    // An unlisted depth goes to 100; 200 wraps to 50.
    if (model && model->rewind_offered)
        model->settings.rewind_depth = next_of(kRewindDepths, model->settings.rewind_depth, 100);
}

const char *launcher_model_rewind_depth_label(const LauncherModel *model)
{
    static char label[16];
    // An unlisted depth shows as "50".
    return listed_value_label(label, kRewindDepths, model ? model->settings.rewind_depth : 0, 50);
}

void launcher_model_cycle_rewind_interval(LauncherModel *model)
{
    // An unlisted interval goes to 30; 30 wraps to 1.
    if (model && model->rewind_offered)
        model->settings.rewind_interval = next_of(kRewindIntervals, model->settings.rewind_interval, 30);
}

const char *launcher_model_rewind_interval_label(const LauncherModel *model)
{
    static char label[16];
    // An unlisted interval shows as "15".
    return listed_value_label(label, kRewindIntervals, model ? model->settings.rewind_interval : 0, 15);
}

void launcher_model_set_vsync(LauncherModel *model, int32_t mode)
{
    // Only 1, 2 or 3 is stored; anything else leaves the mode unchanged.
    if (model && model->vsync_offered && listed(kVsyncOrder, mode))
        model->settings.vsync = mode;
}

void launcher_model_cycle_vsync(LauncherModel *model)
{
    // The cycle is on, off, adaptive, on. An unknown mode goes to off.
    if (model && model->vsync_offered)
        model->settings.vsync = next_of(kVsyncOrder, model->settings.vsync, kVsyncOff);
}

void launcher_model_toggle_vsync(LauncherModel *model)
{
    // Off goes to on. On, adaptive and any unknown mode all go to off.
    if (model && model->vsync_offered)
        model->settings.vsync = model->settings.vsync == kVsyncOff ? kVsyncOn : kVsyncOff;
}

const char *launcher_model_vsync_label(const LauncherModel *model)
{
    // A null model reads as on, and every value except 2 and 3 shows "On".
    switch (model ? model->settings.vsync : kVsyncOn) {
    case kVsyncOff: return "Off";
    case 3: return "Adaptive";
    default: return "On";
    }
}

int32_t launcher_model_toggle_skip_fmv(LauncherModel *model)
{
    if (!model)
        return 0;
    model->settings.skip_fmv = flip(model->settings.skip_fmv);
    return model->settings.skip_fmv;
}

int32_t launcher_model_toggle_turbo_loads(LauncherModel *model)
{
    if (!model)
        return 0;
    model->settings.turbo_loads = flip(model->settings.turbo_loads);
    return model->settings.turbo_loads;
}

int32_t launcher_model_cycle_deadzone_pct(LauncherModel *model)
{
    if (!model)
        return 0;
    // The deadzone is rounded down to a multiple of 5 and raised by 5, and past 50 it wraps to 0.
    // Both players get player 0's new value. For example, 23 gives 25, 50 wraps to 0, and a
    // negative value gives 5.
    int32_t pct = clamp_i(model->settings.player_deadzone[0], 0, 50) / 5 * 5 + 5;
    if (pct > 50)
        pct = 0;
    model->settings.player_deadzone[0] = pct;
    model->settings.player_deadzone[1] = pct;
    return pct;
}

const char *launcher_model_deadzone_pct_label(const LauncherModel *model)
{
    static char label[8];
    // The clamp keeps the text at most "50%", within the 8-byte buffer.
    std::snprintf(label, sizeof label, "%d%%", clamp_i(model ? model->settings.player_deadzone[0] : 0, 0, 50));
    return label;
}

const char *launcher_model_player_src_label(const LauncherModel *model, int32_t player)
{
    if (!model)
        return "None";
    const int32_t p = clamp_i(player, 0, kLauncherMaxPlayers - 1);
    const LauncherSettings &s = model->settings;
    const int32_t source = s.player_source[p];
    // A source below 1 is none and 1 is the keyboard; any higher source is a pad.
    if (source < 1)
        return "None";
    if (source == 1)
        return p == 0 && model->mouse_offered && s.mouse_source ? "Keyboard + Mouse" : "Keyboard";
    const char *name = model->pad_name[p];
    // A pad name that is empty or exactly "Gamepad" gives way to the stored GUID, and then to
    // "Gamepad".
    if (name[0] && std::strcmp(name, "Gamepad") != 0)
        return name;
    return s.player_guid[p][0] ? s.player_guid[p] : "Gamepad";
}

// ---- names and texts ----

const char *launcher_button_name(int32_t index)
{
    // An index outside the name table gives "?".
    return index >= 0 && index < static_cast<int32_t>(std::size(kButtonNames)) ? kButtonNames[index] : "?";
}

const char *launcher_hotkey_name(int32_t index)
{
    // Bounded by kLauncherHotkeyCount rather than the table's own size.
    return index >= 0 && index < kLauncherHotkeyCount ? kHotkeyNames[index] : "?";
}

const char *launcher_view_name(int32_t index)
{
    return index >= 0 && index < static_cast<int32_t>(std::size(kViewNames)) ? kViewNames[index] : "?";
}

const char *launcher_model_relay_error_text(const char *code, bool no_connection)
{
    // A null or empty code, and any code not matched below, gives nullptr.
    if (!code || !code[0])
        return nullptr;
    if (std::strcmp(code, "ice_not_connected") == 0)
        return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
               "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by "
               "the host.";
    if (std::strcmp(code, "host_relay_unproven") == 0)
        return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to "
               "show connected, then press Play again.";
    if (std::strcmp(code, "host_relay_spectators") == 0)
        return "A match carried by the host can't include spectators. Remove them and press Play again.";
    // For this code, no_connection picks between a guest with no connection yet and a guest that
    // cannot reach the host's port.
    if (std::strcmp(code, "relay_unavailable") == 0)
        return no_connection
                   ? "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat "
                     "to show connected and remove any spectators."
                   : "Couldn't start through the host. A guest can't reach your port, or no public endpoint was "
                     "found. Check port forwarding/UPnP and remove any spectators.";
    return nullptr;
}
