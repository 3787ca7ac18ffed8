// The launcher's side of the disc console's and the 64-bit console's pads in input.ini: gamepad players are
// tied to pads by GUID, and this module keeps those ties sound as pads come and go (the disc console's
// per-frame sync and its preparation at Play), follows the pads' names between the connected devices and
// the store, and remembers, renames and forgets pads. "Gamepad", the name a pad gets when it has none, counts
// as no name here. Main thread only.
#include "bindings/launcher_binds.h"

#include <cstring>

#include "bindings/bind_text.h"
#include "bindings/n64_pad_binds.h"
#include "bindings/psx_binds.h"
#include "bindings/psx_pad_binds.h"
#include "launcher/launcher_input_sources.h"
#include "launcher/launcher_peripherals.h"

namespace {

constexpr int32_t kNameSize = 64;
constexpr int32_t kGuidSize = 40;

// A null, empty or "Gamepad" name is not proper, so a pad that reports only the default name never
// replaces a stored or derived name.
bool proper_name(const char *name)
{
    return name && name[0] && std::strcmp(name, "Gamepad") != 0;
}

// False for a null model, a missing profile or a profile without an id, so every public entry
// point does nothing before a profile is loaded.
bool console_is(const LauncherModel *model, BindConsole console)
{
    return model && model->profile && model->profile->id && launcher_binds_console(model) == console;
}

bool player_in_range(int32_t player)
{
    // Players are numbered from 1 here, while the model's arrays are indexed from 0; callers
    // subtract one.
    return player >= 1 && player <= kLauncherMaxPlayers;
}

// Some player other than `index` is on Gamepad with this (non-empty) GUID.
bool guid_in_use(const LauncherModel *model, int32_t index, const char *guid)
{
    // An empty GUID never counts as in use, so players without a GUID never block one another.
    if (!guid || !guid[0])
        return false;
    for (int32_t other = 0; other < kLauncherMaxPlayers; other++) {
        if (other != index && launcher_binds_on_gamepad(model, other) &&
            std::strcmp(launcher_binds_guid(model, other), guid) == 0)
            return true;
    }
    return false;
}

void set_pad_name(LauncherModel *model, int32_t index, const char *name)
{
    bind_copy(model->pad_name[index], sizeof model->pad_name[index], name);
}

void take_pad(LauncherModel *model, int32_t index, const LauncherGamepad &pad)
{
    // After this the player's GUID, instance id and name are the pad's, so launcher_binds_guid
    // returns the pad's GUID from then on.
    launcher_model_set_source(model, index, kLauncherSourceGamepad, pad.instance_id, pad.name, pad.guid);
}

const LauncherGamepad *pad_with_guid(const LauncherGamepad *pads, int32_t count, const char *guid)
{
    // Returns null when pads is null or the GUID is empty, which is how the sync treats a player
    // as unplugged when no pads are connected.
    for (int32_t i = 0; pads && guid[0] && i < count; i++) {
        if (std::strcmp(pads[i].guid, guid) == 0)
            return &pads[i];
    }
    return nullptr;
}

// ---- the disc console's per-frame sync ----

// A connected pad with a GUID no other player holds, else the first pad.
void assign_connected(LauncherModel *model, int32_t index, const LauncherGamepad *pads, int32_t count)
{
    // Pads without a GUID are passed over; example: player 0 holds GUID A, pads are [A, B], so
    // player 1 gets B; with pads [A] alone, player 1 falls back to A as well.
    for (int32_t i = 0; i < count; i++) {
        if (pads[i].guid[0] && !guid_in_use(model, index, pads[i].guid)) {
            take_pad(model, index, pads[i]);
            return;
        }
    }
    // Needs count of at least one; the sync calls this only when pads is non-null and count is
    // positive.
    take_pad(model, index, pads[0]);
}

// Without connected pads: the first remembered pad no other player holds, by its name or its GUID's.
void assign_remembered(LauncherModel *model, int32_t index, const char *ini)
{
    // If nothing is remembered, or every remembered GUID is held, the player keeps an empty GUID
    // and the sync skips it.
    const int32_t known = tvu_psx_pad_binds_known_count(ini);
    for (int32_t k = 0; k < known; k++) {
        char guid[kGuidSize] = {};
        char name[kNameSize] = {};
        if (!tvu_psx_pad_binds_known_at(ini, k, guid, sizeof guid, name, sizeof name) ||
            guid_in_use(model, index, guid))
            continue;
        if (!proper_name(name))
            launcher_binds_derived_pad_name(guid, name);
        // Instance id 0 is the same "no instance" value that follow_unplugged sets.
        launcher_model_set_source(model, index, kLauncherSourceGamepad, 0, name, guid);
        return;
    }
}

// The player's pad is connected: its instance id, and its device name unless the user named it.
void follow_connected(LauncherModel *model, int32_t index, const LauncherGamepad &pad, const char *ini)
{
    const char *guid = launcher_binds_guid(model, index);
    // The instance id is refreshed every frame, even when the name is left alone.
    model->pad_index[index] = pad.instance_id;
    // Not custom: a proper device name replaces the model's name, and input.ini is written only
    // when the copy differs, so a steady name is remembered once rather than on every frame.
    if (!tvu_psx_pad_binds_name_is_custom(ini, guid)) {
        if (!proper_name(pad.name))
            return;
        char before[kNameSize];
        bind_copy(before, sizeof before, model->pad_name[index]);
        set_pad_name(model, index, pad.name);
        if (std::strcmp(before, model->pad_name[index]) != 0)
            tvu_psx_pad_binds_remember(ini, guid, pad.name, -1);
        return;
    }
    // Custom: the stored name wins; if the store gives back nothing, the model's name is kept.
    char stored[kNameSize] = {};
    tvu_psx_pad_binds_name(ini, guid, stored, sizeof stored);
    if (stored[0])
        set_pad_name(model, index, stored);
}

// The player's pad is not connected: the remembered name, else a name from the GUID; no instance.
void follow_unplugged(LauncherModel *model, int32_t index, const char *ini)
{
    const char *guid = launcher_binds_guid(model, index);
    char stored[kNameSize] = {};
    tvu_psx_pad_binds_name(ini, guid, stored, sizeof stored);
    // Order of preference: a proper stored name, then a proper name already in the model, then one
    // derived from the GUID.
    if (proper_name(stored))
        set_pad_name(model, index, stored);
    else if (!proper_name(model->pad_name[index]))
        launcher_binds_derived_pad_name(guid, model->pad_name[index]);
    model->pad_index[index] = 0;
}

// ---- the disc console at Play ----

// Player `index` (not the first) takes the first pad whose GUID no earlier gamepad player holds, else the
// first pad; a pad without a GUID is never held.
void assign_for_launch(LauncherModel *model, int32_t index, const LauncherGamepad *pads, int32_t count)
{
    // Player 0 skips the loop and takes pads[0]. Unlike the per-frame sync, only earlier players
    // are checked. Example: players 0 and 1 on A, pads [A, B, C], so player 2 gets B.
    for (int32_t i = 0; i < count && index > 0; i++) {
        bool held = false;
        for (int32_t earlier = 0; earlier < index && !held; earlier++) {
            const char *guid = launcher_binds_guid(model, earlier);
            // An earlier player with an empty GUID never holds a pad, and a pad with an empty GUID
            // never matches a held one, so it can be taken.
            held = launcher_binds_on_gamepad(model, earlier) && guid[0] && std::strcmp(guid, pads[i].guid) == 0;
        }
        if (!held) {
            take_pad(model, index, pads[i]);
            return;
        }
    }
    // Needs count of at least one; it is called only when pads are available.
    take_pad(model, index, pads[0]);
}

// The name a pad is remembered by at Play: a custom name stands; otherwise the connected device's.
void launch_name(LauncherModel *model, int32_t index, bool custom, const LauncherGamepad *pads, int32_t count,
                 const char *ini, char name[kNameSize])
{
    const char *guid = launcher_binds_guid(model, index);
    // A custom name is read from the store, or derived if the store has none; the model is not
    // touched.
    if (custom) {
        tvu_psx_pad_binds_name(ini, guid, name, kNameSize);
        if (!name[0])
            launcher_binds_derived_pad_name(guid, name);
        return;
    }
    if (proper_name(model->pad_name[index]))
        bind_copy(name, kNameSize, model->pad_name[index]);
    else
        launcher_binds_derived_pad_name(guid, name);
    // Any non-empty name of the connected device with this GUID overrides the name and is copied
    // back into the model with its instance id. pads is null when none are available.
    for (int32_t i = 0; pads && i < count; i++) {
        if (std::strcmp(pads[i].guid, guid) == 0 && pads[i].name[0]) {
            bind_copy(name, kNameSize, pads[i].name);
            set_pad_name(model, index, name);
            model->pad_index[index] = pads[i].instance_id;
            return;
        }
    }
}

int32_t clamped_deadzone(const LauncherModel *model, int32_t index)
{
    const int32_t percent = model->settings.player_deadzone[index];
    // Example: -5 becomes 0, 130 becomes 100, 40 stays 40; the model's setting itself is left
    // unchanged.
    return percent < 0 ? 0 : percent > 100 ? 100 : percent;
}

// ---- save and forget, shared by both consoles ----

typedef void (*SaveProfileFn)(const char *path, const char *guid, const char *name, int32_t custom,
                              int32_t deadzone);
typedef int32_t (*NameIsCustomFn)(const char *path, const char *guid);
typedef void (*DeleteFn)(const char *path, const char *guid);
typedef void (*RenameFn)(const char *path, const char *guid, const char *name);

// Remembers a gamepad player's pad by its proper name (or the GUID's), keeping its custom flag.
bool save_pad(LauncherModel *model, int32_t player, const char *ini, SaveProfileFn save, NameIsCustomFn is_custom)
{
    const int32_t index = player - 1;
    const char *guid = launcher_binds_guid(model, index);
    // Returns false for keyboard players and for empty GUIDs, so the caller then skips redisplay
    // or refresh.
    if (!launcher_binds_on_gamepad(model, index) || !guid[0])
        return false;
    char name[kNameSize];
    if (proper_name(model->pad_name[index]))
        bind_copy(name, sizeof name, model->pad_name[index]);
    else
        launcher_binds_derived_pad_name(guid, name);
    // The custom flag is read from the store and written back unchanged, and the model gets
    // exactly the saved name, so the display matches input.ini.
    save(ini, guid, name, is_custom(ini, guid), clamped_deadzone(model, index));
    set_pad_name(model, index, name);
    return true;
}

void rename_pad(LauncherModel *model, int32_t player, const char *name, const char *ini, RenameFn rename)
{
    const char *guid = launcher_binds_guid(model, player - 1);
    // Only the GUID is checked, not whether the player is on Gamepad. The store is renamed before
    // the model.
    if (!name || !name[0] || !guid[0])
        return;
    rename(ini, guid, name);
    set_pad_name(model, player - 1, name);
}

// Forgets the player's pad; every gamepad player on it becomes a keyboard player.
void forget_pad(LauncherModel *model, int32_t player, const char *ini, DeleteFn forget)
{
    char guid[kGuidSize];
    // The GUID is copied because the loop turns this very player into a keyboard player, after
    // which the model's GUID for it is no longer the pad's.
    bind_copy(guid, sizeof guid, launcher_binds_guid(model, player - 1));
    if (!guid[0])
        return;
    forget(ini, guid);
    // Covers every player, not only the visible ones.
    for (int32_t index = 0; index < kLauncherMaxPlayers; index++) {
        if (launcher_binds_on_gamepad(model, index) && std::strcmp(launcher_binds_guid(model, index), guid) == 0)
            launcher_model_set_source(model, index, kLauncherSourceKeyboard, 0, nullptr, nullptr);
    }
    launcher_binds_refresh(model);
}

}  // namespace

