// The room footer (Leave Lobby, Settings / Room Info, the host's PLAY or the guest's game-file button),
// the match start with its input delay and prediction, the launch of a started match and the game-file
// picker opened from the room.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "imgui.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_settings_ops.h"
#include "launcher_ui/ui_game_panel.h"
#include "launcher_ui/ui_theme.h"
#include "launcher_ui/ui_widgets.h"
#include "netplay/lobby.h"
#include "netplay/netplay_views.h"

namespace {

// Falls back to "ROM" when the model names no media word or an empty one; the word fills the
// picker title, labels and status texts.
const char *media_word(const LauncherModel *model)
{
    return model->media_word && model->media_word[0] ? model->media_word : "ROM";
}

// The reason the host's PLAY is disabled; null when it may start.
const char *play_block_reason(const LobbySnapshot &s)
{
    if (s.seated < 2)
        return "Waiting for another player to join";
    if (s.cannot_launch)
        return "Select your copy of the game first";
    if (s.missing_files > 0)
        return "Select the files this lobby's mods need first";
    if (s.not_ready > 0)
        return "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
    if (s.needs_files > 0)
        return "Waiting for every player to select the files this lobby's mods need";
    return nullptr;
}

void leave_lobby(LauncherModel *model, const TirvoLauncherCNetplayCallbacks *t)
{
    // Clearing the dismissal lets the "Game ROM needed" prompt ask again in the next room joined.
    lobby_forget_rom_dismissal();
    model->lan_lobby = 0;
    model->lobby_settings_open = 0;
    model->room_max_players = 0;
    // The caller has already checked t for null; only the leave_lobby callback is optional here.
    if (t->leave_lobby)
        t->leave_lobby(t->user, 0);
    // View 3 is shown after leaving, and lobby_list_requested is cleared after the switch so the
    // list is asked for again later.
    launcher_model_set_view(model, 3);
    model->lobby_list_requested = 0;
}

}  // namespace

int32_t np_auto_input_delay(int32_t latency_ms, bool rollback)
{
    // With rollback the delay comes from latency bands: 45 ms gives 4, 100 ms gives 7, and 200 ms
    // or more gives 10.
    if (rollback) {
        if (latency_ms < 50)
            return 4;
        if (latency_ms < 80)
            return 5;
        if (latency_ms < 120)
            return 7;
        if (latency_ms < 160)
            return 8;
        if (latency_ms < 200)
            return 9;
        return 10;
    }
    // Without rollback a latency of zero or below, meaning none known, gives 4.
    if (latency_ms <= 0)
        return 4;
    // The provider's figure may be anything up to INT32_MAX; the rounding must not overflow on it.
    return static_cast<int32_t>(std::min<int64_t>((int64_t{latency_ms} + 32) / 33 + 3, 20));
}

int32_t np_auto_input_prediction(int32_t input_delay)
{
    // A delay below 2 counts as 2, so the result runs 6..16: delay 4 gives 8 and delay 14 gives
    // 18, capped to 16.
    return std::min(std::max(input_delay, 2) + 4, 16);
}

void np_start_match(LauncherModel *model)
{
    const TirvoLauncherCNetplayCallbacks *t = launcher_model_netplay_table(model);
    if (!t)
        return;
    const bool rollback = model->rollback_enabled != 0;
    if (t->set_rollback_enabled)
        t->set_rollback_enabled(t->user, rollback ? 1 : 0);
    // Only remote seats count toward the highest latency; with none, latency stays 0 and either
    // mode starts at delay 4.
    int32_t latency = 0;
    if (t->seat_count && t->seat_at) {
        const int32_t n = t->seat_count(t->user);
        for (int32_t i = 0; i < n; i++) {
            LobbySeat seat{};
            if (t->seat_at(t->user, static_cast<uint32_t>(i), &seat) && !seat.is_self)
                latency = std::max(latency, seat.latency_ms);
        }
    }
    // The automatic delay is written to the model as well as the provider, and the prediction
    // below is derived from that value.
    if (!model->manual_input_delay && t->set_input_delay) {
        model->input_delay = np_auto_input_delay(latency, rollback);
        t->set_input_delay(t->user, model->input_delay);
    }
    // Prediction is set only with rollback, and only when the player has not chosen a manual
    // value.
    if (rollback && !model->manual_input_prediction && t->set_input_prediction) {
        model->input_prediction = np_auto_input_prediction(model->input_delay);
        t->set_input_prediction(t->user, model->input_prediction);
    }
    if (t->set_start_option) {
        // The start option is 1 unless start_option_check for 1 returns nonzero, in which case 0
        // is sent.
        int32_t flag = 1;
        if (t->start_option_check && t->start_option_check(t->user, 1) != 0)
            flag = 0;
        t->set_start_option(t->user, flag);
    }
    // A missing start_match callback is treated the same as a failed start.
    if (!t->start_match || t->start_match(t->user, &model->settings) != 0) {
        set_text(model->netplay_status, "Could not start lobby (need at least two players, or server rejected start).");
        return;
    }
    model->netplay_status[0] = '\0';
    // When the provider reports the launch ready at once, the match launches in this frame;
    // otherwise the status waits for it.
    if (t->launch_ready && t->launch_ready(t->user))
        np_try_launch(model);
    else
        set_text(model->netplay_status, "Starting match…");
}

