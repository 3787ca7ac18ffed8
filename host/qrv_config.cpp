// Configuration reader and writer of the desktop host: the key table, the migrations, the per-read defaults
// and the default file text, applied over the game's reading of its files (launcher/config_ini.h, which the
// launcher's readers share: lines, sections, includes, config.local.ini); and the writer, which puts back
// only the settings that changed, each where that reading takes it. Main thread only.
#include "host/qrv_config.h"

#include "host/die.h"
#include "host/util.h"
#include "launcher/config_ini.h"
#include "launcher/launcher_ini.h"
#include "platform/platform_files.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

Config g_config;

static bool s_player_src_seen[2];
static bool s_keymap_migrated;
static bool s_deadzone_migrated;
static bool s_rewind_keys;
static bool s_state_menu_defaults;
static bool s_ingame_launcher_defaults;
static uint8_t s_has_keynameid[kKeyGroupCount];
static uint8_t s_has_assigned_joypad_controls;
static bool s_per_read_defaults_stored;
static ConfigBindingSink s_sink;
// Every file text read stays allocated for the run: string values (Shader) point into them. The list is
// never destroyed, so the texts stay reachable through it until the process ends.
static std::vector<char *> *const s_file_texts = new std::vector<char *>;

int ConfigKeyGroupIndex(const char *name)
{
    return name ? command_keys_group(name) : -1;
}

void ConfigSetBindingSink(const ConfigBindingSink *sink)
{
    s_sink = sink ? *sink : ConfigBindingSink{};
}

void ConfigUseStateMenuDefaults()
{
    s_state_menu_defaults = true;
}

void ConfigUseInGameLauncherDefaults()
{
    s_ingame_launcher_defaults = true;
}

bool ConfigStateMenuDefaults()
{
    return s_state_menu_defaults;
}

bool ConfigInGameLauncherDefaults()
{
    return s_ingame_launcher_defaults;
}

void ConfigEnableRewindKeys()
{
    s_rewind_keys = true;
}

bool ConfigKeyMapMigrated()
{
    return s_keymap_migrated;
}

bool ConfigDeadzoneMigrated()
{
    return s_deadzone_migrated;
}

bool ConfigHasPlayerSource(int player)
{
    return player == 0 || player == 1 ? s_player_src_seen[player] : false;
}

bool ConfigHasKeyGroup(int group)
{
    return group >= 0 && group < kKeyGroupCount && s_has_keynameid[group] != 0;
}

uint8_t ConfigAssignedJoypadControls()
{
    return s_has_assigned_joypad_controls;
}

static void reset_rows();

void ConfigReset()
{
    memset(&g_config, 0, sizeof g_config);
    memset(s_player_src_seen, 0, sizeof s_player_src_seen);
    s_keymap_migrated = s_deadzone_migrated = s_rewind_keys = false;
    s_state_menu_defaults = s_ingame_launcher_defaults = false;
    memset(s_has_keynameid, 0, sizeof s_has_keynameid);
    s_has_assigned_joypad_controls = 0;
    s_per_read_defaults_stored = false;
    reset_rows();
}

// ---- Values ----

static long parse_integer(const char *value)
{
    return strtol(value, nullptr, 10);
}

// Where the line being applied stands, for the out-of-range notes (empty outside a file read).
static const char *s_line_path = "";
static int s_line_number;

// A value outside what the key takes is said once, where the file is read: the launcher reads the same
// value the same way without a word.
static void note_out_of_range(const char *key, const char *value, const char *outcome)
{
    if (s_line_path[0])
        fprintf(stderr, "%s:%d: %s = %s is out of range; %s\n", s_line_path, s_line_number, key, value, outcome);
    else
        fprintf(stderr, "[config] %s = %s is out of range; %s\n", key, value, outcome);
}

// An integer as the C library reads it (leading blanks and a sign, up to the first non-digit; no digits
// give 0), where a number too large for a long counts as out of range rather than as the largest long.
static bool parse_integer_checked(const char *value, long *out)
{
    errno = 0;
    *out = strtol(value, nullptr, 10);
    return errno != ERANGE;
}

