// The game's command keys: groups, default keys, the [KeyMap] value grammar, the duplicate rule and the
// whole reading over the settings files, shared by the host's key map and the launcher's pages.
// No state of its own.
#include "launcher/command_keys.h"

#include <SDL3/SDL_keyboard.h>
#include <SDL3/SDL_keycode.h>

#include <map>

#include "launcher/config_ini.h"
#include "launcher/launcher_ini.h"

const KeyNameId kKeyNameId[kKeyGroupCount] = {
    {"Null", 0, 65535},         {"Controls", 1, 12},        {"ControlsP2", 13, 12},   {"Load", 25, 20},
    {"Save", 45, 20},           {"Fullscreen", 65, 1},      {"Reset", 66, 1},         {"Pause", 67, 1},
    {"PauseDimmed", 68, 1},     {"Turbo", 69, 1},           {"WindowBigger", 70, 1},  {"WindowSmaller", 71, 1},
    {"VolumeUp", 75, 1},        {"VolumeDown", 76, 1},      {"DisplayPerf", 72, 1},   {"ToggleRenderer", 73, 1},
    {"ToggleWidescreen", 74, 1}, {"SaveStateMenu", 77, 1},  {"Rewind", 78, 1},        {"Screenshot", 79, 1},
    {"OpenLauncher", 80, 1},
};

namespace {

enum : uint16_t {
    kCodeF7 = 0x240,
    kCodeF8 = 0x241,
    kCodeF11 = 0x244,
    kCodeF12 = 0x245,
    kCodeKeypadPlus = 0x257,
    kCodeKeypadMinus = 0x256,
};

// Names in the game's files compare with A to Z folded, every other byte exactly.
bool same(std::string_view a, std::string_view b)
{
    return launcher_ini_same_name(kIniConfigDialect, a, b);
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// Pad 1's default keys, Up to R in command order: the arrows, Right Shift, Return, X, Z, S, A, C, V.
const uint16_t kPad1DefaultKeys[12] = {0x252, 0x251, 0x250, 0x24F, 0x2E5, 0x00D,
                                       0x078, 0x07A, 0x073, 0x061, 0x063, 0x076};

// The default key of each host command from Fullscreen on, 0 for none.
struct DefaultKey {
    uint16_t command;
    uint16_t code;
};
const DefaultKey kHostDefaultKeys[] = {
    {kCmdFullscreen, 0x40D},        // Alt+Return
    {kCmdReset, 0x1072},            // Ctrl+R
    {kCmdPause, 0x870},             // Shift+P
    {kCmdPauseDimmed, 0x070},       // P
    {kCmdTurbo, 0x009},             // Tab
    {kCmdWindowBigger, 0x1252},     // Ctrl+Up, as the generated config.ini binds it
    {kCmdWindowSmaller, 0x1251},    // Ctrl+Down
    {kCmdDisplayPerf, 0x066},       // F
    {kCmdToggleRenderer, 0x072},    // R
    {kCmdToggleWidescreen, 0x477},  // Alt+W
    {kCmdVolumeUp, kCodeKeypadPlus},
    {kCmdVolumeDown, kCodeKeypadMinus},
    {kCmdSaveStateMenu, kCodeF11},
    {kCmdRewind, kCodeF12},
};

// The save-state-menu set moves the browser and rewind to F7 and F8, and slots 6 and 7 to F11 and F12.
const DefaultKey kStateMenuKeys[] = {
    {kCmdLoad + 6, kCodeF11},
    {kCmdLoad + 7, kCodeF12},
    {kCmdSaveStateMenu, kCodeF7},
    {kCmdRewind, kCodeF8},
};

uint16_t base_default(uint16_t command)
{
    if (command >= kCmdControls && command < kCmdControlsP2)
        return kPad1DefaultKeys[command - kCmdControls];
    if (command >= kCmdLoad && command < kCmdLoad + 10)
        return static_cast<uint16_t>(0x23A + (command - kCmdLoad));  // F1..F10
    if (command >= kCmdSave && command < kCmdSave + 10)
        return static_cast<uint16_t>(0xA3A + (command - kCmdSave));  // Shift+F1..Shift+F10
    for (const DefaultKey &d : kHostDefaultKeys)
        if (d.command == command)
            return d.code;
    return 0;
}

bool is_slot_command(uint16_t command)
{
    return command >= kCmdLoad && command < kCmdFullscreen;
}

bool is_overlay_command(uint16_t command)
{
    return command == kCmdSaveStateMenu || command == kCmdRewind;
}

bool is_unbound(std::string_view element)
{
    return element.empty() || same(element, "None") || same(element, "(unbound)");
}

// Strips any number of "Shift+", "Ctrl+" and "Alt+" (any case, any order) and returns their bits.
uint16_t strip_prefixes(std::string_view *name)
{
    struct Prefix {
        std::string_view text;
        uint16_t bit;
    };
    static const Prefix kPrefixes[] = {{"Shift+", kKeyCodeShift}, {"Ctrl+", kKeyCodeCtrl}, {"Alt+", kKeyCodeAlt}};
    uint16_t modifiers = 0;
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const Prefix &p : kPrefixes) {
            if (name->size() >= p.text.size() && same(name->substr(0, p.text.size()), p.text)) {
                modifiers |= p.bit;
                name->remove_prefix(p.text.size());
                stripped = true;
                break;
            }
        }
    }
    return modifiers;
}

