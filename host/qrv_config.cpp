// Configuration reader and writer of the desktop host: config.ini syntax (one line classifier that the
// reader and the writer share), bounded includes, the key table, the migrations, the default file text
// and the merging writer. Main thread only.
#include "host/qrv_config.h"

#include "host/die.h"
#include "host/util.h"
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

const KeyNameId kKeyNameId[kKeyGroupCount] = {
    {"Null", 0, 65535},         {"Controls", 1, 12},        {"ControlsP2", 13, 12},   {"Load", 25, 20},
    {"Save", 45, 20},           {"Fullscreen", 65, 1},      {"Reset", 66, 1},         {"Pause", 67, 1},
    {"PauseDimmed", 68, 1},     {"Turbo", 69, 1},           {"WindowBigger", 70, 1},  {"WindowSmaller", 71, 1},
    {"VolumeUp", 75, 1},        {"VolumeDown", 76, 1},      {"DisplayPerf", 72, 1},   {"ToggleRenderer", 73, 1},
    {"ToggleWidescreen", 74, 1}, {"SaveStateMenu", 77, 1},  {"Rewind", 78, 1},        {"Screenshot", 79, 1},
    {"OpenLauncher", 80, 1},
};

enum : int {
    kMaxIncludeDepth = 11,
    kGroupControls = 1,
    kGroupControlsP2 = 2,
    kGroupVolumeUp = 12,
    kGroupVolumeDown = 13,
    kNoSection = -1,
    kIgnoredSection = -2,
};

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
    for (int i = 0; i < kKeyGroupCount; i++)
        if (StringEqualsNoCase(name, kKeyNameId[i].name))
            return i;
    return -1;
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

