// Platform file walk on POSIX: O_PATH descriptors from one folder to the next (openat with O_NOFOLLOW), each
// name looked at with fstatat before it is entered, each link opened with O_PATH|O_NOFOLLOW, its owner
// taken from fstat and its text from readlinkat on that same descriptor. The names still to walk are a
// stack, last name at the bottom: a link's text is pushed in place of its name, and the walk remembers
// which names came from which link, so a missing name is blamed on the link that named it, or named
// itself when it lies past every link's text.
// Threading: any thread (no state but the test hook).
#include "platform/platform_file_walk.h"

#include "platform/platform_paths.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kLinkHopsMax = 40; // links one path may lead through, as the system allows

WalkLinkHook s_link_hook = nullptr;

// A link whose text the walk is going through: its names lie on the stack at positions base and up.
struct LinkFrame {
    size_t base;
    std::string path; // the link's own absolute path
    uid_t owner;
    bool at_name; // the link stood at the path's own last name
};

struct Walker {
    WalkLinks links = WalkLinks::kChecked;
    WalkEnd end = WalkEnd::kFollow;
    FileWalk *w = nullptr;
    int fd = -1;                      // the folder reached so far (O_PATH)
    std::vector<std::string> pending; // names still to walk, the next on top
    std::vector<LinkFrame> frames;    // the links whose text is being walked, innermost last
};

bool names_a_folder(std::string_view name)
{
    return name.empty() || name == "." || name == "..";
}

void close_keeping_errno(int fd)
{
    const int saved = errno;
    close(fd);
    errno = saved;
}

// Replaces the walker's folder with next; false (the folder kept) when next is not open.
bool step_to(Walker *k, int next)
{
    if (next < 0)
        return false;
    close(k->fd);
    k->fd = next;
    return true;
}