// Fullscreen takes 0 (windowed), 1 (desktop) or 2 (mode change). Any other number is no mode at all, and
// never another one (its low bits): the line is passed over and the earlier value, windowed by default,
// stays.
static void read_fullscreen(const char *value)
{
    long mode = 0;
    if (!parse_integer_checked(value, &mode) || mode < 0 || mode > 2) {
        char kept[24];
        snprintf(kept, sizeof kept, "%d is kept", (int)g_config.Fullscreen);
        note_out_of_range("Fullscreen", value, kept);
        return;
    }
    g_config.Fullscreen = static_cast<uint8_t>(mode);
}

// WindowScale: 0 leaves the scale unset (the game then opens at 2x); a scale above 10 opens at 10x, the
// largest the game takes (the window is then fitted to the display); a negative number is passed over.
static void read_window_scale(const char *value)
{
    long scale = 0;
    bool fits = parse_integer_checked(value, &scale);
    if (fits && scale >= 0 && scale <= kWindowScaleMax) {
        g_config.WindowScale = static_cast<uint8_t>(scale);
        return;
    }
    if (!fits ? scale > 0 : scale > kWindowScaleMax) {
        note_out_of_range("WindowScale", value, "10 is used");
        g_config.WindowScale = kWindowScaleMax;
        return;
    }
    char kept[24];
    snprintf(kept, sizeof kept, "%d is kept", (int)g_config.WindowScale);
    note_out_of_range("WindowScale", value, kept);
}

// AudioFreq: the game opens its sound output at 11025..48000 Hz; any other rate plays at 44100.
static void read_audio_freq(const char *value)
{
    long rate = 0;
    if (parse_integer_checked(value, &rate) && rate >= kAudioFreqMin && rate <= kAudioFreqMax) {
        g_config.AudioFreq = static_cast<int32_t>(rate);
        return;
    }
    note_out_of_range("AudioFreq", value, "44100 is used");
    g_config.AudioFreq = kAudioFreqFallback;
}

static bool parse_bool_into(const char *value, bool *field)
{
    return ParseBool(value, field);
}

static bool parse_vsync(const char *value, uint8_t *field)
{
    if (StringEqualsNoCase(value, "adaptive") || strcmp(value, "2") == 0) {
        *field = 2;
        return true;
    }
    bool on;
    if (!ParseBool(value, &on))
        return false;
    *field = on ? 1 : 0;
    return true;
}

static bool parse_display_aspect(const char *value, uint8_t *field)
{
    static const char *const kNames[3][3] = {
        {"4:3", "CRT", "0"}, {"8:7", "SquarePixels", "1"}, {"1:1", "SquareFrame", "2"}};
    for (uint8_t aspect = 0; aspect < 3; aspect++)
        for (const char *name : kNames[aspect])
            if (StringEqualsNoCase(value, name)) {
                *field = aspect;
                return true;
            }
    return false;
}

static bool parse_window_size(char *value)
{
    if (StringEqualsNoCase(value, "Auto")) {
        g_config.WindowWidth = 0;
        g_config.WindowHeight = 0;
        return true;
    }
    char *cursor = value;
    char *width = NextDelim(&cursor, 'x');
    g_config.WindowWidth = atoi(width);
    char *height = NextDelim(&cursor, 'x');
    if (!height)
        return false;
    g_config.WindowHeight = atoi(height);
    return true;
}

static void copy_text(char *field, size_t size, const char *value)
{
    snprintf(field, size, "%s", value);
}

// A VolumeUp element of exactly Shift and "=" (VolumeDown: Shift and "-") is the former default that
// collided with the game's own keys; it is bound as the keypad key instead and config.ini is rewritten.
static void note_volume_key_migration(int group, const char *value)
{
    for (const KeyElement &e : command_keys_elements(group, value, {ConfigStateMenuDefaults(), false}))
        if (e.migrated)
            s_keymap_migrated = true;
}
static bool handle_keymap(const char *key, char *value)
{
    int group = ConfigKeyGroupIndex(key);
    if (group < 0)
        return false;
    s_has_keynameid[group] = 1;
    if (group == kGroupVolumeUp || group == kGroupVolumeDown)
        note_volume_key_migration(group, value);
    if (s_sink.keymap_value)
        s_sink.keymap_value(group, value);
    return true;
}

