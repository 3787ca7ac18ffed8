// The mode page, the lobby browser and the sign-in page, with the helpers the bar and the modals share
// (effective name, host addresses, connect and list, join).
#include "netplay/lobby.h"
#include "netplay/netplay_views.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_peripherals.h"
#include "launcher/launcher_settings_ops.h"
#include "launcher_ui/ui_emoji.h"
#include "launcher_ui/ui_theme.h"
#include "netplay/launcher_udp_port.h"
#include "netplay/moderation.h"
#include "netplay/netplay_errors.h"
#include "netplay/network_settings.h"

namespace {

// View ids passed to launcher_model_set_view and compared with model->view; they have to agree
// with the ids the rest of the launcher uses for the browser, room, mode and sign-in pages.
constexpr int32_t kViewBrowser = 3, kViewRoom = 7, kViewMode = 8, kViewSignIn = 9;
// Stored in netplay_status without tr, so the "Connecting" prefix checks in draw_netplay match it
// in any language.
constexpr const char *kConnecting = "Connecting to lobby server…";

double imgui_clock()
{
    return ImGui::GetTime();
}
// Time source for the sign-in timers below; np_set_clock replaces it, and passing null there
// restores the ImGui clock.
double (*s_clock)() = imgui_clock;

// Per-run state of these views, cleared only by np_views_forget_run_state: whether draw_netplay
// has read the network settings yet, and when each of the two sign-in waits started, with 0
// meaning not started.
bool s_network_settings_loaded = false;
double s_quiet_signin_since = 0;
double s_signin_waiting_since = 0;

// Returns 0 when there is no table or no sign_in_state callback, so callers treat that like not
// signed in. The pages below handle 1 as a sign-in still in progress, 2 as signed in and 3 as
// failed, with an error to show.
int32_t sign_in_state(const TirvoLauncherCNetplayCallbacks *np)
{
    return np && np->sign_in_state ? np->sign_in_state(np->user) : 0;
}

// Sign-in counts as offered only when the table can start it, has the offered callback, and that
// callback says yes.
bool sign_in_offered(const TirvoLauncherCNetplayCallbacks *np)
{
    return np && np->start_sign_in && np->sign_in_offered && np->sign_in_offered(np->user);
}

// Unlike the two helpers above, np must be non-null here; a missing is_connected callback reads as
// not connected.
bool connected(const TirvoLauncherCNetplayCallbacks *np)
{
    return np->is_connected && np->is_connected(np->user);
}

}  // namespace

// The display-size combo that opens the netplay views when the game offers more than one size.
void np_view_size_combo(LauncherModel *model)
{
    // With no size list, or only one size, there is nothing to choose, so no combo is drawn at
    // all.
    if (!model->netplay_view_sizes || model->netplay_view_size_count <= 1)
        return;
    // At most 16 sizes are listed, whatever count the model reports.
    const int32_t count = std::min(model->netplay_view_size_count, 16);
    int32_t &chosen = model->netplay_view_size;
    // An index outside the listed range, whether negative or at or past count, is reset to the
    // first size before it indexes the list.
    if (chosen < 0 || chosen >= count)
        chosen = 0;
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo(tr("Your display##netplay_view"), model->netplay_view_sizes[chosen])) {
        for (int32_t i = 0; i < count; i++)
            if (ImGui::Selectable(model->netplay_view_sizes[i] ? model->netplay_view_sizes[i] : "", i == chosen))
                chosen = i;
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Only changes your view. Other players can use a different size."));
    ImGui::Spacing();
}

