// The settings bridge: config.ini rows <-> the launcher's settings block, driven by one table. The read
// takes the game's reading of its files (config_ini.h: includes, config.local.ini, aliases, comments), so
// what the host reads is what the launcher shows; each changed key is written where that reading takes it.
// Main thread only.
#include "launcher/launcher_settings_bridge.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "launcher/config_ini.h"
#include "launcher/launcher_model.h"

namespace {

#define FIELD(name) offsetof(LauncherSettings, name), sizeof(LauncherSettings::name)
#define PLAYER(name, index) offsetof(LauncherSettings, name) + (index) * sizeof(int32_t), sizeof(int32_t)
#define OFFER(name) static_cast<ptrdiff_t>(offsetof(TirvoLauncherCDescriptor, name))

constexpr size_t kGuidSize = sizeof(LauncherSettings::player_guid[0]);

}  // namespace

const LauncherSettingDef kSettings[] = {
    {"Graphics", "WindowScale", FIELD(window_scale), kSettingAlways, kSettingInteger, 1, 8},
    {"Graphics", "Fullscreen", FIELD(fullscreen), kSettingAlways, kSettingInteger, 0, 2},
    {"Graphics", "IgnoreAspectRatio", FIELD(ignore_aspect_ratio), kSettingAlways, kSettingBoolean, 0, 1},
    {"Graphics", "LinearFiltering", FIELD(linear_filtering), kSettingAlways, kSettingBoolean, 0, 1},
    {"Graphics", "OutputMethod", FIELD(output_method), kSettingAlways, kSettingOutputMethod, 0, 2},
    {"Graphics", "Shader", FIELD(shader_path), OFFER(shader_offered), kSettingText, 0, 0},
    {"Graphics", "DisplayAspect", FIELD(display_aspect), OFFER(display_aspect_offered), kSettingDisplayAspect, 0, 2},
    {"Graphics", "FrameBlend", FIELD(frame_blend), OFFER(frame_blend_offered), kSettingBoolean, 0, 1},
    {"Graphics", "VSync", FIELD(vsync), OFFER(vsync_offered), kSettingVsync, 1, 3},
    {"Graphics", "Renderer", FIELD(renderer_id), OFFER(renderer_offered), kSettingText, 0, 0},
    {"Sound", "EnableAudio", FIELD(enable_audio), kSettingAlways, kSettingBoolean, 0, 1},
    // The rates the game opens its sound output at; it plays any other at 44100 Hz.
    {"Sound", "AudioFreq", FIELD(audio_freq), kSettingAlways, kSettingInteger, 11025, 48000},
    {"Sound", "Volume", FIELD(volume), kSettingAlways, kSettingInteger, 0, 100},
    {"Sound", "Msu1Enabled", FIELD(msu1_on), OFFER(msu1_offered), kSettingBoolean, 0, 1},
    {"Sound", "Msu1Dir", FIELD(msu1_dir), OFFER(msu1_offered), kSettingText, 0, 0},
    {"General", "SkipLauncher", FIELD(skip_launcher), kSettingAlways, kSettingBoolean, 0, 1},
    {"General", "RunAhead", FIELD(run_ahead), OFFER(run_ahead_offered), kSettingInteger, 0, 4},
    {"Rewind", "Enabled", FIELD(rewind_enabled), OFFER(rewind_offered), kSettingBoolean, 0, 1},
    {"Rewind", "Depth", FIELD(rewind_depth), OFFER(rewind_offered), kSettingInteger, 1, 600},
    {"Rewind", "Interval", FIELD(rewind_interval), OFFER(rewind_offered), kSettingInteger, 1, 60},
    {"Controller", "SourceP1", PLAYER(player_source, 0), kSettingAlways, kSettingInteger, 0, 2},
    {"Controller", "SourceP2", PLAYER(player_source, 1), kSettingAlways, kSettingInteger, 0, 2},
    {"GamepadMap", "Deadzone", PLAYER(player_deadzone, 0), kSettingAlways, kSettingInteger, 0, 100},
    {"GamepadMap", "DeadzoneP2", PLAYER(player_deadzone, 1), kSettingAlways, kSettingInteger, 0, 100},
    {"Controller", "GuidP1", offsetof(LauncherSettings, player_guid), kGuidSize, kSettingAlways, kSettingText, 0, 0},
    {"Controller", "GuidP2", offsetof(LauncherSettings, player_guid) + kGuidSize, kGuidSize, kSettingAlways,
     kSettingText, 0, 0},
};
const size_t kSettingsCount = sizeof(kSettings) / sizeof(kSettings[0]);
static_assert(sizeof(kSettings) / sizeof(kSettings[0]) == 26);

