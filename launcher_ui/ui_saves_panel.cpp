// The saves panel, the save row and the memory cards. File-based values (whether the battery save exists,
// the cards' block usage) are read again every frame; only the password's edit mode is kept.
#include "launcher_ui/ui_saves_panel.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "imgui.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_peripherals.h"
#include "launcher_ui/ui_images.h"
#include "launcher_ui/ui_pick.h"
#include "launcher_ui/ui_theme.h"
#include "launcher_ui/ui_widgets.h"

// Set by draw_dashboard only around the save panel's draw; panel_save_draw clears it on every
// return, so a true value never carries into another draw.
bool g_save_fill_h = false;

namespace {

const char kEllipsis[] = "\xE2\x80\xA6";  // U+2026
constexpr float kCardWidth = 300.0f;
// Two of these buttons plus a gap make up the 168 px plus gap reserved at the right of the save
// rows.
constexpr ImVec2 kRowButton(84.0f, 30.0f);

bool text_set(const char *text)
{
    return text && text[0];
}

const char *password_label(const LauncherModel *m)
{
    // Preference order: the save label, the text label, then "Password"; the chosen label is
    // translated when drawn.
    if (text_set(m->password_save_label))
        return m->password_save_label;
    if (text_set(m->password_text_label))
        return m->password_text_label;
    return "Password";
}

bool save_exists(const LauncherModel *m)
{
    return launcher_model_sram_saved(m);
}

// The name shortened from its end, with "…", until it fits max_width ("…" alone when nothing fits).
std::string fit_from_end(const char *name, float max_width)
{
    std::string text = name;
    // A width of zero or less returns the whole name unclipped.
    if (max_width <= 0.0f || ImGui::CalcTextSize(text.c_str()).x <= max_width)
        return text;
    while (!text.empty()) {
        // One whole character off the end: its continuation bytes, then the byte that leads it.
        unsigned char last;
        // Drops one whole UTF-8 character: continuation bytes (10xxxxxx) first, then its lead
        // byte, so a multibyte sequence is never split.
        do {
            last = (unsigned char)text.back();
            text.pop_back();
        } while (!text.empty() && (last & 0xC0) == 0x80);
        if (ImGui::CalcTextSize((text + kEllipsis).c_str()).x <= max_width)
            return text + kEllipsis;
    }
    // When even one character with "…" does not fit, "…" alone is returned, even if it is wider
    // than max_width.
    return kEllipsis;
}

void draw_password_row(LauncherModel *m, const LauncherTheme &t, bool *editing, char (&buf)[128])
{
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ui_color(t.text_dim), "%s", launcher_i18n_text(password_label(m)));
    ImGui::SameLine(0.0f, t.pad_large);
    if (*editing) {
        float avail = ImGui::GetContentRegionAvail().x;
        // The field leaves room for the two 84 px buttons and two gaps, and never narrows below 80
        // px.
        ImGui::SetNextItemWidth(std::max(80.0f, avail - 168.0f - 2.0f * t.gap));
        ImGui::InputText("##pwedit", buf, sizeof(buf));
        ImGui::SameLine(0.0f, t.gap);
        if (ImGui::Button(launcher_i18n_text("Save"), kRowButton)) {
            // Only Save commits; Cancel leaves the model untouched, and the next Edit overwrites
            // the buffer.
            launcher_model_password_commit(m, buf);
            *editing = false;
        }
        ImGui::SameLine(0.0f, t.gap);
        if (ImGui::Button(launcher_i18n_text("Cancel"), kRowButton))
            *editing = false;
        return;
    }
    // The right edge is taken before the text is drawn, so the Edit button can be right-aligned on
    // the same line.
    float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    if (m->password_text[0])
        ImGui::TextUnformatted(m->password_text);
    else
        ImGui::TextColored(ui_color(t.text_dim), "%s", launcher_i18n_text("(Not set)"));
    ImGui::SameLine();
    ImGui::SetCursorPosX(right - kRowButton.x);
    if (ImGui::Button(launcher_i18n_text("Edit"), kRowButton)) {
        // The buffer is reloaded from the current password each time editing starts, cut to 127
        // bytes and a terminator.
        std::snprintf(buf, sizeof(buf), "%s", m->password_text);
        *editing = true;
    }
}

void draw_battery_row(LauncherModel *m, const LauncherTheme &t)
{
    // Read once per frame; it drives both the text shown and whether Clear is enabled.
    bool exists = save_exists(m);
    float line_x = ImGui::GetCursorPosX();
    float line_w = ImGui::GetContentRegionAvail().x;
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(ui_color(t.text_dim), "%s", launcher_i18n_text("Save"));
    // The value column starts 76 px after the label.
    ImGui::SameLine(line_x + 76.0f);
    if (!exists) {
        ImGui::TextColored(ui_color(t.text_dim), "%s", launcher_i18n_text("no save yet"));
    } else {
        // The name's room leaves space for the two buttons (168 px), a gap and a pad.
        float max_w = ImGui::GetContentRegionAvail().x - t.gap - 168.0f - t.pad;
        ImGui::TextUnformatted(fit_from_end(lm_final_component(m->sram_path), max_w).c_str());
    }
    ImGui::SameLine();
    // The buttons are right-aligned: with line_w 400 and gap 8 they start at line_x + 224.
    ImGui::SetCursorPosX(line_x + line_w - (2.0f * kRowButton.x + t.gap));
    if (ImGui::Button(launcher_i18n_text("Import"), kRowButton)) {
        // The callback may run on a later frame; a cancel (null path) imports nothing.
        ui_pick_file(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)", [m](const char *path) {
            if (path)
                launcher_model_import_sram(m, path);
        });
    }
    ImGui::SameLine(0.0f, t.gap);
    ImGui::BeginDisabled(!exists);
    if (ImGui::Button(launcher_i18n_text("Clear"), kRowButton))
        launcher_model_clear_sram(m);
    ImGui::EndDisabled();
}