static bool handle_gamepadmap(const char *key, char *value)
{
    if (StringEqualsNoCase(key, "EnableGamepad1"))
        return parse_bool_into(value, &g_config.EnableGamepad1);
    if (StringEqualsNoCase(key, "EnableGamepad2"))
        return parse_bool_into(value, &g_config.EnableGamepad2);
    if (StringEqualsNoCase(key, "GamepadDeadzone")) {
        long deadzone = parse_integer(value);
        // 10000 was the former 30 % default; 10 % suits today's pads.
        if (deadzone == 10000) {
            deadzone = 3277;
            s_deadzone_migrated = true;
        }
        g_config.GamepadDeadzone = static_cast<int32_t>(deadzone);
        return true;
    }
    int group = ConfigKeyGroupIndex(key);
    if (group < 0)
        return false;
    if (group == kGroupControls)
        s_has_assigned_joypad_controls |= 1;
    if (group == kGroupControlsP2)
        s_has_assigned_joypad_controls |= 2;
    if (s_sink.gamepad_value)
        s_sink.gamepad_value(group, value);
    return true;
}

static bool handle_graphics(const char *key, char *value)
{
    struct BoolKey {
        const char *name;
        bool *field;
    };
    const BoolKey bools[] = {
        {"NewRenderer", &g_config.NewRenderer},         {"IgnoreAspectRatio", &g_config.IgnoreAspectRatio},
        {"NoSpriteLimits", &g_config.NoSpriteLimits},   {"LinearFiltering", &g_config.LinearFiltering},
        {"Widescreen", &g_config.Widescreen},           {"FrameBlend", &g_config.FrameBlend},
    };
    for (const BoolKey &b : bools)
        if (StringEqualsNoCase(key, b.name))
            return parse_bool_into(value, b.field);
    if (StringEqualsNoCase(key, "WindowSize"))
        return parse_window_size(value);
    if (StringEqualsNoCase(key, "Fullscreen")) {
        read_fullscreen(value);
        return true;
    }
    if (StringEqualsNoCase(key, "WindowScale")) {
        read_window_scale(value);
        return true;
    }
    if (StringEqualsNoCase(key, "DisplayAspect"))
        return parse_display_aspect(value, &g_config.DisplayAspect);
    if (StringEqualsNoCase(key, "OutputMethod")) {
        g_config.OutputMethod = StringEqualsNoCase(value, "SDL-Software") ? 1
                                : StringEqualsNoCase(value, "OpenGL")     ? 2
                                                                          : 0;
        return true;
    }
    if (StringEqualsNoCase(key, "Shader")) {
        g_config.Shader = value[0] ? value : nullptr;
        return true;
    }
    if (StringEqualsNoCase(key, "VSync"))
        return parse_vsync(value, &g_config.VSync);
    if (StringEqualsNoCase(key, "Renderer")) {
        copy_text(g_config.Renderer, sizeof g_config.Renderer, value);
        return true;
    }
    return false;
}

static bool handle_sound(const char *key, const char *value)
{
    if (StringEqualsNoCase(key, "Volume")) {
        long volume = parse_integer(value);
        g_config.Volume = static_cast<int32_t>(volume < 0 ? 0 : volume > 100 ? 100 : volume);
        return true;
    }
    if (StringEqualsNoCase(key, "EnableAudio"))
        return parse_bool_into(value, &g_config.EnableAudio);
    if (StringEqualsNoCase(key, "AudioFreq")) {
        read_audio_freq(value);
        return true;
    }
    if (StringEqualsNoCase(key, "AudioChannels")) {
        g_config.AudioChannels = static_cast<uint8_t>(parse_integer(value));
        return true;
    }
    if (StringEqualsNoCase(key, "AudioSamples")) {
        g_config.AudioSamples = static_cast<uint16_t>(parse_integer(value));
        return true;
    }
    return false;
}

