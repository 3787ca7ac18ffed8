// Run report: build identity and fatal text; the breadcrumbs themselves live in the runtime's ring.
// Any thread: the lock is a function-level static, so it exists before its first use whichever thread
// gets there first.
#include "diagnostics/host_report.h"

#include <cstdio>
#include <mutex>

static char s_game_name[kHostReportNameMax + 1] = "unknown";
static char s_build_version[kHostReportNameMax + 1] = "dev";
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
    std::lock_guard<std::mutex> guard(hr_lock());
    return s_has_fatal;
}

void host_report_crash_test_tick() {}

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
    host_report_breadcrumbs_reset();
    std::lock_guard<std::mutex> guard(hr_lock());
    s_has_fatal = 0;
    s_fatal_msg[0] = 0;
}
