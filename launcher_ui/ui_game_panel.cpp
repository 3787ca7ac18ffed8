// The game panel and the disc verdict block. The panel keeps no state: a pick's answer reaches the model
// through the request's callback, and the next frame shows the new file and its state.
#include "launcher_ui/ui_game_panel.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "imgui.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
#include "launcher_ui/ui_builtin_picker.h"
#include "launcher_ui/ui_images.h"
#include "launcher_ui/ui_saves_panel.h"
#include "launcher_ui/ui_theme.h"
#include "launcher_ui/ui_widgets.h"
#include "platform/platform_switches.h"

// This height drives the art size in draw_game_panel; it is read here but not written in this
// file.
float g_game_visible_h = 0.0f;
// panel_game_draw passes this as fill: true lets the child take the available height, false lets
// it size to its content.
bool g_game_fill_h = false;

namespace {

const char kDash[] = "\xE2\x80\x94";  // U+2014
// Art is capped at 368 px high and left out entirely below 96.
constexpr float kArtMax = 368.0f;
constexpr float kArtMin = 96.0f;
// Failed verification uses this fixed red rather than a theme colour.
const ImVec4 kFailedRed(0.945f, 0.322f, 0.322f, 1.0f);

// True only for a non-empty path naming an existing regular file. The error_code overload turns
// filesystem errors into false instead of exceptions, and u8path reads the string as UTF-8.
bool names_file(const char *path)
{
    std::error_code ec;
    return path && path[0] && std::filesystem::is_regular_file(std::filesystem::u8path(path), ec);
}

bool text_set(const char *text)
{
    return text && text[0];
}

const char *media_word(const LauncherModel *m)
{
    // The word falls back to "ROM" and is passed through the translation lookup before display.
    return text_set(m->media_word) ? m->media_word : "ROM";
}

bool disc_form(const LauncherModel *m)
{
    // The disc form chooses the verdict block instead of the cartridge state line, and the larger
    // base in reserved_height.
    return m->profile && m->profile->disc_media;
}

bool shows_password(const LauncherModel *m)
{
    return text_set(m->password_text_path) || text_set(m->password_save_path);
}

bool offers_fallback()
{
    // The built-in fallback is offered when the native picker has failed once or none is
    // available.
    return g_native_picker_failed || !launcher_native_file_picker_available();
}

// The game-file filter: the descriptor's own, else the profile's, else none.
struct Filter {
    // The patterns are borrowed from the model or profile, not copied here.
    const char *const *patterns = nullptr;
    int count = 0;
    const char *label = nullptr;
};

// The descriptor's patterns win only when non-null with a positive count, then the profile's on
// the same test. Otherwise an empty Filter (null, 0, null) is returned, and rom_pick_request adds
// no patterns for it.
Filter game_filter(const LauncherModel *m)
{
    if (m->rom_patterns && m->rom_pattern_count > 0)
        return {m->rom_patterns, m->rom_pattern_count, m->rom_filter_label};
    if (m->profile && m->profile->rom_patterns && m->profile->rom_pattern_count > 0)
        return {m->profile->rom_patterns, m->profile->rom_pattern_count, m->profile->rom_filter_label};
    return {};
}

// Estimates the height of everything below the art by adding a fixed allowance for each section
// that will show, so the art gets what is left. For example, a cartridge game with SRAM and the
// fallback picker gives 198 + 96 + 84 = 378.
float reserved_height(LauncherModel *m, float w)
{
    float h = disc_form(m) ? 318.0f : 198.0f;
    if (launcher_model_disc_count(m) > 1)
        h += 62.0f;
    if (m->sram_offered)
        h += 96.0f;
    if (shows_password(m))
        h += 96.0f;
    if (text_set(m->bios_label) && launcher_model_bios_missing(m))
        h += 110.0f;
    if (m->msu1_patch_offer)
        h += 198.0f;
    if (offers_fallback())
        h += 84.0f;
    // The status text is measured wrapped at the panel width w, plus one item spacing, matching
    // how it is drawn.
    if (m->status_text[0])
        h += ImGui::CalcTextSize(m->status_text, nullptr, false, w).y + ImGui::GetStyle().ItemSpacing.y;
    return h;
}

// All sizes scale with the box width. For example, bw = 200 gives an inner body I = 104 wide and J
// = 108.16 high, centred, with three tabs on its top edge and an inset face.
void draw_cartridge_placeholder(const LauncherTheme &t, ImVec2 p, float bw, float bh)
{
    ImDrawList *dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + bw, p.y + bh), ui_color_u32(t.panel_raised), 6.0f);
    dl->AddRect(p, ImVec2(p.x + bw, p.y + bh), ui_color_u32(t.border), 6.0f);
    float I = 0.52f * bw, J = 1.04f * I;
    float left = p.x + (bw - I) * 0.5f, top = p.y + (bh - J) * 0.5f;
    float right = left + I, bottom = top + J;
    dl->AddRectFilled(ImVec2(left, top), ImVec2(right, bottom), ui_color_u32(t.accent_deep), 0.1f * I);
    for (int k = 0; k < 3; k++) {
        float x = left + (0.2f + 0.24f * (float)k) * I;
        dl->AddRectFilled(ImVec2(x, top - 0.05f * J), ImVec2(x + 0.12f * I, top + 0.1f * J), ui_color_u32(t.accent),
                          0.03f * I);
    }
    dl->AddRectFilled(ImVec2(left + 0.16f * I, top + 0.3f * J), ImVec2(right - 0.16f * I, bottom - 0.16f * J),
                      ui_color_u32(t.panel), 0.04f * I);
}