void launcher_binds_sync_psx_pad_sources(LauncherModel *model, const LauncherGamepad *pads, int32_t count)
{
    if (!console_is(model, BindConsole::Psx))
        return;
    // Only visible players are synced each frame; hidden players keep their state.
    const int32_t players = launcher_model_visible_player_count(model);
    const bool available = pads && count > 0;
    const char *ini = launcher_binds_psx_input_ini();
    for (int32_t index = 0; index < players && index < kLauncherMaxPlayers; index++) {
        if (!launcher_binds_on_gamepad(model, index))
            continue;
        if (!launcher_binds_guid(model, index)[0]) {
            if (available)
                assign_connected(model, index, pads, count);
            else
                assign_remembered(model, index, ini);
        }
        // Still no GUID: no pad was connected and nothing usable was remembered.
        if (!launcher_binds_guid(model, index)[0])
            continue;
        // With no pads connected, pad_with_guid returns null, so every player goes the unplugged
        // way.
        const LauncherGamepad *pad = pad_with_guid(pads, count, launcher_binds_guid(model, index));
        if (pad)
            follow_connected(model, index, *pad, ini);
        else
            follow_unplugged(model, index, ini);
    }
}

// Covers all players, visible or not. Remembered pads are not consulted here, so a player without
// a GUID and without connected pads is skipped.
void launcher_binds_prepare_psx_launch(LauncherModel *model, const LauncherGamepad *pads, int32_t count)
{
    if (!console_is(model, BindConsole::Psx))
        return;
    const bool available = pads && count > 0;
    const char *ini = launcher_binds_psx_input_ini();
    for (int32_t index = 0; index < kLauncherMaxPlayers; index++) {
        if (!launcher_binds_on_gamepad(model, index))
            continue;
        if (!launcher_binds_guid(model, index)[0] && available)
            assign_for_launch(model, index, pads, count);
        const char *guid = launcher_binds_guid(model, index);
        if (!guid[0])
            continue;
        // The custom flag is read before saving so that the save keeps it.
        const bool custom = tvu_psx_pad_binds_name_is_custom(ini, guid) != 0;
        char name[kNameSize] = {};
        // pads is passed as null when none are available, so launch_name does no device matching.
        launch_name(model, index, custom, available ? pads : nullptr, count, ini, name);
        // Every gamepad player with a GUID is written to the store on each launch, along with the
        // clamped deadzone.
        tvu_psx_pad_binds_save_profile(ini, guid, name, custom ? 1 : 0, clamped_deadzone(model, index));
    }
}

