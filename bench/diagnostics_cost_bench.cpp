// What the diagnostics cost a player: the whole desktop host on the demo cartridge (the game's own
// descriptor, SDL's dummy video and audio drivers, DisableFrameDelay = 1), run three ways side by side,
// each in a child process of its own pinned to the CPU this benchmark runs on:
//  - "off": every trace hook removed and the debug server stopped once the ROM is loaded;
//  - "default": a plain run, nobody connected;
//  - "armed": started --paused, a loopback client arms every ring and trace it can (kArmCommands), then
//    lets the game run.
// For each way it reports frames per second (first frame to last, start-up excluded) by wall-clock and by
// the child's CPU time, the ratio to real time, the child's peak resident memory and its minor page faults
// (pages touched for the first time, which an instruction count does not show); the ratios of "default"
// and "armed" to "off" tell what the diagnostics cost. BM_DiagnosticsCost runs 6,000 frames a way, best of
// three alternating rounds; BM_DiagnosticsCostLong 200,000 (an hour
// of play is 216,000), for the memory the rings reach once full; BM_DiagnosticsCostShort 1,000, short
// enough to run under callgrind (valgrind follows the forked children: give --callgrind-out-file a %p
// and the three profiles come out in the order off, default, armed).
// The image is the build's cartridges/demo.sfc beside bench/ (or CORVANE_BENCH_ROM); without it the
// benchmark is skipped.
#include <benchmark/benchmark.h>

#include "bench_demo.h"

#include "console/trace_hooks.h"
#include "diagnostics/debug_server.h"
#include "game/voltaris_main.h"
#include "host/descriptor.h"
#include "host/host_main.h"
#include "platform/platform_paths.h"
#include "runtime/interp_bridge.h"

#include <arpa/inet.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr double kConsoleHz = 60.098811862;

enum Way { kOff, kDefault, kArmed, kWays };
const char *const kWayNames[kWays] = {"off", "default", "armed"};

// Every arming command a client has, in the order the benchmark sends them: the execution and write
// traces, the windows of the RTS and OAM-block traces, anchors and the profile, then one read of each
// always-on ring family (a client's first read arms a ring that a default run keeps small).
const char *const kArmCommands[] = {
    "trace_blocks",
    "trace_calls",
    "trace_wram 0 1ffff",
    "trace_vram",
    "trace_reg 2100 213f",
    "rtstrace_range 000000 ffffff",
    "oamblk_range 000000 ffffff",
    "tier3_anchor_on",
    "profile_on",
    "trace_get_v2 count=1",
    "boundary_get count=1",
    "gm14_player_trace_get count=1",
    "history",
    "oam_write_get 1",
    "oam_render_get 1",
    "audio_events 1",
    "audio_wav",
    "audio_shadow_div",
};

struct WayResult {
    double fps = 0;      // frames per second of wall-clock time
    double cpu_fps = 0;  // frames per second of the child's CPU time (user and system, all threads)
    double peak_mb = 0;
    long minor_faults = 0;
    bool ok = false;
};

double s_first_frame_time;
double s_last_frame_time;
double s_first_frame_cpu;
double s_last_frame_cpu;
uint32_t s_frames_seen;
uint32_t s_frames_asked;

double process_cpu_seconds()
{
    timespec now = {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double)now.tv_sec + now.tv_nsec / 1e9;
}

// The CPU clock is read on the first and the last frame only (a system call).
void on_frame_done(const FrameReport *report)
{
    if (report->frames_simulated == 1) {
        s_first_frame_time = report->seconds_since_start;
        s_first_frame_cpu = process_cpu_seconds();
    }
    s_last_frame_time = report->seconds_since_start;
    s_frames_seen = report->frames_simulated;
    if (report->frames_simulated == s_frames_asked)
        s_last_frame_cpu = process_cpu_seconds();
}

// "off": the host has installed the diagnostics' hooks and started the server by now; take both away.
void switch_diagnostics_off(uint8_t *, uint32_t)
{
    TraceHooks none = {};
    trace_hooks_install(&none);
    debug_server_shutdown();
}