// Fits the box art into w by art_h keeping its aspect: height first, then width clamped. For
// example, w 300, art_h 368 and a 600x400 image give bw = 552, which is clamped to 300 with bh =
// 200.
void draw_art(const LauncherTheme &t, float w, float art_h)
{
    float bw, bh;
    bool picture = g_boxart.texture != 0 && g_boxart.width > 0 && g_boxart.height > 0;
    if (picture) {
        bh = art_h;
        bw = art_h * (float)g_boxart.width / (float)g_boxart.height;
        if (bw > w) {
            bw = w;
            bh = w * (float)g_boxart.height / (float)g_boxart.width;
        }
    } else {
        // Without a picture, the placeholder is 0.72 of the art height wide, capped at w.
        bw = std::min(w, 0.72f * art_h);
        bh = art_h;
    }
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (w - bw) * 0.5f);
    ImVec2 p = ImGui::GetCursorScreenPos();
    if (picture) {
        ImDrawList *dl = ImGui::GetWindowDrawList();
        dl->AddImageRounded((ImTextureID)(intptr_t)g_boxart.texture, p, ImVec2(p.x + bw, p.y + bh), ImVec2(0, 0),
                            ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
        dl->AddRect(p, ImVec2(p.x + bw, p.y + bh), ui_color_u32(t.border), 4.0f, 0, 1.0f);
    } else {
        draw_cartridge_placeholder(t, p, bw, bh);
    }
    // Draw-list drawing does not advance the cursor, so the Dummy reserves the art's area before
    // the 10 px gap.
    ImGui::Dummy(ImVec2(bw, bh));
    ImGui::Dummy(ImVec2(0, 10));
}

void draw_cartridge_state(LauncherModel *m, const LauncherTheme &t, float w)
{
    char text[64];
    bool ok = false;
    const char *media = launcher_i18n_text(media_word(m));
    // The missing case is tested first: a remembered file that is gone reports missing, not
    // unrecognised. Only the verified case sets ok, so every other case uses the warn colour and a
    // failing mark.
    if (m->has_game_file && m->game_missing) {
        // A remembered file that is gone is not an unknown image: the player needs to find it, not another.
        std::snprintf(text, sizeof(text), launcher_i18n_text("%s file missing"), media);
    } else if (m->has_game_file) {
        ok = launcher_model_rom_verified(m);
        std::snprintf(text, sizeof(text), launcher_i18n_text(ok ? "%s verified" : "%s not recognized"), media);
    } else {
        std::snprintf(text, sizeof(text), launcher_i18n_text("No %s loaded"), media);
    }
    float h = ImGui::GetTextLineHeight();
    // The centred group is the mark (taken as one line height wide), a 6 px gap and the text. The
    // offset never goes negative when the text is wider than w.
    float total = h + 6.0f + ImGui::CalcTextSize(text).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (w - total) * 0.5f));
    state_mark(ok, t);
    ImGui::SameLine(0.0f, 6.0f);
    ImGui::TextColored(ui_color(ok ? t.ok : t.warn), "%s", text);
    ImGui::Dummy(ImVec2(0, 10));
}

