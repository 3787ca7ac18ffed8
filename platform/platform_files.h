// Platform files: reading a file whole, and replacing a file whole, the one way every file of the
// player's data or settings is written. The new bytes go to a temporary file of a unique name in the folder
// of the file replaced, are written in full, flushed and committed to the disk, and only then renamed over
// it: at every moment the file holds all of its old bytes or all of its new ones, also after a crash or a
// power cut. The player's arrangement stands: a name that is a link keeps being that link, and the file it
// leads to is the one replaced, in its own folder; a file with other names (hard links) keeps them; a file
// the player marked read-only is not replaced; running as root, every file keeps its owner. No name that
// someone else planted redirects a write: a name the program picks itself (a temporary file, a staged
// file, a new file) is created exclusively and handled by its descriptor. The process umask is never
// changed. The writes are split along their jobs: the walk of a path (platform_file_walk), the steps they
// share (platform_file_steps), replacing one or several files (platform_file_replace), the backup
// (platform_file_backup) and the rewrite of a file with other names (platform_file_rewrite); every promise
// they keep is said here.
// Threading: any thread. Two writers never share a temporary file; two writers of one file: the last
// rename wins. The test seam and the refusal of every change are process-wide, set on the main thread at
// start (the refusal) or by tests only (the seam).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Replaces path with the length bytes at data (length 0 gives an empty file).
//  - The path is followed name by name. A link on the way (the file's own name or a folder's) is trusted
//    as the system's own rule for links in shared folders trusts it, widened to every folder that others
//    may write: a program that is not root follows it unless its folder may be written by others than the
//    folder's owner (a group or other write bit, sticky or not) and the link belongs neither to this user,
//    nor to root, nor to the folder's owner; running as root, only root's own links are followed, or links
//    in folders that only root may change. A link not trusted (one another user planted in a shared folder,
//    a player's own link for a run as root) is refused with EACCES, one that leads nowhere with ENOENT, a
//    circle with ELOOP, and a name or link that leads to something other than a regular file (a named
//    pipe, a device) with EINVAL. Each link is read on the descriptor whose owner was checked. The file a
//    link leads to is replaced with a temporary file and a rename in that file's folder; the link stays.
//  - A file marked read-only (no write bit at all, what `chmod a-w` leaves) is not replaced: EACCES. A
//    file of another user whose write bits are set is no such mark: it is replaced where its folder lets
//    this process rename over it. What the system would refuse at the rename is refused before anything is
//    written: another user's file in a folder with the sticky bit, an immutable or append-only file or
//    folder (EPERM), a folder this process may not write (EACCES).
//  - The temporary file is made with the permissions a new file gets (0666 less the umask, or the folder's
//    default ACL) and, when a file is replaced, then given that file's mode, so a replaced file keeps its
//    permissions where the file system stores them. Running as root, it also gets the replaced file's owner
//    and group, or, for a new file in a folder of another user, that folder's: a run with sudo leaves
//    nothing the player cannot change later. After the rename the folder is committed too where the system
//    allows it; a failure there is not reported, as the new file is already in place.
//  - A file with other names (hard links) is not replaced by a new file, which would leave the other names
//    on the old bytes: once the new bytes have been written to a temporary file and committed (proving that
//    they fit), the file is rewritten where it stands and committed, and every name sees the new bytes. The
//    rewrite needs to read and write the file itself (EACCES otherwise, before anything changes), and its
//    old bytes first stand whole and committed beside it as "<name>.before-rewrite" until the rewrite is
//    committed: a run that stops half-way (a crash, a power cut) leaves that copy, and the next write or
//    read of the file (platform_open_regular_file) puts the old bytes back before anything else, so the
//    file is never read torn. A copy under that name that is a link, has other names or belongs to another
//    user than the file's owner and this user is not the program's and is left alone.
// False on any failure, with errno saying why (ENOSPC for a full disk, EISDIR when path is a folder, EBUSY
// while changes are refused, ...): the temporary file is then removed and every file is as it was.
bool platform_replace_file(const char *path, const void *data, size_t length);

