// Run report: the build identity and the fatal text of a run that stopped through Die, around the
// breadcrumb ring (runtime/breadcrumbs.h, which this header brings in for the report's callers). The
// JSON sections, minidump and crash copy come with the post-mortem report; the crash drill's tick is a
// no-op until then.
// Threading: any thread; one lock guards the fatal text (the ring has its own).
#pragma once

#include <cstdint>

#include "runtime/breadcrumbs.h"

enum : uint32_t {
    kHostReportNameMax = 63,
    kHostReportFatalMax = 511,
};

// Records game name and build version (null keeps the current one; cut to 63 characters), then the
// breadcrumb "host_report: <game> <version>".
void host_report_init(const char *game_name, const char *build_version);
// Records the fatal text (null reads "(null)"; cut to 511 characters) and the breadcrumb "FATAL: <text>".
void host_report_fatal(const char *message);
int host_report_has_fatal();
// The crash drill's per-iteration tick of the main loop; does nothing until the post-mortem exists.
void host_report_crash_test_tick();

// Copies the fatal text (empty when none); returns host_report_has_fatal().
int host_report_fatal_text(char *out, uint32_t size);
const char *host_report_game_name();
const char *host_report_build_version();
// Back to the start-of-process state (ring empty, time base unset, no fatal text). For tests.
void host_report_reset();
