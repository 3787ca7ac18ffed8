// Run report: build identity, fatal text, the host sections of the post-mortem report, the crash copy
// and the crash drill. The breadcrumbs themselves live in the runtime's ring.
// The lock is a function-level static, so it exists before its first use whichever thread gets there
// first. Paths that a crash handler runs (the sections, the escaping, the crash copy) only take that lock
// with a bounded wait and otherwise use the report sink and system calls.
#include "diagnostics/host_report.h"

#include "diagnostics/report_sink.h"
#include "platform/platform_crash.h"
#include "platform/platform_switches.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static char s_game_name[kHostReportNameMax + 1] = "unknown";
static char s_build_version[kHostReportNameMax + 1] = "dev";
static char s_output_directory[kHostReportOutputDirMax + 1] = ".";
static std::atomic<int> s_has_fatal;
static char s_fatal_msg[kHostReportFatalMax + 1];

// Host facts, gathered on a normal path and only read by the sections.
static std::atomic<bool> s_facts_ready;
static PlatformOsFacts s_os;
static PlatformSdlFacts s_sdl;
static PlatformModule s_modules[kHostReportModulesMax];
static uint32_t s_module_count;

// Crash drill: -1 before the first tick, then 0 (disarmed) or 1.
static int s_drill_armed = -1;
static const char *s_drill_value;
static uint32_t s_drill_ticks;
static HostReportDieFn s_die;

static std::mutex &hr_lock()
{
    static std::mutex lock;
    return lock;
}