#undef FIELD
#undef PLAYER
#undef OFFER

namespace {

// The value texts of the three named types, indexed by the block's value.
const char *const kOutputMethodNames[] = {"SDL", "SDL-Software", "OpenGL"};
const char *const kDisplayAspectNames[] = {"4:3", "8:7", "1:1"};

char fold(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

const char *config_path(const TirvoLauncherCDescriptor *descriptor)
{
    return descriptor->config_path && descriptor->config_path[0] ? descriptor->config_path : "config.ini";
}

bool row_applies(const LauncherSettingDef &row, const TirvoLauncherCDescriptor *descriptor)
{
    if (row.offer == kSettingAlways)
        return true;
    int32_t offered = 0;
    std::memcpy(&offered, reinterpret_cast<const uint8_t *>(descriptor) + row.offer, sizeof(offered));
    return offered != 0;
}

int32_t int_value(const LauncherSettings *settings, const LauncherSettingDef &row)
{
    int32_t value;
    std::memcpy(&value, reinterpret_cast<const uint8_t *>(settings) + row.field, sizeof(value));
    return value;
}
const char *text_field(const LauncherSettings *settings, const LauncherSettingDef &row)
{
    return reinterpret_cast<const char *>(settings) + row.field;
}

// A base-10 integer over the whole text (sign allowed), without overflow, within min..max.
bool parse_integer(const std::string &text, int32_t min, int32_t max, int32_t *out)
{
    if (text.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (errno == ERANGE || end == text.c_str() || *end != 0 || value < min || value > max)
        return false;
    *out = static_cast<int32_t>(value);
    return true;
}

// A named value of a list (index = value), without regard to case.
bool parse_named(const std::string &text, const char *const *names, int32_t count, int32_t *out)
{
    for (int32_t i = 0; i < count; i++) {
        if (equal(text.c_str(), names[i])) {
            *out = i;
            return true;
        }
    }
    return false;
}

bool parse_display_aspect(const std::string &text, int32_t *out)
{
    static const struct {
        const char *name;
        int32_t value;
    } kNames[] = {{"4:3", 0}, {"CRT", 0}, {"0", 0}, {"8:7", 1}, {"SquarePixels", 1}, {"1", 1},
                  {"1:1", 2}, {"SquareFrame", 2}, {"2", 2}};
    for (const auto &name : kNames) {
        if (equal(text.c_str(), name.name)) {
            *out = name.value;
            return true;
        }
    }
    return false;
}

bool parse_vsync(const std::string &text, int32_t *out)
{
    const char *t = text.c_str();
    if (equal(t, "1") || equal(t, "true"))
        *out = 1;
    else if (equal(t, "0") || equal(t, "false"))
        *out = 2;
    else if (equal(t, "adaptive"))
        *out = 3;
    else
        return false;
    return true;
}

bool parse_value(const LauncherSettingDef &row, const std::string &text, int32_t *out)
{
    switch (row.type) {
    case kSettingInteger:
        return parse_integer(text, row.min, row.max, out);
    case kSettingBoolean:
        if (equal(text.c_str(), "true") || equal(text.c_str(), "false")) {
            *out = equal(text.c_str(), "true") ? 1 : 0;
            return true;
        }
        return parse_integer(text, row.min, row.max, out);
    case kSettingOutputMethod:
        return parse_named(text, kOutputMethodNames, 3, out);
    case kSettingDisplayAspect:
        return parse_display_aspect(text, out);
    case kSettingVsync:
        return parse_vsync(text, out);
    case kSettingText:
        break;
    }
    return false;
}

// The row a key line of a section sets (an alias line included), or null.
const LauncherSettingDef *row_for(const TirvoLauncherCDescriptor *descriptor, std::string_view section,
                                  std::string_view key)
{
    for (size_t i = 0; i < kSettingsCount; i++) {
        const LauncherSettingDef &row = kSettings[i];
        if (config_ini_line_sets(section, key, row.section, row.key) && row_applies(row, descriptor))
            return &row;
    }
    return nullptr;
}

// A value the launcher cannot take (out of its row's range, not a value of its type, a text too long) stands
// for what the host read for that key: the game reads such a value its own way (a default, a clamp, the
// earlier file's value), and the launcher shows and keeps what the game will use, never a value of its own.
void apply_line(LauncherSettings *settings, const LauncherSettings &host, const LauncherSettingDef &row,
                const std::string &value)
{
    uint8_t *field = reinterpret_cast<uint8_t *>(settings) + row.field;
    const uint8_t *host_field = reinterpret_cast<const uint8_t *>(&host) + row.field;
    if (row.type == kSettingText) {
        if (value.size() < row.size)
            std::memcpy(field, value.c_str(), value.size() + 1);
        else
            std::memcpy(field, host_field, row.size);
        return;
    }
    int32_t parsed;
    if (parse_value(row, value, &parsed))
        std::memcpy(field, &parsed, sizeof(parsed));
    else
        std::memcpy(field, host_field, row.size);
}

// The config text of a non-text row's value.
std::string value_text(const LauncherSettingDef &row, int32_t value)
{
    switch (row.type) {
    case kSettingOutputMethod:
        return kOutputMethodNames[value];
    case kSettingDisplayAspect:
        return kDisplayAspectNames[value];
    case kSettingVsync:
        return value == 1 ? "1" : value == 2 ? "0" : "adaptive";
    default:
        return std::to_string(value);
    }
}

// A changed key goes where the game's reader takes it at its next start (config.local.ini when that file
// sets it, an included file, an alias line), a key no file sets into the config file. A failure is said
// on stderr; the first one's errno and file are kept.
struct SaveFailure {
    int error = 0;
    std::string file;
};

void write_setting(const char *path, const char *section, const char *key, const char *value, SaveFailure *first)
{
    std::string failed = path;
    if (config_ini_set(path, section, key, value, &failed))
        return;
    const int error = errno;
    char file[4096], why[8192];
    launcher_save_failure_words(failed.c_str(), error, file, sizeof file, why, sizeof why);
    std::fprintf(stderr, "[launcher] could not write [%s] %s to %s: %s\n", section, key, file, why);
    if (first->error == 0) {
        first->error = error != 0 ? error : EIO;
        first->file = failed;
    }
}

bool text_terminated(const char *text, size_t size)
{
    return std::memchr(text, 0, size) != nullptr;
}

}  // namespace

bool equal(const char *a, const char *b)
{
    if (!a || !b)
        return false;
    for (; *a && *b; a++, b++)
        if (fold(*a) != fold(*b))
            return false;
    return *a == *b;
}

bool launcher_settings_supported(const TirvoLauncherCDescriptor *descriptor)
{
    return descriptor && equal(descriptor->system_label, "SUPER NINTENDO");
}

void launcher_settings_load(LauncherSettings *settings, const TirvoLauncherCDescriptor *descriptor)
{
    if (!settings || !launcher_settings_supported(descriptor))
        return;
    // Every key line in the order the game reads them, so the launcher shows the values the game will use.
    const LauncherSettings host = *settings;
    ConfigIniRead read;
    config_ini_read(config_path(descriptor), &read);
    for (const ConfigIniLine &line : read.lines) {
        if (line.kind != ConfigLineKind::KeyValue || line.section < 0)
            continue;
        if (const LauncherSettingDef *row = row_for(descriptor, line.section_name, line.key))
            apply_line(settings, host, *row, std::string(line.value));
    }
}

bool launcher_settings_save(const LauncherSettings *settings, const LauncherSettings *baseline,
                            const TirvoLauncherCDescriptor *descriptor, std::string *failed_file)
{
    if (!settings || !baseline || !launcher_settings_supported(descriptor))
        return true;
    const char *path = config_path(descriptor);
    SaveFailure first;
    for (size_t i = 0; i < kSettingsCount; i++) {
        const LauncherSettingDef &row = kSettings[i];
        if (!row_applies(row, descriptor))
            continue;
        if (row.type == kSettingText) {
            const char *now = text_field(settings, row);
            const char *before = text_field(baseline, row);
            if (!text_terminated(now, row.size) || !text_terminated(before, row.size) || std::strcmp(now, before) == 0)
                continue;
            write_setting(path, row.section, row.key, now, &first);
            continue;
        }
        int32_t now = int_value(settings, row);
        if (now == int_value(baseline, row) || now < row.min || now > row.max)
            continue;
        write_setting(path, row.section, row.key, value_text(row, now).c_str(), &first);
    }
    static const char *const kEnableKeys[2] = {"EnableGamepad1", "EnableGamepad2"};
    for (int player = 0; player < 2; player++) {
        if (settings->player_source[player] != baseline->player_source[player])
            write_setting(path, "GamepadMap", kEnableKeys[player],
                          settings->player_source[player] == 2 ? "true" : "false", &first);
    }
    if (first.error != 0 && failed_file)
        *failed_file = first.file;
    errno = first.error;
    return first.error == 0;
}
