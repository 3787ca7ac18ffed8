// What an idle launcher costs: the game's executable (copied with its fonts into a temporary folder, as a
// player's first start: no config.ini, no ROM, no desktop dialog service, the usable screen and the scale
// pinned) opens its launcher on an Xvfb server of this benchmark's own (1600 x 1000, Mesa's software
// OpenGL), nobody touches it, and the process's CPU time (every thread, the GL driver's included) is read
// over 10 s of wall time once the window stands in its state and has settled. One run a state the window
// may be left in:
// - dashboard: as it opens;
// - file_browser: the built-in file browser open, its File field taking the keys (measured once its caret
//   has stopped blinking, 5 s after the last input; while it blinks it draws a frame at each change);
// - key_capture: the controller page waiting for a key for its first row;
// - noisy_pad: the dashboard with a gamepad plugged in whose sticks jitter inside the dead zone (SDL's
//   virtual joystick, CORVANE_LAUNCHER_NOISY_PAD).
// The automation script takes the window into its state (a click where the first start's layout puts
// "Browse For ROM", or the controller page and a capture) and then leaves it open
// (CORVANE_LAUNCHER_SCRIPT_KEEPS_OPEN); a picture taken before and one after show that the state was
// reached. Reports "cpu_s_per_s", the CPU seconds spent per second; the aim is at most 0.05 in each.
// CORVANE_BENCH_VOLTARIS names another executable to measure (an older build, for a comparison).
// Skipped without Xvfb or the executable. A launcher that finds its fresh display refused (another
// server took the number in the same instant) is tried again on a new one, up to three times.
#include <benchmark/benchmark.h>

#include "platform/platform_switches.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kMeasureSeconds = 10.0;
constexpr double kSettleSeconds = 2.0;     // after the first frame: the start-up's own frames end
// A field being edited blinks its caret for 5 s after the last input (a few frames a second), then holds
// it shown: the browser's state is measured once the caret holds still.
constexpr double kCaretSettleSeconds = 7.0;
constexpr double kStartDeadline = 120.0;   // for Xvfb and the first frame (a busy machine is slow)
constexpr double kAim = 0.05;

// A state of the window and how the launcher is taken there.
struct IdleState {
    const char *name;
    const char *script;  // "" for none; else its first picture is before.png, its last after.png
    bool noisy_pad;
    double settle_s;     // from reaching the state to the start of the measurement
};

// "Browse For ROM" on the first start's dashboard at 1100 x 880 and scale 1: with no desktop dialog
// service it opens the built-in browser.
constexpr IdleState kStates[] = {
    {"dashboard", "", false, kSettleSeconds},
    {"file_browser", "wait:20;shot:before.png;click:224,616;wait:10;shot:after.png", false, kCaretSettleSeconds},
    {"key_capture", "view:controller;wait:20;shot:before.png;capbtn:0;wait:10;shot:after.png", false,
     kSettleSeconds},
    {"noisy_pad", "", true, kSettleSeconds},
};

std::string voltaris_path()
{
    if (g_switches.bench_voltaris)
        return g_switches.bench_voltaris;
#ifdef CORVANE_VOLTARIS_EXE
    return CORVANE_VOLTARIS_EXE;
#else
    return "";
#endif
}

// An Xvfb of our own on a display it picks (-displayfd); display "" when it did not start.
struct Xvfb {
    pid_t pid = -1;
    std::string display;

    bool start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        pid = fork();
        if (pid < 0)
            return false;
        if (pid == 0) {
            close(fds[0]);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
                   "-noreset", (char *)nullptr);
            _exit(127);
        }
        close(fds[1]);
        char text[32] = {};
        ssize_t n = read(fds[0], text, sizeof(text) - 1);  // blocks until Xvfb is ready (or gone)
        close(fds[0]);
        if (n <= 0)
            return false;
        display.assign(1, ':');
        display.append(text, std::strcspn(text, "\n"));
        return true;
    }
    ~Xvfb()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// Utime plus stime of the whole process, in seconds; negative when it cannot be read.
double cpu_seconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close_paren = text.rfind(')');
    if (close_paren == std::string::npos)
        return -1.0;
    std::istringstream fields(text.substr(close_paren + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; i++) {
        if (i == 14)
            utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15)
            stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    return (double)(utime + stime) / (double)sysconf(_SC_CLK_TCK);
}

bool log_holds(const fs::path &log, const char *text)
{
    std::ifstream in(log);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.find(text) != std::string::npos;
}

std::string file_bytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

