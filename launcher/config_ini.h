// The game's settings files, read one way by every reader: the config file (config.ini, or the file
// --config names) with the files it includes, then config.local.ini in the working directory with its
// includes; the sections and the aliases the game reads a setting from; and the writer that changes a
// setting in the line the game's reader takes at its next start, keeping every other byte. The host's
// reader, its writer and section reload, the launcher's settings bridge, its hotkeys and the SNES pad
// layout all go through it, so what the launcher shows and changes is what the game reads.
// Threading: no state of its own; the caller's main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

// The sections the game reads, numbered as its reader takes them.
enum ConfigSection : int {
    kSectionKeyMap = 0,
    kSectionGraphics = 1,
    kSectionSound = 2,
    kSectionGeneral = 3,
    kSectionFeatures = 4,
    kSectionGamepadMap = 5,
    kSectionNetplay = 6,
    kSectionController = 7,
    kSectionControllerProfile = 8,  // any [Controller.<guid>]
    kSectionVideo = 9,              // [Video] or [Emulation]
    kSectionRewind = 10,
    kSectionDiagnostics = 11,
    kNoSection = -1,       // lines before the first header of a file
    kIgnoredSection = -2,  // after a header the game does not know: its lines are not read
};

// Read after the config file, from the working directory, whatever --config names.
extern const char kConfigLocalFile[];

// The section a header's name opens (any letter case); kIgnoredSection for a name the game does not know.
int config_ini_section_of(std::string_view name);

// Whether a key line in a section of that name sets the setting [section] key: the same names in any
// letter case, or the [Video]/[Emulation] alias the game also reads the setting from (LinearFilter for
// [Graphics] LinearFiltering, Vsync for VSync, FrameBlend, Renderer, and RunAhead for [General] RunAhead).
bool config_ini_line_sets(std::string_view line_section, std::string_view line_key, std::string_view section,
                          std::string_view key);

// Whether every line of the key counts rather than the last one: the key and pad bindings of [KeyMap] and
// [GamepadMap] add up over every line that names them.
bool config_ini_key_adds_up(std::string_view section, std::string_view key);

enum class ConfigLineKind : uint8_t {
    Empty,          // blank, or a comment only
    Header,         // "[...]"
    Include,        // "!include name": the included file's lines follow it
    KeyValue,       // "key = value"
    NoEquals,       // any other text
    IncludeUnread,  // follows an Include whose file could not be read or lies too deep
    IncludesCut,    // follows the first Include past the read's bounds: it and every later include are skipped
};

struct ConfigIniFile {
    std::string path;  // as opened: an included file is found beside the file that names it
    std::string text;  // every byte read
    int depth;         // 0 for the config file and config.local.ini
};

// One line as the game's reader takes it. The views point into its file's text.
struct ConfigIniLine {
    ConfigLineKind kind;
    size_t file;                    // index into ConfigIniRead::files
    int number;                     // within its file, from 1
    size_t begin, end;              // the line's bytes in its file's text, without the line end
    int section;                    // Header: the section it opens; any other line: the one it stands in
    std::string_view section_name;  // that section's name as its header gives it
    std::string_view text;          // without its comment and outer blanks
    std::string_view key;           // KeyValue: the key
    std::string_view value;         // KeyValue: the value, without its comment and outer blanks
    std::string include;            // Include: the name given; IncludeUnread, IncludesCut: the file resolved
};

// Every line of a reading, in the order the game takes them (an included file's lines in place).
struct ConfigIniRead {
    std::deque<ConfigIniFile> files;
    std::vector<ConfigIniLine> lines;
};

// Appends one top file and, in place, the files it includes. Includes nest at most 11 levels, and one call
// takes in at most 32 included files and 4 MiB of their text; past a bound the rest of its includes are
// skipped. Returns launcher_ini_read_file's result for the top file (a missing or unreadable top file adds
// nothing).
int config_ini_read_file(const char *path, ConfigIniRead *read);
// The game's reading: the config file (null or empty: "config.ini"), then config.local.ini.
void config_ini_read(const char *config_path, ConfigIniRead *read);

// The key lines of known sections that set [section] key, in read order; the game takes the last (every
// one for a key that adds up).
std::vector<const ConfigIniLine *> config_ini_lines_setting(const ConfigIniRead &read, std::string_view section,
                                                            std::string_view key);
// The value the game reads for [section] key: the last line's; false when no line sets it.
bool config_ini_value(const ConfigIniRead &read, std::string_view section, std::string_view key,
                      std::string *value);

// A change of several files that failed after some of them took it and could not be taken back (the
// system refused to put an earlier file back): which files hold the new text and which the old.
struct ConfigIniPartialChange {
    std::vector<std::string> changed;    // paths as the reading opened them
    std::vector<std::string> unchanged;  // the file that failed among them
};

// Sets [section] key to value where the game's reader takes it at its next start: the value of the last
// line that sets it (or of every line, for a key that adds up), in whichever file of the reading that
// line stands (config.local.ini, an included file, a [Video] alias line); the line keeps its key, its
// blanks and its comment. A key no line sets goes into the config file (null or empty: "config.ini") as
// "key = value": after the last non-blank line of the first section of that name, else in a new section
// at the end of the text (before a NUL byte, which ends what the reader sees). Every other byte of every
// file stays, comment lines included; a file whose bytes would not change is not written. A change that
// spans several files (a key that adds up, set in config.ini and again in config.local.ini or an include)
// is one change (platform_replace_files): every file is checked and its new text written beside it before
// any takes its name, and files already in place are put back when a later one fails, so the change is
// made in all of them or in none. Only where the system refuses even that way back does a failure leave
// some files changed: *partial (when not null) then lists them, and the ones left as they were.
// Returns whether the setting now reads as value. False, with errno, and every file as it was (but for
// such a partial change):
//  - a value, key or section that would not read back as written (EINVAL);
//  - a header over 95 characters or a key line over 767 (ENAMETOOLONG);
//  - the config file there but unreadable when a new key must go into it (the read's errno);
//  - a failed write (platform_replace_files' errno: ENOSPC, EACCES for a file marked read-only, EBUSY in a
//    copy that keeps nothing, ...).
// In the last two cases *failed_file (when not null) gets the path of the file that could not be read or
// written, as the reading opened it. *partial is emptied at every call.
bool config_ini_set(const char *config_path, const char *section, const char *key, const char *value,
                    std::string *failed_file = nullptr, ConfigIniPartialChange *partial = nullptr);