namespace {

// Switches to the online browser: mode 2, and lobby_list_requested cleared so that the next
// draw_netplay frame runs np_refresh_lobby_list, which connects and asks for the list.
void go_online(LauncherModel *model)
{
    model->netplay_mode = 2;
    model->lobby_list_requested = 0;
    set_text(model->netplay_status, kConnecting);
    launcher_model_set_view(model, kViewBrowser);
}

// True when text begins with prefix; an empty prefix matches any text.
bool starts_with(const char *text, const char *prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// A lobby row's cell text: the name in display form, then its kind and lock marks. A long name is cut at a
// whole character, never inside one, and only the name is cut, so that the marks always show.
template <size_t N> void lobby_label(const LobbyRow &row, char (&label)[N])
{
    // Dedicated rows (kind 1) get the dedicated mark and locked rows the lock mark; the longest
    // combination is the one the static_assert below measures.
    const char *suffix = row.kind == 1 ? (row.locked ? "  [DED-Orid] [locked]" : "  [DED-Orid]")
                                       : (row.locked ? "  [locked]" : "");
    const size_t suffix_length = std::strlen(suffix);
    // The buffer must be larger than the longest suffix with its terminator, so the name always
    // has at least one byte of room.
    static_assert(N > sizeof "  [DED-Orid] [locked]");
    // The name's share is N minus the suffix length. With N = 96 and a locked dedicated row (21
    // suffix bytes) emoji_display gets 75 bytes; a name filling that share ends at byte 74, and
    // the suffix plus terminator end exactly at byte 96.
    emoji_display(row.name[0] ? row.name : tr("Unnamed lobby"), label, N - suffix_length);
    // Appends the suffix, terminator included, right where the name ends.
    std::memcpy(label + std::strlen(label), suffix, suffix_length + 1);
}

// Text centred vertically in a table row of the given height.
void row_text(float row_height, const ImVec4 *colour, const char *text)
{
    // For example, a 32 px row with 16 px text and 3 px cell padding gives pad = (32 - 16) / 2 - 3
    // = 5, so the text starts 5 px lower; when pad is not positive the cursor stays put.
    const float pad = (row_height - ImGui::GetTextLineHeight()) * 0.5f - ImGui::GetStyle().CellPadding.y;
    if (pad > 0)
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
    // A null colour draws the text in the default text colour.
    if (colour)
        ImGui::TextColored(*colour, "%s", text);
    else
        ImGui::TextUnformatted(text);
}

// Draws the lobby table for the current mode. np must be non-null. The row count and each row are
// fetched from the table's callbacks every frame, and the row index i is what lobby_selected holds
// and np_join_selected looks up.
void lobbies_panel(LauncherModel *model, const LauncherTheme &theme, const TirvoLauncherCNetplayCallbacks *np,
                   ImVec2 size)
{
    const bool lan = model->netplay_mode == 1;
    ImGui::BeginChild("netplay_lobbies", size, ImGuiChildFlags_None);
    ImGui::TextColored(ui_color(theme.link), "%s", tr("LOBBIES"));
    if (model->netplay_status[0])
        ImGui::TextColored(ui_color(theme.warn), "%s", model->netplay_status);
    ImGui::Spacing();
    np_push_blocks(model);
    // Tells the table every frame which list to serve, 1 for LAN/Direct IP and 2 for the server,
    // so the rows below match the mode.
    if (np->set_list_mode)
        np->set_list_mode(np->user, lan ? 1 : 2);
    const ImVec4 dim = ui_color(theme.text_dim);
    // The vertical padding of 3 pushed here is the 3.0f the name cell subtracts further down.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
    if (ImGui::BeginTable("netplay_lobby_table", 5,
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_ScrollY)) {
        ImGui::TableSetupColumn(tr("Lobby"), ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn(tr("Players"), ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn(tr("Spectators"), ImGuiTableColumnFlags_WidthFixed, 82);
        ImGui::TableSetupColumn(tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn(tr("Join"), ImGuiTableColumnFlags_WidthFixed, 80);
        ImGui::TableHeadersRow();
        const float row_h = 32;
        // Without a lobby_count callback the table shows only the empty-list row.
        const int32_t count = np->lobby_count ? np->lobby_count(np->user) : 0;
        if (count < 1) {
            ImGui::TableNextRow(ImGuiTableRowFlags_None, row_h);
            ImGui::TableSetColumnIndex(0);
            row_text(row_h, nullptr, tr("No lobbies yet - host one."));
        }
        const bool disc_ok = launcher_model_netplay_disc_ok(model);
        // Rows need lobby_at; without it no rows are drawn even when count is positive. A row
        // whose lookup fails is skipped, but the index i is kept, so a selection still maps to the
        // table's own index.
        for (int32_t i = 0; i < count && np->lobby_at; i++) {
            LobbyRow row{};
            if (!np->lobby_at(np->user, (uint32_t)i, &row))
                continue;
            ImGui::PushID(i);
            ImGui::TableNextRow(ImGuiTableRowFlags_None, row_h);
            ImGui::TableSetColumnIndex(0);
            const ImVec2 row_top = ImGui::GetCursorPos();
            // The selectable spans all five columns and allows overlap, so the Join button drawn
            // later in the same row stays clickable on top of it. A single click selects the row
            // and clears the status; a double click also joins.
            if (ImGui::Selectable("##lobby_row", model->lobby_selected == i,
                                  ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowOverlap |
                                      ImGuiSelectableFlags_AllowDoubleClick,
                                  ImVec2(0, row_h))) {
                model->lobby_selected = i;
                model->netplay_status[0] = '\0';
                if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
                    np_join_selected(model);
            }
            // Returns to the row's top-left so the flag and name draw over the selectable rather
            // than below it.
            ImGui::SetCursorPos(row_top);
            // Centres the name by hand, using the 3 px vertical cell padding pushed above, since
            // the cursor was reset to the row top.
            const float pad = (row_h - ImGui::GetTextLineHeight()) * 0.5f - 3.0f;
            ImGui::SetCursorPosY(row_top.y + std::max(pad, 0.0f));
            np_draw_country_flag(theme, row.country);
            // Forces a terminator in case the callback filled the name field completely.
            row.name[sizeof row.name - 1] = '\0';
            char label[96];
            lobby_label(row, label);
            ImGui::TextUnformatted(label);
            ImGui::TableSetColumnIndex(1);
            char cell[32];
            // For example 2 players in a 4-seat lobby reads "2/4".
            std::snprintf(cell, sizeof cell, "%d/%d", row.players, row.max_players);
            row_text(row_h, nullptr, cell);
            ImGui::TableSetColumnIndex(2);
            // Spectator counts appear only when spectating is on with a positive cap; otherwise
            // the cell reads a dimmed "No".
            if (row.spectators_enabled && row.spectator_max > 0) {
                std::snprintf(cell, sizeof cell, "%d/%d", row.spectators, row.spectator_max);
                row_text(row_h, nullptr, cell);
            } else {
                row_text(row_h, &dim, tr("No"));
            }
            ImGui::TableSetColumnIndex(3);
            // A negative latency means unknown and shows a dash; an estimated one is dimmed and
            // prefixed with "~".
            if (row.latency_ms < 0) {
                row_text(row_h, &dim, "—");
            } else if (row.latency_estimated) {
                std::snprintf(cell, sizeof cell, "~%d ms", row.latency_ms);
                row_text(row_h, &dim, cell);
            } else {
                std::snprintf(cell, sizeof cell, "%d ms", row.latency_ms);
                row_text(row_h, nullptr, cell);
            }
            ImGui::TableSetColumnIndex(4);
            // 4 px below the row top centres the 24 px button in the 32 px row; the x offset
            // centres the 64 px button in its column, e.g. (80 - 64) / 2 = 8 px when all 80 px are
            // available.
            ImGui::SetCursorPosY(row_top.y + 4);
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() +
                                 std::max(0.0f, (ImGui::GetContentRegionAvail().x - 64) * 0.5f));
            ImGui::BeginDisabled(!disc_ok);
            // Pressing Join selects the row first, since np_join_selected joins whatever
            // lobby_selected names.
            if (ImGui::Button(tr("Join"), ImVec2(64, 24))) {
                model->lobby_selected = i;
                model->netplay_status[0] = '\0';
                np_join_selected(model);
            }
            ImGui::EndDisabled();
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
}

// Lists the players the table reports for this game, in a panel beside the lobbies. It calls
// online_player_count and online_player_at without null checks, so draw_netplay only draws it when
// both exist.
void players_panel(LauncherModel *model, const LauncherTheme &theme, const TirvoLauncherCNetplayCallbacks *np,
                   ImVec2 size)
{
    ImGui::BeginChild("netplay_online", size, ImGuiChildFlags_None);
    ImGui::TextColored(ui_color(theme.link), "%s", tr("PLAYERS ONLINE"));
    const int32_t count = np->online_player_count(np->user);
    ImGui::SameLine();
    // This is the table's total, counted before blocked players are left out of the rows below.
    ImGui::TextColored(ui_color(theme.text_dim), "%d", count);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Players on the lobby server for this game."));
    ImGui::Spacing();
    const ImVec4 dim = ui_color(theme.text_dim);
    if (count < 1) {
        ImGui::TextColored(dim, "%s", tr("Nobody else is online for this game."));
    } else {
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
        if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY)) {
            ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch);
            ImGui::TableSetupColumn(tr("Where"), ImGuiTableColumnFlags_WidthFixed, 72);
            for (int32_t i = 0; i < count; i++) {
                OnlinePlayer p{};
                if (!np->online_player_at(np->user, (uint32_t)i, &p))
                    continue;
                // Each text field is terminated at its last byte before any use, in case the
                // callback filled it completely.
                p.name[sizeof p.name - 1] = p.account_id[sizeof p.account_id - 1] = '\0';
                p.lobby_name[sizeof p.lobby_name - 1] = p.country[sizeof p.country - 1] = '\0';
                // Blocked players are left out entirely, but the local player never is; ignored
                // players stay listed and get a mark.
                if (!p.is_self && tirvo_moderation_is_blocked(p.account_id))
                    continue;
                ImGui::PushID(i);
                ImGui::TableNextRow(ImGuiTableRowFlags_None, 26);
                ImGui::TableSetColumnIndex(0);
                np_draw_country_flag(theme, p.country);
                char name[96];
                emoji_display(p.name[0] ? p.name : tr("Player"), name, sizeof name);
                // The local player is drawn in the link colour with "(you)" and gets no player
                // menu.
                if (p.is_self) {
                    ImGui::TextColored(ui_color(theme.link), "%s", name);
                    ImGui::SameLine(0, 4);
                    ImGui::TextColored(dim, "%s", tr("(you)"));
                } else {
                    ImGui::TextUnformatted(name);
                    // The menu is given the raw name, not the emoji display form drawn above.
                    np_player_menu(model, theme, p.account_id, p.name, nullptr);
                    if (tirvo_moderation_is_ignored(p.account_id)) {
                        ImGui::SameLine();
                        ImGui::TextColored(dim, "%s", tr("(ignored)"));
                    }
                }
                ImGui::TableSetColumnIndex(1);
                // A player in a lobby shows as hosting or in a lobby, with the lobby's name as a
                // tooltip when known; everyone else shows as browsing.
                if (p.in_lobby) {
                    if (p.hosting)
                        ImGui::TextColored(ui_color(theme.ok), "%s", tr("Hosting"));
                    else
                        ImGui::TextUnformatted(tr("In lobby"));
                    if (ImGui::IsItemHovered() && p.lobby_name[0]) {
                        char lobby[96];
                        emoji_display(p.lobby_name, lobby, sizeof lobby);
                        ImGui::SetTooltip("%s", lobby);
                    }
                } else {
                    ImGui::TextColored(dim, "%s", tr("Browsing"));
                }
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
    }
    ImGui::EndChild();
}

} // namespace

void np_set_clock(double (*clock)())
{
    s_clock = clock ? clock : imgui_clock;
}
double np_now()
{
    return s_clock();
}

// After this the next draw_netplay reads the network settings again, and both sign-in waits start
// fresh.
void np_views_forget_run_state()
{
    s_network_settings_loaded = false;
    s_quiet_signin_since = 0;
    s_signin_waiting_since = 0;
}

// The name other players see: the signed-in account's name when the state is 2 and that name is
// non-empty, else the saved netplay name. A null model gives "", which callers treat as having no
// name.
const char *np_effective_name(const LauncherModel *model)
{
    if (!model)
        return "";
    const TirvoLauncherCNetplayCallbacks *np = launcher_model_netplay_table(model);
    if (sign_in_state(np) == 2 && np->account_name) {
        const char *name = np->account_name(np->user);
        if (name && name[0])
            return name;
    }
    return model->settings.netplay_name;
}

// Rebuilds the list of up to 8 addresses the host can offer, then picks host_address from it.
// Without a table the list and address are left as they were.
void np_refresh_host_ip(LauncherModel *model)
{
    const TirvoLauncherCNetplayCallbacks *np = launcher_model_netplay_table(model);
    if (!np)
        return;
    model->host_address_count = 0;
    // Adds one entry unless the address is empty, already listed or the list is full, so the first
    // label seen for a repeated address is kept.
    auto add = [model](const char *address, const char *label) {
        if (!address[0] || model->host_address_count >= 8)
            return;
        for (int32_t i = 0; i < model->host_address_count; i++)
            if (std::strcmp(model->host_addresses[i].address, address) == 0)
                return;
        LauncherModel::HostAddress &e = model->host_addresses[model->host_address_count++];
        set_text(e.address, address);
        set_text(e.label, label);
    };
    if (np->local_address_at) {
        // Each entry is 128 bytes: the address in the first 64 and its label from byte 64, both
        // terminated here before use. The loop stops at the first index the callback rejects.
        for (uint32_t i = 0; i < 8; i++) {
            char entry[128] = {};
            if (!np->local_address_at(np->user, i, entry))
                break;
            entry[63] = entry[127] = '\0';
            add(entry, entry + 64);
        }
    }
    // The single LAN address is asked for only when the per-interface list gave nothing.
    if (model->host_address_count == 0) {
        char lan[64] = {};
        if (np->lan_address && np->lan_address(np->user, lan, sizeof lan)) {
            lan[63] = '\0';
            add(lan, "Local network");
        }
    }
    // With no address at all, host_address reads "Unavailable" and preferred_address is kept for a
    // later refresh.
    if (model->host_address_count == 0) {
        set_text(model->host_address, "Unavailable");
        return;
    }
    // The preferred address wins, then the current one; if neither is listed the first entry is
    // taken. The choice is written to both fields so it holds across refreshes.
    const char *want = model->preferred_address[0] ? model->preferred_address : model->host_address;
    int32_t chosen = 0;
    for (int32_t i = 0; i < model->host_address_count; i++)
        if (std::strcmp(model->host_addresses[i].address, want) == 0) {
            chosen = i;
            break;
        }
    char address[64];
    set_text(address, model->host_addresses[chosen].address);
    set_text(model->host_address, address);
    set_text(model->preferred_address, address);
}

// Makes sure the server connection is up and asks for the lobby list. The saved player name is
// sent first when there is one, a connection is started only when neither connected nor
// connecting, and refresh_lobbies is called either way.
void np_connect_and_list(LauncherModel *model)
{
    const TirvoLauncherCNetplayCallbacks *np = launcher_model_netplay_table(model);
    if (!np)
        return;
    if (model->settings.netplay_name[0] && np->set_player_name)
        np->set_player_name(np->user, model->settings.netplay_name);
    const bool is_connected = connected(np);
    bool is_connecting = false;
    if (np->is_connecting) {
        const int32_t c = np->is_connecting(np->user);
        is_connecting = !is_connected && c;
    }
    if (!is_connected && !is_connecting && np->connect)
        np->connect(np->user);
    if (np->refresh_lobbies)
        np->refresh_lobbies(np->user);
    // Marks the list as requested so draw_netplay does not call np_refresh_lobby_list again on
    // every frame.
    model->lobby_list_requested = 1;
    // The connecting status is set only while not connected; draw_netplay later clears it on
    // connection or replaces it with a failure message.
    if (!is_connected)
        set_text(model->netplay_status, kConnecting);
}

// Refreshes the list for the current mode: LAN mode only switches the table to the LAN list and
// rescans, leaving the server connection alone; online mode goes through np_connect_and_list.
void np_refresh_lobby_list(LauncherModel *model)
{
    if (model->netplay_mode == 1) {
        const TirvoLauncherCNetplayCallbacks *np = launcher_model_netplay_table(model);
        if (np && np->set_list_mode)
            np->set_list_mode(np->user, 1);
        if (np && np->refresh_lobbies)
            np->refresh_lobbies(np->user);
        model->lobby_list_requested = 1;
        model->netplay_status[0] = '\0';
    } else {
        np_connect_and_list(model);
    }
    // The selection is an index into the list, so it is dropped on every refresh.
    model->lobby_selected = -1;
}

// Joins the lobby at lobby_selected. No selection, a row that can no longer be read, no free UDP
// port or a failed join each leave a message in netplay_status.
void np_join_selected(LauncherModel *model)
{
    const TirvoLauncherCNetplayCallbacks *np = launcher_model_netplay_table(model);
    if (!np)
        return;
    if (model->lobby_selected < 0) {
        set_text(model->netplay_status, tr("Select a lobby from the server list."));
        return;
    }
    LobbyRow row{};
    if (!np->lobby_at || !np->lobby_at(np->user, (uint32_t)model->lobby_selected, &row)) {
        set_text(model->netplay_status, tr("Selected lobby is no longer available."));
        return;
    }
    row.id[sizeof row.id - 1] = '\0';
    // A locked lobby is not joined here: the password modal opens instead, with its password
    // cleared.
    if (row.locked) {
        model->join_password[0] = '\0';
        model->join_modal_open = 1;
        return;
    }
    if (!np->join_lobby)
        return;
    char bind[64];
    // A guest bind address has to be prepared first; without one the join is not attempted.
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        set_text(model->netplay_status, tr("No free UDP port near 7778. Try again."));
        return;
    }
    // Unlocked lobbies are joined with an empty password.
    const int32_t rc = np->join_lobby(np->user, &row, "", bind);
    if (rc == 0) {
        const bool lan = starts_with(row.id, "lan:");
        model->lan_lobby = lan;
        set_text(model->lan_room_address, lan ? row.id + 4 : "");
        // A row maximum of 1 or less is not used; the model's default room size for that kind of
        // lobby is taken instead.
        model->room_max_players =
            row.max_players > 1 ? row.max_players : launcher_model_netplay_room_max_players(model, lan);
    } else if (rc == -3) {
        set_text(model->netplay_status,
                 tr("No LAN/Direct IP lobby at that address. If the host is online, join from the server list."));
    } else {
        set_text(model->netplay_status, tr("Could not join lobby."));
    }
}

// Draws a clickable card 150 px high and returns true on the frame it is clicked. An invisible
// button covers the card for input, the frame is painted with the draw list behind the text, and
// the cursor ends 14 px below the card.
bool np_mode_card(const LauncherTheme &theme, const char *id, const char *title, const char *body, float width,
                  bool highlighted)
{
    ImGui::PushID(id);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 size(width, 150);
    const bool clicked = ImGui::InvisibleButton("##card", size);
    // Keyboard focus highlights the card just as hovering does; the highlighted card takes the
    // accent border, others the focus colour.
    const bool hot = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    ImDrawList *dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + size.x, p.y + size.y);
    if (hot) {
        dl->AddRectFilled(p, q, ui_color_u32(theme.panel_raised), 10);
        dl->AddRect(p, q, ui_color_u32(highlighted ? theme.accent : theme.focus), 10, 0, 2);
    } else {
        dl->AddRectFilled(p, q, ui_color_u32(theme.panel), 10);
        dl->AddRect(p, q, ui_color_u32(theme.border), 10, 0, 1);
    }
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(p.x + 20, p.y + 18));
    ImGui::TextColored(ui_color(highlighted ? theme.link : theme.text), "%s", title);
    ImGui::SetCursorScreenPos(ImVec2(p.x + 20, p.y + 50));
    // The wrap position is the card's left edge plus 20 plus width - 68, so the body stops 48 px
    // short of the card's right edge.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 20 - 48);
    ImGui::TextColored(ui_color(theme.text_dim), "%s", body);
    ImGui::PopTextWrapPos();
    ImGui::SetCursorScreenPos(after);
    // Moves the cursor 14 px under the card; the Dummy makes ImGui count that jump in the window's
    // layout.
    ImGui::SetCursorScreenPos(ImVec2(p.x, q.y + 14));
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::PopID();
    return clicked;
}

// Draws the mode choice. The LAN card goes straight to the browser in LAN mode; the Online card
// goes to the browser or to the sign-in page by sign-in state, and while a saved sign-in is being
// checked it is held back for a short grace period.
void draw_netplay_mode_page(LauncherModel *model, const LauncherTheme &theme)
{
    np_view_size_combo(model);
    const TirvoLauncherCNetplayCallbacks *np = launcher_model_netplay_table(model);
    if (np && np->pump)
        np->pump(np->user);
    ImGui::TextColored(ui_color(theme.link), "%s", tr("NETPLAY"));
    const float avail = ImGui::GetContentRegionAvail().x;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::min(760.0f, avail));
    ImGui::TextColored(ui_color(theme.text_dim), "%s",
                       tr("How do you want to play? You can change this any time by coming back here."));
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 18));

    // Two cards side by side: 420 px each on wide pages, otherwise half of what is left after 30
    // px, e.g. avail 800 gives (800 - 30) / 2 = 385.
    const float card_w = avail > 900 ? 420.0f : (avail - 30) / 2;
    const ImVec2 top = ImGui::GetCursorPos();
    if (np_mode_card(theme, "lan", tr("LAN / Direct IP"),
                     tr("Play with someone on your network, or connect straight to an address they give you. No "
                        "account, no lobby server."),
                     card_w, false)) {
        // Clears the request flag and status so the browser starts a fresh LAN scan on its first
        // frame, then returns without drawing the rest of this page for the frame.
        model->lobby_list_requested = 0;
        model->netplay_status[0] = '\0';
        model->netplay_mode = 1;
        launcher_model_set_view(model, kViewBrowser);
        return;
    }

    const char *guest_body =
        tr("Find players on the lobby server. This server does not offer sign-in, so you will play as a guest.");
    const char *discord_body =
        tr("Find players on the lobby server. Sign in with Discord so your name is yours across sessions.");
    const char *body = guest_body;
    const char *line = nullptr;
    bool enabled = true;
    // The guest text is used whenever sign-in is not offered; the state is read only when it is.
    const bool offered = np && np->sign_in_state && sign_in_offered(np);
    const int32_t state = offered ? sign_in_state(np) : 0;
    if (!offered) {
        s_quiet_signin_since = 0;
    } else if (state == 1) {
        if (s_quiet_signin_since <= 0)
            s_quiet_signin_since = np_now();
        if (np_now() - s_quiet_signin_since < 5.0) {
            enabled = false;
            body = tr("Checking your saved sign-in…");
            line = body;
        } else {
            body = discord_body;
            line = tr("Still checking your saved sign-in — you can continue as a guest.");
        }
    } else {
        // Any other state restarts the grace timer, so a later check again waits the full 5
        // seconds.
        s_quiet_signin_since = 0;
        body = discord_body;
    }
    // The Online card sits 24 px right of the LAN card, level with its top.
    ImGui::SetCursorPos(ImVec2(top.x + card_w + 24, top.y));
    ImGui::BeginDisabled(!enabled);
    const bool online = np_mode_card(theme, "online", tr("Online Netplay"), body, card_w, true);
    ImGui::EndDisabled();

    // Below the cards: the 150 px card height plus the 14 px gap np_mode_card leaves.
    ImGui::SetCursorPos(ImVec2(top.x, top.y + 150 + 14));
    const ImVec4 dim = ui_color(theme.text_dim);
    if (line) {
        ImGui::TextColored(dim, "%s", line);
    } else if (offered && state == 2) {
        ImGui::TextColored(dim, "%s", tr("Signed in as"));
        ImGui::SameLine(0, 6);
        char name[128];
        const char *account = np->account_name ? np->account_name(np->user) : nullptr;
        emoji_display(account ? account : "", name, sizeof name);
        ImGui::TextColored(ui_color(theme.ok), "%s", name);
    } else if (offered && state == 3) {
        const char *error = np->sign_in_error ? np->sign_in_error(np->user) : nullptr;
        const bool has = error && error[0];
        char text[320];
        // The translated format takes two strings, a separator and the error, both empty when
        // there is no error.
        std::snprintf(text, sizeof text, tr("Not signed in%s%s"), has ? " — " : "", has ? error : "");
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 760);
        ImGui::TextColored(ui_color(theme.warn), "%s", text);
        ImGui::PopTextWrapPos();
    }
    // The status line sits at a fixed 190 px below the cards' top, so it does not shift with the
    // line above.
    ImGui::SetCursorPos(ImVec2(top.x, top.y + 190));
    if (model->netplay_status[0])
        ImGui::TextColored(ui_color(theme.warn), "%s", model->netplay_status);
    else
        ImGui::Dummy(ImVec2(0, 0));

    if (online) {
        // Signed in, or no sign-in offered, goes straight online; any other state, including a
        // check still running after the grace period, goes to the sign-in page.
        if (!offered || state == 2)
            go_online(model);
        else
            launcher_model_set_view(model, kViewSignIn);
    }
}

