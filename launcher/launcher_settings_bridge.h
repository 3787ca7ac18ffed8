// The settings bridge between the launcher's settings block and the host's config.ini: one table of the
// rows both sides keep (section, key, block field, value type, range, the descriptor offer a row needs),
// read into the host's block before the launcher's model is built and written back, changed rows only,
// when the launcher closes. Only the SUPER NINTENDO front end keeps its settings in config.ini; for any
// other system both directions do nothing.
// Threading: the launcher's main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_settings.h"

enum LauncherSettingType : uint8_t {
    kSettingInteger = 0,
    kSettingBoolean = 1,
    kSettingText = 2,
    kSettingOutputMethod = 3,  // "SDL", "SDL-Software", "OpenGL"
    kSettingVsync = 4,         // block 1 on, 2 off, 3 adaptive; config "1", "0", "adaptive"
    kSettingDisplayAspect = 5, // "4:3", "8:7", "1:1"
};

// One row of the bridge. field/size locate the block field (an int32_t, or a text array of size bytes);
// offer is the byte offset of the descriptor's int32_t offer flag that must be nonzero for the row to
// apply, or kSettingAlways.
struct LauncherSettingDef {
    const char *section;
    const char *key;
    size_t field;
    size_t size;
    ptrdiff_t offer;
    LauncherSettingType type;
    int32_t min, max;
};
constexpr ptrdiff_t kSettingAlways = -1;

// The 26 rows, in the order they are written.
extern const LauncherSettingDef kSettings[];
extern const size_t kSettingsCount;

// True when the descriptor's system label is "SUPER NINTENDO" (any letter case); false for a null
// descriptor or label.
bool launcher_settings_supported(const TirvoLauncherCDescriptor *descriptor);
// Whole-text equality without regard to letter case; null equals nothing.
bool equal(const char *a, const char *b);

// Reads the table's keys from the game's reading of its files (config_ini_read: the descriptor's config
// file, null or empty "config.ini", with its includes, then config.local.ini with its includes; the
// [Video]/[Emulation] aliases; values without their comments) into settings, so the block holds what the
// game will use: the last line of a key wins. settings comes in holding the host's own reading of the same
// files; a value the launcher cannot take (it does not parse, lies outside its row's range, or a text too
// long for its field) gives the host's value for that field, as the game reads it its own way. A missing
// or unreadable file changes nothing. Nothing without both arguments or for another system.
void launcher_settings_load(LauncherSettings *settings, const TirvoLauncherCDescriptor *descriptor);
// Writes each row whose value differs between settings and baseline (and lies in its range; a text only
// when both copies are terminated within the field) through config_ini_set, which puts it where the game's
// reader takes it (config.local.ini when that file sets the key, an included file, an alias line; a new key
// into the config file) and refuses a text that would not read back as written; then [GamepadMap]
// EnableGamepad1/2 for a changed player source. A failed write is reported with a "[launcher]" line and does
// not stop the others. Nothing without all three arguments or for another system. True when every changed
// row was written (also when none changed); false with errno of the first write that failed, and that
// write's file (the one that could not be read or written, as the reading opened it) in *failed_file when
// it is not null.
bool launcher_settings_save(const LauncherSettings *settings, const LauncherSettings *baseline,
                            const TirvoLauncherCDescriptor *descriptor, std::string *failed_file = nullptr);