static bool handle_general(const char *key, const char *value)
{
    if (StringEqualsNoCase(key, "RunAhead")) {
        g_config.RunAhead = static_cast<int32_t>(parse_integer(value));
        return true;
    }
    if (StringEqualsNoCase(key, "Autosave")) {
        g_config.Autosave = parse_integer(value) != 0;
        return true;
    }
    if (StringEqualsNoCase(key, "DisplayPerfInTitle"))
        return parse_bool_into(value, &g_config.DisplayPerfInTitle);
    if (StringEqualsNoCase(key, "DisableFrameDelay"))
        return parse_bool_into(value, &g_config.DisableFrameDelay);
    if (StringEqualsNoCase(key, "SkipLauncher"))
        return parse_bool_into(value, &g_config.SkipLauncher);
    if (StringEqualsNoCase(key, "EnableReferenceOracle"))
        return parse_bool_into(value, &g_config.EnableReferenceOracle);
    return false;
}

static bool handle_controller(const char *key, const char *value)
{
    for (int player = 0; player < 2; player++) {
        if (!StringEqualsNoCase(key, player == 0 ? "SourceP1" : "SourceP2"))
            continue;
        long source = parse_integer(value);
        if (source < 0 || source > 2)
            return false;
        (player == 0 ? g_config.SourceP1 : g_config.SourceP2) = static_cast<int32_t>(source);
        s_player_src_seen[player] = true;
        return true;
    }
    if (StringEqualsNoCase(key, "RewindGesture"))
        copy_text(g_config.RewindGesture, sizeof g_config.RewindGesture, value);
    else if (StringEqualsNoCase(key, "LauncherGesture"))
        copy_text(g_config.LauncherGesture, sizeof g_config.LauncherGesture, value);
    // The launcher also keeps GuidP1/GuidP2 here; they are not the host's.
    return true;
}

static bool handle_video(const char *key, const char *value)
{
    if (StringEqualsNoCase(key, "FrameBlend"))
        return parse_bool_into(value, &g_config.FrameBlend);
    if (StringEqualsNoCase(key, "LinearFilter"))
        return parse_bool_into(value, &g_config.LinearFiltering);
    if (StringEqualsNoCase(key, "Vsync"))
        return parse_vsync(value, &g_config.VSync);
    if (StringEqualsNoCase(key, "Renderer")) {
        copy_text(g_config.Renderer, sizeof g_config.Renderer, value);
        return true;
    }
    if (StringEqualsNoCase(key, "RunAhead"))
        g_config.RunAhead = static_cast<int32_t>(parse_integer(value));
    return true;
}

static bool handle_rewind(const char *key, const char *value)
{
    if (StringEqualsNoCase(key, "Enabled"))
        return parse_bool_into(value, &g_config.RewindEnabled);
    if (StringEqualsNoCase(key, "Depth"))
        g_config.RewindDepth = static_cast<int32_t>(parse_integer(value));
    else if (StringEqualsNoCase(key, "Interval"))
        g_config.RewindInterval = static_cast<int32_t>(parse_integer(value));
    return true;
}

static bool handle_diagnostics(const char *key, const char *value)
{
    if (StringEqualsNoCase(key, "ExposeCoverageMod"))
        return parse_bool_into(value, &g_config.ExposeCoverageMod);
    if (StringEqualsNoCase(key, "CoverageCapture")) {
        bool on;
        if (!ParseBool(value, &on))
            return false;
        g_config.CoverageCapture = on ? 1 : 0;
        return true;
    }
    return false;
}

bool HandleIniConfig(int section, const char *key, char *value)
{
    switch (section) {
    case kSectionKeyMap:
        return handle_keymap(key, value);
    case kSectionGraphics:
        return handle_graphics(key, value);
    case kSectionSound:
        return handle_sound(key, value);
    case kSectionGeneral:
        return handle_general(key, value);
    case kSectionGamepadMap:
        return handle_gamepadmap(key, value);
    case kSectionNetplay:
        if (!StringEqualsNoCase(key, "PlayerName"))
            return false;
        copy_text(g_config.PlayerName, sizeof g_config.PlayerName, value);
        return true;
    case kSectionController:
        return handle_controller(key, value);
    case kSectionControllerProfile:
        return true;  // the launcher's per-controller profiles
    case kSectionVideo:
        return handle_video(key, value);
    case kSectionRewind:
        return handle_rewind(key, value);
    case kSectionDiagnostics:
        return handle_diagnostics(key, value);
    default:  // [Features] is a known section without keys
        return false;
    }
}

