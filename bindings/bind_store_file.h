// What the keyboard stores of the other console profiles (psx, n64, nes, genesis, gb) share about their
// files: reading one whole, telling a missing file (which a store may create) from one that is there but
// cannot be read (which is never rebuilt), the line list of a rewrite, replacing a file through
// platform_replace_file, and the failure lines, each with the calling store's tag ("[psx_binds]", ...).
// Threading: no state of its own; the launcher's main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/launcher_ini.h"

// A binding file is small; a larger one is not ours to rewrite and counts as unreadable (EFBIG).
enum : size_t { kBindStoreFileMax = 4u << 20 };

// A null or empty path: the stores that take one read and write nothing.
inline bool bind_store_no_path(const char *path)
{
    return !path || !path[0];
}

// Reads path whole into *text (as launcher_ini_read_file, with the size cap above) and returns the read's
// status. When something is there that cannot be read, prints "<tag> cannot read <path> (<reason>); the file
// is left as it is" on stderr.
int bind_store_read(const char *tag, const char *path, std::string *text);

// The lines of text split at every line feed, a carriage return before the line feed dropped; a final piece
// without a line feed is a line too. Lines keep their whole length.
std::vector<std::string> bind_store_split(const std::string &text);

// The file's lines for a rewrite: a missing file gives none. False when the file is there but cannot be
// read; that is reported (the file stays as it is, the store keeps its change in memory).
bool bind_store_lines(const char *tag, const char *path, std::vector<std::string> *lines);

// The same, split as launcher_ini_lines takes the file in the dialect, so a rewrite sees the lines its
// reader sees; *mark gets the byte-order mark that began the file (empty when none), which the rewrite
// puts back before the first line.
bool bind_store_ini_lines(const char *tag, const char *path, const IniDialect &dialect,
                          std::vector<std::string> *lines, std::string *mark);

// Replaces path with text through platform_replace_file. A file that is there but cannot be read is left
// alone, and a failed write keeps the old file; both are reported and give false.
bool bind_store_replace(const char *tag, const char *path, const std::string &text);
// The same with lines, each followed by a line feed.
bool bind_store_replace_lines(const char *tag, const char *path, const std::vector<std::string> &lines);

// Whether line, after blanks and tabs, begins with key (exactly), then optional blanks or tabs and "=".
bool bind_line_sets_key(const std::string &line, const std::string &key);

// SDL's name of a keyboard scancode; null for 0, for codes outside SDL's range (the mouse codes 513..517
// among them) and for codes SDL has no name for.
const char *bind_scancode_name(int32_t code);

// A decimal number at text (leading white space and a sign allowed, what follows the digits ignored), held
// to the int32 range; false when no digit is there (*value is then 0).
bool bind_read_int(const char *text, int32_t *value);
