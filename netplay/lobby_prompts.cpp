// The room's three modals: Lobby Settings (the room's address and the match settings), "Swap seats?"
// (another member asks for this player's seat) and "Game ROM needed" (no game copy selected yet).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_peripherals.h"
#include "launcher_ui/ui_builtin_picker.h"
#include "launcher_ui/ui_theme.h"
#include "launcher_ui/ui_widgets.h"
#include "netplay/lobby.h"

namespace {

// The room settings were read for the Lobby Settings modal now open (the host reads them once).
bool g_lobby_settings_synced = false;
// Until this time (ImGui's clock, seconds) seat-swap requests are declined without asking.
double s_swap_decline_until = -1.0;
// The player put the "Game ROM needed" prompt off with "Later".
bool s_lobby_rom_dismissed = false;

// The tooltip texts for the three help buttons, passed through tr when shown.
constexpr char kDelayHelp[] =
    "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max peer "
    "RTT (§59/§60 WAN-aware):\n  0–50 ms → 4, 50–80 → 5, 80–120 → 7,\n  120–160 → 8, 160–200 → 9, 200+ → 10.\n"
    "Forced TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync (Disable Rollback on), "
    "auto D covers one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = ceil(RTT_ms / 33.3) + 3  (min 3, max "
    "20)\n\nToo low stalls when packets arrive late. Too high adds input lag for everyone.";
constexpr char kPredictionHelp[] =
    "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\nTip: "
    "prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep the same "
    "relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes until the "
    "buffer refills; sustained freezes raise delay.";
constexpr char kForwardHelp[] =
    "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward the Port "
    "shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends Join Direct "
    "with your Public IP and that Port.\n3. Players on your local network can keep using the LAN IP Address.\n\n"
    "Router menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they connect.";

const char *media_word(const LauncherModel *model)
{
    return model->media_word && model->media_word[0] ? model->media_word : "ROM";
}

void help_button(const char *id, const char *tip)
{
    // A square button the height of one frame, so it lines up with the field beside it.
    const float side = ImGui::GetFrameHeight();
    ImGui::Button(id, ImVec2(side, side));
    // AllowWhenDisabled keeps the help readable for guests, whose match settings are drawn inside
    // a disabled block.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(360);
        ImGui::TextUnformatted(tr(tip));
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

void read_room_settings(LauncherModel *model, const TirvoLauncherCNetplayCallbacks *t)
{
    // Each value is taken from the provider only when it offers a getter; otherwise the model
    // keeps its own.
    if (t->input_delay)
        model->input_delay = t->input_delay(t->user);
    // Clamped either way, so the delay field starts inside 2..20 and the prediction field inside
    // 2..16 even with stale model values.
    model->input_delay = std::clamp(model->input_delay, 2, 20);
    if (t->input_prediction)
        model->input_prediction = t->input_prediction(t->user);
    model->input_prediction = std::clamp(model->input_prediction, 2, 16);
    if (t->rollback_enabled)
        model->rollback_enabled = t->rollback_enabled(t->user) != 0;
    // A LAN room always shows both room flags as 0, whatever the provider holds.
    if (model->lan_lobby) {
        model->room_flag_a = 0;
        model->room_flag_b = 0;
    } else {
        if (t->room_flag_a)
            model->room_flag_a = t->room_flag_a(t->user);
        if (t->room_flag_b)
            model->room_flag_b = t->room_flag_b(t->user);
    }
}

void room_address_rows(LauncherModel *model, const LauncherTheme &th, const TirvoLauncherCNetplayCallbacks *t)
{
    if (model->lan_lobby) {
        char ip[96];
        char port[16];
        // The LAN address is split at its last ':'; with no ':' the whole text is the IP and the
        // port shown is 7777.
        std::snprintf(ip, sizeof ip, "%s", model->lan_room_address);
        if (char *colon = std::strrchr(ip, ':')) {
            *colon = '\0';
            std::snprintf(port, sizeof port, "%s", colon + 1);
        } else {
            std::snprintf(port, sizeof port, "%s", "7777");
        }
        // The flag is set before asking, so the public address is looked up only while
        // public_address_fetched is 0; a failed or empty lookup then reads "Unavailable".
        if (!model->public_address_fetched) {
            model->public_address_fetched = 1;
            model->public_address[0] = '\0';
            if (!t->public_address || !t->public_address(t->user, model->public_address, sizeof model->public_address))
                model->public_address[0] = '\0';
            // The last byte is forced to a terminator in case the provider filled the whole
            // buffer.
            model->public_address[sizeof model->public_address - 1] = '\0';
            if (!model->public_address[0])
                std::snprintf(model->public_address, sizeof model->public_address, "%s", "Unavailable");
        }
        const float row_x = ImGui::GetCursorPosX();
        const float avail = ImGui::GetContentRegionAvail().x;
        lobby_text_in(th.text_dim, "LAN IP Address");
        // The Port column sits at the right edge, 96 px wide, and the IP field ends 8 px before
        // it.
        ImGui::SameLine(row_x + avail - 96);
        lobby_text_in(th.text_dim, "Port");
        ImGui::SetNextItemWidth(avail - 96 - 8);
        np_copyable_readonly_input("##lobby_ip", ip, sizeof ip, &th);
        ImGui::SameLine(row_x + avail - 96);
        ImGui::SetNextItemWidth(96);
        np_copyable_readonly_input("##lobby_port", port, sizeof port, &th);
        ImGui::Spacing();
        lobby_text_in(th.text_dim, "Public IP Address");
        ImGui::SetNextItemWidth(avail - ImGui::GetFrameHeight() - 8);
        np_copyable_readonly_input("##lobby_public_ip", model->public_address, sizeof model->public_address, &th);
        ImGui::SameLine(0, 8);
        help_button("?##public_ip_help", kForwardHelp);
        return;
    }
    lobby_text_in(th.text_dim, "Lobby Server");
    char server[256];
    const char *s = t->lobby_server ? t->lobby_server(t->user) : nullptr;
    // The server text comes from the provider when non-empty, else the model's lobby_url, else a
    // fixed label.
    std::snprintf(server, sizeof server, "%s",
                  s && s[0] ? s : (model->lobby_url[0] ? model->lobby_url : "lobby server"));
    ImGui::SetNextItemWidth(-1);
    np_copyable_readonly_input("##lobby_server", server, sizeof server, &th);
    // Cleared every frame before asking, so when the provider gives no relay info, none is shown.
    model->match_relay_info[0] = '\0';
    if (t->match_relay_info && t->match_relay_info(t->user, model->match_relay_info, sizeof model->match_relay_info)) {
        model->match_relay_info[sizeof model->match_relay_info - 1] = '\0';
        if (model->match_relay_info[0]) {
            ImGui::Spacing();
            lobby_text_in(th.text_dim, "Match Relay");
            ImGui::TextWrapped("%s", model->match_relay_info);
        }
    }
}

void match_settings_rows(LauncherModel *model, const LauncherTheme &th, const TirvoLauncherCNetplayCallbacks *t)
{
    if (t->connection_type_count && t->connection_type_at && t->connection_type) {
        const int32_t count = t->connection_type_count(t->user);
        if (count > 0) {
            const int32_t current = t->connection_type(t->user);
            const char *preview = "Unsupported connection type";
            // The preview is the label of the last entry whose id matches the current type; with
            // no match it stays "Unsupported connection type".
            for (int32_t i = 0; i < count; i++) {
                int32_t id = -1;
                const char *label = t->connection_type_at(t->user, static_cast<uint32_t>(i), &id);
                if (label && id == current)
                    preview = label;
            }
            if (ImGui::BeginCombo(tr("Connection type"), preview)) {
                for (int32_t i = 0; i < count; i++) {
                    int32_t id = -1;
                    const char *label = t->connection_type_at(t->user, static_cast<uint32_t>(i), &id);
                    if (!label)
                        continue;
                    // PushID keeps ImGui ids apart when two entries share the same label.
                    ImGui::PushID(i);
                    if (ImGui::Selectable(label, id == current) && t->set_connection_type)
                        t->set_connection_type(t->user, id);
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
        }
    }

    lobby_text_in(th.text, "Manual Input Delay");
    ImGui::SameLine(0, 0);
    lobby_text_in(th.text_dim, " (frames)");
    bool manual_delay = model->manual_input_delay != 0;
    if (ImGui::Checkbox("##manual_input_delay", &manual_delay))
        model->manual_input_delay = manual_delay;
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", tr("Off (default): at match start the host sets input delay from the highest peer "
                                   "latency in the lobby.\n\nOn: use the frame value to the right for every "
                                   "player."));
    ImGui::SameLine();
    ImGui::BeginDisabled(!model->manual_input_delay);
    ImGui::SetNextItemWidth(140);
    int delay = model->input_delay;
    const bool delay_edited = ImGui::InputInt("##lobby_input_delay", &delay, 1, 1);
    // The value is stored when the field changes or when editing ends; typing 25 gives 20, and
    // typing 1 gives 2.
    if (delay_edited || ImGui::IsItemDeactivatedAfterEdit()) {
        model->input_delay = std::clamp(delay_edited ? delay : model->input_delay, 2, 20);
        if (t->set_input_delay)
            t->set_input_delay(t->user, model->input_delay);
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    help_button("?##input_delay_help", kDelayHelp);

    lobby_text_in(th.text, "Manual Input Prediction");
    ImGui::SameLine(0, 0);
    lobby_text_in(th.text_dim, " (frames)");
    // The prediction checkbox and field are both disabled when rollback is off; the field also
    // needs the manual checkbox on.
    ImGui::BeginDisabled(!model->rollback_enabled);
    bool manual_prediction = model->manual_input_prediction != 0;
    if (ImGui::Checkbox("##manual_input_prediction", &manual_prediction))
        model->manual_input_prediction = manual_prediction;
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", tr("Rollback invent runway P. Off (default): host sets P from peer RTT at match "
                                   "start. On: use the frame value to the right.\n\nLocked when Disable Rollback "
                                   "is on (delay-sync)."));
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(!(model->rollback_enabled && model->manual_input_prediction));
    ImGui::SetNextItemWidth(140);
    int prediction = model->input_prediction;
    const bool prediction_edited = ImGui::InputInt("##lobby_input_prediction", &prediction, 1, 1);
    if (prediction_edited || ImGui::IsItemDeactivatedAfterEdit()) {
        // Clamped to 2..16 before being stored and sent: 30 becomes 16.
        model->input_prediction = std::clamp(prediction_edited ? prediction : model->input_prediction, 2, 16);
        if (t->set_input_prediction)
            t->set_input_prediction(t->user, model->input_prediction);
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    help_button("?##input_prediction_help", kPredictionHelp);

    if (launcher_model_multitap_analog_available(model)) {
        // The shown value comes from the provider when it has a getter, else from the settings; a
        // click writes both.
        bool analog = t->multitap_analog ? t->multitap_analog(t->user) != 0 : model->settings.multitap_analog != 0;
        if (ImGui::Checkbox(tr("Multitap analog (hack)"), &analog)) {
            model->settings.multitap_analog = analog ? 1 : 0;
            if (t->set_multitap_analog)
                t->set_multitap_analog(t->user, analog ? 1 : 0);
        }
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", tr("Host-enforced DualShock sticks on multitap tap seats for this match "
                                       "(match_caps.multitap_analog). Off = faithful digital taps. Peers apply the "
                                       "host setting at launch."));
    }
}

}  // namespace

