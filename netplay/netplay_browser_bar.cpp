// The lobby browser's footer bar: Host Lobby, Network Settings, Refresh and, by mode, Join Direct or the
// automatch control; below 708 px of width the four collapse into an "Actions" popup.
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_i18n.h"
#include "launcher_ui/ui_emoji.h"
#include "launcher_ui/ui_theme.h"
#include "launcher_ui/ui_widgets.h"
#include "netplay/netplay_views.h"

namespace {

// What the automatch control shows and allows this frame.
struct Automatch {
    // The label after emoji_display, queue time included while queued.
    char label[80];
    bool enabled;
    const char *tooltip;
    // Raw automatch_state and automatch_waiting values, 0 when the callback is missing.
    int32_t state;
    int32_t waiting;
};

// Reads the automatch callbacks once per frame and builds the label, the enabled flag and the
// tooltip; any missing callback counts as 0 or as not offered.
Automatch automatch_of(const LauncherModel *model)
{
    const TirvoLauncherCNetplayCallbacks *np = launcher_model_netplay_table(model);
    Automatch a{};
    const bool available = np && np->automatch_offered;
    const bool offered = available && np->automatch_offered(np->user);
    a.state = np && np->automatch_state ? np->automatch_state(np->user) : 0;
    a.waiting = np && np->automatch_waiting ? np->automatch_waiting(np->user) : 0;
    const int32_t seconds = np && np->automatch_seconds ? np->automatch_seconds(np->user) : 0;
    char label[64];
    // State 1 shows the time queued as minutes and seconds, e.g. 65 seconds reads "Queued 1:05".
    if (a.state == 1)
        std::snprintf(label, sizeof label, "⚡ %s %d:%02d", tr("Queued"), seconds / 60, seconds % 60);
    else
        std::snprintf(label, sizeof label, "⚡ %s", tr("Automatch"));
    emoji_display(label, a.label, sizeof a.label);
    // Enabled only when the server offers automatch and the state is neither 2 nor 3, the states
    // tooltipped below as an open match offer.
    a.enabled = offered && a.state != 2 && a.state != 3;
    // The reasons are checked in order, so a missing callback wins over an unoffered queue, and a
    // match offer wins over being queued.
    if (!available)
        a.tooltip = tr("This build has no automatch support yet");
    else if (!offered)
        a.tooltip = tr("This lobby server does not offer automatch");
    else if (a.state == 2 || a.state == 3)
        a.tooltip = tr("Answer the match offer to continue");
    else if (a.state == 1)
        a.tooltip = a.waiting > 0 ? tr("Others are waiting in this queue - click to leave")
                                  : tr("Nobody else is waiting yet - click to leave");
    else
        a.tooltip = tr("Queue for a match against anyone else waiting");
    return a;
}

// Acts on the snapshot from automatch_of: while queued it leaves the queue; otherwise it opens the
// queue picker when the server has more than one queue, or joins the default queue with an empty
// id.
void press_automatch(LauncherModel *model, const Automatch &a)
{
    const TirvoLauncherCNetplayCallbacks *np = launcher_model_netplay_table(model);
    if (!np)
        return;
    if (a.state == 1) {
        if (np->leave_automatch)
            np->leave_automatch(np->user);
    } else if (np->automatch_queue_count && np->automatch_queue_count(np->user) > 1) {
        model->automatch_picker_open = 1;
    } else {
        np_automatch_queue(model, "");
    }
}

// Host Lobby: checks that the disc is fit for netplay and that there is a player name, pointing
// the user at whichever is missing; then prepares and opens the host modal.
void host_lobby(LauncherModel *model)
{
    if (!launcher_model_netplay_disc_ok(model)) {
        // The model's tracks note, when set, explains the disc problem; otherwise a generic hint
        // is shown.
        set_text(model->netplay_status, model->disc_tracks_note[0]
                                            ? model->disc_tracks_note
                                            : tr("Mount the supported .cue dump before hosting."));
        return;
    }
    const char *name = np_effective_name(model);
    // Without a name the name modal opens instead, and Host Lobby has to be pressed again.
    if (!name[0]) {
        set_text(model->player_name_edit, name);
        model->player_name_error[0] = '\0';
        model->player_name_modal_open = 1;
        return;
    }
    // Hosting from LAN mode is LAN-only; in online mode the server connection is also made sure of
    // first.
    model->host_lan_only = model->netplay_mode == 1;
    if (model->netplay_mode != 1)
        np_connect_and_list(model);
    // Refreshes the addresses the host modal can offer.
    np_refresh_host_ip(model);
    // A default name is filled only when the field is empty: for a player named P it becomes "P's
    // Lobby". The password is cleared each time.
    if (!model->lobby_name_edit[0])
        std::snprintf(model->lobby_name_edit, sizeof model->lobby_name_edit, "%s's Lobby", np_effective_name(model));
    model->lobby_password_edit[0] = '\0';
    model->host_modal_open = 1;
}

// Opens the network settings with the URL field preloaded from the table's current lobby server.
void network_settings(LauncherModel *model)
{
    const TirvoLauncherCNetplayCallbacks *np = launcher_model_netplay_table(model);
    set_text(model->lobby_url, np && np->lobby_server ? np->lobby_server(np->user) : nullptr);
    model->network_settings_open = 1;
}

const char *kRefreshTip = "Reload server lobbies and rescan LAN/Direct IP";

} // namespace