// ---- Files ----

// The rows the writer puts back, and what the files gave for each (see the writer below).
enum : int { kConfigRowCount = 26, kRowDeadzone = 12, kRowOutputMethod = 3, kRowRenderer = 16 };
static std::string s_row_read[kConfigRowCount];
static bool s_rows_read;
// A row a migration moved: its line is rewritten whatever the value.
static bool s_row_pending[kConfigRowCount];
static void remember_rows_as_read();

static void reset_rows()
{
    for (int i = 0; i < kConfigRowCount; i++) {
        s_row_read[i].clear();
        s_row_pending[i] = false;
    }
    s_rows_read = false;
}

static void cut_message(const std::string &resolved)
{
    fprintf(stderr,
            "[config] %s: not included, and no later include is read either: one read takes at most 32 included "
            "files and 4194304 bytes\n",
            resolved.c_str());
}

// A copy of a file's text that stays for the run: string values (Shader) point into it.
static char *kept_copy(const std::string &text)
{
    char *copy = static_cast<char *>(malloc(text.size() + 1));
    if (!copy)
        Die("malloc failed");
    memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    s_file_texts->push_back(copy);
    return copy;
}

// The key and value of a key line, cut out of its file's copy in place.
static void cut_key_value(char *copy, const ConfigIniFile &file, const ConfigIniLine &line, char **key, char **value)
{
    const size_t key_at = static_cast<size_t>(line.key.data() - file.text.data());
    const size_t value_at = static_cast<size_t>(line.value.data() - file.text.data());
    copy[key_at + line.key.size()] = '\0';
    copy[value_at + line.value.size()] = '\0';
    *key = copy + key_at;
    *value = copy + value_at;
}

// Applies the lines of a reading in order, with the reader's messages.
static void apply_reading(const ConfigIniRead &read)
{
    std::vector<char *> copies;
    for (const ConfigIniFile &file : read.files) {
        copies.push_back(kept_copy(file.text));
        g_config.LastFileText = copies.back();
    }
    for (const ConfigIniLine &line : read.lines) {
        const char *path = line.file < read.files.size() ? read.files[line.file].path.c_str() : "";
        switch (line.kind) {
        case ConfigLineKind::Empty:
        case ConfigLineKind::Include:
            break;
        case ConfigLineKind::Header:
            if (line.section == kIgnoredSection)
                fprintf(stderr, "%s:%d: Invalid .ini section %s\n", path, line.number, std::string(line.text).c_str());
            break;
        case ConfigLineKind::IncludeUnread:
            fprintf(stderr, "Warning: Unable to read %s\n", line.include.c_str());
            break;
        case ConfigLineKind::IncludesCut:
            cut_message(line.include);
            break;
        case ConfigLineKind::NoEquals:
        case ConfigLineKind::KeyValue: {
            if (line.section == kNoSection) {
                fprintf(stderr, "%s:%d: Expecting [section]\n", path, line.number);
                break;
            }
            if (line.kind == ConfigLineKind::NoEquals) {
                fprintf(stderr, "%s:%d: Expecting 'key=value'\n", path, line.number);
                break;
            }
            if (line.section == kIgnoredSection)
                break;
            char *key = nullptr, *value = nullptr;
            cut_key_value(copies[line.file], read.files[line.file], line, &key, &value);
            s_line_path = path;
            s_line_number = line.number;
            bool parsed = HandleIniConfig(line.section, key, value);
            s_line_path = "";
            if (!parsed)
                fprintf(stderr, "%s:%d: Can't parse '%s'\n", path, line.number, key);
            break;
        }
        }
    }
}

bool ParseOneConfigFile(const char *path)
{
    ConfigIniRead read;
    if (config_ini_read_file(path, &read) != kPlatformReadOk)
        return false;
    apply_reading(read);
    return true;
}

