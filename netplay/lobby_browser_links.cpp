// Connecting for the lobby list and joining an automatch queue.
#include "netplay/lobby_browser_links.h"

#include <cstdio>

#include "imgui.h"
#include "launcher/launcher_i18n.h"
#include "launcher_ui/ui_emoji.h"

void np_connect_and_list(LauncherModel *model)
{
    // Every callback is optional: each is checked for null before its call, and with no table
    // nothing is done.
    const TirvoLauncherCNetplayCallbacks *t = launcher_model_netplay_table(model);
    if (!t)
        return;
    // The player name is passed on every call when one is set, before any connect or list request.
    if (model->settings.netplay_name[0] && t->set_player_name)
        t->set_player_name(t->user, model->settings.netplay_name);
    const bool connected = t->is_connected && t->is_connected(t->user);
    bool connecting = false;
    if (t->is_connecting)
        connecting = t->is_connecting(t->user) != 0;
    // A connect is issued only when the provider is neither connected nor connecting, so repeated
    // calls while a connection is pending do not start another.
    if (!connected && !connecting && t->connect)
        t->connect(t->user);
    // The list refresh is requested even while still connecting; lobby_list_requested records that
    // a list was asked for.
    if (t->refresh_lobbies)
        t->refresh_lobbies(t->user);
    model->lobby_list_requested = 1;
    // The status is set only when not yet connected; when already connected it is left as it was.
    if (!connected)
        std::snprintf(model->netplay_status, sizeof model->netplay_status, "%s", "Connecting to lobby server…");
}

void np_automatch_queue(LauncherModel *model, const char *id)
{
    const TirvoLauncherCNetplayCallbacks *t = launcher_model_netplay_table(model);
    if (!t || !t->join_automatch)
        return;
    // A nonzero return is failure; the provider's own reason is shown when it gives a non-empty
    // one, else a fixed text.
    if (t->join_automatch(t->user, id ? id : "") != 0) {
        const char *why = t->automatch_error ? t->automatch_error(t->user) : nullptr;
        std::snprintf(model->netplay_status, sizeof model->netplay_status, "%s",
                      why && why[0] ? why : "Could not join the automatch queue.");
    } else {
        model->netplay_status[0] = '\0';
    }
}

// The display-size choice draws nothing here.
void np_room_display_size(LauncherModel *, const LauncherTheme &) {}

void np_room_member_name(LauncherModel *, const LauncherTheme &, const LobbySeat &seat)
{
    char name[256];
    // The seat name goes through emoji_display into a 256-byte buffer before it is drawn.
    emoji_display(seat.name, name, sizeof name);
    ImGui::TextUnformatted(name);
}

void np_room_chat_panel(LauncherModel *, const LauncherTheme &, const TirvoLauncherCNetplayCallbacks *)
{
    // The chat panel shows only the translated heading.
    ImGui::TextUnformatted(launcher_i18n_text("CHAT"));
}
