// The controller panel and the player card. The card keeps no state: source, pad mode, pak kind and the
// player edited on the controller page live in the model; the panel keeps only the tab it shows.
// The model's pad-mode setter serves players 1 and 2 (a mode chosen for a later player would land on
// player 2), so only their cards carry mode buttons; later players' cards show the picture their own
// entries select.
#include "launcher_ui/ui_controller_panel.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "imgui_internal.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_input_sources.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_peripherals.h"
#include "launcher/launcher_settings_ops.h"
#include "launcher_ui/ui_capture.h"
#include "launcher_ui/ui_controller_config.h"
#include "launcher_ui/ui_images.h"
#include "launcher_ui/ui_pak_panel.h"
#include "launcher_ui/ui_theme.h"
#include "launcher_ui/ui_widgets.h"

namespace {

int s_player_tab = 0;

constexpr float kTabGap = 4.0f;
constexpr float kPadPicW = 120.0f;
constexpr float kPadPicH = 78.0f;
constexpr int kMaxModeButtons = 8;
// Players whose pad mode the model's setter takes (0-based, below this).
constexpr int kModePlayers = 2;

const PadMode kDefaultModes[2] = {
    {kLauncherPadModeAnalog, "Analog", 0},
    {kLauncherPadModeDpad, "D-Pad", 0},
};

bool has_mode_table(const LauncherModel *m)
{
    return m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0;
}

int clamp_player(int player)
{
    return std::clamp(player, 0, kLauncherMaxPlayers - 1);
}

// A width for ImGui: a narrow window can make a computed width zero or negative, which ImGui would read as
// "the rest of the line" or "the rest minus this".
float item_width(float w)
{
    return std::max(w, 1.0f);
}

// The provider's seat slot as a 1-based seat number, or 0 when the slot cannot be one.
int seat_number(int32_t slot)
{
    return slot >= 0 && slot < INT32_MAX ? slot + 1 : 0;
}

// The local player's netplay seat, 1-based; 1 when nothing tells.
int local_netplay_seat(const LauncherModel *m)
{
    const TirvoLauncherCNetplayCallbacks *np = launcher_model_netplay_table(m);
    if (!np || !np->user)
        return 1;
    if (np->fetch_session) {
        NetplaySession session{};
        if (np->fetch_session(np->user, &session) && session.valid != 0 && seat_number(session.local_slot) > 0)
            return seat_number(session.local_slot);
    }
    const char *name = m->settings.netplay_name;
    if (!name[0]) {
        name = np->player_name ? np->player_name(np->user) : nullptr;
        if (!name || !name[0])
            return 1;
    }
    if (!np->seat_count || !np->seat_at)
        return 1;
    const int32_t count = np->seat_count(np->user);
    for (int32_t i = 0; i < count; ++i) {
        LobbySeat seat{};
        np->seat_at(np->user, (uint32_t)i, &seat);
        seat.name[sizeof(seat.name) - 1] = 0;
        if (seat.name[0] && std::strcmp(seat.name, name) == 0)
            return seat.slot >= 0 ? std::max(seat_number(seat.slot), 1) : i + 1;
    }
    return 1;
}

bool picture_valid(const LauncherTexture *t)
{
    return t && t->texture != 0 && t->width > 0 && t->height > 0;
}

// A button in the accent colours when chosen, the field colours otherwise. A disabled button always takes
// the field colours with dimmed text, even when its mode is the current one, so it never looks chosen.
bool mode_button(const LauncherTheme &t, const char *label, ImVec2 size, bool current, bool disabled)
{
    if (disabled) {
        ImGui::PushStyleColor(ImGuiCol_Button, ui_color(t.control));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui_color(t.control));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, ui_color(t.control));
        ImGui::PushStyleColor(ImGuiCol_Text, ui_color(t.text_dim));
    } else if (current) {
        ImGui::PushStyleColor(ImGuiCol_Button, ui_color(t.accent));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui_color(t.accent));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, ui_color(t.accent));
        ImGui::PushStyleColor(ImGuiCol_Text, ui_color(t.on_accent));
    } else {
        ImGui::PushStyleColor(ImGuiCol_Button, ui_color(t.control));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui_color(t.control_hover));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, ui_color(t.accent));
        ImGui::PushStyleColor(ImGuiCol_Text, ui_color(t.text));
    }
    if (disabled)
        ImGui::PushItemFlag(ImGuiItemFlags_Disabled, true);
    const bool pressed = ImGui::Button(label, size);
    if (disabled)
        ImGui::PopItemFlag();
    ImGui::PopStyleColor(4);
    return pressed && !disabled;
}