// The child: one host run in dir; writes "frames seconds cpu-seconds" to fd and exits with the host's
// status.
[[noreturn]] void run_child(Way way, const fs::path &dir, const std::string &rom, uint32_t frames, uint16_t port,
                            int cpu, int fd)
{
    if (cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof(set), &set);
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("SDL_VIDEO_DRIVER", "dummy", 1);
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    setenv("CORVANE_RUN_FRAMES", std::to_string(frames).c_str(), 1);
    s_frames_asked = frames;
    setenv("CORVANE_DEBUG_PORT", std::to_string(port).c_str(), 1);
    if (chdir(dir.c_str()) != 0)
        _exit(126);
    if (FILE *quiet = std::freopen("/dev/null", "w", stdout))
        (void)quiet;
    if (FILE *log = std::freopen((dir / "run.log").c_str(), "w", stderr))
        (void)log;
    std::string program = (dir / "host").string();
    platform_paths_override_module_file_name(program.c_str());
    std::string config = (dir / "config.ini").string();
    static DesktopGameDescriptor desc = {};
    interp_bridge_set_pea_c2ae_clears_y(1);
    voltaris_fill_descriptor(&desc);
    desc.on_frame_done = on_frame_done;
    if (way == kOff)
        desc.on_rom_loaded = switch_diagnostics_off;
    std::string rom_arg = rom;
    char paused[] = "--paused";
    char config_flag[] = "--config";
    char *argv[6] = {program.data(), config_flag, config.data()};
    int argc = 3;
    if (way == kArmed)
        argv[argc++] = paused;
    argv[argc++] = rom_arg.data();
    argv[argc] = nullptr;
    int status = corvane_desktop_main(&desc, argc, argv);
    char line[128];
    int n = std::snprintf(line, sizeof(line), "%u %.9f %.9f\n", s_frames_seen, s_last_frame_time - s_first_frame_time,
                          s_last_frame_cpu - s_first_frame_cpu);
    if (write(fd, line, (size_t)n) != n)
        status = 1;
    std::fflush(stderr);
    _exit(status);
}

// The client of the "armed" way: connects (the child is held before its first frame), sends every
// arming command and reads its reply, then lets the game run. False when the server never answered.
bool arm_everything(uint16_t port)
{
    int fd = -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, (const sockaddr *)&addr, sizeof(addr)) == 0)
            break;
        close(fd);
        fd = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (fd < 0)
        return false;
    timeval wait = {30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    auto exchange = [fd](const std::string &command) {
        std::string line = command + "\n";
        if (send(fd, line.data(), line.size(), MSG_NOSIGNAL) != (ssize_t)line.size())
            return false;
        char c = 0;
        while (recv(fd, &c, 1, 0) == 1) {
            if (c == '\n')
                return true;
        }
        return false;
    };
    bool ok = true;
    for (const char *command : kArmCommands)
        ok = exchange(command) && ok;
    ok = exchange("continue") && ok;
    close(fd);
    return ok;
}

WayResult run_way(Way way, const std::string &rom, uint32_t frames)
{
    WayResult result;
    fs::path dir = fs::temp_directory_path() /
                   ("corvane-diag-bench-" + std::to_string(getpid()) + "-" + kWayNames[way]);
    fs::remove_all(dir);
    fs::create_directories(dir);
    benchdemo::write_config(dir / "config.ini");
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0)
        return result;
    uint16_t port = benchdemo::free_loopback_port();
    int cpu = sched_getcpu();
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = fork();
    if (pid < 0)
        return result;
    if (pid == 0) {
        close(pipe_fds[0]);
        run_child(way, dir, rom, frames, port, cpu, pipe_fds[1]);
    }
    close(pipe_fds[1]);
    bool armed = way != kArmed || arm_everything(port);
    std::string text;
    char buffer[128];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof(buffer))) > 0)
        text.append(buffer, (size_t)n);
    close(pipe_fds[0]);
    int status = 0;
    rusage usage = {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return result;
    unsigned seen = 0;
    double seconds = 0;
    double cpu_seconds = 0;
    if (armed && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
        std::sscanf(text.c_str(), "%u %lf %lf", &seen, &seconds, &cpu_seconds) == 3 && seen > 1 && seconds > 0 &&
        cpu_seconds > 0) {
        result.fps = (seen - 1) / seconds;
        result.cpu_fps = (seen - 1) / cpu_seconds;
        result.peak_mb = usage.ru_maxrss / 1024.0;
        result.minor_faults = usage.ru_minflt;
        result.ok = true;
        fs::remove_all(dir);
    } else {
        std::fprintf(stderr, "[bench] the %s run failed; see %s\n", kWayNames[way], (dir / "run.log").c_str());
    }
    return result;
}

