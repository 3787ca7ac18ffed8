// Command maps and hotkeys: the key map and the gamepad chord map, their default bindings, the
// [KeyMap]/[GamepadMap] value syntax handed over by the configuration reader, and HandleCommand.
// Main thread only: the maps are built while config files are read and looked up from the event pump.
#include "host/keymap.h"

#include "diagnostics/host_report.h"
#include "host/audio_output.h"
#include "host/descriptor.h"
#include "host/die.h"
#include "host/host_main.h"
#include "host/opengl.h"
#include "host/present.h"
#include "host/qrv_config.h"
#include "host/renderer.h"
#include "host/util.h"
#include "overlays/snes_osd.h"
#include "overlays/snes_savestate_menu.h"
#include "runtime/battery_save.h"
#include "runtime/common_rtl.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_keycode.h>
#include <SDL3/SDL_timer.h>
#include <SDL3/SDL_video.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

const uint8_t kKbdRemap[12] = {4, 5, 6, 7, 2, 3, 8, 0, 9, 1, 10, 11};

KeyMapHashEnt *keymap_hash;
uint16_t keymap_hash_first[kKeyMapHashHeads];
int32_t keymap_hash_size;

JoyMapEnt *joymap_ents;
uint16_t joymap_first[kPadMapKeys];
int32_t joymap_size;

enum : int {
    kKeyMapGrowth = 256,
    kJoyMapGrowth = 64,
};

// Groups the reads since the last reload gave; the reload adds the defaults of the others.
static uint8_t s_seen_key_group[kKeyGroupCount];
// The key map as the lines left it, kept while the defaults are in: a value read after them (the
// config.local.ini read that follows the config file's) goes in before them.
static std::vector<KeyMapHashEnt> s_lines_only;
static uint16_t s_lines_only_first[kKeyMapHashHeads];
static bool s_defaults_in;
static uint8_t s_seen_pad_players;
static bool s_have_screenshot_time;
static double s_last_screenshot_time;

// ---- Default bindings -----------------------------------------------------------------------------------

CommandKeySet KeyMapDefaultSet()
{
    return {ConfigStateMenuDefaults(), ConfigInGameLauncherDefaults()};
}

uint16_t KeyMapDefaultKey(uint16_t command)
{
    return command_keys_default(command, KeyMapDefaultSet());
}

// Button that plays each pad command by default: the d-pad, Back, Start, and the face buttons crossed
// over so that the SNES layout (A east, B south, X north, Y west) lands where the pad prints it.
static const uint8_t kDefaultGamepadCmds[12] = {
    kPadDpadUp, kPadDpadDown, kPadDpadLeft, kPadDpadRight, kPadBack, kPadStart,
    kPadB, kPadA, kPadY, kPadX, kPadL1, kPadR1,
};

// Puts the key map back as the lines left it, when defaults were added since.
static void take_default_keys_out()
{
    if (!s_defaults_in)
        return;
    s_defaults_in = false;
    keymap_hash_size = static_cast<int32_t>(s_lines_only.size());
    if (keymap_hash_size > 0)
        memcpy(keymap_hash, s_lines_only.data(), sizeof(KeyMapHashEnt) * s_lines_only.size());
    memcpy(keymap_hash_first, s_lines_only_first, sizeof keymap_hash_first);
}

// The defaults of the groups no line named stand after every line read, whichever file it is in: those of
// an earlier read are replaced. Their clashes are not reported: a default key a line already took stays
// with that line.
static void add_default_keys(const uint8_t *has_keynameid)
{
    take_default_keys_out();
    s_lines_only.assign(keymap_hash, keymap_hash + keymap_hash_size);
    memcpy(s_lines_only_first, keymap_hash_first, sizeof s_lines_only_first);
    s_defaults_in = true;
    for (const KeyElement &key : command_keys_defaults(has_keynameid, KeyMapDefaultSet()))
        KeyMapHash_Add(key.code, key.command);
}

static void add_default_pad(uint8_t has_assigned_joypad_controls)
{
    for (int player = 0; player < 2; player++) {
        if (has_assigned_joypad_controls & (1u << player))
            continue;
        for (int i = 0; i < 12; i++)
            GamepadMap_Add(kDefaultGamepadCmds[i] + 17 * player, 0, (uint16_t)(kCmdControls + 12 * player + i));
    }
}

void KeyMapAddDefaults(const uint8_t *has_keynameid, uint8_t has_assigned_joypad_controls)
{
    add_default_keys(has_keynameid);
    add_default_pad(has_assigned_joypad_controls);
}

// ---- Key map --------------------------------------------------------------------------------------------

