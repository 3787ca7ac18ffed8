// The pak kinds, the pak card with the Transfer Pak body, the kind combo and the dashboard's pak panel.
// Everything is read from the model each frame; the picker callbacks keep the model and the port, so a
// file chosen in the built-in browser frames later still lands on the port that asked for it.
#include "launcher_ui/ui_pak_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "imgui.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_peripherals.h"
#include "launcher_ui/ui_images.h"
#include "launcher_ui/ui_pick.h"
#include "launcher_ui/ui_theme.h"
#include "launcher_ui/ui_widgets.h"

const PakKind kPakKinds[2] = {
    {0, "None", nullptr},
    {1, "Transfer Pak", pak_body_transfer},
};

namespace {

constexpr float kPakPicW = 88.0f;
constexpr float kPakPicH = 112.0f;
constexpr float kCartIcon = 28.0f;
constexpr float kMinCardWidth = 300.0f;

bool picture_valid(const LauncherTexture &t)
{
    return t.texture != 0 && t.width > 0 && t.height > 0;
}

// The picture scaled to fit box_w x box_h keeping its aspect, at the cursor; an empty area of the box's
// size when the picture is missing, so that what follows keeps its place.
void fitted_picture(const LauncherTexture &t, float box_w, float box_h)
{
    if (!picture_valid(t)) {
        ImGui::Dummy(ImVec2(box_w, box_h));
        return;
    }
    const float s = std::min(box_w / (float)t.width, box_h / (float)t.height);
    ImGui::Image(ImTextureRef((ImTextureID)(intptr_t)t.texture), ImVec2(t.width * s, t.height * s));
}

// Text at a screen position, cut from the left to max_width.
void text_at(ImVec2 pos, const float color[4], const char *text, float max_width)
{
    char cut[600];
    elide_left(text, max_width, cut, sizeof(cut));
    ImGui::SetCursorScreenPos(pos);
    ImGui::TextColored(ui_color(color), "%s", cut);
}

// A width for ImGui: in a narrow window a computed width can reach zero or below, which ImGui would read as
// "the rest of the line" or "the rest minus this".
float item_width(float w)
{
    return std::max(w, 1.0f);
}

bool valid_port(const LauncherModel *model, int port)
{
    return model && port >= 0 && port < kLauncherPakPorts && port < launcher_model_pak_ports(model);
}

}  // namespace

const PakKind &pak_kind_of(const LauncherModel *model, int port)
{
    return valid_port(model, port) && launcher_model_tpak_enabled(model, port) ? kPakKinds[1] : kPakKinds[0];
}

bool pak_kind_has_body(const LauncherModel *model, int port)
{
    return pak_kind_of(model, port).body != nullptr;
}

PakGrid pak_grid(float avail, float gap, int cards)
{
    PakGrid grid{1, item_width(avail)};
    if (cards < 1)
        return grid;
    int k = (int)std::floor((avail + gap) / (kMinCardWidth + gap));
    k = std::clamp(k, 1, cards);
    float w = (avail - (float)(k - 1) * gap) / (float)k;
    grid.columns = k;
    grid.card_width = item_width(w < 1.0f ? avail : w);
    return grid;
}