// Joins the given automatch queue, taking null as the empty id. On failure the table's own error,
// if it has one, goes into the status; success clears the status.
void np_automatch_queue(LauncherModel *model, const char *queue_id)
{
    const TirvoLauncherCNetplayCallbacks *np = launcher_model_netplay_table(model);
    if (!np || !np->join_automatch)
        return;
    if (np->join_automatch(np->user, queue_id ? queue_id : "") != 0) {
        const char *error = np->automatch_error ? np->automatch_error(np->user) : nullptr;
        set_text(model->netplay_status, error && error[0] ? error : tr("Could not join the automatch queue."));
    } else {
        model->netplay_status[0] = '\0';
    }
}

// Draws the footer at screen position x, y across width w: three buttons from x on the left, and
// the mode's control right-aligned 190 px from the right edge.
void np_draw_browser_bar(LauncherModel *model, const LauncherTheme &theme, float x, float y, float w)
{
    const Automatch a = automatch_of(model);
    const bool lan = model->netplay_mode == 1;
    // The full row needs 190 + 10 + 170 + 10 + 120 = 500 px on the left plus 190 px on the right;
    // narrower bars get one Actions button whose popup lists the same actions.
    if (w < 708) {
        ImGui::SetCursorScreenPos(ImVec2(x, y));
        if (ImGui::Button(tr("Actions##np_footer"), ImVec2(160, 46)))
            ImGui::OpenPopup("##netplay_footer_menu");
        if (ImGui::BeginPopup("##netplay_footer_menu")) {
            // A fixed 220 by 168 px scrolling area inside the popup.
            ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168), ImGuiChildFlags_None,
                              ImGuiWindowFlags_AlwaysVerticalScrollbar);
            if (ImGui::Selectable(tr("Host Lobby")))
                host_lobby(model);
            if (ImGui::Selectable(tr("Network Settings")))
                network_settings(model);
            if (ImGui::Selectable(tr("Refresh")))
                np_refresh_lobby_list(model);
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", tr(kRefreshTip));
            if (lan) {
                if (ImGui::Selectable(tr("Join Direct")))
                    model->join_direct_open = 1;
            } else {
                // A disabled automatch entry still shows its tooltip on hover, and a press only
                // counts when it is enabled.
                const bool pressed = ImGui::Selectable(a.label, false, a.enabled ? 0 : ImGuiSelectableFlags_Disabled);
                if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                    ImGui::SetTooltip("%s", a.tooltip);
                if (pressed && a.enabled)
                    press_automatch(model, a);
            }
            ImGui::EndChild();
            ImGui::EndPopup();
        }
        return;
    }
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    if (neon_cta("##np_host", tr("Host Lobby"), ImVec2(190, 46), true, false))
        host_lobby(model);
    ImGui::SetCursorScreenPos(ImVec2(x + 190 + 10, y));
    if (ImGui::Button(tr("Network Settings"), ImVec2(170, 46)))
        network_settings(model);
    ImGui::SetCursorScreenPos(ImVec2(x + 190 + 10 + 170 + 10, y));
    if (ImGui::Button(tr("Refresh"), ImVec2(120, 46)))
        np_refresh_lobby_list(model);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr(kRefreshTip));
    const float right = x + w - 190;
    ImGui::SetCursorScreenPos(ImVec2(right, y));
    if (lan) {
        if (ImGui::Button(tr("Join Direct"), ImVec2(190, 46)))
            model->join_direct_open = 1;
        // LAN mode has no automatch control and no waiting line.
        return;
    }
    const bool pressed = neon_cta("##np_automatch", a.label, ImVec2(190, 46), a.enabled, false);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", a.tooltip);
    if (pressed && a.enabled)
        press_automatch(model, a);
    // While queued, the waiting count is centred under the 190 px control, 2 px below its 46 px
    // height.
    if (a.state == 1) {
        char waiting[48];
        std::snprintf(waiting, sizeof waiting, tr("%d waiting"), a.waiting);
        const ImVec2 size = ImGui::CalcTextSize(waiting);
        ImGui::SetCursorScreenPos(ImVec2(right + (190 - size.x) * 0.5f, y + 46 + 2));
        ImGui::TextColored(ui_color(theme.text_dim), "%s", waiting);
    }
}
