// Shared helpers for the tests: temporary directories, whole-file I/O, the public test cartridges
// folder and the Xvfb display handed over by the ctest fixture.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A fresh directory under the system temp folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path operator/(const std::string &name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::vector<uint8_t> read_file(const std::filesystem::path &path);  // empty when unreadable
void write_file(const std::filesystem::path &path, const std::vector<uint8_t> &bytes);
// The same for text files, byte for byte (no line-end translation).
std::string read_text(const std::filesystem::path &path);  // empty when unreadable
void write_text(const std::filesystem::path &path, const std::string &text);
// The names of the entries directly in dir, sorted: shows that a writer left nothing beside its file.
std::vector<std::string> file_names(const std::filesystem::path &dir);

// Runs body in a forked child that writes its report to `out` (a clean process for each run of a
// comparison); the child must end normally with body's success, else the calling test fails.
void in_child(const std::filesystem::path &out, const std::function<bool(FILE *)> &body);

// The whole records a run wrote to a file (a trailing part record is dropped).
template <typename T>
std::vector<T> read_records(const std::filesystem::path &path)
{
    std::vector<uint8_t> bytes = read_file(path);
    std::vector<T> records(bytes.size() / sizeof(T));
    if (!records.empty())
        std::memcpy(records.data(), bytes.data(), records.size() * sizeof(T));
    return records;
}

// Polls `done` (every millisecond unless `every` says otherwise) until it holds or the deadline passes;
// true when it held. Tests wait for a condition with a generous deadline, never for a fixed time, so a
// busy machine only makes them slower.
inline bool wait_until(const std::function<bool()> &done, double seconds = 30.0,
                       std::chrono::milliseconds every = std::chrono::milliseconds(1))
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::this_thread::sleep_for(every);
    }
    return true;
}

// Makes a named pipe at path (mkfifo); false when that fails.
bool make_fifo(const std::filesystem::path &path);
// Runs call on a thread of its own and waits for it with a generous deadline; true when it returned. A
// call that is still waiting then (a reader blocked on the named pipe at `fifo`, which nothing writes to)
// is released by opening the pipe for writing and closing it again, and the result is false.
bool returns_despite_fifo(const std::filesystem::path &fifo, const std::function<void()> &call,
                          double seconds = 30.0);

// Makes a folder refuse every new file for as long as the object lives, as a read-only medium or a folder
// of another user does: for root, whom permissions do not stop, a read-only bind mount of the folder onto
// itself in a mount namespace of the calling thread's own (programs it starts inherit it); for any other
// user, mode 0555. skip_reason() is empty when it worked.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::filesystem::path &folder);
    ~ReadOnlyFolder();
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;
    const std::string &skip_reason() const { return why_; }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    int old_mode_ = -1;
    std::string why_;
};

// A full disk for as long as the object lives: a small tmpfs (64 KiB) mounted over folder in the calling
// thread's private mount namespace (as ReadOnlyFolder makes it; root only), so that writes there fail with
// ENOSPC as on a real full disk. fill() takes every free block with filler files, free_space() removes them
// again. skip_reason() is empty when the disk is mounted.
class SmallDisk {
public:
    explicit SmallDisk(const std::filesystem::path &folder);
    ~SmallDisk();
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    const std::string &skip_reason() const { return why_; }
    // False when the disk did not fill (what blocks the next write is then unknown).
    bool fill();
    void free_space();

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    int fillers_ = 0;
    std::string why_;
};

// ../shared/testroms as configured at build time; empty path when the folder is absent.
std::filesystem::path testroms_dir();
// Folder of the cartridges assembled from tests/ and cartridge/ sources at build time.
std::filesystem::path cartridge_dir();

// Installs every layer table a running program has (chips, the SA-1's processor core, trace hooks,
// overlays, the runtime's side of the bus), as support/test_layers.cpp does for every test program before
// its tests run.
void install_layer_tables();

// Points DISPLAY at the Xvfb started by the "xvfb" ctest fixture. False (with a reason in *why)
// when the test runs outside ctest or the server is gone.
bool use_xvfb_display(std::string *why);

// The environment that leak-checks a program an end-to-end test starts on a real display, as the test
// programs themselves are checked: the system libraries SDL opens and closes kept loaded (a preloaded module
// of the test build), the sanitizer options and the system libraries' suppressions. Empty in a build
// without the sanitizers.
std::map<std::string, std::string> child_leak_check_env();

}  // namespace testsupport
