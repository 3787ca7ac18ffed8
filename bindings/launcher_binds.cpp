// The binding layer's kept paths, its config.ini reads and writes, the key labels and pad names every
// console shares, and the launcher's hotkeys in config.ini [KeyMap] (the table, the reader that fills the
// labels and the chord writer). Main thread only.
#include "bindings/launcher_binds.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_keycode.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bindings/bind_store_file.h"
#include "bindings/bind_text.h"
#include "bindings/n64_pad_binds.h"
#include "bindings/pad_binds.h"
#include "launcher/command_keys.h"
#include "launcher/config_ini.h"
#include "launcher/launcher_ini.h"
#include "launcher/launcher_input_sources.h"
#include "launcher/launcher_settings_ops.h"
#include "platform/platform_files.h"
#include "platform/platform_paths.h"

const char *const kHotkeyKey[kLauncherHotkeyCount] = {
    "Fullscreen", "Reset",     "Pause",       "PauseDimmed", "Turbo",    "WindowBigger",
    "WindowSmaller", "VolumeUp", "VolumeDown", "DisplayPerf", "ToggleRenderer", "SolarBrighter",
    "SolarDimmer", "SolarLive", "Rewind",     "SaveStateMenu", "OpenLauncher", "TurboToggle",
};
// Only the hotkeys the game does not read (the solar keys and the fast-forward toggle of other consoles'
// front ends) have a default here: the game's own come from its table (command_keys_default).
const char *const kHotkeyDef[kLauncherHotkeyCount] = {
    "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "F9",
};

namespace {

constexpr size_t kConfigFileMax = 16u << 20;
constexpr size_t kChordMax = 63;
const char kUnbound[] = "(unbound)";

// The paths launcher_binds_load was given (copies), and the two input.ini paths built from the binding
// file path before each use.
struct BindPaths {
    std::string config;
    std::string keybinds;
    char psx_input_ini[kPadBindPathSize];
    char n64_input_ini[kPadBindPathSize];
};
BindPaths s_paths;

const char *const kMouseNames[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};

bool unbound_value(const char *value)
{
    return !value[0] || bind_same_ci(value, "none") || bind_same_ci(value, "(unbound)");
}

void set_label(LauncherModel *model, int32_t index, const char *text)
{
    bind_copy(model->hotkey_labels[index], sizeof model->hotkey_labels[index], text);
}

// The command a hotkey runs in the game, or -1 for a hotkey only other consoles' front ends read.
int32_t hotkey_command(int32_t index)
{
    const int group = command_keys_group(kHotkeyKey[index]);
    return group < 0 ? -1 : kKeyNameId[group].first_command;
}

// A game hotkey's label: the chords of every key the game's reading gives its command (also one that
// another binding keeps: the card marks that), or "(unbound)".
void label_from_reading(LauncherModel *model, int32_t index, uint16_t command)
{
    std::string label;
    for (int32_t k = 0; k < model->game_key_count; k++) {
        const CommandKey &key = model->game_keys[k];
        if (key.command != command)
            continue;
        const std::string chord = command_keys_chord_text(key.code);
        if (!chord.empty())
            label += (label.empty() ? "" : ", ") + chord;
    }
    set_label(model, index, label.empty() ? kUnbound : label.c_str());
}

// The game's reading of the keys, kept in the model.
void read_game_keys(LauncherModel *model)
{
    const CommandKeySet set = {model->state_menu_keys != 0, model->in_game_launcher != 0};
    const std::vector<CommandKey> keys = command_keys_read(launcher_binds_config_path(), set);
    model->game_key_count = static_cast<int32_t>(std::min<size_t>(keys.size(), kLauncherGameKeys));
    std::copy_n(keys.begin(), model->game_key_count, model->game_keys);
}

// A hotkey the game does not read shows the value of its last [KeyMap] line as written, else its default.
void label_from_lines(LauncherModel *model, int32_t index, const ConfigIniRead &read)
{
    set_label(model, index, kHotkeyDef[index]);
    for (const ConfigIniLine &line : read.lines) {
        if (line.kind != ConfigLineKind::KeyValue || line.section != kSectionKeyMap ||
            !bind_same_ci(line.key, kHotkeyKey[index]))
            continue;
        const std::string value(line.value);
        set_label(model, index, unbound_value(value.c_str()) ? kUnbound : value.c_str());
    }
}

// "Ctrl+", "Alt+", "Shift+" by the modifier bits, then SDL's key name; "None" for no key. False when the
// chord cannot be written so that it reads back as this key: a key SDL has no name for (*chord empty), or a
// chord the readers of config.ini would take otherwise: cut at 63 characters, a "#" (a comment), a ","
// (the host reads a list of chords), blanks at either end, or a name SDL does not map back to the key.
bool chord_of(uint32_t key, uint16_t modifiers, std::string *chord)
{
    chord->clear();
    if (key == 0) {
        *chord = "None";
        return true;
    }
    const char *name = SDL_GetKeyName(static_cast<SDL_Keycode>(key));
    if (!name || !name[0])
        return false;
    if (modifiers & SDL_KMOD_CTRL)
        *chord += "Ctrl+";
    if (modifiers & SDL_KMOD_ALT)
        *chord += "Alt+";
    if (modifiers & SDL_KMOD_SHIFT)
        *chord += "Shift+";
    *chord += name;
    return chord->size() <= kChordMax && chord->find(',') == std::string::npos &&
           launcher_ini_entry_fits(kIniConfigDialect, "KeyMap", "Fullscreen", chord->c_str()) &&
           SDL_GetKeyFromName(name) == static_cast<SDL_Keycode>(key);
}

}  // namespace