void launcher_binds_hydrate_psx_pad_names(LauncherModel *model)
{
    if (!console_is(model, BindConsole::Psx))
        return;
    const char *ini = launcher_binds_psx_input_ini();
    for (int32_t index = 0; index < kLauncherMaxPlayers; index++) {
        const char *guid = launcher_binds_guid(model, index);
        // Only names that are not proper are filled in; instance ids and deadzones are left alone.
        if (!launcher_binds_on_gamepad(model, index) || !guid[0] || proper_name(model->pad_name[index]))
            continue;
        char stored[kNameSize] = {};
        tvu_psx_pad_binds_name(ini, guid, stored, sizeof stored);
        if (proper_name(stored))
            set_pad_name(model, index, stored);
        else
            launcher_binds_derived_pad_name(guid, model->pad_name[index]);
    }
}

void launcher_binds_apply_psx_pad_profile(LauncherModel *model, int32_t index)
{
    if (!console_is(model, BindConsole::Psx))
        return;
    // Out-of-range indices are clamped rather than rejected: -1 becomes 0, and any index past the
    // end becomes the last player.
    index = index < 0 ? 0 : index > kLauncherMaxPlayers - 1 ? kLauncherMaxPlayers - 1 : index;
    const char *guid = launcher_binds_guid(model, index);
    if (!launcher_binds_on_gamepad(model, index) || !guid[0])
        return;
    const char *ini = launcher_binds_psx_input_ini();
    char stored[kNameSize] = {};
    tvu_psx_pad_binds_name(ini, guid, stored, sizeof stored);
    if (proper_name(stored))
        set_pad_name(model, index, stored);
    // The stored deadzone replaces the setting unclamped; it is clamped only when written back.
    model->settings.player_deadzone[index] = tvu_psx_pad_binds_deadzone(ini, guid);
    // reload_player_display takes the 1-based player number.
    reload_player_display(model, index + 1);
}