// Runs the three ways `rounds` times, alternating (off, default, armed, off, ...), and keeps each way's
// best rates: on a shared machine the other load only ever slows a run down, so the best of several
// alternating runs is the nearest to what the code costs. The CPU-time rate (the child's user and system
// time from its first frame to its last) does not count the time the child waited for the core; page
// faults are in it as system time.
void run_three_ways(benchmark::State &state, uint32_t frames, int rounds)
{
    std::string rom = benchdemo::demo_rom_path();
    if (!fs::exists(rom)) {
        state.SkipWithError(("demo cartridge not found: " + rom).c_str());
        return;
    }
    WayResult best[kWays];
    for (auto _ : state) {
        for (int round = 0; round < rounds; round++) {
            for (int way = 0; way < kWays; way++) {
                WayResult result = run_way((Way)way, rom, frames);
                if (!result.ok) {
                    state.SkipWithError("a host run failed");
                    return;
                }
                WayResult &b = best[way];
                b.fps = std::max(b.fps, result.fps);
                b.cpu_fps = std::max(b.cpu_fps, result.cpu_fps);
                b.peak_mb = std::max(b.peak_mb, result.peak_mb);
                b.minor_faults = std::max(b.minor_faults, result.minor_faults);
            }
        }
    }
    for (int way = 0; way < kWays; way++) {
        state.counters[std::string("fps_") + kWayNames[way]] = best[way].fps;
        state.counters[std::string("cpu_fps_") + kWayNames[way]] = best[way].cpu_fps;
        state.counters[std::string("peak_rss_mb_") + kWayNames[way]] = best[way].peak_mb;
        state.counters[std::string("minor_faults_") + kWayNames[way]] = (double)best[way].minor_faults;
    }
    double off = best[kOff].fps;
    double cpu_off = best[kOff].cpu_fps;
    state.counters["ratio_default_to_off"] = best[kDefault].fps / off;
    state.counters["ratio_armed_to_off"] = best[kArmed].fps / off;
    state.counters["cpu_ratio_default_to_off"] = best[kDefault].cpu_fps / cpu_off;
    state.counters["cpu_ratio_armed_to_off"] = best[kArmed].cpu_fps / cpu_off;
    state.counters["x_realtime_default"] = best[kDefault].fps / kConsoleHz;
    std::fprintf(stderr, "[bench] %u frames a way, unpaced, one core, best of %d alternating runs:\n", frames, rounds);
    for (int way = 0; way < kWays; way++)
        std::fprintf(stderr,
                     "[bench]   %-8s %7.1f fps %6.2fx real time, ratio to off %.3f | by CPU time %7.1f fps "
                     "%6.2fx, ratio %.3f | peak RSS %6.1f MB, minor faults %ld\n",
                     kWayNames[way], best[way].fps, best[way].fps / kConsoleHz, best[way].fps / off,
                     best[way].cpu_fps, best[way].cpu_fps / kConsoleHz, best[way].cpu_fps / cpu_off,
                     best[way].peak_mb, best[way].minor_faults);
}

void BM_DiagnosticsCost(benchmark::State &state)
{
    run_three_ways(state, 6000, 3);
}

void BM_DiagnosticsCostShort(benchmark::State &state)
{
    run_three_ways(state, 1000, 1);
}

void BM_DiagnosticsCostLong(benchmark::State &state)
{
    run_three_ways(state, 200000, 1);
}

}  // namespace

BENCHMARK(BM_DiagnosticsCost)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_DiagnosticsCostShort)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_DiagnosticsCostLong)->Unit(benchmark::kSecond)->Iterations(1);
