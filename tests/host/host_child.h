// Runs a host executable as a real child process for the end-to-end tests: copied into a fresh temporary
// directory first (the host anchors its working directory beside its executable), SDL's dummy video and
// audio drivers, chosen environment switches, stdout and stderr captured to files.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/test_support.h"

namespace hostchild {

struct Result {
    int status = -1;  // exit status; 128 + signal when killed by one; -1 when it could not run
    std::string out;
    std::string err;
};

inline std::string read_text(const std::filesystem::path &path)
{
    std::vector<uint8_t> bytes = testsupport::read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// Copies the executable into dir under name and returns the copy's path.
inline std::filesystem::path install(const std::string &exe, const std::filesystem::path &dir,
                                     const std::string &name = "corvane_host")
{
    std::filesystem::path target = dir / name;
    std::filesystem::copy_file(exe, target, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(target, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
    return target;
}

// The environment of a child on the Xvfb display (SDL on real X11), leak-checked as the test programs are
// (testsupport::child_leak_check_env); extra goes over it.
inline std::map<std::string, std::string> x11_environment(const std::map<std::string, std::string> &extra = {})
{
    std::map<std::string, std::string> env = testsupport::child_leak_check_env();
    const char *display = std::getenv("DISPLAY");
    env["SDL_VIDEODRIVER"] = "x11";
    env["SDL_VIDEO_DRIVER"] = "x11";
    env["DISPLAY"] = display ? display : "";
    for (const auto &[name, value] : extra)
        env[name] = value;
    return env;
}

// A child that is still running: its pid and where its output goes.
struct Running {
    pid_t pid = -1;
    std::filesystem::path out_path;
    std::filesystem::path err_path;
};

// Starts exe with args in cwd. env: name -> value ("" unsets the variable). Its output goes to files in
// output_dir (cwd when empty): two children started in one folder each need a folder of their own there.
// before_exec (when set) runs in the child just before the program takes its place: a wait for a start
// signal, say, so that several children start at one moment.
inline Running start(const std::filesystem::path &exe, const std::vector<std::string> &args,
                     const std::filesystem::path &cwd, const std::map<std::string, std::string> &env,
                     const std::filesystem::path &output_dir = {}, const std::function<void()> &before_exec = {})
{
    Running child;
    const std::filesystem::path &output = output_dir.empty() ? cwd : output_dir;
    child.out_path = output / ".child_stdout";
    child.err_path = output / ".child_stderr";
    std::vector<std::string> storage;
    storage.push_back(exe.string());
    for (const std::string &a : args)
        storage.push_back(a);
    std::vector<char *> argv;
    for (std::string &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid != 0) {
        child.pid = pid;
        return child;
    }
    if (chdir(cwd.c_str()) != 0)
        _exit(126);
    for (const char *name : {"CORVANE_RUN_FRAMES", "CORVANE_STATE_TRACE", "CORVANE_FRAME_TIMING",
                             "CORVANE_HOST_PROFILE", "CORVANE_SCREENSHOT", "CORVANE_NO_LAUNCHER",
                             "CORVANE_DEBUG_PORT", "CORVANE_KEYMAP_DUMP", "CORVANE_OVERLAY_SELFTEST_PAD",
                             "CORVANE_OSD_FPS"})
        unsetenv(name);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_VIDEO_DRIVER", "dummy", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    for (const auto &[name, value] : env) {
        if (value.empty())
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
    int out = open(child.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(child.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || in < 0)
        _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (before_exec)
        before_exec();
    execv(argv[0], argv.data());
    _exit(127);
}

// Whether the child has ended, without collecting it (finish still can).
inline bool ended(const Running &child)
{
    if (child.pid <= 0)
        return true;
    siginfo_t info{};
    if (waitid(P_PID, (id_t)child.pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return errno != EINTR;
    return info.si_pid == child.pid;
}

// Waits at most timeout_s for the child to end (then kills it) and collects its status and output.
inline Result finish(Running &child, int timeout_s = 300)
{
    Result result;
    if (child.pid <= 0)
        return result;
    int status = 0;
    for (int waited_ms = 0;; waited_ms += 10) {
        pid_t done = waitpid(child.pid, &status, WNOHANG);
        if (done == child.pid)
            break;
        if (waited_ms >= timeout_s * 1000) {
            kill(child.pid, SIGKILL);
            waitpid(child.pid, &status, 0);
            break;
        }
        usleep(10000);
    }
    child.pid = -1;
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    result.out = read_text(child.out_path);
    result.err = read_text(child.err_path);
    std::filesystem::remove(child.out_path);
    std::filesystem::remove(child.err_path);
    return result;
}

// Runs exe with args in cwd to its end (at most timeout_s).
inline Result run(const std::filesystem::path &exe, const std::vector<std::string> &args,
                  const std::filesystem::path &cwd, const std::map<std::string, std::string> &env,
                  int timeout_s = 300)
{
    Running child = start(exe, args, cwd, env);
    return finish(child, timeout_s);
}

inline bool contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// Whether the parts appear in the text in this order. Other lines may come between them: the
// program's other threads (audio, debug server) print too, at moments that depend on the machine.
inline bool contains_in_order(const std::string &text, const std::vector<std::string> &parts)
{
    size_t at = 0;
    for (const std::string &part : parts) {
        at = text.find(part, at);
        if (at == std::string::npos)
            return false;
        at += part.size();
    }
    return true;
}

// Sends SIGKILL to every process whose parent is this one; how many there were.
inline int kill_children()
{
    DIR *proc = opendir("/proc");
    if (!proc)
        return 0;
    int found = 0;
    while (dirent *entry = readdir(proc)) {
        pid_t pid = (pid_t)std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        int parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == getpid()) {
            kill(pid, SIGKILL);
            found++;
        }
    }
    closedir(proc);
    return found;
}

// The processes this one adopted (it is their subreaper: a program restarted by a child outlives it) and
// their children: ended and reaped, until none is left (a killed process's own children are adopted in
// turn).
inline void end_adopted_processes()
{
    testsupport::wait_until([] {
        int found = kill_children();
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        return found == 0;
    });
}

}  // namespace hostchild