// The settings a run takes when no file gives them. Those the generated config.ini holds are read from
// that same text, so a run whose config file cannot be read (or is a short one named by --config) plays
// as a first run's file says; the rest are not in that text.
static void store_per_read_defaults()
{
    g_config.RewindDepth = 60;
    g_config.RewindInterval = 6;
    g_config.CoverageCapture = -1;
    g_config.SourceP1 = 1;
    g_config.SourceP2 = 0;
    g_config.GamepadDeadzone = 3277;
    g_config.DisplayAspect = 0;
    g_config.SkipLauncher = false;
    g_config.VSync = 1;
    g_config.RewindEnabled = true;
    g_config.EnableReferenceOracle = true;
    int section = kNoSection;
    std::string_view section_name;
    for (std::string_view raw : launcher_ini_lines(kIniConfigDialect, kDefaultConfigIniContent)) {
        const IniLineView line = launcher_ini_classify(kIniConfigDialect, raw);
        if (line.kind == IniLineKind::Section) {
            section = config_ini_section_of(line.name);
            section_name = line.name;
        }
        // The key and pad bindings have defaults of their own (the sink's add_defaults).
        if (line.kind != IniLineKind::Key || section < 0 || config_ini_key_adds_up(section_name, line.name))
            continue;
        std::string value(line.value);
        HandleIniConfig(section, std::string(line.name).c_str(), value.data());
    }
}

void ParseConfigFile(const char *path)
{
    // The defaults are stored before the first file only: storing them again before config.local.ini
    // would undo config.ini's values for every key the local file leaves out.
    if (!s_per_read_defaults_stored) {
        store_per_read_defaults();
        s_per_read_defaults_stored = true;
    }
    s_player_src_seen[0] = s_player_src_seen[1] = false;
    const char *file = path ? path : "config.ini";
    if (!ParseOneConfigFile(file))
        fprintf(stderr, "Warning: Unable to read config file %s\n", file);
    if (s_sink.add_defaults)
        s_sink.add_defaults(s_has_keynameid, s_has_assigned_joypad_controls);
    remember_rows_as_read();
}

// ---- Default text ----

const char kDefaultConfigIniContent[] =
    "[General]\n"
    "# Automatically save state on quit and reload on start\n"
    "Autosave = 0\n"
    "\n"
    "# 1 switches frame pacing and vsync off: the game then runs as fast as the\n"
    "# machine allows, several times too fast, and its sound breaks up. Keep 0.\n"
    "DisableFrameDelay = 0\n"
    "\n"
    "[Graphics]\n"
    "# Window size (Auto or WidthxHeight)\n"
    "WindowSize = Auto\n"
    "\n"
    "# Fullscreen mode (0=windowed, 1=desktop fullscreen, 2=fullscreen w/mode change)\n"
    "Fullscreen = 0\n"
    "\n"
    "# Window scale (1=100%, 2=200%, 3=300%, etc.)\n"
    "WindowScale = 3\n"
    "\n"
    "# Use the optimized SNES PPU implementation\n"
    "NewRenderer = 1\n"
    "\n"
    "# Don't keep the aspect ratio\n"
    "IgnoreAspectRatio = 0\n"
    "\n"
    "# Remove the sprite limits per scan line\n"
    "NoSpriteLimits = 1\n"
    "\n"
    "[Sound]\n"
    "EnableAudio = 1\n"
    "# 0..100; VolumeUp / VolumeDown move it in 5% steps and show a bar.\n"
    "Volume = 100\n"
    "AudioFreq = 32000\n"
    "AudioChannels = 2\n"
    "AudioSamples = 512\n"
    "\n"
    "[KeyMap]\n"
    "# This section is for system-level shortcuts (save/load state,\n"
    "# fullscreen, pause, etc.). The 12 SNES controller buttons live\n"
    "# in keybinds.ini next to the executable.\n"
    "Fullscreen = Alt+Return\n"
    "Reset = Ctrl+r\n"
    "Pause = Shift+p\n"
    "PauseDimmed = p\n"
    "Turbo = Tab\n"
    "WindowBigger = Ctrl+Up\n"
    "WindowSmaller = Ctrl+Down\n"
    "VolumeUp = Keypad +\n"
    "VolumeDown = Keypad -\n"
    "DisplayPerf = f\n"
    "ToggleRenderer = r\n"
    "SaveStateMenu = F11\n"
    "Rewind = F12\n"
    "Load =      F1,     F2,     F3,     F4,     F5,     F6,     F7,     F8,     F9,     F10\n"
    "Save = Shift+F1,Shift+F2,Shift+F3,Shift+F4,Shift+F5,Shift+F6,Shift+F7,Shift+F8,Shift+F9,Shift+F10\n"
    "\n"
    "[GamepadMap]\n"
    "# Enable each player's gamepad slot. SDL_GameController-compatible\n"
    "# controllers (Xbox, PlayStation, Switch Pro, etc.) auto-detect\n"
    "# when plugged in. Set to false to force keyboard-only.\n"
    "EnableGamepad1 = true\n"
    "EnableGamepad2 = true\n"
    "\n"
    "# Default Xbox-layout mapping. Order matches kKeys_Controls:\n"
    "#   Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R\n"
    "# Edit + restart to rebind. Shoulder = L1/Lb (top), trigger = L2.\n"
    "Controls =   DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
    "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
    "\n";