double lobby_swap_decline_until()
{
    // The value is -1 until "Keep my seat" is used and after each reset, and ImGui's clock never
    // goes below 0, so no request is declined then.
    return s_swap_decline_until;
}

void lobby_reset_room_state()
{
    g_lobby_settings_synced = false;
    s_swap_decline_until = -1.0;
    s_lobby_rom_dismissed = false;
}

void lobby_forget_rom_dismissal()
{
    s_lobby_rom_dismissed = false;
}

void lobby_settings_unsync()
{
    g_lobby_settings_synced = false;
}

void np_copyable_readonly_input(const char *label, char *text, size_t capacity, const LauncherTheme *theme)
{
    const float *f = theme->control;
    // The frame is the theme's control colour darkened to 65%, the same for normal, hovered and
    // active, so the field gives no hover feedback.
    const ImVec4 frame(f[0] * 0.65f, f[1] * 0.65f, f[2] * 0.65f, f[3]);
    ImGui::PushStyleColor(ImGuiCol_Text, ui_color(theme->text_dim));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, frame);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, frame);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, frame);
    ImGui::InputText(label, text, capacity, ImGuiInputTextFlags_ReadOnly);
    ImGui::PopStyleColor(4);
}

void draw_lobby_settings_modal(LauncherModel *model, const LauncherTheme *theme, const LobbySnapshot &snap)
{
    const TirvoLauncherCNetplayCallbacks *t = launcher_model_netplay_table(model);
    if (!t || !model->lobby_settings_open)
        return;
    const LauncherTheme &th = *theme;
    // Centres the modal only on the frame it appears; width 520 with height 0 lets ImGui size the
    // height to fit.
    if (request_popup("Lobby Settings"))
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(520, 0));
    bool open = true;
    // When the modal is not drawn and the close box cleared open, the model flag is cleared so it
    // is not requested again.
    if (!ImGui::BeginPopupModal("Lobby Settings", &open)) {
        if (!open)
            model->lobby_settings_open = 0;
        return;
    }
    const bool host = snap.local_is_host != 0;
    lobby_text_in(th.link, "ROOM");
    ImGui::Spacing();
    room_address_rows(model, th, t);

    ImGui::Dummy(ImVec2(0, 14));
    lobby_text_in(th.link, "MATCH SETTINGS");
    if (!host) {
        ImGui::SameLine(0, 0);
        lobby_text_in(th.text_dim, " (set by the host)");
    }
    // Guests re-read the settings every frame to follow the host's changes; the host reads them
    // once per opening so their own edits are not overwritten.
    if (!host || !g_lobby_settings_synced) {
        read_room_settings(model, t);
        g_lobby_settings_synced = true;
    }
    // Guests see the same rows disabled; the help buttons still show their tooltips.
    ImGui::BeginDisabled(!host);
    match_settings_rows(model, th, t);
    ImGui::EndDisabled();

    if (ImGui::Button(tr("Close"), ImVec2(120, 0))) {
        model->lobby_settings_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    // Also covers the close box being used on a frame where the modal was drawn.
    if (!open)
        model->lobby_settings_open = 0;
}