pid_t start_launcher(const fs::path &exe, const fs::path &dir, const std::string &display, const IdleState &idle)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    if (chdir(dir.c_str()) != 0)
        _exit(126);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    setenv("SDL_VIDEO_DRIVER", "x11", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("ZAZ_SMOKE_FRAMES");
    unsetenv("ZAZ_TEST_HIDDEN");
    unsetenv("ZAZ_NAV_ALWAYS");
    setenv("ZAZ_BOOT_TIMING", "1", 1);
    // No desktop dialog service (no session bus, no helper program on the path): the built-in browser.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("XDG_RUNTIME_DIR");
    setenv("PATH", (dir / "empty-path").c_str(), 1);
    setenv("ZAZ_FORCE_USABLE_BOUNDS", "1920x1080", 1);
    setenv("ZAZ_FORCE_SCALE", "1", 1);
    if (idle.script[0]) {
        setenv("ZAZ_SCRIPT", idle.script, 1);
        setenv("CORVANE_LAUNCHER_SCRIPT_KEEPS_OPEN", "1", 1);
    } else {
        unsetenv("ZAZ_SCRIPT");
        unsetenv("CORVANE_LAUNCHER_SCRIPT_KEEPS_OPEN");
    }
    if (idle.noisy_pad)
        setenv("CORVANE_LAUNCHER_NOISY_PAD", "1", 1);
    else
        unsetenv("CORVANE_LAUNCHER_NOISY_PAD");
    if (!std::freopen("/dev/null", "w", stdout) || !std::freopen((dir / "run.log").c_str(), "w", stderr))
        _exit(125);
    execl(exe.c_str(), exe.c_str(), (char *)nullptr);
    _exit(127);
}

void stop(pid_t pid)
{
    kill(pid, SIGTERM);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// What the launcher's log holds once it stands in the state: its first frame, or the end of its script.
const char *shown_mark(const IdleState &idle)
{
    return idle.script[0] ? "[dbg] script ended; the launcher stays open" : "tvu:first_swap";
}

// Starts the launcher on its own Xvfb and waits until it stands in the state; the launcher's pid, or -1
// (with the child ended and reaped) when it did not get there.
pid_t launch_until_shown(const fs::path &exe, const fs::path &dir, Xvfb *xvfb, const IdleState &idle)
{
    if (!xvfb->start())
        return -1;
    pid_t pid = start_launcher(exe, dir, xvfb->display, idle);
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kStartDeadline));
    while (Clock::now() < deadline) {
        if (log_holds(dir / "run.log", shown_mark(idle)))
            return pid;
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop(pid);
    return -1;
}

// Why the launcher does not stand in the state it was taken to ("" when it does): the script's two
// pictures are the same (its click or capture changed nothing), or the pad was not attached.
std::string state_missed(const fs::path &dir, const IdleState &idle)
{
    if (idle.noisy_pad && !log_holds(dir / "run.log", "noisy test pad attached"))
        return "the noisy test pad was not attached";
    if (!idle.script[0])
        return "";
    const std::string before = file_bytes(dir / "before.png"), after = file_bytes(dir / "after.png");
    if (before.empty() || after.empty())
        return "the script's pictures were not taken";
    return before == after ? "the script's click or capture changed nothing on screen" : "";
}

void BM_LauncherIdleCpu(benchmark::State &state, const IdleState &idle)
{
    const fs::path source = voltaris_path();
    if (source.empty() || !fs::exists(source)) {
        state.SkipWithError(("the game's executable was not found: " + source.string()).c_str());
        return;
    }
    fs::path dir = fs::temp_directory_path() / ("corvane-idle-bench-" + std::to_string(getpid()) + "-" + idle.name);
    fs::remove_all(dir);
    fs::create_directories(dir / "empty-path");
    const fs::path exe = dir / "voltaris";
    fs::copy_file(source, exe);
    std::error_code ec;
    fs::copy(source.parent_path() / "assets", dir / "assets", fs::copy_options::recursive, ec);

    double ratio = -1.0;
    for (auto _ : state) {
        // A display that another server took in the same instant refuses the launcher: try a fresh one.
        std::unique_ptr<Xvfb> xvfb;
        pid_t pid = -1;
        for (int attempt = 0; attempt < 3 && pid < 0; attempt++) {
            xvfb = std::make_unique<Xvfb>();
            pid = launch_until_shown(exe, dir, xvfb.get(), idle);
        }
        if (pid < 0) {
            state.SkipWithError(("the launcher did not reach the state (is Xvfb installed?); see " +
                                 (dir / "run.log").string())
                                    .c_str());
            return;
        }
        const std::string missed = state_missed(dir, idle);
        if (!missed.empty()) {
            stop(pid);
            state.SkipWithError((missed + "; see " + dir.string()).c_str());
            return;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(idle.settle_s));
        const double cpu0 = cpu_seconds(pid);
        const Clock::time_point t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(kMeasureSeconds));
        const double cpu1 = cpu_seconds(pid);
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        stop(pid);
        if (cpu0 < 0.0 || cpu1 < 0.0) {
            state.SkipWithError("the launcher's CPU time could not be read");
            return;
        }
        ratio = (cpu1 - cpu0) / wall;
    }
    fs::remove_all(dir, ec);
    state.counters["cpu_s_per_s"] = ratio;
    std::fprintf(stderr, "[bench] idle launcher under Xvfb, %s: %.3f CPU seconds per second over %.0f s (aim: at "
                         "most %.2f)%s\n",
                 idle.name, ratio, kMeasureSeconds, kAim, ratio <= kAim ? "" : " -- OVER THE AIM");
}

// One benchmark a state, named after it.
int register_states()
{
    for (const IdleState &idle : kStates)
        benchmark::RegisterBenchmark((std::string("BM_LauncherIdleCpu/") + idle.name).c_str(),
                                     [&idle](benchmark::State &state) { BM_LauncherIdleCpu(state, idle); })
            ->Unit(benchmark::kSecond)
            ->Iterations(1)
            ->UseRealTime();
    return 0;
}
const int s_registered = register_states();

}  // namespace