void meta_row(const LauncherTheme &t, const char *key, const char *value)
{
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextColored(ui_color(t.text_dim), "%s", launcher_i18n_text(key));
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(value);
}

void draw_meta(LauncherModel *m, const LauncherTheme &t)
{
    if (!ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp))
        return;
    // Keys get a fixed 76 px column and values take the rest.
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76.0f);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    // The region is the game's: it describes the chosen file only once that file is the game's image.
    if (!disc_form(m) && text_set(m->subtitle) && m->has_game_file && !m->game_missing &&
        launcher_model_rom_verified(m))
        meta_row(t, "Region", m->subtitle);
    // The File row is shown in every case, even when no file is loaded.
    meta_row(t, "File", m->game_file_name);
    ImGui::EndTable();
}

// The selected disc's number when the set has several discs, else 0.
int browse_disc_number(LauncherModel *m)
{
    // Single-disc sets give 0 so that labels carry no number; a disc number that is not positive
    // also gives 0.
    if (launcher_model_disc_count(m) < 2)
        return 0;
    int number = launcher_model_disc_number(m, launcher_model_disc_selected(m));
    return number > 0 ? number : 0;
}

void draw_browse(LauncherModel *m, float w)
{
    const char *media = launcher_i18n_text(media_word(m));
    // With the SBI hook set, labels gain " / SBI". For example, media "Disc", disc 2 and the hook
    // give "Browse For Disc 2 / SBI" before translation. A title that carries a disc number leaves
    // the suffix out.
    const char *sbi = m->sbi_pair_hook ? " / SBI" : "";
    int disc = browse_disc_number(m);
    char label[48];
    if (disc > 0)
        std::snprintf(label, sizeof(label), "%s %s %d%s", launcher_i18n_text("Browse For"), media, disc, sbi);
    else
        std::snprintf(label, sizeof(label), "%s %s%s", launcher_i18n_text("Browse For"), media, sbi);
    ImGui::Dummy(ImVec2(0, 12));
    // The label is built every frame, but the picker request is built only on the click.
    if (!ImGui::Button(label, ImVec2(w, 34)))
        return;
    char title[64];
    if (disc > 0)
        std::snprintf(title, sizeof(title), launcher_i18n_text("Select %s %d"), media, disc);
    else
        std::snprintf(title, sizeof(title), launcher_i18n_text("Select %s%s"), media, sbi);
    Filter f = game_filter(m);
    request_rom_picker(m, title, f.patterns, f.count, f.label, false);
}

void draw_fallback(LauncherModel *m, const LauncherTheme &t, float w)
{
    // Wrapped at the button's width: at the window's first-start size the line is wider than the card.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
    ImGui::TextColored(ui_color(t.text_dim), "%s",
                       launcher_i18n_text(g_native_picker_failed ? "The desktop file picker could not run."
                                                                 : "No desktop file picker (zenity/kdialog) found."));
    ImGui::PopTextWrapPos();
    const char *media = launcher_i18n_text(media_word(m));
    char label[64];
    std::snprintf(label, sizeof(label), "%s %s%s", launcher_i18n_text("Browse For"), media,
                  launcher_i18n_text(" (built-in)"));
    if (!ImGui::Button(label, ImVec2(w, 28)))
        return;
    char title[64];
    std::snprintf(title, sizeof(title), launcher_i18n_text("Select %s"), media);
    Filter f = game_filter(m);
    // The request is built the same way as for the main Browse, but it is handed straight to
    // open_builtin_picker instead of ui_pick. A null result is ignored.
    PickRequest request = rom_pick_request(m, title, f.patterns, f.count, f.label, false);
    request.on_result = [m](const char *path) {
        if (path)
            launcher_model_set_rom(m, path);
    };
    open_builtin_picker(m, std::move(request));
}