char *ConfigDefaultText(const char *descriptor_text, bool state_menu_keys)
{
    std::string text = descriptor_text ? descriptor_text : kDefaultConfigIniContent;
    if (!descriptor_text && state_menu_keys) {
        const std::string from = "SaveStateMenu = F11\nRewind = F12\nLoad =      F1,     F2,     F3,     F4,     "
                                 "F5,     F6,     F7,     F8,     F9,     F10\n";
        const std::string to = "SaveStateMenu = F7\nRewind = F8\nLoad = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n";
        size_t at = text.find(from);
        if (at != std::string::npos)
            text.replace(at, from.size(), to);
    }
    char *copy = strdup(text.c_str());
    if (!copy)
        Die("malloc failed");
    return copy;
}

// ---- Writer ----

// One setting the writer puts back: its section and key, as a key no file sets is added.
struct ConfigRow {
    const char *section;
    const char *key;
};
static const ConfigRow kRows[kConfigRowCount] = {
    {"Graphics", "WindowScale"},     {"Graphics", "Fullscreen"},     {"Graphics", "DisplayAspect"},
    {"Graphics", "OutputMethod"},    {"Graphics", "LinearFiltering"}, {"Graphics", "Shader"},
    {"Graphics", "Widescreen"},      {"Sound", "EnableAudio"},        {"Sound", "AudioFreq"},
    {"GamepadMap", "EnableGamepad1"}, {"GamepadMap", "EnableGamepad2"}, {"General", "SkipLauncher"},
    {"GamepadMap", "GamepadDeadzone"}, {"Netplay", "PlayerName"},    {"Graphics", "FrameBlend"},
    {"Graphics", "VSync"},           {"Graphics", "Renderer"},       {"General", "RunAhead"},
    {"Sound", "Volume"},             {"Controller", "SourceP1"},     {"Controller", "SourceP2"},
    {"Rewind", "Enabled"},           {"Rewind", "Depth"},            {"Rewind", "Interval"},
    {"KeyMap", "VolumeUp"},          {"KeyMap", "VolumeDown"},
};

static const char *display_aspect_text(uint8_t aspect)
{
    return aspect == 1 ? "8:7" : aspect == 2 ? "1:1" : "4:3";
}

static const char *output_method_text(uint8_t method)
{
    return method == 2 ? "OpenGL" : method == 1 ? "SDL-Software" : "SDL";
}

static const char *vsync_text(uint8_t vsync)
{
    return vsync == 2 ? "adaptive" : vsync > 0 ? "1" : "0";
}