// Draws the lobby browser: one-time setup, the name prompt, polling the table, status upkeep, then
// the lobby and player panels and the server chat.
void draw_netplay(LauncherModel *model, const LauncherTheme &theme)
{
    np_view_size_combo(model);
    const TirvoLauncherCNetplayCallbacks *np = launcher_model_netplay_table(model);
    // Runs once per run: reads the network settings, applies the lobby URL only when the read
    // returned 1 and the URL is non-empty, calls both browser_open callbacks with 1 and builds the
    // host address list.
    if (!s_network_settings_loaded) {
        s_network_settings_loaded = true;
        const int32_t read = np_read_network_settings(model);
        if (np) {
            if (read == 1 && model->lobby_url[0] && np->set_lobby_server)
                np->set_lobby_server(np->user, model->lobby_url);
            if (np->browser_open_a)
                np->browser_open_a(np->user, 1);
            if (np->browser_open_b)
                np->browser_open_b(np->user, 1);
        }
        np_refresh_host_ip(model);
    }
    // Opens the name modal when there is no name at all; player_name_prompted keeps a dismissed
    // modal from reopening on the next frame.
    if (!np_effective_name(model)[0] && !model->player_name_modal_open && !model->player_name_prompted) {
        model->player_name_prompted = 1;
        set_text(model->player_name_edit, np_effective_name(model));
        model->player_name_error[0] = '\0';
        model->player_name_modal_open = 1;
    }
    const bool lan = model->netplay_mode == 1;
    // A cleared request flag, as left by go_online, the LAN card or leaving a room, triggers the
    // refresh here.
    if (!model->lobby_list_requested)
        np_refresh_lobby_list(model);
    // Without a table only the setup and prompt above run.
    if (!np)
        return;
    if (np->pump)
        np->pump(np->user);
    np_ingest_last_error(model, np);
    // np_try_launch is called on every frame in which the table reports a launch as ready.
    if (np->launch_ready && np->launch_ready(np->user))
        np_try_launch(model);

    const bool is_connected = connected(np);
    // Being connected clears the untranslated kConnecting status; a connection that is neither up
    // nor still being made turns it into a failure message, but only once a list was requested.
    if (is_connected) {
        if (np->is_connecting)
            np->is_connecting(np->user);
        if (starts_with(model->netplay_status, "Connecting"))
            model->netplay_status[0] = '\0';
    } else if (!np->is_connecting || !np->is_connecting(np->user)) {
        if (model->lobby_list_requested && starts_with(model->netplay_status, "Connecting"))
            set_text(model->netplay_status, tr("Could not reach lobby server."));
    }

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The players panel needs both player callbacks and at least 880 px, which leaves the lobby
    // list 880 - 320 = 560 px or more.
    const bool players = !lan && np->online_player_count && np->online_player_at && avail.x >= 880;
    // Server chat appears only in online mode, with all three chat callbacks, and only while
    // connected.
    const bool chat = !lan && np->server_chat_send && np->server_chat_count && np->server_chat_line &&
                      np->is_connected && is_connected;
    float list_h = avail.y;
    if (chat) {
        const float gap = std::max(ImGui::GetStyle().ItemSpacing.y * 2, 10.0f);
        // Chat takes a fixed 230 px under the lists. Example: avail.y 600 with a 10 px gap leaves
        // the lists 600 - 230 - 10 - 2 = 358 px; at 430 px or less list_h is 0, which ImGui takes
        // as the remaining height.
        list_h = avail.y > 430 ? avail.y - 230 - gap - 2 : 0;
    }
    // Makes the panels' and chat's child backgrounds transparent; popped at the end.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
    const float list_w = players ? avail.x - 300 - 20 : avail.x;
    lobbies_panel(model, theme, np, ImVec2(list_w, list_h));
    if (players) {
        ImGui::SameLine(0, 20);
        players_panel(model, theme, np, ImVec2(300, list_h));
    }
    if (chat) {
        ImGui::Spacing();
        ImGui::BeginChild("netplay_server_chat", ImVec2(avail.x, 230), ImGuiChildFlags_None);
        const ChatPanelIo io{np->user, np->server_chat_send, np->server_chat_count, np->server_chat_line};
        draw_chat_panel(model, theme, io, "server_chat", tr("SERVER CHAT"),
                        tr("Everyone online for this game sees this — no history, only what is said while you are "
                           "here."),
                        tr("Message everyone playing this game…"), tr("Server chat is not available right now."),
                        model->server_chat_input, sizeof model->server_chat_input, &model->server_chat_seen,
                        &model->server_chat_refocus);
        ImGui::EndChild();
    }
    ImGui::PopStyleColor();
}