void draw_bios_reminder(LauncherModel *m, const LauncherTheme &t)
{
    ImGui::Dummy(ImVec2(0, 10));
    char line[192];
    // The line is the model's label followed by the translated "required" in a 192-byte buffer,
    // and longer text is cut by snprintf.
    std::snprintf(line, sizeof(line), "%s %s", m->bios_label, launcher_i18n_text("required"));
    // Wrap position 0 wraps at the window's right edge.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextColored(ui_color(t.warn), "%s", line);
    if (m->bios_status_text[0])
        ImGui::TextColored(ui_color(t.text_dim), "%s", m->bios_status_text);
    ImGui::TextColored(ui_color(t.text_dim), "%s", launcher_i18n_text("Select it in Settings > System."));
    ImGui::PopTextWrapPos();
}

void draw_msu1_offer(LauncherModel *m, const LauncherTheme &t, float w)
{
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ui_color(t.panel_raised));
    ImGui::PushStyleColor(ImGuiCol_Border, ui_color(t.warn));
    // The child is warn-bordered and sized to its content. EndChild runs whether or not BeginChild
    // returned true, as ImGui needs, and the two colours pushed before it are popped together.
    if (ImGui::BeginChild("msu1_patch_block", ImVec2(w, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        ImGui::TextColored(ui_color(t.warn), "%s", launcher_i18n_text("MSU-1 patch available"));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(ui_color(t.text_dim), "%s",
                           text_set(m->msu1_help)
                               ? m->msu1_help
                               : launcher_i18n_text("An MSU-1 patch exists for this game. Patch a copy beside your "
                                                    "ROM (the original is never modified)?"));
        ImGui::PopTextWrapPos();
        ImGui::Dummy(ImVec2(0, 8));
        // A width of -FLT_MIN stretches the button to the child's right edge.
        if (ImGui::Button(launcher_i18n_text("Patch ROM"), ImVec2(-FLT_MIN, 32)))
            launcher_model_apply_msu1_patch(m);
        ImGui::Dummy(ImVec2(0, t.gap_small));
        if (ImGui::Button(launcher_i18n_text("Skip (Play Unpatched)"), ImVec2(-FLT_MIN, 32)))
            launcher_model_skip_msu1_patch(m);
    }
    ImGui::EndChild();
    ImGui::PopStyleColor(2);
}

void draw_save_section(LauncherModel *m, const LauncherTheme &t)
{
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::PushStyleColor(ImGuiCol_Separator, ui_color(t.border));
    ImGui::Separator();
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 6));
    draw_save_row(m, t);
}

// ---- disc verdict block ----

struct Headline {
    const char *text;
    // The icon points at a shared texture that may not be loaded; draw_headline checks it before
    // use.
    const LauncherTexture *icon;
    ImVec4 colour;
};

Headline headline_of(const LauncherModel *m, const LauncherTheme &t)
{
    // No file takes precedence over any verdict. With a file, verdicts 1, 2 and 3 map to verified,
    // warnings and failed, and any other value reads as not recognised.
    if (!m->has_game_file)
        return {"No disc selected", &g_verdict_none, ui_color(t.text_dim)};
    switch (m->disc_check.verdict) {
    case 1:
        return {"Disc verified", &g_verdict_ok, ui_color(t.ok)};
    case 2:
        return {"Disc verified (warnings)", &g_verdict_warn, ui_color(t.warn)};
    case 3:
        return {"Disc verification failed", &g_verdict_bad, kFailedRed};
    default:
        return {"Disc not recognized", &g_verdict_none, ui_color(t.warn)};
    }
}