void launcher_binds_keep_config_path(const char *config_path)
{
    s_paths.config = config_path ? config_path : "";
}

const char *launcher_binds_config_path()
{
    return s_paths.config.empty() ? "config.ini" : s_paths.config.c_str();
}

void launcher_binds_keep_keybinds_path(const char *keybinds_path)
{
    s_paths.keybinds = keybinds_path ? keybinds_path : "";
}

const char *launcher_binds_file(BindConsole console)
{
    if (!s_paths.keybinds.empty())
        return s_paths.keybinds.c_str();
    switch (console) {
    case BindConsole::Genesis:
        return "settings.ini";
    case BindConsole::Gb:
        return "runtime_prefs.ini";
    case BindConsole::N64:
        return "input.cfg";
    default:
        return "keybinds.ini";
    }
}

const char *launcher_binds_psx_input_ini()
{
    tvu_pad_binds_sibling_path(launcher_binds_file(BindConsole::Psx), "input.ini", s_paths.psx_input_ini,
                               sizeof s_paths.psx_input_ini);
    return s_paths.psx_input_ini;
}

const char *launcher_binds_n64_input_ini()
{
    tvu_n64_pad_binds_path(launcher_binds_file(BindConsole::N64), s_paths.n64_input_ini, sizeof s_paths.n64_input_ini);
    return s_paths.n64_input_ini;
}

bool launcher_binds_read_config(std::string *text)
{
    text->clear();
    uint8_t *data = nullptr;
    size_t length = 0;
    if (launcher_ini_read_file(launcher_binds_config_path(), kConfigFileMax, &data, &length) != kPlatformReadOk)
        return false;
    text->assign(reinterpret_cast<const char *>(data), length);
    std::free(data);
    return true;
}

void launcher_binds_read_settings(ConfigIniRead *read)
{
    config_ini_read(launcher_binds_config_path(), read);
}

bool launcher_binds_write_config(const char *section, const char *key, const char *value, std::string *failed_file,
                                 ConfigIniPartialChange *partial)
{
    const char *path = launcher_binds_config_path();
    std::string failed = path;
    if (config_ini_set(path, section, key, value, &failed, partial))
        return true;
    const int error = errno;
    std::fprintf(stderr, "[launcher_binds] cannot write %s = %s to %s (%s); %s\n", key, value ? value : "",
                 failed.c_str(), std::strerror(error),
                 partial && !partial->changed.empty() ? "other files took the change" : "the file is left as it is");
    if (failed_file)
        *failed_file = failed;
    errno = error;
    return false;
}

// The files' names joined by ", ".
static std::string names_of(const std::vector<std::string> &paths)
{
    std::string names;
    for (const std::string &path : paths) {
        if (!names.empty())
            names += ", ";
        names += platform_path_final_component(path.c_str());
    }
    return names;
}

void launcher_binds_unsaved_text(const char *path, char *out, size_t size, const char *kept,
                                 const ConfigIniPartialChange *partial)
{
    const char *reason = errno != 0 ? launcher_save_failure_reason(errno) : "it could not be written";
    const char *name = path ? platform_path_final_component(path) : "";
    if (partial && !partial->changed.empty()) {
        std::snprintf(out, size, "Could not save to %s (%s); only part of the change was made: %s %s it, %s %s not.",
                      name, reason, names_of(partial->changed).c_str(), partial->changed.size() > 1 ? "have" : "has",
                      names_of(partial->unchanged).c_str(), partial->unchanged.size() > 1 ? "do" : "does");
        return;
    }
    std::snprintf(out, size, "Could not save to %s (%s); %s.", name, reason, kept);
}