// Sign-in page. It moves on to the online browser by itself as soon as the state reads 2, and in
// state 1 shows a waiting message, adding a retry button after 10 seconds.
void draw_netplay_signin_page(LauncherModel *model, const LauncherTheme &theme)
{
    const TirvoLauncherCNetplayCallbacks *np = launcher_model_netplay_table(model);
    int32_t state = 0;
    if (np) {
        if (np->pump)
            np->pump(np->user);
        state = sign_in_state(np);
        if (state == 2) {
            go_online(model);
            return;
        }
    }
    ImGui::TextColored(ui_color(theme.link), "%s", tr("SIGN IN"));
    ImGui::Spacing();
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 640);
    ImGui::TextUnformatted(tr("Signing in with Discord gives you a name that is yours across sessions and devices, on "
                              "this server and any other that uses it."));
    ImGui::Spacing();
    ImGui::TextColored(ui_color(theme.text_dim), "%s",
                       tr("Online play on this server needs an account. LAN and Direct IP do not — go back and pick "
                          "those to play without signing in."));
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 16));
    if (state == 1) {
        // The wait is timed from the first frame seen in state 1; a retry restarts the timer.
        if (!(s_signin_waiting_since > 0))
            s_signin_waiting_since = np_now();
        ImGui::TextColored(ui_color(theme.link), "%s", tr("Waiting for Discord…"));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 640);
        ImGui::TextColored(ui_color(theme.text_dim), "%s",
                           tr("Finish signing in on the page that opened in your browser. This screen will move on "
                              "by itself."));
        ImGui::PopTextWrapPos();
        if (np_now() - s_signin_waiting_since > 10.0) {
            ImGui::Spacing();
            ImGui::TextColored(ui_color(theme.text_dim), "%s",
                               tr("Still waiting. If the browser never opened, or you closed the page, start again:"));
            ImGui::Spacing();
            if (ImGui::Button(tr("Retry Discord Sign In"), ImVec2(240, 36)) && np) {
                s_signin_waiting_since = np_now();
                if (np->start_sign_in)
                    np->start_sign_in(np->user);
            }
        }
    } else {
        // Any state other than 1 resets the wait, so a later attempt gets the full 10 seconds
        // again.
        s_signin_waiting_since = 0;
        if (ImGui::Button(tr("Sign in with Discord"), ImVec2(240, 40)) && np && np->start_sign_in)
            np->start_sign_in(np->user);
        // State 3 is only reached with a table, since state stays 0 without one, so np is non-null
        // here.
        if (state == 3 && np->sign_in_error) {
            const char *error = np->sign_in_error(np->user);
            if (error && error[0]) {
                ImGui::Spacing();
                ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 640);
                ImGui::TextColored(ui_color(theme.warn), "%s", error);
                ImGui::PopTextWrapPos();
            }
        }
    }
    ImGui::Dummy(ImVec2(0, 20));
    // Back returns to the mode page, not to the browser.
    if (ImGui::Button(tr("Back"), ImVec2(120, 34)))
        launcher_model_set_view(model, kViewMode);
}

