// Run report: the build identity, the fatal text of a run that stopped through Die, the breadcrumb ring
// (runtime/breadcrumbs.h, which this header brings in for the report's callers), the host sections of the
// post-mortem report (build, operating system, SDL, loaded objects, breadcrumbs, fatal text), the JSON
// escaping shared with the post-mortem writer, the crash copy of a finished report and the crash drill.
// This build writes no minidump: there is no minidump writer on this platform.
// Threading: any thread; one lock guards the fatal text (the ring has its own). The host facts are
// gathered on a normal path (start-up, every normal report) so that a crash handler only reads them; the
// sections, the escaping and the crash copy allocate nothing and use only system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "runtime/breadcrumbs.h"

class ReportSink;

enum : uint32_t {
    kHostReportNameMax = 63,
    kHostReportFatalMax = 511,
    kHostReportOutputDirMax = 511,
    kHostReportModulesMax = 256,
    kHostReportCrashTestTick = 120,
};

// Records game name and build version (null keeps the current one; cut to 63 characters), then the
// breadcrumb "host_report: <game> <version>".
void host_report_init(const char *game_name, const char *build_version);
// Records the fatal text (null reads "(null)"; cut to 511 characters) and the breadcrumb "FATAL: <text>".
void host_report_fatal(const char *message);
// Nonzero once a fatal text was recorded; takes no lock, so a crash handler may ask.
int host_report_has_fatal();

// A non-empty path replaces the folder of crash copies (cut to 511 characters); null or "" changes nothing.
void host_report_set_output_directory(const char *path);
const char *host_report_output_directory();

// Reads the operating system, SDL and loaded-object facts again. The first report gathers them itself;
// the crash capture calls it at installation and the host after SDL is up.
void host_report_gather_facts();

// The host sections, each line ending in ",\n", so the caller writes one more member before closing.
void host_report_dump_json(FILE *file);
void host_report_dump_json_to(ReportSink *sink);

// JSON string body of src in dst (capacity bytes, always terminated): \" \\ \n \r \t, other control
// bytes as \u00xx. Well-formed UTF-8 is copied unchanged; a byte that does not belong to a well-formed
// sequence becomes \ufffd, so the text is always valid UTF-8. Stops, without a marker, where fewer than
// seven bytes of room would remain. Returns the length written.
size_t hr_json_escape(char *dst, size_t capacity, const char *src);

// No minidump writer on this platform: returns null and leaves no file.
const char *host_report_write_minidump(const void *exception);
// Copies the finished report that report_fd holds (read from its start, its offset left as it is) to
// <output dir>/crash_report_<UTC YYYYmmdd_HHMMSS>.json. The copy is always a new file: a name already
// taken (by a file, or a link, even one that leads nowhere) is never opened or followed, and the next
// name is tried ("_2", then "_3", ...). Running as root in a folder of another user, the copy is given
// that folder's owner through its descriptor. Every write is checked; a copy that fails is removed.
// Returns the copy's path (valid until the next call) or null.
const char *host_report_preserve_crash_copy_fd(int report_fd);
// The same for a report that a caller has only by its path.
const char *host_report_preserve_crash_copy(const char *report_path);

// The crash drill's per-iteration tick of the main loop. CORVANE_CRASH_TEST set and not empty arms it;
// on tick 120 it leaves the breadcrumb "CORVANE_CRASH_TEST firing (mode=<value>)", then "die" stops
// through the host's fatal exit, "segv" writes to an unmapped address and "abort" aborts.
void host_report_crash_test_tick();
// The host's fatal exit (Die). Without one the drill records the fatal text and exits with status 1.
typedef void (*HostReportDieFn)(const char *message);
void host_report_set_die(HostReportDieFn die);

// Copies the fatal text (empty when none); returns host_report_has_fatal().
int host_report_fatal_text(char *out, uint32_t size);
const char *host_report_game_name();
const char *host_report_build_version();
// Back to the start-of-process state (ring empty, time base unset, no fatal text, drill unread). For tests.
void host_report_reset();
