// Breadcrumbs: the ring of the last 160 short time-stamped progress messages of the run, each echoed on
// stderr as "[host +S.mmms] text". Every layer from the runtime up writes them; the run report
// (diagnostics/host_report.h) reads them back.
// Threading: any thread; one lock guards the ring, the count and the time base.
#pragma once

#include <cstdint>

enum : uint32_t {
    kHostReportRingSize = 160,
    kHostReportMessageMax = 191,  // characters kept of a breadcrumb
};

struct Breadcrumb {
    uint32_t t_ms;  // milliseconds since the first breadcrumb of the run
    char msg[kHostReportMessageMax + 1];
};
static_assert(sizeof(Breadcrumb) == 196, "Breadcrumb is a 32-bit time and a 192-byte message");

// printf-style breadcrumb (cut to 191 characters): ring entry plus the stderr echo. Returns 0.
int host_report_breadcrumb(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Readers for the report and for tests.
uint32_t host_report_breadcrumb_count();  // all breadcrumbs of the run
// The i-th oldest breadcrumb still held (0 <= i < min(count, 160)); false outside.
bool host_report_breadcrumb_at(uint32_t index, Breadcrumb *out);
// Copies the held breadcrumbs, oldest first, into out (at most capacity) and returns how many; *count
// (optional) receives the count of all breadcrumbs. Waits a bounded time for the lock (a crash may have
// stopped its holder), then reads without it. Allocates nothing, so a crash handler may call it.
uint32_t host_report_breadcrumbs_copy(Breadcrumb *out, uint32_t capacity, uint32_t *count);
// Empties the ring and forgets the time base (the next breadcrumb is stamped 0). For the report's reset.
void host_report_breadcrumbs_reset();