void draw_lobby_swap_prompt(LauncherModel *model, const LauncherTheme *theme, const LobbySnapshot &snap)
{
    const TirvoLauncherCNetplayCallbacks *t = launcher_model_netplay_table(model);
    if (!t || !t->swap_request)
        return;
    char name[64] = {};
    int32_t slot = -1;
    // A request inside the decline window is answered with 0 at once and no prompt is opened.
    if (t->swap_request(t->user, name, &slot)) {
        if (ImGui::GetTime() < s_swap_decline_until) {
            if (t->answer_swap)
                t->answer_swap(t->user, 0);
        } else {
            request_popup("Swap seats?");
        }
    }
    // name and slot are filled only on frames where swap_request returns true; otherwise the text
    // falls back to "Another player" and the slot line is skipped.
    name[sizeof name - 1] = '\0';
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal("Swap seats?", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    ImGui::Text(tr("%s wants to swap seats with you."), name[0] ? name : tr("Another player"));
    if (slot >= 0) {
        // Slots below spectator_base are player seats: with spectator_base 8, slot 2 reads P3 and
        // slot 9 reads S2.
        if (snap.spectator_count < 1 || slot < snap.spectator_base)
            ImGui::TextColored(ui_color(theme->text_dim), tr("They are in P%d; you would move there."), slot + 1);
        else
            ImGui::TextColored(ui_color(theme->text_dim),
                               tr("They are watching from S%d; you would move there and they would take your seat."),
                               slot - snap.spectator_base + 1);
    }
    if (ImGui::Button(tr("Swap##swap_accept"), ImVec2(120, 0))) {
        if (t->answer_swap)
            t->answer_swap(t->user, 1);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Keep my seat"), ImVec2(140, 0))) {
        if (t->answer_swap)
            t->answer_swap(t->user, 0);
        // After declining, requests in the next 30 seconds are declined without a prompt.
        s_swap_decline_until = ImGui::GetTime() + 30.0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_lobby_rom_prompt(LauncherModel *model, const LauncherTheme *theme, const LobbySnapshot &snap)
{
    // Once a game copy is selected, the dismissal is cleared and an open prompt is closed;
    // CloseCurrentPopup works only inside BeginPopupModal.
    if (!snap.cannot_launch) {
        s_lobby_rom_dismissed = false;
        if (ImGui::IsPopupOpen("Game ROM needed") && ImGui::BeginPopupModal("Game ROM needed")) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return;
    }
    // The prompt is not raised while the player has chosen Later or while the file picker is open,
    // so it does not cover the picker.
    if (!s_lobby_rom_dismissed && !g_picker.open)
        request_popup("Game ROM needed");
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal("Game ROM needed", nullptr, ImGuiWindowFlags_AlwaysAutoResize))
        return;
    const char *title = model->title && model->title[0] ? model->title : tr("this game");
    const char *media = media_word(model);
    ImGui::PushTextWrapPos(520);
    ImGui::Text(tr("Every player runs the match from their own copy of %s. Select your %s so the match can start."),
                title, media);
    // A game file that is set while the match still cannot launch gets a warning that it is not a
    // recognized copy.
    if (model->has_game_file && model->game_file_name[0]) {
        ImGui::Spacing();
        ImGui::PushStyleColor(ImGuiCol_Text, ui_color(theme->warn));
        ImGui::TextWrapped(tr("%s is not a recognized copy of %s."), model->game_file_name, title);
        ImGui::PopStyleColor();
    }
    ImGui::PopTextWrapPos();
    char select[96];
    std::snprintf(select, sizeof select, tr("Select %s…"), media);
    if (ImGui::Button(select, ImVec2(180, 0)))
        lobby_pick_game_rom(model);
    ImGui::SameLine();
    if (ImGui::Button(tr("Later"), ImVec2(120, 0))) {
        // The prompt stays down until a game copy is selected, lobby_forget_rom_dismissal runs, or
        // the room state is reset.
        s_lobby_rom_dismissed = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