void launcher_binds_save_psx_gamepad(LauncherModel *model, int32_t player)
{
    // On success the disc console redisplays just this player, while the 64-bit console refreshes
    // all its binds.
    if (console_is(model, BindConsole::Psx) && player_in_range(player) &&
        save_pad(model, player, launcher_binds_psx_input_ini(), tvu_psx_pad_binds_save_profile,
                 tvu_psx_pad_binds_name_is_custom))
        reload_player_display(model, player);
}

void launcher_binds_save_n64_gamepad(LauncherModel *model, int32_t player)
{
    if (console_is(model, BindConsole::N64) && player_in_range(player) &&
        save_pad(model, player, launcher_binds_n64_input_ini(), tvu_n64_pad_binds_save_profile,
                 tvu_n64_pad_binds_name_is_custom))
        launcher_binds_refresh(model);
}

void launcher_binds_rename_psx_gamepad(LauncherModel *model, int32_t player, const char *name)
{
    if (console_is(model, BindConsole::Psx) && player_in_range(player))
        rename_pad(model, player, name, launcher_binds_psx_input_ini(), tvu_psx_pad_binds_rename);
}

void launcher_binds_rename_n64_gamepad(LauncherModel *model, int32_t player, const char *name)
{
    if (console_is(model, BindConsole::N64) && player_in_range(player))
        rename_pad(model, player, name, launcher_binds_n64_input_ini(), tvu_n64_pad_binds_rename);
}

