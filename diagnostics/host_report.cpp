// Run report: breadcrumb ring, build identity and fatal text. Any thread: the lock is a function-level
// static, so it exists before its first use whichever thread gets there first; the stderr echo runs
// after the lock is released, so echoes of different threads interleave only line by line.
#include "diagnostics/host_report.h"

#include "platform/platform_time.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

static char s_game_name[kHostReportNameMax + 1] = "unknown";
static char s_build_version[kHostReportNameMax + 1] = "dev";
static Breadcrumb s_ring[kHostReportRingSize];
static uint32_t s_write_idx;
static bool s_have_base;
static uint64_t s_base_ms;
static int s_has_fatal;
static char s_fatal_msg[kHostReportFatalMax + 1];

static std::mutex &hr_lock()
{
    static std::mutex lock;
    return lock;
}

static void hr_copy(char *dst, size_t size, const char *src)
{
    std::snprintf(dst, size, "%s", src);
}

static void hr_record(const char *message)
{
    uint32_t t;
    {
        std::lock_guard<std::mutex> guard(hr_lock());
        uint64_t now_ms = corvane_host_now_ns() / 1000000u;
        if (!s_have_base) {
            s_have_base = true;
            s_base_ms = now_ms;
        }
        t = (uint32_t)(now_ms - s_base_ms);
        Breadcrumb &slot = s_ring[s_write_idx % kHostReportRingSize];
        slot.t_ms = t;
        hr_copy(slot.msg, sizeof(slot.msg), message);
        s_write_idx += 1;
    }
    std::fprintf(stderr, "[host +%u.%03us] %s\n", t / 1000u, t % 1000u, message);
    std::fflush(stdout);
    std::fflush(stderr);
}

void host_report_init(const char *game_name, const char *build_version)
{
    if (game_name)
        hr_copy(s_game_name, sizeof(s_game_name), game_name);
    if (build_version)
        hr_copy(s_build_version, sizeof(s_build_version), build_version);
    host_report_breadcrumb("host_report: %s %s", s_game_name, s_build_version);
}

int host_report_breadcrumb(const char *format, ...)
{
    char message[kHostReportMessageMax + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format ? format : "", args);
    va_end(args);
    hr_record(message);
    return 0;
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
    std::lock_guard<std::mutex> guard(hr_lock());
    return s_has_fatal;
}

void host_report_crash_test_tick() {}

uint32_t host_report_breadcrumb_count()
{
    std::lock_guard<std::mutex> guard(hr_lock());
    return s_write_idx;
}

bool host_report_breadcrumb_at(uint32_t index, Breadcrumb *out)
{
    std::lock_guard<std::mutex> guard(hr_lock());
    uint32_t held = s_write_idx < kHostReportRingSize ? s_write_idx : kHostReportRingSize;
    if (index >= held || !out)
        return false;
    uint32_t oldest = s_write_idx - held;
    *out = s_ring[(oldest + index) % kHostReportRingSize];
    return true;
}

int host_report_fatal_text(char *out, uint32_t size)
{
    std::lock_guard<std::mutex> guard(hr_lock());
    if (out && size > 0)
        hr_copy(out, size, s_has_fatal ? s_fatal_msg : "");
    return s_has_fatal;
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
    std::lock_guard<std::mutex> guard(hr_lock());
    std::memset(s_ring, 0, sizeof(s_ring));
    s_write_idx = 0;
    s_have_base = false;
    s_base_ms = 0;
    s_has_fatal = 0;
    s_fatal_msg[0] = 0;
}