// The card's name: the file name of its image (at most 39 characters), else "Memory Card N".
std::string card_name(const LauncherModel *m, int32_t slot)
{
    const char *path = m->settings.memcard_path[slot];
    // An empty path gives the translated default name with a 1-based slot number; a file name is
    // cut to 39 bytes.
    if (path[0]) {
        std::string name = lm_final_component(path);
        if (name.size() > 39)
            name.resize(39);
        return name;
    }
    char text[48];
    std::snprintf(text, sizeof(text), "%s %d", launcher_i18n_text("Memory Card"), slot + 1);
    return text;
}

float picture_height()
{
    if (!g_save_fill_h)
        return 108.0f;
    ImVec2 avail = ImGui::GetContentRegionAvail();
    // Filling, the height comes from half the width at the 37:41 picture ratio or from the height
    // minus 110 px for the rest of the card, whichever is less. A 300×400 area gives 150 × 41 / 37
    // ≈ 166, then clamped to 92 through 200.
    float h = std::min(avail.x * 0.5f * 41.0f / 37.0f, avail.y - 110.0f);
    return std::min(200.0f, std::max(92.0f, h));
}

void draw_blocks(const LauncherTheme &t, uint16_t used)
{
    float avail = ImGui::GetContentRegionAvail().x;
    // Blocks are at most 18 px and shrink so that 15 blocks with 14 gaps of 4 (56 px) fit: 266 px
    // available gives 14 px blocks.
    float b = std::min(18.0f, (avail - 56.0f) / 15.0f);
    ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < 15; i++) {
        ImVec2 a(p.x + (float)i * (b + 4.0f), p.y), z(a.x + b, a.y + b);
        // Bit i of the mask marks block i as used.
        bool on = (used >> i) & 1;
        dl->AddRectFilled(a, z, ImGui::GetColorU32(ui_color(on ? t.accent : t.control)), 3.0f);
        dl->AddRect(a, z, ImGui::GetColorU32(ui_color(t.border)), 3.0f, 0, 1.0f);
    }
    ImGui::Dummy(ImVec2(15.0f * b + 56.0f, std::max(b, 0.0f)));
}

void draw_card_buttons(LauncherModel *m, const LauncherTheme &t, int32_t slot)
{
    // The two buttons share the width left after one gap.
    float bw = (ImGui::GetContentRegionAvail().x - t.gap) * 0.5f;
    if (ImGui::Button(launcher_i18n_text("Browse"), ImVec2(bw, 32))) {
        ui_pick_file(m, "Select memory card image", {"*.mcd", "*.mcr", "*.mc"}, "PS1 memory card (.mcd .mcr .mc)",
                     [m, slot](const char *path) {
                         if (path)
                             launcher_model_set_memcard_path(m, slot, path);
                     });
    }
    ImGui::SameLine(0.0f, t.gap);
    if (ImGui::Button(launcher_i18n_text("New"), ImVec2(bw, 32))) {
        // New is a save-file request so the player can name a file that does not exist yet;
        // ui_pick_file only makes open requests.
        PickRequest request;
        request.kind = kPickSaveFile;
        request.title = "Create new memory card";
        request.patterns = {"*.mcd", "*.mcr", "*.mc"};
        request.filter_label = "PS1 memory card (.mcd)";
        request.on_result = [m, slot](const char *path) {
            if (path)
                launcher_model_new_memcard(m, slot, path);
        };
        ui_pick(m, std::move(request));
    }
}