void pak_body_transfer(LauncherModel *model, const LauncherTheme &theme, int port)
{
    if (!model || port < 0 || port >= kLauncherPakPorts)
        return;
    const LauncherSettings &s = model->settings;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float x0 = origin.x, y0 = origin.y;
    const float lh = ImGui::GetTextLineHeight();
    float g = ImGui::GetContentRegionAvail().x;

    fitted_picture(g_tpak, kPakPicW, kPakPicH);
    const float u = x0 + kPakPicW + 12.0f;

    const bool has_cart = s.tpak_rom[port][0] != 0;
    const bool info = has_cart && model->tpak_inspected[port];
    const TpakInfo &ti = model->tpak_info[port];
    const int icon = info && ti.icon_kind >= 1 && ti.icon_kind <= 4 ? ti.icon_kind : 0;
    ImGui::SetCursorScreenPos(ImVec2(u, y0));
    fitted_picture(g_cart[icon], kCartIcon, kCartIcon);

    g = std::min(g, 420.0f);
    const float bw = std::max(80.0f, g - 100.0f);
    const float tw = bw - 32.0f;

    // The cartridge's title (the inspector's, else the file name) and its save line.
    const ImVec2 line1(u + 32.0f, y0 + 2.0f);
    const ImVec2 line2(u + 32.0f, y0 + 2.0f + lh + 4.0f);
    if (has_cart) {
        const char *title = info && ti.title[0] ? ti.title : lm_final_component(s.tpak_rom[port]);
        text_at(line1, theme.text, title, tw);
        char save_line[200];
        if (info && ti.save_summary[0]) {
            if (ti.id[0])
                std::snprintf(save_line, sizeof(save_line), "%s  \xC2\xB7  ID %s", ti.save_summary, ti.id);
            else
                std::snprintf(save_line, sizeof(save_line), "%s", ti.save_summary);
        } else {
            std::snprintf(save_line, sizeof(save_line), "%s", tr("No save data"));
        }
        text_at(line2, theme.text_dim, save_line, tw);
    } else {
        text_at(line1, theme.text_dim, tr("Empty"), tw);
        text_at(line2, theme.text_dim, tr("No cartridge"), tw);
    }

    ImGui::SetCursorScreenPos(ImVec2(u, y0 + 48.0f));
    if (ImGui::Button(tr(has_cart ? "Change cartridge..." : "Insert cartridge..."), ImVec2(bw, 28.0f))) {
        ui_pick_file(model, tr("Select Game Boy cartridge"), {"*.gb", "*.gbc"}, tr("Game Boy cartridge (.gb .gbc)"),
                     [model, port](const char *path) {
                         if (path)
                             launcher_model_set_tpak_rom(model, port, path);
                     });
    }
    if (!has_cart) {
        ImGui::SetCursorScreenPos(ImVec2(x0, y0 + kPakPicH + 10.0f));
        ImGui::Dummy(ImVec2(0.0f, 0.0f));
        return;
    }

    ImGui::SetCursorScreenPos(ImVec2(u, y0 + 80.0f));
    if (ImGui::Button(tr("Remove"), ImVec2(bw, 26.0f))) {
        launcher_model_clear_tpak(model, port);
        // Clearing forgets the port's switch too; the player removed the cartridge, not the pak.
        if (!launcher_model_tpak_enabled(model, port))
            launcher_model_toggle_tpak(model, port);
    }

    ImGui::SetCursorScreenPos(ImVec2(x0, y0 + 122.0f));
    ImGui::TextColored(ui_color(theme.text_dim), "%s", tr("Battery save"));
    const char *save = s.tpak_save[port][0] ? lm_final_component(s.tpak_save[port]) : tr("Default (runtime chooses)");
    char cut[600];
    elide_left(save, g, cut, sizeof(cut));
    ImGui::TextColored(ui_color(theme.text), "%s", cut);

    const float half = item_width((g - theme.gap) / 2.0f);
    if (ImGui::Button(tr("Browse save..."), ImVec2(half, 26.0f))) {
        ui_pick_file(model, tr("Select battery save"), {"*.srm"}, tr("Game Boy battery save (.srm)"),
                     [model, port](const char *path) {
                         if (path)
                             launcher_model_set_tpak_save(model, port, path);
                     });
    }
    ImGui::SameLine(0.0f, theme.gap);
    if (ImGui::Button(tr("Use default"), ImVec2(half, 26.0f)))
        launcher_model_set_tpak_save(model, port, "");
}

void draw_pak_card(LauncherModel *model, const LauncherTheme &theme, int port, float width)
{
    const PakKind &kind = pak_kind_of(model, port);
    width = item_width(width);
    char name[16];
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    std::snprintf(name, sizeof(name), "pk%d", port);
    ImGui::BeginChild(name, ImVec2(width, 0.0f), ImGuiChildFlags_AutoResizeY);
    std::snprintf(name, sizeof(name), "pak%d", port);
    ImGui::BeginChild(name, ImVec2(width, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    ImGui::PushID(port);
    char heading[96];
    std::snprintf(heading, sizeof(heading), "%s %d - %s", tr("PLAYER"), port + 1, tr(kind.label));
    for (char *c = heading; *c; ++c)
        if (*c >= 'a' && *c <= 'z')
            *c = (char)(*c - 'a' + 'A');
    eyebrow_tracked(heading);
    if (kind.body)
        kind.body(model, theme, port);
    ImGui::PopID();
    ImGui::EndChild();
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

void panel_tpak_draw(LauncherModel *model, const LauncherTheme *theme)
{
    if (!model || !theme)
        return;
    const int ports = std::min<int>(launcher_model_pak_ports(model), kLauncherPakPorts);
    std::vector<int> cards;
    for (int p = 0; p < ports && cards.size() < 4; ++p)
        if (pak_kind_of(model, p).body)
            cards.push_back(p);
    if (cards.empty())
        return;
    const float gap = theme->pad;
    const PakGrid grid = pak_grid(ImGui::GetContentRegionAvail().x, gap, (int)cards.size());
    const float left = ImGui::GetCursorScreenPos().x;
    float row_bottom = 0.0f;
    for (size_t i = 0; i < cards.size(); ++i) {
        if (i % (size_t)grid.columns != 0)
            ImGui::SameLine(0.0f, gap);
        else if (i > 0)  // a new row exactly the gutter under the tallest card of the last one
            ImGui::SetCursorScreenPos(ImVec2(left, row_bottom + gap));
        draw_pak_card(model, *theme, cards[i], grid.card_width);
        row_bottom = i % (size_t)grid.columns == 0 ? ImGui::GetItemRectMax().y
                                                   : std::max(row_bottom, ImGui::GetItemRectMax().y);
    }
}

void pak_kind_picker(LauncherModel *model, int player, float width)
{
    if (!model)
        return;
    const bool on = launcher_model_tpak_enabled(model, player) != 0;
    ImGui::PushID("pak");
    ImGui::SetNextItemWidth(item_width(width));
    if (ImGui::BeginCombo("##pakkind", tr(on ? "Transfer Pak" : "None"))) {
        for (const PakKind &row : kPakKinds) {
            const bool selected = row.kind == (on ? 1 : 0);
            if (ImGui::Selectable(tr(row.label), selected) && !selected)
                launcher_model_toggle_tpak(model, player);
        }
        ImGui::EndCombo();
    }
    ImGui::PopID();
}
