// The launcher's one way of changing an ini file: set one "key = value" line inside one [section] and keep
// every other line of the file (the user's comments, order and foreign keys). The settings bridge writes
// config.ini through it, the binding stores write config.ini and the NES keybinds.ini through it.
// Threading: the launcher's main thread; each call reads and replaces the whole file.
#pragma once

#include <cstddef>
#include <cstdint>

// Sets the line of key in [section] of the file at path to "key = value" (a null value is the empty text):
// the first active line of the key in the first section of that name (the name compared without regard to
// case), else the key's commented-out line there, else a new line after the section's last non-blank line;
// a missing section is appended at the end. Lines come out with LF endings and a final line feed.
// Returns whether the file was written. False, with errno saying why, and the file exactly as it was:
//  - a section, key or value holding a carriage return or line feed (EINVAL): no line can be injected;
//  - a header over 95 characters or a key line over 767 (ENAMETOOLONG): never written cut;
//  - a file that exists but cannot be read whole (the read's errno): it is never replaced;
//  - a failed write (platform_replace_file's errno).
// Only a file that does not exist is created, with exactly the two lines header and key line.
// Nothing is printed: the caller reports a failure with its own tag.
bool launcher_ini_kv_write(const char *path, const char *section, const char *key, const char *value);

// Reads a file of the player's settings or bindings whole, as platform_read_whole_file does, except that a
// symbolic link to nothing counts as a file that cannot be read (kPlatformReadFailed, ENOENT), not as a
// missing one: writing "in its place" would replace the user's link. Only kPlatformReadMissing lets a
// caller create the file.
int launcher_ini_read_file(const char *path, size_t max_bytes, uint8_t **data, size_t *length);