void draw_pad_picture(const LauncherModel *m, int player, float g)
{
    const LauncherTexture *pic = player_pad_picture(m, player);
    const ImVec2 start = ImGui::GetCursorPos();
    if (!picture_valid(pic)) {
        ImGui::SetCursorPosX(start.x + std::max(0.0f, (g - kPadPicW) / 2.0f));
        ImGui::Dummy(ImVec2(kPadPicW, kPadPicH));
    } else {
        const float s = std::min(kPadPicW / (float)pic->width, kPadPicH / (float)pic->height);
        const ImVec2 size(pic->width * s, pic->height * s);
        ImGui::SetCursorPosX(start.x + std::max(0.0f, (g - size.x) / 2.0f));
        ImGui::Image(ImTextureRef((ImTextureID)(intptr_t)pic->texture), size);
    }
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
}

void draw_mode_buttons(LauncherModel *m, const LauncherTheme &t, int player, float g)
{
    const PadMode *modes = kDefaultModes;
    int count = 2;
    const bool table = has_mode_table(m);
    if (table) {
        modes = m->profile->pad_modes;
        count = std::min<int>(m->profile->pad_mode_count, kMaxModeButtons);
    }
    const int32_t current = m->settings.pad_mode[player];
    const bool keyboard = m->settings.player_source[player] == kLauncherSourceKeyboard;
    const float w = item_width((g - (float)(count - 1) * kTabGap) / (float)count);
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            ImGui::SameLine(0.0f, kTabGap);
        ImGui::PushID(i);
        const bool disabled = !table && keyboard && modes[i].id == kLauncherPadModeAnalog;
        if (mode_button(t, tr(modes[i].label), ImVec2(w, 28.0f), modes[i].id == current, disabled))
            launcher_model_set_pad_mode(m, player, modes[i].id);
        ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
}

// What a gamepad player without a pad plays with, as the game decides: the keyboard, unless it already
// plays the other player.
void absent_pad_tooltip(const LauncherModel *m, int player)
{
    if (source_reads_keyboard(m, player, g_pads, g_pad_count)) {
        ImGui::SetTooltip("%s", tr("No pad is plugged in for this player. Until one is, the game reads the keyboard for this player."));
        return;
    }
    char text[256];
    std::snprintf(text, sizeof(text),
                  tr("No pad is plugged in for this player. The keyboard plays player %d, so this player has no "
                     "controls until a pad is plugged in."),
                  player == 0 ? 2 : 1);
    ImGui::SetTooltip("%s", text);
}

// The state of a player's input device, as the game will use it: "connected" with a filled dot (the
// keyboard, or a pad the game gives this player), "not connected" with an outline in the warn colour (a
// gamepad player without a pad: the tooltip says what plays meanwhile) or "not assigned" with an outline
// (no source). Centred in a half-width area as high as the Configure button.
void draw_assignment(const LauncherTheme &t, const LauncherModel *m, int player, float half)
{
    const bool assigned = m->settings.player_source[player] != kLauncherSourceNone;
    const bool connected = source_device_connected(m, player, g_pads, g_pad_count);
    const char *label = tr(connected ? "connected" : assigned ? "not connected" : "not assigned");
    const ImVec2 area = ImGui::GetCursorScreenPos();
    const float lh = ImGui::GetTextLineHeight();
    const float text_w = ImGui::CalcTextSize(label).x;
    const float x = area.x + (half - (text_w + 18.0f)) / 2.0f;
    const float y = area.y + (32.0f - lh) / 2.0f;
    const ImU32 col = ui_color_u32(connected ? t.ok : assigned ? t.warn : t.text_dim);
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 dot(x + 5.0f, y + lh / 2.0f);
    if (connected)
        dl->AddCircleFilled(dot, 5.0f, col);
    else
        dl->AddCircle(dot, 5.0f, col, 0, 1.5f);
    dl->AddText(ImVec2(x + 18.0f, y), col, label);
    ImGui::Dummy(ImVec2(std::max(half, 1.0f), 32.0f));
    if (assigned && !connected && ImGui::IsItemHovered())
        absent_pad_tooltip(m, player);
}

}  // namespace

int controller_panel_tab()
{
    return s_player_tab;
}

void controller_panel_set_tab(int tab)
{
    s_player_tab = std::clamp(tab, 0, kLauncherMaxPlayers - 1);
}

void player_card_title(const LauncherModel *model, int player, char *out, size_t size)
{
    if (!out || size == 0)
        return;
    if (model && player == 0 && model->netplay_on)
        std::snprintf(out, size, "%s %d / %s", tr("PLAYER"), local_netplay_seat(model), tr("NETPLAY"));
    else
        std::snprintf(out, size, "%s %d", tr("PLAYER"), player + 1);
}

