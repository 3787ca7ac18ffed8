// The netplay views that the launcher frame reaches through its netplay table: the mode page (view 8),
// the lobby browser (view 3) with its lobby list, players online and server chat, the sign-in page
// (view 9), the browser bar of the footer, the player-name button of the top bar, and the netplay modals
// (player name, network settings, join lobby, join direct, ignored & blocked, report). Every action goes
// to the netplay provider's table (launcher_model_netplay_table); the views keep no protocol state.
// Threading: the launcher's main thread only, inside an ImGui frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "launcher/launcher_model.h"

struct LauncherTheme;
struct ImVec2;

// Copies a text into a fixed field, cut to fit and always ended; null reads as empty.
template <size_t N> void set_text(char (&out)[N], const char *text)
{
    std::snprintf(out, N, "%s", text ? text : "");
}

// ---- the browser and its helpers (netplay_browser.cpp) ----

// The name other players see: the signed-in account's name when the provider reports sign-in state 2 and
// a non-empty name, else settings.netplay_name. Never null.
const char *np_effective_name(const LauncherModel *model);
// Rebuilds host_addresses from the provider's local addresses (at most 8, no repeats), then host_address
// and preferred_address: the preferred entry while it is still offered, else the first; "Unavailable"
// when the provider offers none.
void np_refresh_host_ip(LauncherModel *model);
// Connects when not connected or connecting, asks for the lobby list and marks it asked for.
void np_connect_and_list(LauncherModel *model);
// Asks for the lobby list anew: the LAN list (the provider's list mode set to LAN, its status cleared) in
// LAN mode, else through np_connect_and_list; no lobby stays selected.
void np_refresh_lobby_list(LauncherModel *model);
// Joins the row lobby_selected points at (a locked row opens the Join Lobby modal instead).
void np_join_selected(LauncherModel *model);
// The display-size combo at the top of the netplay views (nothing unless the game offers two sizes or more).
void np_view_size_combo(LauncherModel *model);
// One selectable card of the mode page; true when clicked.
bool np_mode_card(const LauncherTheme &theme, const char *id, const char *title, const char *body, float width,
                  bool highlighted);
void draw_netplay_mode_page(LauncherModel *model, const LauncherTheme &theme);
void draw_netplay(LauncherModel *model, const LauncherTheme &theme);
void draw_netplay_signin_page(LauncherModel *model, const LauncherTheme &theme);
// Moves to the room view while the player is in a lobby, and back to the browser when that ends.
void np_sync_lobby_view(LauncherModel *model);
void np_draw_name_button(LauncherModel *model, const LauncherTheme &theme, float x, float y);
// The clock the timed lines of the mode and sign-in pages read (seconds); null restores ImGui's clock.
void np_set_clock(double (*clock)());
double np_now();
// Forgets what the views remember for the run (network settings read, sign-in timers): each launcher run
// and each test start anew.
void np_views_forget_run_state();

// ---- people (netplay_people.cpp) ----

// The send, count and line slots of one chat (server or room) with the provider's user pointer.
struct ChatPanelIo {
    void *user;
    int32_t (*send)(void *user, const char *text);
    int32_t (*count)(void *user);
    int32_t (*line_at)(void *user, uint32_t index, ChatLine *line);
};
void draw_chat_panel(LauncherModel *model, const LauncherTheme &theme, const ChatPanelIo &io, const char *id,
                     const char *title, const char *empty_text, const char *hint, const char *send_failed, char *input,
                     size_t input_size, uint32_t *last_sequence, uint8_t *refocus);
// The right-click menu of the last drawn item (online mode only): ignore, block, report, the list.
void np_player_menu(LauncherModel *model, const LauncherTheme &theme, const char *account_id, const char *name,
                    const char *message_id);
void draw_netplay_player_modal(LauncherModel *model, const LauncherTheme &theme);
void draw_netplay_report_modal(LauncherModel *model, const LauncherTheme &theme);
// A country's flag for a two-letter code (either case) and a 6 px gap; nothing for any other code.
void np_draw_country_flag(const LauncherTheme &theme, const char *code);
// The report reasons: the key sent and the label shown.
struct NpReportReason {
    const char *key;
    const char *label;
};
extern const NpReportReason kReasons[7];

// ---- dialogs (netplay_dialogs.cpp) ----

void draw_netplay_network_settings_modal(LauncherModel *model, const LauncherTheme &theme);
void draw_netplay_join_modal(LauncherModel *model, const LauncherTheme &theme);
void draw_netplay_join_direct_modal(LauncherModel *model, const LauncherTheme &theme);
void draw_netplay_moderation_modal(LauncherModel *model, const LauncherTheme &theme);
// "Join Direct" is offered only for a non-empty host and a port of digits only, 1..65535, that together
// fit a lobby row's id as "lan:host:port".
bool np_join_direct_ready(const char *host, const char *port);
// Every netplay modal in the frame's order.
void np_draw_modals(LauncherModel *model, const LauncherTheme &theme);

// ---- the browser bar (netplay_browser_bar.cpp) ----

// Joins an automatch queue ("" the server's default); the reason of a refusal goes to netplay_status.
void np_automatch_queue(LauncherModel *model, const char *queue_id);
void np_draw_browser_bar(LauncherModel *model, const LauncherTheme &theme, float x, float y, float w);