void draw_headline(const LauncherModel *m, const LauncherTheme &t, float width)
{
    Headline h = headline_of(m, t);
    const char *text = launcher_i18n_text(h.text);
    // The icon is 1.35 line heights tall with its width from its aspect; for example, a 16 px line
    // gives c = 21.6, and a 64x32 icon is then 43.2 wide.
    float c = 1.35f * ImGui::GetTextLineHeight();
    bool loaded = h.icon->texture != 0 && h.icon->height > 0;
    float icon_w = loaded ? c * (float)h.icon->width / (float)h.icon->height : c;
    float group = icon_w + 6.0f + ImGui::CalcTextSize(text).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - group) * 0.5f));
    // The fallbacks are the loaded icon, else a state mark when a file is loaded, else an empty
    // square of the same size so the centring still holds.
    if (loaded)
        ImGui::Image(ImTextureRef((ImTextureID)(intptr_t)h.icon->texture), ImVec2(icon_w, c));
    else if (m->has_game_file)
        state_mark(m->disc_check.verdict == 1, t);
    else
        ImGui::Dummy(ImVec2(c, c));
    ImGui::SameLine(0.0f, 6.0f);
    ImGui::TextColored(h.colour, "%s", text);
    ImGui::Dummy(ImVec2(0, 8));
}

void draw_disc_chooser(LauncherModel *m, const LauncherTheme &t, float width)
{
    int count = launcher_model_disc_count(m);
    // The chooser appears only for two or more discs. When nothing is selected (negative index),
    // the preview is empty.
    if (count <= 1)
        return;
    ImGui::TextColored(ui_color(t.text_dim), "%s", launcher_i18n_text("Disc Selection"));
    ImGui::Dummy(ImVec2(0, 4));
    int selected = launcher_model_disc_selected(m);
    std::string preview = selected >= 0 ? launcher_model_disc_label(m, selected) : "";
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##disc_selection", preview.c_str())) {
        for (int i = 0; i < count; i++) {
            // Appending "##disc" and the index gives each entry its own ID even when two discs
            // share a label.
            std::string label = std::string(launcher_model_disc_label(m, i)) + "##disc" + std::to_string(i);
            if (ImGui::Selectable(label.c_str(), i == selected))
                launcher_model_select_disc(m, i);
            if (i == selected)
                ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0, 10));
}

// One checklist row; mark: -1 none, 0 failing, 1 passing.
void check_row(const LauncherTheme &t, const char *key, const char *value, int mark)
{
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextColored(ui_color(t.text_dim), "%s", launcher_i18n_text(key));
    ImGui::TableSetColumnIndex(1);
    ImGui::TextUnformatted(value);
    ImGui::TableSetColumnIndex(2);
    if (mark >= 0)
        state_mark(mark == 1, t);
}

void draw_checklist(const LauncherModel *m, const LauncherTheme &t)
{
    if (!ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp))
        return;
    // The key column is at least 96 px, wider if the translated "ISO header" plus 18 px needs
    // more.
    float key_w = std::max(96.0f, ImGui::CalcTextSize(launcher_i18n_text("ISO header")).x + 18.0f);
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, key_w);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28.0f);
    const DiscCheck &d = m->disc_check;
    // Without a file, the four rows show a dash and no mark.
    if (!m->has_game_file) {
        for (const char *key : {"Serial", "Region", "ISO header", "SBI File"})
            check_row(t, key, kDash, -1);
        ImGui::EndTable();
        return;
    }
    check_row(t, "Serial", d.serial[0] ? d.serial : kDash, d.serial[0] ? 1 : 0);
    check_row(t, "Region", d.region[0] ? d.region : kDash, d.region[0] ? 1 : 0);
    check_row(t, "ISO header", d.iso_header_ok ? "OK" : "Mismatch", d.iso_header_ok ? 1 : 0);
    // For sbi_state, 2 shows OK with a passing mark, 1 shows Missing with a failing mark, and 0
    // shows N/A with no mark.
    const char *sbi = d.sbi_state == 2 ? "OK" : d.sbi_state == 1 ? "Missing" : "N/A";
    check_row(t, "SBI File", sbi, d.sbi_state == 2 ? 1 : d.sbi_state == 0 ? -1 : 0);
    // The Tracks row appears only with netplay on. It shows the count when there are tracks, and a
    // dash when there are none but a note exists; otherwise the row is left out.
    if (m->netplay_on) {
        char count[16];
        std::snprintf(count, sizeof(count), "%d", d.track_count);
        if (d.track_count > 0)
            check_row(t, "Tracks", count, d.tracks_ok ? 1 : 0);
        else if (d.tracks_note[0])
            check_row(t, "Tracks", kDash, d.tracks_ok ? 1 : 0);
    }
    ImGui::EndTable();
}

}  // namespace

