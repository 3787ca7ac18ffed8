// Peak resident memory of a whole default run: the game's executable (copied into a temporary directory)
// on the demo cartridge, headless (SDL's dummy drivers), unpaced (DisableFrameDelay = 1), the debug server
// listening on a free loopback port with every always-on ring and history it keeps, 7,200 frames.
// Reports "peak_rss_mb" from the child's resource usage; the aim is under 300 MB, and every ring added
// later must keep it there. Skipped when the executable or the demo image is missing.
#include <benchmark/benchmark.h>

#include "bench_demo.h"


#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 7200;
constexpr double kAimMb = 300.0;

// Runs exe in dir to its end; the exit status and the child's peak resident set in kilobytes.
bool run_child(const fs::path &exe, const std::vector<std::string> &args, const fs::path &dir, uint16_t port,
               int *status, long *peak_kb)
{
    std::vector<std::string> storage = {exe.string()};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("SDL_VIDEO_DRIVER", "dummy", 1);
        setenv("SDL_AUDIO_DRIVER", "dummy", 1);
        setenv("CORVANE_RUN_FRAMES", std::to_string(kFrames).c_str(), 1);
        setenv("CORVANE_DEBUG_PORT", std::to_string(port).c_str(), 1);
        if (FILE *quiet = std::freopen("/dev/null", "w", stdout))
            (void)quiet;
        if (FILE *log = std::freopen((dir / "run.log").c_str(), "w", stderr))
            (void)log;
        execv(argv[0], argv.data());
        _exit(127);
    }
    rusage usage = {};
    if (wait4(pid, status, 0, &usage) != pid)
        return false;
    *peak_kb = usage.ru_maxrss;
    return true;
}

void BM_DebugServerDefaultRunPeakRss(benchmark::State &state)
{
#ifndef CORVANE_VOLTARIS_EXE
    state.SkipWithError("voltaris is not built");
#else
    std::string rom = std::string(CORVANE_BENCH_CARTRIDGE_DIR) + "/demo.sfc";
    if (!fs::exists(CORVANE_VOLTARIS_EXE) || !fs::exists(rom)) {
        state.SkipWithError(("voltaris or the demo cartridge not found: " + rom).c_str());
        return;
    }
    fs::path dir = fs::temp_directory_path() / ("corvane-rss-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::path exe = dir / "voltaris";
    fs::copy_file(CORVANE_VOLTARIS_EXE, exe, fs::copy_options::overwrite_existing);
    benchdemo::write_config(dir / "config.ini");
    double peak_mb = 0;
    for (auto _ : state) {
        int status = 0;
        long peak_kb = 0;
        if (!run_child(exe, {rom}, dir, benchdemo::free_loopback_port(), &status, &peak_kb) || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError(("the run failed; see " + (dir / "run.log").string()).c_str());
            return;
        }
        peak_mb = peak_kb / 1024.0;
    }
    fs::remove_all(dir);
    state.counters["peak_rss_mb"] = peak_mb;
    state.counters["frames"] = kFrames;
    std::fprintf(stderr, "[bench] voltaris default run of %d frames: peak RSS %.1f MB (aim: under %.0f MB)%s\n",
                 kFrames, peak_mb, kAimMb, peak_mb < kAimMb ? "" : " -- OVER THE AIM");
#endif
}

}  // namespace

BENCHMARK(BM_DebugServerDefaultRunPeakRss)->Unit(benchmark::kMillisecond)->Iterations(1);