// Pushes the names of text so the first is walked next. A text that ends in a folder's name ("/", "." or
// "..") leaves "." as its last name, so that the walk knows a file cannot stand there.
bool push_text(Walker *k, std::string_view text)
{
    std::vector<std::string> names = platform_path_names(text);
    const bool ends_in_folder = text.empty() || text.back() == '/' || (!names.empty() && names_a_folder(names.back()));
    if (ends_in_folder && (names.empty() || names.back() != "."))
        names.emplace_back(".");
    k->pending.insert(k->pending.end(), names.rbegin(), names.rend());
    if (!text.empty() && text[0] == '/')
        return step_to(k, open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    return true;
}

bool fail(Walker *k, WalkStop stop, int error, std::string at, bool at_name)
{
    FileWalk *w = k->w;
    w->stop = stop;
    w->error = error;
    w->at = std::move(at);
    w->at_name = at_name;
    errno = error;
    return false;
}

// The names of the innermost link's text still to come after the name at position `position`, joined.
std::string rest_of_link_text(const Walker &k, size_t position)
{
    std::string rest;
    const size_t base = k.frames.back().base;
    for (size_t i = position; i > base; i--)
        rest += "/" + k.pending[i - 1];
    return rest;
}

// A name that is not there, or not a folder where one belongs: a link that named it leads nowhere; a name
// past every link's text is what is missing.
bool fail_unreachable(Walker *k, const std::string &name, int error, WalkStop own_stop, bool final)
{
    const std::string here = joined_path(path_of_descriptor(k->fd), name);
    if (k->frames.empty())
        return fail(k, own_stop, error, here, final);
    const LinkFrame &link = k->frames.back();
    k->w->leads_to = here + rest_of_link_text(*k, k->pending.size());
    k->w->at_owner = link.owner;
    return fail(k, WalkStop::kLinkNowhere, error, link.path, link.at_name);
}

// Reads the link `name` in the walker's folder after checking that a write may follow it, on one O_PATH
// descriptor of the link. False with errno: EACCES (w->stop kLinkRefused) for a link a write may not
// follow, EAGAIN when the name no longer holds a link.
bool read_link(Walker *k, const std::string &name, bool final, std::string *text)
{
    FileWalk *w = k->w;
    const int fd = openat(k->fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat link {
    }, folder{};
    if (fstat(fd, &link) != 0 || fstat(k->fd, &folder) != 0) {
        close_keeping_errno(fd);
        return false;
    }
    if (!S_ISLNK(link.st_mode)) {
        close(fd);
        errno = EAGAIN;
        return false;
    }
    w->last_link = joined_path(path_of_descriptor(k->fd), name);
    w->last_link_owner = link.st_uid;
    if (k->links == WalkLinks::kChecked && !link_trusted(link, folder)) {
        close(fd);
        w->at_owner = link.st_uid;
        return fail(k, WalkStop::kLinkRefused, EACCES, w->last_link, final && k->frames.empty());
    }
    if (s_link_hook)
        s_link_hook(k->fd, name.c_str());
    char buffer[PATH_MAX];
    const ssize_t n = readlinkat(fd, "", buffer, sizeof buffer);
    close_keeping_errno(fd);
    if (n < 0)
        return false;
    if ((size_t)n >= sizeof buffer) {
        errno = ENAMETOOLONG;
        return false;
    }
    text->assign(buffer, (size_t)n);
    return true;
}

// Takes the link `name` (already looked at): checks it, reads it and puts its text in its place.
bool follow_link(Walker *k, const std::string &name, const struct stat &st, bool final)
{
    FileWalk *w = k->w;
    if (++w->links_followed > kLinkHopsMax) {
        const std::string here = joined_path(path_of_descriptor(k->fd), name);
        const bool outer = !k->frames.empty();
        w->at_owner = outer ? k->frames.front().owner : st.st_uid;
        return fail(k, WalkStop::kLinkCircle, ELOOP, outer ? k->frames.front().path : here,
                    outer ? k->frames.front().at_name : final);
    }
    std::string text;
    if (!read_link(k, name, final, &text)) {
        if (errno != EAGAIN)
            return w->stop != WalkStop::kNone ? false : fail(k, WalkStop::kOther, errno, w->last_link, final);
        w->links_followed--;
        k->pending.push_back(name); // no longer a link: take the name again as it is now
        return true;
    }
    if (final)
        w->name_was_link = true;
    k->frames.push_back({k->pending.size(), w->last_link, st.st_uid, final && k->frames.empty()});
    if (!push_text(k, text))
        return fail(k, WalkStop::kOther, errno, w->last_link, final);
    return true;
}

// The path's last name, reached: what stands there is the walk's result.
bool arrive(Walker *k, const std::string &name, const struct stat *st)
{
    FileWalk *w = k->w;
    w->name = name;
    w->exists = st != nullptr;
    if (st)
        w->st = *st;
    w->dir = k->fd;
    k->fd = -1;
    return true;
}

bool walk(Walker *k)
{
    FileWalk *w = k->w;
    while (!k->pending.empty()) {
        std::string name = std::move(k->pending.back());
        k->pending.pop_back();
        const size_t position = k->pending.size();
        while (!k->frames.empty() && k->frames.back().base > position)
            k->frames.pop_back();
        const bool final = k->pending.empty();
        if (final && names_a_folder(name)) {
            const bool through_link = !k->frames.empty();
            return fail(k, WalkStop::kEndsInFolder, EISDIR,
                        through_link ? k->frames.back().path : path_of_descriptor(k->fd),
                        through_link ? k->frames.back().at_name : true);
        }
        if (name == ".")
            continue;
        if (name == "..") {
            if (!step_to(k, openat(k->fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC)))
                return fail(k, errno == EACCES ? WalkStop::kClosed : WalkStop::kOther, errno, path_of_descriptor(k->fd),
                            false);
            continue;
        }
        struct stat st {};
        if (fstatat(k->fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            const int error = errno;
            if (error == ENOENT && final) {
                if (!k->frames.empty()) {
                    // The text of a link at the end names nothing: the link there leads nowhere.
                    w->at = k->frames.front().path;
                    w->at_name = true;
                    w->at_owner = k->frames.front().owner;
                    w->leads_to = joined_path(path_of_descriptor(k->fd), name);
                }
                return arrive(k, name, nullptr);
            }
            if (error == ENOENT)
                return fail_unreachable(k, name, ENOENT, WalkStop::kMissing, false);
            if (error == EACCES)
                return fail(k, WalkStop::kClosed, EACCES, path_of_descriptor(k->fd), false);
            return fail(k, WalkStop::kOther, error, joined_path(path_of_descriptor(k->fd), name), final);
        }
        if (S_ISLNK(st.st_mode) && !(final && k->end == WalkEnd::kName)) {
            if (!follow_link(k, name, st, final))
                return false;
            continue;
        }
        if (final)
            return arrive(k, name, &st);
        if (!S_ISDIR(st.st_mode))
            return fail_unreachable(k, name, ENOTDIR, WalkStop::kNotFolder, false);
        // O_NOFOLLOW: a folder swapped for a link since the look above is not entered.
        if (!step_to(k, openat(k->fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))) {
            if (errno == ENOTDIR || errno == ELOOP) {
                k->pending.push_back(name); // it changed since the look: take it again
                continue;
            }
            return fail(k, WalkStop::kOther, errno, joined_path(path_of_descriptor(k->fd), name), false);
        }
    }
    // Only a path with no name at all ends here ("" is refused before): "/" or a path of "." and "..".
    return fail(k, WalkStop::kEndsInFolder, EISDIR, path_of_descriptor(k->fd), true);
}

} // namespace

FileWalk::~FileWalk()
{
    if (dir >= 0)
        close(dir);
}

bool walk_path(const char *path, WalkLinks links, WalkEnd end, FileWalk *w)
{
    if (!path || !path[0]) {
        w->stop = WalkStop::kOther;
        w->error = errno = EINVAL;
        return false;
    }
    Walker k;
    k.links = links;
    k.end = end;
    k.w = w;
    k.fd = open(path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (k.fd < 0) {
        w->stop = WalkStop::kOther;
        w->error = errno;
        return false;
    }
    bool reached = push_text(&k, path) && walk(&k);
    if (!reached && w->stop == WalkStop::kNone) {
        w->stop = WalkStop::kOther;
        w->error = errno;
    }
    if (k.fd >= 0)
        close_keeping_errno(k.fd);
    return reached;
}

// The owner the system shows for a user it cannot name here (in a user namespace that maps only some
// users, every other one shows as this): it tells nothing about who made a link.
static uid_t unknown_owner()
{
    static const uid_t s_overflow = [] {
        unsigned value = 65534;
        if (FILE *file = std::fopen("/proc/sys/kernel/overflowuid", "r")) {
            if (std::fscanf(file, "%u", &value) != 1)
                value = 65534;
            std::fclose(file);
        }
        return (uid_t)value;
    }();
    return s_overflow;
}

bool link_trusted(const struct stat &link, const struct stat &folder)
{
    const bool others_may_write = (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    const uid_t me = geteuid();
    if (me == 0)
        return link.st_uid == 0 || (folder.st_uid == 0 && !others_may_write);
    if (!others_may_write)
        return true; // only the folder's owner may have put it there
    if (link.st_uid == me || link.st_uid == 0)
        return true;
    // The folder's owner's own link, unless neither owner can be told apart from any other user.
    return link.st_uid == folder.st_uid && link.st_uid != unknown_owner();
}

std::string path_of_descriptor(int fd)
{
    char proc[64], buffer[PATH_MAX];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(proc, buffer, sizeof buffer - 1);
    if (n <= 0)
        return std::string();
    return std::string(buffer, (size_t)n);
}

std::string joined_path(const std::string &folder, std::string_view name)
{
    // Appended piece by piece: g++ 12 at -O3 misreads the inlined operator+ chain as an overlapping copy.
    std::string path;
    path.reserve(folder.size() + name.size() + 1);
    path.append(folder);
    if (!folder.empty() && folder != "/")
        path.push_back('/');
    path.append(name.data(), name.size());
    return path;
}

void walk_set_link_hook(WalkLinkHook hook)
{
    s_link_hook = hook;
}