// The code some elements are bound as instead of the key they name; 0 for none.
uint16_t substitute(int group, int32_t command, uint16_t modifiers, std::string_view name, CommandKeySet set,
                    bool *migrated)
{
    // Files written for the slot keys F1..F10 with F7/F8 as slots 6 and 7 keep those two slots on F11/F12
    // once the save-state browser and rewind have F7 and F8.
    if (set.state_menu && modifiers == 0 && group == kGroupLoad) {
        if (command == kCmdLoad + 6 && same(name, "F7"))
            return kCodeF11;
        if (command == kCmdLoad + 7 && same(name, "F8"))
            return kCodeF12;
    }
    // The former volume keys Shift+= and Shift+- collided with the game's own keys.
    if (modifiers == kKeyCodeShift && group == kGroupVolumeUp && name == "=") {
        *migrated = true;
        return kCodeKeypadPlus;
    }
    if (modifiers == kKeyCodeShift && group == kGroupVolumeDown && name == "-") {
        *migrated = true;
        return kCodeKeypadMinus;
    }
    return 0;
}

KeyElement read_element(int group, int32_t command, std::string_view element, CommandKeySet set)
{
    KeyElement out{KeyElementKind::Unbound, static_cast<uint16_t>(command), 0, std::string(), false};
    if (is_unbound(element))
        return out;
    std::string_view name = element;
    const uint16_t modifiers = strip_prefixes(&name);
    out.name = std::string(name);
    uint16_t code = substitute(group, command, modifiers, name, set, &out.migrated);
    if (code == 0) {
        const SDL_Keycode key = SDL_GetKeyFromName(out.name.c_str());
        if (key == SDLK_UNKNOWN) {
            out.kind = KeyElementKind::UnknownName;
            return out;
        }
        code = command_keys_code(key, modifiers);
    }
    out.code = code;
    out.kind = code == 0 ? KeyElementKind::NoCode : KeyElementKind::Key;
    return out;
}

// The keys of a reading with the game's duplicate rule applied as they are added.
struct ReadingMap {
    std::vector<CommandKey> keys;
    std::map<uint16_t, size_t> holder;  // code -> index of the key in force
};

bool listed(const ReadingMap &map, uint16_t code, uint16_t command)
{
    for (const CommandKey &k : map.keys)
        if (k.code == code && k.command == command)
            return true;
    return false;
}

void bind(ReadingMap *map, uint16_t code, uint16_t command, bool by_default)
{
    const CommandKey key{code, command, static_cast<uint8_t>(by_default ? 1 : 0), 1};
    const auto found = map->holder.find(code);
    if (found == map->holder.end()) {
        map->holder[code] = map->keys.size();
        map->keys.push_back(key);
        return;
    }
    CommandKey &held = map->keys[found->second];
    if (held.command == command || listed(*map, code, command))
        return;
    if (command_keys_clash(held.command, command) == KeyClash::TakesOver) {
        held.in_force = 0;
        found->second = map->keys.size();
        map->keys.push_back(key);
        return;
    }
    map->keys.push_back(key);
    map->keys.back().in_force = 0;
}

// Binds the [KeyMap] lines of one top file and its includes, noting the groups they name.
void bind_file(ReadingMap *map, const char *path, CommandKeySet set, uint8_t named[kKeyGroupCount])
{
    ConfigIniRead read;
    config_ini_read_file(path, &read);
    for (const ConfigIniLine &line : read.lines) {
        if (line.kind != ConfigLineKind::KeyValue || line.section != kSectionKeyMap)
            continue;
        const int group = command_keys_group(line.key);
        if (group < 0)
            continue;
        named[group] = 1;
        for (const KeyElement &e : command_keys_elements(group, line.value, set))
            if (e.kind == KeyElementKind::Key)
                bind(map, e.code, e.command, false);
    }
}

}  // namespace

int command_keys_group(std::string_view name)
{
    for (int i = 0; i < kKeyGroupCount; i++)
        if (same(name, kKeyNameId[i].name))
            return i;
    return -1;
}

int32_t command_keys_command_at(int group, uint32_t position)
{
    if (group < 0 || group >= kKeyGroupCount)
        return -1;
    const KeyNameId &g = kKeyNameId[group];
    if (group == kGroupNull)
        return kCmdNull;
    if (g.count == 1)
        return g.first_command;
    return position < g.count ? static_cast<int32_t>(g.first_command + position) : -1;
}