bool KeyMapHash_Add(uint16_t key_code, uint16_t command)
{
    if ((keymap_hash_size & (kKeyMapGrowth - 1)) == 0) {
        if (keymap_hash_size >= kKeyMapMaxEntries)
            Die("Too many keys");
        void *grown = realloc(keymap_hash, sizeof(KeyMapHashEnt) * (size_t)(keymap_hash_size + kKeyMapGrowth));
        if (!grown)
            Die("realloc failure");
        keymap_hash = (KeyMapHashEnt *)grown;
    }
    uint16_t *link = &keymap_hash_first[key_code % kKeyMapHashHeads];
    while (*link) {
        KeyMapHashEnt &e = keymap_hash[*link - 1];
        if (e.key == key_code) {
            switch (command_keys_clash(e.cmd, command)) {
            case KeyClash::TakesOver:
                e.cmd = command;
                return true;
            case KeyClash::KeptQuietly:
                return true;
            case KeyClash::Duplicate:
                return false;
            }
        }
        link = &e.next;
    }
    KeyMapHashEnt &added = keymap_hash[keymap_hash_size++];
    added.key = key_code;
    added.cmd = command;
    added.next = 0;
    *link = (uint16_t)keymap_hash_size;
    return true;
}

uint16_t FindCmdForSdlKey(uint32_t sdl_keycode, uint16_t sdl_modifiers)
{
    uint16_t code = command_keys_event_code(sdl_keycode, sdl_modifiers);
    if (code == 0)
        return 0;
    for (uint16_t i = keymap_hash_first[code % kKeyMapHashHeads]; i; i = keymap_hash[i - 1].next)
        if (keymap_hash[i - 1].key == code)
            return keymap_hash[i - 1].cmd;
    return 0;
}

void KeyMapClear()
{
    free(keymap_hash);
    keymap_hash = nullptr;
    keymap_hash_size = 0;
    memset(keymap_hash_first, 0, sizeof keymap_hash_first);
    memset(s_seen_key_group, 0, sizeof s_seen_key_group);
    s_lines_only.clear();
    s_defaults_in = false;
}

// ---- Gamepad map ----------------------------------------------------------------------------------------

void GamepadMap_Add(int button, uint32_t modifiers, uint16_t command)
{
    if (button < 0 || button >= kPadMapKeys)
        return;
    if ((joymap_size & (kJoyMapGrowth - 1)) == 0) {
        if (joymap_size >= kJoyMapMaxEntries)
            Die("Too many joypad keys");
        void *grown = realloc(joymap_ents, sizeof(JoyMapEnt) * (size_t)(joymap_size + kJoyMapGrowth));
        if (!grown)
            Die("realloc failure");
        joymap_ents = (JoyMapEnt *)grown;
    }
    int count = __builtin_popcount(modifiers);
    uint16_t *link = &joymap_first[button];
    // Chords holding more buttons first; among equal ones the newest first.
    while (*link && __builtin_popcount(joymap_ents[*link - 1].modifiers) > count)
        link = &joymap_ents[*link - 1].next;
    JoyMapEnt &added = joymap_ents[joymap_size++];
    added.modifiers = modifiers;
    added.cmd = command;
    added.next = *link;
    *link = (uint16_t)joymap_size;
}

uint16_t FindCmdForGamepadButton(int button, uint32_t held_mask)
{
    if (button < 0 || button >= kPadMapKeys)
        return 0;
    for (uint16_t i = joymap_first[button]; i; i = joymap_ents[i - 1].next)
        if ((joymap_ents[i - 1].modifiers & ~held_mask) == 0)
            return joymap_ents[i - 1].cmd;
    return 0;
}

void GamepadMapClear()
{
    free(joymap_ents);
    joymap_ents = nullptr;
    joymap_size = 0;
    memset(joymap_first, 0, sizeof joymap_first);
    s_seen_pad_players = 0;
}

// ---- [KeyMap] and [GamepadMap] values ----------------------------------------------------------------

void KeyMapApplyValue(int group, char *value)
{
    if (group < 0 || group >= kKeyGroupCount || !value)
        return;
    take_default_keys_out();
    s_seen_key_group[group] = 1;
    for (const KeyElement &e : command_keys_elements(group, value, KeyMapDefaultSet())) {
        switch (e.kind) {
        case KeyElementKind::Unbound:
            break;
        case KeyElementKind::UnknownName:
            fprintf(stderr, "Unknown key: '%s'\n", e.name.c_str());
            break;
        case KeyElementKind::NoCode:
            fprintf(stderr, "Duplicate key: '%s'\n", e.name.c_str());
            break;
        case KeyElementKind::Key:
            if (!KeyMapHash_Add(e.code, e.command))
                fprintf(stderr, "Duplicate key: '%s'\n", e.name.c_str());
            break;
        }
    }
}

