// The netplay dialogs: Network Settings, Join Lobby (a locked lobby's password), Join Direct (a LAN or
// Direct IP lobby by address) and the Ignored & Blocked list; and the order the frame draws every netplay
// modal in.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_peripherals.h"
#include "launcher_ui/ui_emoji.h"
#include "launcher_ui/ui_theme.h"
#include "launcher_ui/ui_widgets.h"
#include "netplay/launcher_udp_port.h"
#include "netplay/lobby.h"
#include "netplay/moderation.h"
#include "netplay/netplay_views.h"
#include "netplay/network_settings.h"

namespace {

// Joins the row's room on a free guest UDP port with the password typed. When that fails the status line
// says why, in the words given (translated) for no room at the address and for any other refusal.
bool join_room(LauncherModel *model, const TirvoLauncherCNetplayCallbacks *np, const LobbyRow &row,
               const char *unreachable, const char *refused)
{
    // launcher_udp_prepare_guest_bind writes the guest's bind into this buffer. A non-zero return
    // means no port was found, and nothing is joined.
    char bind[64];
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        set_text(model->netplay_status, tr("No free UDP port near 7778. Try again."));
        return false;
    }
    // The provider gets the typed password and the bind together. Its return picks the status
    // text: -2 for a wrong password, -3 for the caller's unreachable wording, and any other
    // non-zero value for the caller's refusal wording. Callers pass untranslated English, and tr
    // is applied here.
    const int32_t rc = np->join_lobby(np->user, &row, model->join_password, bind);
    if (rc == -2)
        set_text(model->netplay_status, tr("Incorrect password."));
    else if (rc == -3)
        set_text(model->netplay_status, tr(unreachable));
    else if (rc != 0)
        set_text(model->netplay_status, tr(refused));
    // On success netplay_status is left as it was. Each caller clears it itself after filling in
    // the room fields.
    return rc == 0;
}

// The room a successful join leads to: a LAN room for a "lan:" id, its seat count.
void joined(LauncherModel *model, const LobbyRow &row)
{
    const bool lan = std::strncmp(row.id, "lan:", 4) == 0;
    model->lan_lobby = lan;
    set_text(model->lan_room_address, lan ? row.id + 4 : "");
    // A row advertising more than one seat sets the room size. A count of 0 or 1 falls back to the
    // model's default for that room kind.
    model->room_max_players =
        row.max_players > 1 ? row.max_players : launcher_model_netplay_room_max_players(model, lan);
}

} // namespace

// Decides whether the Join Direct button is enabled: both fields are filled, the built id fits in
// a LobbyRow id, and the port is a plain decimal number from 1 to 65535.
bool np_join_direct_ready(const char *host, const char *port)
{
    if (!host || !host[0] || !port || !port[0])
        return false;
    // The room is joined through a lobby row whose id holds "lan:host:port": an address too long for it
    // would reach the provider cut short, naming some other host.
    if (std::strlen("lan:") + std::strlen(host) + 1 + std::strlen(port) >= sizeof(LobbyRow{}.id))
        return false;
    // Only digits are accepted, with no sign or spaces. The running value stops at 65535, so
    // "65536" fails on its last digit, while "00080" still parses as 80.
    long value = 0;
    for (const char *p = port; *p; p++) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + (*p - '0');
        if (value > 65535)
            return false;
    }
    // An all-zero port such as "0" or "000" parses to 0 and is refused.
    return value >= 1;
}

