// The entries of a player's input-source combo: the list of pads is built first (a plain function), then
// drawn. Rebuilt every time the combo is open, so pads that come or go show on the next frame.
#include <cstdio>
#include <cstring>

#include "bindings/launcher_binds.h"
#include "imgui.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_input_sources.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_peripherals.h"
#include "launcher/launcher_player_devices.h"
#include "launcher/launcher_settings_ops.h"
#include "launcher_ui/ui_capture.h"
#include "launcher_ui/ui_controller_config.h"
#include "launcher_ui/ui_widgets.h"

namespace {

// True only when the model, its profile and the profile's id all exist and the id equals `id`, so
// a null model or a profile without an id matches no console.
bool profile_is(const LauncherModel *m, const char *id)
{
    return m && m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

// A null text is written as an empty string, and `snprintf` cuts a long text to fit `size` while
// still ending it with a terminator.
void copy(char *out, size_t size, const char *text)
{
    std::snprintf(out, size, "%s", text ? text : "");
}

// A null name, an empty name and the generic "Gamepad" are all shown as "Controller"; any other
// name is kept as it is.
const char *display_name(const char *name)
{
    return (!name || !*name || std::strcmp(name, "Gamepad") == 0) ? "Controller" : name;
}

// Returns the first pad whose GUID matches exactly. A null or empty GUID never matches, even when
// a pad also has an empty GUID.
const LauncherGamepad *pad_by_guid(const LauncherGamepad *pads, int count, const char *guid)
{
    if (!guid || !*guid)
        return nullptr;
    for (int i = 0; i < count; i++)
        if (std::strcmp(pads[i].guid, guid) == 0)
            return &pads[i];
    return nullptr;
}

// Appends unless the GUID is empty, already listed or the list is full.
void add(SourceEntry *out, int &n, const char *guid, const char *name, int32_t id, bool connected)
{
    if (!guid || !*guid || n >= kSourceEntryMax)
        return;
    for (int i = 0; i < n; i++)
        if (std::strcmp(out[i].guid, guid) == 0)
            return;
    // The name stored in the entry has already gone through display_name, so a generic or empty
    // name is listed as "Controller".
    SourceEntry &e = out[n++];
    copy(e.guid, sizeof e.guid, guid);
    copy(e.name, sizeof e.name, display_name(name));
    e.instance_id = id;
    e.connected = connected;
}

// Does no bounds check on `player`; every caller checks the range before calling.
bool player_on_pad(const LauncherModel *m, int player)
{
    return m->settings.player_source[player] == kLauncherSourceGamepad;
}

// Players 1 and 2 of the game's own console play as the game decides (launcher/launcher_player_devices.h).
bool game_decides(const LauncherModel *m, int player)
{
    return profile_is(m, "snes") && player >= 0 && player < kPlayerDeviceSlots;
}

// The game's slots that hold a pad: the connected pads offered in SDL's order, each to the slot of its
// player index first. A slot's pad switch is on for a gamepad player (choosing a source writes it so).
uint32_t game_filled_slots(const LauncherModel *m, const LauncherGamepad *pads, int pad_count)
{
    // Only players 0 and 1 feed the slot switches. The preferred list takes each pad's player
    // index in SDL's order and stops at kLauncherOpenGamepads pads.
    const bool enabled[kPlayerDeviceSlots] = {m->settings.player_source[0] == kLauncherSourceGamepad,
                                              m->settings.player_source[1] == kLauncherSourceGamepad};
    int32_t preferred[kLauncherOpenGamepads];
    int32_t count = 0;
    for (int i = 0; pads && i < pad_count && count < kLauncherOpenGamepads; i++)
        preferred[count++] = pads[i].player_index;
    // The result is a bit mask. Bit p is set when slot p holds a pad, and it is read as `mask >>
    // player & 1`.
    return player_devices_filled_slots(preferred, count, enabled);
}

// Choosing None or Keyboard rebuilds bindings only for the disc console. Other consoles need
// nothing more than the source change.
void after_simple_choice(LauncherModel *m)
{
    if (profile_is(m, "psx"))
        launcher_binds_refresh(m);
}

}  // namespace

int build_source_entries(const LauncherModel *m, int player, const LauncherGamepad *pads, int pad_count,
                         const SourceKnownPad *known, int known_count, SourceEntry out[kSourceEntryMax])
{
    // Entries are added in this order: the disc console's known pads, then the player's own pad,
    // then the live pads. Because add skips GUIDs already listed, the first entry for a GUID wins,
    // along with its name and connected flag.
    if (!m || player < 0 || player >= kLauncherMaxPlayers)
        return 0;
    // A null pad list is treated as zero pads, so the loops and pad_by_guid never read through it.
    if (!pads)
        pad_count = 0;
    int n = 0;
    if (profile_is(m, "psx")) {
        for (int k = 0; known && k < known_count; k++) {
            const SourceKnownPad &kp = known[k];
            const LauncherGamepad *live = pad_by_guid(pads, pad_count, kp.guid);
            const char *name = kp.name;
            // A live pad's name replaces the stored one unless the stored name was set by the user
            // or the live name is empty or "Gamepad". For example, stored "Pad 1" (not custom)
            // with live "DualShock" shows "DualShock".
            if (live && !kp.custom_name && live->name[0] && std::strcmp(live->name, "Gamepad") != 0)
                name = live->name;
            add(out, n, kp.guid, name, live ? live->instance_id : 0, live != nullptr);
        }
    }
    // The player's own pad is listed even while it is unplugged, so the chosen entry is always in the list
    // (marked disconnected).
    const char *own = m->settings.player_guid[player];
    if (player_on_pad(m, player) && own[0]) {
        const LauncherGamepad *live = pad_by_guid(pads, pad_count, own);
        // When the pad is unplugged, the instance id falls back to the model's pad_index for the
        // player, and the entry is marked not connected.
        add(out, n, own, m->pad_name[player], live ? live->instance_id : m->pad_index[player], live != nullptr);
    }
    for (int i = 0; i < pad_count; i++)
        add(out, n, pads[i].guid, pads[i].name, pads[i].instance_id, true);
    return n;
}

bool source_device_connected(const LauncherModel *m, int player, const LauncherGamepad *pads, int pad_count)
{
    if (!m || player < 0 || player >= kLauncherMaxPlayers)
        return false;
    // Keyboard counts as always connected, and None (or any other source) never does. For a
    // gamepad source, the check depends on the console.
    const int source = m->settings.player_source[player];
    if (source == kLauncherSourceKeyboard)
        return true;
    if (source != kLauncherSourceGamepad)
        return false;
    if (game_decides(m, player))
        return (game_filled_slots(m, pads, pad_count) >> player & 1u) != 0;
    if (!pads)
        return false;
    for (int i = 0; i < pad_count; i++) {
        // The NES matches a pad by slot or GUID through nes_source_selected; every other console
        // needs a non-empty stored GUID equal to a live pad's.
        if (profile_is(m, "nes") ? nes_source_selected(m, player, pads[i])
                                 : m->settings.player_guid[player][0] &&
                                       std::strcmp(m->settings.player_guid[player], pads[i].guid) == 0)
            return true;
    }
    return false;
}

bool source_reads_keyboard(const LauncherModel *m, int player, const LauncherGamepad *pads, int pad_count)
{
    if (!m || player < 0 || player >= kLauncherMaxPlayers)
        return false;
    const int source = m->settings.player_source[player];
    // Outside the game-decided slots, a gamepad player whose pad is not connected also reads the
    // keyboard.
    if (!game_decides(m, player))
        return source == kLauncherSourceKeyboard ||
               (source == kLauncherSourceGamepad && !source_device_connected(m, player, pads, pad_count));
    const uint32_t filled = game_filled_slots(m, pads, pad_count);
    // For the game-decided slots, the keyboard players come from both players' sources and which
    // slots the game filled, so one player's pad can change the other's answer.
    const uint32_t players = player_devices_keyboard_players(m->settings.player_source[0], m->settings.player_source[1],
                                                             (filled & 1u) != 0, (filled & 2u) != 0);
    return (players >> player & 1u) != 0;
}

void source_entry_label(const SourceEntry &entry, char *out, size_t size)
{
    // An unplugged entry gets the translated "(disconnected)" suffix; the label is cut to `size`.
    if (entry.connected)
        std::snprintf(out, size, "%s", entry.name);
    else
        std::snprintf(out, size, "%s %s", entry.name, tr("(disconnected)"));
}

bool source_guid_taken(const LauncherModel *m, int player, const char *guid)
{
    if (!m || !guid || !*guid)
        return false;
    // Only visible players who are on a pad are checked, and the asking player is skipped. A GUID
    // held by a hidden player counts as free.
    int visible = launcher_model_visible_player_count(m);
    for (int p = 0; p < visible && p < kLauncherMaxPlayers; p++)
        if (p != player && player_on_pad(m, p) && std::strcmp(m->settings.player_guid[p], guid) == 0)
            return true;
    return false;
}

bool nes_source_selected(const LauncherModel *m, int player, const LauncherGamepad &pad)
{
    if (!m || player < 0 || player >= kLauncherMaxPlayers || !player_on_pad(m, player))
        return false;
    // Two pads of one model share a GUID; the pad slot (instance id + 1) tells them apart when it is known.
    const int32_t slot = m->settings.pad_slot[player];
    // A slot of 0 means unknown, and the check falls back to GUID. Instance 0 is stored as slot 1.
    // The 64-bit compare keeps `instance_id + 1` from overflowing.
    if (slot != 0)
        return (int64_t)slot == (int64_t)pad.instance_id + 1;
    const char *guid = m->settings.player_guid[player];
    return guid[0] && pad.guid[0] && std::strcmp(guid, pad.guid) == 0;
}

void draw_source_selectables(LauncherModel *m, int player)
{
    if (!m || player < 0 || player >= kLauncherMaxPlayers)
        return;
    const int source = m->settings.player_source[player];

    // The None and Keyboard entries stay enabled for every player.
    if (ImGui::Selectable(tr("None"), source == kLauncherSourceNone)) {
        launcher_model_set_source(m, player, kLauncherSourceNone, 0, nullptr, nullptr);
        after_simple_choice(m);
    }
    // The mouse choice appears only for player 1 when the model offers a mouse. Both keyboard
    // entries there go through the mouse-source setter, and after_simple_choice is not called.
    if (m->mouse_offered && player == 0) {
        bool kb = source == kLauncherSourceKeyboard;
        if (ImGui::Selectable(tr("Keyboard + Mouse"), kb && m->settings.mouse_source))
            launcher_model_set_mouse_source(m, 1);
        if (ImGui::Selectable(tr("Keyboard"), kb && !m->settings.mouse_source))
            launcher_model_set_mouse_source(m, 0);
    } else if (ImGui::Selectable(tr("Keyboard"), source == kLauncherSourceKeyboard)) {
        launcher_model_set_source(m, player, kLauncherSourceKeyboard, 0, nullptr, nullptr);
        after_simple_choice(m);
    }

    // The NES path returns here: it skips known pads and the taken check, so two players may pick
    // the same pad.
    if (profile_is(m, "nes")) {
        // Every connected pad as SDL names it, none disabled.
        if (g_pad_count <= 0)
            ImGui::Selectable(tr("(no gamepad connected)"), false, ImGuiSelectableFlags_Disabled);
        for (int i = 0; i < g_pad_count; i++) {
            const LauncherGamepad &pad = g_pads[i];
            ImGui::PushID(i);
            if (text_selectable(pad.name, nes_source_selected(m, player, pad)))
                launcher_model_set_source(m, player, kLauncherSourceGamepad, pad.instance_id, pad.name, pad.guid);
            ImGui::PopID();
        }
        return;
    }

    // The static buffer is refilled each frame; known_count starts at 0 every call.
    static SourceKnownPad known[kSourceEntryMax];
    int known_count = 0;
    if (profile_is(m, "psx")) {
        int32_t total = launcher_binds_psx_known_count();
        for (int32_t k = 0; k < total && known_count < kSourceEntryMax; k++) {
            SourceKnownPad &kp = known[known_count];
            // Each entry is reset before it is filled. When a lookup fails, the count is not
            // advanced, so the next known pad reuses the slot.
            kp = SourceKnownPad{};
            if (!launcher_binds_psx_known_at(k, kp.guid, sizeof kp.guid, kp.name, sizeof kp.name))
                continue;
            kp.custom_name = launcher_binds_psx_name_is_custom(kp.guid) != 0;
            known_count++;
        }
    }
    SourceEntry entries[kSourceEntryMax];
    int n = build_source_entries(m, player, g_pads, g_pad_count, known, known_count, entries);
    // A gamepad player without a known pad (no GUID yet, none plugged in) still sees the choice, disabled
    // and marked disconnected: the entry the combo shows is always in the list.
    if (source == kLauncherSourceGamepad && !m->settings.player_guid[player][0]) {
        char label[96];
        std::snprintf(label, sizeof label, "%s %s", launcher_model_player_src_label(m, player), tr("(disconnected)"));
        text_selectable(label, true, ImGuiSelectableFlags_Disabled);
    }
    // The disconnected line above can still show together with this placeholder.
    if (n == 0) {
        ImGui::Selectable(tr("(no gamepad connected)"), false, ImGuiSelectableFlags_Disabled);
        return;
    }
    for (int i = 0; i < n; i++) {
        const SourceEntry &e = entries[i];
        char label[96];
        source_entry_label(e, label, sizeof label);
        // Selection compares GUID only, so two pads of one model that share a GUID both show as
        // selected.
        bool selected = source == kLauncherSourceGamepad && std::strcmp(m->settings.player_guid[player], e.guid) == 0;
        bool taken = source_guid_taken(m, player, e.guid);
        ImGui::PushID(i);
        bool chosen = text_selectable(label, selected, taken ? ImGuiSelectableFlags_Disabled : 0);
        ImGui::PopID();
        // A taken entry is drawn disabled, and a click on it is ignored as well.
        if (!chosen || taken)
            continue;
        launcher_model_set_source(m, player, kLauncherSourceGamepad, e.instance_id, e.name, e.guid);
        if (profile_is(m, "psx")) {
            launcher_binds_apply_psx_pad_profile(m, player);
            launcher_binds_refresh(m);
        } else if (profile_is(m, "n64")) {
            launcher_binds_refresh(m);
        } else if (profile_is(m, "snes")) {
            // The SNES pad profile takes the 1-based player number (player 0 passes 1), unlike the
            // disc console's call.
            launcher_binds_apply_snes_pad_profile(m, player + 1);
            launcher_binds_refresh(m);
        }
    }
}
