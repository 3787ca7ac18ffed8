// The host's key map (hash chains over 255 heads) and gamepad chord map with their default bindings, built
// from the [KeyMap]/[GamepadMap] values the configuration reader hands over through ConfigBindingSink (the
// [KeyMap] grammar, default keys and duplicate rule are launcher/command_keys.h's, which the launcher reads
// the same way); and HandleCommand, which carries a command out on the host's state. Main thread only.
#pragma once

#include <cstdint>

#include "launcher/command_keys.h"  // the command numbers, key codes and [KeyMap] groups

// Frame-input bit of each pad command (Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R); pad 2 adds 12.
extern const uint8_t kKbdRemap[12];

// Gamepad button ids of the chord map (player 2 adds 17 where a map key is concerned).
enum : uint8_t {
    kPadA = 0, kPadB, kPadX, kPadY, kPadBack, kPadGuide, kPadStart, kPadL3, kPadR3, kPadL1, kPadR1,
    kPadDpadUp, kPadDpadDown, kPadDpadLeft, kPadDpadRight, kPadL2, kPadR2,
    kPadButtonCount = 17,
    kPadMapKeys = 34,
};

// The key map: entries appended in the order added, chained per code mod 255 (1-based links, 0 ends).
struct KeyMapHashEnt {
    uint16_t key;
    uint16_t cmd;
    uint16_t next;
};
static_assert(sizeof(KeyMapHashEnt) == 6, "three 16-bit fields");
enum : int32_t { kKeyMapHashHeads = 255, kKeyMapMaxEntries = 10240, kJoyMapMaxEntries = 1024 };
extern KeyMapHashEnt *keymap_hash;
extern uint16_t keymap_hash_first[kKeyMapHashHeads];
extern int32_t keymap_hash_size;

// The gamepad map: per button id, entries in descending order of modifier count (newest first on ties).
struct JoyMapEnt {
    uint32_t modifiers;  // bit n: button n of the same pad must be held
    uint16_t cmd;
    uint16_t next;
};
static_assert(sizeof(JoyMapEnt) == 8, "32-bit mask, two 16-bit fields");
extern JoyMapEnt *joymap_ents;
extern uint16_t joymap_first[kPadMapKeys];
extern int32_t joymap_size;

// Adds one key binding. False for a duplicate (the first binding stays), except that SaveStateMenu and
// Rewind take a key over from a Load/Save binding and a later Load/Save binding of theirs is dropped quietly.
// "Too many keys" (Die) past kKeyMapMaxEntries.
bool KeyMapHash_Add(uint16_t key_code, uint16_t command);
// The command bound to an SDL key with an SDL modifier state, 0 when none.
uint16_t FindCmdForSdlKey(uint32_t sdl_keycode, uint16_t sdl_modifiers);
// Adds one chord binding ("Too many joypad keys" through Die past kJoyMapMaxEntries).
void GamepadMap_Add(int button, uint32_t modifiers, uint16_t command);
// The command of the first chord for the button whose modifiers are all held, 0 when none.
uint16_t FindCmdForGamepadButton(int button, uint32_t held_mask);

// Empties both maps and the module's record of groups seen.
void KeyMapClear();
void GamepadMapClear();

// The binding sink of the configuration reader; start-up installs it before the first ParseConfigFile.
void keymap_install_config_sink();
// One [KeyMap] / [GamepadMap] value for a group (index into kKeyNameId); the text is split in place. A
// [KeyMap] value read after default keys were added goes in before them: they are taken out again, and
// the read's KeyMapAddDefaults puts back those of the groups still not named.
void KeyMapApplyValue(int group, char *value);
void GamepadMapApplyValue(int group, char *value);
// Adds the default keys of groups not given (in place of those an earlier call added) and the default pad
// bindings of players not given.
void KeyMapAddDefaults(const uint8_t *has_keynameid, uint8_t has_assigned_joypad_controls);
// The default key set the configuration reader selected (ConfigUseStateMenuDefaults,
// ConfigUseInGameLauncherDefaults), and the default key code of a command in it (0 = none).
CommandKeySet KeyMapDefaultSet();
uint16_t KeyMapDefaultKey(uint16_t command);

// Rebuild a map from path (null: "config.ini") and config.local.ini after the settings changed. The key map
// is rebuilt as start-up builds it: the config file's [KeyMap] lines, config.local.ini's lines, then the
// default keys of the groups neither file named; so the same files give the same keys whether or not a
// launcher ran before the game.
void ConfigReloadKeyMap(const char *path);
void ConfigReloadGamepadMap(const char *path);

// Whether a held key's auto-repeat carries the command out again: the commands that follow the key (the pad
// buttons, Turbo) and the ones that step (window size, volume). A toggle, a reset, a slot key or an overlay
// acts once per press.
bool KeyMapCommandRepeats(uint16_t command);

// Carries out a command: pressed is 1 for a press and 0 for a release (the event pump passes a key's
// auto-repeat as a press only for the commands KeyMapCommandRepeats names). Pad commands and Turbo act on
// both edges, every other command on a press only. Command 0 is never passed.
void HandleCommand(uint16_t command, bool pressed);

// Forgets the time of the last screenshot request, so the next one passes the 0.5 s throttle.
void keymap_reset_screenshot_throttle();