// Each row's value text, as g_config holds it now (in kRows' order).
static void row_texts(std::string out[kConfigRowCount])
{
    const Config &c = g_config;
    auto number = [](long value) { return std::to_string(value); };
    out[0] = number(c.WindowScale);
    out[1] = number(c.Fullscreen);
    out[2] = display_aspect_text(c.DisplayAspect);
    out[3] = output_method_text(c.OutputMethod);
    out[4] = number(c.LinearFiltering);
    out[5] = c.Shader ? c.Shader : "";
    out[6] = number(c.Widescreen);
    out[7] = number(c.EnableAudio);
    out[8] = number(c.AudioFreq);
    out[9] = c.EnableGamepad1 ? "true" : "false";
    out[10] = c.EnableGamepad2 ? "true" : "false";
    out[11] = number(c.SkipLauncher);
    out[12] = number(c.GamepadDeadzone);
    out[13] = c.PlayerName;
    out[14] = number(c.FrameBlend);
    out[15] = vsync_text(c.VSync);
    out[16] = c.Renderer[0] ? c.Renderer : "auto";
    out[17] = number(c.RunAhead);
    out[18] = number(c.Volume);
    out[19] = number(c.SourceP1);
    out[20] = number(c.SourceP2);
    out[21] = number(c.RewindEnabled);
    out[22] = number(c.RewindDepth);
    out[23] = number(c.RewindInterval);
    out[24] = "Keypad +";
    out[25] = "Keypad -";
}

// The rewind rows count only for a game that offers rewind, the volume keys only after the migration
// moved them; a row not in force leaves the files' lines for it as they are.
static bool row_in_force(int row)
{
    if (row >= 21 && row <= 23)
        return s_rewind_keys;
    if (row >= 24)
        return s_keymap_migrated;
    return true;
}

static void remember_rows_as_read()
{
    row_texts(s_row_read);
    s_rows_read = true;
    if (s_deadzone_migrated)
        s_row_pending[kRowDeadzone] = true;
    if (s_keymap_migrated)
        s_row_pending[24] = s_row_pending[25] = true;
}

void ConfigRendererChosen()
{
    std::string now[kConfigRowCount];
    row_texts(now);
    s_row_read[kRowOutputMethod] = now[kRowOutputMethod];
    s_row_read[kRowRenderer] = now[kRowRenderer];
}

bool WriteConfigFile(const char *path, std::string *failed_file)
{
    std::string now[kConfigRowCount];
    row_texts(now);
    int first_error = 0;
    for (int i = 0; i < kConfigRowCount; i++) {
        if (!row_in_force(i) || (s_rows_read && !s_row_pending[i] && now[i] == s_row_read[i]))
            continue;
        std::string failed = path ? path : "config.ini";
        if (config_ini_set(path, kRows[i].section, kRows[i].key, now[i].c_str(), &failed)) {
            s_row_read[i] = now[i];
            s_row_pending[i] = false;
            continue;
        }
        const int error = errno != 0 ? errno : EIO;
        fprintf(stderr, "Warning: unable to write config file %s ([%s] %s = %s: %s)\n", failed.c_str(),
                kRows[i].section, kRows[i].key, now[i].c_str(), strerror(error));
        if (first_error == 0) {
            first_error = error;
            if (failed_file)
                *failed_file = failed;
        }
    }
    errno = first_error;
    return first_error == 0;
}

void ReloadFileSection(const char *file, const char *header, int section, bool skip_pad_switches)
{
    std::string_view name(header ? header : "");
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    ConfigIniRead read;
    config_ini_read_file(file, &read);
    for (const ConfigIniLine &line : read.lines) {
        if (line.kind != ConfigLineKind::KeyValue || line.section < 0 ||
            !launcher_ini_same_name(kIniConfigDialect, line.section_name, name))
            continue;
        const std::string key(line.key);
        if (skip_pad_switches && (StringEqualsNoCase(key.c_str(), "EnableGamepad1") ||
                                  StringEqualsNoCase(key.c_str(), "EnableGamepad2") ||
                                  StringEqualsNoCase(key.c_str(), "GamepadDeadzone")))
            continue;
        // Binding values are consumed at once; any other value may be kept pointing into its text (Shader).
        if (section == kSectionKeyMap || section == kSectionGamepadMap) {
            std::string value(line.value);
            HandleIniConfig(section, key.c_str(), value.data());
        } else {
            char *copy = kept_copy(std::string(line.value));
            HandleIniConfig(section, key.c_str(), copy);
        }
    }
}

void ReloadSection(const char *path, const char *header, int section, bool skip_pad_switches)
{
    ReloadFileSection(path && path[0] ? path : "config.ini", header, section, skip_pad_switches);
    ReloadFileSection(kConfigLocalFile, header, section, skip_pad_switches);
}
