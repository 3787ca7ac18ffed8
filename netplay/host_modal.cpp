// The Host Lobby modal (a room on the lobby server or on the local network), the Automatch queue picker
// and the "Match found" offer. Their texts are drawn as they stand.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_peripherals.h"
#include "launcher_ui/ui_theme.h"
#include "launcher_ui/ui_widgets.h"
#include "netplay/lobby.h"
#include "netplay/launcher_udp_port.h"
#include "netplay/netplay_views.h"
#include "netplay/network_settings.h"

namespace {

// Draws the netplay Host Lobby modal, the automatch queue picker and the "Match found" offer, all
// of which reach the netplay provider through the callback table the model hands out, checking
// each callback before it is called. draw_netplay_host_modal gathers the lobby name, type, player
// count, spectators, address, port and password each frame. Create Lobby hands these to
// create_lobby, which checks the name and disc, picks or verifies the UDP port and calls
// host_lobby. Save and create failures go into host_create_status, a file-wide buffer shown under
// the buttons and exposed by host_create_status_text; it is emptied whenever the modal is closed
// or a lobby is made. draw_netplay_automatch_modal runs the picker from automatch_picker_open and
// the offer from the provider's automatch state.
char host_create_status[160];

// Tooltip on the disabled Create Lobby button when the disc check fails and the model has no
// disc_tracks_note of its own.
constexpr char kEndpointHelp[] = "Mount the supported .cue dump for netplay.";

// Draws one line in colour c without formatting, so a '%' in provider or user text shows as it is.
void text_in(const float c[4], const char *text)
{
    ImGui::PushStyleColor(ImGuiCol_Text, ui_color(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// A port field's text: decimal digits only, value 1..65535.
bool port_text_valid(const char *text)
{
    // The length limit rejects a text before strtol sees it, so "065535" (six characters) fails
    // even though its value is in range. "70000" passes the digit loop, but 70000 > 65535 fails
    // the range test. "0" fails because the value must be at least 1.
    if (!text[0] || std::strlen(text) > 5)
        return false;
    for (const char *p = text; *p; p++)
        if (*p < '0' || *p > '9')
            return false;
    const long v = std::strtol(text, nullptr, 10);
    return v >= 1 && v <= 65535;
}

// Input filter of the port field: lets decimal digits through, drops every other character.
int digits_only(ImGuiInputTextCallbackData *data)
{
    // For a CharFilter callback, returning 0 keeps the typed character and any other value drops
    // it.
    return data->EventChar >= '0' && data->EventChar <= '9' ? 0 : 1;
}

// Empty text and the two placeholder texts count as having no address, and Create Lobby stays
// disabled until a real one is present.
bool address_usable(const char *address)
{
    return address[0] && std::strcmp(address, "Unavailable") != 0 && std::strcmp(address, "Detecting...") != 0;
}

// Writes the network settings file; a failure stays visible in the modal's error line.
void save_network_settings(LauncherModel *model)
{
    // A nonzero result is a failure; the text in netplay_status is put into host_create_status, so
    // it stays under the buttons until the modal closes or a lobby is made.
    if (np_write_network_settings(model) != 0)
        set_text(host_create_status, model->netplay_status);
}

// Reads the provider's lobby kind (0 when the callback is missing) and offers the two kinds. A
// choice is passed on through set_lobby_kind, and if that callback is absent the choice changes
// nothing. Kind 1 forces host_max_players to 4 and any other kind forces 2.
void lobby_type_section(LauncherModel *model, const LauncherTheme &th, const TirvoLauncherCNetplayCallbacks *t,
                        int32_t *kind_out)
{
    const int32_t kind = t->lobby_kind ? t->lobby_kind(t->user) : 0;
    text_in(th.text_dim, "Lobby Type");
    ImGui::SetNextItemWidth(220);
    const char *preview = kind == 1 ? "DED-Orid — 2 consoles, 4 players" : "Standard — 1 console, 2 players";
    if (ImGui::BeginCombo("##host_lobby_kind", preview)) {
        if (ImGui::Selectable("Standard — 1 console, 2 players", kind != 1) && t->set_lobby_kind)
            t->set_lobby_kind(t->user, 0);
        if (ImGui::Selectable("DED-Orid — 2 consoles, 4 players", kind == 1) && t->set_lobby_kind)
            t->set_lobby_kind(t->user, 1);
        ImGui::EndCombo();
    }
    // Read again instead of reusing kind, so a choice made this frame sets the player count and
    // kind_out on the same frame.
    const int32_t now = t->lobby_kind ? t->lobby_kind(t->user) : 0;
    if (now == 1) {
        ImGui::SameLine();
        text_in(th.text_dim, "P1/P2 on console A, P3/P4 on console B");
        model->host_max_players = 4;
    } else {
        model->host_max_players = 2;
    }
    *kind_out = now;
}

// g is the room limit for the current LAN or online mode, and n caps the list at 8. The count is
// clamped to 2..8 and then to g. For example, a stored 6 with g = 4 becomes 4, and with g = 1 it
// becomes min(2, 1) = 1. The combo is locked when the lobby type row decides the count or the game
// seats at most two.
void max_players_section(LauncherModel *model, const LauncherTheme &th, const TirvoLauncherCNetplayCallbacks *t,
                         bool type_shown, int32_t kind)
{
    const int32_t g = launcher_model_netplay_room_max_players(model, model->host_lan_only != 0);
    const int32_t n = std::min(g, 8);
    const int32_t online = launcher_model_netplay_room_max_players(model, false);
    const bool locked = type_shown || g <= 2;
    // Shown when a LAN-only room seats fewer than an online room would. For example, n = 2 and
    // online = 4 prints both notes so the host knows to go online for four.
    const bool lan_note = model->host_lan_only && n < online && !type_shown;
    model->host_max_players = std::clamp(model->host_max_players, 2, 8);
    model->host_max_players = std::min(model->host_max_players, g);
    text_in(th.text_dim, "Max Players");
    ImGui::SetNextItemWidth(140);
    ImGui::BeginDisabled(locked);
    char preview[16];
    std::snprintf(preview, sizeof preview, "%d", model->host_max_players);
    if (ImGui::BeginCombo("##host_max_players", preview)) {
        // The g > 1 guard leaves the list empty when the game has a single seat.
        for (int32_t i = 2; g > 1 && i <= n; i++) {
            char label[16];
            std::snprintf(label, sizeof label, "%d", i);
            if (ImGui::Selectable(label, model->host_max_players == i)) {
                model->host_max_players = i;
                // Picking a count asks the provider for its rollback default for that count. A
                // negative answer means it has none, and the current rollback setting stays.
                if (t && t->rollback_default_for) {
                    const int32_t r = t->rollback_default_for(t->user, i);
                    if (r >= 0)
                        model->rollback_enabled = r != 0;
                }
            }
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    // The LAN note wins over the locked reason; the lobby kind's wording appears only when the
    // type row is shown.
    if (lan_note) {
        ImGui::SameLine();
        ImGui::TextColored(ui_color(th.text_dim), "(LAN / Direct IP rooms are %d-player)", n);
        ImGui::TextColored(ui_color(th.text_dim), "Host online for up to %d players.", online);
    } else if (locked) {
        ImGui::SameLine();
        if (!type_shown)
            text_in(th.text_dim, "(this game is 2-player)");
        else if (kind == 1)
            text_in(th.text_dim, "(set by lobby type)");
        else
            text_in(th.text_dim, "(one console seats 2)");
    }
}

// Draws a two-column row of address and port. With fewer than two known addresses, a read-only
// field shows host_address. Otherwise a combo lists up to eight entries as "label (address)" or
// the bare address, and picking one sets both host_address and preferred_address and saves the
// settings at once.
void address_table(LauncherModel *model, const LauncherTheme &th)
{
    if (!ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit))
        return;
    ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300);
    ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    text_in(th.text_dim, "Advertised IP Address");
    ImGui::TableNextColumn();
    text_in(th.text_dim, "Port");
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-1);
    // Clamped to 0..8 so both loops stay within entry_text's eight rows.
    const int32_t count = std::clamp(model->host_address_count, 0, 8);
    if (count < 2) {
        ImGui::InputText("##host_ip", model->host_address, sizeof model->host_address, ImGuiInputTextFlags_ReadOnly);
    } else {
        char entry_text[8][140];
        // Stays 0 when host_address matches no entry, so the combo then previews the first
        // address.
        int32_t shown = 0;
        for (int32_t i = 0; i < count; i++) {
            const auto &a = model->host_addresses[i];
            if (a.label[0])
                std::snprintf(entry_text[i], sizeof entry_text[i], "%s (%s)", a.label, a.address);
            else
                std::snprintf(entry_text[i], sizeof entry_text[i], "%s", a.address);
            if (std::strcmp(a.address, model->host_address) == 0)
                shown = i;
        }
        if (ImGui::BeginCombo("##host_ip", entry_text[shown])) {
            for (int32_t i = 0; i < count; i++) {
                // Scoped by index because two entries can read the same.
                ImGui::PushID(i);
                if (ImGui::Selectable(entry_text[i], i == shown)) {
                    set_text(model->host_address, model->host_addresses[i].address);
                    set_text(model->preferred_address, model->host_addresses[i].address);
                    save_network_settings(model);
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
    }
    ImGui::TableNextColumn();
    ImGui::SetNextItemWidth(-1);
    // Digits only (ImGui's decimal filter would also let '.', '+', '-', '*' and '/' through); a committed
    // edit is saved only as a real port, so a half-typed or out-of-range one never replaces the saved port.
    ImGui::InputText("##host_port", model->host_port, sizeof model->host_port, ImGuiInputTextFlags_CallbackCharFilter,
                     digits_only);
    if (ImGui::IsItemDeactivatedAfterEdit() && port_text_valid(model->host_port))
        save_network_settings(model);
    ImGui::EndTable();
}

// Create Lobby: the checks, the port, then the provider. True when the room was made.
bool create_lobby(LauncherModel *model)
{
    const TirvoLauncherCNetplayCallbacks *t = launcher_model_netplay_table(model);
    // Asked only when a name was typed and the callback exists. An empty name later becomes
    // "Netplay Lobby". The refusal goes to lobby_name_error, which shows under the name field, not
    // to the status line.
    if (t && t->name_rejected && model->lobby_name_edit[0] && t->name_rejected(t->user, model->lobby_name_edit)) {
        set_text(model->lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
        return false;
    }
    if (!launcher_model_netplay_disc_ok(model)) {
        set_text(host_create_status, model->disc_tracks_note[0] ? model->disc_tracks_note : "Disc TOC not valid for netplay.");
        return false;
    }
    // Without host_lobby the attempt ends here with no new status message.
    if (!t || !t->host_lobby)
        return false;
    const bool lan = model->host_lan_only != 0;
    if (!lan)
        np_connect_and_list(model);
    const char *port_text = model->host_port[0] ? model->host_port : "7777";
    const char *address = model->host_address[0] ? model->host_address : "127.0.0.1";
    char endpoint[96];
    std::snprintf(endpoint, sizeof endpoint, "%s:%s", address, port_text);
    const int32_t p = launcher_endpoint_port(endpoint);
    char lan_busy[160];
    std::snprintf(lan_busy, sizeof lan_busy, "Port %s is already in use. Choose a different port for this LAN lobby.",
                  port_text);
    // Both refusals are built up front because a -4 from host_lobby reuses them.
    char online_busy[160];
    std::snprintf(online_busy, sizeof online_busy, "No free UDP port near %s. Try again.", port_text);
    // Online, a free port is searched for starting at p (launcher_udp_find_free_port(p, 32)). If
    // it finds a different port, that port is written into endpoint, and -1 means none was found.
    // A LAN room must get exactly the chosen port, with no substitute.
    if (!lan) {
        const int32_t q = launcher_udp_find_free_port(p, 32);
        if (q == -1 || (q != p && launcher_endpoint_set_port(endpoint, sizeof endpoint, q) != 0)) {
            set_text(host_create_status, online_busy);
            return false;
        }
    } else if (!launcher_udp_port_available(static_cast<uint32_t>(p))) {
        set_text(host_create_status, lan_busy);
        return false;
    }
    const char *name = model->lobby_name_edit[0] ? model->lobby_name_edit : "Netplay Lobby";
    // The count is capped by the mode's room limit and written back, so the model matches what is
    // sent. For example, a LAN limit of 2 with 4 chosen sends 2.
    const int32_t players = std::min(launcher_model_netplay_room_max_players(model, lan),
                                     std::clamp(model->host_max_players, 2, 8));
    model->host_max_players = players;
    // The rollback, prediction and delay options reach the provider before host_lobby, each only
    // when its setter exists.
    if (t->set_rollback_enabled)
        t->set_rollback_enabled(t->user, model->rollback_enabled);
    if (t->set_input_prediction)
        t->set_input_prediction(t->user, model->input_prediction);
    if (t->set_input_delay)
        t->set_input_delay(t->user, model->input_delay);
    const int32_t r = t->host_lobby(t->user, name, endpoint, model->lobby_password_edit, &model->settings,
                                    lan ? 1 : 0, players);
    // -4 is reported with the same port-busy wording as the local checks, matched to the room
    // mode.
    if (r == -4) {
        set_text(host_create_status, lan ? lan_busy : online_busy);
        return false;
    }
    if (r != 0) {
        set_text(host_create_status, "Could not create lobby.");
        return false;
    }
    // The provider may have moved the port: take it back, but only as a real port.
    endpoint[sizeof endpoint - 1] = '\0';
    // The last colon is taken, so an address that itself holds colons still yields the text after
    // the final one as the port.
    const char *colon = std::strrchr(endpoint, ':');
    if (colon && port_text_valid(colon + 1))
        set_text(model->host_port, colon + 1);
    set_text(model->lan_room_address, endpoint);
    set_text(model->preferred_address, model->host_address);
    np_write_network_settings(model);  // a failure stays in netplay_status, which the room shows
    model->room_max_players = players;
    host_create_status[0] = '\0';
    // A LAN room is always a LAN lobby. An online room counts as one when the provider reports no
    // connection or has no is_connected callback.
    model->lan_lobby = lan ? 1 : (t->is_connected ? !t->is_connected(t->user) : 1);
    // Clearing the flag keeps begin_flag_modal from reopening the modal; the caller also closes it
    // when this returns true.
    model->host_modal_open = 0;
    return true;
}

// s is the provider's automatch state. In state 2 the offer shows a countdown with Accept and
// Decline, and in state 3 it shows only a waiting message. Provider strings are cut at their last
// byte before use. When no offer is returned, a generic line stands in for the opponent.
void draw_offer(LauncherModel *model, const LauncherTheme &th, const TirvoLauncherCNetplayCallbacks *t, int32_t s)
{
    AutomatchOffer offer{};
    const bool have = t->automatch_offer && t->automatch_offer(t->user, &offer);
    offer.name[sizeof offer.name - 1] = '\0';
    offer.handle[sizeof offer.handle - 1] = '\0';
    offer.queue[sizeof offer.queue - 1] = '\0';
    const char *who = "the other player";
    if (have) {
        offer.country[sizeof offer.country - 1] = '\0';
        np_draw_country_flag(th, offer.country);
        ImGui::TextUnformatted(offer.name[0] ? offer.name : "Opponent");
        if (offer.handle[0]) {
            ImGui::SameLine();
            ImGui::TextColored(ui_color(th.text_dim), "@%s", offer.handle);
        }
        ImGui::Spacing();
        if (offer.queue[0])
            ImGui::TextColored(ui_color(th.text_dim), "Queue: %s", offer.queue);
        if (offer.latency_ms < 0)
            text_in(th.text_dim, "Estimated latency: unknown");
        else
            ImGui::TextColored(ui_color(th.text_dim), "Estimated latency: ~%d ms", offer.latency_ms);
        ImGui::Spacing();
        if (offer.name[0])
            who = offer.name;
        // The countdown turns to the warn colour at 5 seconds or less.
        if (s == 2)
            ImGui::TextColored(ui_color(offer.seconds_left > 5 ? th.text : th.warn), "Auto-declines in %ds",
                               offer.seconds_left);
    } else {
        ImGui::TextUnformatted("An opponent is ready.");
        ImGui::Spacing();
    }
    if (s == 3) {
        ImGui::TextColored(ui_color(th.link), "Waiting for %s to accept...", who);
        ImGui::Spacing();
        text_in(th.text_dim, "If they decline you go back to the front of the queue, not the back.");
        return;
    }
    ImGui::Spacing();
    // Answers are 1 for accept and 0 for decline; without answer_automatch both buttons do
    // nothing.
    if (ImGui::Button("Accept", ImVec2(140, 34)) && t->answer_automatch)
        t->answer_automatch(t->user, 1);
    ImGui::SameLine();
    if (ImGui::Button("Decline", ImVec2(140, 34)) && t->answer_automatch)
        t->answer_automatch(t->user, 0);
    text_in(th.text_dim, "Declining or letting this lapse puts you on a short queue cooldown.");
    (void)model;
}

}  // namespace

const char *host_create_status_text()
{
    return host_create_status;
}

void draw_netplay_host_modal(LauncherModel *model, const LauncherTheme *theme)
{
    if (!model || !theme)
        return;
    // An error from an earlier attempt is dropped while the modal is closed, so reopening starts
    // clean.
    if (!model->host_modal_open)
        host_create_status[0] = '\0';
    if (!begin_flag_modal("Host Lobby", model->host_modal_open, 520))
        return;
    const LauncherTheme &th = *theme;
    const TirvoLauncherCNetplayCallbacks *t = launcher_model_netplay_table(model);

    text_in(th.text_dim, "Lobby name");
    ImGui::SetNextItemWidth(430);
    // InputText is true on the frame the text changes, so typing clears a refused name and its
    // message.
    if (ImGui::InputText("##host_lobby_name", model->lobby_name_edit, sizeof model->lobby_name_edit)) {
        model->lobby_name_error[0] = '\0';
    } else if (model->lobby_name_error[0]) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 430);
        ImGui::PushStyleColor(ImGuiCol_Text, ui_color(th.warn));
        ImGui::TextWrapped("%s", model->lobby_name_error);
        ImGui::PopStyleColor();
        ImGui::PopTextWrapPos();
    }

    bool type_shown = false;
    int32_t kind = 0;
    // A provider that supports the lobby type shows that row, which then locks the player count.
    if (t && t->link_lobby_supported && t->link_lobby_supported(t->user)) {
        type_shown = true;
        lobby_type_section(model, th, t, &kind);
    }
    max_players_section(model, th, t, type_shown, kind);

    // Spectators are offered only for online rooms, and only when the provider can both read and
    // set the option.
    if (!model->host_lan_only && t && t->spectators_allowed && t->set_spectators_allowed) {
        bool allowed = t->spectators_allowed(t->user) != 0;
        if (ImGui::Checkbox("Allow Spectators", &allowed))
            t->set_spectators_allowed(t->user, allowed ? 1 : 0);
        ImGui::SameLine();
        ImGui::TextColored(ui_color(th.text_dim), "up to %d, on top of the players", kLobbyMaxSpectators);
    }

    address_table(model, th);

    text_in(th.text_dim, "Password (optional)");
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_password", model->lobby_password_edit, sizeof model->lobby_password_edit,
                     ImGuiInputTextFlags_Password);

    if (ImGui::Button("Cancel", ImVec2(120, 0))) {
        model->host_modal_open = 0;
        host_create_status[0] = '\0';
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool disc_ok = launcher_model_netplay_disc_ok(model);
    // Create needs a valid port, a usable address and a netplay-ready disc; create_lobby still
    // repeats the disc check.
    const bool can_create = port_text_valid(model->host_port) && address_usable(model->host_address) && disc_ok;
    ImGui::BeginDisabled(!can_create);
    const bool pressed = ImGui::Button("Create Lobby", ImVec2(150, 0));
    ImGui::EndDisabled();
    // AllowWhenDisabled lets the disabled button show why it is off, but only when the disc is the
    // reason.
    if (!disc_ok && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", model->disc_tracks_note[0] ? model->disc_tracks_note : kEndpointHelp);
    if (pressed && can_create && create_lobby(model))
        ImGui::CloseCurrentPopup();

    if (host_create_status[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui_color(th.warn));
        ImGui::TextWrapped("%s", host_create_status);
        ImGui::PopStyleColor();
    }
    ImGui::EndPopup();
}

// The picker follows automatch_picker_open through begin_flag_modal. Queues are fetched by index,
// and an index whose fetch fails is skipped. Choosing one queues through np_automatch_queue and
// closes the picker, and Cancel only closes it.
void draw_netplay_automatch_modal(LauncherModel *model, const LauncherTheme *theme)
{
    const TirvoLauncherCNetplayCallbacks *t = launcher_model_netplay_table(model);
    if (!t || !theme)
        return;
    const LauncherTheme &th = *theme;
    if (begin_flag_modal("Automatch", model->automatch_picker_open)) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 420);
        ImGui::TextWrapped("Pick a queue. The server owns these settings for the whole match -- both players "
                           "agreed to them by queueing here, so neither side can change them once a pair is "
                           "found.");
        ImGui::PopTextWrapPos();
        ImGui::Spacing();
        const int32_t count = t->automatch_queue_count ? t->automatch_queue_count(t->user) : 0;
        for (int32_t i = 0; i < count; i++) {
            AutomatchQueue q{};
            if (!t->automatch_queue_at || !t->automatch_queue_at(t->user, static_cast<uint32_t>(i), &q))
                continue;
            q.id[sizeof q.id - 1] = '\0';
            q.label[sizeof q.label - 1] = '\0';
            q.description[sizeof q.description - 1] = '\0';
            q.release[sizeof q.release - 1] = '\0';
            ImGui::PushID(i);
            // A queue with no label shows its id; PushID(i) keeps buttons with the same text
            // apart.
            if (ImGui::Button(q.label[0] ? q.label : q.id, ImVec2(280, 34))) {
                np_automatch_queue(model, q.id);
                model->automatch_picker_open = 0;
                ImGui::CloseCurrentPopup();
            }
            ImGui::PopID();
            if (q.description[0])
                text_in(th.text_dim, q.description);
            if (q.release[0])
                ImGui::TextColored(ui_color(th.text_dim), "Release %s", q.release);
            ImGui::Spacing();
        }
        if (count <= 0)
            text_in(th.warn, "This server has no automatch queues.");
        if (ImGui::Button("Cancel", ImVec2(120, 0))) {
            model->automatch_picker_open = 0;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }

    const int32_t s = t->automatch_state ? t->automatch_state(t->user) : 0;
    if (s == 2 || s == 3) {
        // An offer cannot wait behind another dialog (it lapses): its first frame takes the screen from
        // whatever popup is up, whose own flag brings that one back once the offer is answered. Should
        // something else still push it aside later, it comes back as soon as the screen is free again.
        if (!model->match_popup_opened) {
            // OpenPopup is forced only on the first frame of each offer. Later frames go through
            // request_popup so the offer does not keep fighting another dialog.
            model->match_popup_opened = 1;
            if (!ImGui::IsPopupOpen("Match found"))
                ImGui::OpenPopup("Match found");
        } else {
            request_popup("Match found");
        }
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
        if (ImGui::BeginPopupModal("Match found", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            draw_offer(model, th, t, s);
            ImGui::EndPopup();
        }
    } else {
        // Resetting the flag lets the next offer force its way in again; a "Match found" popup
        // still open is closed from inside it.
        model->match_popup_opened = 0;
        if (ImGui::IsPopupOpen("Match found") && ImGui::BeginPopupModal("Match found")) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
    }
}
