// The launcher's ini files, read and changed by one set of line rules. A dialect says how one kind of file
// reads (config.ini by the host's rules, the NES keybinds.ini, the Genesis and Game Boy front ends' files);
// the line splitter and classifier below are the only reading of a line that the writers and the readers
// of those files use, so a writer changes exactly the line the readers take. launcher_ini_kv_write is the
// launcher's one way of changing a single key of such a file: it keeps every other line (the user's
// comments, order and foreign keys). The settings bridge and the binding stores write config.ini through
// it, the NES store its keybinds.ini.
// Threading: no state of its own; the launcher's main thread (the host's reader calls the classifier on its
// own main thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// How the lines of one kind of file read.
struct IniDialect {
    // A line whose first character after blanks is one of these is a comment ("" for none).
    const char *comment_lead;
    // A "#" anywhere ends the line's text; what follows is a comment.
    bool hash_ends_line;
    // A section line names a section only as "[name]" with nothing after the "]"; otherwise the name runs to
    // the first "]" and the text after it is ignored. Either way a "[" line without "]" names no section.
    bool header_whole_line;
    // Section names and keys compare without regard to the letter case of A to Z.
    bool fold_case;
    // The file's text ends at its first NUL byte; otherwise a NUL ends only the line it stands in.
    bool text_ends_at_nul;
    // A ";" after a blank inside a key's value starts a comment ("EnableAudio = 0 ; off"). A ";" with no
    // blank before it is text, so a value such as the chord "Ctrl+;" keeps it.
    bool blank_semicolon_ends_value;
};

// config.ini, as the game's host reads it: "#" ends every line, " ;" ends a value, "[Name]" exactly, any
// letter case, and the text ends at a NUL byte.
extern const IniDialect kIniConfigDialect;
// The NES keybinds.ini: "#" and ";" comment lines, the name up to the first "]", any letter case.
extern const IniDialect kIniNesDialect;
// The Genesis settings.ini and the Game Boy runtime_prefs.ini: "#" and ";" comment lines, the name up to
// the first "]", names and keys compared exactly.
extern const IniDialect kIniFrontEndDialect;

enum class IniLineKind : uint8_t {
    Blank,    // nothing, or a comment only
    Section,  // starts with "[": ends the section before it, and opens `name` when `named`
    Key,      // "key = value"
    Other,    // any other text: no part of a key and no section line
};

// One line as every reader and writer of its file takes it. The views point into the line given.
struct IniLineView {
    IniLineKind kind;
    bool named;              // Section: whether the line names a section
    std::string_view text;   // the line without its comment and the blanks around it
    std::string_view name;   // Section: the name when named; Key: the key without blanks after it
    std::string_view value;  // Key: the text after the first "=" without blanks around it and its comment
};

// Leading blanks are spaces and tabs; trailing ones also carriage returns. A carriage return, vertical tab
// or form feed at the start of a line is text, so such a line is never a section line.
IniLineView launcher_ini_classify(const IniDialect &dialect, std::string_view line);

// The lines of a file's text: a UTF-8 byte-order mark before the first line is no part of it (its length
// goes to *mark_length when given), the text ends at its first NUL byte when the dialect says so, lines end
// at each line feed with a carriage return before it dropped, and text after the last line feed is a line
// when anything is left of it.
std::vector<std::string_view> launcher_ini_lines(const IniDialect &dialect, std::string_view text,
                                                 size_t *mark_length = nullptr);

// Whether two section names or keys are the same in the dialect.
bool launcher_ini_same_name(const IniDialect &dialect, std::string_view a, std::string_view b);

// Calls visit(line) for each key line of the sections named section in a file's text, in file order:
// several sections of that name all count, and a reader takes the last line of a key.
template <typename Visit>
void launcher_ini_each_key_in(const IniDialect &dialect, std::string_view text, std::string_view section,
                              Visit &&visit)
{
    bool inside = false;
    for (std::string_view raw : launcher_ini_lines(dialect, text)) {
        const IniLineView line = launcher_ini_classify(dialect, raw);
        if (line.kind == IniLineKind::Section)
            inside = line.named && launcher_ini_same_name(dialect, line.name, section);
        else if (inside && line.kind == IniLineKind::Key)
            visit(line);
    }
}

// Whether "[section]" and "key = value" read back as exactly that section, key and value in the dialect:
// false for a carriage return or line feed anywhere, a "#" where it ends the line, a ";" after a blank
// where that starts a comment, blanks at either end of
// the value or key, an empty key or one holding "=", a key that reads as a comment or section line, a
// section name its header would not name whole. A null section or key is not checked; a null value is the
// empty text.
bool launcher_ini_entry_fits(const IniDialect &dialect, const char *section, const char *key, const char *value);

// Sets the line of key in [section] of the file at path to "key = value" (a null value is the empty text),
// reading the file as the dialect says: every line of the key in any section of that name (the readers take
// the last one, the host's key and pad maps every one), else the key's first commented-out line in the
// first section of that name, else a new
// line after that section's last non-blank line; a missing section is appended at the end, after one empty
// line unless the file ends with one. Lines come out with LF endings and a final line feed; a byte-order
// mark stays; in config.ini the bytes from a NUL on, which no reader sees, are dropped.
// Returns whether the file was written. False, with errno saying why, and the file exactly as it was:
//  - an entry that would not read back as written (launcher_ini_entry_fits; EINVAL);
//  - a header over 95 characters or a key line over 767 (ENAMETOOLONG): never written cut;
//  - a file that exists but cannot be read whole (the read's errno): it is never replaced;
//  - a failed write (platform_replace_file's errno).
// Only a file that does not exist is created, with exactly the two lines header and key line.
// Nothing is printed: the caller reports a failure with its own tag.
bool launcher_ini_kv_write_as(const IniDialect &dialect, const char *path, const char *section, const char *key,
                              const char *value);
// The same for config.ini's dialect.
bool launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value);

// Reads a file of the player's settings or bindings whole, as platform_read_whole_file does, except that a
// symbolic link to nothing, there or on the way, counts as a file that cannot be read (kPlatformReadFailed;
// platform_read_kept_file), not as a missing one: writing "in its place" would replace the user's link.
// Only kPlatformReadMissing lets a caller create the file.
int launcher_ini_read_file(const char *path, size_t max_bytes, uint8_t **data, size_t *length);