// Edits model->lobby_url in place. Cancel must therefore put the provider's current server back,
// and Save must push the URL to the provider and to disk.
void draw_netplay_network_settings_modal(LauncherModel *model, const LauncherTheme &theme)
{
    // Every path past this point ends with EndPopup, including the early return under Cancel.
    if (!begin_flag_modal("Network Settings", model->network_settings_open, 520))
        return;
    const TirvoLauncherCNetplayCallbacks *np = launcher_model_netplay_table(model);
    ImGui::TextColored(ui_color(theme.text_dim), "%s", tr("Lobby server URL"));
    ImGui::SetNextItemWidth(440);
    // The flag makes InputText return true only on Enter, so Enter in the field works as Save
    // rather than every keystroke.
    const bool enter = ImGui::InputText("##lobby_server_url", model->lobby_url, sizeof model->lobby_url,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::Spacing();
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        // The URL typed so far is replaced with the server the provider reports. With no table or
        // no lobby_server slot, set_text gets nullptr.
        const char *server = np && np->lobby_server ? np->lobby_server(np->user) : nullptr;
        set_text(model->lobby_url, server);
        model->network_settings_open = 0;
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    ImGui::SameLine();
    // An empty URL disables Save and also blocks the Enter path in the check below.
    const bool empty = model->lobby_url[0] == '\0';
    ImGui::BeginDisabled(empty);
    const bool save = ImGui::Button(tr("Save"), ImVec2(120, 0));
    ImGui::EndDisabled();
    if ((save || enter) && !empty) {
        // The provider gets the new server before the settings are written and before
        // np_connect_and_list runs.
        if (np && np->set_lobby_server)
            np->set_lobby_server(np->user, model->lobby_url);
        // A failed write leaves the old file and says why in netplay_status, which the browser shows.
        const bool written = np_write_network_settings(model) == 0;
        // The write's error text is copied aside before np_connect_and_list. When the write failed
        // it is put back afterwards, so that message wins over anything the connect step leaves in
        // netplay_status.
        char why[sizeof model->netplay_status];
        set_text(why, model->netplay_status);
        np_connect_and_list(model);
        if (!written)
            set_text(model->netplay_status, why);
        // The modal closes whether or not the write succeeded.
        model->network_settings_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Asks for the password of the browser's selected row and joins it. The row is read again from the
// provider at the moment Join is pressed.
void draw_netplay_join_modal(LauncherModel *model, const LauncherTheme &theme)
{
    if (!begin_flag_modal("Join Lobby", model->join_modal_open, 0))
        return;
    ImGui::SetNextItemWidth(320);
    ImGui::InputText(tr("Password"), model->join_password, sizeof model->join_password, ImGuiInputTextFlags_Password);
    // Shows the current netplay_status, such as a failed join's reason from join_room, as a
    // warning under the field.
    if (model->netplay_status[0])
        ImGui::TextColored(ui_color(theme.warn), "%s", model->netplay_status);
    ImGui::Spacing();
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        model->join_modal_open = 0;
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    ImGui::SameLine();
    const TirvoLauncherCNetplayCallbacks *np = launcher_model_netplay_table(model);
    // Nothing happens without a table, without its lobby_at and join_lobby slots, when
    // lobby_selected is below 0, or when the provider has no row at that index.
    if (ImGui::Button(tr("Join"), ImVec2(120, 0)) && np && np->lobby_at && np->join_lobby) {
        LobbyRow row{};
        if (model->lobby_selected >= 0 && np->lobby_at(np->user, (uint32_t)model->lobby_selected, &row)) {
            // The id is cut at its last byte in case the provider filled it to the end, because
            // joined compares and copies it as a string.
            row.id[sizeof row.id - 1] = '\0';
            // A failure keeps the modal open, with join_room's reason shown above the buttons.
            if (join_room(model, np, row, "No LAN/Direct IP lobby at that address.", "Could not join lobby.")) {
                joined(model, row);
                model->join_modal_open = 0;
                // The status is cleared only after success, so a failure's reason stays visible.
                model->netplay_status[0] = '\0';
                ImGui::CloseCurrentPopup();
            }
        }
    }
    ImGui::EndPopup();
}

// Joins a room by typed host and port. The address becomes a "lan:host:port" row id, the prefix
// joined treats as a LAN room, and is sent through join_room.
void draw_netplay_join_direct_modal(LauncherModel *model, const LauncherTheme &theme)
{
    if (!begin_flag_modal("Join Direct", model->join_direct_open, 0))
        return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
    ImGui::TextUnformatted(
        tr("Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh — hosts announce "
           "via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the waiting room open. "
           "Use their LAN IP on the same network, or their Public IP with UDP port-forwarded to the host PC. Online "
           "(Harl) lobbies: join from the server list instead."));
    ImGui::PopTextWrapPos();
    ImGui::Spacing();
    ImGui::SetNextItemWidth(280);
    ImGui::InputText(tr("Host IP"), model->join_direct_host, sizeof model->join_direct_host);
    ImGui::SetNextItemWidth(160);
    // CharsDecimal still lets a few non-digit characters through, so np_join_direct_ready checks
    // the port again.
    ImGui::InputText(tr("Port"), model->join_direct_port, sizeof model->join_direct_port,
                     ImGuiInputTextFlags_CharsDecimal);
    ImGui::SetNextItemWidth(280);
    // The password buffer is shared with the Join Lobby modal, so text typed in one shows in the
    // other.
    ImGui::InputText(tr("Password (optional)"), model->join_password, sizeof model->join_password,
                     ImGuiInputTextFlags_Password);
    ImGui::Spacing();
    if (model->netplay_status[0])
        ImGui::TextColored(ui_color(theme.warn), "%s", model->netplay_status);
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        model->join_direct_open = 0;
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    ImGui::SameLine();
    // Readiness is recomputed every frame from the current fields. A press joins only when ready
    // also holds and the join_lobby slot exists.
    const bool ready = np_join_direct_ready(model->join_direct_host, model->join_direct_port);
    ImGui::BeginDisabled(!ready);
    const bool pressed = ImGui::Button(tr("Join Direct"), ImVec2(140, 0));
    ImGui::EndDisabled();
    const TirvoLauncherCNetplayCallbacks *np = launcher_model_netplay_table(model);
    if (pressed && ready && np && np->join_lobby) {
        char endpoint[96];
        std::snprintf(endpoint, sizeof endpoint, "lan:%s:%s", model->join_direct_host, model->join_direct_port);
        // The row is zeroed, so max_players is 0 and only the id is set.
        LobbyRow row{};
        set_text(row.id, endpoint);
        if (join_room(model, np, row,
                      "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, "
                      "and the firewall allows the game port.",
                      "Could not join (lobby full, already started, or game/version mismatch).")) {
            // joined is not used here because the room is always a LAN room. The stored address
            // skips the four bytes of "lan:", and the seat count comes from the model's LAN
            // default.
            model->lan_lobby = 1;
            set_text(model->lan_room_address, endpoint + 4);
            model->room_max_players = launcher_model_netplay_room_max_players(model, true);
            model->netplay_status[0] = '\0';
            model->join_direct_open = 0;
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::EndPopup();
}

// Lists the moderation entries with their level and a Remove button. Removing sets an entry's
// level to 0 through tirvo_moderation_set.
void draw_netplay_moderation_modal(LauncherModel *model, const LauncherTheme &theme)
{
    if (!begin_flag_modal("Ignored & Blocked", model->moderation_list_open, 520))
        return;
    const ImVec4 dim = ui_color(theme.text_dim);
    // An empty list shows the hint text instead of a table.
    const int32_t count = tirvo_moderation_count();
    if (count < 1) {
        ImGui::TextColored(dim, "%s", tr("Nobody is ignored or blocked."));
        ImGui::TextColored(dim, "%s", tr("Right-click a player's name to add one."));
    } else {
        ImGui::TextColored(
            dim, "%s", tr("Names are only labels -- the list follows the account, so renaming does not escape it."));
        ImGui::Spacing();
        if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_RowBg)) {
            ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn(tr("State"), ImGuiTableColumnFlags_WidthFixed, 90);
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
            for (int32_t i = 0; i < count; i++) {
                char id[kModerationIdSize], label[kModerationLabelSize];
                int32_t level = 0;
                // An entry that cannot be read is skipped without a row, so the table may show
                // fewer rows than count.
                if (!tirvo_moderation_get(i, id, sizeof id, label, sizeof label, &level))
                    continue;
                // PushID(i) gives each row's Remove button its own ID, since every button has the
                // same label.
                ImGui::PushID(i);
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                char shown[96];
                // An entry with an empty label is shown as "(unknown)".
                emoji_display(label[0] ? label : tr("(unknown)"), shown, sizeof shown);
                ImGui::TextUnformatted(shown);
                ImGui::TableSetColumnIndex(1);
                // Any level other than kModerationBlocked is shown as Ignored.
                if (level == kModerationBlocked)
                    ImGui::TextColored(ui_color(theme.warn), "%s", tr("Blocked"));
                else
                    ImGui::TextColored(dim, "%s", tr("Ignored"));
                ImGui::TableSetColumnIndex(2);
                const bool removed = ImGui::Button(tr("Remove"), ImVec2(84, 0));
                // The ID is popped before the click is handled, so the break below leaves the ID
                // stack balanced.
                ImGui::PopID();
                if (removed) {
                    // The list changed under the loop: the rest shows next frame.
                    if (tirvo_moderation_set(id, label, 0) != 0)
                        set_text(model->moderation_error, tirvo_moderation_last_error());
                    else
                        model->moderation_error[0] = '\0';
                    // At most one removal happens per frame, and EndTable still runs after the
                    // break.
                    break;
                }
            }
            ImGui::EndTable();
        }
    }
    // A failed removal's error stays under the list until a later removal succeeds or the modal is
    // closed.
    if (model->moderation_error[0]) {
        ImGui::Spacing();
        ImGui::PushStyleColor(ImGuiCol_Text, ui_color(theme.warn));
        ImGui::TextWrapped("%s", model->moderation_error);
        ImGui::PopStyleColor();
    }
    ImGui::Spacing();
    if (ImGui::Button(tr("Close"), ImVec2(120, 0))) {
        model->moderation_list_open = 0;
        // Closing clears the error so the next opening starts without it.
        model->moderation_error[0] = '\0';
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Called once per frame. Each of the four modals defined in this file returns at once unless its
// model flag is set.
void np_draw_modals(LauncherModel *model, const LauncherTheme &theme)
{
    // The frame's order: player name, network settings, host, join lobby, join direct, automatch,
    // ignored & blocked, report.
    draw_netplay_player_modal(model, theme);
    draw_netplay_network_settings_modal(model, theme);
    draw_netplay_host_modal(model, &theme);
    draw_netplay_join_modal(model, theme);
    draw_netplay_join_direct_modal(model, theme);
    draw_netplay_automatch_modal(model, &theme);
    draw_netplay_moderation_modal(model, theme);
    draw_netplay_report_modal(model, theme);
}