// One file of a change that spans several (platform_replace_files).
struct PlatformFileWrite {
    const char *path;
    const void *data;
    size_t length;
};
// Replaces the count files as one change, each as platform_replace_file does: first every file is found
// and checked and its temporary file written and committed to the disk; a failure up to then removes every
// temporary file and changes no file. Then each file is put in place in a way that can be taken back: the
// new file exchanges names with the old one (which is removed once every file is in place), a new name is
// created without replacing anything, a file with other names is rewritten where it stands. When one of
// these steps fails, those already made are taken back, so the change is made in all files or in none.
// Only where the file system cannot exchange names (plain renames) or refuses even the way back does a
// failure leave some files changed: changed (when not null, count entries) then says exactly which files
// no longer hold their old bytes; on success every entry is true. A file with other names whose old bytes
// could not be written back keeps them beside it (its "<name>.before-rewrite"), and they go back at its
// next read; it counts as changed. Two entries whose names lead to one file are one write: they must carry
// the same bytes (EINVAL otherwise, with nothing changed). False with errno on failure, and *failed (when
// not null) the index of the file that failed; on success *failed is count.
bool platform_replace_files(const PlatformFileWrite *files, size_t count, size_t *failed, bool *changed = nullptr);

// The same as platform_replace_file, and the file that is replaced is kept as a backup beside it, under its
// name followed by what backup_path adds to path (save.srm and save.srm.bak; where save.srm is a link to
// voltaris.srm, the backup is voltaris.srm.bak beside that file). backup_path must be path followed by a
// suffix without "/" (EINVAL otherwise). The backup changes only once the new file is in place: the current
// file first gets a second name of this write's own (a hard link, or, where the file system has none, a
// committed copy of its bytes), the new file takes the name, and only then does that second name become
// the backup. A file with other names is rewritten where it stands, and its old bytes (kept beside it
// during the rewrite) become the backup, a file of its own, once the rewrite is committed. With no current
// file, or an empty one (a battery save cleared), there is nothing to keep: an existing backup is left as
// it is. A backup the player keeps (a file with no write bit, a link, a folder under the name) is left
// exactly as it is, and the file is written without a new backup. A failure at any step leaves the file and
// its backup both as they were.
bool platform_replace_file_keeping_backup(const char *path, const char *backup_path, const void *data, size_t length);

// A file that a writer of its own fills before it takes the name of the file it replaces (the run report,
// the coverage manifest): it is made new beside the file a write of path would replace (the file path's
// links lead to, with every link on the way checked as platform_replace_file checks it), under a name of
// this process's own, created exclusively (never over anything already there, never through a link), and
// is handled by its descriptor and the folder's from then on, never looked up again by a path.
struct PlatformStagedFile {
    int fd = -1;          // open for reading and writing: the writer fills it through this descriptor
    int dir = -1;         // the folder it was made in, as it was checked then
    char name[256] = {};  // its temporary name in that folder
};
// Makes *staged for path. False with errno (and *staged empty) as platform_replace_file would fail.
bool platform_stage_file(const char *path, PlatformStagedFile *staged);
// Puts the staged file in place as path, as platform_replace_file puts its own temporary file: committed
// to the disk, given the replaced file's mode (and, running as root, its owner, or the folder's for a new
// file) through its descriptor, and renamed over the file path leads to from the folder it was made in
// (EXDEV when that is now on another file system); a file with other names gets its bytes rewritten where
// it stands. The staged file is closed either way; on failure it is removed, with errno saying why, and
// path is as it was.
bool platform_publish_staged_file(PlatformStagedFile *staged, const char *path);
// Closes and removes a staged file that will not be put in place (its name only while it is still the
// staged file). Does nothing for an empty one.
void platform_discard_staged_file(PlatformStagedFile *staged);

// Creates path new for a writer of its own (a screenshot, a crash copy, a dump): the name is created
// exclusively (O_EXCL|O_NOFOLLOW), so nothing already under it (a file, a link, even one that leads
// nowhere) is opened, followed or cut: EEXIST then. Its folder is reached as every write reaches it (links
// on the way checked). Running as root in a folder of another user, the file is given that folder's owner
// and group through its descriptor. mode is that of a new file (less the umask). Returns a descriptor open
// for writing, or -1 with errno. Not affected by platform_files_refuse_changes: the name is new.
int platform_create_new_file(const char *path, unsigned mode);
// The same, for a name the program uses again from run to run (a dump's files in a folder the player
// names): what stands under the name, when it is no folder, is removed first (the name itself: a link is
// removed, never followed), then the file is created exclusively as above. -1 with errno (EISDIR for a
// folder, EEXIST when something took the name again in between).
int platform_recreate_file(const char *path, unsigned mode);
// A stdio stream ("wb") over platform_create_new_file or platform_recreate_file; null with errno.
FILE *platform_fopen_new(const char *path, bool recreate);
// Opens path to add to its end (a journal the program keeps from run to run): an existing name is opened
// only when it is a regular file with no other name that belongs to this process's user (or, running as
// root, to the owner of its folder), never through a link (ELOOP for a link, EPERM for a file of another
// user or with other names); a missing one is created as platform_create_new_file creates it. Returns a
// descriptor open for appending, or -1 with errno.
int platform_open_own_file_for_append(const char *path, unsigned mode);

