// The SNES gamepad layout and pad profiles in config.ini, the launcher's side of what the host reads from
// [GamepadMap]; the SNES pad store description and wrappers; the older button words. Main thread only.
#include "bindings/snes_pad_binds.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "bindings/bind_store_file.h"
#include "bindings/bind_text.h"
#include "bindings/launcher_binds.h"
#include "launcher/config_ini.h"
#include "launcher/launcher_ini.h"
#include "launcher/launcher_input_sources.h"

namespace {

// The pad store's keys in row order; rows 0 to 3 are the four d-pad rows the description below
// marks, starting at row 0.
const char *const kSnesPadKeyName[12] = {
    "up", "down", "left", "right", "select", "start", "a", "b", "x", "y", "l", "r",
};
// SDL names the buttons by position: the SNES A (east) is SDL's "b", its B (south) SDL's "a".
const char *const kSnesPadDefaults[12] = {
    "dpup", "dpdown", "dpleft", "dpright", "back", "start", "b", "a", "y", "x", "leftshoulder", "rightshoulder",
};
// Header of a new pad file; unlike the disc console's seed it holds no [controller] block.
const char kSnesSeed[] =
    "; corvane input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n";

// An older button word and the SDL gamepad name it stands for.
struct LegacyToken {
    const char *token;
    const char *sdl_name;
};
// Matched after lower-casing by tvu_snes_pad_binds_legacy_token; several older words give the same
// name, so "l1" and "lb" both become "leftshoulder".
const LegacyToken kLegacyToken[19] = {
    {"dpadup", "dpup"},   {"dpaddown", "dpdown"},    {"dpadleft", "dpleft"},        {"dpadright", "dpright"},
    {"a", "a"},           {"b", "b"},                {"x", "x"},                    {"y", "y"},
    {"back", "back"},     {"start", "start"},        {"guide", "guide"},            {"l1", "leftshoulder"},
    {"lb", "leftshoulder"}, {"r1", "rightshoulder"}, {"rb", "rightshoulder"},       {"l2", "lefttrigger"},
    {"r2", "righttrigger"}, {"l3", "leftstick"},     {"r3", "rightstick"},
};

// ---- the config.ini layout and profiles ----

const char kUnbound[] = "(unbound)";
// Section of the active layouts: one Controls key per player, each a comma-separated list of
// twelve names in config slot order.
const char kGamepadMap[] = "GamepadMap";
// Indexed by player_index: 0 is player 1, 1 is player 2.
const char *const kLayoutKey[2] = {"Controls", "ControlsP2"};
constexpr int32_t kProfileTextSize = 768;  // a joined layout or a stored Controls text: at most 767 characters
constexpr int32_t kPadNameSize = 64;
// Dead zone in percent that applying a profile sets when the profile stores no Deadzone value.
constexpr int32_t kNoProfileDeadzone = 10;

// The name the host reads for each SDL gamepad button 0..14 (south, east, west, north, Back, Guide, Start,
// the sticks, the shoulders, the d-pad); the triggers are axes 4 and 5.
const char *const kSdlButtonName[15] = {
    "A", "B", "X", "Y", "Back", "Guide", "Start", "L3", "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight",
};

struct LabelOfName {
    const char *name;
    const char *label;
};
// Looked up case-insensitively by snes_gamepad_label, first match wins; "Lb" shows as "L1" and
// "Rb" as "R1", and a name not listed, such as "A", shows as written.
const LabelOfName kLabelOfName[] = {
    {"L1", "L1"},       {"Lb", "L1"},         {"R1", "R1"},       {"Rb", "R1"},         {"L2", "L2"},
    {"L3", "L3"},       {"R2", "R2"},         {"R3", "R3"},       {"Back", "Back"},     {"Guide", "Guide"},
    {"Start", "Start"}, {"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
    {"DpadRight", "D-Pad Right"},
};

// The value of the last line that sets key in a section of that name, in the game's reading of its files
// (config.ini with its includes, then config.local.ini); false when there is none.
bool last_config_value(std::string_view section, std::string_view key, std::string *value)
{
    ConfigIniRead read;
    // A fresh read is filled for every lookup; nothing is cached between calls.
    launcher_binds_read_settings(&read);
    return config_ini_value(read, section, key, value);
}

// Fills the slots from a Controls value, from slot 0 on: at most twelve comma-separated names.
void fill_layout(std::string_view value, char out[kSnesGamepadSlots][kSnesGamepadNameSize])
{
    // Everything from the first "#" is a comment and is dropped before splitting.
    value = value.substr(0, value.find('#'));
    for (int32_t slot = 0; slot < kSnesGamepadSlots; slot++) {
        const size_t comma = value.find(',');
        // Each name is stripped of surrounding blanks; an empty piece, as between ", ,", stores an
        // empty name, which snes_gamepad_label shows as unbound.
        const std::string name(bind_strip(value.substr(0, comma), " \t", "\t\r "));
        bind_copy(out[slot], kSnesGamepadNameSize, name.c_str());
        // Fewer than twelve names leave the later slots as they were (the defaults, from
        // snes_gamepad_read_config_order), and names after the twelfth are ignored. Example:
        // "DpadUp, B # x" sets slot 0 to "DpadUp", slot 1 to "B" and returns.
        if (comma == std::string_view::npos)
            return;
        value.remove_prefix(comma + 1);
    }
}

// Builds the text fill_layout reads back: twelve names joined by ", ", empty slots included, e.g.
// "DpadUp, , DpadLeft, ...".
std::string joined_layout(const char names[kSnesGamepadSlots][kSnesGamepadNameSize])
{
    std::string text;
    for (int32_t slot = 0; slot < kSnesGamepadSlots; slot++) {
        if (slot)
            text += ", ";
        text += names[slot];
    }
    return text;
}

// Each pad's profile lives in its own section, "Controller." followed by the GUID.
std::string profile_section(const char *guid)
{
    return std::string("Controller.") + guid;
}

// Only 0 and 1 are player indexes; the write paths refuse any other.
bool valid_index(int32_t player_index)
{
    return player_index == 0 || player_index == 1;
}

// Players 1 and 2 of the snes profile.
bool snes_player(const LauncherModel *model, int32_t player)
{
    return launcher_binds_is_snes(model) && (player == 1 || player == 2);
}

// A gamepad player without a pad takes the first connected pad with a GUID that the other player's pad is
// not, and that pad's profile.
void take_free_pad(LauncherModel *model, int32_t index, int32_t other, const LauncherGamepad *pads, int32_t count)
{
    // Only a gamepad player with no GUID yet takes a pad; one that already has a pad keeps it.
    if (!launcher_binds_on_gamepad(model, index) || launcher_binds_guid(model, index)[0])
        return;
    for (int32_t i = 0; i < count; i++) {
        const LauncherGamepad &pad = pads[i];
        // A pad without a GUID cannot be keyed to a profile and is passed over.
        if (!pad.guid[0])
            continue;
        // The other player's GUID only blocks a pad while that player is on a gamepad.
        if (launcher_binds_on_gamepad(model, other) && std::strcmp(launcher_binds_guid(model, other), pad.guid) == 0)
            continue;
        launcher_model_set_source(model, index, kLauncherSourceGamepad, pad.instance_id, pad.name, pad.guid);
        // Player numbers are 1-based in the profile calls, hence index + 1.
        launcher_binds_apply_snes_pad_profile(model, index + 1);
        return;
    }
}

// A gamepad player with a pad shows the profile's name, else the connected pad's name (and its instance id).
void name_player_pad(LauncherModel *model, int32_t index, const LauncherGamepad *pads, int32_t count)
{
    const char *guid = launcher_binds_guid(model, index);
    if (!launcher_binds_on_gamepad(model, index) || !guid[0])
        return;
    char name[kPadNameSize];
    // A stored profile name wins over the connected pad's name; in that case pad_index is left
    // unchanged.
    if (snes_profile_get(guid, "Name", name, sizeof name)) {
        bind_copy(model->pad_name[index], sizeof model->pad_name[index], name);
        return;
    }
    // With a null pad list and no profile name, the shown name stays as it was.
    for (int32_t i = 0; pads && i < count; i++) {
        if (std::strcmp(pads[i].guid, guid) == 0) {
            bind_copy(model->pad_name[index], sizeof model->pad_name[index], pads[i].name);
            model->pad_index[index] = pads[i].instance_id;
            return;
        }
    }
}

// The config.ini writes of one change made on the controller page: each key is tried in turn and the
// first failure's errno and file kept (with the files that took it, when a write of several files could
// not be taken back); then the binding card's line says why the change was not saved (the file, the
// reason, what stays), or is cleared once a change is saved whole.
struct ChangeWrites {
    // The model whose binding-card line said sets or clears.
    LauncherModel *model;
    // errno of the first failed write; 0 while every write so far succeeded.
    int error = 0;
    std::string file{};  // the file of the first failure
    ConfigIniPartialChange partial{};

    void put(const char *section, const char *key, const char *value)
    {
        // Starts as config.ini's path and is handed to the write; its value after the call is what
        // took keeps as the failing file.
        std::string failed = launcher_binds_config_path();
        ConfigIniPartialChange part;
        // Later keys are still written after a failure, so one bad key does not stop the rest.
        took(launcher_binds_write_config(section, key, value, &failed, &part), failed, &part);
    }
    void took(bool written, const std::string &failed, ConfigIniPartialChange *part = nullptr)
    {
        // Only the first failure is kept; a success or any later failure changes nothing.
        if (written || error != 0)
            return;
        // A failure that left errno at 0 is recorded as EIO, so error stays non-zero and said
        // still reports it.
        error = errno != 0 ? errno : EIO;
        file = failed;
        if (part)
            partial = std::move(*part);
    }
    bool said(const char *kept)
    {
        // Every write succeeded: the card's line is cleared and the caller may update what it
        // shows.
        if (error == 0) {
            model->key_save_error[0] = 0;
            return true;
        }
        // The first failure's errno is made current again before the text is built, since later
        // writes may have changed it.
        errno = error;
        launcher_binds_unsaved_text(file.c_str(), model->key_save_error, sizeof model->key_save_error, kept, &partial);
        return false;
    }
};

}  // namespace

// Default names in config slot order, not row order: slots 4 and 5 are Back and Start, and the
// face buttons follow from slot 6.
const char *const kSnesGamepadDefaultControls[kSnesGamepadSlots] = {
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb",
};
// Maps a UI row to its config slot; each slot 0..11 appears once. Rows 0 to 3 stay put, rows 4 to
// 9 go to slots 6 to 11, row 10 to slot 5 ("Start" by default) and row 11 to slot 4 ("Back").
const int32_t kSnesUiToGamepadConfig[kSnesGamepadSlots] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

// 12 inputs, four d-pad rows from row 0, a 10 percent default dead zone, a key column sized from
// the longest key (at least 11, since name_width is 0), the seed above, and no legacy probe.
const PadBindDesc kSnesPadDesc = {kSnesPadKeyName, kSnesPadDefaults, 12, 4, 10, 0, kSnesSeed, nullptr, 0};

// Each wrapper below passes kSnesPadDesc, so every call reaches the SNES store's own slot, apart
// from the disc console's.
void tvu_snes_pad_binds_init(const char *path)
{
    tvu_pad_binds_init(&kSnesPadDesc, path);
}

void tvu_snes_pad_binds_label(const char *path, const char *guid, int32_t row, char *out, int32_t capacity)
{
    tvu_pad_binds_label(&kSnesPadDesc, path, guid, row, out, capacity);
}

void tvu_snes_pad_binds_set(const char *path, const char *guid, int32_t row, int32_t kind, int32_t code,
                            int32_t direction)
{
    tvu_pad_binds_set(&kSnesPadDesc, path, guid, row, kind, code, direction);
}

void tvu_snes_pad_binds_reset(const char *path, const char *guid)
{
    tvu_pad_binds_reset(&kSnesPadDesc, path, guid);
}

void tvu_snes_pad_binds_remember(const char *path, const char *guid, const char *device_name, int32_t deadzone)
{
    tvu_pad_binds_remember(&kSnesPadDesc, path, guid, device_name, deadzone);
}

void tvu_snes_pad_binds_save_profile(const char *path, const char *guid, const char *name, int32_t custom,
                                     int32_t deadzone)
{
    tvu_pad_binds_save_profile(&kSnesPadDesc, path, guid, name, custom, deadzone);
}

void tvu_snes_pad_binds_rename(const char *path, const char *guid, const char *name)
{
    tvu_pad_binds_rename(&kSnesPadDesc, path, guid, name);
}

void tvu_snes_pad_binds_delete(const char *path, const char *guid)
{
    tvu_pad_binds_delete(&kSnesPadDesc, path, guid);
}

int32_t tvu_snes_pad_binds_known_count(const char *path)
{
    return tvu_pad_binds_known_count(&kSnesPadDesc, path);
}

int32_t tvu_snes_pad_binds_known_at(const char *path, int32_t index, char *guid_out, int32_t guid_capacity,
                                    char *name_out, int32_t name_capacity)
{
    return tvu_pad_binds_known_at(&kSnesPadDesc, path, index, guid_out, guid_capacity, name_out, name_capacity);
}

void tvu_snes_pad_binds_name(const char *path, const char *guid, char *out, int32_t capacity)
{
    tvu_pad_binds_name(&kSnesPadDesc, path, guid, out, capacity);
}

int32_t tvu_snes_pad_binds_name_is_custom(const char *path, const char *guid)
{
    return tvu_pad_binds_name_is_custom(&kSnesPadDesc, path, guid);
}

int32_t tvu_snes_pad_binds_deadzone(const char *path, const char *guid)
{
    return tvu_pad_binds_deadzone(&kSnesPadDesc, path, guid);
}

const char *tvu_snes_pad_binds_legacy_token(const char *token)
{
    // A token over 23 characters would not fit the 24-byte buffer and is refused rather than cut,
    // so a long word never matches by its prefix.
    if (!token || !token[0] || std::strlen(token) > 23)
        return nullptr;
    char lower[24];
    bind_copy(lower, sizeof lower, token);
    // Matching ignores case: "DPadUp" becomes "dpadup" and gives "dpup"; a word not in the table
    // gives null.
    bind_lower(lower);
    for (const LegacyToken &pair : kLegacyToken) {
        if (std::strcmp(pair.token, lower) == 0)
            return pair.sdl_name;
    }
    return nullptr;
}

int32_t tvu_snes_pad_binds_index_from_ui(int32_t row)
{
    // -1 for a row outside 0..11, which callers must check before indexing with it.
    return row >= 0 && row < 12 ? kSnesUiToGamepadConfig[row] : -1;
}

// ---- the active layout ----

void snes_gamepad_read_config_order(int32_t player_index, char out[kSnesGamepadSlots][kSnesGamepadNameSize])
{
    // Defaults first, so a missing Controls key, or one with fewer than twelve names, keeps the
    // default names in the slots it does not set.
    for (int32_t slot = 0; slot < kSnesGamepadSlots; slot++)
        bind_copy(out[slot], kSnesGamepadNameSize, kSnesGamepadDefaultControls[slot]);
    std::string value;
    // Any index other than 1 reads player 1's key here, although the write paths accept only 0 and
    // 1.
    if (last_config_value(kGamepadMap, kLayoutKey[player_index == 1 ? 1 : 0], &value))
        fill_layout(value, out);
}

bool snes_gamepad_write_config_order(int32_t player_index, const char names[kSnesGamepadSlots][kSnesGamepadNameSize],
                                     std::string *failed_file, ConfigIniPartialChange *partial)
{
    if (!valid_index(player_index))
        return false;
    // The whole layout is one value, so a write replaces all twelve slots at once.
    return launcher_binds_write_config(kGamepadMap, kLayoutKey[player_index], joined_layout(names).c_str(), failed_file,
                                       partial);
}

bool snes_gamepad_reset_player(int32_t player_index, std::string *failed_file)
{
    char names[kSnesGamepadSlots][kSnesGamepadNameSize];
    for (int32_t slot = 0; slot < kSnesGamepadSlots; slot++)
        bind_copy(names[slot], kSnesGamepadNameSize, kSnesGamepadDefaultControls[slot]);
    // Writes the defaults as the player's Controls value; an invalid index writes nothing and
    // returns false.
    return snes_gamepad_write_config_order(player_index, names, failed_file);
}

void snes_gamepad_set_button(LauncherModel *model, int32_t player_index, int32_t row, int32_t type, int32_t code,
                             int32_t value)
{
    if (!model || !valid_index(player_index) || row < 0 || row >= kSnesGamepadSlots)
        return;
    const char *name = nullptr;
    // type 0 clears the slot, type 1 takes SDL button 0..14 by its host name, type 2 takes axis 4
    // or 5 with a non-negative value as "L2" or "R2"; e.g. type 1 code 9 stores "Lb". Anything
    // else returns before the file is touched.
    if (type == 0)
        name = "";
    else if (type == 1 && code >= 0 && code <= 14)
        name = kSdlButtonName[code];
    else if (type == 2 && value >= 0 && (code == 4 || code == 5))
        name = code == 4 ? "L2" : "R2";
    if (!name)
        return;
    char layout[kSnesGamepadSlots][kSnesGamepadNameSize];
    // The current layout is read and only one slot replaced, so the other eleven keep their names.
    snes_gamepad_read_config_order(player_index, layout);
    // The row is a UI row and goes through the permutation to its config slot.
    bind_copy(layout[kSnesUiToGamepadConfig[row]], kSnesGamepadNameSize, name);
    ChangeWrites writes{model};
    std::string failed = launcher_binds_config_path();
    ConfigIniPartialChange partial;
    writes.took(snes_gamepad_write_config_order(player_index, layout, &failed, &partial), failed, &partial);
    // The shown label changes only once the write succeeded; on failure the card says the old
    // button is kept.
    if (writes.said("the old button is kept"))
        snes_gamepad_label(name, model->pad_labels[player_index][row]);
}

void snes_gamepad_label(const char *name, LauncherLabel out)
{
    // A null or empty name shows "(unbound)"; a table match replaces the name with its label, e.g.
    // "dpadup" shows as "D-Pad Up".
    const char *label = name && name[0] ? name : kUnbound;
    for (const LabelOfName &rule : kLabelOfName) {
        if (name && bind_same_ci(name, rule.name)) {
            label = rule.label;
            break;
        }
    }
    bind_copy(out, sizeof(LauncherLabel), label);
}

// ---- profiles ----

int32_t snes_profile_get(const char *guid, const char *key, char *out, int32_t capacity)
{
    if (!out || capacity < 1)
        return 0;
    // The output is emptied first, so every early return and every miss leaves an empty string.
    out[0] = 0;
    if (!guid || !guid[0] || !key)
        return 0;
    std::string value;
    if (last_config_value(profile_section(guid), key, &value))
        bind_copy(out, static_cast<size_t>(capacity), value.c_str());
    // An empty stored value counts as absent, which is how the delete below takes effect: its
    // empty keys read as no profile.
    return out[0] ? 1 : 0;
}

int32_t launcher_binds_snes_profile_exists(const LauncherModel *model, int32_t player)
{
    if (!snes_player(model, player))
        return 0;
    const char *guid = launcher_binds_guid(model, player - 1);
    char value[kProfileTextSize];
    // A profile counts when it stores a Controls or a Name value; one holding only a Deadzone does
    // not.
    return guid[0] && (snes_profile_get(guid, "Controls", value, sizeof value) ||
                       snes_profile_get(guid, "Name", value, sizeof value))
               ? 1
               : 0;
}

void launcher_binds_save_snes_gamepad(LauncherModel *model, int32_t player)
{
    if (!snes_player(model, player) || !launcher_binds_guid(model, player - 1)[0])
        return;
    const int32_t p = player - 1;
    const std::string section = profile_section(launcher_binds_guid(model, p));
    char layout[kSnesGamepadSlots][kSnesGamepadNameSize];
    // The profile takes the player's active layout as config.ini currently gives it.
    snes_gamepad_read_config_order(p, layout);
    ChangeWrites writes{model};
    writes.put(section.c_str(), "Controls", joined_layout(layout).c_str());
    const int32_t deadzone = model->settings.player_deadzone[p];
    // Clamped to 0..100 before writing, e.g. a model value of 130 is stored as "100" and -5 as
    // "0".
    const std::string percent = std::to_string(deadzone < 0 ? 0 : deadzone > 100 ? 100 : deadzone);
    writes.put(section.c_str(), "Deadzone", percent.c_str());
    // An empty name is not written, so a stored one stays; NameCustom is left as it is.
    if (model->pad_name[p][0]) {
        char name[kPadNameSize];
        bind_copy(name, sizeof name, model->pad_name[p]);
        bind_blank_controls(name);
        writes.put(section.c_str(), "Name", name);
    }
    writes.said("the pad's profile is not saved whole");
}

void launcher_binds_rename_snes_gamepad(LauncherModel *model, int32_t player, const char *name)
{
    if (!snes_player(model, player) || !launcher_binds_guid(model, player - 1)[0] || !name || !name[0])
        return;
    const int32_t p = player - 1;
    std::string blanked(name);
    bind_blank_controls(blanked.data());
    // A name the config.ini dialect cannot hold is refused with a note and nothing is written;
    // otherwise any earlier note is cleared first.
    if (!launcher_ini_entry_fits(kIniConfigDialect, nullptr, "Name", blanked.c_str())) {
        launcher_model_refuse_entry(model, kEntryBinding, "Gamepad name", blanked.c_str(), "config.ini");
        return;
    }
    launcher_model_clear_entry_note(model, kEntryBinding);
    const std::string section = profile_section(launcher_binds_guid(model, p));
    ChangeWrites writes{model};
    writes.put(section.c_str(), "Name", blanked.c_str());
    writes.put(section.c_str(), "NameCustom", "1");
    if (writes.said("the old name is kept"))
        bind_copy(model->pad_name[p], sizeof model->pad_name[p], blanked.c_str());
}

void launcher_binds_delete_snes_gamepad(LauncherModel *model, int32_t player)
{
    if (!snes_player(model, player) || !launcher_binds_guid(model, player - 1)[0])
        return;
    const std::string section = profile_section(launcher_binds_guid(model, player - 1));
    ChangeWrites writes{model};
    // Deleting writes empty values and NameCustom 0 rather than removing keys; snes_profile_get
    // reads the empties as absent.
    writes.put(section.c_str(), "Controls", "");
    writes.put(section.c_str(), "Name", "");
    writes.put(section.c_str(), "NameCustom", "0");
    writes.put(section.c_str(), "Deadzone", "");
    writes.said("the pad's profile is not deleted whole");
}

void launcher_binds_apply_snes_pad_profile(LauncherModel *model, int32_t player)
{
    if (!snes_player(model, player) || !launcher_binds_guid(model, player - 1)[0])
        return;
    const int32_t p = player - 1;
    const char *guid = launcher_binds_guid(model, p);
    char controls[kProfileTextSize];
    // Without a stored Controls value the player's active layout is left unchanged.
    if (snes_profile_get(guid, "Controls", controls, sizeof controls)) {
        ChangeWrites writes{model};
        writes.put(kGamepadMap, kLayoutKey[p], controls);
        // A failed layout write is reported, but the dead zone and name below are still applied.
        writes.said("the old buttons are kept");
    }
    char deadzone[16];
    // No stored dead zone gives 10 percent; a stored one is clamped to 0..100.
    int32_t percent = kNoProfileDeadzone;
    if (snes_profile_get(guid, "Deadzone", deadzone, sizeof deadzone)) {
        bind_read_int(deadzone, &percent);
        percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    }
    model->settings.player_deadzone[p] = percent;
    char name[kPadNameSize];
    if (snes_profile_get(guid, "Name", name, sizeof name))
        bind_copy(model->pad_name[p], sizeof model->pad_name[p], name);
    // Called after the layout, dead zone and name are all set.
    reload_player_display(model, player);
}

void launcher_binds_hydrate_snes_pad_names(LauncherModel *model, const LauncherGamepad *pads, int32_t count)
{
    if (!launcher_binds_is_snes(model))
        return;
    // A negative count is treated as an empty pad list.
    if (count < 0)
        count = 0;
    if (pads) {
        // Player 1 picks first; once it holds a pad, its GUID keeps player 2 from taking the same
        // one.
        take_free_pad(model, 0, 1, pads, count);
        take_free_pad(model, 1, 0, pads, count);
    }
    // Names are resolved even with a null pad list, from stored profile names alone.
    name_player_pad(model, 0, pads, count);
    name_player_pad(model, 1, pads, count);
}
