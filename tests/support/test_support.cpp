/*
 * Implements the shared test helpers: runs in a forked child, folders made read-only or full for
 * the life of an object, temporary directories, whole-file reads and writes, releasing a call
 * blocked on a named pipe, and the environment for Xvfb and child leak checks. As root,
 * ReadOnlyFolder and SmallDisk both mount inside the private namespace that private_mounts makes
 * on first use, and their destructors detach those mounts. For other users, ReadOnlyFolder changes
 * the folder's mode and later puts the old one back, and SmallDisk only records why it cannot run.
 * fill and free_space share the filler count, so the files are named .filler0 up to
 * .filler<count-1>.
 */
#include "test_support.h"

#include "leak_check.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <random>
#include <sstream>

namespace testsupport {

void in_child(const std::filesystem::path &out, const std::function<bool(FILE *)> &body)
{
    // Flushes every stdio stream before fork, so buffered output is not written a second time by
    // the child.
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        FILE *f = std::fopen(out.c_str(), "wb");
        // body runs only with an open file; a failed fopen ends the child with status 3.
        bool ok = f && body(f);
        if (f)
            ok = std::fclose(f) == 0 && ok;
        std::fflush(nullptr);
        // _exit skips atexit handlers and the stdio flush of the copied process, hence the
        // explicit flush just before.
        _exit(ok ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    ASSERT_EQ(WEXITSTATUS(status), 0) << "child run failed";
}

// A mount namespace of this thread's own (made once), whose mounts nothing outside the test process sees.
static bool private_mounts()
{
    static bool s_private = unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return s_private;
}

ReadOnlyFolder::ReadOnlyFolder(const std::filesystem::path &folder) : folder_(folder)
{
    if (geteuid() != 0) {
        struct stat st;
        // The mode is read before chmod so the destructor can restore it.
        if (stat(folder.c_str(), &st) != 0 || chmod(folder.c_str(), 0555) != 0) {
            why_ = "cannot make " + folder.string() + " read-only: " + std::strerror(errno);
            return;
        }
        // old_mode_ stays -1 on every failure path, so the destructor then leaves the mode alone.
        old_mode_ = (int)(st.st_mode & 07777);
        return;
    }
    // Binding the folder onto itself makes it a mount point, which the read-only remount below
    // needs.
    if (!private_mounts() || mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        why_ = std::string("cannot mount a folder read-only here (") + std::strerror(errno) + ")";
        return;
    }
    // Set before the remount, so the destructor detaches the bind even when the remount fails.
    mounted_ = true;
    if (mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        why_ = std::string("cannot remount a folder read-only here (") + std::strerror(errno) + ")";
}

ReadOnlyFolder::~ReadOnlyFolder()
{
    // MNT_DETACH unmounts even while files under the folder are still open.
    if (mounted_)
        umount2(folder_.c_str(), MNT_DETACH);
    if (old_mode_ >= 0)
        chmod(folder_.c_str(), (mode_t)old_mode_);
}

SmallDisk::SmallDisk(const std::filesystem::path &folder) : folder_(folder)
{
    // geteuid is checked first, so a non-root process never unshares.
    if (geteuid() != 0 || !private_mounts() || mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0) {
        why_ = std::string("cannot mount a small tmpfs here (") + (geteuid() != 0 ? "not root" : std::strerror(errno)) +
               ")";
        return;
    }
    mounted_ = true;
}

SmallDisk::~SmallDisk()
{
    if (mounted_)
        umount2(folder_.c_str(), MNT_DETACH);
}

bool SmallDisk::fill()
{
    // 64 files of one 4 KiB block each are four times the 64 KiB disk, so ENOSPC should come long
    // before the guard.
    static const char kBlock[4096] = {};
    for (int guard = 0; guard < 64; guard++) {
        const std::string name = (folder_ / (".filler" + std::to_string(fillers_))).string();
        // O_EXCL makes a leftover filler name fail with EEXIST, and fill then returns false.
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return errno == ENOSPC;
        // Counted before writing, so free_space also removes a filler that got no data.
        fillers_++;
        ssize_t n = write(fd, kBlock, sizeof kBlock);
        // errno is saved because close may change it.
        const int error = errno;
        close(fd);
        // A short write (n >= 0) means the disk ran out; a failed write counts only with ENOSPC.
        if (n < (ssize_t)sizeof kBlock)
            return n >= 0 || error == ENOSPC;
    }
    return false;
}

void SmallDisk::free_space()
{
    for (; fillers_ > 0; fillers_--)
        unlink((folder_ / (".filler" + std::to_string(fillers_ - 1))).c_str());
}

TempDir::TempDir()
{
    std::random_device rd;
    std::mt19937_64 rng(rd());
    for (int attempt = 0; attempt < 100; attempt++) {
        std::ostringstream name;
        // A random 64-bit name in hex; create_directory returns false when it already exists, and
        // then another name is tried.
        name << "corvane-test-" << std::hex << rng();
        std::filesystem::path candidate = std::filesystem::temp_directory_path() / name.str();
        if (std::filesystem::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing; a failed removal is ignored.
    std::filesystem::remove_all(path_, ec);
}

std::vector<uint8_t> read_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    // An unreadable file gives the same empty result as an empty one.
    if (!in)
        return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // A path that cannot be opened is written nothing, and nothing is reported.
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string read_text(const std::filesystem::path &path)
{
    std::vector<uint8_t> bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

void write_text(const std::filesystem::path &path, const std::string &text)
{
    write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

bool make_fifo(const std::filesystem::path &path)
{
    return mkfifo(path.c_str(), 0600) == 0;
}

bool returns_despite_fifo(const std::filesystem::path &fifo, const std::function<void()> &call, double seconds)
{
    std::atomic<bool> done{false};
    // The thread captures call and done by reference; the join below keeps both alive until it
    // ends.
    std::thread runner([&] {
        call();
        done = true;
    });
    // The result is fixed at the deadline; the loop below only frees a call that is still blocked.
    const bool returned = wait_until([&] { return done.load(); }, seconds);
    // A reader still waiting for a writer gets one, and then the end of the pipe.
    while (!done) {
        // A non-blocking open for writing fails (ENXIO) while no reader has the pipe open, so this
        // retries every millisecond until the call's open meets it.
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    runner.join();
    return returned;
}

std::vector<std::string> file_names(const std::filesystem::path &dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    // A missing or unreadable dir gives an empty list.
    for (const auto &entry : std::filesystem::directory_iterator(dir, ec))
        names.push_back(entry.path().filename().string());
    // Sorted, so results do not depend on directory order.
    std::sort(names.begin(), names.end());
    return names;
}

std::filesystem::path testroms_dir()
{
    std::filesystem::path dir(CORVANE_TESTROMS_DIR);
    std::error_code ec;
    return std::filesystem::is_directory(dir, ec) ? dir : std::filesystem::path();
}

std::filesystem::path cartridge_dir()
{
    return std::filesystem::path(CORVANE_CARTRIDGE_DIR);
}

// Keeps the system libraries SDL opens and closes at run time loaded, so that their one-off allocations
// stay attributable in the leak report (support/leak_check.h).
static void pin_system_libraries()
{
    // RTLD_NODELETE keeps each library mapped after SDL's own dlclose; the handle is never kept.
    for (const char *lib : kPinnedLibraries)
        dlopen(lib, RTLD_NOW | RTLD_NODELETE | RTLD_GLOBAL);
}

std::map<std::string, std::string> child_leak_check_env()
{
#if defined(CORVANE_CHILD_LEAK_PRELOAD)
    // The suppressions go to the child as a file; it lasts as long as this test program.
    static TempDir dir;
    // Runs once, writing kLeakSuppressions into the static directory on the first call.
    static const std::filesystem::path list = [] {
        const std::filesystem::path path = dir.path() / "leak_suppressions.txt";
        std::ofstream(path) << kLeakSuppressions;
        return path;
    }();
    return {{"LD_PRELOAD", CORVANE_CHILD_LEAK_PRELOAD},
            {"ASAN_OPTIONS", kSanitizerOptions},
            {"LSAN_OPTIONS", "suppressions=" + list.string()}};
#else
    return {};
#endif
}

bool use_xvfb_display(std::string *why)
{
    pin_system_libraries();
    const char *state = CORVANE_TEST_XVFB_STATE;
    std::ifstream in(std::string(state) + ".display");
    std::string display;
    if (!(in >> display) || display.empty()) {
        *why = std::string("no Xvfb display recorded in ") + state + ".display (run through ctest, which starts Xvfb)";
        return false;
    }
    // A recorded "99" becomes DISPLAY=":99", replacing any DISPLAY already set.
    setenv("DISPLAY", (":" + display).c_str(), 1);
    return true;
}

}  // namespace testsupport
