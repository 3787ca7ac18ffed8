// Replacing a file while keeping the one it replaces as a backup beside it (save.srm and save.srm.bak).
// The backup changes only once the new file is in place: the old file first gets a second name of this
// write's own (a hard link, or a committed copy where the file system has none), the new file takes the
// name, and only then does that second name become the backup. A save that fails at any step leaves the
// file and its backup both as they were.
// Threading: any thread.
#include "platform/platform_file_steps.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kNameAttempts = 100;

// What backup_path adds to path: a suffix without "/" (".bak"), or null when it is no such thing.
const char *backup_suffix(const char *path, const char *backup_path)
{
    const size_t n = std::strlen(path);
    if (std::strncmp(backup_path, path, n) != 0 || !backup_path[n] || std::strchr(backup_path + n, '/'))
        return nullptr;
    return backup_path + n;
}

// The backup name holds something the player put or marked there: a file with no write bit (a known-good
// save kept with `chmod a-w`), a link (even one to the file itself), a folder or anything else that is no
// plain file. It stays as it is, and the file is written without a new backup.
bool backup_is_the_players(const struct stat &backup)
{
    return !S_ISREG(backup.st_mode) || marked_read_only(backup);
}

// Gives t's file a second name of this write's own ("<name>.tmp-<pid>-<n>", never one already there): a
// hard link, or where the file system has none (or refuses one), a committed copy of its bytes.
bool second_name_for_old_file(const FileWalk &t, std::string *second)
{
    for (int attempt = 0; attempt < kNameAttempts; attempt++) {
        // A name made and removed at once is free for the link: an own name nobody else uses.
        const int fd = create_temp(t.dir, t.name, ".tmp", second);
        if (fd < 0)
            return false;
        close(fd);
        unlinkat(t.dir, second->c_str(), 0);
        if (make_hard_link(t.dir, t.name, *second))
            return true;
        if (errno == EEXIST)
            continue;
        if (!links_unavailable(errno))
            return false;
        std::vector<uint8_t> old_bytes;
        return read_current(t, &old_bytes) && write_temp(t, old_bytes.data(), old_bytes.size(), second);
    }
    errno = EEXIST;
    return false;
}

// The file's bytes are kept as the backup only once the new file (temp) has taken the file's name.
bool publish_keeping_backup(const FileWalk &t, const std::string &temp, const std::string &backup)
{
    std::string old_file;
    if (!second_name_for_old_file(t, &old_file)) {
        discard_at(t.dir, temp);
        return false;
    }
    if (rename_fault() || renameat(t.dir, temp.c_str(), t.dir, t.name.c_str()) != 0) {
        discard_at(t.dir, temp);
        discard_at(t.dir, old_file);
        return false;
    }
    // The new file is in place: a backup that cannot be renamed now stays the older one. (A backup that
    // was another name of the old file already leaves the rename nothing to do, and the second name goes.)
    renameat(t.dir, old_file.c_str(), t.dir, backup.c_str());
    discard_at(t.dir, old_file);
    commit_folder(t.dir);
    return true;
}

bool publish(const FileWalk &t, const std::string &temp)
{
    if (rename_fault() || renameat(t.dir, temp.c_str(), t.dir, t.name.c_str()) != 0) {
        discard_at(t.dir, temp);
        return false;
    }
    commit_folder(t.dir);
    return true;
}

// A file with other names: its old bytes become the backup (a file of their own, which the rewrite does
// not reach) only once the rewrite is done.
bool rewrite_keeping_backup(const FileWalk &t, const std::string &backup, bool keep_backup, const void *data,
                            size_t length)
{
    std::vector<uint8_t> old_bytes;
    std::string temp;
    if (!read_current(t, &old_bytes) || !write_temp(t, data, length, &temp))
        return false;
    discard_at(t.dir, temp); // it proved that the new bytes fit
    return rewrite_in_place(t, data, length, old_bytes, keep_backup ? &backup : nullptr) == Rewrite::kDone;
}

} // namespace

bool platform_replace_file_keeping_backup(const char *path, const char *backup_path, const void *data, size_t length)
{
    if (!path || !path[0] || !backup_path || (!data && length) || !backup_suffix(path, backup_path)) {
        errno = EINVAL;
        return false;
    }
    FileWalk t;
    if (!prepare_target(path, &t))
        return false;
    const std::string backup = t.name + backup_suffix(path, backup_path);
    struct stat backup_st {};
    const bool backup_there = fstatat(t.dir, backup.c_str(), &backup_st, AT_SYMLINK_NOFOLLOW) == 0;
    // No file, or an empty one, holds nothing to keep: a backup there stays (it may hold what was cleared).
    const bool keep_backup = t.exists && t.st.st_size > 0 && (!backup_there || !backup_is_the_players(backup_st));
    if (has_other_names(t, backup_there ? &backup_st : nullptr))
        return rewrite_keeping_backup(t, backup, keep_backup, data, length);
    std::string temp;
    if (!write_temp(t, data, length, &temp))
        return false;
    return keep_backup ? publish_keeping_backup(t, temp, backup) : publish(t, temp);
}

bool platform_backup_left_as_is(const char *path, const char *backup_path, char *where, size_t size)
{
    if (where && size)
        where[0] = '\0';
    FileWalk t;
    if (!path || !path[0] || !backup_path || !backup_suffix(path, backup_path) || !find_target(path, &t))
        return false;
    const std::string backup = t.name + backup_suffix(path, backup_path);
    struct stat st {};
    if (fstatat(t.dir, backup.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !backup_is_the_players(st))
        return false;
    if (where && size)
        std::snprintf(where, size, "%s", joined_path(path_of_descriptor(t.dir), backup).c_str());
    return true;
}
