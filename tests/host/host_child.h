// Runs a host executable as a real child process for the end-to-end tests: copied into a fresh temporary
// directory first (the host anchors its working directory beside its executable), SDL's dummy video and
// audio drivers, chosen environment switches, stdout and stderr captured to files.
#pragma once

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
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

// A child that is still running: its pid and where its output goes.
struct Running {
    pid_t pid = -1;
    std::filesystem::path out_path;
    std::filesystem::path err_path;
};

// Starts exe with args in cwd. env: name -> value ("" unsets the variable).
inline Running start(const std::filesystem::path &exe, const std::vector<std::string> &args,
                     const std::filesystem::path &cwd, const std::map<std::string, std::string> &env)
{
    Running child;
    child.out_path = cwd / ".child_stdout";
    child.err_path = cwd / ".child_stderr";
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

}  // namespace hostchild
