// Platform file steps (inside platform/ only): the steps every write of the player's files is made of,
// shared by the replacement of one or several files, the backup, the rewrite of a file with other names and
// the files a writer of its own fills: finding the file a write lands on and what would refuse it, the
// temporary file beside it, committing, owners, the fault seam and the switch that refuses every change.
// platform_files.h says what each public write promises; this says how the pieces fit.
// Threading: any thread (the counter and the refusal switch are atomic); the fault seam is set by tests only.
#pragma once

#include "platform/platform_file_walk.h"
#include "platform/platform_files.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The fault seam, as the tests set it (its counters count down as steps pass).
PlatformFileFaults &file_faults();

// EBUSY, with nothing touched, while every change is refused.
bool changes_refused_now();

void close_keeping_errno(int fd);
// Removes dir's name while keeping the errno of the failure that made it unwanted.
void discard_at(int dir, const std::string &name);

// ---- where a write lands ----
// A walk's result turned into a write's target: the folder reopened for reading (so it can be committed
// and its flags read). These walk with links checked.
// The file a write of path replaces, links followed: a regular file or nothing yet (ENOENT for a link
// that leads nowhere, EISDIR for a folder, EINVAL for anything else that is no regular file).
bool find_target(const char *path, FileWalk *t);
// The same without judging what stands at the end (for the paths and checks that only describe it).
bool resolve_target(const char *path, FileWalk *t);
// The name itself, not followed: its folder reached (links on the way checked) and what stands there.
bool open_name(const char *path, FileWalk *t);
// find_target, then what would refuse the write (obstacle_of), with changes refused first: false with errno.
// A rewrite of this file cut short by an earlier run is settled first (settle_cut_rewrite).
bool prepare_target(const char *path, FileWalk *t);

// What stands in the way of replacing t's file, found before anything is written: 0 when nothing does,
// else the errno the write would meet, with *obstacle and *owner saying what and whose, and *in_folder
// whether the folder (not the file) is the obstacle.
int obstacle_of(const FileWalk &t, PlatformReplaceObstacle *obstacle, uid_t *owner, bool *in_folder);
// A file the player marked read-only: no write bit at all.
bool marked_read_only(const struct stat &st);

// ---- the temporary file ----
// "<name><tag>-<pid>-<n>" created exclusively in dir (never over a name already there, never through a
// link), open for reading and writing; -1 with errno.
int create_temp(int dir, const std::string &name, const char *tag, std::string *temp);
bool write_all(int fd, const uint8_t *data, size_t length);
// fsync through the fault seam.
bool commit(int fd);
// Fills fd with the bytes, commits them and closes it; false with errno (fd closed either way).
bool fill_and_close(int fd, const void *data, size_t length);
// Writes a whole temporary file beside t's file (t's mode, and owner for root) and closes it; removed again
// on failure.
bool write_temp(const FileWalk &t, const void *data, size_t length, std::string *temp);
// Commits the folder's entries (best effort: some systems let no folder be synced).
void commit_folder(int dir);

// ---- owners ----
// Running as root: fd gets t's file's owner and group, or, for a new file, those of t's folder when the
// folder is another user's. Nothing for other users.
void give_owner(int fd, const FileWalk &t);
// The same for a name just made in dir by other means (a folder, a file of a writer of its own).
void give_folder_owner_at(int dir, const char *name);

// ---- putting a file in place ----
// The fault seam's broken step: true (errno EIO) when the step counted now is the one set to fail.
bool rename_fault();
// What renameat2 and link answer where the file system has no such step.
bool rename_flags_unavailable(int error);
bool links_unavailable(int error);
// link() through the fault seam (no_hard_links).
bool make_hard_link(int dir, const std::string &from, const std::string &to);
// A rename that never replaces anything (RENAME_NOREPLACE) through the fault seam.
bool rename_without_replacing(int dir, const std::string &from, const std::string &to);

// ---- files with other names ----
// Whether t's file has names besides its own (also_ours: a name of this write's, such as its backup,
// that does not count).
bool has_other_names(const FileWalk &t, const struct stat *also_ours = nullptr);
// The file's bytes as they are; false with errno when they cannot be read whole.
bool read_current(const FileWalk &t, std::vector<uint8_t> *bytes);
// Reads fd to its end (a NUL after the last byte); null with errno on a read error, EFBIG past max_bytes.
uint8_t *read_to_end(int fd, size_t size_hint, size_t max_bytes, size_t *length);

// What a rewrite in place left.
enum class Rewrite {
    kDone, // the file holds the new bytes, committed
    kOld,  // it failed, and the file holds its old bytes
    kCut,  // it failed and the old bytes could not be put back: they stand whole beside the file under
           // its name followed by kRewriteKeptSuffix, and are put back when the file is next read (or
           // written)
};
constexpr const char *kRewriteKeptSuffix = ".before-rewrite";
// Writes data over t's file itself, every name of it seeing the bytes. old_bytes (the file's bytes now,
// read by the caller) first take the name "<file>.before-rewrite" beside it, committed; only then is the
// file written, cut to size and committed, and then that copy is removed, or, with keep_old_as, renamed to
// that name (the backup, which so changes only once the new bytes are in). A failure writes old_bytes
// back; a crash at any step leaves the copy, which settle_cut_rewrite puts back. errno says why on failure.
Rewrite rewrite_in_place(const FileWalk &t, const void *data, size_t length, const std::vector<uint8_t> &old_bytes,
                         const std::string *keep_old_as = nullptr);
// Puts back a rewrite of t's file that a run left unfinished ("<file>.before-rewrite" of the file's owner
// or this user beside it): the kept bytes are written over the file where it stands and the copy removed.
// True when nothing was left or it was put right; false with errno when a copy stands that could not be
// put back (changes refused, the file not writable, ...), which *kept (when not null) then names.
bool settle_cut_rewrite(const FileWalk &t, std::string *kept = nullptr);
// Whether a copy of an unfinished rewrite of t's file stands beside it (found without changing anything);
// *kept gets its path.
bool cut_rewrite_stands(const FileWalk &t, std::string *kept);
// Whether an unfinished rewrite's copy stands beside the regular file open as fd; opens it for reading
// when so (a descriptor, or -1 with errno). *kept gets its path.
int open_cut_rewrite_copy(int fd, std::string *kept);
