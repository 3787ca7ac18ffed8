// What an idle launcher costs: the game's executable (copied with its fonts into a temporary folder, as a
// player's first start: no config.ini, no ROM) opens its launcher on an Xvfb server of this benchmark's
// own (1600 x 1000, Mesa's software OpenGL), nobody touches it, and the process's CPU time (every thread,
// the GL driver's included) is read over 10 s of wall time once the first frame was shown.
// Reports "cpu_s_per_s", the CPU seconds spent per second; the aim is at most 0.05.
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
constexpr double kStartDeadline = 120.0;   // for Xvfb and the first frame (a busy machine is slow)
constexpr double kAim = 0.05;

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
        display = ":" + std::string(text, std::strcspn(text, "\n"));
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

pid_t start_launcher(const fs::path &exe, const fs::path &dir, const std::string &display)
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
    unsetenv("ZAZ_SCRIPT");
    unsetenv("ZAZ_SMOKE_FRAMES");
    setenv("ZAZ_BOOT_TIMING", "1", 1);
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

// Starts the launcher on its own Xvfb and waits for its first frame; the launcher's pid, or -1 (with the
// child ended and reaped) when no frame came.
pid_t launch_until_shown(const fs::path &exe, const fs::path &dir, Xvfb *xvfb)
{
    if (!xvfb->start())
        return -1;
    pid_t pid = start_launcher(exe, dir, xvfb->display);
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kStartDeadline));
    while (Clock::now() < deadline) {
        if (log_holds(dir / "run.log", "tvu:first_swap"))
            return pid;
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop(pid);
    return -1;
}

void BM_LauncherIdleCpu(benchmark::State &state)
{
    const fs::path source = voltaris_path();
    if (source.empty() || !fs::exists(source)) {
        state.SkipWithError(("the game's executable was not found: " + source.string()).c_str());
        return;
    }
    fs::path dir = fs::temp_directory_path() / ("corvane-idle-bench-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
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
            pid = launch_until_shown(exe, dir, xvfb.get());
        }
        if (pid < 0) {
            state.SkipWithError(("the launcher showed no frame (is Xvfb installed?); see " +
                                 (dir / "run.log").string())
                                    .c_str());
            return;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(kSettleSeconds));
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
    std::fprintf(stderr, "[bench] idle launcher under Xvfb: %.3f CPU seconds per second over %.0f s (aim: at most "
                         "%.2f)%s\n",
                 ratio, kMeasureSeconds, kAim, ratio <= kAim ? "" : " -- OVER THE AIM");
}

}  // namespace

BENCHMARK(BM_LauncherIdleCpu)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