void launcher_binds_key_label(int32_t code, LauncherLabel out)
{
    const char *name = code >= 513 && code <= 517 ? kMouseNames[code - 513] : bind_scancode_name(code);
    bind_copy(out, sizeof(LauncherLabel), name ? name : kUnbound);
}

void launcher_binds_derived_pad_name(const char *guid, char out[64])
{
    const size_t length = guid ? std::strlen(guid) : 0;
    if (length == 0)
        bind_copy(out, 64, "Controller");
    else if (length < 8)
        std::snprintf(out, 64, "Controller %s", guid);
    else
        std::snprintf(out, 64, "Controller \xE2\x80\xA6%s", guid + length - 8);
}

bool launcher_binds_on_gamepad(const LauncherModel *model, int32_t index)
{
    return model->settings.player_source[index] == kLauncherSourceGamepad;
}

const char *launcher_binds_guid(const LauncherModel *model, int32_t index)
{
    return model->settings.player_guid[index];
}

void launcher_binds_load_hotkeys(LauncherModel *model)
{
    if (!model)
        return;
    read_game_keys(model);
    ConfigIniRead read;
    launcher_binds_read_settings(&read);
    for (int32_t i = 0; i < kLauncherHotkeyCount; i++) {
        const int32_t command = hotkey_command(i);
        if (command >= 0)
            label_from_reading(model, i, static_cast<uint16_t>(command));
        else
            label_from_lines(model, i, read);
    }
}

int32_t launcher_binds_hotkey_of_command(uint16_t command)
{
    for (int32_t i = 0; i < kLauncherHotkeyCount; i++)
        if (hotkey_command(i) == command)
            return i;
    return -1;
}

void launcher_binds_command_name(uint16_t command, char *out, size_t size)
{
    static const char *const kPadButtons[12] = {"Up", "Down", "Left", "Right", "Select", "Start",
                                                "A",  "B",    "X",    "Y",     "L",      "R"};
    if (!out || size == 0)
        return;
    const int32_t hotkey = launcher_binds_hotkey_of_command(command);
    if (hotkey >= 0)
        bind_copy(out, size, launcher_hotkey_name(hotkey));
    else if (command == kCmdNull)
        bind_copy(out, size, "Null (no command)");
    else if (command < kCmdLoad)
        std::snprintf(out, size, "Pad %d %s", command < kCmdControlsP2 ? 1 : 2,
                      kPadButtons[(command - kCmdControls) % 12]);
    else if (command < kCmdFullscreen)
        std::snprintf(out, size, command < kCmdSave ? "Load slot %d" : "Save slot %d", (command - kCmdLoad) % 20 + 1);
    else if (command == kCmdToggleWidescreen)
        bind_copy(out, size, "Toggle widescreen");
    else if (command == kCmdScreenshot)
        bind_copy(out, size, "Screenshot");
    else
        bind_copy(out, size, "");
}

void launcher_binds_set_hotkey(LauncherModel *model, int32_t index, uint32_t key, uint16_t modifiers)
{
    if (!model || index < 0 || index >= kLauncherHotkeyCount)
        return;
    std::string chord;
    if (!chord_of(key, modifiers, &chord)) {
        launcher_model_refuse_entry(model, kEntryHotkey, launcher_hotkey_name(index),
                                    chord.empty() ? nullptr : chord.c_str(), "config.ini");
        return;
    }
    launcher_model_clear_entry_note(model, kEntryHotkey);
    // The host reads its hotkeys from config.ini when the game starts: a chord that did not reach the file
    // is not the one in force, so the label keeps the old one and the card says why.
    std::string failed;
    ConfigIniPartialChange partial;
    if (!launcher_binds_write_config("KeyMap", kHotkeyKey[index], chord.c_str(), &failed, &partial)) {
        launcher_binds_unsaved_text(failed.c_str(), model->hotkey_save_error, sizeof model->hotkey_save_error,
                                    "the old key is kept", &partial);
        // Files that took the chord for good hold it beside the old one: the labels show what the game reads.
        if (!partial.changed.empty())
            launcher_binds_load_hotkeys(model);
        return;
    }
    model->hotkey_save_error[0] = '\0';
    // The game reads the new chord together with every other key: labels and clashes come from that reading.
    launcher_binds_load_hotkeys(model);
}