// The report lock for a writer that may be a crash handler: waits about a second for it, then goes on
// without it. Returns whether it was taken.
static bool hr_lock_bounded()
{
    for (int tries = 0; tries < 1000; tries++) {
        if (hr_lock().try_lock())
            return true;
        struct timespec pause = {0, 1000000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

static void hr_copy(char *dst, size_t size, const char *src)
{
    size_t n = 0;
    for (; src[n] && n + 1 < size; n++)
        dst[n] = src[n];
    dst[n] = 0;
}

void host_report_init(const char *game_name, const char *build_version)
{
    if (game_name)
        hr_copy(s_game_name, sizeof(s_game_name), game_name);
    if (build_version)
        hr_copy(s_build_version, sizeof(s_build_version), build_version);
    host_report_breadcrumb("host_report: %s %s", s_game_name, s_build_version);
}

void host_report_fatal(const char *message)
{
    const char *text = message ? message : "(null)";
    {
        std::lock_guard<std::mutex> guard(hr_lock());
        hr_copy(s_fatal_msg, sizeof(s_fatal_msg), text);
        s_has_fatal = 1;
    }
    host_report_breadcrumb("FATAL: %s", text);
}

int host_report_has_fatal()
{
    return s_has_fatal.load();
}

void host_report_set_output_directory(const char *path)
{
    if (path && path[0])
        hr_copy(s_output_directory, sizeof(s_output_directory), path);
}

const char *host_report_output_directory()
{
    return s_output_directory;
}

void host_report_gather_facts()
{
    platform_os_facts(&s_os);
    platform_sdl_facts(&s_sdl);
    s_module_count = platform_modules(s_modules, kHostReportModulesMax);
    s_facts_ready.store(true);
}

// ---- JSON escaping ----

// Length of the well-formed UTF-8 sequence at s (2 to 4), or 0 when the lead byte starts none.
static size_t hr_utf8_length(const unsigned char *s)
{
    unsigned c = s[0];
    size_t len;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (s[1] < lo || s[1] > hi)
        return 0;
    for (size_t i = 2; i < len; i++)
        if (s[i] < 0x80 || s[i] > 0xBF)
            return 0;
    return len;
}

size_t hr_json_escape(char *dst, size_t capacity, const char *src)
{
    static const char kHex[] = "0123456789abcdef";
    if (!dst || capacity == 0)
        return 0;
    size_t o = 0;
    const unsigned char *s = (const unsigned char *)(src ? src : "");
    // Every piece is at most 6 bytes, so with 7 bytes of room it and the terminator always fit.
    while (*s && capacity - o >= 7) {
        unsigned c = *s;
        if (c == '"' || c == '\\') {
            dst[o++] = '\\';
            dst[o++] = (char)c;
            s++;
        } else if (c == '\n' || c == '\r' || c == '\t') {
            dst[o++] = '\\';
            dst[o++] = c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
            s++;
        } else if (c < 0x20) {
            const char piece[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
            std::memcpy(dst + o, piece, 6);
            o += 6;
            s++;
        } else if (c < 0x80) {
            dst[o++] = (char)c;
            s++;
        } else if (size_t len = hr_utf8_length(s)) {
            std::memcpy(dst + o, s, len);
            o += len;
            s += len;
        } else {
            std::memcpy(dst + o, "\\ufffd", 6);
            o += 6;
            s++;
        }
    }
    dst[o] = 0;
    return o;
}

// ---- host sections ----

void host_report_dump_json(FILE *file)
{
    if (!file)
        return;
    std::fflush(file);
    ReportSink sink(fileno(file));
    host_report_dump_json_to(&sink);
    sink.flush();
}

void host_report_dump_json_to(ReportSink *sink)
{
    if (!sink)
        return;
    if (!s_facts_ready.load())
        host_report_gather_facts();
    static char esc_a[1024], esc_b[1024];
    hr_json_escape(esc_a, 128, s_game_name);
    hr_json_escape(esc_b, 128, s_build_version);
    sink->printf("  \"build\": {\"game\": \"%s\", \"version\": \"%s\", \"pe_timestamp\": %u},\n", esc_a, esc_b,
                 platform_image_timestamp());
    hr_json_escape(esc_a, 128, s_os.cpu_brand);
    sink->printf("  \"os\": {\"platform\": \"%s\", \"version\": \"%s\", \"arch\": %u, \"cpus\": %u, \"cpu_brand\": "
                 "\"%s\", \"ram_total_mb\": %llu, \"ram_avail_mb\": %llu},\n",
                 s_os.platform, s_os.version, s_os.arch, s_os.cpus, esc_a, (unsigned long long)s_os.ram_total_mb,
                 (unsigned long long)s_os.ram_avail_mb);
    hr_json_escape(esc_a, 64, s_sdl.video_driver);
    hr_json_escape(esc_b, 64, s_sdl.audio_driver);
    sink->printf("  \"sdl\": {\"compiled\": \"%u.%u.%u\", \"linked\": \"%u.%u.%u\", \"video_driver\": \"%s\", "
                 "\"audio_driver\": \"%s\"},\n",
                 s_sdl.compiled[0], s_sdl.compiled[1], s_sdl.compiled[2], s_sdl.linked[0], s_sdl.linked[1],
                 s_sdl.linked[2], esc_a, esc_b);
    sink->put("  \"modules\": [");
    for (uint32_t i = 0; i < s_module_count; i++) {
        hr_json_escape(esc_a, sizeof(esc_a), s_modules[i].path);
        sink->printf("%s\n    {\"base\": %llu, \"size\": %llu, \"path\": \"%s\"}", i ? "," : "",
                     (unsigned long long)s_modules[i].base, (unsigned long long)s_modules[i].size, esc_a);
    }
    sink->put(s_module_count ? "\n  ],\n" : "],\n");

    static Breadcrumb crumbs[kHostReportRingSize];
    uint32_t count = 0;
    uint32_t held = host_report_breadcrumbs_copy(crumbs, kHostReportRingSize, &count);
    sink->printf("  \"breadcrumbs\": {\"write_idx\": %u, \"events\": [", count);
    for (uint32_t i = 0; i < held; i++) {
        hr_json_escape(esc_a, 384, crumbs[i].msg);
        sink->printf("%s\n    {\"t_ms\": %u, \"msg\": \"%s\"}", i ? "," : "", crumbs[i].t_ms, esc_a);
    }
    sink->put("\n  ]},\n");

    bool locked = hr_lock_bounded();
    if (s_has_fatal) {
        hr_json_escape(esc_a, 1024, s_fatal_msg);
        sink->printf("  \"fatal\": \"%s\",\n", esc_a);
    }
    if (locked)
        hr_lock().unlock();
}

// ---- minidump and crash copy ----

const char *host_report_write_minidump(const void *exception)
{
    (void)exception;
    return nullptr;
}

// "%Y%m%d_%H%M%S" of now in UTC, or "unknown".
static void hr_time_stamp(char *out, size_t size)
{
    int64_t now = platform_utc_now();
    if (now < 0) {
        hr_copy(out, size, "unknown");
        return;
    }
    PlatformUtc t;
    platform_utc_from_seconds(now, &t);
    report_format(out, size, "%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// Names a crash copy may take in one second before it is given up: "_2" ... "_100".
static constexpr int kCopyNameAttempts = 100;

// Creates the crash copy under the first free name for the stamp (written to path): always a new file,
// never over a name already taken (with O_EXCL a link there, even one that leads nowhere, counts as
// taken; O_NOFOLLOW says so of the last name in any case). -1 when no name could be had.
static int hr_create_copy(char *path, size_t size, const char *stamp)
{
    for (int n = 1; n <= kCopyNameAttempts; n++) {
        if (n == 1)
            report_format(path, size, "%s/crash_report_%s.json", s_output_directory, stamp);
        else
            report_format(path, size, "%s/crash_report_%s_%d.json", s_output_directory, stamp, n);
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Copies every byte of in, from its start, to out; reads through pread so that in's offset (a report
// still being handled by its writer) is left alone.
static bool hr_copy_bytes(int in, int out)
{
    char block[4096];
    for (off_t at = 0;;) {
        ssize_t n = pread(in, block, sizeof(block), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!platform_write_all(out, block, (size_t)n))
            return false;
        at += n;
    }
}

// Takes a failed copy's name away, only while the name still holds the copy (mine, as its descriptor saw it).
static void hr_remove_copy(const char *path, const struct stat &mine)
{
    struct stat there;
    if (lstat(path, &there) == 0 && mine.st_dev == there.st_dev && mine.st_ino == there.st_ino)
        unlink(path);
}

const char *host_report_preserve_crash_copy_fd(int report_fd)
{
    static char s_copy_path[768];
    if (report_fd < 0)
        return nullptr;
    char stamp[32];
    hr_time_stamp(stamp, sizeof(stamp));
    int out = hr_create_copy(s_copy_path, sizeof(s_copy_path), stamp);
    if (out < 0)
        return nullptr;
    // A crash as root in the player's folder leaves the copy to the player, as the folder is.
    platform_own_crash_file(out, s_output_directory, nullptr);
    struct stat mine {};
    bool ok = fstat(out, &mine) == 0 && hr_copy_bytes(report_fd, out);
    if (close(out) != 0)
        ok = false;
    if (!ok) {
        hr_remove_copy(s_copy_path, mine);
        return nullptr;
    }
    return s_copy_path;
}

const char *host_report_preserve_crash_copy(const char *report_path)
{
    if (!report_path)
        return nullptr;
    int in = open(report_path, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return nullptr;
    const char *copy = host_report_preserve_crash_copy_fd(in);
    close(in);
    return copy;
}

// ---- crash drill ----

void host_report_set_die(HostReportDieFn die)
{
    s_die = die;
}

static void hr_drill_die(const char *message)
{
    if (s_die) {
        s_die(message);
        return;
    }
    host_report_fatal(message);
    std::fprintf(stderr, "Error: %s\n", message);
    std::fflush(stderr);
    std::exit(1);
}

void host_report_crash_test_tick()
{
    if (s_drill_armed < 0) {
        s_drill_value = g_switches.crash_test;
        s_drill_armed = s_drill_value && s_drill_value[0] ? 1 : 0;
    }
    if (s_drill_armed != 1)
        return;
    s_drill_ticks += 1;
    if (s_drill_ticks != kHostReportCrashTestTick)
        return;
    host_report_breadcrumb("CORVANE_CRASH_TEST firing (mode=%s)", s_drill_value);
    if (std::strcmp(s_drill_value, "die") == 0) {
        hr_drill_die("CORVANE_CRASH_TEST=die drill");
    } else if (std::strcmp(s_drill_value, "segv") == 0) {
        // A write to the first page, which is never mapped: a real access violation on a write.
        volatile uintptr_t address = 0x10;
        *(volatile int *)address = 1;
    } else if (std::strcmp(s_drill_value, "abort") == 0) {
        std::abort();
    }
}

// ---- readers for tests and the post-mortem ----

int host_report_fatal_text(char *out, uint32_t size)
{
    std::lock_guard<std::mutex> guard(hr_lock());
    if (out && size > 0)
        hr_copy(out, size, s_has_fatal ? s_fatal_msg : "");
    return s_has_fatal.load();
}

const char *host_report_game_name()
{
    return s_game_name;
}

const char *host_report_build_version()
{
    return s_build_version;
}

void host_report_reset()
{
    host_report_breadcrumbs_reset();
    std::lock_guard<std::mutex> guard(hr_lock());
    s_has_fatal = 0;
    s_fatal_msg[0] = 0;
    s_drill_armed = -1;
    s_drill_value = nullptr;
    s_drill_ticks = 0;
}