void np_try_launch(LauncherModel *model)
{
    const TirvoLauncherCNetplayCallbacks *t = launcher_model_netplay_table(model);
    if (!t || !t->fetch_session)
        return;
    NetplaySession session{};
    // Nothing happens until the provider returns a session marked valid, so this may be called
    // again on later frames.
    if (!t->fetch_session(t->user, &session) || session.valid == 0)
        return;
    // Without a verified game copy the launch is refused: commit_launch is still called, but
    // action is not set.
    if (!launcher_model_can_launch(model)) {
        std::fprintf(stderr, "netplay: launch refused: no verified %s selected\n", media_word(model));
        std::snprintf(model->netplay_status, sizeof model->netplay_status, "Cannot start: select your %s first.",
                      media_word(model));
        if (t->commit_launch)
            t->commit_launch(t->user);
        return;
    }
    const TirvoLauncherCModCallbacks *mods = model->mods;
    // prepare_match returning 0 is failure; the status shows at most 140 bytes of the mod error so
    // it fits after its prefix.
    if (mods && mods->prepare_match && mods->prepare_match(mods->user, launcher_model_rom_path(model)) == 0) {
        const char *why = mods->last_error ? mods->last_error(mods->user) : nullptr;
        set_text(model->mod_error, why && why[0] ? why : "The mod operation failed.");
        std::snprintf(model->netplay_status, sizeof model->netplay_status, "Cannot start: %.140s", model->mod_error);
        return;
    }
    // The session is copied into the settings before commit_launch, and action 1 is set only after
    // both.
    std::memcpy(&model->settings.netplay_match, &session, sizeof session);
    if (t->commit_launch)
        t->commit_launch(t->user);
    model->action = 1;
}

void lobby_pick_game_rom(LauncherModel *model)
{
    char title[64];
    std::snprintf(title, sizeof title, "Select %s", media_word(model));
    const char *const *patterns = nullptr;
    int count = 0;
    const char *label = nullptr;
    // The model's own patterns take priority over the profile's; with neither, the picker opens
    // with no patterns, a count of 0 and no label.
    if (model->rom_patterns && model->rom_pattern_count > 0) {
        patterns = model->rom_patterns;
        count = model->rom_pattern_count;
        label = model->rom_filter_label;
    } else if (model->profile && model->profile->rom_patterns && model->profile->rom_pattern_count > 0) {
        patterns = model->profile->rom_patterns;
        count = model->profile->rom_pattern_count;
        label = model->profile->rom_filter_label;
    }
    request_rom_picker(model, title, patterns, count, label, false);
}

void draw_lobby_footer(LauncherModel *model, const LauncherTheme *theme, ImVec2 pos, float width)
{
    const TirvoLauncherCNetplayCallbacks *t = launcher_model_netplay_table(model);
    if (!t || !theme)
        return;
    LobbySnapshot snap;
    np_lobby_snapshot(model, t, &snap);

    // Leave Lobby sits at pos, 150 px wide; Settings follows after a 10 px gap, and the right-hand
    // control takes the last 210 px of width.
    ImGui::SetCursorScreenPos(pos);
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    const bool leave = ImGui::Button(tr("Leave Lobby"), ImVec2(150, 46));
    ImGui::PopStyleColor(4);
    // Returns right after leaving so nothing more is drawn for a room that has been left.
    if (leave) {
        leave_lobby(model, t);
        return;
    }

    const bool host = snap.local_is_host != 0;
    ImGui::SetCursorScreenPos(ImVec2(pos.x + 150 + 10, pos.y));
    // Unsyncing first makes the opened modal read the room settings again before showing them.
    if (ImGui::Button(tr(host ? "Settings" : "Room Info"), ImVec2(130, 46))) {
        lobby_settings_unsync();
        model->lobby_settings_open = 1;
    }
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal))
        ImGui::SetTooltip("%s", tr(host ? "Room address, match settings, and the mod plan"
                                        : "Room address and the settings the host chose"));

    const ImVec2 right(pos.x + width - 210, pos.y);
    ImGui::SetCursorScreenPos(right);
    if (host) {
        const char *reason = play_block_reason(snap);
        // The enable argument is true only when play_block_reason found nothing, and a click
        // starts the match.
        if (neon_cta("##lobby_play", tr("PLAY"), ImVec2(210, 46), reason == nullptr, true))
            np_start_match(model);
        // AllowWhenDisabled lets the block reason show while PLAY cannot be pressed.
        if (reason && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", tr(reason));
    } else if (snap.cannot_launch) {
        char label[96];
        std::snprintf(label, sizeof label, tr("Select %s…"), media_word(model));
        if (neon_cta("##lobby_select_rom", label, ImVec2(210, 46), true, true))
            lobby_pick_game_rom(model);
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", tr("The match cannot start until you select your copy of the game."));
    } else {
        const char *waiting = tr("Waiting for the host to start…");
        // Centres the text inside the 46 px row height used by the buttons.
        ImGui::SetCursorScreenPos(ImVec2(right.x, pos.y + (46 - ImGui::GetTextLineHeight()) * 0.5f));
        ImGui::PushStyleColor(ImGuiCol_Text, ui_color(theme->text_dim));
        ImGui::TextUnformatted(waiting);
        ImGui::PopStyleColor();
    }
}