void launcher_binds_delete_psx_gamepad(LauncherModel *model, int32_t player)
{
    if (console_is(model, BindConsole::Psx) && player_in_range(player))
        forget_pad(model, player, launcher_binds_psx_input_ini(), tvu_psx_pad_binds_delete);
}

void launcher_binds_delete_n64_gamepad(LauncherModel *model, int32_t player)
{
    if (console_is(model, BindConsole::N64) && player_in_range(player))
        forget_pad(model, player, launcher_binds_n64_input_ini(), tvu_n64_pad_binds_delete);
}

void launcher_binds_save_psx_keyboard(LauncherModel *model, int32_t player)
{
    if (!console_is(model, BindConsole::Psx) || !player_in_range(player))
        return;
    // The whole keyboard bind file is saved; player is used only for the range check and the
    // redisplay.
    tvu_psx_binds_save(launcher_binds_file(BindConsole::Psx));
    reload_player_display(model, player);
}

int32_t launcher_binds_psx_known_count()
{
    // Thin pass-throughs to the disc console's store in input.ini, for callers that list
    // remembered pads.
    return tvu_psx_pad_binds_known_count(launcher_binds_psx_input_ini());
}

int32_t launcher_binds_psx_known_at(int32_t index, char *guid_out, int32_t guid_capacity, char *name_out,
                                    int32_t name_capacity)
{
    return tvu_psx_pad_binds_known_at(launcher_binds_psx_input_ini(), index, guid_out, guid_capacity, name_out,
                                      name_capacity);
}

int32_t launcher_binds_psx_name_is_custom(const char *guid)
{
    // A null or empty GUID gives 0 without reading the store.
    if (!guid || !guid[0])
        return 0;
    return tvu_psx_pad_binds_name_is_custom(launcher_binds_psx_input_ini(), guid);
}