struct PadButtonName {
    const char *name;
    uint8_t id;
};
// Matched by prefix in this order, so "Back" is found before "B".
static const PadButtonName kPadButtonNames[] = {
    {"Back", kPadBack},         {"Guide", kPadGuide},       {"Start", kPadStart},         {"L3", kPadL3},
    {"R3", kPadR3},             {"L1", kPadL1},             {"R1", kPadR1},               {"DpadUp", kPadDpadUp},
    {"DpadDown", kPadDpadDown}, {"DpadLeft", kPadDpadLeft}, {"DpadRight", kPadDpadRight}, {"L2", kPadL2},
    {"R2", kPadR2},             {"Lb", kPadL1},             {"Rb", kPadR1},               {"A", kPadA},
    {"B", kPadB},               {"X", kPadX},               {"Y", kPadY},
};

// Parses "Name+Name+...+Name": true with the firing button and the mask of the others.
static bool parse_chord(const char *element, int *button, uint32_t *modifiers)
{
    const char *p = element;
    *modifiers = 0;
    for (;;) {
        const char *rest = nullptr;
        uint8_t id = 0;
        for (const PadButtonName &n : kPadButtonNames) {
            if ((rest = StringStartsWithNoCase(p, n.name))) {
                id = n.id;
                break;
            }
        }
        if (!rest)
            return false;
        while (*rest == ' ' || *rest == '\t')
            rest++;
        if (*rest == 0) {
            *button = id;
            return true;
        }
        if (*rest != '+')
            return false;
        *modifiers |= 1u << id;
        p = rest + 1;
    }
}

void GamepadMapApplyValue(int group, char *value)
{
    if (group < 0 || group >= kKeyGroupCount || !value)
        return;
    if (group == kGroupControls)
        s_seen_pad_players |= 1;
    if (group == kGroupControlsP2)
        s_seen_pad_players |= 2;
    char *cursor = value;
    uint32_t position = 0;
    while (char *element = NextDelim(&cursor, ',')) {
        int32_t command = command_keys_command_at(group, position);
        if (command < 0 || (kKeyNameId[group].count == 1 && position > 0))
            break;
        position++;
        if (element[0] == 0)
            continue;
        int button = 0;
        uint32_t modifiers = 0;
        if (!parse_chord(element, &button, &modifiers)) {
            fprintf(stderr, "Unknown gamepad button: '%s'\n", element);
            continue;
        }
        GamepadMap_Add(button + (group == kGroupControlsP2 ? kPadButtonCount : 0), modifiers, (uint16_t)command);
    }
}

void keymap_install_config_sink()
{
    static const ConfigBindingSink kSink = {KeyMapApplyValue, GamepadMapApplyValue, KeyMapAddDefaults};
    ConfigSetBindingSink(&kSink);
}

void ConfigReloadKeyMap(const char *path)
{
    KeyMapClear();
    keymap_install_config_sink();
    // As start-up ends up: both files' lines, then the defaults of the groups neither named.
    ReloadSection(path, "[KeyMap]", kSectionKeyMap, false);
    add_default_keys(s_seen_key_group);
}

void ConfigReloadGamepadMap(const char *path)
{
    GamepadMapClear();
    keymap_install_config_sink();
    ReloadSection(path, "[GamepadMap]", kSectionGamepadMap, true);
    add_default_pad(s_seen_pad_players);
}

// ---- Commands -------------------------------------------------------------------------------------------

void keymap_reset_screenshot_throttle()
{
    s_have_screenshot_time = false;
    s_last_screenshot_time = 0.0;
}

static double now_seconds()
{
    return (double)SDL_GetPerformanceCounter() / (double)SDL_GetPerformanceFrequency();
}

static bool window_is_resizable_by_scale()
{
    if (!g_host.window)
        return false;
    SDL_WindowFlags flags = SDL_GetWindowFlags(g_host.window);
    return (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)) == 0;
}

static void change_volume(int32_t delta)
{
    int32_t volume = g_config.Volume + delta;
    volume = volume < 0 ? 0 : volume > 100 ? 100 : volume;
    corvane_audio_set_volume(volume);
    g_host.loop.volume_changed = true;
    snes_osd_note_volume(g_config.Volume);
}

static void request_screenshot()
{
    double now = now_seconds();
    if (s_have_screenshot_time && now - s_last_screenshot_time < 0.5)
        return;
    s_have_screenshot_time = true;
    s_last_screenshot_time = now;
    if (g_config.OutputMethod == 2)
        OpenGLRenderer_RequestScreenshot();
    else
        fprintf(stderr, "Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same "
                        "limitation).\n");
}