const LauncherTexture *player_pad_picture(const LauncherModel *model, int player)
{
    if (!model)
        return nullptr;
    const int p = clamp_player(player);
    const SystemProfile *profile = model->profile;
    if (!profile || !profile->pad_image_analog || !profile->pad_image_analog[0])
        return &g_pad;
    const bool dpad = model->settings.pad_mode[p] == kLauncherPadModeDpad;
    const bool keyboard_without_table =
        model->settings.player_source[p] == kLauncherSourceKeyboard && !has_mode_table(model);
    return dpad || keyboard_without_table ? &g_pad_digital : &g_pad_analog;
}

void draw_player_panel(LauncherModel *model, const LauncherTheme &theme, int player, float width)
{
    if (!model)
        return;
    player = clamp_player(player);
    width = item_width(width);
    char title[96];
    player_card_title(model, player, title, sizeof(title));
    char name[16];
    std::snprintf(name, sizeof(name), "player%d", player);
    ImGui::BeginChild(name, ImVec2(width, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    ImGui::PushID(player);
    eyebrow_tracked(title);
    const float g = item_width(ImGui::GetContentRegionAvail().x);

    draw_pad_picture(model, player, g);
    if (model->pad_modes_offered && model->analog_offered && player < kModePlayers)
        draw_mode_buttons(model, theme, player, g);

    ImGui::SetNextItemWidth(g);
    text_combo("##src", launcher_model_player_src_label(model, player),
               [model, player] { draw_source_selectables(model, player); });
    ImGui::Dummy(ImVec2(0.0f, 4.0f));

    const float half = item_width((g - theme.gap) / 2.0f);
    if (ImGui::Button(tr("Configure"), ImVec2(half, 32.0f)))
        launcher_model_open_config(model, player);
    ImGui::SameLine(0.0f, theme.gap);
    draw_assignment(theme, model, player, half);

    if (player < launcher_model_pak_ports(model)) {
        ImGui::Dummy(ImVec2(0.0f, 6.0f));
        pak_kind_picker(model, player, g);
    }
    ImGui::PopID();
    ImGui::EndChild();
}

void panel_controller_draw(LauncherModel *model, const LauncherTheme *theme)
{
    if (!model || !theme || model->controller_panel_hidden)
        return;
    const LauncherTheme &t = *theme;
    const int n = std::clamp<int>(launcher_model_visible_player_count(model), 1, kLauncherMaxPlayers);
    if (s_player_tab >= n)
        s_player_tab = 0;
    const int shown = s_player_tab;

    if (n > 1) {
        const float row_left = ImGui::GetCursorScreenPos().x;
        const float avail = ImGui::GetContentRegionAvail().x;
        const float w = item_width(std::min(120.0f, (avail - (float)(n - 1) * kTabGap) / (float)n));
        for (int i = 0; i < n; ++i) {
            if (i > 0)
                ImGui::SameLine(0.0f, kTabGap);
            const bool current = i == shown;
            const bool assigned = model->settings.player_source[i] != kLauncherSourceNone;
            ImGui::PushStyleColor(ImGuiCol_Button, ui_color(current ? t.accent : t.control));
            ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ui_color(current ? t.accent : t.control_hover));
            ImGui::PushStyleColor(ImGuiCol_ButtonActive, ui_color(t.accent));
            ImGui::PushStyleColor(ImGuiCol_Text, ui_color(current ? t.on_accent : assigned ? t.text : t.text_dim));
            char label[48];
            std::snprintf(label, sizeof(label), "%s %d###ptab%d", tr("PLAYER"), i + 1, i);
            if (ImGui::Button(label, ImVec2(w, 30.0f)))
                s_player_tab = i;
            ImGui::PopStyleColor(4);
        }
        // The theme's small gap under the row, whatever ImGui's item spacing.
        ImGui::SetCursorScreenPos(ImVec2(row_left, ImGui::GetItemRectMax().y + t.gap));
    }

    const float avail = item_width(ImGui::GetContentRegionAvail().x);
    const float gap = t.pad;
    const bool pak_port = shown < launcher_model_pak_ports(model);
    const bool pak_card = pak_port && pak_kind_of(model, shown).body != nullptr;
    const bool wide = pak_port && avail >= 600.0f + gap;
    const float card_w = wide ? (avail - gap) / 2.0f : avail;

    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    ImGui::BeginChild("pc", ImVec2(card_w, 0.0f), ImGuiChildFlags_AutoResizeY);
    draw_player_panel(model, t, shown, card_w);
    ImGui::EndChild();
    ImGui::PopStyleColor();
    if (pak_card) {
        if (wide)
            ImGui::SameLine(0.0f, gap);
        else  // exactly the gutter under the card, whatever the item spacing
            ImGui::SetCursorScreenPos(ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y + gap));
        draw_pak_card(model, t, shown, card_w);
    }
}