void draw_card(LauncherModel *m, const LauncherTheme &t, int32_t slot, float width, bool fill)
{
    char outer[16], inner[16];
    std::snprintf(outer, sizeof(outer), "mcc%d", slot);
    std::snprintf(inner, sizeof(inner), "mcp%d", slot);
    // Filling, the outer child takes all the height left and the bordered inner child fills it
    // without scrolling; otherwise both size to their content.
    if (fill) {
        ImGui::BeginChild(outer, ImVec2(width, ImGui::GetContentRegionAvail().y));
        ImGui::BeginChild(inner, ImVec2(0, 0), ImGuiChildFlags_Borders,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    } else {
        ImGui::BeginChild(outer, ImVec2(width, 0), ImGuiChildFlags_AutoResizeY);
        ImGui::BeginChild(inner, ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    }
    draw_memcard_slot(m, t, slot);
    ImGui::EndChild();
    ImGui::EndChild();
}

}  // namespace

void panel_save_draw(LauncherModel *model, const LauncherTheme *theme)
{
    const LauncherTheme &t = *theme;
    // Without a profile or with any mode but 2, the panel is the password and battery rows in a
    // bordered SAVES box.
    if (!model->profile || model->profile->save_panel_mode != 2) {
        if (ImGui::BeginChild("save", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY)) {
            eyebrow_tracked(launcher_i18n_text("SAVES"));
            draw_save_row(model, t);
        }
        ImGui::EndChild();
        g_save_fill_h = false;
        return;
    }
    // The profiles name no slot count of their own: memory-card consoles get both slots.
    const int cards = kLauncherMemcardSlots;
    float s = t.gap;
    ImVec2 avail = ImGui::GetContentRegionAvail();
    // Two 300 px cards go side by side when avail + s ≥ 2 × (300 + s): with s = 8 that needs at
    // least 608 px.
    bool side = cards == 2 && avail.x + s >= 2.0f * (kCardWidth + s);
    float width = side ? kCardWidth : std::min(avail.x, kCardWidth);
    // The cards fill the height only when asked to and more than 180 px remain.
    bool fill = g_save_fill_h && avail.y > 180.0f;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    for (int32_t slot = 0; slot < cards; slot++) {
        if (slot > 0 && side)
            ImGui::SameLine(0.0f, s);
        draw_card(model, t, slot, width, fill);
    }
    ImGui::PopStyleColor();
    g_save_fill_h = false;
}

void draw_save_row(LauncherModel *model, const LauncherTheme &theme)
{
    // Statics keep the editing state across frames; every call shares them, so there is one
    // password editor.
    static bool s_pw_editing = false;
    static char s_pw_buf[128];
    // The password row shows when either path is set; the battery row follows, 4 px below it, only
    // when a battery save is offered.
    if (text_set(model->password_text_path) || text_set(model->password_save_path)) {
        draw_password_row(model, theme, &s_pw_editing, s_pw_buf);
        if (!model->sram_offered)
            return;
        ImGui::Dummy(ImVec2(0, 4));
    }
    if (model->sram_offered)
        draw_battery_row(model, theme);
}

void draw_memcard_slot(LauncherModel *model, const LauncherTheme &theme, int32_t slot)
{
    // A slot out of range draws nothing.
    if (slot < 0 || slot >= kLauncherMemcardSlots)
        return;
    const LauncherTheme &t = theme;
    ImGui::PushID(slot);
    // Only 15 bits are kept, so the count never exceeds the 15 shown in "/ 15".
    uint16_t used = launcher_model_memcard_blocks_used(model, slot) & 0x7FFF;
    int count = std::popcount(used);
    bool enabled = model->settings.memcard_enabled[slot] != 0;
    float pic_h = picture_height();
    // The text column is placed from a 37:41 box even when the image has another ratio.
    float pic_w = pic_h * 37.0f / 41.0f;
    ImVec2 top = ImGui::GetCursorPos();
    // The texture keeps its own aspect at the picture height; without one, an empty box of the
    // same size keeps the layout.
    if (g_memcard.texture != 0 && g_memcard.width >= 1 && g_memcard.height >= 1) {
        float w = pic_h * (float)g_memcard.width / (float)g_memcard.height;
        ImGui::Image(ImTextureRef((ImTextureID)(intptr_t)g_memcard.texture), ImVec2(w, pic_h));
    } else {
        ImGui::Dummy(ImVec2(pic_w, pic_h));
    }
    float x = top.x + pic_w + 14.0f;
    ImGui::SetCursorPos(ImVec2(x, top.y));
    bool checked = enabled;
    // The box shows the model's state, and a click toggles it through the model rather than
    // through the local copy.
    if (ImGui::Checkbox(launcher_i18n_text("Enabled"), &checked))
        launcher_model_toggle_memcard(model, slot);
    float name_y = top.y + ImGui::GetFrameHeight() + 10.0f;
    ImGui::SetCursorPos(ImVec2(x, name_y));
    ImGui::TextColored(ui_color(enabled ? t.accent : t.text_dim), "%s", card_name(model, slot).c_str());
    ImGui::SetCursorPos(ImVec2(x, name_y + ImGui::GetTextLineHeight() + 6.0f));
    ImGui::TextColored(ui_color(t.text_dim), "%d / 15", count);

    // A disabled card's blocks and buttons are drawn at 40% of the current alpha.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
    ImGui::SetCursorPos(ImVec2(top.x, top.y + pic_h + 14.0f));
    draw_blocks(t, used);
    // Filling, the gap pushes the buttons to the card's bottom: the height left minus the 32 px
    // buttons, at least 16 px.
    float gap = g_save_fill_h ? std::max(16.0f, ImGui::GetContentRegionAvail().y - 32.0f) : 16.0f;
    ImGui::Dummy(ImVec2(0, gap));
    draw_card_buttons(model, t, slot);
    ImGui::PopStyleVar();
    ImGui::PopID();
}