// Keeps the view in step with whether the player is in a lobby, each time it is called while
// netplay is on.
void np_sync_lobby_view(LauncherModel *model)
{
    if (!model || !model->netplay_on)
        return;
    const TirvoLauncherCNetplayCallbacks *np = launcher_model_netplay_table(model);
    bool in_lobby = false;
    // Without an in_lobby callback the lan_lobby flag set by np_join_selected is used instead;
    // without a table the player counts as not in a lobby.
    if (np)
        in_lobby = np->in_lobby ? np->in_lobby(np->user) != 0 : model->lan_lobby != 0;
    // Entering a room switches to the room view and marks the lobby settings as unsynced.
    if (in_lobby && model->view != kViewRoom) {
        launcher_model_set_view(model, kViewRoom);
        lobby_settings_unsync();
    } else if (!in_lobby && model->view == kViewRoom) {
        // The room is gone however it ended (Leave Lobby, a kick, a lost server): nothing of it may carry
        // into the next room, the same as after Leave Lobby.
        model->lan_lobby = 0;
        model->lobby_settings_open = 0;
        model->room_max_players = 0;
        lobby_settings_unsync();
        lobby_forget_rom_dismissal();
        launcher_model_set_view(model, kViewBrowser);
        // With the flag cleared, the browser refreshes the list on its next frame.
        model->lobby_list_requested = 0;
    }
}

// Draws the player-name button at x, y; theme is not used.
void np_draw_name_button(LauncherModel *model, const LauncherTheme &theme, float x, float y)
{
    (void)theme;
    const char *name = np_effective_name(model);
    char label[96];
    // Shows "Set player name" when there is no effective name.
    emoji_display(name[0] ? name : tr("Set player name"), label, sizeof label);
    ImGui::SetCursorPos(ImVec2(x, y));
    ImGui::PushID("np_name_button");
    if (ImGui::Button(label, ImVec2(170, 34))) {
        const TirvoLauncherCNetplayCallbacks *np = launcher_model_netplay_table(model);
        // The edit box starts with the account name when signed in with a non-empty one, else with
        // the saved name.
        const char *account = sign_in_state(np) == 2 && np->account_name ? np->account_name(np->user) : nullptr;
        set_text(model->player_name_edit, account && account[0] ? account : model->settings.netplay_name);
        model->player_name_error[0] = '\0';
        model->player_name_modal_open = 1;
    }
    ImGui::PopID();
}
