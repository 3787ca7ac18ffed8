// Run report: the ring of the last 160 breadcrumbs (short time-stamped progress messages, each echoed on
// stderr as "[host +S.mmms] text"), the build identity and the fatal text of a run that stopped through
// Die. The JSON sections, minidump and crash copy come with the post-mortem report; the crash drill's
// tick is a no-op until then.
// Threading: any thread; one lock guards the ring, the count, the time base and the fatal text.
#pragma once

#include <cstdint>

enum : uint32_t {
    kHostReportRingSize = 160,
    kHostReportMessageMax = 191,  // characters kept of a breadcrumb
    kHostReportNameMax = 63,
    kHostReportFatalMax = 511,
};

struct Breadcrumb {
    uint32_t t_ms;  // milliseconds since the first breadcrumb of the run
    char msg[kHostReportMessageMax + 1];
};
static_assert(sizeof(Breadcrumb) == 196, "Breadcrumb is a 32-bit time and a 192-byte message");

// Records game name and build version (null keeps the current one; cut to 63 characters), then the
// breadcrumb "host_report: <game> <version>".
void host_report_init(const char *game_name, const char *build_version);
// printf-style breadcrumb (cut to 191 characters): ring entry plus the stderr echo. Returns 0.
int host_report_breadcrumb(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Records the fatal text (null reads "(null)"; cut to 511 characters) and the breadcrumb "FATAL: <text>".
void host_report_fatal(const char *message);
int host_report_has_fatal();
// The crash drill's per-iteration tick of the main loop; does nothing until the post-mortem exists.
void host_report_crash_test_tick();

// Readers for the report and for tests.
uint32_t host_report_breadcrumb_count();  // all breadcrumbs of the run
// The i-th oldest breadcrumb still held (0 <= i < min(count, 160)); false outside.
bool host_report_breadcrumb_at(uint32_t index, Breadcrumb *out);
// Copies the fatal text (empty when none); returns host_report_has_fatal().
int host_report_fatal_text(char *out, uint32_t size);
const char *host_report_game_name();
const char *host_report_build_version();
// Back to the start-of-process state (ring empty, time base unset, no fatal text). For tests.
void host_report_reset();