// Null entries in patterns are skipped. The start path is the current game file when it still
// exists, else the disc hint switch when it names a file, else it is left unset.
PickRequest rom_pick_request(const LauncherModel *model, const char *title, const char *const *patterns, int count,
                             const char *filter_label, bool embed_in_wizard)
{
    PickRequest request;
    request.kind = kPickOpenFile;
    request.title = text_set(title) ? title : "Select game file";
    for (int i = 0; patterns && i < count; i++)
        if (patterns[i])
            request.patterns.emplace_back(patterns[i]);
    if (filter_label)
        request.filter_label = filter_label;
    if (model && names_file(model->game_path))
        request.start_path = model->game_path;
    else if (names_file(g_switches.tirvo_disc_hint))
        request.start_path = g_switches.tirvo_disc_hint;
    request.embed_in_wizard = embed_in_wizard;
    return request;
}

void request_rom_picker(LauncherModel *model, const char *title, const char *const *patterns, int count,
                        const char *filter_label, bool embed_in_wizard)
{
    PickRequest request = rom_pick_request(model, title, patterns, count, filter_label, embed_in_wizard);
    // The callback takes a non-null path into the model through launcher_model_set_rom, and a null
    // result changes nothing.
    request.on_result = [model](const char *path) {
        if (path)
            launcher_model_set_rom(model, path);
    };
    ui_pick(model, std::move(request));
}

void panel_game_draw(LauncherModel *model, const LauncherTheme *theme)
{
    // Adapter from the panel table's pointer signature; theme is dereferenced without a check.
    draw_game_panel(model, *theme, g_game_fill_h);
}

void draw_game_panel(LauncherModel *m, const LauncherTheme &t, bool fill)
{
    ImGuiChildFlags flags = ImGuiChildFlags_Borders | (fill ? 0 : ImGuiChildFlags_AutoResizeY);
    // EndChild is still called when BeginChild returns false, and nothing is drawn.
    if (!ImGui::BeginChild("game", ImVec2(0, 0), flags)) {
        ImGui::EndChild();
        return;
    }
    float w = ImGui::GetContentRegionAvail().x;
    // The art gets the visible height minus the child's top and bottom padding minus
    // reserved_height, capped at 368. For example, with padding 8 and 378 reserved, 800 gives 368,
    // 500 gives 106, and 480 gives 86, so no art is drawn.
    float art_h = std::min(kArtMax, g_game_visible_h - 2.0f * ImGui::GetStyle().WindowPadding.y -
                                        reserved_height(m, w));
    if (art_h >= kArtMin)
        draw_art(t, w, art_h);
    if (disc_form(m)) {
        draw_verdict_block(m, t, w);
        ImGui::Dummy(ImVec2(0, 10));
    } else {
        draw_cartridge_state(m, t, w);
    }
    draw_meta(m, t);
    draw_browse(m, w);
    if (offers_fallback())
        draw_fallback(m, t, w);
    if (text_set(m->bios_label) && launcher_model_bios_missing(m))
        draw_bios_reminder(m, t);
    if (m->status_text[0]) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextColored(ui_color(t.warn), "%s", m->status_text);
        ImGui::PopTextWrapPos();
    }
    if (m->msu1_patch_offer)
        draw_msu1_offer(m, t, w);
    if (m->sram_offered || shows_password(m))
        draw_save_section(m, t);
    ImGui::EndChild();
}

void draw_verdict_block(LauncherModel *model, const LauncherTheme &theme, float width)
{
    draw_headline(model, theme, width);
    draw_disc_chooser(model, theme, width);
    draw_checklist(model, theme);
    const DiscCheck &d = model->disc_check;
    // The track note is shown as a warning only under netplay, with a file loaded, a note present
    // and the track check not passing. It wraps at the given width from the current x.
    if (model->netplay_on && model->has_game_file && d.tracks_note[0] && !d.tracks_ok) {
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::TextColored(ui_color(theme.warn), "%s", d.tracks_note);
        ImGui::PopTextWrapPos();
    }
}