void ConfigReset()
{
    memset(&g_config, 0, sizeof g_config);
    memset(s_player_src_seen, 0, sizeof s_player_src_seen);
    s_keymap_migrated = s_deadzone_migrated = s_rewind_keys = false;
    s_state_menu_defaults = s_ingame_launcher_defaults = false;
    memset(s_has_keynameid, 0, sizeof s_has_keynameid);
    s_has_assigned_joypad_controls = 0;
    s_per_read_defaults_stored = false;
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
    std::string copy(value);
    char *cursor = copy.data();
    const char *wanted = group == kGroupVolumeUp ? "=" : "-";
    while (char *element = NextDelim(&cursor, ',')) {
        uint32_t modifiers = 0;
        const char *rest = element;
        for (;;) {
            if (const char *r = StringStartsWithNoCase(rest, "Shift+")) {
                modifiers |= 0x800;
                rest = r;
            } else if (const char *r2 = StringStartsWithNoCase(rest, "Ctrl+")) {
                modifiers |= 0x1000;
                rest = r2;
            } else if (const char *r3 = StringStartsWithNoCase(rest, "Alt+")) {
                modifiers |= 0x400;
                rest = r3;
            } else {
                break;
            }
        }
        if (modifiers == 0x800 && strcmp(rest, wanted) == 0)
            s_keymap_migrated = true;
    }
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

// ---- Lines ----

// The section a header names: the name inside "[...]" in any letter case; kIgnoredSection for an unknown
// name or a header that names none.
static int section_of_header(const IniLineView &header)
{
    if (!header.named)
        return kIgnoredSection;
    const std::string name(header.name);
    static const char *const kNames[8] = {"KeyMap", "Graphics", "Sound",   "General",
                                          "Features", "GamepadMap", "Netplay", "Controller"};
    for (int i = 0; i < 8; i++)
        if (StringEqualsNoCase(name.c_str(), kNames[i]))
            return i;
    if (StringStartsWithNoCase(name.c_str(), "Controller."))
        return kSectionControllerProfile;
    if (StringEqualsNoCase(name.c_str(), "Video") || StringEqualsNoCase(name.c_str(), "Emulation"))
        return kSectionVideo;
    if (StringEqualsNoCase(name.c_str(), "Rewind"))
        return kSectionRewind;
    if (StringEqualsNoCase(name.c_str(), "Diagnostics"))
        return kSectionDiagnostics;
    return kIgnoredSection;
}

// What one line of a configuration file is. The reader, the section reload and the writer all cut and
// classify lines with next_ini_line, which reads a line by the launcher's config.ini rules, so the host,
// its writer and the launcher take the same lines for the same sections and keys.
enum class ConfigLineKind : uint8_t {
    Empty,     // blank, or a comment only
    Header,    // "[...]": section is what it opens (kIgnoredSection for an unknown or unnamed one)
    Include,   // "!include name"
    KeyValue,  // "key = value"
    NoEquals,  // anything else
};

struct IniLine {
    ConfigLineKind kind;
    int section;
    char *text;        // the line without its comment and outer blanks; for KeyValue the key
    char *value;       // KeyValue: the value
    const char *name;  // Include: the file named (quotes dropped)
};

// Where the lines of a file text start: past a UTF-8 byte-order mark, which Windows editors put before
// the first header and which is no part of it.
static char *ini_first_line(char *text)
{
    return SkipPrefix(text, "\xEF\xBB\xBF") ? text + 3 : text;
}

// Cuts the next line off *cursor (changing the text in place) and classifies it. *cursor must not be
// null; it becomes null after the last line. A text ends at its first NUL byte: the lines after one are
// never seen.
static IniLine next_ini_line(char **cursor)
{
    IniLine line = {};
    char *start = *cursor;
    if (char *lf = strchr(start, '\n')) {
        *lf = '\0';
        *cursor = lf + 1;
    } else {
        *cursor = nullptr;
    }
    const IniLineView view = launcher_ini_classify(kIniConfigDialect, start);
    line.text = start + (view.text.data() - start);
    line.text[view.text.size()] = '\0';
    switch (view.kind) {
    case IniLineKind::Blank:
        line.kind = ConfigLineKind::Empty;
        return line;
    case IniLineKind::Section:
        line.kind = ConfigLineKind::Header;
        line.section = section_of_header(view);
        return line;
    default:
        break;
    }
    if (const char *rest = SkipPrefix(line.text, "!include ")) {
        line.kind = ConfigLineKind::Include;
        char *name_cursor = line.text + (rest - line.text);
        const char *name = NextPossiblyQuotedString(&name_cursor);
        line.name = name ? name : "";
    } else if (view.kind == IniLineKind::Key) {
        line.kind = ConfigLineKind::KeyValue;
        line.value = start + (view.value.data() - start);
        line.text[view.name.size()] = '\0';
    } else {
        line.kind = ConfigLineKind::NoEquals;
    }
    return line;
}

// ---- Files ----

// A read and everything it includes. Depth alone does not bound the includes: a file that includes
// itself k times brings in k^11 files, and every text read stays allocated for the run. So one read
// (each ParseConfigFile, each writer's look at the includes) takes in at most kMaxIncludedFiles
// included files and kMaxIncludedBytes of their text; the first include past either stops all later
// ones of that read, and the lines around them are still applied.
enum : int { kMaxIncludedFiles = 32 };
static const size_t kMaxIncludedBytes = 4u << 20;

struct IncludeBudget {
    int files;
    size_t bytes;
    bool cut;
};

struct ConfigWalk {
    IncludeBudget budget;
    bool quiet;       // prints nothing (the writer's look at what the includes set)
    bool keep_texts;  // every text read stays for the run (values point into them) and LastFileText is set
    void *context;
    // One key = value line of a known section.
    void (*key_value)(ConfigWalk *walk, const char *path, int line_number, int section, char *key, char *value);
};

__attribute__((format(printf, 2, 3))) static void walk_say(const ConfigWalk *walk, const char *format, ...)
{
    if (walk->quiet)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
}

static void walk_text(ConfigWalk *walk, const char *path, char *text, int depth);

static void cut_includes(ConfigWalk *walk, const char *resolved)
{
    walk->budget.cut = true;
    walk_say(walk,
             "[config] %s: not included, and no later include is read either: one read takes at most %d included "
             "files and %zu bytes\n",
             resolved, static_cast<int>(kMaxIncludedFiles), kMaxIncludedBytes);
}

static void walk_include(ConfigWalk *walk, const char *path, const char *name, int depth)
{
    if (walk->budget.cut)
        return;
    char *resolved = ReplaceFilenameWithNewPath(path, name);
    if (depth >= kMaxIncludeDepth) {
        walk_say(walk, "Warning: Unable to read %s\n", resolved);
    } else if (walk->budget.files >= kMaxIncludedFiles) {
        cut_includes(walk, resolved);
    } else {
        size_t length = 0;
        bool too_large = false;
        char *text = ReadWholeFileAtMost(resolved, kMaxIncludedBytes - walk->budget.bytes, &length, &too_large);
        if (too_large) {
            cut_includes(walk, resolved);
        } else if (!text) {
            walk_say(walk, "Warning: Unable to read %s\n", resolved);
        } else {
            walk->budget.files++;
            walk->budget.bytes += length;
            walk_text(walk, resolved, text, depth + 1);
        }
    }
    free(resolved);
}

// Walks the lines of one file text (taking it over) and, in place, the files it includes.
static void walk_text(ConfigWalk *walk, const char *path, char *text, int depth)
{
    if (walk->keep_texts) {
        s_file_texts->push_back(text);
        g_config.LastFileText = text;
    }
    int section = kNoSection;
    int line_number = 0;
    char *cursor = ini_first_line(text);
    while (cursor) {
        line_number++;
        IniLine line = next_ini_line(&cursor);
        switch (line.kind) {
        case ConfigLineKind::Empty:
            break;
        case ConfigLineKind::Header:
            section = line.section;
            if (section == kIgnoredSection)
                walk_say(walk, "%s:%d: Invalid .ini section %s\n", path, line_number, line.text);
            break;
        case ConfigLineKind::Include:
            walk_include(walk, path, line.name, depth);
            break;
        case ConfigLineKind::NoEquals:
        case ConfigLineKind::KeyValue:
            if (section == kNoSection)
                walk_say(walk, "%s:%d: Expecting [section]\n", path, line_number);
            else if (line.kind == ConfigLineKind::NoEquals)
                walk_say(walk, "%s:%d: Expecting 'key=value'\n", path, line_number);
            else if (section != kIgnoredSection)
                walk->key_value(walk, path, line_number, section, line.text, line.value);
            break;
        }
    }
    if (!walk->keep_texts)
        free(text);
}

static void apply_key_value(ConfigWalk *, const char *path, int line_number, int section, char *key, char *value)
{
    s_line_path = path;
    s_line_number = line_number;
    bool parsed = HandleIniConfig(section, key, value);
    s_line_path = "";
    if (!parsed)
        fprintf(stderr, "%s:%d: Can't parse '%s'\n", path, line_number, key);
}

bool ParseOneConfigFile(const char *path, int depth)
{
    char *text = ReadWholeFile(path, nullptr);
    if (!text)
        return false;
    ConfigWalk walk = {};
    walk.keep_texts = true;
    walk.key_value = apply_key_value;
    walk_text(&walk, path, text, depth);
    return true;
}

static void store_per_read_defaults()
{
    g_config.AudioFreq = 32040;
    g_config.RewindDepth = 60;
    g_config.RewindInterval = 6;
    g_config.AudioSamples = 512;
    g_config.EnableAudio = true;
    g_config.CoverageCapture = -1;
    g_config.Volume = 100;
    g_config.EnableGamepad1 = true;
    g_config.EnableGamepad2 = true;
    g_config.AudioChannels = 2;
    g_config.SourceP1 = 1;
    g_config.SourceP2 = 0;
    g_config.GamepadDeadzone = 3277;
    g_config.DisplayAspect = 0;
    g_config.SkipLauncher = false;
    g_config.VSync = 1;
    g_config.RewindEnabled = true;
    g_config.EnableReferenceOracle = true;
}

void ParseConfigFile(const char *path)
{
    // The defaults are stored before the first file only: storing them again before config.local.ini
    // would undo config.ini's values for every key the local file leaves out, and the next write of
    // config.ini would then save those defaults over the player's settings.
    if (!s_per_read_defaults_stored) {
        store_per_read_defaults();
        s_per_read_defaults_stored = true;
    }
    s_player_src_seen[0] = s_player_src_seen[1] = false;
    const char *file = path ? path : "config.ini";
    if (!ParseOneConfigFile(file, 0))
        fprintf(stderr, "Warning: Unable to read config file %s\n", file);
    if (s_sink.add_defaults)
        s_sink.add_defaults(s_has_keynameid, s_has_assigned_joypad_controls);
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

enum : int { kConfigRowCount = 26 };

// One setting the writer puts back. The writer follows the reader: a row is "written" while the text made
// so far gives the reader the row's value last; an include that sets the same field afterwards makes it
// unwritten again, so it is written once more after that include.
struct ConfigKvRow {
    int section;
    const char *section_name;
    const char *key;
    const char *video_key;  // the key of [Video]/[Emulation] that the reader also takes this field from
    char value[600];
    bool in_force;  // false: the file's own lines for it stay as they are
    bool written;
};

struct CfgBuf {
    char *data;
    size_t length;
    size_t capacity;
};

static void CfgBuf_Append(CfgBuf *buf, const char *text, size_t length)
{
    if (buf->length + length + 1 > buf->capacity) {
        size_t capacity = (buf->length + length + 1) * 2;
        char *data = static_cast<char *>(realloc(buf->data, capacity));
        if (!data)
            Die("realloc failure");
        buf->data = data;
        buf->capacity = capacity;
    }
    memcpy(buf->data + buf->length, text, length);
    buf->length += length;
    buf->data[buf->length] = '\0';
}

static void CfgBuf_AppendText(CfgBuf *buf, const char *text)
{
    CfgBuf_Append(buf, text, strlen(text));
}

__attribute__((format(printf, 4, 5))) static void CfgSet(ConfigKvRow *rows, const char *section, const char *key,
                                                   const char *format, ...)
{
    for (int i = 0; i < kConfigRowCount; i++) {
        if (!StringEqualsNoCase(rows[i].section_name, section) || !StringEqualsNoCase(rows[i].key, key))
            continue;
        va_list args;
        va_start(args, format);
        vsnprintf(rows[i].value, sizeof rows[i].value, format, args);
        va_end(args);
        return;
    }
    Die("WriteConfigFile: no kvs row for the requested key");
}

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

static void build_rows(ConfigKvRow *rows)
{
    // A row: section, its header name, key, and the [Video] key for the same field (null: none). Missing
    // rows are appended in this order.
    struct RowKey {
        int section;
        const char *section_name;
        const char *key;
        const char *video_key;
    };
    static const RowKey kRowKeys[kConfigRowCount] = {
        {kSectionGraphics, "Graphics", "WindowScale", nullptr},
        {kSectionGraphics, "Graphics", "Fullscreen", nullptr},
        {kSectionGraphics, "Graphics", "DisplayAspect", nullptr},
        {kSectionGraphics, "Graphics", "OutputMethod", nullptr},
        {kSectionGraphics, "Graphics", "LinearFiltering", "LinearFilter"},
        {kSectionGraphics, "Graphics", "Shader", nullptr},
        {kSectionGraphics, "Graphics", "Widescreen", nullptr},
        {kSectionSound, "Sound", "EnableAudio", nullptr},
        {kSectionSound, "Sound", "AudioFreq", nullptr},
        {kSectionGamepadMap, "GamepadMap", "EnableGamepad1", nullptr},
        {kSectionGamepadMap, "GamepadMap", "EnableGamepad2", nullptr},
        {kSectionGeneral, "General", "SkipLauncher", nullptr},
        {kSectionGamepadMap, "GamepadMap", "GamepadDeadzone", nullptr},
        {kSectionNetplay, "Netplay", "PlayerName", nullptr},
        {kSectionGraphics, "Graphics", "FrameBlend", "FrameBlend"},
        {kSectionGraphics, "Graphics", "VSync", "Vsync"},
        {kSectionGraphics, "Graphics", "Renderer", "Renderer"},
        {kSectionGeneral, "General", "RunAhead", "RunAhead"},
        {kSectionSound, "Sound", "Volume", nullptr},
        {kSectionController, "Controller", "SourceP1", nullptr},
        {kSectionController, "Controller", "SourceP2", nullptr},
        {kSectionRewind, "Rewind", "Enabled", nullptr},
        {kSectionRewind, "Rewind", "Depth", nullptr},
        {kSectionRewind, "Rewind", "Interval", nullptr},
        {kSectionKeyMap, "KeyMap", "VolumeUp", nullptr},
        {kSectionKeyMap, "KeyMap", "VolumeDown", nullptr},
    };
    for (int i = 0; i < kConfigRowCount; i++) {
        rows[i].section = kRowKeys[i].section;
        rows[i].section_name = kRowKeys[i].section_name;
        rows[i].key = kRowKeys[i].key;
        rows[i].video_key = kRowKeys[i].video_key;
        rows[i].value[0] = '\0';
        rows[i].in_force = true;
        rows[i].written = false;
    }
    const Config &c = g_config;
    CfgSet(rows, "Graphics", "WindowScale", "%d", c.WindowScale ? c.WindowScale : 3);
    CfgSet(rows, "Graphics", "Fullscreen", "%d", c.Fullscreen);
    CfgSet(rows, "Graphics", "DisplayAspect", "%s", display_aspect_text(c.DisplayAspect));
    CfgSet(rows, "Graphics", "OutputMethod", "%s", output_method_text(c.OutputMethod));
    CfgSet(rows, "Graphics", "LinearFiltering", "%d", c.LinearFiltering);
    CfgSet(rows, "Graphics", "Shader", "%s", c.Shader ? c.Shader : "");
    CfgSet(rows, "Graphics", "Widescreen", "%d", c.Widescreen);
    CfgSet(rows, "Sound", "EnableAudio", "%d", c.EnableAudio);
    CfgSet(rows, "Sound", "AudioFreq", "%d", c.AudioFreq);
    CfgSet(rows, "GamepadMap", "EnableGamepad1", "%s", c.EnableGamepad1 ? "true" : "false");
    CfgSet(rows, "GamepadMap", "EnableGamepad2", "%s", c.EnableGamepad2 ? "true" : "false");
    CfgSet(rows, "General", "SkipLauncher", "%d", c.SkipLauncher);
    CfgSet(rows, "GamepadMap", "GamepadDeadzone", "%d", c.GamepadDeadzone);
    CfgSet(rows, "Netplay", "PlayerName", "%s", c.PlayerName);
    CfgSet(rows, "Graphics", "FrameBlend", "%d", c.FrameBlend);
    CfgSet(rows, "Graphics", "VSync", "%s", vsync_text(c.VSync));
    CfgSet(rows, "Graphics", "Renderer", "%s", c.Renderer[0] ? c.Renderer : "auto");
    CfgSet(rows, "General", "RunAhead", "%d", c.RunAhead);
    CfgSet(rows, "Sound", "Volume", "%d", c.Volume);
    CfgSet(rows, "Controller", "SourceP1", "%d", c.SourceP1);
    CfgSet(rows, "Controller", "SourceP2", "%d", c.SourceP2);
    CfgSet(rows, "Rewind", "Enabled", "%d", c.RewindEnabled);
    CfgSet(rows, "Rewind", "Depth", "%d", c.RewindDepth);
    CfgSet(rows, "Rewind", "Interval", "%d", c.RewindInterval);
    CfgSet(rows, "KeyMap", "VolumeUp", "%s", "Keypad +");
    CfgSet(rows, "KeyMap", "VolumeDown", "%s", "Keypad -");
    // Rows not in force keep the file's own lines: the rewind rows only for a game that offers rewind,
    // the volume keys only after the migration moved them.
    for (int i = 21; i < 24; i++)
        rows[i].in_force = s_rewind_keys;
    for (int i = 24; i < 26; i++)
        rows[i].in_force = s_keymap_migrated;
}

// The in-force row that a key = value line of section sets, or null; *spelling (when given) gets the key
// to write the line back with: the row's own, or the [Video] one.
static ConfigKvRow *row_set_by(ConfigKvRow *rows, int section, const char *key, const char **spelling)
{
    for (int i = 0; i < kConfigRowCount; i++) {
        ConfigKvRow *row = &rows[i];
        if (!row->in_force)
            continue;
        const char *as = section == row->section ? row->key : section == kSectionVideo ? row->video_key : nullptr;
        if (!as || !StringEqualsNoCase(key, as))
            continue;
        if (spelling)
            *spelling = as;
        return row;
    }
    return nullptr;
}

// The comment that ends a line as written, with the blanks before it; empty when there is none. A line
// that is rewritten keeps it.
static std::string_view trailing_comment(std::string_view raw)
{
    size_t hash = raw.find('#');
    if (hash == std::string_view::npos)
        return {};
    while (hash > 0 && (raw[hash - 1] == ' ' || raw[hash - 1] == '\t'))
        hash--;
    return raw.substr(hash);
}

static void emit_row(CfgBuf *out, ConfigKvRow *row, const char *spelling, std::string_view comment)
{
    CfgBuf_AppendText(out, spelling);
    // An empty value before a kept comment: the comment brings its own blanks, and one more here would
    // grow the line at every write.
    CfgBuf_AppendText(out, row->value[0] || comment.empty() ? " = " : " =");
    CfgBuf_AppendText(out, row->value);
    if (!comment.empty())
        CfgBuf_Append(out, comment.data(), comment.size());
    CfgBuf_AppendText(out, "\n");
    row->written = true;
}

static void emit_remaining_rows(CfgBuf *out, ConfigKvRow *rows, int section)
{
    for (int i = 0; i < kConfigRowCount; i++)
        if (rows[i].in_force && !rows[i].written && rows[i].section == section)
            emit_row(out, &rows[i], rows[i].key, {});
}

// Rows that no section of the file took get sections of their own at the end.
static void append_missing_sections(CfgBuf *out, ConfigKvRow *rows)
{
    for (int i = 0; i < kConfigRowCount; i++) {
        if (!rows[i].in_force || rows[i].written)
            continue;
        CfgBuf_AppendText(out, "\n[");
        CfgBuf_AppendText(out, rows[i].section_name);
        CfgBuf_AppendText(out, "]\n");
        emit_remaining_rows(out, rows, rows[i].section);
    }
}

// An include line: whatever the included files set of the rows, the reader takes after what came before.
static void unwrite_row_set_by_include(ConfigWalk *walk, const char *, int, int section, char *key, char *)
{
    if (ConfigKvRow *row = row_set_by(static_cast<ConfigKvRow *>(walk->context), section, key, nullptr))
        row->written = false;
}

// MSU-1 settings belong to games that offer them; stale ones would only fail at the next read.
static bool is_stale_msu1_line(int section, const char *key)
{
    return section == kSectionSound && (StringEqualsNoCase(key, "Msu1Enabled") || StringEqualsNoCase(key, "Msu1Dir"));
}

// Copies text (up to its first NUL byte, where the reader stops) into out line by line, with the lines cut
// and classified as the reader does: every line the reader would apply to a row gets the row's value (the
// reader keeps the last one), rows missing go at the end of their first section or of the file, and
// every other line stays as written, only the CR of a CRLF dropped. path places the included files.
static void merge_rows(CfgBuf *out, ConfigKvRow *rows, const char *path, const char *text)
{
    std::string work(text);  // cut up in place; text keeps each line as written
    char *base = work.data();
    char *cursor = ini_first_line(base);
    CfgBuf_Append(out, text, static_cast<size_t>(cursor - base));
    ConfigWalk includes = {};
    includes.quiet = true;
    includes.context = rows;
    includes.key_value = unwrite_row_set_by_include;
    int section = kNoSection;
    while (cursor && static_cast<size_t>(cursor - base) < work.size()) {
        size_t start = static_cast<size_t>(cursor - base);
        IniLine line = next_ini_line(&cursor);
        size_t end = cursor ? static_cast<size_t>(cursor - base) - 1 : work.size();
        std::string_view raw(text + start, end - start);
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        if (line.kind == ConfigLineKind::Header) {
            if (section >= 0)
                emit_remaining_rows(out, rows, section);
            section = line.section;
        } else if (line.kind == ConfigLineKind::Include) {
            walk_include(&includes, path, line.name, 0);
        } else if (line.kind == ConfigLineKind::KeyValue && section >= 0) {
            const char *spelling = nullptr;
            if (ConfigKvRow *row = row_set_by(rows, section, line.text, &spelling)) {
                emit_row(out, row, spelling, trailing_comment(raw));
                continue;
            }
            if (is_stale_msu1_line(section, line.text))
                continue;
        }
        CfgBuf_Append(out, raw.data(), raw.size());
        CfgBuf_AppendText(out, "\n");
    }
    if (section >= 0)
        emit_remaining_rows(out, rows, section);
    append_missing_sections(out, rows);
}

// Reads the existing file. A missing file counts as empty; any other failure is reported and stops the
// write, so a file we could not read is never replaced by one holding only our rows.
static bool read_existing(const char *path, char **text, size_t *length)
{
    *text = nullptr;
    *length = 0;
    errno = 0;
    FILE *probe = platform_fopen_regular(path);
    if (!probe) {
        if (errno == ENOENT)
            return true;
        fprintf(stderr, "Warning: unable to read config file %s (%s); not rewriting it\n", path, strerror(errno));
        return false;
    }
    fclose(probe);
    errno = 0;
    *text = ReadWholeFile(path, length);
    if (!*text) {
        fprintf(stderr, "Warning: unable to read config file %s (%s); not rewriting it\n", path,
                strerror(errno ? errno : EIO));
        return false;
    }
    return true;
}

bool WriteConfigFile(const char *path)
{
    const char *file = path ? path : "config.ini";
    ConfigKvRow rows[kConfigRowCount];
    build_rows(rows);
    char *text = nullptr;
    size_t length = 0;
    if (!read_existing(file, &text, &length))
        return false;
    size_t visible = text ? strlen(text) : 0;
    if (visible < length)
        fprintf(stderr,
                "[config] %s: the text ends at a NUL byte at offset %zu; the %zu bytes from there are not written "
                "back\n",
                file, visible, length - visible);
    CfgBuf out = {nullptr, 0, 0};
    CfgBuf_AppendText(&out, "");
    merge_rows(&out, rows, file, text ? text : "");
    free(text);
    bool ok = platform_replace_file(file, out.data, out.length);
    free(out.data);
    if (!ok)
        fprintf(stderr, "Warning: unable to write config file %s\n", file);
    return ok;
}

void ReloadSection(const char *path, const char *header, int section, bool skip_pad_switches)
{
    const char *files[2] = {path ? path : "config.ini", "config.local.ini"};
    for (const char *file : files) {
        char *text = ReadWholeFile(file, nullptr);
        if (!text)
            continue;
        bool inside = false;
        char *cursor = ini_first_line(text);
        while (cursor) {
            IniLine line = next_ini_line(&cursor);
            if (line.kind == ConfigLineKind::Header) {
                inside = StringEqualsNoCase(line.text, header);
                continue;
            }
            if (!inside || line.kind != ConfigLineKind::KeyValue)
                continue;
            if (skip_pad_switches &&
                (StringEqualsNoCase(line.text, "EnableGamepad1") || StringEqualsNoCase(line.text, "EnableGamepad2") ||
                 StringEqualsNoCase(line.text, "GamepadDeadzone")))
                continue;
            HandleIniConfig(section, line.text, line.value);
        }
        // Binding sections are consumed at once; any other section may leave a value pointing into the
        // text (Shader), which then has to stay.
        if (section == kSectionKeyMap || section == kSectionGamepadMap)
            free(text);
        else
            s_file_texts->push_back(text);
    }
}