// Creates path with the length bytes at data only when nothing of that name exists: a file, a folder or a
// link (even one that leads nowhere) under the name is left as it is and nothing is written through it. The
// bytes go to a temporary file in path's folder, committed to the disk, and then take the name in one step
// (a hard link, or an exclusive rename where the file system has no hard links), so the name never holds
// part of the bytes and of two creators at once exactly one succeeds. Where neither step exists the file
// is created exclusively under its name, never through a link, and written there. The new file gets the
// permissions a new file gets (0666 less the umask).
// False on any failure, with errno saying why (EEXIST when something is there, ENOSPC for a full disk,
// EBUSY while changes are refused, ...): nothing is then left behind and what was under the name is as it was.
bool platform_create_file_exclusive(const char *path, const void *data, size_t length);

// Removes the name path (a link itself, not what it leads to). A file the player marked read-only (as
// platform_replace_file tells it) is kept: EACCES; a folder: EISDIR; nothing there: ENOENT; EBUSY while
// changes are refused.
bool platform_remove_file(const char *path);

// Keeps every file as it is for the rest of the run (on), or lets files change again (off): every later
// replacement, exclusive creation and removal above fails with EBUSY, wherever its name leads, and touches
// nothing. For a second copy of the program on a files folder that another copy is using: none of the
// player's files may change under the copy that owns them. Files made under new names of their own by
// other means (crash reports, screenshots) are not affected.
void platform_files_refuse_changes(bool on);
bool platform_files_changes_refused();

// The folder, absolute and without links, in which a replacement of path would put its file: path's own
// folder, or that of the file its link leads to. False with errno when there is none (a link that leads
// nowhere or that is not followed, a missing folder) or it does not fit in size.
bool platform_replacement_folder(const char *path, char *out, size_t size);

// The file a write of path would replace, as an absolute path through no link: path itself, or the file its
// links lead to, also when that file is not there (a link that leads nowhere gives where it leads). For
// messages, which name the file that failed rather than a link to it. False with errno when no such file
// can be told (a link of another user, links in a circle, a folder on the way missing or not a folder).
bool platform_replacement_path(const char *path, char *out, size_t size);

// Whether platform_replace_file_keeping_backup(path, backup_path, ...) would leave the backup name as it
// is because the player keeps what stands there (a file with no write bit, a link, a folder): a write then
// keeps no copy of the file's old bytes. where (when not null) gets the backup's absolute path beside the
// file path's links lead to. False when the backup would be written, or path leads to no file.
bool platform_backup_left_as_is(const char *path, const char *backup_path, char *where, size_t size);

// Why a replacement of path would be refused, found without changing anything, for the player to learn at
// start rather than when the change is lost. error is 0 when nothing stands in the way (a missing file
// that can be made counts), else the errno the write would give; what names the obstacle:
enum PlatformReplaceObstacle : int {
    kReplaceClear = 0,
    kReplaceFolderNotWritable = 1,  // blocker is the folder the file lies in (or would), not writable here
    kReplaceMarkedReadOnly = 2,     // blocker is the file, which has no write bit: the player's mark
    kReplaceOthersInStickyFolder = 3,  // the file is another user's in a folder only owners may rename in
    kReplaceImmutable = 4,          // the file or its folder may not change at all (`chattr +i` or `+a`)
    kReplaceLinkRefused = 5,        // a link on the way leads nowhere, is another user's, or goes round
    kReplaceOther = 6,              // anything else (a folder under the name, changes refused, ...)
    kReplaceFileNotWritable = 7,    // the file has other names, so it is rewritten where it stands, and
                                    // this user may not read and write it
    kReplaceCutRewrite = 8,         // blocker is the copy of the file's old bytes that a rewrite cut short
                                    // left and that could not be put back (changes refused, say)
};
struct PlatformReplaceCheck {
    int error = 0;
    PlatformReplaceObstacle obstacle = kReplaceClear;
    unsigned owner = 0;       // the user the blocker belongs to
    char blocker[4096] = {};  // absolute path of the file, folder or link in the way
    char target[4096] = {};   // absolute path of the file the write would replace, where it can be told
};
// Fills *check for path; returns whether a replacement would go through (check->error == 0).
bool platform_check_replacement(const char *path, PlatformReplaceCheck *check);

// The login name of user uid ("root", "alice"), or "user <uid>" when the system knows none, into out.
void platform_user_name(unsigned uid, char *out, size_t size);

