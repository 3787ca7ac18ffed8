// The game's command keys, read one way by the game and by the launcher: the command numbers and the
// [KeyMap] groups that name them, the 13-bit key code, the default key of each command (with the
// save-state-menu and in-game-launcher sets), the grammar of a [KeyMap] value (comma lists, the Shift+,
// Ctrl+ and Alt+ prefixes, SDL key names, the substitutions for old files), the rule that settles two
// bindings of one key, and the whole reading of [KeyMap] over the settings files. The host's key map
// (host/keymap.cpp) applies these pieces as its configuration reader meets the lines; the launcher's pages
// take the whole reading, so they show the keys, and the clashes, that the game has.
// Threading: no state of its own; any thread (SDL's key-name lookups are the only outside calls).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum HostCommand : uint16_t {
    kCmdNull = 0,
    kCmdControls = 1,        // pad 1: Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R
    kCmdControlsP2 = 13,     // pad 2 in the same order
    kCmdLoad = 25,           // load save slot 0..19
    kCmdSave = 45,           // save to slot 0..19
    kCmdFullscreen = 65,
    kCmdReset = 66,
    kCmdPause = 67,
    kCmdPauseDimmed = 68,
    kCmdTurbo = 69,
    kCmdWindowBigger = 70,
    kCmdWindowSmaller = 71,
    kCmdDisplayPerf = 72,
    kCmdToggleRenderer = 73,
    kCmdToggleWidescreen = 74,
    kCmdVolumeUp = 75,
    kCmdVolumeDown = 76,
    kCmdSaveStateMenu = 77,
    kCmdRewind = 78,
    kCmdScreenshot = 79,
    kCmdOpenLauncher = 80,
    kCmdCount = 81,
};

// Key code bits above the 9 low bits of the SDL keycode.
enum : uint16_t {
    kKeyCodeScancode = 0x200,
    kKeyCodeAlt = 0x400,
    kKeyCodeShift = 0x800,
    kKeyCodeCtrl = 0x1000,
    kKeyCodeModifiers = kKeyCodeAlt | kKeyCodeShift | kKeyCodeCtrl,
};

// The command groups of [KeyMap] and [GamepadMap], in matching order: the order in which a key's name is
// looked for, and in which the defaults of the groups no line named are added.
struct KeyNameId {
    const char *name;
    uint16_t first_command;
    uint16_t count;  // Null's 65535: every element binds command 0
};
enum KeyGroup : int {
    kGroupNull = 0,
    kGroupControls = 1,
    kGroupControlsP2 = 2,
    kGroupLoad = 3,
    kGroupSave = 4,
    kGroupVolumeUp = 12,
    kGroupVolumeDown = 13,
    kKeyGroupCount = 21,
};
extern const KeyNameId kKeyNameId[kKeyGroupCount];

// Index of the group a key names (A to Z in any letter case), or -1.
int command_keys_group(std::string_view name);

// The command of the element at a position (from 0) of a group's value: Null's are all command 0, a
// one-command group's all its command, a list group's n-th its n-th command; -1 past a list group's count
// or for an unknown group.
int32_t command_keys_command_at(int group, uint32_t position);

// Which default keys the game uses: the descriptor's state_menu_keys (F7 the save-state browser, F8
// rewind, slots 6 and 7 on F11 and F12) and ingame_launcher (Ctrl+L opens the launcher).
struct CommandKeySet {
    bool state_menu;
    bool ingame_launcher;
};

// The default key code of a command in that set, 0 for none.
uint16_t command_keys_default(uint16_t command, CommandKeySet set);

// The key code of an SDL keycode with modifier bits already in code form: the low 9 bits, 0x200 for a
// scancode-derived keycode, and the Alt, Shift and Ctrl bits.
uint16_t command_keys_code(uint32_t sdl_keycode, uint16_t modifier_bits);
// The code the game looks a key event up by (SDL keycode and SDL modifier state): either Ctrl, Shift or
// Alt adds its bit, except to a key of that modifier itself, so a bare modifier key can be bound; other
// modifiers do not count. 0 for a keycode with bits outside the 9 low bits and the scancode bit, which the
// game never finds a command for.
uint16_t command_keys_event_code(uint32_t sdl_keycode, uint16_t sdl_modifiers);

// How a second binding of a key already bound settles.
enum class KeyClash : uint8_t {
    TakesOver,    // the new command takes the key (the save-state browser or rewind over a slot key)
    KeptQuietly,  // the key stays, without a word (a slot key after the browser or rewind took it)
    Duplicate,    // the key stays; the new binding is reported as a duplicate
};
KeyClash command_keys_clash(uint16_t held_command, uint16_t new_command);

// One element of a [KeyMap] value, read as the game reads it.
enum class KeyElementKind : uint8_t {
    Unbound,      // empty, "None" or "(unbound)": binds nothing but uses up its position
    Key,          // binds code to command
    UnknownName,  // a name SDL does not know: "Unknown key: '<name>'"
    NoCode,       // a key whose code comes out as 0: reported as a duplicate
};
struct KeyElement {
    KeyElementKind kind;
    uint16_t command;
    uint16_t code;     // Key: the key code
    std::string name;  // the key's name after its prefixes, as the messages quote it
    bool migrated;     // a former volume key (Shift+= or Shift+-) moved to the keypad key
};

// The elements of a [KeyMap] value of a group, in order: split at commas, each from its first non-blank
// character (the blanks after it stay part of the name). A one-command group binds every element, Null
// binds command 0, a list group (Controls, ControlsP2, Load, Save) element n to its n-th command, and the
// elements past its count are not taken. An unknown group gives none.
std::vector<KeyElement> command_keys_elements(int group, std::string_view value, CommandKeySet set);

// The default keys of the groups that are not named (named[group] == 0; group Null never has any), in the
// order the game adds them, as Key elements.
std::vector<KeyElement> command_keys_defaults(const uint8_t named[kKeyGroupCount], CommandKeySet set);

// One key of the game's reading.
struct CommandKey {
    uint16_t code;
    uint16_t command;
    uint8_t by_default;  // a default key of a group no line named
    uint8_t in_force;    // the game runs this command on this key; 0: another binding of the key won
};

// The game's reading of its key bindings from the settings files (config_path, null or empty: "config.ini",
// with its includes; then config.local.ini with its includes), as the game builds its key map: every
// [KeyMap] line of the config file in order (all lines of a group add up), every [KeyMap] line of
// config.local.ini, then the defaults of the groups neither file named. Each key bound or taken over, in
// that order; a binding that changed nothing (the key already on that command) is not listed twice.
std::vector<CommandKey> command_keys_read(const char *config_path, CommandKeySet set);

// The command the reading runs for a key code, kCmdNull when none (also for code 0).
uint16_t command_keys_command_of(const std::vector<CommandKey> &keys, uint16_t code);

// The keycode a key code stands for (without its modifier bits), and the chord text of a code: "Ctrl+",
// "Alt+", "Shift+" as its bits say, then SDL's name of the key ("" when SDL has none).
uint32_t command_keys_keycode(uint16_t code);
std::string command_keys_chord_text(uint16_t code);