static void toggle_renderer()
{
    g_host.ppu_render_flags ^= 1;
    uint32_t bit = g_host.ppu_render_flags & 1;
    printf("New renderer = %x\n", bit);
    // Widescreen columns exist only in the new renderer, so it stays on while they are in use.
    g_new_ppu = g_host.ws_active ? 1 : (uint8_t)bit;
}

static void handle_pad_command(uint16_t command, bool pressed)
{
    uint32_t bit = command <= 12 ? kKbdRemap[command - 1] : kKbdRemap[command - 13] + 12u;
    if (pressed)
        g_host.loop.input_state |= 1u << bit;
    else
        g_host.loop.input_state &= ~(1u << bit);
}

// The slot keys say on the game's display what they did, in the save-state browser's words: a key that
// found its slot empty or failed must not look like one that worked. An empty slot is not tried, nor one
// whose file is there but cannot be read (said with its reason, never as empty).
static void load_slot_key(int slot)
{
    switch (snes_savestate_menu_slot_state(slot)) {
    case kSlotFileEmpty:
        snes_savestate_menu_say_result(slot, kSlotEmpty);
        return;
    case kSlotFileUnreadable:
        snes_savestate_menu_say_result(slot, kSlotUnreadable);
        return;
    case kSlotFileTaken:
        break;
    }
    if (!RtlSaveLoad(0, slot)) {
        snes_savestate_menu_say_result(slot, kSlotLoadFailed);
        return;
    }
    snes_savestate_menu_say_result(slot, kSlotLoaded);
    corvane_host_state_changed();
}

static void save_slot_key(int slot)
{
    if (!RtlSaveLoad(1, slot)) {
        snes_savestate_menu_say_result(slot, kSlotSaveFailed);
        return;
    }
    snes_savestate_menu_note_slot_saved(slot);
    snes_savestate_menu_say_result(slot, kSlotSaved);
}

bool KeyMapCommandRepeats(uint16_t command)
{
    if (command >= kCmdControls && command < kCmdLoad)
        return true;
    switch (command) {
    case kCmdTurbo:
    case kCmdWindowBigger:
    case kCmdWindowSmaller:
    case kCmdVolumeUp:
    case kCmdVolumeDown:
        return true;
    default:
        return false;
    }
}

void HandleCommand(uint16_t command, bool pressed)
{
    if (command >= kCmdControls && command < kCmdLoad) {
        handle_pad_command(command, pressed);
        return;
    }
    if (command == kCmdTurbo) {
        g_host.loop.turbo = pressed;
        return;
    }
    if (!pressed)
        return;
    if (command >= kCmdLoad && command < kCmdSave) {
        load_slot_key(command - kCmdLoad);
        return;
    }
    if (command >= kCmdSave && command < kCmdFullscreen) {
        save_slot_key(command - kCmdSave);
        return;
    }
    switch (command) {
    case kCmdFullscreen:
        corvane_toggle_fullscreen();
        g_host.loop.fullscreen_changed = true;
        break;
    case kCmdReset:
        host_report_breadcrumb("console reset");
        RtlReset(kRtlResetKeepSram);
        corvane_host_state_changed();
        break;
    case kCmdPause:
        g_host.loop.paused = !g_host.loop.paused;
        g_host.loop.pause_dimmed = false;
        break;
    case kCmdPauseDimmed:
        g_host.loop.paused = !g_host.loop.paused;
        g_host.loop.pause_dimmed = g_host.loop.paused;
        if (g_host.loop.paused)
            PresentPausedFrame(true);
        break;
    case kCmdWindowBigger:
    case kCmdWindowSmaller:
        if (window_is_resizable_by_scale())
            ChangeWindowScale(command == kCmdWindowBigger ? 1 : -1);
        break;
    case kCmdDisplayPerf:
        snes_osd_toggle_fps();
        break;
    case kCmdToggleRenderer:
        toggle_renderer();
        break;
    case kCmdToggleWidescreen:
        printf("Widescreen is a per-title presentation setting; see the launcher's Mods page.\n");
        break;
    case kCmdVolumeUp:
        change_volume(5);
        break;
    case kCmdVolumeDown:
        change_volume(-5);
        break;
    case kCmdSaveStateMenu:
        g_host.loop.savestate_menu_hotkey = 1;
        break;
    case kCmdRewind:
        g_host.loop.rewind_hotkey = 1;
        break;
    case kCmdScreenshot:
        request_screenshot();
        break;
    case kCmdOpenLauncher:
        if (g_game && g_game->ingame_launcher)
            g_host.loop.open_launcher_hotkey = 1;
        break;
    default:
        break;
    }
}
