// The moderation list: lobby accounts the player ignores (their chat is hidden) or blocks (hidden
// everywhere, and handed to the netplay provider so that its matchmaker never pairs the two). Entries are
// keyed by the lobby server's account id, never by name; the list lives in memory and in moderation.ini
// beside the program, which every change rewrites at once (through platform_replace_file). A file that is
// there but cannot be read is left alone for the whole run: changes then stay in memory only.
// Threading: the launcher's main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct LauncherModel;

enum : int32_t {
    kModerationMaxEntries = 512,
    kModerationIdSize = 40,     // an id holds at most 39 bytes
    kModerationLabelSize = 64,  // a label holds at most 63 bytes
    kModerationIgnored = 1,
    kModerationBlocked = 2,
};

// Empties the list and reads folder/moderation.ini (folder null or empty: "."). An account the file lists
// more than once is one entry at its strongest level (blocked over ignored). A missing file is an empty
// list; a file that exists but cannot be read is reported on standard error, gives an empty list, and is
// never rewritten in this run. 1 when a file was read, else 0.
int32_t tirvo_moderation_load(const char *folder);
// Writes the list to the file of the last load. 0 on success; -1 before any load, when the file could not
// be read at load, or when the write fails (the old file then stays as it was); each failure is printed on
// standard error and kept for tirvo_moderation_last_error.
int32_t tirvo_moderation_save();
// What the last failed save or refused change was about, for the player; "" after a success.
const char *tirvo_moderation_last_error();

// 0 (not listed, or a null or empty id), kModerationIgnored or kModerationBlocked.
int32_t tirvo_moderation_level(const char *account_id);
// 1 when listed at either level (a blocked account is ignored too).
int32_t tirvo_moderation_is_ignored(const char *account_id);
// 1 when blocked.
int32_t tirvo_moderation_is_blocked(const char *account_id);

// Lists, relists or (level 0) removes an account and saves at once. An id over 39 bytes, or one that
// moderation.ini or the ';'-joined blocked list cannot carry (a control character, '=', ';', a leading
// '[' or '#', a leading or trailing blank), is refused with a line on standard error. The label (null or
// empty: keep the one held) is cut to 63 bytes with its control characters turned into spaces and the
// blanks at its ends removed. A changed
// entry keeps its place; a removed one is replaced by the last entry. A new entry past 512 is refused.
// 0 when the list is as asked and saved (or there was nothing to do), -1 when refused or not saved.
int32_t tirvo_moderation_set(const char *account_id, const char *label, int32_t level);

int32_t tirvo_moderation_count();
// Entry index (0 .. count - 1): copies its id and label (cut to the buffer sizes; any buffer may be null)
// and its level; 1 when the index exists, else 0.
int32_t tirvo_moderation_get(int32_t index, char *id, size_t id_size, char *label, size_t label_size,
                             int32_t *level);
// The blocked ids joined with ';' in list order, into buffer (size bytes with the terminator; null or 0:
// nothing written). Ids that no longer fit are left out whole, and so is every id after them. Returns the
// length of the whole list, so a result of size or more means that it was cut.
int32_t tirvo_moderation_blocked_list(char *buffer, size_t size);

// Hands the blocked list to the netplay provider (its set_blocked_accounts slot) once per connection, and
// again whenever the list changes while connected; a lost connection makes the next one get it again.
// Called every frame by the lobby browser.
void np_push_blocks(LauncherModel *model);