// Makes the folder path with mode (less the umask), as mkdir does: false with errno, EEXIST when
// something is already there. Running as root inside a folder of another user, the new folder is given to
// that folder's owner and group, so that a run as root leaves nothing the player cannot change later.
bool platform_make_folder(const char *path, unsigned mode);

// For a file or folder that a writer of its own has just created under path (a screenshot, a crash
// report): running as root inside a folder of another user, gives it to that folder's owner and group, as
// every file made here is given. Does nothing otherwise; the name itself is changed, never what a link
// under it leads to.
void platform_adopt_new_file(const char *path);

// Whether a file can be made in dir (which may end with "/" or not): a file without a name (O_TMPFILE) is
// made there and closed at once, or, where the file system has none, one of a name of this process's own,
// created exclusively and removed at once. Two processes probing one folder never meet, and whatever the
// folder holds is never opened, followed or cut.
bool platform_folder_writable(const char *dir);

enum PlatformReadStatus : int {
    kPlatformReadOk = 0,
    kPlatformReadMissing = 1,  // there is no file by that name
    kPlatformReadFailed = 2,   // something is there but could not be read whole; errno says why
};

// Opens path for reading only when it names a regular file (links followed), so that a named pipe, a
// device or a socket put where a settings or data file belongs never makes the reader wait for a writer
// or read endless bytes. A rewrite of the file that a run left unfinished is put right first (its old
// bytes written back from the copy beside it); where that cannot be done, the copy is what is opened.
// Returns the descriptor (close it with close()), or -1 with errno: ENOENT for no file, EISDIR for a
// folder, EINVAL for anything else that is not a regular file, or open's own reason.
int platform_open_regular_file(const char *path);
// The same as a stdio stream in binary read mode (close it with fclose()); null with errno as above.
FILE *platform_fopen_regular(const char *path);

// Reads the whole of path into a new buffer (free it with free()) that holds a NUL after the last byte, so
// text readers may use it as a string; *length gets the number of bytes read (an empty file gives a
// 1-byte buffer and 0). Only a regular file is read (platform_open_regular_file): a folder is refused with
// EISDIR, a named pipe, device or socket with EINVAL, a file larger than max_bytes with EFBIG without being
// read whole. Tells a missing file (which a caller may create) from one that exists but cannot be read
// (which a caller must leave alone: it is never rebuilt from defaults). On any result but kPlatformReadOk,
// *data is null and *length 0.
int platform_read_whole_file(const char *path, size_t max_bytes, uint8_t **data, size_t *length);

// Test seam: failures that the real system gives only on a full or broken disk (or, for a reader running
// as root, never: root reads any file whatever its mode).
struct PlatformFileFaults {
    int64_t write_limit = -1;     // bytes each replacement writes before its next write fails with ENOSPC; < 0: no limit
    bool fail_sync = false;       // committing the temporary file to the disk fails with EIO
    bool no_hard_links = false;   // the folder's file system has no hard links (link fails with EPERM), as on FAT
    int64_t read_limit = -1;      // bytes each whole-file read gets before its next read fails with EIO; < 0: no limit
    bool no_exclusive_rename = false;  // a rename that must not replace a file is refused (EINVAL), as on some network file systems
    bool no_unnamed_files = false;     // the folder's file system makes no file without a name (O_TMPFILE), as FAT
    int rename_fail_at = -1;  // the step (counted from 0 over the process) that puts a file in place fails with EIO
    bool no_exchange = false; // the file system cannot exchange two names in one step (only plain renames)
    int sync_fail_at = -1;    // the commit (counted from 0 over the process) fails with EIO, as a broken disk
    int kill_at_rewrite_step = -1;  // a rewrite in place ends the process (SIGKILL) at this PlatformRewriteStep
    int sync_fails = 1;       // how many commits in a row fail from sync_fail_at on (a disk that stays broken)
};
// The steps of a rewrite in place at which the fault seam can end the process, in order.
enum PlatformRewriteStep : int {
    kRewriteOldBytesKept = 0,  // the old bytes stand beside the file; the file is untouched
    kRewriteHalfWritten = 1,   // half of the new bytes are written over the file
    kRewriteWritten = 2,       // all of them, the file not yet cut to their size
    kRewriteCutToSize = 3,     // cut to size, not yet committed
    kRewriteCommitted = 4,     // committed; the copy of the old bytes still stands
    kRewriteStepCount = 5,
};
// Applies faults to every later replacement; null switches them all off.
void platform_files_set_faults(const PlatformFileFaults *faults);
