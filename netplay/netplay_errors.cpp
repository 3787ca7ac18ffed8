// Lobby error codes into texts (np_ingest_last_error).
#include "netplay/netplay_errors.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_settings_ops.h"

namespace {

// A code and the text netplay_status gets for it.
struct ErrorText {
    // Matched against the provider's code exactly, with strcmp.
    const char *code;
    const char *text;
};

// Codes looked at before the relay codes.
const ErrorText kEarlyTexts[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing — have guests rejoin, then retry Play."},
};

// Codes looked at after the relay codes.
const ErrorText kLateTexts[] = {
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy tirvo-net-server main."},
    {"connect_timeout_ice",
     "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
    {"local_not_ready", "Cannot start yet: select your copy of the game first."},
    {"peer_needs_files",
     "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

// Scans the table in order and returns the text of the first row whose code equals code, or
// nullptr when none does.
template <size_t N>
const char *text_of(const ErrorText (&table)[N], const char *code)
{
    for (const ErrorText &row : table)
        if (std::strcmp(row.code, code) == 0)
            return row.text;
    return nullptr;
}

// Formats one string into a char array, taking the size from the array type so the text is cut to
// fit. For example, a long code in "Lobby error: %s" is truncated at the field's end.
template <size_t N>
void put(char (&field)[N], const char *format, const char *text)
{
    std::snprintf(field, N, format, text);
}

// The text netplay_status gets for a code that is neither of the two rejected names.
void status_text(LauncherModel *model, const TirvoLauncherCNetplayCallbacks *np, const char *code)
{
    // Lookups run in this order: the early table, the relay texts, the late table, cooldown, then
    // the generic line. A code matched in an earlier step is never looked up further.
    if (const char *text = text_of(kEarlyTexts, code)) {
        put(model->netplay_status, "%s", text);
        return;
    }
    // A provider without uses_nat_traversal counts as not using NAT traversal. The flag picks the
    // wording of relay codes.
    const bool nat = np->uses_nat_traversal && np->uses_nat_traversal(np->user, 0) != 0;
    if (const char *text = launcher_model_relay_error_text(code, nat)) {
        put(model->netplay_status, "%s", text);
        return;
    }
    if (const char *text = text_of(kLateTexts, code)) {
        put(model->netplay_status, "%s", text);
        return;
    }
    if (std::strcmp(code, "cooldown") == 0) {
        // Shows the provider's automatch reason when it is non-empty, otherwise a fixed reason,
        // after "Matchmaking: ".
        const char *why = np->automatch_error ? np->automatch_error(np->user) : nullptr;
        put(model->netplay_status, "Matchmaking: %s", why && why[0] ? why : "Cooldown For Declining");
        return;
    }
    // An unknown code is shown raw, so "abc" gives "Lobby error: abc".
    put(model->netplay_status, "Lobby error: %s", code);
}

}  // namespace

void np_ingest_last_error(LauncherModel *model, const TirvoLauncherCNetplayCallbacks *table)
{
    if (!model || !table || !table->last_error)
        return;
    // A null or empty code means nothing to report, and clear_error is not called in that case.
    const char *current = table->last_error(table->user);
    if (!current || !current[0])
        return;
    // The provider's text lasts only until its next call, and wording a code may call it again.
    const std::string held = current;
    const char *code = held.c_str();
    // Empties the saved netplay name, so the Player Name modal reopens with its error line and no
    // saved name.
    if (std::strcmp(code, "name_rejected") == 0) {
        put(model->player_name_error, "%s", "That name can't be used. Please pick another one.");
        model->settings.netplay_name[0] = '\0';
        model->player_name_modal_open = 1;
        model->player_name_prompted = 1;
    } else if (std::strcmp(code, "lobby_name_rejected") == 0) {
        put(model->lobby_name_error, "%s", "That lobby name can't be used. Please rename the lobby.");
        // The typed lobby name is left alone, so the player can edit it in the reopened Host Lobby
        // modal.
        model->host_modal_open = 1;
    } else {
        status_text(model, table, code);
    }
    // Clearing comes last, after held has copied the code, and runs whichever branch was taken. A
    // table without clear_error gets no notice.
    if (table->clear_error)
        table->clear_error(table->user);
}