uint16_t command_keys_default(uint16_t command, CommandKeySet set)
{
    if (set.state_menu) {
        for (const DefaultKey &d : kStateMenuKeys)
            if (d.command == command)
                return d.code;
    }
    if (command == kCmdOpenLauncher && set.ingame_launcher)
        return 0x106C;  // Ctrl+L
    return base_default(command);
}

uint16_t command_keys_code(uint32_t sdl_keycode, uint16_t modifier_bits)
{
    uint16_t code = static_cast<uint16_t>(sdl_keycode & 0x1FF);
    if (sdl_keycode & SDLK_SCANCODE_MASK)
        code |= kKeyCodeScancode;
    return static_cast<uint16_t>(code | (modifier_bits & kKeyCodeModifiers));
}

uint16_t command_keys_event_code(uint32_t sdl_keycode, uint16_t sdl_modifiers)
{
    if (sdl_keycode & ~static_cast<uint32_t>(0x1FF | SDLK_SCANCODE_MASK))
        return 0;
    uint16_t bits = 0;
    if ((sdl_modifiers & SDL_KMOD_CTRL) && sdl_keycode != SDLK_LCTRL && sdl_keycode != SDLK_RCTRL)
        bits |= kKeyCodeCtrl;
    if ((sdl_modifiers & SDL_KMOD_SHIFT) && sdl_keycode != SDLK_LSHIFT && sdl_keycode != SDLK_RSHIFT)
        bits |= kKeyCodeShift;
    if ((sdl_modifiers & SDL_KMOD_ALT) && sdl_keycode != SDLK_LALT && sdl_keycode != SDLK_RALT)
        bits |= kKeyCodeAlt;
    return command_keys_code(sdl_keycode, bits);
}

KeyClash command_keys_clash(uint16_t held_command, uint16_t new_command)
{
    // The browser and rewind keys (F11/F12 by default) sit where old files listed slot keys: they take the
    // key over, and a slot binding arriving after them leaves it alone.
    if (is_overlay_command(new_command) && is_slot_command(held_command))
        return KeyClash::TakesOver;
    if (is_overlay_command(held_command) && is_slot_command(new_command))
        return KeyClash::KeptQuietly;
    return KeyClash::Duplicate;
}

std::vector<KeyElement> command_keys_elements(int group, std::string_view value, CommandKeySet set)
{
    std::vector<KeyElement> out;
    if (group < 0 || group >= kKeyGroupCount)
        return out;
    uint32_t position = 0;
    for (size_t start = 0;;) {
        while (start < value.size() && is_blank(value[start]))
            start++;
        const size_t comma = value.find(',', start);
        const int32_t command = command_keys_command_at(group, position++);
        if (command < 0)
            break;
        const std::string_view element =
            value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        out.push_back(read_element(group, command, element, set));
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    return out;
}

std::vector<KeyElement> command_keys_defaults(const uint8_t named[kKeyGroupCount], CommandKeySet set)
{
    std::vector<KeyElement> out;
    for (int group = kGroupNull + 1; group < kKeyGroupCount; group++) {
        if (named[group])
            continue;
        const KeyNameId &g = kKeyNameId[group];
        for (uint32_t i = 0; i < g.count; i++) {
            const uint16_t command = static_cast<uint16_t>(g.first_command + i);
            if (const uint16_t code = command_keys_default(command, set))
                out.push_back({KeyElementKind::Key, command, code, std::string(), false});
        }
    }
    return out;
}

std::vector<CommandKey> command_keys_read(const char *config_path, CommandKeySet set)
{
    ReadingMap map;
    uint8_t named[kKeyGroupCount] = {};
    // Both files' lines come before every default, so a group either file names has no defaults and a
    // key config.local.ini sets goes to its line, not to another group's default key.
    bind_file(&map, config_path && config_path[0] ? config_path : "config.ini", set, named);
    bind_file(&map, kConfigLocalFile, set, named);
    for (const KeyElement &e : command_keys_defaults(named, set))
        bind(&map, e.code, e.command, true);
    return map.keys;
}

uint16_t command_keys_command_of(const std::vector<CommandKey> &keys, uint16_t code)
{
    for (const CommandKey &k : keys)
        if (k.in_force && k.code == code && code != 0)
            return k.command;
    return kCmdNull;
}

uint32_t command_keys_keycode(uint16_t code)
{
    return (code & 0x1FFu) | ((code & kKeyCodeScancode) ? SDLK_SCANCODE_MASK : 0u);
}

std::string command_keys_chord_text(uint16_t code)
{
    const char *name = SDL_GetKeyName(static_cast<SDL_Keycode>(command_keys_keycode(code)));
    if (!name || !name[0])
        return "";
    std::string chord;
    if (code & kKeyCodeCtrl)
        chord += "Ctrl+";
    if (code & kKeyCodeAlt)
        chord += "Alt+";
    if (code & kKeyCodeShift)
        chord += "Shift+";
    return chord + name;
}
